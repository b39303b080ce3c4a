// Small in-process tables for the query tests: a table data object that keeps
// its records in memory and orders them by any index (stored or cursor-private)
// with the engine's value comparison, and a database of such tables. They stand
// for the disk, MEMORY and TEMP engines so that the operators are tested on
// their own; the counters let tests see which indexes a query asked for.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/DatabaseData.h"
#include "engine/storage/TableData.h"

namespace engine::testing {

class TTestTableData : public TTesTableData {
 public:
  explicit TTestTableData(std::string name) : FName(std::move(name)) {}

  TTesTableEngine Engine() const override { return TTesTableEngine::Memory; }
  const std::string& Name() const override { return FName; }
  void CreateTable(TTesTableCursor& cursor, TTesFieldDefs fields, TTesConstraintDefs constraints,
                   TTesIndexDefs indexes) override;
  void OpenTable(TTesTableCursor& cursor) override;
  void CloseTable(TTesTableCursor& cursor) override;
  void DropTable(TTesTableCursor& cursor) override;
  void EmptyTable(TTesTableCursor& cursor) override;
  void RenameTable(TTesTableCursor& cursor, const std::string& newName) override;
  bool InsertRecord(TTesTableCursor& cursor) override;
  bool UpdateRecord(TTesTableCursor& cursor) override;
  bool DeleteRecord(TTesTableCursor& cursor) override;
  TTesGetRecordResult GetRecord(TTesTableCursor& cursor, TTesNavigateDirection direction) override;
  bool GotoRecord(TTesTableCursor& cursor, const TTesRecordID& id) override;
  int64_t GetRecordCount(TTesTableCursor& cursor) override;
  void SetRecNo(TTesTableCursor& cursor, int64_t ordinal) override;
  int64_t GetRecNo(TTesTableCursor& cursor) override;
  void SetCurrentIndex(TTesTableCursor& cursor, const std::string& indexName) override;
  void CreateIndex(TTesTableCursor& cursor, const TTesIndexDef& index) override;
  void DropIndex(TTesTableCursor& cursor, const std::string& indexName) override;
  void AddTemporaryIndex(TTesTableCursor& cursor, const TTesIndexDef& index) override;
  void DropTemporaryIndex(TTesTableCursor& cursor, const std::string& indexName) override;
  std::vector<TTesIndexDef> CursorIndexDefs(TTesTableCursor& cursor) override;
  bool FindKey(TTesTableCursor& cursor, const std::vector<TTesVariant>& values) override;
  const TTesTableMetadata& Metadata() const override { return *FMetadata; }
  const TTesRecordLayout& Layout() const override { return FLayout; }
  std::vector<TTesVariant> Values(const uint8_t* buffer) const override;
  std::vector<uint8_t> NewBuffer() const override;
  std::vector<uint8_t> ReadBlobValue(int32_t, const uint8_t*, int32_t) override { return {}; }
  void SetBlobValue(TTesTableCursor&, uint8_t*, int32_t, const std::vector<uint8_t>&) override {}
  void FreeBlobs(TTesTableCursor&, uint8_t*) override {}
  size_t CursorCount() const override { return FCursors; }

  bool Created() const { return FMetadata != nullptr; }
  // Temporary indexes ever added, and those alive now.
  int TemporaryIndexesAdded() const { return FTemporaryAdded; }
  int TemporaryIndexesAlive() const { return FTemporaryAlive; }
  // FindKey calls, to see a key range in use.
  int KeySearches() const { return FKeySearches; }

 private:
  struct TState;
  TState& StateOf(TTesTableCursor& cursor);
  const TTesIndexDef* IndexOf(TTesTableCursor& cursor, const std::string& name);
  std::vector<uint32_t> Order(TTesTableCursor& cursor);
  int CompareOn(const TTesIndexDef& index, const uint8_t* a, const uint8_t* b, size_t columns) const;
  TTesGetRecordResult Read(TTesTableCursor& cursor, const std::vector<uint32_t>& order, size_t position);

  std::string FName;
  std::unique_ptr<TTesTableMetadata> FMetadata;
  TTesRecordLayout FLayout;
  std::map<uint32_t, std::vector<uint8_t>> FRecords;  // key: record number from 1
  uint32_t FNextRecord = 1;
  size_t FCursors = 0;
  int FTemporaryAdded = 0;
  int FTemporaryAlive = 0;
  int FKeySearches = 0;
};

class TTestDatabaseData : public TTesDatabaseData {
 public:
  TTesTableEngine Engine() const override { return TTesTableEngine::Memory; }
  bool TableExists(const std::string& name) override;
  std::vector<std::string> GetTablesList() override;
  TTesTableData& CreateTableData(const std::string& name) override;
  TTesTableData* FindTableData(const std::string& name) override;
  TTesTableData& GetTableData(const std::string& name) override;
  void RemoveTableData(const std::string& name) override;
  void StartTransaction(int32_t) override {}
  bool InTransaction(int32_t) const override { return false; }
  void Commit(int32_t, bool) override {}
  void Rollback(int32_t) override {}

  TTestTableData& Table(const std::string& name) { return static_cast<TTestTableData&>(GetTableData(name)); }

 private:
  std::vector<std::unique_ptr<TTestTableData>> FTables;
};

}  // namespace engine::testing
