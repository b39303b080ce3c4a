// The statements behind the contact list: the list itself, a search over the
// chosen fields and a re-sort, each built from plain values so that the rules
// can be tested without a window.
//
// The search text is user input: it enters the SQL only as a quoted string
// literal whose every single quote is doubled, so no text can end the literal.
// The sort field is always a field name of the contact table, never text the
// user typed.
#pragma once

#include <array>
#include <string>

namespace app {

// The fields a search looks in: the sum of these bits (the stored "Items").
enum TSearchField : int { sfCompanyOrName = 1, sfStreet = 2, sfZipCode = 4, sfPlace = 8 };
inline constexpr int kAllSearchFields = 15;

inline constexpr const char* kContactsStatement = "SELECT * FROM CONTACTS ORDER BY COMPANYORNAME";

// 'text' with every ' doubled.
std::string QuotedSQLString(const std::string& text);
// UPPER('%text%'), the pattern expression of a search for text.
std::string MakeSearchExpression(const std::string& text);
// The OR of one LIKE condition per field of mask, in the order company or
// name, street, zip code, place. A mask outside 1..15 counts as 1.
std::string BuildSearchConditions(int mask, const std::string& searchExpression);
// SELECT * FROM CONTACTS [WHERE conditions] ORDER BY field [DESC]; the WHERE
// part only when searchExpression is not empty. field is upper-cased.
std::string ContactsStatement(const std::string& searchExpression, int mask, const std::string& sortField,
                              bool descending);

// The search window's four boxes, in the order company or name, street, zip
// code, place.
using TSearchBoxes = std::array<bool, 4>;
// Which boxes are ticked for a stored mask.
TSearchBoxes BoxesOfItems(int items);
int ItemsOfBoxes(const TSearchBoxes& ticked);
// Which boxes may be clicked: when exactly one is ticked, that one is not, so
// the last field cannot be unticked.
TSearchBoxes SearchBoxesEnabled(const TSearchBoxes& ticked);

}  // namespace app
