// The dataset tests' setting: a database file in a scratch folder, the database
// component the address book uses ("dbZindo") with waits that never sleep, and
// the Contacts table defined the way the program's data module defines it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/Exception.h"
#include "engine/sql/Database.h"
#include "engine/sql/Table.h"
#include "framework/Field.h"
#include "tests/engine/sql/components/ComponentTestHelpers.h"
#include "tests/engine/storage/TestFolder.h"

namespace engine::datasets_test {

using testing::MessageOf;
using testing::NativeOf;
using testing::RaisesDatabaseError;

// The record-operation code an action raises; 0 when it raises none, 1 for
// another kind of exception.
inline int32_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETesEngineError& e) {
    return e.ErrorCode();
  } catch (...) {
    return 1;
  }
  return 0;
}

// The 13 fields and 5 indexes of "Contacts", as the data module declares them.
inline void DefineContacts(TTesTable& table) {
  struct TField {
    const char* Name;
    framework::TFieldType Type;
    int Size;
  };
  static const TField fields[] = {
      {"id", framework::ftAutoInc, 0},         {"companyorname", framework::ftString, 50},
      {"street", framework::ftString, 50},     {"zipcode", framework::ftString, 20},
      {"place", framework::ftString, 30},      {"telephone", framework::ftString, 25},
      {"fax", framework::ftString, 25},        {"mobile", framework::ftString, 25},
      {"internet", framework::ftString, 50},   {"e-mail", framework::ftString, 50},
      {"remarks", framework::ftString, 1024},  {"address", framework::ftString, 200},
      {"salutation", framework::ftString, 50},
  };
  table.FieldDefs().Clear();
  for (const TField& field : fields) table.FieldDefs().Add(field.Name, field.Type, field.Size);
  table.IndexDefs().Clear();
  table.IndexDefs().Add("idxprimary", "id", framework::ixPrimary);
  for (const char* field : {"companyorname", "street", "zipcode", "place"})
    table.IndexDefs().Add(std::string("idx") + field, field, framework::ixCaseInsensitive);
}

class TDataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::CreateFile(File());
    FDatabase = MakeDatabase("dbZindo");
    FDatabase->SetConnected(true);
  }
  void TearDown() override { FDatabase.reset(); }

  std::string File() const { return FFolder.File("zindo_db.tdb"); }

  std::unique_ptr<TTesDatabase> MakeDatabase(const std::string& name, bool multiUser = false) {
    auto database = testing::MakeDatabase(name, File());
    TTesDiskPageManagerSettings storage;
    storage.Flush = TTesFlushMode::Off;
    storage.LockWait.Attempts = 3;
    storage.LockWait.Sleep = [this](int ms) { FSleeps.push_back(ms); };
    database->SetStorageSettings(storage);
    database->SetMultiUser(multiUser);
    return database;
  }

  // A table component on "Contacts" of dbZindo, not yet open.
  std::unique_ptr<TTesTable> ContactsTable() {
    auto table = std::make_unique<TTesTable>();
    table->SetDatabaseName("dbZindo");
    table->SetTableName("Contacts");
    return table;
  }

  // Creates "Contacts" through the table component and fills it with one row per
  // name (place "P" + name).
  void CreateContacts(const std::vector<std::string>& names = {}) {
    std::unique_ptr<TTesTable> table = ContactsTable();
    DefineContacts(*table);
    table->CreateTable();
    table->Open();
    for (const std::string& name : names) {
      table->Append();
      table->FieldByName("companyorname").SetAsString(name);
      table->FieldByName("place").SetAsString("P" + name);
      table->Post();
    }
  }

  // The company names in the order the dataset shows them, from the first.
  static std::vector<std::string> Companies(framework::TDataSet& dataSet) {
    std::vector<std::string> names;
    dataSet.First();
    while (!dataSet.Eof()) {
      names.push_back(dataSet.FieldByName("companyorname").AsString());
      dataSet.Next();
    }
    return names;
  }

  // Moves to the record of a company; fails the test when there is none.
  static void Seek(framework::TDataSet& dataSet, const std::string& company) {
    dataSet.First();
    while (!dataSet.Eof() && dataSet.FieldByName("companyorname").AsString() != company) dataSet.Next();
    ASSERT_FALSE(dataSet.Eof()) << company;
  }

  testing::TTestFolder FFolder;
  std::unique_ptr<TTesDatabase> FDatabase;
  std::vector<int> FSleeps;
};

}  // namespace engine::datasets_test
