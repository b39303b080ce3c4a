// TTesTable: the dataset over one stored table, named by TableName; it also
// creates, deletes and renames tables and carries their FieldDefs and IndexDefs.
//
// CreateTable turns the framework's definitions into the engine's:
//   field type        the advanced type of the type table's first row that lists
//                     it (30289 for none); a GUID always has size 38
//   required          a not-null constraint named after the field
//   index options     primary (1) a primary-key constraint, unique (2) a unique
//                     one; descending and case-insensitive fields per column
//   indexed sizes     20 characters of every index column (the framework gives
//                     no sizes of its own)
// and checks them: a field without a name fails with 30499, a string, GUID, bytes
// or var-bytes field of size 0 or less with 30453. A table of the same name is
// dropped first, with its data: the program calls CreateTable only when Exists
// said false. Inside a transaction CreateTable, DeleteTable and RenameTable fail
// (20182, 20183, 20181).
//
// Filter text: Filter, Filtered and FilterOptions go through a TTesDataSetFilter
// made when a text is first set (case-insensitive option, and partial compare
// unless foNoPartialCompare). OnFilterRecord stays the program's: it is asked
// after the text accepted a record.
//
// The temporary flag puts the table into the process's "TEMP" database.
#pragma once

#include <memory>
#include <string>

#include "engine/sql/DataSet.h"
#include "engine/sql/Filter.h"

namespace engine {

class TTesTable : public TTesDataSet {
 public:
  TTesTable();
  ~TTesTable() override;

  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& name);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value);
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool value);
  bool StoreDefs() const { return FStoreDefs; }
  void SetStoreDefs(bool value) { FStoreDefs = value; }

  // False when DatabaseName is empty or anything fails.
  bool Exists();
  void CreateTable();
  void DeleteTable();
  void RenameTable(const std::string& newName);

  const std::string& IndexName() const { return FIndexName; }
  void SetIndexName(const std::string& name);
  const std::string& IndexFieldNames() const { return FIndexFieldNames; }
  void SetIndexFieldNames(const std::string& names);

 protected:
  std::unique_ptr<TTesLocalCursor> CreateCursor(TTesDatabase& database) override;
  void CursorOpened() override;
  std::string GetIndexFieldNames() override;
  void FilterChanged() override;
  bool RecordPasses(TTesRecordBuffer& buffer) override;

 private:
  void CheckTableName() const;
  TTesDatabaseData& DataOf(TTesDatabase& database) const;
  // The stored index name that a field list or an index name chooses; 10325 for none.
  std::string ResolveIndex(const std::string& indexName, const std::string& fieldNames);
  void ApplyIndex();
  void ReadIndexDefs();
  TTesTableCursor OpenTableCursor(TTesDatabase& database, TTesTableData& table) const;

  std::string FTableName;
  std::string FIndexName;
  std::string FIndexFieldNames;
  bool FExclusive = false;
  bool FTemporary = false;
  bool FStoreDefs = false;
  std::unique_ptr<TTesDataSetFilter> FFilter;
};

}  // namespace engine
