// The contact editor's rules, apart from its window.
#pragma once

#include <QString>
#include <QStringList>

namespace app {

// How the editor opens: on a new record, on a record in edit, or on the
// current record with the query's read-only flag (view mode).
enum TContactMode { cmInsert, cmEdit, cmView };

// The postal address composed from the search fields: each trimmed value that
// is not empty on a line of its own, in the order given (company or name,
// street, zip code, place), joined by CR LF.
QString ComposeAddress(const QStringList& searchFields);
// Whether "Copy search information" can compose anything.
bool CanComposeAddress(const QStringList& searchFields);

// The dialog texts of the composed address's question, by language.
QString AddressPresentInstruction(int language);
QString AddressPresentContent(int language);
QString YesText(int language);
QString NoText(int language);

}  // namespace app
