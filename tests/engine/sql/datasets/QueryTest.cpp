// The query dataset: live results of the address book's queries that insert,
// edit and delete in the table and keep the order; read-only results of the
// queries that cannot be live; parameters, master data source, ExecSQL.
#include "engine/sql/Query.h"
#include "framework/DataSource.h"
#include "tests/engine/sql/datasets/DataSetTestSupport.h"

namespace engine::datasets_test {
namespace {

// Runs queries against a small contacts table and compares their rows, flags and error codes with
// what a separate table on the same data shows. Every test starts from four rows created in a
// fixed order, and the expected ids rest on that order: Jones is 2, and the next new contact gets
// 5. MakeQuery only configures a query, so a test fills parameters first and then calls Open or
// ExecSQL. Where a statement changes data, a second dataset reads the table back, so the check
// does not depend on the query that did the work.
class Query : public TDataSetTest {
 protected:
  void SetUp() override {
    TDataSetTest::SetUp();
    // Later checks count on place holding the name with a P in front, such as PJones, and on
    // street starting out null.
    CreateContacts({"Smith & Co", "Jones", "BLACKSMITH", "adams"});
  }
  // The live argument is only a request. Whether the result really is live depends on the
  // statement, so tests ask Live() after Open.
  std::unique_ptr<TTesQuery> MakeQuery(const std::string& sql, bool live = true) {
    auto query = std::make_unique<TTesQuery>();
    query->SetDatabaseName("dbZindo");
    query->SetRequestLive(live);
    query->SetSQLText(sql);
    return query;
  }
  // Opens a table of its own, without an ORDER BY, so it returns what was stored, in record order,
  // whatever position or order a query under test has.
  std::vector<std::string> TableCompanies() {
    std::unique_ptr<TTesTable> table = ContactsTable();
    table->Open();
    return Companies(*table);
  }
};

TEST_F(Query, TheContactListIsLiveAndKeepsItsOrderThroughInsertEditAndDelete) {
  std::unique_ptr<TTesQuery> query = MakeQuery("SELECT * FROM CONTACTS ORDER BY COMPANYORNAME");
  query->Open();
  EXPECT_TRUE(query->Live());
  EXPECT_FALSE(query->ReadOnly());
  ASSERT_EQ(query->FieldCount(), 13);
  EXPECT_EQ(query->Fields(0).FieldName(), "id");
  // The locale's order: letters first, case only between otherwise equal texts.
  EXPECT_EQ(Companies(*query), (std::vector<std::string>{"adams", "BLACKSMITH", "Jones", "Smith & Co"}));

  query->Append();
  query->FieldByName("companyorname").SetAsString("Krause");
  query->FieldByName("place").SetAsString("Bern");
  query->Post();
  // The id was never set: Post fills it, and the four rows already there make it 5.
  EXPECT_EQ(query->FieldByName("id").AsInteger(), 5);
  EXPECT_EQ(query->FieldByName("companyorname").AsString(), "Krause");
  // The query stays on the new row at its sorted place: adams, BLACKSMITH and Jones come before
  // Krause, so it is record 4.
  EXPECT_EQ(query->RecNo(), 4);
  EXPECT_EQ(Companies(*query), (std::vector<std::string>{"adams", "BLACKSMITH", "Jones", "Krause", "Smith & Co"}));

  Seek(*query, "Jones");
  query->Edit();
  // Changes the column the list is sorted by, so the row moves from third place to the end while
  // the query stays on it.
  query->FieldByName("companyorname").SetAsString("Zeta");
  query->Post();
  EXPECT_EQ(query->FieldByName("companyorname").AsString(), "Zeta");
  Seek(*query, "Smith & Co");
  query->Delete();
  EXPECT_EQ(Companies(*query), (std::vector<std::string>{"adams", "BLACKSMITH", "Krause", "Zeta"}));
  // The table in record order: the edit stayed in Jones's record.
  EXPECT_EQ(TableCompanies(), (std::vector<std::string>{"Zeta", "BLACKSMITH", "adams", "Krause"}));
}

TEST_F(Query, TheSearchQueryShowsOnlyMatchesAndStaysLive) {
  // UPPER on both sides makes the match ignore case, so '%smith%' finds both Smith & Co and
  // BLACKSMITH.
  std::unique_ptr<TTesQuery> query = MakeQuery(
      "SELECT * FROM CONTACTS WHERE UPPER(COMPANYORNAME) LIKE UPPER('%smith%') OR UPPER(PLACE) LIKE UPPER('%smith%') "
      "ORDER BY COMPANYORNAME DESC");
  query->Open();
  EXPECT_TRUE(query->Live());
  EXPECT_EQ(Companies(*query), (std::vector<std::string>{"Smith & Co", "BLACKSMITH"}));
  EXPECT_EQ(query->RecordCount(), 2);
  // A row changed so that it no longer matches leaves the result.
  Seek(*query, "BLACKSMITH");
  query->Edit();
  query->FieldByName("companyorname").SetAsString("Black");
  // The name alone is not enough: the place PBLACKSMITH also contains smith, and the OR would keep
  // the row in the result.
  query->FieldByName("place").SetAsString("Bern");
  query->Post();
  query->Close();
  query->Open();
  EXPECT_EQ(Companies(*query), std::vector<std::string>{"Smith & Co"});
}

TEST_F(Query, ADistinctResultShowsEachValueOnceFromACopy) {
  std::unique_ptr<TTesTable> table = ContactsTable();
  table->Open();
  // Gives two rows the same place, so the four rows hold three different values and DISTINCT has a
  // duplicate to drop.
  for (const char* name : {"Jones", "adams"}) {
    Seek(*table, name);
    table->Edit();
    table->FieldByName("place").SetAsString("Bern");
    table->Post();
  }
  std::unique_ptr<TTesQuery> query = MakeQuery("SELECT DISTINCT PLACE FROM CONTACTS ORDER BY PLACE");
  query->Open();
  // A cursor on the table would show the repeated rows: the result is a copy.
  EXPECT_FALSE(query->Live());
  EXPECT_TRUE(query->ReadOnly());
  ASSERT_EQ(query->FieldCount(), 1);
  std::vector<std::string> forward;
  for (query->First(); !query->Eof(); query->Next()) forward.push_back(query->Fields(0).AsString());
  EXPECT_EQ(forward, (std::vector<std::string>{"Bern", "PBLACKSMITH", "PSmith & Co"}));
  std::vector<std::string> backward;
  // Walks from the end as well, since a duplicate must not turn up in either direction.
  for (query->Last(); !query->Bof(); query->Prior()) backward.push_back(query->Fields(0).AsString());
  EXPECT_EQ(backward, (std::vector<std::string>{"PSmith & Co", "PBLACKSMITH", "Bern"}));
  EXPECT_EQ(query->RecordCount(), 3);
}

TEST_F(Query, ResultsThatCannotBeLiveAreReadOnly) {
  // Each statement has a different obstacle to being live: a row limit, grouping, and a computed
  // column.
  const char* statements[] = {
      "SELECT TOP 2 * FROM CONTACTS ORDER BY COMPANYORNAME",
      "SELECT PLACE, COUNT(*) FROM CONTACTS GROUP BY PLACE",
      "SELECT COMPANYORNAME || '!' AS SHOUT FROM CONTACTS",
  };
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    std::unique_ptr<TTesQuery> query = MakeQuery(sql);
    query->Open();
    EXPECT_FALSE(query->Live());
    EXPECT_TRUE(query->ReadOnly());
    EXPECT_GT(query->RecordCount(), 0);
    // For Edit any database error will do, while Delete must carry native code 10069.
    EXPECT_TRUE(RaisesDatabaseError([&] { query->Edit(); }));
    EXPECT_EQ(NativeOf([&] { query->Delete(); }), 10069);
  }
  std::unique_ptr<TTesQuery> shout = MakeQuery("SELECT COMPANYORNAME || '!' AS SHOUT FROM CONTACTS WHERE ID = 2");
  shout->Open();
  ASSERT_EQ(shout->FieldCount(), 1);
  // The alias after AS becomes the field name, and id 2 is Jones, hence "Jones!".
  EXPECT_EQ(shout->Fields(0).FieldName(), "SHOUT");
  EXPECT_EQ(shout->Fields(0).AsString(), "Jones!");
  // Still four rows, so the refused deletes above did not reach the table.
  EXPECT_EQ(TableCompanies().size(), 4u);
  // Without RequestLive even the plain list is a copy.
  std::unique_ptr<TTesQuery> copy = MakeQuery("SELECT * FROM CONTACTS", false);
  copy->Open();
  EXPECT_FALSE(copy->Live());
  EXPECT_TRUE(copy->ReadOnly());
  // the copy the dataset walks holds the table's rows, in the table's order
  EXPECT_EQ(Companies(*copy), TableCompanies());
  std::unique_ptr<TTesQuery> one = MakeQuery("SELECT PLACE, COMPANYORNAME FROM CONTACTS WHERE ID = 2", false);
  one->Open();
  EXPECT_EQ(Companies(*one), (std::vector<std::string>{"Jones"}));
}

TEST_F(Query, ParametersFromTheTextKeepTheirValuesAndFillFromAMaster) {
  // Two parameters are expected, not three: ':not' stands in single quotes and is plain text,
  // while :"min id" is a parameter whose quoted name may hold a space.
  std::unique_ptr<TTesQuery> query =
      MakeQuery("SELECT * FROM CONTACTS WHERE PLACE = :place AND COMPANYORNAME <> ':not' AND ID > :\"min id\"");
  ASSERT_EQ(query->Params().Count(), 2);
  EXPECT_EQ(query->Params()[0].Name(), "place");
  EXPECT_EQ(query->Params()[1].Name(), "min id");
  query->ParamByName("place").SetAsString("PJones");
  query->ParamByName("min id").SetAsInteger(0);
  query->Open();
  EXPECT_EQ(Companies(*query), std::vector<std::string>{"Jones"});
  // A new text closes the open query and rebuilds the parameter list. PLACE matches the earlier
  // place regardless of case and keeps its value PJones; min id is no longer in the text and goes.
  query->SetSQLText("SELECT * FROM CONTACTS WHERE PLACE = :PLACE");
  EXPECT_FALSE(query->Active());
  ASSERT_EQ(query->Params().Count(), 1);
  EXPECT_EQ(query->Params()[0].AsString(), "PJones");

  // A master's current record fills same-named parameters.
  std::unique_ptr<TTesTable> master = ContactsTable();
  master->Open();
  // The parameter still holds PJones from before, so getting adams below proves that the master's
  // place, Padams, replaced it on Open.
  Seek(*master, "adams");
  framework::TDataSource source;
  source.SetDataSet(master.get());
  query->SetSQLText("SELECT * FROM CONTACTS WHERE PLACE = :place");
  query->SetDataSource(&source);
  query->Open();
  EXPECT_EQ(Companies(*query), std::vector<std::string>{"adams"});
  query->Close();
  query->SetDataSource(nullptr);
  // The source points back at the query itself, which would make the query its own master, so
  // linking it must raise.
  EXPECT_EQ(MessageOf([&] {
              framework::TDataSource own;
              own.SetDataSet(query.get());
              query->SetDataSource(&own);
            }),
            "Circular datalinks are not allowed");
}

TEST_F(Query, ParameterNamesOfTexts) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Names;
  };
  // In order: a name repeated in other case is listed once in its first spelling; a colon inside
  // single or double quotes starts no parameter; a quoted name loses its quotes; a double colon is
  // no parameter.
  const TCase cases[] = {
      {"SELECT * FROM T WHERE A = :a AND B = :b AND C = :A", {"a", "b"}},
      {"SELECT '12:30' FROM T WHERE X = :x", {"x"}},
      {"SELECT \":\" FROM T", {}},
      {"SELECT * FROM T WHERE A = :\"a b\"", {"a b"}},
      {"SELECT A::B FROM T", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(TesParamNames(c.Text), c.Names);
  }
}

TEST_F(Query, ExecSQLRunsStatementsAndCountsRows) {
  std::unique_ptr<TTesQuery> query = MakeQuery("UPDATE CONTACTS SET STREET = 'Main' WHERE ID > :first");
  // Ids 3 and 4 are above 2, which gives the two affected rows.
  query->ParamByName("first").SetAsInteger(2);
  query->ExecSQL();
  EXPECT_EQ(query->RowsAffected(), 2);
  EXPECT_FALSE(query->Active());
  std::unique_ptr<TTesQuery> check = MakeQuery("SELECT * FROM CONTACTS WHERE STREET = 'Main'");
  check->Open();
  EXPECT_EQ(check->RecordCount(), 2);
  // A text of blanks counts as no statement, for ExecSQL and Open alike.
  std::unique_ptr<TTesQuery> empty = MakeQuery("  ");
  EXPECT_EQ(NativeOf([&] { empty->ExecSQL(); }), 20034);
  EXPECT_EQ(MessageOf([&] { empty->Open(); }), "No SQL statement available - Native error: 20034");
  std::unique_ptr<TTesQuery> wrong = MakeQuery("SELECT * FROM NOWHERE");
  EXPECT_NE(NativeOf([&] { wrong->Open(); }), 0);
  EXPECT_FALSE(wrong->Active());
}

TEST_F(Query, ConflictsBetweenTheListAndATableAreTheTablesCodes) {
  std::unique_ptr<TTesQuery> query = MakeQuery("SELECT * FROM CONTACTS ORDER BY COMPANYORNAME");
  query->Open();
  Seek(*query, "Jones");
  // The edit has to begin before the other dataset deletes the record, so that Post is what
  // discovers the loss and reports -6.
  query->Edit();
  query->FieldByName("street").SetAsString("Mine");
  std::unique_ptr<TTesTable> table = ContactsTable();
  table->Open();
  Seek(*table, "Jones");
  table->Delete();
  EXPECT_EQ(CodeOf([&] { query->Post(); }), -6);
  // Drops the pending edit after the failed Post; reopening then runs the statement again and
  // Jones is gone.
  query->Cancel();
  query->Close();
  query->Open();
  EXPECT_EQ(Companies(*query), (std::vector<std::string>{"adams", "BLACKSMITH", "Smith & Co"}));
}

TEST_F(Query, DisconnectingClosesTheQueryAmongItsDatabasesClients) {
  std::unique_ptr<TTesQuery> query = MakeQuery("SELECT * FROM CONTACTS ORDER BY COMPANYORNAME");
  std::unique_ptr<TTesTable> table = ContactsTable();
  query->Open();
  table->Open();
  int queries = 0;
  for (TTesDatabaseClient* client : FDatabase->Clients()) queries += client->IsQuery() ? 1 : 0;
  EXPECT_EQ(FDatabase->Clients().size(), 2u);
  EXPECT_EQ(queries, 1);
  // Closing the connection closes both kinds of client, the query and the table.
  FDatabase->SetConnected(false);
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(table->Active());
  // Opening the query connects the database again by itself; no SetConnected(true) is needed.
  query->Open();
  EXPECT_TRUE(FDatabase->Connected());
  EXPECT_EQ(query->RecordCount(), 4);
}

TEST_F(Query, RefreshReReadsTheRows) {
  std::unique_ptr<TTesQuery> live = MakeQuery("SELECT * FROM CONTACTS ORDER BY COMPANYORNAME");
  std::unique_ptr<TTesQuery> copy = MakeQuery("SELECT * FROM CONTACTS ORDER BY COMPANYORNAME", false);
  live->Open();
  copy->Open();
  Seek(*live, "Jones");
  Seek(*copy, "Jones");
  std::unique_ptr<TTesTable> table = ContactsTable();
  table->Open();
  Seek(*table, "Jones");
  table->Edit();
  table->FieldByName("street").SetAsString("Changed");
  table->Post();
  // The copy still holds the rows it took at Open, so the table's later change does not show until
  // Refresh.
  EXPECT_TRUE(copy->FieldByName("street").IsNull());
  live->Refresh();
  copy->Refresh();
  // The live query is read without a new Seek, so Refresh must leave it on Jones; the copy is
  // positioned again before its check.
  EXPECT_EQ(live->FieldByName("street").AsString(), "Changed");
  Seek(*copy, "Jones");
  EXPECT_EQ(copy->FieldByName("street").AsString(), "Changed");
}

}  // namespace
}  // namespace engine::datasets_test
