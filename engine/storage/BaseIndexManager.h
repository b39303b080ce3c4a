// The indexes of one table, kept in step with its records.
//
// Holds the index definitions and one TTesBTreeRecordIndex per definition.
// An update runs in two steps around the write of the record: before it, the old
// entry leaves every index whose old and new keys compare unequal (by the index's
// own rules: NULL markers, collation, case, direction, full values); after it,
// the new entry joins those same indexes. An index whose keys compare equal keeps
// its entry and its old key bytes, which order the same way. Every insertion,
// deletion and update moves each index's change counter.
//
// Temporary indexes are named "TEMPORARY_INDEX_" and the first number not yet
// used; they belong to one session and live in the page manager they are given
// (the table's temporary pages), built from all records at once.
//
// Locking: under the table latch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/BTreeRecordIndex.h"

namespace engine {

class TTesBaseIndexManager {
 public:
  TTesBaseIndexManager(TTesPageManager& pages, std::vector<TTesIndexField> fields, TTesRecordReader reader = {});

  // Adds an index of the definition (its root as given, -1 until created).
  TTesBTreeRecordIndex& AddIndex(const TTesIndexDefinition& definition);
  // A root page for every index that has none.
  void CreateIndexRoots(int32_t session);

  void InsertRecordKeys(int32_t session, const TTesRecordValues& record, const TTesRecordID& id);
  // before = true: takes the old entry out of every index whose keys differ;
  // before = false: puts the new entry into those indexes.
  void UpdateRecordKeys(int32_t session, const TTesRecordValues& oldRecord, const TTesRecordValues& newRecord,
                        const TTesRecordID& id, bool before);
  void DeleteRecordKeys(int32_t session, const TTesRecordValues& record, const TTesRecordID& id);

  // Builds a temporary index over records (id and values) in pages; its name.
  std::string AddTemporaryIndex(int32_t session, TTesPageManager& pages, const std::vector<std::string>& columns,
                                const std::vector<std::string>& descending,
                                const std::vector<std::string>& caseInsensitive,
                                const std::vector<std::pair<TTesRecordID, TTesRecordValues>>& records);
  void RemoveIndex(const std::string& name);
  void RenameFieldInIndexes(const std::string& oldName, const std::string& newName);

  // 10324 when missing.
  TTesBTreeRecordIndex& IndexByID(int32_t indexId);
  // 20018 when missing.
  TTesBTreeRecordIndex& IndexByName(const std::string& name);
  size_t Count() const { return FIndexes.size(); }
  TTesBTreeRecordIndex& Index(size_t i) { return *FIndexes[i]->Index; }

 private:
  struct TEntry {
    std::unique_ptr<TTesIndexDefinition> Definition;
    std::unique_ptr<TTesBTreeRecordIndex> Index;
  };
  TTesBTreeRecordIndex& Add(const TTesIndexDefinition& definition, TTesPageManager& pages);

  TTesPageManager& FPages;
  std::vector<TTesIndexField> FFields;
  TTesRecordReader FReader;
  std::vector<std::unique_ptr<TEntry>> FIndexes;
};

}  // namespace engine
