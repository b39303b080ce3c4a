// TTesDiskDatabaseAdapter and TTesDiskTableAdapter: the disk engine's database
// and tables seen through the engine-neutral interfaces (DatabaseData.h,
// TableData.h), so that the cursors and datasets work on every engine alike.
//
// The adapter owns the transaction manager of its file (the process's table data
// objects, one per table name) and one table adapter per table data object. A
// renamed or dropped table's objects are forgotten, so the next use of either
// name reads the table list afresh.
//
// Order: the disk tables read in record order here; a stored index name is
// accepted as the current index but does not yet change the order, and index
// creation, temporary indexes and key search fail with 30035 until the disk
// table data serves them.
//
// Lifetime: one adapter per open disk database data object, shared by every
// database component of the process connected to that file and counted by them
// (TesAcquireDiskAdapter / TesReleaseDiskAdapter); the last release destroys it
// before its component detaches from the file.
//
// Locking: the adapter's mutex guards its table map; table operations take the
// table's latch inside the disk table data.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/storage/DatabaseData.h"
#include "engine/storage/DiskDatabaseData.h"
#include "engine/storage/DiskTableData.h"
#include "engine/storage/TableData.h"
#include "engine/storage/Transaction.h"

namespace engine {

class TTesDiskTableAdapter : public TTesTableData {
 public:
  explicit TTesDiskTableAdapter(TTesDiskTableData& table) : FTable(table) {}

  TTesDiskTableData& Disk() { return FTable; }

  TTesTableEngine Engine() const override { return TTesTableEngine::Disk; }
  const std::string& Name() const override { return FTable.Name(); }
  void CreateTable(TTesTableCursor& cursor, TTesFieldDefs fields, TTesConstraintDefs constraints,
                   TTesIndexDefs indexes) override;
  void OpenTable(TTesTableCursor& cursor) override { FTable.OpenTable(cursor); }
  void CloseTable(TTesTableCursor& cursor) override { FTable.CloseTable(cursor); }
  void DropTable(TTesTableCursor& cursor) override { FTable.DropTable(cursor); }
  void EmptyTable(TTesTableCursor& cursor) override { FTable.EmptyTable(cursor); }
  void RenameTable(TTesTableCursor& cursor, const std::string& newName) override {
    FTable.RenameTable(cursor, newName);
  }
  bool InsertRecord(TTesTableCursor& cursor) override { return FTable.InsertRecord(cursor); }
  bool UpdateRecord(TTesTableCursor& cursor) override { return FTable.UpdateRecord(cursor); }
  bool DeleteRecord(TTesTableCursor& cursor) override { return FTable.DeleteRecord(cursor); }
  TTesGetRecordResult GetRecord(TTesTableCursor& cursor, TTesNavigateDirection direction) override {
    return FTable.GetRecord(cursor, direction);
  }
  bool GotoRecord(TTesTableCursor& cursor, const TTesRecordID& id) override;
  int64_t GetRecordCount(TTesTableCursor& cursor) override { return FTable.GetRecordCount(cursor); }
  void SetRecNo(TTesTableCursor& cursor, int64_t ordinal) override { FTable.SetRecNo(cursor, ordinal); }
  int64_t GetRecNo(TTesTableCursor& cursor) override { return FTable.GetRecNo(cursor); }
  void SetCurrentIndex(TTesTableCursor& cursor, const std::string& indexName) override;
  void CreateIndex(TTesTableCursor& cursor, const TTesIndexDef& index) override;
  void DropIndex(TTesTableCursor& cursor, const std::string& indexName) override;
  void AddTemporaryIndex(TTesTableCursor& cursor, const TTesIndexDef& index) override;
  void DropTemporaryIndex(TTesTableCursor& cursor, const std::string& indexName) override;
  std::vector<TTesIndexDef> CursorIndexDefs(TTesTableCursor& cursor) override;
  bool FindKey(TTesTableCursor& cursor, const std::vector<TTesVariant>& values) override;
  const TTesTableMetadata& Metadata() const override { return FTable.Metadata(); }
  const TTesRecordLayout& Layout() const override { return FTable.Layout(); }
  std::vector<TTesVariant> Values(const uint8_t* buffer) const override { return FTable.Values(buffer); }
  std::vector<uint8_t> NewBuffer() const override { return FTable.NewBuffer(); }
  size_t CursorCount() const override { return FTable.CursorCount(); }

 private:
  TTesDiskTableData& FTable;
};

class TTesDiskDatabaseAdapter : public TTesDatabaseData {
 public:
  explicit TTesDiskDatabaseAdapter(TTesDiskDatabaseData& disk) : FDisk(disk), FTables(disk) {}

  TTesDiskDatabaseData& Disk() { return FDisk; }
  TTesTransactionManager& Transactions() { return FTables; }

  TTesTableEngine Engine() const override { return TTesTableEngine::Disk; }
  bool TableExists(const std::string& name) override { return FDisk.TableExists(name); }
  std::vector<std::string> GetTablesList() override { return FDisk.GetTablesList(); }
  TTesTableData& CreateTableData(const std::string& name) override;
  TTesTableData* FindTableData(const std::string& name) override;
  TTesTableData& GetTableData(const std::string& name) override;
  void RemoveTableData(const std::string& name) override;
  void StartTransaction(int32_t session) override { FTables.StartTransaction(session); }
  bool InTransaction(int32_t session) const override { return FTables.InTransaction(session); }
  void Commit(int32_t session, bool flush) override { FTables.Commit(session, flush); }
  void Rollback(int32_t session) override { FTables.Rollback(session); }

 private:
  TTesTableData& Wrap(TTesDiskTableData& table);

  TTesDiskDatabaseData& FDisk;
  TTesTransactionManager FTables;
  std::recursive_mutex FLock;
  std::map<const TTesDiskTableData*, std::unique_ptr<TTesDiskTableAdapter>> FAdapters;
};

// The adapter of an open disk database data object, made on first acquire; each
// acquire is matched by one release, the last of which destroys it.
TTesDiskDatabaseAdapter& TesAcquireDiskAdapter(TTesDiskDatabaseData& disk);
void TesReleaseDiskAdapter(TTesDiskDatabaseData& disk);

}  // namespace engine
