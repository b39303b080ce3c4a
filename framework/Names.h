// Names of fields, indexes and parameters.
//
// These names are compared without regard to case. The comparison folds the
// ASCII letters only: names in this program are ASCII, and folding them through
// the locale would let a change of locale make two stored names collide.
// A field list ("id;companyorname") separates names by ';' and ignores blanks
// around each name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace framework {

bool SameName(std::string_view a, std::string_view b);

std::vector<std::string> SplitFieldNames(std::string_view list);

// Whether two field lists name the same fields in the same order.
bool SameFieldList(std::string_view a, std::string_view b);

// Whether the list `part` (in order) begins the list `whole`.
bool FieldListStartsWith(std::string_view whole, std::string_view part);

}  // namespace framework
