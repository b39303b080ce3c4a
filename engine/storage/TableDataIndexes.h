// The indexes of one disk table as the table data drives them.
//
// TTesTableIndexes wraps the table's index manager (BaseIndexManager.h) built
// from the metadata's field and index definitions: the stored indexes, whose
// trees live in the database file. Records are named by page number and slot
// (TTesRowRef) in the older calls.
//
// TTesTemporaryIndexes holds the cursor-private indexes of the table: their trees
// live in a TTesTemporaryPageManager of their own (memory, then an unlinked
// temporary file) and never in the database file. Each maintenance call runs in
// the caller's session and commits that session in the temporary store at once,
// so the trees always hold what the last call left; a rollback of the database
// session is followed by Rebuild.
//
// Invariant kept by the table data: every index, stored or temporary, holds
// exactly one entry per record of the table.
//
// Locking: under the table latch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/Variant.h"
#include "engine/storage/PageManager.h"
#include "engine/storage/TableMetadata.h"

namespace engine {

class TTesBaseIndexManager;
class TTesBTreeRecordIndex;
class TTesTemporaryPageManager;

struct TTesRowRef {
  int32_t PageNo = -1;
  uint16_t Slot = 0;
};

// Field values of a stored row, for ties of prefix keys.
using TTesRowReader = std::function<void(int32_t session, TTesRowRef row, std::vector<TTesVariant>& values)>;

class TTesTableIndexes {
 public:
  TTesTableIndexes(TTesPageManager& pages, const TTesTableMetadata& metadata, TTesRowReader reader);
  ~TTesTableIndexes();

  size_t Count() const;
  std::string Name(size_t i) const;
  // The tree of the named index (without regard to case), else null.
  TTesBTreeRecordIndex* Find(const std::string& name);
  // A root for every index that has none; the roots go back into metadata.
  void CreateRoots(int32_t session, TTesTableMetadata& metadata);
  void Insert(int32_t session, const std::vector<TTesVariant>& values, TTesRowRef row);
  void Update(int32_t session, const std::vector<TTesVariant>& oldValues, const std::vector<TTesVariant>& newValues,
              TTesRowRef row, bool before);
  void Delete(int32_t session, const std::vector<TTesVariant>& values, TTesRowRef row);
  // Another row than except has the values' key in the named index.
  bool KeyExists(int32_t session, const std::string& index, const std::vector<TTesVariant>& values, TTesRowRef except);
  // Every tree's cached positions and paths go (after a commit or rollback).
  void NoteChanged();
  // Frees every page of every index.
  void DeleteAll(int32_t session);
  // Frees every page of the named index's tree.
  void DeleteIndexPages(int32_t session, const std::string& name);
  int64_t EntryCount(int32_t session, size_t i);
  // The rows in index order.
  std::vector<TTesRowRef> Rows(int32_t session, size_t i);
  // visited, when given, receives the pages of the tree.
  std::vector<std::string> CheckIntegrity(int32_t session, size_t i, std::vector<int32_t>* visited = nullptr);

 private:
  TTesPageManager& FPages;
  std::unique_ptr<TTesBaseIndexManager> FManager;
};

// A stored or temporary index definition in the form the index manager takes.
struct TTesIndexDefinition;
TTesIndexDefinition IndexDefinitionOf(const TTesIndexDef& def);

class TTesTemporaryIndexes {
 public:
  TTesTemporaryIndexes(const TTesTableMetadata& metadata, TTesRowReader reader);
  ~TTesTemporaryIndexes();
  TTesTemporaryIndexes(const TTesTemporaryIndexes&) = delete;
  TTesTemporaryIndexes& operator=(const TTesTemporaryIndexes&) = delete;

  // An empty tree for def (its name must be new here); committed.
  TTesBTreeRecordIndex& Add(int32_t session, const TTesIndexDef& def);
  // Frees the tree's pages and forgets it; nothing when there is no such index.
  void Remove(int32_t session, const std::string& name);
  TTesBTreeRecordIndex* Find(const std::string& name);
  size_t Count() const;
  TTesBTreeRecordIndex& Index(size_t i);

  void Insert(int32_t session, const std::vector<TTesVariant>& values, TTesRowRef row);
  void Update(int32_t session, const std::vector<TTesVariant>& oldValues, const std::vector<TTesVariant>& newValues,
              TTesRowRef row, bool before);
  void Delete(int32_t session, const std::vector<TTesVariant>& values, TTesRowRef row);
  // Every tree back to an empty root.
  void Clear(int32_t session);
  // Writes the session's temporary pages into the store.
  void Commit(int32_t session);

  TTesTemporaryPageManager& Pages() { return *FPages; }

 private:
  std::unique_ptr<TTesTemporaryPageManager> FPages;
  std::unique_ptr<TTesBaseIndexManager> FManager;
};

}  // namespace engine
