/*
 * Carries each record change to the indexes of one table, and adds, finds, renames and removes
 * those indexes. Everything works on FIndexes, whose entries own a definition and the tree built
 * over it, in the order they were added. Record changes go through the trees first and move the
 * change counters in a second pass, so an exception from a tree leaves that call's counters
 * unmoved.
 */
#include "engine/storage/BaseIndexManager.h"

#include <algorithm>

#include "engine/common/Exception.h"
#include "platform/core/Collation.h"

namespace engine {

namespace {
const char kTemporaryIndexPrefix[] = "TEMPORARY_INDEX_";

bool Named(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return platform::SameName(n, name); });
}
}  // namespace

TTesBaseIndexManager::TTesBaseIndexManager(TTesPageManager& pages, std::vector<TTesIndexField> fields,
                                           TTesRecordReader reader)
    : FPages(pages), FFields(std::move(fields)), FReader(std::move(reader)) {}

TTesBTreeRecordIndex& TTesBaseIndexManager::Add(const TTesIndexDefinition& definition, TTesPageManager& pages) {
  auto entry = std::make_unique<TEntry>();
  entry->Definition = std::make_unique<TTesIndexDefinition>(definition);
  // The tree gets the entry's own heap copy of the definition, whose address stays the same when
  // FIndexes grows. The entry joins the list last, so a throwing constructor leaves the list as it
  // was.
  entry->Index = std::make_unique<TTesBTreeRecordIndex>(pages, *entry->Definition, FFields, FReader);
  FIndexes.push_back(std::move(entry));
  return *FIndexes.back()->Index;
}

TTesBTreeRecordIndex& TTesBaseIndexManager::AddIndex(const TTesIndexDefinition& definition) {
  return Add(definition, FPages);
}

void TTesBaseIndexManager::CreateIndexRoots(int32_t session) {
  for (auto& entry : FIndexes) {
    // Only a negative number means no root; page 0 counts as one.
    if (entry->Definition->RootPageNo < 0) entry->Index->CreateRoot(session);
  }
}

void TTesBaseIndexManager::InsertRecordKeys(int32_t session, const TTesRecordValues& record, const TTesRecordID& id) {
  for (auto& entry : FIndexes) entry->Index->InsertKey(session, record, id);
  for (auto& entry : FIndexes) entry->Definition->ChangeCounter += 1;
}

void TTesBaseIndexManager::UpdateRecordKeys(int32_t session, const TTesRecordValues& oldRecord,
                                            const TTesRecordValues& newRecord, const TTesRecordID& id, bool before) {
  for (auto& entry : FIndexes) {
    TTesBTreeRecordIndex& index = *entry->Index;
    // Both calls of an update repeat this test, so they need the same old and new values: with
    // different ones an index could lose its entry and gain none.
    if (index.RecordKeyRef().CompareRecords(oldRecord, newRecord) == 0) continue;
    if (before) {
      index.DeleteKey(session, oldRecord, id);
    } else {
      index.InsertKey(session, newRecord, id);
    }
  }
  if (!before) {
    // Counts one update once, on the second call, and also for indexes skipped above.
    for (auto& entry : FIndexes) entry->Definition->ChangeCounter += 1;
  }
}

void TTesBaseIndexManager::DeleteRecordKeys(int32_t session, const TTesRecordValues& record, const TTesRecordID& id) {
  for (auto& entry : FIndexes) entry->Index->DeleteKey(session, record, id);
  for (auto& entry : FIndexes) entry->Definition->ChangeCounter += 1;
}

std::string TTesBaseIndexManager::AddTemporaryIndex(
    int32_t session, TTesPageManager& pages, const std::vector<std::string>& columns,
    const std::vector<std::string>& descending, const std::vector<std::string>& caseInsensitive,
    const std::vector<std::pair<TTesRecordID, TTesRecordValues>>& records) {
  std::string name;
  for (int number = 1;; ++number) {
    name = kTemporaryIndexPrefix + std::to_string(number);
    // Compares with every index, temporary or not. With numbers 1 and 3 taken, the new index gets
    // 2, so a removed index's number is used again.
    bool used = std::any_of(FIndexes.begin(), FIndexes.end(),
                            [&](const auto& entry) { return platform::SameName(entry->Definition->Name, name); });
    if (!used) break;
  }
  TTesIndexDefinition definition;
  definition.Name = name;
  definition.Temporary = true;
  definition.OwnerSession = session;
  for (const std::string& column : columns) {
    // Names in the two lists that match none of the columns have no effect.
    definition.Columns.push_back({column, Named(descending, column), Named(caseInsensitive, column), 20});
  }
  TTesBTreeRecordIndex& index = Add(definition, pages);
  try {
    index.CreateRoot(session);
    for (const auto& [id, values] : records) index.InsertKey(session, values, id);
  } catch (...) {
    // Add appended the new index and nothing was added since, so the last entry is the half-built
    // one; the caller still gets the exception.
    FIndexes.pop_back();
    throw;
  }
  return name;
}

void TTesBaseIndexManager::RemoveIndex(const std::string& name) {
  auto it = std::find_if(FIndexes.begin(), FIndexes.end(),
                         [&](const auto& entry) { return platform::SameName(entry->Definition->Name, name); });
  if (it == FIndexes.end()) RaiseTesError(native::N20018);
  // Destroys the tree before its definition, as members go in reverse order; references to either
  // end here.
  FIndexes.erase(it);
}

void TTesBaseIndexManager::RenameFieldInIndexes(const std::string& oldName, const std::string& newName) {
  // Add hands this list to later trees, so it has to follow the rename along with the existing
  // definitions.
  for (TTesIndexField& field : FFields) {
    if (platform::SameName(field.Name, oldName)) field.Name = newName;
  }
  for (auto& entry : FIndexes) {
    for (TTesIndexColumnDef& column : entry->Definition->Columns) {
      if (platform::SameName(column.FieldName, oldName)) column.FieldName = newName;
    }
  }
}

TTesBTreeRecordIndex& TTesBaseIndexManager::IndexByID(int32_t indexId) {
  for (auto& entry : FIndexes) {
    if (entry->Definition->IndexID == indexId) return *entry->Index;
  }
  // No return follows, so this relies on RaiseTesError never coming back.
  RaiseTesError(native::N10324, indexId);
}

TTesBTreeRecordIndex& TTesBaseIndexManager::IndexByName(const std::string& name) {
  for (auto& entry : FIndexes) {
    if (platform::SameName(entry->Definition->Name, name)) return *entry->Index;
  }
  RaiseTesError(native::N20018);
}

}  // namespace engine
