// Random inserts, updates (letter case alone included) and deletes on the
// Contacts table, in and out of transactions with random rollbacks, compared
// after every step with a model of the committed and the pending rows.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tests/engine/storage/tables/TablesTestSupport.h"

namespace engine::tables_test {
namespace {

using testing::TTestFolder;
using TModel = std::map<int64_t, std::pair<std::string, std::string>>;  // id -> company, place

// Walks every record the cursor's session can see and keys it by id, so the order of records does
// not matter when the result is compared with a model. Two records with the same id would fall
// into one entry here, which is why the test compares the record count as well. The walk leaves
// the cursor past the last record, so a caller has to Seek before it changes a row.
TModel TableRows(TTesDiskTableData& table, TTesTableCursor& cursor) {
  TModel rows;
  for (auto r = table.GetRecord(cursor, TTesNavigateDirection::First); r == grFound;
       r = table.GetRecord(cursor, TTesNavigateDirection::Next)) {
    rows[Id(table, cursor)] = {Text(table, cursor, "companyorname"), Text(table, cursor, "place")};
  }
  return rows;
}

// Positions the cursor on the row with the id (freed slots are reused, so
// record order is not id order).
void Seek(TTesDiskTableData& table, TTesTableCursor& cursor, int64_t id) {
  for (auto r = table.GetRecord(cursor, TTesNavigateDirection::First); r == grFound;
       r = table.GetRecord(cursor, TTesNavigateDirection::Next)) {
    if (Id(table, cursor) == id) return;
  }
  // FAIL returns from this function only, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to
  // stop before they change a wrong row.
  FAIL() << "no row " << id;
}

TEST(TableModel, RandomChangesMatchTheModelInAndOutOfTransactions) {
  TTestFolder folder;
  TDatabase db(folder.File("zindo_db.tdb"));
  db.CreateContacts();
  TTesTableCursor& cursor = db.Open("Contacts");
  // Session 1 never writes; it shows what is committed while session 0 has changes pending.
  TTesTableCursor& other = db.Open("Contacts", 1);
  TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
  std::mt19937 random(20261218);
  const std::vector<std::string> companies = {"acme", "Acme", "ACME", "Bolt", "bolt", "Zeta", "", "Mü"};
  const std::vector<std::string> places = {"Bern", "bern", "Thun", "Chur"};
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };

  TModel committed;
  TModel pending;
  bool inTransaction = false;
  for (int step = 0; step < 500; ++step) {
    // Outside a transaction 0 to 3 starts one, inside 0 to 7 ends it. A 5 drawn outside therefore
    // falls through to the insert below. The empty test there keeps the later branches from taking
    // a remainder by zero.
    const uint32_t dice = random() % 100;
    if (!inTransaction && dice < 4) {
      db.Tables().StartTransaction(0);
      inTransaction = true;
    } else if (inTransaction && dice < 8) {
      if (random() % 2 == 0) {
        db.Tables().Commit(0, false);
        committed = pending;
      } else {
        db.Tables().Rollback(0);
        pending = committed;
      }
      inTransaction = false;
    } else if (dice < 55 || pending.empty()) {
      const std::string company = pick(companies);
      const std::string place = pick(places);
      ASSERT_TRUE(InsertContact(table, cursor, company, place));
      // The insert has put the id from the counter into the cursor's buffer, so the model learns
      // it from there.
      pending[Id(table, cursor)] = {company, place};
    } else if (dice < 80) {
      auto target = std::next(pending.begin(), static_cast<long>(random() % pending.size()));
      ASSERT_NO_FATAL_FAILURE(Seek(table, cursor, target->first));
      // A reference into the model: the new values go there first and are then copied to the
      // table.
      auto& row = target->second;
      if (random() % 2 == 0) {
        // Letter case alone: the case-insensitive index keeps its entry.
        for (char& c : row.first) c = static_cast<char>(random() % 2 ? std::toupper(c) : std::tolower(c));
      } else {
        row.first = pick(companies);
      }
      row.second = pick(places);
      SetText(table, cursor, "companyorname", row.first);
      SetText(table, cursor, "place", row.second);
      ASSERT_TRUE(table.UpdateRecord(cursor));
    } else {
      auto target = std::next(pending.begin(), static_cast<long>(random() % pending.size()));
      ASSERT_NO_FATAL_FAILURE(Seek(table, cursor, target->first));
      ASSERT_TRUE(table.DeleteRecord(cursor));
      pending.erase(target);
    }
    // Outside a transaction each change is committed by itself, so both models move together.
    // Inside one, committed stays as it was and session 1 must keep seeing it.
    if (!inTransaction) committed = pending;
    ASSERT_EQ(TableRows(table, cursor), pending) << "step " << step;
    ASSERT_EQ(TableRows(table, other), committed) << "step " << step;
    ASSERT_EQ(table.GetRecordCount(cursor), static_cast<int64_t>(pending.size())) << "step " << step;
    if (step % 100 == 0) {
      ASSERT_EQ(table.CheckTable(0), std::vector<std::string>{}) << "step " << step;
    }
  }
  // The loop can end inside a transaction; after this commit both sessions must find the same
  // sound table.
  if (inTransaction) db.Tables().Commit(0, false);
  EXPECT_EQ(table.CheckTable(0), std::vector<std::string>{});
  EXPECT_EQ(table.CheckTable(1), std::vector<std::string>{});
  table.VerifyRecordCount(0);
}

}  // namespace
}  // namespace engine::tables_test
