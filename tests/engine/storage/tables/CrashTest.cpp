// A record change cut short at every write of its commit, as if the process had
// been killed there: the reopened file holds the whole old or the whole new table.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/storage/RollbackJournal.h"
#include "platform/core/FileFaultInjection.h"
#include "tests/engine/storage/tables/TablesTestSupport.h"

namespace engine::tables_test {
namespace {

using testing::TTestFolder;

struct TRow {
  int64_t Id;
  std::string Company;
  std::string Place;
  bool operator==(const TRow&) const = default;
};

std::vector<TRow> Rows(TTesDiskTableData& table, TTesTableCursor& cursor) {
  std::vector<TRow> rows;
  for (auto r = table.GetRecord(cursor, TTesNavigateDirection::First); r == grFound;
       r = table.GetRecord(cursor, TTesNavigateDirection::Next)) {
    rows.push_back({Id(table, cursor), Text(table, cursor, "companyorname"), Text(table, cursor, "place")});
  }
  return rows;
}

class CutCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    TDatabase db(Name());
    db.CreateContacts();
    TTesTableCursor& cursor = db.Open("Contacts");
    TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(InsertContact(table, cursor, "Firm " + std::to_string(i), "Bern"));
    FOld = Rows(table, cursor);
  }
  std::string Name() const { return FFolder.File("zindo_db.tdb"); }

  // One change of each kind in one transaction; the commit gets budget writes.
  // True when the commit returned.
  bool Change(int64_t budget, int64_t* writes, std::vector<uint8_t>* baseline) {
    if (baseline->empty()) {
      *baseline = testing::ReadAll(Name());
    } else {
      testing::WriteAll(Name(), *baseline);
    }
    std::filesystem::remove(TTesRollbackJournal::JournalName(Name()));
    platform::TFaultInjectingFileSystem faulty;
    bool committed = false;
    try {
      TDatabase db(Name(), &faulty);
      TTesTableCursor& cursor = db.Open("Contacts");
      TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
      db.Tables().StartTransaction(db.Session());
      EXPECT_TRUE(InsertContact(table, cursor, "Newcomer", "Chur"));
      table.SetRecNo(cursor, 1);
      SetText(table, cursor, "place", "Genf");
      EXPECT_TRUE(table.UpdateRecord(cursor));
      table.SetRecNo(cursor, 4);
      EXPECT_TRUE(table.DeleteRecord(cursor));
      FNew = Rows(table, cursor);
      faulty.SetWriteBudget(budget);
      try {
        db.Tables().Commit(db.Session(), true);
        committed = true;
      } catch (const ETesException& e) {
        // 20904: committed, but the journal's deletion failed.
        committed = e.NativeErrorCode() == 20904;
        if (!committed) db.Tables().Rollback(db.Session());
      }
      *writes = faulty.WriteCount();
    } catch (const ETesException&) {
      // Closing with writes stopped may fail too; the file is what counts.
    }
    return committed;
  }

  TTestFolder FFolder;
  std::vector<TRow> FOld;
  std::vector<TRow> FNew;
};

TEST_F(CutCommit, EveryCutLeavesWholeRowsOfTheOldOrTheNewTable) {
  std::vector<uint8_t> baseline;
  int64_t fullWrites = 0;
  ASSERT_TRUE(Change(-1, &fullWrites, &baseline));
  ASSERT_GE(fullWrites, 5);
  ASSERT_NE(FNew, FOld);
  int oldCount = 0;
  for (int64_t budget = 0; budget <= fullWrites; ++budget) {
    int64_t writes = 0;
    const bool committed = Change(budget, &writes, &baseline);
    TDatabase db(Name());
    TTesTableCursor& cursor = db.Open("Contacts");
    TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
    const std::vector<TRow> rows = Rows(table, cursor);
    EXPECT_EQ(table.CheckTable(db.Session()), std::vector<std::string>{}) << "budget " << budget;
    if (committed) {
      EXPECT_EQ(rows, FNew) << "budget " << budget;
    } else {
      EXPECT_EQ(rows, FOld) << "budget " << budget;
      ++oldCount;
    }
    EXPECT_EQ(table.GetRecordCount(cursor), static_cast<int64_t>(rows.size())) << "budget " << budget;
  }
  // The commit takes effect with its last header write: a cut at the journal's
  // deletion after it leaves the commit standing.
  EXPECT_EQ(oldCount, fullWrites - 1);
}

}  // namespace
}  // namespace engine::tables_test
