#include "app/SearchRules.h"

#include <cctype>

namespace app {

std::string QuotedSQLString(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

std::string MakeSearchExpression(const std::string& text) { return "UPPER(" + QuotedSQLString("%" + text + "%") + ")"; }

std::string BuildSearchConditions(int mask, const std::string& searchExpression) {
  // A mask of 0 would leave the condition empty, which the engine refuses; it
  // is read as company or name, as any other value out of range.
  if (mask < 1 || mask > kAllSearchFields) mask = sfCompanyOrName;
  struct TFieldCondition {
    int Bit;
    const char* Opening;
  };
  static const TFieldCondition conditions[] = {
      {sfPlace, "(UPPER(PLACE) LIKE "},
      {sfZipCode, "(UPPER(ZIPCODE) LIKE "},
      {sfStreet, "(UPPER(STREET) LIKE "},
      {sfCompanyOrName, "(UPPER(COMPANYORNAME) LIKE "},
  };
  std::string result;
  int remaining = mask;
  for (const TFieldCondition& condition : conditions) {
    if (remaining < condition.Bit) continue;
    remaining -= condition.Bit;
    std::string one = std::string(condition.Opening) + searchExpression + ")";
    result = result.empty() ? one : one + " OR " + result;
  }
  return result;
}

std::string ContactsStatement(const std::string& searchExpression, int mask, const std::string& sortField,
                              bool descending) {
  std::string field = sortField;
  bool plain = !field.empty() && !std::isdigit(static_cast<unsigned char>(field[0]));
  for (char& c : field) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') plain = false;
  }
  // "e-mail" is no identifier of the dialect: such a name is quoted.
  if (!plain) field = "\"" + field + "\"";
  std::string statement = "SELECT * FROM CONTACTS";
  if (!searchExpression.empty()) statement += "\nWHERE " + BuildSearchConditions(mask, searchExpression);
  statement += "\nORDER BY " + field;
  if (descending) statement += " DESC";
  return statement;
}

TSearchBoxes BoxesOfItems(int items) {
  TSearchBoxes ticked{};
  // From the highest bit down, as the stored sum is read.
  static const int bits[] = {sfCompanyOrName, sfStreet, sfZipCode, sfPlace};
  for (int i = 3; i >= 0; --i) {
    if (items >= bits[i]) {
      ticked[static_cast<size_t>(i)] = true;
      items -= bits[i];
    }
  }
  return ticked;
}

int ItemsOfBoxes(const TSearchBoxes& ticked) {
  return (ticked[0] ? sfCompanyOrName : 0) + (ticked[1] ? sfStreet : 0) + (ticked[2] ? sfZipCode : 0) +
         (ticked[3] ? sfPlace : 0);
}

TSearchBoxes SearchBoxesEnabled(const TSearchBoxes& ticked) {
  int count = 0;
  for (bool box : ticked) count += box ? 1 : 0;
  TSearchBoxes enabled{};
  for (size_t i = 0; i < enabled.size(); ++i) enabled[i] = count != 1 || !ticked[i];
  return enabled;
}

}  // namespace app
