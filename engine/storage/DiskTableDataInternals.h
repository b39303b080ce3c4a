// What the units of TTesDiskTableData share (DiskTableData.cpp: lifecycle and
// records; DiskTableCursor.cpp: navigation in record and index order;
// DiskTableIndexes.cpp: index DDL): a cursor's position state, the tables-lock
// scope, and the two member templates every unit calls. Only those units
// include it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/BTreeRecordIndex.h"
#include "engine/storage/DiskDatabaseData.h"
#include "engine/storage/DiskTableData.h"
#include "engine/storage/RecordLayout.h"

namespace engine {
namespace internal {

constexpr int kMetadataLevel = MetadataCompressionMode;
constexpr int kOpenLockMode = 0;
constexpr int kExclusiveLockMode = 6;

inline TTesRecordLayout LayoutOf(const TTesFieldDefs& fields) {
  std::vector<TTesFieldShape> shapes;
  for (int i = 0; i < fields.Count(); ++i) shapes.push_back({fields[i].BaseType(), fields[i].DeclaredSize()});
  return TTesRecordLayout(shapes);
}

inline TTesRowRef RowOf(const TTesRecordID& id) { return TTesRowRef{id.PageNo, id.Slot}; }

// A cursor's position in its current index. The key path stands on Current's
// entry in PathIndex while that tree's change count, the table's generation and
// the change stamp are those it was made under; otherwise the entry is found
// again. Values are Current's field values as last read, which tell where its
// entry stood once the record is gone.
struct TTesDiskCursorState final : TTesCursorState {
  TTesKeyPath Path;
  TTesRecordID PathRecord;
  const TTesBTreeRecordIndex* PathIndex = nullptr;
  int64_t ChangeCount = -1;
  uint64_t Generation = 0;
  uint32_t Stamp = 0;
  // The index values of ValuesRecord as last read, or (ValuesPending) the
  // memory record they are taken from when first needed.
  TTesRecordID ValuesRecord;
  TTesRecordValues Values;
  std::vector<uint8_t> ValuesBuffer;
  bool ValuesPending = false;
  // After a key search found nothing: no current record, and the place is past
  // the last one (Next finds none, Prior the last record).
  bool PastEnd = false;
  // The tree IndexName named when the generation was ResolvedGeneration.
  TTesBTreeRecordIndex* Resolved = nullptr;
  std::string ResolvedName;
  uint64_t ResolvedGeneration = 0;
  // The records the cursor's predicate refused and accepted while JudgedIndex
  // was built, by record number (page x records per page + slot); they hold
  // while the table's generation and change stamp are those of then.
  std::vector<bool> Refused;
  std::vector<bool> Accepted;
  const TTesBTreeRecordIndex* JudgedIndex = nullptr;
  uint64_t JudgedGeneration = 0;
  uint32_t JudgedStamp = 0;
};

inline TTesDiskCursorState& StateOf(TTesTableCursor& cursor) {
  auto* state = dynamic_cast<TTesDiskCursorState*>(cursor.State.get());
  if (state == nullptr) {
    auto fresh = std::make_unique<TTesDiskCursorState>();
    state = fresh.get();
    cursor.State = std::move(fresh);
  }
  return *state;
}

inline bool OnEntry(const TTesKeyPath& path) {
  return !path.Empty() && path.Leaf().Position >= 0 && path.Leaf().Position < path.Leaf().Count;
}

// Holds the tables lock of the file for a scope.
class TTablesLockScope {
 public:
  explicit TTablesLockScope(TTesDiskDatabaseData& database, bool take = true) : FDatabase(database), FTaken(take) {
    if (FTaken) FDatabase.LockTables();
  }
  ~TTablesLockScope() {
    if (FTaken) FDatabase.UnlockTables();
  }
  TTablesLockScope(const TTablesLockScope&) = delete;
  TTablesLockScope& operator=(const TTablesLockScope&) = delete;

 private:
  TTesDiskDatabaseData& FDatabase;
  bool FTaken;
};

}  // namespace internal

template <typename F>
auto TTesDiskTableData::InSession(int32_t session, F&& work) -> decltype(work()) {
  ReloadState(session);
  CheckDefinitionsCurrent(session);
  try {
    return work();
  } catch (...) {
    if (!(FInTransaction && FInTransaction(session))) {
      FPages.RollbackSession(session);
      ++FGeneration;
      FIndexes->NoteChanged();
      try {
        ReloadState(session);
        RebuildTemporaryIndexes(session);
      } catch (...) {
        // The original failure is the one to report.
      }
    }
    throw;
  }
}

template <typename F>
void TTesDiskTableData::ForEachRecord(int32_t session, F&& visit) {
  std::vector<uint8_t> buffer = NewBuffer();
  FRecords->ForEachRecord(session, buffer.data(),
                          [&](const TTesRecordID& id) { visit(id, static_cast<const uint8_t*>(buffer.data())); });
}

}  // namespace engine
