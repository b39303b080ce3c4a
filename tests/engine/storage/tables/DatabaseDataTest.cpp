// The disk database seen through the interface the SQL layer uses: its table
// objects by name and its sessions' transactions.
#include <gtest/gtest.h>

#include "engine/storage/DatabaseData.h"
#include "tests/engine/storage/tables/TablesTestSupport.h"

namespace engine::tables_test {
namespace {

using testing::TTestFolder;

TEST(DiskDatabaseData, TablesAndTransactionsThroughTheSharedInterface) {
  TTestFolder folder;
  TDatabase db(folder.File("zindo_db.tdb"));
  TTesDatabaseData& data = db.Data();
  EXPECT_EQ(data.Engine(), TTesTableEngine::Disk);
  EXPECT_EQ(data.FindTableData("Contacts"), nullptr);
  EXPECT_EQ(NativeOf([&] { data.GetTableData("Contacts"); }), 20132);

  TTesFieldDefs fields;
  TTesIndexDefs indexes;
  ContactsDefinitions(fields, indexes);
  TTesTableCursor creator;
  TTesTableData& created = data.CreateTableData("Contacts");
  created.CreateTable(creator, std::move(fields), TTesConstraintDefs(), std::move(indexes));
  EXPECT_TRUE(data.TableExists("CONTACTS"));
  EXPECT_EQ(data.GetTablesList(), std::vector<std::string>{"Contacts"});
  // One object per table, whatever the case of the name, the same the disk side hands out.
  TTesTableData& table = data.GetTableData("contacts");
  EXPECT_EQ(&table, &created);
  EXPECT_EQ(data.FindTableData("CONTACTS"), &table);
  EXPECT_EQ(static_cast<TTesTableData*>(db.Data().Tables().FindTableData("Contacts")), &table);
  EXPECT_EQ(table.Engine(), TTesTableEngine::Disk);

  TTesTableCursor cursor;
  cursor.Session = db.Session();
  table.OpenTable(cursor);
  auto insert = [&](const std::string& company) {
    cursor.Buffer = table.NewBuffer();
    TTesVariant value;
    value.SetAsString(company);
    table.Layout().SetFieldValue(cursor.Buffer.data(), table.Metadata().FieldDefs().IndexOf("companyorname"), value);
    return table.InsertRecord(cursor);
  };
  ASSERT_TRUE(insert("Kept"));

  EXPECT_EQ(NativeOf([&] { data.Commit(cursor.Session, false); }), 20229);
  EXPECT_FALSE(data.InTransaction(cursor.Session));
  data.StartTransaction(cursor.Session);
  EXPECT_TRUE(data.InTransaction(cursor.Session));
  ASSERT_TRUE(insert("Taken back"));
  EXPECT_EQ(table.GetRecordCount(cursor), 2);
  data.Rollback(cursor.Session);
  EXPECT_FALSE(data.InTransaction(cursor.Session));
  EXPECT_EQ(table.GetRecordCount(cursor), 1);
  data.StartTransaction(cursor.Session);
  ASSERT_TRUE(insert("Committed"));
  data.Commit(cursor.Session, true);
  EXPECT_EQ(table.GetRecordCount(cursor), 2);

  // An object with a cursor stays; once closed it can be forgotten.
  data.RemoveTableData("Contacts");
  EXPECT_EQ(data.FindTableData("Contacts"), &table);
  table.CloseTable(cursor);
  data.RemoveTableData("Contacts");
  EXPECT_EQ(data.FindTableData("Contacts"), nullptr);
  EXPECT_EQ(data.GetTableData("Contacts").Engine(), TTesTableEngine::Disk);
}

}  // namespace
}  // namespace engine::tables_test
