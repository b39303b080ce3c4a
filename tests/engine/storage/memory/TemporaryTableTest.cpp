// The temporary engine: append order and insertion-position identifiers, the
// spill to an unlinked file past a (small, injected) memory limit with the rows
// read back equal, the files gone with the table, no constraint checks, and the
// record size of 0.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "engine/storage/TemporaryDatabaseData.h"
#include "tests/engine/storage/TestFolder.h"
#include "tests/engine/storage/memory/MemoryTestSupport.h"

namespace engine::memory_test {
namespace {

// Open descriptors of this process whose file lies in the folder (unlinked
// temporary files show as "<folder>/... (deleted)").
int OpenFilesIn(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind(folder + "/", 0) == 0) ++count;
  }
  return count;
}

std::string NameOf(int row) { return "row " + std::to_string(1000 + row); }

class TemporaryTable : public ::testing::Test {
 protected:
  // Room in memory for kInMemory Contacts records and eight index pages.
  static constexpr int kInMemory = 10;

  TTesTemporaryTableSettings Settings(int32_t recordSize) const {
    TTesTemporaryTableSettings settings;
    settings.Records.AvailableMemory = static_cast<uint64_t>(recordSize) * kInMemory * 10;
    settings.Records.GrowthStep = 4;
    settings.Records.Folder = Folder();
    settings.Pages.AvailableMemory = 8 * 4096 * 10;
    settings.Pages.Folder = Folder();
    return settings;
  }
  std::string Folder() const {
    const std::string file = FFolder.File("x");
    return file.substr(0, file.size() - 2);
  }
  int32_t ContactsRecordSize() {
    TTesTemporaryDatabaseData probe;
    TTesTableData& table = CreateContacts(probe, "probe");
    return table.Layout().MemoryRecordSize();
  }

  testing::TTestFolder FFolder;
};

TEST_F(TemporaryTable, SpillsPastTheMemoryLimitAndReadsTheRowsBackEqual) {
  const int32_t recordSize = ContactsRecordSize();
  auto temp = std::make_unique<TTesTemporaryDatabaseData>(Settings(recordSize));
  EXPECT_EQ(temp->Engine(), TTesTableEngine::Temporary);
  auto& table = static_cast<TTesTemporaryTableData&>(CreateContacts(*temp, "TEMPORARY_TABLE_1"));
  EXPECT_EQ(table.TemporaryRecords().MemoryRecordLimit(), kInMemory);
  constexpr int kRows = 500;
  {
    TCursor cursor(table);
    for (int row = 0; row < kRows; ++row) {
      // Inserted in descending name order, so that index order and insertion
      // order differ.
      ASSERT_TRUE(InsertContact(table, *cursor, NameOf(kRows - 1 - row), std::to_string(row % 7), row + 1));
      // The identifier is the insertion position.
      const int64_t position = static_cast<int64_t>(cursor->Current.PageNo) * 65536 + cursor->Current.Slot;
      ASSERT_EQ(position, row);
      if (row == kInMemory - 1) {
        EXPECT_FALSE(table.TemporaryRecords().HasTemporaryFile());
        EXPECT_EQ(OpenFilesIn(Folder()), 0);
      }
    }
    EXPECT_TRUE(table.TemporaryRecords().HasTemporaryFile());
    EXPECT_EQ(table.TemporaryRecords().FileRecordCount(), kRows - kInMemory);
    EXPECT_TRUE(table.IndexPages().HasTemporaryFile());
    EXPECT_EQ(OpenFilesIn(Folder()), 2);
    // Nothing is left under a name in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(Folder()));

    std::vector<std::string> expected;
    for (int row = 0; row < kRows; ++row) expected.push_back(NameOf(kRows - 1 - row));
    EXPECT_EQ(Walk(table, *cursor, "companyorname"), expected);
    std::vector<std::string> backwards = Walk(table, *cursor, "companyorname", true);
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(backwards, expected);
    // Index order over the spilled rows.
    table.SetCurrentIndex(*cursor, "idxcompanyorname");
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(Walk(table, *cursor, "companyorname"), expected);
    // A record in the file changes in place and reads back.
    table.SetCurrentIndex(*cursor, "");
    table.SetRecNo(*cursor, 321);
    EXPECT_EQ(Get(table, *cursor, "id"), "322");
    Set(table, *cursor, "street", "Langestraat 3");
    ASSERT_TRUE(table.UpdateRecord(*cursor));
    const TTesRecordID changed = cursor->Current;
    ASSERT_EQ(table.GetRecord(*cursor, TTesNavigateDirection::First), grFound);
    ASSERT_TRUE(table.GotoRecord(*cursor, changed));
    EXPECT_EQ(Get(table, *cursor, "street"), "Langestraat 3");
    EXPECT_EQ(Get(table, *cursor, "place"), std::to_string(321 % 7));
    EXPECT_TRUE(table.CheckTable().empty());
    table.DropTable(*cursor);
  }
  EXPECT_EQ(OpenFilesIn(Folder()), 0);
  // Destroying the database drops what it still holds, files included.
  CreateContacts(*temp, "TEMPORARY_TABLE_2");
  {
    TCursor cursor(temp->GetTableData("temporary_table_2"));
    for (int row = 0; row < kInMemory + 100; ++row) {
      ASSERT_TRUE(InsertContact(temp->GetTableData("temporary_table_2"), *cursor, NameOf(row)));
    }
  }
  EXPECT_EQ(OpenFilesIn(Folder()), 1);
  temp.reset();
  EXPECT_EQ(OpenFilesIn(Folder()), 0);
}

TEST_F(TemporaryTable, AMemoryOnlyTableNeverMakesAFile) {
  TTesTemporaryDatabaseData temp(Settings(ContactsRecordSize()));
  TTesFieldDefs fields;
  TTesIndexDefs indexes;
  testing::ContactsDefinitions(fields, indexes);
  auto& table = static_cast<TTesTemporaryTableData&>(temp.CreateTableData("inmemory", true));
  TTesTableCursor creator;
  table.CreateTable(creator, std::move(fields), TTesConstraintDefs(), std::move(indexes));
  TCursor cursor(table);
  for (int row = 0; row < 300; ++row) ASSERT_TRUE(InsertContact(table, *cursor, NameOf(row)));
  EXPECT_FALSE(table.TemporaryRecords().HasTemporaryFile());
  EXPECT_FALSE(table.IndexPages().HasTemporaryFile());
  EXPECT_EQ(OpenFilesIn(Folder()), 0);
  EXPECT_EQ(table.GetRecordCount(*cursor), 300);
}

TEST_F(TemporaryTable, AnInsertThatCannotStoreItsKeysLeavesNothingBehind) {
  // Five pages in memory (the five index roots) and a folder that cannot hold
  // the temporary file: the first page split fails.
  TTesTemporaryTableSettings settings;
  settings.Pages.AvailableMemory = 5 * 4096 * 10;
  settings.Pages.Folder = Folder() + "/missing";
  TTesTemporaryDatabaseData temp(settings);
  TTesTableData& table = CreateContacts(temp, "result");
  TCursor cursor(table);
  std::vector<std::string> names;
  int32_t failure = 0;
  for (int row = 0; row < 2000 && failure == 0; ++row) {
    failure = NativeOf([&] {
      ASSERT_TRUE(InsertContact(table, *cursor, NameOf(row)));
      names.push_back(NameOf(row));
    });
  }
  ASSERT_EQ(failure, 10104);
  ASSERT_GT(names.size(), 10u);
  // The failed row is in no index and not among the records; a second try
  // fails the same way and the table still reads back whole.
  EXPECT_EQ(NativeOf([&] { InsertContact(table, *cursor, "another"); }), 10104);
  EXPECT_EQ(table.GetRecordCount(*cursor), static_cast<int64_t>(names.size()));
  EXPECT_TRUE(static_cast<TTesProcessTableData&>(table).CheckTable().empty());
  EXPECT_EQ(Walk(table, *cursor, "companyorname"), names);
  table.SetCurrentIndex(*cursor, "idxcompanyorname");
  EXPECT_EQ(Walk(table, *cursor, "companyorname"), names);
  // Deleting needs no new page.
  ASSERT_EQ(table.GetRecord(*cursor, TTesNavigateDirection::First), grFound);
  ASSERT_TRUE(table.DeleteRecord(*cursor));
  EXPECT_EQ(Get(table, *cursor, "companyorname"), names[1]);
}

TEST_F(TemporaryTable, ChecksNoConstraintsAndFillsNoCounters) {
  TTesTemporaryDatabaseData temp;
  TTesTableData& table = CreateContacts(temp, "result");
  TCursor cursor(table);
  ASSERT_TRUE(InsertContact(table, *cursor, "a", "Bern", 7));
  ASSERT_TRUE(InsertContact(table, *cursor, "b", "Bern", 7));
  ASSERT_TRUE(InsertContact(table, *cursor, "c"));
  EXPECT_EQ(Walk(table, *cursor, "id"), (std::vector<std::string>{"7", "7", "<null>"}));
  // Deleted positions are not handed out again.
  table.SetRecNo(*cursor, 1);
  ASSERT_TRUE(table.DeleteRecord(*cursor));
  ASSERT_TRUE(InsertContact(table, *cursor, "d"));
  EXPECT_EQ(cursor->Current, (TTesRecordID{0, 3}));
  EXPECT_EQ(Walk(table, *cursor, "companyorname"), (std::vector<std::string>{"a", "c", "d"}));
}

// Row n of a load: names and places repeat, so every caseless index has long
// runs of equal keys whose order tells whether ties kept the insertion order;
// some places are NULL.
void FillContact(TTesTableData& table, std::vector<uint8_t>& buffer, int row) {
  TTesTableCursor scratch;
  scratch.Buffer = table.NewBuffer();
  Set(table, scratch, "companyorname", (row % 3 == 0 ? "Row " : "row ") + std::to_string(row % 37));
  if (row % 5 != 0) Set(table, scratch, "place", "Place " + std::to_string(row % 11));
  Set(table, scratch, "zipcode", std::to_string(9000 - row));
  SetInt(table, scratch, "id", row + 1);
  buffer = scratch.Buffer;
}

std::map<std::string, std::vector<std::string>> EveryOrder(TTesTableData& table, TTesTableCursor& cursor) {
  std::map<std::string, std::vector<std::string>> orders;
  for (const char* index : {"", "idxprimary", "idxcompanyorname", "idxstreet", "idxzipcode", "idxplace"}) {
    table.SetCurrentIndex(cursor, index);
    orders[index] = Walk(table, cursor, "id");
  }
  table.SetCurrentIndex(cursor, "");
  return orders;
}

TEST_F(TemporaryTable, InsertRecordsLoadsEveryIndexAsInsertsOneByOneWould) {
  // past the memory limits of records and index pages, and past the sort's
  // budget of keys, so that the load sorts in runs
  constexpr int kRows = 12000;
  const int32_t recordSize = ContactsRecordSize();
  TTesTemporaryDatabaseData temp(Settings(recordSize));
  TTesTableData& single = CreateContacts(temp, "single");
  TTesTableData& loaded = CreateContacts(temp, "loaded");
  TCursor singleCursor(single);
  TCursor loadedCursor(loaded);
  for (int row = 0; row < kRows; ++row) {
    FillContact(single, singleCursor->Buffer, row);
    ASSERT_TRUE(single.InsertRecord(*singleCursor));
  }
  int next = 0;
  ASSERT_TRUE(loaded.InsertRecords(*loadedCursor, [&](std::vector<uint8_t>& buffer) {
    if (next == kRows) return false;
    FillContact(loaded, buffer, next++);
    return true;
  }));
  EXPECT_EQ(Get(loaded, *loadedCursor, "id"), std::to_string(kRows));
  EXPECT_TRUE(static_cast<TTesProcessTableData&>(loaded).CheckTable().empty());
  EXPECT_EQ(EveryOrder(loaded, *loadedCursor), EveryOrder(single, *singleCursor));
  // a table that holds records takes more of them one by one, into its loaded keys
  for (TTesTableData* table : {&single, &loaded}) {
    TTesTableCursor& cursor = table == &single ? *singleCursor : *loadedCursor;
    int more = kRows;
    ASSERT_TRUE(table->InsertRecords(cursor, [&](std::vector<uint8_t>& buffer) {
      if (more == kRows + 40) return false;
      FillContact(*table, buffer, more++);
      return true;
    }));
  }
  EXPECT_TRUE(static_cast<TTesProcessTableData&>(loaded).CheckTable().empty());
  EXPECT_EQ(EveryOrder(loaded, *loadedCursor), EveryOrder(single, *singleCursor));
}

TEST_F(TemporaryTable, AFailedLoadTakesEveryRecordOutAgain) {
  struct TCase {
    const char* name;
    bool pagesCannotSpill;  // the index pages' file cannot be made: 10104
    int failAt;             // the fill throws at this row (-1: never)
  };
  for (const TCase& c : {TCase{"fill fails", false, 700}, TCase{"index pages cannot spill", true, -1}}) {
    SCOPED_TRACE(c.name);
    TTesTemporaryTableSettings settings = Settings(ContactsRecordSize());
    if (c.pagesCannotSpill) {
      settings.Pages.AvailableMemory = 5 * 4096 * 10;
      settings.Pages.Folder = Folder() + "/missing";
    }
    TTesTemporaryDatabaseData temp(settings);
    TTesTableData& table = CreateContacts(temp, "result");
    TCursor cursor(table);
    int next = 0;
    const int32_t failure = NativeOf([&] {
      table.InsertRecords(*cursor, [&](std::vector<uint8_t>& buffer) {
        if (next == c.failAt) RaiseTesError(native::N30016);
        if (next == 3000) return false;
        FillContact(table, buffer, next++);
        return true;
      });
    });
    EXPECT_EQ(failure, c.pagesCannotSpill ? 10104 : 30016);
    EXPECT_EQ(table.GetRecordCount(*cursor), 0);
    EXPECT_TRUE(static_cast<TTesProcessTableData&>(table).CheckTable().empty());
    for (const auto& [index, ids] : EveryOrder(table, *cursor)) EXPECT_TRUE(ids.empty()) << index;
    // and the empty table takes records again
    ASSERT_TRUE(InsertContact(table, *cursor, "again", "Bern", 5));
    table.SetCurrentIndex(*cursor, "idxcompanyorname");
    EXPECT_EQ(Walk(table, *cursor, "id"), std::vector<std::string>{"5"});
  }
}

TEST(TemporaryRecordManager, RefusesARecordSizeOfZeroAndStaysInMemoryWhenAsked) {
  EXPECT_EQ(MessageOf([] { TTesTemporaryRecordManager none(0); }), "Invalid record size = 0 - Native error: 10124");
  TTesTemporaryRecordSettings settings;
  settings.AvailableMemory = 100;
  settings.MemoryOnly = true;
  TTesTemporaryRecordManager records(16, settings);
  std::vector<uint8_t> in(16);
  TTesRecordID id;
  for (int i = 0; i < 70000; ++i) {
    in[0] = static_cast<uint8_t>(i);
    in[15] = static_cast<uint8_t>(i >> 8);
    ASSERT_TRUE(records.InsertRecord(0, in.data(), id));
  }
  EXPECT_FALSE(records.HasTemporaryFile());
  // Positions past 65535 carry into the page-number half and still order.
  EXPECT_EQ(id, (TTesRecordID{1, 70000 - 65536 - 1}));
  EXPECT_LT((TTesRecordID{0, 65535}), id);
  std::vector<uint8_t> out(16);
  ASSERT_TRUE(records.ReadRecord(TTesRecordID{1, 0}, out.data()));
  EXPECT_EQ(out[0], static_cast<uint8_t>(65536));
  EXPECT_EQ(out[15], static_cast<uint8_t>(65536 >> 8));
}

}  // namespace
}  // namespace engine::memory_test
