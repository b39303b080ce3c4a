// A database file with the Contacts table for the table tests: opening and
// closing the database as a process would, rows set and read by field name.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/Exception.h"
#include "engine/storage/DiskTableData.h"
#include "engine/storage/Transaction.h"
#include "platform/core/File.h"
#include "tests/engine/storage/TestFolder.h"
#include "tests/support/ContactsTable.h"
#include "tests/support/TesErrors.h"

namespace engine::tables_test {

using testing::ContactsDefinitions;
using testing::NativeOf;

// One object stands for one process's use of the database: it creates or opens the file, connects
// a session and on destruction closes what is still open. Two objects used one after the other on
// the same name show what was really stored.
class TDatabase {
 public:
  explicit TDatabase(const std::string& name, platform::TFileSystem* fileSystem = nullptr,
                     uint64_t spillBytes = TTesDiskPageManagerSettings{}.SpillBytes) {
    TTesDatabaseSettings settings;
    settings.FileName = name;
    settings.MaxConnections = 4;
    settings.PageSize = 4096;
    settings.ExtentPageCount = 4;
    settings.PageManager.FileSystem = fileSystem;
    settings.PageManager.Flush = TTesFlushMode::Off;
    settings.PageManager.SpillBytes = spillBytes;
    // Three attempts and sleeps that return at once let a lock conflict end quickly instead of
    // holding up the test run.
    settings.PageManager.LockWait.Attempts = 3;
    settings.PageManager.LockWait.Sleep = [](int) {};
    settings.Sleep = [](int) {};
    FData = std::make_unique<TTesDiskDatabaseData>(settings);
    // The file is created only when it is missing, so a later object with the same name finds the
    // earlier data. The question goes to the native file system even when the caller passes one of
    // its own.
    if (!platform::TFileSystem::Native().Exists(name)) FData->CreateDatabase();
    FData->ConnectSession(FConnection);
  }
  // Cursors are closed before the session is disconnected. A table that can no longer be found by
  // name is passed over, so a test may have dropped it meanwhile.
  ~TDatabase() {
    for (TTesTableCursor* cursor : FOpen) {
      if (TTesDiskTableData* table = FData->Tables().FindTableData(FOpenNames[cursor])) table->CloseTable(*cursor);
    }
    FData->DisconnectSession(FConnection);
  }

  TTesDiskDatabaseData& Data() { return *FData; }
  TTesTransactionManager& Tables() { return FData->Tables(); }
  int32_t Session() const { return FConnection.SessionNo; }

  void CreateContacts(const std::string& name = "Contacts") {
    TTesFieldDefs fields;
    TTesIndexDefs indexes;
    ContactsDefinitions(fields, indexes);
    // This cursor serves the creation only and is not entered in FOpen; a test that wants rows
    // calls Open afterwards.
    TTesTableCursor cursor;
    FData->Tables().CreateTableData(name).CreateTable(cursor, std::move(fields), TTesConstraintDefs(),
                                                      std::move(indexes));
  }
  // Opens the table for a cursor of the session, closed with the database.
  TTesTableCursor& Open(const std::string& name, int32_t session = 0) {
    auto cursor = std::make_unique<TTesTableCursor>();
    cursor->Session = session;
    FData->Tables().GetTableData(name).OpenTable(*cursor);
    FOpen.push_back(cursor.get());
    FOpenNames[cursor.get()] = name;
    FCursors.push_back(std::move(cursor));
    return *FCursors.back();
  }
  // Takes a cursor that came from Open, since the table is looked up by the name recorded there.
  // Removing it from FOpen keeps the destructor from closing it a second time; the object itself
  // stays in FCursors.
  void Close(TTesTableCursor& cursor) {
    FData->Tables().GetTableData(FOpenNames[&cursor]).CloseTable(cursor);
    std::erase(FOpen, &cursor);
  }

 private:
  std::unique_ptr<TTesDiskDatabaseData> FData;
  TTesSessionConnection FConnection;
  std::vector<std::unique_ptr<TTesTableCursor>> FCursors;
  std::vector<TTesTableCursor*> FOpen;
  std::map<TTesTableCursor*, std::string> FOpenNames;
};

// Changes the cursor's buffer only. The row in the table changes when the caller then calls
// UpdateRecord or InsertRecord.
inline void SetText(TTesDiskTableData& table, TTesTableCursor& cursor, const std::string& field,
                    const std::string& text) {
  const int32_t fieldNo = table.Metadata().FieldDefs().IndexOf(field);
  TTesVariant value;
  value.SetAsString(text);
  table.Layout().SetFieldValue(cursor.Buffer.data(), fieldNo, value);
}

// NULL comes back as a visible marker, so a test can tell it from an empty string.
inline std::string Text(TTesDiskTableData& table, TTesTableCursor& cursor, const std::string& field) {
  const int32_t fieldNo = table.Metadata().FieldDefs().IndexOf(field);
  const TTesVariant value = table.Layout().FieldValue(cursor.Buffer.data(), fieldNo);
  return value.IsNull() ? std::string("<null>") : value.AsString();
}

// Field 0 is the id. After an insert the buffer holds the number the counter gave.
inline int64_t Id(TTesDiskTableData& table, TTesTableCursor& cursor) {
  return table.Layout().FieldValue(cursor.Buffer.data(), 0).AsLargeInt();
}

// A fresh buffer with the given company and place; id left NULL for the counter.
inline bool InsertContact(TTesDiskTableData& table, TTesTableCursor& cursor, const std::string& company,
                          const std::string& place) {
  cursor.Buffer = table.NewBuffer();
  SetText(table, cursor, "companyorname", company);
  SetText(table, cursor, "place", place);
  return table.InsertRecord(cursor);
}

}  // namespace engine::tables_test
