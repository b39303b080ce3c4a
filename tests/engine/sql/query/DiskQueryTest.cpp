// The executor on the real engines: a disk database in a scratch folder, the
// process's MEMORY and TEMP, tables made and filled with SQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "engine/sql/AO.h"
#include "engine/sql/LocalSession.h"
#include "engine/sql/SQLExecutor.h"
#include "engine/storage/DiskDatabaseData.h"
#include "tests/engine/storage/TestFolder.h"
#include "tests/support/TesErrors.h"

namespace engine::testing {
namespace {

// Runs SQL text through the executor against a database file on disk and checks rows, error
// numbers and affected-row counts. Before each test a new database is created, one session
// connects, and a contacts table of six rows is filled. Queries run either live, on the table's
// own cursor, or as a copy held in the process-wide TEMP database. Because TEMP is shared, the
// tests compare its table count with the one noted during setup. Live tests also write through the
// result's cursor and walk the same open result again.
class DiskQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TTesDatabaseSettings settings;
    settings.FileName = FFolder.File("query.tdb");
    settings.MaxConnections = 4;
    settings.PageSize = 4096;
    settings.ExtentPageCount = 4;
    settings.PageManager.LockWait.Attempts = 3;
    // The empty sleeps let lock retries run through their three attempts without real waiting.
    settings.PageManager.LockWait.Sleep = [](int) {};
    settings.Sleep = [](int) {};
    // A short-lived object creates the database; the one kept in FData then opens it with the same
    // settings.
    TTesDiskDatabaseData(settings).CreateDatabase();
    FData = std::make_unique<TTesDiskDatabaseData>(settings);
    FData->ConnectSession(FConnection);
    TTesSQLContext databases;
    databases.Database = FData.get();
    databases.Memory = &TTesDatabaseDataRegistry::Instance().MemoryData();
    databases.Temp = &TTesDatabaseDataRegistry::Instance().TempData();
    databases.Session = FConnection.SessionNo;
    // Noted before the first statement runs, so later checks measure only what the test's own
    // queries leave in TEMP.
    FTempTablesBefore = databases.Temp->GetTablesList().size();
    FExecutor = std::make_unique<TTesSQLExecutor>(databases);
    FExecutor->Execute(
        "CREATE TABLE contacts (id AUTOINC, companyorname VARCHAR(50), street VARCHAR(50), place VARCHAR(30), "
        "PRIMARY KEY (id), INDEX idxcompanyorname (companyorname NOCASE));"
        "INSERT INTO contacts (companyorname, street, place) VALUES ('abc bakery', 'Oak Lane', 'Rotterdam'), "
        "('ABC Bakery', 'Main Street', 'Amsterdam'), ('O''Brien & Sons', 'High Street', 'Dublin'), "
        "('Smith & Co', 'Station Road', 'Amsterdam'), ('BLACKSMITH', NULL, 'Utrecht'), "
        "('apple Store', 'Canal', 'Rotterdam')");
  }
  // The executor goes first, because its context carries the session number and the raw pointer to
  // FData; only then is the session disconnected.
  void TearDown() override {
    FExecutor.reset();
    FData->DisconnectSession(FConnection);
  }

  // Runs the text and returns one column of the result, in row order. Columns count from 0, so
  // with SELECT * on contacts column 1 is companyorname. The text must end with a query, since the
  // result is dereferenced without a check. NULL comes back as the text "NULL".
  std::vector<std::string> Column(const std::string& text, int column, bool live = false) {
    // Set on every call, so a query runs in the mode its caller asked for and not in one left by
    // an earlier call.
    FExecutor->SetRequestLive(live);
    FExecutor->Execute(text);
    std::vector<std::string> values;
    TTesQueryResult& result = *FExecutor->Result();
    for (bool more = result.First(); more; more = result.Next()) {
      TTesVariant value;
      result.GetValue(column, value);
      values.push_back(value.IsNull() ? "NULL" : value.AsString());
    }
    return values;
  }
  size_t TempTables() { return TTesDatabaseDataRegistry::Instance().TempData().GetTablesList().size(); }

  // Members are destroyed in reverse order, so the folder, declared first, outlasts the database
  // data whose file lies in it.
  TTestFolder FFolder;
  std::unique_ptr<TTesDiskDatabaseData> FData;
  TTesSessionConnection FConnection;
  std::unique_ptr<TTesSQLExecutor> FExecutor;
  size_t FTempTablesBefore = 0;
};

TEST_F(DiskQueryTest, ListQueryIsLiveInCaseSensitiveOrderBothWays) {
  std::vector<std::string> expected = {"abc bakery", "ABC Bakery", "O'Brien & Sons",
                                       "Smith & Co", "BLACKSMITH", "apple Store"};
  // Sorting by the variants' own comparison avoids fixing a byte order here: the engine puts "abc
  // bakery" before "ABC Bakery", where plain bytes would do the opposite.
  std::stable_sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    TTesVariant x, y;
    x.SetAsString(a);
    y.SetAsString(b);
    return OrderOf(x.Compare(y)) < 0;
  });
  EXPECT_EQ(Column("SELECT * FROM CONTACTS ORDER BY COMPANYORNAME", 1, true), expected);
  ASSERT_TRUE(FExecutor->IsLive());
  TTesAO& top = *FExecutor->TopOperator();
  EXPECT_EQ(top.ResultTable(), &FData->GetTableData("contacts"));
  // The declared index on companyorname is NOCASE and cannot give a case-sensitive order, so the
  // live result runs on an index made for the query. rfind from position 0 is a prefix test.
  EXPECT_EQ(top.ResultIndex().rfind("TEMPORARY_INDEX_", 0), 0u);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(Column("SELECT * FROM CONTACTS ORDER BY COMPANYORNAME DESC", 1, true), expected);
  // A live result reads the table itself, so neither query may add a table to TEMP.
  EXPECT_EQ(TempTables(), FTempTablesBefore);
}

TEST_F(DiskQueryTest, EditsThroughTheLiveCursorChangeTheTableAndKeepTheOrder) {
  Column("SELECT * FROM CONTACTS WHERE PLACE = 'Amsterdam' ORDER BY COMPANYORNAME DESC", 1, true);
  ASSERT_TRUE(FExecutor->IsLive());
  TTesAO& top = *FExecutor->TopOperator();
  TTesTableData& table = *top.ResultTable();
  TTesTableCursor& cursor = *top.ResultCursor();
  // A fresh record buffer replaces the current row, so the insert does not carry over its values;
  // only fields 1 (companyorname) and 3 (place) are set.
  cursor.Buffer = table.NewBuffer();
  TTesVariant value;
  value.SetAsString("Mulder");
  table.Layout().SetFieldValue(cursor.Buffer.data(), 1, value);
  value.SetAsString("Amsterdam");
  table.Layout().SetFieldValue(cursor.Buffer.data(), 3, value);
  ASSERT_TRUE(table.InsertRecord(cursor));
  // the first row in the live order, renamed, moves to its new place
  TTesQueryResult& result = *FExecutor->Result();
  // First puts the shared cursor on a row, and the update below changes that row. The live order
  // is then Smith & Co, Mulder, ABC Bakery, so Smith & Co is the one renamed.
  ASSERT_TRUE(result.First());
  value.SetAsString("Aardvark");
  table.Layout().SetFieldValue(cursor.Buffer.data(), 1, value);
  ASSERT_TRUE(table.UpdateRecord(cursor));
  std::vector<std::string> names;
  // Walks the same open result without running the query again, so the new order can only come
  // from the index following the edits.
  for (bool more = result.First(); more; more = result.Next()) {
    TTesVariant name;
    result.GetValue(1, name);
    names.push_back(name.AsString());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Mulder", "ABC Bakery", "Aardvark"}));
  FExecutor->Close();
  // A separate query, not live and in ascending order, shows that the edits reached the table.
  EXPECT_EQ(Column("SELECT COMPANYORNAME FROM CONTACTS WHERE PLACE = 'Amsterdam' ORDER BY 1", 0),
            (std::vector<std::string>{"Aardvark", "ABC Bakery", "Mulder"}));
}

TEST_F(DiskQueryTest, SearchFindsOBrienAndLookupUsesThePrimaryIndex) {
  // A doubled quote in SQL text stands for one, so the pattern is %o'brien%. BLACKSMITH has a NULL
  // street, which makes that LIKE unknown and matches nothing.
  EXPECT_EQ(Column("SELECT * FROM CONTACTS WHERE (UPPER(COMPANYORNAME) LIKE UPPER('%o''brien%')) OR "
                   "(UPPER(STREET) LIKE UPPER('%o''brien%')) OR (UPPER(PLACE) LIKE UPPER('%o''brien%')) "
                   "ORDER BY COMPANYORNAME",
                   1, true),
            (std::vector<std::string>{"O'Brien & Sons"}));
  EXPECT_TRUE(FExecutor->IsLive());
  // Ids are handed out in insertion order from 1, so 4 is Smith & Co; 40 does not exist and gives
  // an empty list.
  EXPECT_EQ(Column("SELECT COMPANYORNAME FROM CONTACTS WHERE ID = 4", 0), (std::vector<std::string>{"Smith & Co"}));
  EXPECT_EQ(Column("SELECT COMPANYORNAME FROM CONTACTS WHERE ID = 40", 0), (std::vector<std::string>{}));
}

// A live search passes over the rows its conditions refused while its index was
// built only while the table is unchanged: rows changed since, through the live
// cursor itself or by another session, are judged again. After each change the
// live result is read as it stands and compared with the rows of a model of the
// table that match, in the order of the values' own comparison.
TEST_F(DiskQueryTest, ALiveSearchSeesRowsThatComeToMatchOrStopMatching) {
  // Name and place of the rows in insertion order. Every change to the table below must be
  // repeated here, and model[2] further down relies on O'Brien & Sons staying third.
  std::vector<std::pair<std::string, std::string>> model = {{"abc bakery", "Rotterdam"},  {"ABC Bakery", "Amsterdam"},
                                                            {"O'Brien & Sons", "Dublin"}, {"Smith & Co", "Amsterdam"},
                                                            {"BLACKSMITH", "Utrecht"},    {"apple Store", "Rotterdam"}};
  // Recomputes the answer from the model's current state, mirroring UPPER(PLACE) LIKE '%DAM%'. The
  // cast to unsigned char is needed because toupper is undefined for negative values.
  auto expected = [&] {
    std::vector<std::string> names;
    for (const auto& [name, place] : model) {
      std::string upper = place;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (upper.find("DAM") != std::string::npos) names.push_back(name);
    }
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      TTesVariant x, y;
      x.SetAsString(a);
      y.SetAsString(b);
      return OrderOf(x.Compare(y)) < 0;
    });
    return names;
  };
  EXPECT_EQ(Column("SELECT * FROM CONTACTS WHERE UPPER(PLACE) LIKE '%DAM%' ORDER BY COMPANYORNAME", 1, true),
            expected());
  ASSERT_TRUE(FExecutor->IsLive());
  TTesQueryResult& live = *FExecutor->Result();
  // Rereads the open result from its first row and never executes the query again, so changes must
  // show through the cursor.
  auto liveNames = [&] {
    std::vector<std::string> names;
    for (bool more = live.First(); more; more = live.Next()) {
      TTesVariant value;
      live.GetValue(1, value);
      names.push_back(value.AsString());
    }
    return names;
  };
  TTesAO& top = *FExecutor->TopOperator();
  TTesTableData& table = *top.ResultTable();
  TTesTableCursor& cursor = *top.ResultCursor();
  // Through the live cursor: a refused row is reached by its place in the index.
  auto setPlace = [&](const std::string& name, const std::string& place) {
    for (int64_t i = 0; i < table.GetRecordCount(cursor); ++i) {
      table.SetRecNo(cursor, i);
      if (table.Layout().FieldValue(cursor.Buffer.data(), 1).AsString() != name) continue;
      TTesVariant value;
      value.SetAsString(place);
      table.Layout().SetFieldValue(cursor.Buffer.data(), 3, value);
      ASSERT_TRUE(table.UpdateRecord(cursor));
      for (auto& row : model) {
        if (row.first == name) row.second = place;
      }
      return;
    }
    FAIL() << name << " not found";
  };
  // "Edam" in upper case contains DAM, so a refused row comes in; "Utrecht" below does not, so a
  // matching row drops out.
  setPlace("BLACKSMITH", "Edam");
  EXPECT_EQ(liveNames(), expected());
  setPlace("Smith & Co", "Utrecht");
  EXPECT_EQ(liveNames(), expected());

  // A second session on the same database, with an executor of its own, changes rows without
  // touching the live cursor.
  TTesSessionConnection other;
  FData->ConnectSession(other);
  TTesSQLContext context;
  context.Database = FData.get();
  context.Memory = &TTesDatabaseDataRegistry::Instance().MemoryData();
  context.Temp = &TTesDatabaseDataRegistry::Instance().TempData();
  context.Session = other.SessionNo;
  {
    TTesSQLExecutor otherExecutor(context);
    otherExecutor.Execute("UPDATE contacts SET place = 'Damascus' WHERE companyorname = 'O''Brien & Sons'");
    model[2].second = "Damascus";
    EXPECT_EQ(liveNames(), expected());
    otherExecutor.Execute("INSERT INTO contacts (companyorname, place) VALUES ('Zaandam Mill', 'Zaandam')");
    model.emplace_back("Zaandam Mill", "Zaandam");
    EXPECT_EQ(liveNames(), expected());
  }
  // Four rows matched at first; BLACKSMITH, O'Brien & Sons and Zaandam Mill came in and Smith & Co
  // went out: 4 + 3 - 1 = 6.
  EXPECT_EQ(expected().size(), 6u) << "the changes brought in three rows and took one out";
  FExecutor->Close();
  FData->DisconnectSession(other);
}

TEST_F(DiskQueryTest, MaterialisedResultsLiveInTempAndGoWithTheResult) {
  // Amsterdam and Rotterdam have two contacts each, Dublin and Utrecht one. The counts tie, so the
  // second sort key decides.
  EXPECT_EQ(Column("SELECT PLACE, COUNT(*) FROM CONTACTS GROUP BY PLACE HAVING COUNT(*) > 1 ORDER BY 2 DESC, 1", 0),
            (std::vector<std::string>{"Amsterdam", "Rotterdam"}));
  EXPECT_FALSE(FExecutor->IsLive());
  // Checked while the result is still open; its table leaves TEMP only at the Close below.
  EXPECT_GT(TempTables(), FTempTablesBefore);
  // Two rows starting from the second, counted from 1: ids 2 and 3.
  EXPECT_EQ(Column("SELECT TOP 2, 2 COMPANYORNAME FROM CONTACTS ORDER BY ID", 0),
            (std::vector<std::string>{"ABC Bakery", "O'Brien & Sons"}));
  EXPECT_EQ(Column("SELECT DISTINCT PLACE FROM CONTACTS", 0),
            (std::vector<std::string>{"Amsterdam", "Dublin", "Rotterdam", "Utrecht"}));
  FExecutor->Close();
  EXPECT_EQ(TempTables(), FTempTablesBefore);
}

// A sort on whole texts too long for three keys to a 4096-byte page is refused
// when its index is made, and leaves nothing in TEMP; one long column still sorts.
TEST_F(DiskQueryTest, ASortKeyTooLongForThePageIsRefusedAtOnce) {
  FExecutor->Execute(
      "CREATE TABLE notes (a VARCHAR(1024), b VARCHAR(1024));"
      "INSERT INTO notes (a, b) VALUES ('w', 'y'), ('v', 'z'), ('x', 'x')");
  // Counting a byte per character, three keys on both columns need 3 * 2048 = 6144 bytes, over the
  // 4096 of a page; three on one column need 3072 and fit.
  EXPECT_EQ(NativeOf([&] { FExecutor->Execute("SELECT a FROM notes ORDER BY a, b"); }), 20174);
  FExecutor->Close();
  EXPECT_EQ(TempTables(), FTempTablesBefore);
  EXPECT_EQ(Column("SELECT a FROM notes ORDER BY a", 0), (std::vector<std::string>{"v", "w", "x"}));
  // Descending by b gives z, y, x, which belong to v, w, x.
  EXPECT_EQ(Column("SELECT a FROM notes ORDER BY b DESC", 0), (std::vector<std::string>{"v", "w", "x"}));
}

TEST_F(DiskQueryTest, StatementsAndQueriesTogether) {
  FExecutor->Execute(
      "INSERT INTO contacts (companyorname, place) VALUES ('Zeta', 'Oslo'); "
      "DELETE FROM contacts WHERE place = 'Amsterdam'; SELECT COMPANYORNAME FROM CONTACTS");
  // Adds up over the whole batch: one row inserted and two deleted, leaving 6 + 1 - 2 = 5 for the
  // query.
  EXPECT_EQ(FExecutor->RowsAffected(), 3);
  ASSERT_NE(FExecutor->Result(), nullptr);
  EXPECT_EQ(FExecutor->Result()->RowCount(), 5);
  FExecutor->Execute("SELECT * FROM CONTACTS; DELETE FROM contacts");
  EXPECT_EQ(FExecutor->RowsAffected(), 5);
  // The batch ends with a DELETE, so the earlier query's result is not kept.
  EXPECT_EQ(FExecutor->Result(), nullptr);
  // The two sides of the UNION have four columns and one, which is refused.
  EXPECT_EQ(NativeOf([&] { FExecutor->Execute("SELECT * FROM CONTACTS UNION SELECT PLACE FROM CONTACTS"); }), 10276);
  EXPECT_EQ(TempTables(), FTempTablesBefore);
}

TEST_F(DiskQueryTest, StatementsTakeRowsFromQueries) {
  FExecutor->Execute(
      "CREATE TABLE towns (place VARCHAR(30), n INTEGER); "
      "INSERT INTO towns (place, n) SELECT PLACE, COUNT(*) FROM CONTACTS GROUP BY PLACE; "
      "UPDATE towns SET n = n + 10 WHERE place IN (SELECT PLACE FROM CONTACTS WHERE STREET IS NULL)");
  // Four towns inserted, then one updated: only BLACKSMITH in Utrecht has no street, so that
  // town's n goes from 1 to 11 and sorts first below.
  EXPECT_EQ(FExecutor->RowsAffected(), 4 + 1);
  EXPECT_EQ(Column("SELECT T.N, C.COMPANYORNAME FROM TOWNS T JOIN CONTACTS C ON C.PLACE = T.PLACE "
                   "WHERE T.N > 1 ORDER BY 1 DESC, 2",
                   1),
            (std::vector<std::string>{"BLACKSMITH", "abc bakery", "ABC Bakery", "apple Store", "Smith & Co"}));
  // The one extra table belongs to the join result still open; the queries inside INSERT and
  // UPDATE left none.
  EXPECT_EQ(TempTables(), FTempTablesBefore + 1);
}

TEST_F(DiskQueryTest, SelectIntoMakesATableOfTheResult) {
  FExecutor->Execute("SELECT PLACE, COUNT(*) AS N INTO placecount FROM CONTACTS GROUP BY PLACE");
  EXPECT_EQ(Column("SELECT N FROM PLACECOUNT WHERE PLACE = 'Amsterdam'", 0), (std::vector<std::string>{"2"}));
  // The target name is already taken by the first statement, so a second SELECT INTO fails.
  EXPECT_EQ(NativeOf([&] { FExecutor->Execute("SELECT * INTO placecount FROM CONTACTS"); }), 30247);
}

// COUNT(*) of a whole table comes from its record count: it must agree with a
// count that reads every row, in a transaction that inserted and deleted rows,
// after the rollback, and on an empty table; HAVING still judges its one row.
TEST_F(DiskQueryTest, CountOfAWholeTableAgreesWithACountOfItsRows) {
  // The second query's condition holds for any row, NULL ids included, yet has to be judged row by
  // row. Column returns copies, so the order in which the two arguments are evaluated does not
  // matter.
  auto counts = [&](const std::string& table) {
    return std::make_pair(Column("SELECT COUNT(*) FROM " + table, 0).at(0),
                          Column("SELECT COUNT(*) FROM " + table + " WHERE id = id OR id IS NULL", 0).at(0));
  };
  EXPECT_EQ(counts("contacts"), std::make_pair(std::string("6"), std::string("6")));
  FExecutor->Execute("START TRANSACTION");
  FExecutor->Execute("DELETE FROM contacts WHERE place = 'Amsterdam'");
  FExecutor->Execute("INSERT INTO contacts (companyorname) VALUES ('a'), ('b'), ('c')");
  // 6 - 2 + 3 = 7, seen inside the open transaction.
  EXPECT_EQ(counts("contacts"), std::make_pair(std::string("7"), std::string("7")));
  // MAX(id) needs values from the rows, so here the count stands beside an aggregate that a record
  // count cannot supply; 7 * 2 = 14.
  EXPECT_EQ(Column("SELECT COUNT(*), COUNT(*) * 2, MAX(id) - MAX(id) FROM contacts", 1),
            std::vector<std::string>{"14"});
  FExecutor->Execute("ROLLBACK");
  EXPECT_EQ(counts("contacts"), std::make_pair(std::string("6"), std::string("6")));
  // The count is 6, so HAVING drops the single row and the result is empty, not a row holding 0.
  EXPECT_TRUE(Column("SELECT COUNT(*) FROM contacts HAVING COUNT(*) > 6", 0).empty());
  FExecutor->Execute("CREATE TABLE nothing (id INTEGER)");
  EXPECT_EQ(counts("nothing"), std::make_pair(std::string("0"), std::string("0")));
}

}  // namespace
}  // namespace engine::testing
