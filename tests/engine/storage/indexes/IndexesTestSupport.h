// Contacts rows with mixed-case company names for the index-order tests, and the
// order every kind of company index must give them, worked out here from the
// rows alone: NULL lowest, the user's collation with or without case, a
// descending column reversing the names, equal keys by record identifier.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/DatabaseCheck.h"
#include "platform/core/Collation.h"
#include "tests/engine/storage/tables/TablesTestSupport.h"

namespace engine::indexes_test {

using tables_test::SetText;
using tables_test::TDatabase;
using tables_test::Text;
using testing::NativeOf;

struct TRow {
  TTesRecordID Id;
  std::optional<std::string> Company;
  std::string Place;
};

// Names that tie without case, share a 20-character prefix (the key keeps 20),
// differ only in punctuation, and two NULLs.
inline const std::vector<std::optional<std::string>>& MixedCompanies() {
  static const std::vector<std::optional<std::string>> names = {
      "abc",     "Zeta",  "ABC",      std::nullopt, "Mountain Engineering Beta AG",  "abd",
      "zeta",    "Abc",   "O'Brien",  "bravo",      "Mountain Engineering alpha AG", "Bravo",
      "o-brien", "alpha", "123 Corp", std::nullopt, "Mountain Engineering Alpha AG", "Alpha Beta",
  };
  return names;
}

struct TOrder {
  bool CaseInsensitive = false;
  bool Descending = false;
};

inline int CompareCompanies(const std::optional<std::string>& a, const std::optional<std::string>& b,
                            bool caseInsensitive) {
  if (!a || !b) return a.has_value() == b.has_value() ? 0 : (a ? 1 : -1);
  const int c = platform::UserCollation().CompareAnsi(*a, *b, caseInsensitive);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

inline std::vector<TRow> Sorted(std::vector<TRow> rows, TOrder order) {
  std::stable_sort(rows.begin(), rows.end(), [&](const TRow& a, const TRow& b) {
    int c = CompareCompanies(a.Company, b.Company, order.CaseInsensitive);
    if (order.Descending) c = -c;
    if (c != 0) return c < 0;
    return a.Id < b.Id;
  });
  return rows;
}

inline std::vector<TTesRecordID> Ids(const std::vector<TRow>& rows) {
  std::vector<TTesRecordID> ids;
  for (const TRow& row : rows) ids.push_back(row.Id);
  return ids;
}

inline TTesIndexDef CompanyIndex(const std::string& name, TOrder order) {
  TTesIndexDef def(name);
  def.AddColumn("companyorname", order.Descending, order.CaseInsensitive);
  return def;
}

inline TRow AddContact(TTesDiskTableData& table, TTesTableCursor& cursor, const std::optional<std::string>& company,
                       const std::string& place) {
  cursor.Buffer = table.NewBuffer();
  if (company) SetText(table, cursor, "companyorname", *company);
  SetText(table, cursor, "place", place);
  EXPECT_TRUE(table.InsertRecord(cursor));
  return {cursor.Current, company, place};
}

inline std::vector<TRow> AddMixedContacts(TTesDiskTableData& table, TTesTableCursor& cursor) {
  static const char* places[] = {"Bern", "Basel", "Chur"};
  std::vector<TRow> rows;
  const auto& names = MixedCompanies();
  for (size_t i = 0; i < names.size(); ++i) rows.push_back(AddContact(table, cursor, names[i], places[i % 3]));
  return rows;
}

// Every record of the cursor's order, walking forwards or backwards.
inline std::vector<TTesRecordID> Walk(TTesDiskTableData& table, TTesTableCursor& cursor, bool forwards = true) {
  std::vector<TTesRecordID> ids;
  const TTesNavigateDirection start = forwards ? TTesNavigateDirection::First : TTesNavigateDirection::Last;
  const TTesNavigateDirection step = forwards ? TTesNavigateDirection::Next : TTesNavigateDirection::Prior;
  for (TTesGetRecordResult r = table.GetRecord(cursor, start); r == grFound; r = table.GetRecord(cursor, step)) {
    ids.push_back(cursor.Current);
    if (ids.size() > 10000) break;  // a loop in the order must not hang the test
  }
  return ids;
}

inline std::vector<std::string> CheckProblems(TDatabase& db, TTesDiskTableData& table) {
  std::vector<std::string> problems = table.CheckTable(db.Session());
  for (const std::string& problem : CheckDatabase(db.Data().Pages()).Problems) problems.push_back(problem);
  return problems;
}

}  // namespace engine::indexes_test
