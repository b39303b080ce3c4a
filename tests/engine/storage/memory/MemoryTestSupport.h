// Rows of the Contacts table in the tables kept in the process: making the
// table, setting and reading fields by name, walking a cursor's order.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/DatabaseData.h"
#include "engine/storage/TableData.h"
#include "tests/support/ContactsTable.h"
#include "tests/support/TesErrors.h"

namespace engine::memory_test {

using testing::MessageOf;
using testing::NativeOf;

// Works on the cursor's record buffer: a field name becomes a number, and the table's layout reads
// or writes that field in the buffer. Nothing reaches the table until InsertRecord is called, and
// Walk reuses the same buffer, so values set there and not yet stored are lost. The table has to
// exist before a TCursor opens it, and it must outlive that cursor. An unknown field fails the
// test without ending it, and its negative number is still returned.
inline int32_t FieldNo(const TTesTableData& table, const std::string& field) {
  const int no = table.Metadata().FieldDefs().IndexOf(field);
  EXPECT_GE(no, 0) << field;
  return no;
}

inline void Set(TTesTableData& table, TTesTableCursor& cursor, const std::string& field, const std::string& text) {
  TTesVariant value;
  value.SetAsString(text);
  table.Layout().SetFieldValue(cursor.Buffer.data(), FieldNo(table, field), value);
}

inline void SetInt(TTesTableData& table, TTesTableCursor& cursor, const std::string& field, int32_t number) {
  TTesVariant value;
  value.SetAsInteger(number);
  table.Layout().SetFieldValue(cursor.Buffer.data(), FieldNo(table, field), value);
}

// A null field comes back as the text "<null>", so a list of expected values can tell it from an
// empty string.
inline std::string Get(const TTesTableData& table, const TTesTableCursor& cursor, const std::string& field) {
  const TTesVariant value = table.Layout().FieldValue(cursor.Buffer.data(), FieldNo(table, field));
  return value.IsNull() ? std::string("<null>") : value.AsString();
}

inline int32_t GetInt(const TTesTableData& table, const TTesTableCursor& cursor, const std::string& field) {
  return table.Layout().FieldValue(cursor.Buffer.data(), FieldNo(table, field)).AsInteger();
}

// A fresh buffer holding one contact; the id is left to the auto-increment
// counter unless given.
inline bool InsertContact(TTesTableData& table, TTesTableCursor& cursor, const std::string& name,
                          const std::string& place = "Bern", int32_t id = 0) {
  // A new buffer for each row keeps fields set for an earlier one, such as street, out of this
  // row.
  cursor.Buffer = table.NewBuffer();
  Set(table, cursor, "companyorname", name);
  Set(table, cursor, "place", place);
  // 0 means "not given", so this helper cannot store an explicit id of 0.
  if (id != 0) SetInt(table, cursor, "id", id);
  return table.InsertRecord(cursor);
}

// The table belongs to the database, so the returned reference is good only while the database
// holds it. The local cursor serves the creation alone; callers open their own.
inline TTesTableData& CreateContacts(TTesDatabaseData& database, const std::string& name) {
  TTesFieldDefs fields;
  TTesIndexDefs indexes;
  testing::ContactsDefinitions(fields, indexes);
  TTesTableData& table = database.CreateTableData(name);
  TTesTableCursor cursor;
  table.CreateTable(cursor, std::move(fields), TTesConstraintDefs(), std::move(indexes));
  return table;
}

// The values of one field in the cursor's order, walked forwards (or backwards).
inline std::vector<std::string> Walk(TTesTableData& table, TTesTableCursor& cursor, const std::string& field,
                                     bool backwards = false) {
  std::vector<std::string> seen;
  TTesGetRecordResult result =
      table.GetRecord(cursor, backwards ? TTesNavigateDirection::Last : TTesNavigateDirection::First);
  // Any result other than grFound ends the walk, so an empty table gives an empty list.
  while (result == grFound) {
    seen.push_back(Get(table, cursor, field));
    result = table.GetRecord(cursor, backwards ? TTesNavigateDirection::Prior : TTesNavigateDirection::Next);
  }
  return seen;
}

// A cursor of session 0 that closes itself.
class TCursor {
 public:
  explicit TCursor(TTesTableData& table, int32_t session = 0) : FTable(table) {
    // The session is set first because OpenTable receives the cursor with it.
    FCursor.Session = session;
    FTable.OpenTable(FCursor);
  }
  ~TCursor() { FTable.CloseTable(FCursor); }
  // A copy would close the same opened cursor a second time.
  TCursor(const TCursor&) = delete;
  TCursor& operator=(const TCursor&) = delete;
  TTesTableCursor& operator*() { return FCursor; }
  TTesTableCursor* operator->() { return &FCursor; }

 private:
  TTesTableData& FTable;
  TTesTableCursor FCursor;
};

}  // namespace engine::memory_test
