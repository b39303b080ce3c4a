// In-memory ("MEMORY") and temporary ("TEMP") tables through the table
// component: created from FieldDefs and IndexDefs, read and written like disk
// tables, with the temporary table's refusals of edits and deletes.
#include "tests/engine/sql/datasets/DataSetTestSupport.h"

namespace engine::datasets_test {
namespace {

// Exercises the two table kinds that are not disk tables, in memory and temporary, through the
// same component. Define returns a table that is configured but does not exist yet, so a test
// calls CreateTable before Open. As its last step a test closes its table and moves it into
// FCleanup, and TearDown drops what is there before the base class tears down.
class ProcessTables : public TDataSetTest {
 protected:
  std::unique_ptr<TTesTable> Define(bool temporary, const std::string& name) {
    auto table = std::make_unique<TTesTable>();
    if (temporary) {
      table->SetTemporary(true);
    } else {
      table->SetInMemory(true);
    }
    table->SetTableName(name);
    DefineContacts(*table);
    return table;
  }
  void TearDown() override {
    for (auto& table : FCleanup) {
      // A failed delete is swallowed so that the remaining tables are still dropped and the base
      // TearDown still runs.
      try {
        table->DeleteTable();
      } catch (...) {
      }
    }
    FCleanup.clear();
    TDataSetTest::TearDown();
  }
  std::vector<std::unique_ptr<TTesTable>> FCleanup;
};

TEST_F(ProcessTables, AnInMemoryTableIsCreatedReadAndChanged) {
  std::unique_ptr<TTesTable> table = Define(false, "MemContacts");
  EXPECT_EQ(table->DatabaseName(), "MEMORY");
  EXPECT_EQ(MessageOf([&] { table->Open(); }), "Table not found, table name = MemContacts - Native error: 10028");
  table->CreateTable();
  table->Open();
  for (const char* name : {"Bravo", "Alpha"}) {
    table->Append();
    table->FieldByName("companyorname").SetAsString(name);
    table->Post();
  }
  // Post stays on the new record: Bravo got id 1, Alpha id 2.
  EXPECT_EQ(table->FieldByName("id").AsInteger(), 2);
  EXPECT_EQ(Companies(*table), (std::vector<std::string>{"Bravo", "Alpha"}));
  Seek(*table, "Alpha");
  table->Edit();
  table->FieldByName("place").SetAsString("Bern");
  table->Post();
  table->Delete();
  EXPECT_EQ(Companies(*table), std::vector<std::string>{"Bravo"});
  // Another component on "memory" sees the same table.
  TTesTable other;
  // Both names are matched without regard to case: "memory" and "memcontacts" reach MEMORY and
  // MemContacts.
  other.SetDatabaseName("memory");
  other.SetTableName("memcontacts");
  other.Open();
  EXPECT_EQ(Companies(other), std::vector<std::string>{"Bravo"});
  other.Close();
  table->Close();
  FCleanup.push_back(std::move(table));
}

TEST_F(ProcessTables, ATemporaryTableTakesInsertsButRefusesEditsAndDeletes) {
  std::unique_ptr<TTesTable> table = Define(true, "TempContacts");
  EXPECT_EQ(table->DatabaseName(), "TEMP");
  table->CreateTable();
  table->Open();
  table->Append();
  table->FieldByName("companyorname").SetAsString("Alpha");
  table->Post();
  EXPECT_EQ(table->RecordCount(), 1);
  EXPECT_EQ(MessageOf([&] { table->Edit(); }), "Tessaral Engine Error # -9 Cannot update record in temporary mode");
  // The refused Edit leaves browse state, so Delete can follow without a Cancel.
  EXPECT_EQ(table->State(), framework::dsBrowse);
  EXPECT_EQ(CodeOf([&] { table->Delete(); }), -10);
  EXPECT_EQ(table->RecordCount(), 1);
  table->Close();
  FCleanup.push_back(std::move(table));
}

}  // namespace
}  // namespace engine::datasets_test
