// Creating, finding, deleting and renaming tables through the table component,
// and the definitions an opened table shows.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/engine/sql/datasets/DataSetTestSupport.h"

namespace engine::datasets_test {
namespace {

using framework::TFieldType;

// Checks creating, replacing, renaming and deleting tables, the definitions that come back on
// opening, and the errors for calls that are refused. A table component is configured by database
// name, table name and definitions, and nothing reaches the file until CreateTable. Most tests use
// a second component that was given only names, so what it shows must have come from the stored
// table. Tessql gives an outside view by running the command line shell on the same file.
class TableCreate : public TDataSetTest {
 protected:
  std::string Tessql(const std::string& command) {
    // The environment variable wins when it is set and not empty; otherwise the path compiled in
    // through the macro of the same name is used.
    const char* dir = std::getenv("ZINDO_BINARY_DIR");
    const std::string binary = std::string(dir && *dir ? dir : ZINDO_BINARY_DIR) + "/tools/tessql/tessql";
    const std::string out = FFolder.File("tessql.out");
    // The single quotes pass the command as one argument, so it must not contain a single quote
    // itself. Error output goes into the same file and thus into the returned text, and the empty
    // input keeps the tool from waiting for a terminal.
    const int raw = std::system((binary + " " + File() + " '" + command + "' >" + out + " 2>&1 </dev/null").c_str());
    // std::system returns a wait status, not an exit code, so it has to be decoded. EXPECT is used
    // because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << command;
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(TableCreate, ContactsAsTheDataModuleCreatesItShowInTheShell) {
  std::unique_ptr<TTesTable> table = ContactsTable();
  EXPECT_FALSE(table->Exists());
  DefineContacts(*table);
  table->CreateTable();
  EXPECT_TRUE(table->Exists());
  // CreateTable only creates; opening is a separate step.
  EXPECT_FALSE(table->Active());
  // The program's connection stays connected; the shell reads the file beside it.
  FDatabase.reset();

  const std::string schema = Tessql(".schema Contacts");
  // One line per definition, its parts separated by bars. The string indexes ignore case, and
  // idxprimary appears twice: as an index and as the one behind the primary key constraint.
  const std::string expected =
      "field|id|AUTOINC|0\n"
      "field|companyorname|STRING|50\n"
      "field|street|STRING|50\n"
      "field|zipcode|STRING|20\n"
      "field|place|STRING|30\n"
      "field|telephone|STRING|25\n"
      "field|fax|STRING|25\n"
      "field|mobile|STRING|25\n"
      "field|internet|STRING|50\n"
      "field|e-mail|STRING|50\n"
      "field|remarks|STRING|1024\n"
      "field|address|STRING|200\n"
      "field|salutation|STRING|50\n"
      "index|idxprimary|id length 20|primary|unique\n"
      "index|idxcompanyorname|companyorname nocase length 20||\n"
      "index|idxstreet|street nocase length 20||\n"
      "index|idxzipcode|zipcode nocase length 20||\n"
      "index|idxplace|place nocase length 20||\n"
      "constraint|C_PK$id|primary key|idxprimary\n";
  EXPECT_EQ(schema, expected);
}

TEST_F(TableCreate, AnOpenedTableShowsItsFieldAndIndexDefinitions) {
  CreateContacts();
  std::unique_ptr<TTesTable> table = ContactsTable();
  table->Open();
  // This component was never given definitions, so the counts and types come from the opened
  // table.
  ASSERT_EQ(table->FieldDefs().Count(), 13);
  EXPECT_EQ(table->FieldDefs()[0].DataType(), framework::ftAutoInc);
  EXPECT_EQ(table->FieldDefs()[10].Name(), "remarks");
  EXPECT_EQ(table->FieldDefs()[10].DataType(), framework::ftString);
  EXPECT_EQ(table->FieldDefs()[10].Size(), 1024);
  EXPECT_EQ(table->FieldCount(), 13);
  ASSERT_EQ(table->IndexDefs().Count(), 5);
  // Options is a set of flags, so the primary index carries both bits.
  EXPECT_EQ(table->IndexDefs()[0].Options(), framework::ixPrimary | framework::ixUnique);
  EXPECT_EQ(table->IndexDefs()[4].Name(), "idxplace");
  EXPECT_EQ(table->IndexDefs()[4].Fields(), "place");
  EXPECT_EQ(table->IndexDefs()[4].Options(), framework::ixCaseInsensitive);
  // A field indexed without regard to case is listed in Fields and again in CaseInsFields.
  EXPECT_EQ(table->IndexDefs()[4].CaseInsFields(), "place");
  EXPECT_FALSE(table->ReadOnly());
}

TEST_F(TableCreate, CreateTableReplacesATableOfTheSameNameWithItsData) {
  CreateContacts({"Smith & Co", "Jones"});
  {
    // The inner scope ends this component before the table is replaced, so no dataset still has it
    // open.
    std::unique_ptr<TTesTable> table = ContactsTable();
    table->Open();
    EXPECT_EQ(table->RecordCount(), 2);
  }
  std::unique_ptr<TTesTable> table = ContactsTable();
  table->FieldDefs().Add("id", framework::ftAutoInc);
  table->FieldDefs().Add("note", framework::ftString, 10);
  // No DeleteTable is needed first: the old table goes with its two rows, and the new one has only
  // the two fields defined here.
  table->CreateTable();
  table->Open();
  EXPECT_EQ(table->RecordCount(), 0);
  ASSERT_EQ(table->FieldDefs().Count(), 2);
  EXPECT_EQ(table->FieldDefs()[1].Name(), "note");
}

TEST_F(TableCreate, DefinitionsThatCannotBeStoredAreRefused) {
  struct TCase {
    const char* Name;
    TFieldType Type;
    int Size;
    int32_t Native;
    const char* Message;
  };
  // The field under test is added after a valid "id", which is why the missing name is reported as
  // FieldNo=2.
  const TCase cases[] = {
      {"", framework::ftString, 10, 30499, "Missing field name. FieldNo=2, table 'T'"},
      {"s", framework::ftString, 0, 30453, "Cannot create table 'T' with field: s STRING(0)"},
      {"b", framework::ftBytes, -1, 30453, "Cannot create table 'T' with field: b BYTES(-1)"},
      {"v", framework::ftVarBytes, 0, 30453, "Cannot create table 'T' with field: v VARBYTES(0)"},
      {"u", framework::ftUnknown, 0, 30289, "Unknown DataType: 'Unknown'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Native);
    TTesTable table;
    table.SetDatabaseName("dbZindo");
    table.SetTableName("T");
    table.FieldDefs().Add("id", framework::ftInteger);
    table.FieldDefs().Add(c.Name, c.Type, c.Size);
    const std::string message = MessageOf([&] { table.CreateTable(); });
    // Cuts the native error suffix, since the code is compared separately. Without a suffix, find
    // returns npos and the whole message is compared.
    EXPECT_EQ(message.substr(0, message.find(" - Native error")), c.Message);
    // The second attempt must fail in the same way, so the first refusal changed neither the
    // definitions nor the file.
    EXPECT_EQ(NativeOf([&] { table.CreateTable(); }), c.Native);
    EXPECT_FALSE(table.Exists());
  }
}

TEST_F(TableCreate, AGuidFieldIsAlwaysThirtyEightCharactersAndRequiredBecomesNotNull) {
  TTesTable table;
  table.SetDatabaseName("dbZindo");
  table.SetTableName("Keys");
  table.FieldDefs().Add("id", framework::ftAutoInc);
  // The size is given as 0 and the last argument marks the field as required; a GUID in braces
  // with hyphens takes 38 characters, and that size comes back.
  table.FieldDefs().Add("key", framework::ftGuid, 0, true);
  table.CreateTable();
  table.Open();
  EXPECT_EQ(table.FieldDefs()[1].DataType(), framework::ftGuid);
  EXPECT_EQ(table.FieldDefs()[1].Size(), 38);
  EXPECT_EQ(table.Cursor()->Metadata().FieldDefs()[1].DeclaredSize(), 38);
  EXPECT_TRUE(table.FieldDefs()[1].Required());
  // Required has no separate primary key or index here, so the single constraint is the not-null
  // rule, named after its field.
  const TTesConstraintDefs& constraints = table.Cursor()->Metadata().ConstraintDefs();
  ASSERT_EQ(constraints.Count(), 1);
  EXPECT_EQ(constraints[0].ConstraintType(), ctNotNull);
  EXPECT_EQ(constraints[0].Name(), "key");
}

TEST_F(TableCreate, DeleteAndRenameWithTheirErrors) {
  CreateContacts({"A"});
  std::unique_ptr<TTesTable> table = ContactsTable();
  // Table names ignore case, so "contacts" is the table's own name. That has a different code from
  // the name of another existing table, checked below with OTHER against Other.
  EXPECT_EQ(NativeOf([&] { table->RenameTable("contacts"); }), 30452);
  {
    TTesTable other;
    other.SetDatabaseName("dbZindo");
    other.SetTableName("Other");
    other.FieldDefs().Add("id", framework::ftInteger);
    other.CreateTable();
    EXPECT_EQ(NativeOf([&] { table->RenameTable("OTHER"); }), 30451);
  }
  table->RenameTable("People");
  // A successful rename also updates the component, so it can open the table later without being
  // given the new name.
  EXPECT_EQ(table->TableName(), "People");
  std::unique_ptr<TTesTable> old = ContactsTable();
  EXPECT_FALSE(old->Exists());
  // Each operation on a missing table has its own code: 20134 for rename, 20132 for delete and
  // 10027 for open.
  EXPECT_EQ(NativeOf([&] { old->RenameTable("X"); }), 20134);
  EXPECT_EQ(NativeOf([&] { old->DeleteTable(); }), 20132);
  EXPECT_EQ(MessageOf([&] { old->Open(); }), "Table not found, table name = Contacts - Native error: 10027");
  table->Open();
  EXPECT_EQ(Companies(*table), std::vector<std::string>{"A"});
  // The table is still open from the check above; DeleteTable closes it as part of the deletion.
  table->DeleteTable();
  EXPECT_FALSE(table->Active());
  EXPECT_FALSE(table->Exists());
}

TEST_F(TableCreate, TableOperationsRefusedInsideATransaction) {
  CreateContacts();
  std::unique_ptr<TTesTable> table = ContactsTable();
  // With complete definitions set, the transaction is the only reason left for CreateTable to
  // refuse.
  DefineContacts(*table);
  FDatabase->StartTransaction();
  const std::string create = MessageOf([&] { table->CreateTable(); });
  EXPECT_EQ(create, "Cannot perform 'CreateTable' operation on a database in transaction - Native error: 20182");
  EXPECT_EQ(NativeOf([&] { table->DeleteTable(); }), 20183);
  EXPECT_EQ(NativeOf([&] { table->RenameTable("X"); }), 20181);
  FDatabase->Rollback();
  // The refused delete and rename left the table in place under its old name.
  EXPECT_TRUE(table->Exists());
}

TEST_F(TableCreate, NamesThatAreMissing) {
  TTesTable table;
  table.SetDatabaseName("dbZindo");
  EXPECT_EQ(MessageOf([&] { table.Open(); }), "Missing TableName property");
  EXPECT_EQ(MessageOf([&] { table.CreateTable(); }), "Missing TableName property");
  TTesTable unnamed;
  unnamed.SetTableName("Contacts");
  EXPECT_EQ(MessageOf([&] { unnamed.Open(); }), "DatabaseName property is blank");
  // Exists answers false for a blank or unknown database, where Open on the blank one raises an
  // error.
  EXPECT_FALSE(unnamed.Exists());
  TTesTable nowhere;
  nowhere.SetDatabaseName("NoSuchDatabase");
  nowhere.SetTableName("Contacts");
  EXPECT_FALSE(nowhere.Exists());
}

TEST_F(TableCreate, MemoryNameSetsInMemoryAndTheReverse) {
  TTesTable table;
  // The name and the flag follow each other: "memory" in any case sets the flag, another name
  // clears it, and setting the flag writes the name in capitals.
  table.SetDatabaseName("memory");
  EXPECT_TRUE(table.InMemory());
  table.SetDatabaseName("dbZindo");
  EXPECT_FALSE(table.InMemory());
  table.SetInMemory(true);
  EXPECT_EQ(table.DatabaseName(), "MEMORY");
  TTesTable temporary;
  temporary.SetTemporary(true);
  EXPECT_EQ(temporary.DatabaseName(), "TEMP");
}

TEST_F(TableCreate, DatabaseNameCannotChangeWhileTheTableUsesIt) {
  CreateContacts();
  std::unique_ptr<TTesTable> table = ContactsTable();
  table->Open();
  EXPECT_EQ(MessageOf([&] { table->SetDatabaseName("other"); }), "Cannot perform this operation on an open database");
  table->Close();
  // The same assignment that was refused while the table was open is accepted once it is closed.
  table->SetDatabaseName("other");
  EXPECT_EQ(table->DatabaseName(), "other");
}

}  // namespace
}  // namespace engine::datasets_test
