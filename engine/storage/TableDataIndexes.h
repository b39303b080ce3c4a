// The indexes of one disk table as the table data drives them.
//
// Wraps the table's index manager (BaseIndexManager.h) built from the metadata's
// field and index definitions. Records are named here by page number and slot
// rather than by a record identifier type, because the index layer and the
// record layer each declare an identifier of their own that cannot meet in one
// translation unit; the table data translates.
//
// Invariant kept by the table data: every index holds exactly one entry per
// record of the table.
//
// Locking: under the table latch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/Variant.h"
#include "engine/storage/PageManager.h"
#include "engine/storage/TableMetadata.h"

namespace engine {

class TTesBaseIndexManager;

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
  // A root for every index that has none; the roots go back into metadata.
  void CreateRoots(int32_t session, TTesTableMetadata& metadata);
  void Insert(int32_t session, const std::vector<TTesVariant>& values, TTesRowRef row);
  void Update(int32_t session, const std::vector<TTesVariant>& oldValues, const std::vector<TTesVariant>& newValues,
              TTesRowRef row, bool before);
  void Delete(int32_t session, const std::vector<TTesVariant>& values, TTesRowRef row);
  // Another row than except has the values' key in the named index.
  bool KeyExists(int32_t session, const std::string& index, const std::vector<TTesVariant>& values,
                 TTesRowRef except);
  // Frees every page of every index.
  void DeleteAll(int32_t session);
  int64_t EntryCount(int32_t session, size_t i);
  // The rows in index order.
  std::vector<TTesRowRef> Rows(int32_t session, size_t i);
  // visited, when given, receives the pages of the tree.
  std::vector<std::string> CheckIntegrity(int32_t session, size_t i, std::vector<int32_t>* visited = nullptr);

 private:
  TTesPageManager& FPages;
  std::unique_ptr<TTesBaseIndexManager> FManager;
};

}  // namespace engine
