/*
 * Keeps a table's index trees in step with its records, by way of a TTesBaseIndexManager that
 * holds the trees. TTesTableIndexes works on the table's own page manager and leaves commit and
 * rollback to its caller. TTesTemporaryIndexes has a private temporary store and commits there at
 * the end of its changing calls. Both build their key fields from the metadata and turn row
 * references into record IDs on the way to the manager. A root page of -1 marks an index without a
 * tree, and the code that frees or clears trees tests for it first.
 */
#include "engine/storage/TableDataIndexes.h"

#include "engine/storage/BaseIndexManager.h"
#include "engine/storage/TemporaryPageManager.h"
#include "platform/core/Collation.h"

namespace engine {

namespace {

TTesRecordID ToID(TTesRowRef row) { return TTesRecordID{row.PageNo, row.Slot}; }

// The result keeps the order of the metadata's fields, so a position in it is also the field
// number.
std::vector<TTesIndexField> IndexFields(const TTesFieldDefs& fields) {
  std::vector<TTesIndexField> result;
  for (int i = 0; i < fields.Count(); ++i) {
    result.push_back({fields[i].Name(), fields[i].BaseType(), fields[i].MemorySize()});
  }
  return result;
}

// An empty reader stays empty: wrapped in a lambda it would look usable and throw when called. The
// lambda holds its own copy of the reader, so the argument need not live on.
TTesRecordReader RecordReaderOf(const TTesRowReader& reader) {
  if (!reader) return {};
  return [reader](int32_t session, const TTesRecordID& id, TTesRecordValues& values) {
    reader(session, TTesRowRef{id.PageNo, id.Slot}, values);
  };
}

// The pages of a tree as its walk finds them, freed one by one: the tree's own
// DeleteTree clears the root first, which copies from an empty entry list with a
// null pointer (undefined behaviour the sanitizer stops at).
void FreeTreePages(TTesPageManager& pages, int32_t session, TTesBTreeRecordIndex& index) {
  // The walk is finished before the first page is deleted, because it reads the very pages that
  // are to go. Problems it reports are ignored here; the pages it reached are freed either way.
  std::vector<int32_t> treePages;
  index.CheckIntegrity(session, &treePages);
  for (int32_t pageNo : treePages) pages.DeletePage(session, pageNo);
  // Marks the index as having no tree, so a later DeleteAll or DeleteIndexPages does not free the
  // same pages again.
  index.SetRootPageNo(-1);
}

}  // namespace

// Copies the stored definition into the form the index manager takes. Columns keep their order,
// which is the order of the key, and the root page comes along, so an existing tree is opened and
// not built anew.
TTesIndexDefinition IndexDefinitionOf(const TTesIndexDef& def) {
  TTesIndexDefinition definition;
  definition.Name = def.Name();
  definition.IndexID = def.ObjectID();
  definition.RootPageNo = def.RootPage();
  definition.Unique = def.Unique();
  definition.Primary = def.Primary();
  definition.Temporary = def.Temporary();
  definition.OwnerSession = def.OwnerSession();
  definition.ChangeCounter = def.ChangeCounter();
  for (const TTesIndexColumn& column : def.Columns()) {
    definition.Columns.push_back({column.FieldName, column.Descending, column.CaseInsensitive, column.LengthLimit});
  }
  return definition;
}

// The indexes are added in the order of the metadata, which gives the position i used by Name,
// Rows and CheckIntegrity. The page manager is held by reference and must outlive this object.
TTesTableIndexes::TTesTableIndexes(TTesPageManager& pages, const TTesTableMetadata& metadata, TTesRowReader reader)
    : FPages(pages) {
  FManager = std::make_unique<TTesBaseIndexManager>(pages, IndexFields(metadata.FieldDefs()), RecordReaderOf(reader));
  const TTesIndexDefs& defs = metadata.IndexDefs();
  for (int i = 0; i < defs.Count(); ++i) FManager->AddIndex(IndexDefinitionOf(defs[i]));
}

TTesTableIndexes::~TTesTableIndexes() = default;

size_t TTesTableIndexes::Count() const { return FManager->Count(); }

std::string TTesTableIndexes::Name(size_t i) const { return FManager->Index(i).Definition().Name; }

// Compares with platform::SameName, not by plain string equality, and returns the first match. The
// manager owns the index, so the pointer is good only while the index stays in it.
TTesBTreeRecordIndex* TTesTableIndexes::Find(const std::string& name) {
  for (size_t i = 0; i < FManager->Count(); ++i) {
    if (platform::SameName(FManager->Index(i).Definition().Name, name)) return &FManager->Index(i);
  }
  return nullptr;
}

// The manager works on copies of the definitions, so the new root pages have to be written back to
// the metadata by name; without that, the metadata would still hold the old roots. Saving the
// metadata is up to the caller.
void TTesTableIndexes::CreateRoots(int32_t session, TTesTableMetadata& metadata) {
  FManager->CreateIndexRoots(session);
  for (size_t i = 0; i < FManager->Count(); ++i) {
    TTesBTreeRecordIndex& index = FManager->Index(i);
    if (TTesIndexDef* def = metadata.IndexDefs().Find(index.Definition().Name)) def->SetRootPage(index.RootPageNo());
  }
}

void TTesTableIndexes::Insert(int32_t session, const std::vector<TTesVariant>& values, TTesRowRef row) {
  FManager->InsertRecordKeys(session, values, ToID(row));
}

void TTesTableIndexes::Update(int32_t session, const std::vector<TTesVariant>& oldValues,
                              const std::vector<TTesVariant>& newValues, TTesRowRef row, bool before) {
  FManager->UpdateRecordKeys(session, oldValues, newValues, ToID(row), before);
}

void TTesTableIndexes::Delete(int32_t session, const std::vector<TTesVariant>& values, TTesRowRef row) {
  FManager->DeleteRecordKeys(session, values, ToID(row));
}

bool TTesTableIndexes::KeyExists(int32_t session, const std::string& index, const std::vector<TTesVariant>& values,
                                 TTesRowRef except) {
  return FManager->IndexByName(index).KeyExists(session, values, ToID(except));
}

// The indexes stay in the manager with a root of -1; just their pages are freed. An index without
// a tree is passed over.
void TTesTableIndexes::DeleteAll(int32_t session) {
  for (size_t i = 0; i < FManager->Count(); ++i) {
    TTesBTreeRecordIndex& index = FManager->Index(i);
    if (index.RootPageNo() != -1) FreeTreePages(FPages, session, index);
  }
}

void TTesTableIndexes::NoteChanged() {
  for (size_t i = 0; i < FManager->Count(); ++i) FManager->Index(i).NoteChanged();
}

// An unknown name or an index without a tree is silently accepted.
void TTesTableIndexes::DeleteIndexPages(int32_t session, const std::string& name) {
  TTesBTreeRecordIndex* index = Find(name);
  if (index != nullptr && index->RootPageNo() != -1) FreeTreePages(FPages, session, *index);
}

int64_t TTesTableIndexes::EntryCount(int32_t session, size_t i) { return FManager->Index(i).EntryCount(session); }

// Lists the rows in the order of the index. An empty tree makes First return false and gives an
// empty list. Repeated rows are kept, which the table check needs to find rows named twice.
std::vector<TTesRowRef> TTesTableIndexes::Rows(int32_t session, size_t i) {
  TTesBTreeRecordIndex& index = FManager->Index(i);
  std::vector<TTesRowRef> rows;
  TTesKeyPath path;
  for (bool more = index.First(session, path); more; more = index.Next(session, path)) {
    const TTesRecordID id = index.RecordIDAt(session, path);
    rows.push_back({id.PageNo, id.Slot});
  }
  return rows;
}

std::vector<std::string> TTesTableIndexes::CheckIntegrity(int32_t session, size_t i, std::vector<int32_t>* visited) {
  return FManager->Index(i).CheckIntegrity(session, visited);
}

// ---- temporary indexes ----

namespace {

// A temporary index is read mostly in its order, one leaf after the other, so a
// small cache and memory part do: the rest of its pages wait in the store's file.
TTesTemporaryPageManagerSettings TemporaryIndexPages() {
  TTesTemporaryPageManagerSettings settings;
  settings.MemoryBudget = 128 * 1024;
  settings.CacheLimit = 32;
  return settings;
}

}  // namespace

// The manager's initializer dereferences FPages, so the store has to be initialised first. The
// metadata supplies the fields alone; its indexes are not added here.
TTesTemporaryIndexes::TTesTemporaryIndexes(const TTesTableMetadata& metadata, TTesRowReader reader)
    : FPages(std::make_unique<TTesTemporaryPageManager>(TemporaryIndexPages())),
      FManager(
          std::make_unique<TTesBaseIndexManager>(*FPages, IndexFields(metadata.FieldDefs()), RecordReaderOf(reader))) {}

TTesTemporaryIndexes::~TTesTemporaryIndexes() {
  // The trees go first: the store discards whatever a failed call left.
  FManager.reset();
}

// Creates an empty tree; putting the existing rows into it is left to the caller. The definition's
// root page is dropped, since a page number from elsewhere means nothing in this store.
TTesBTreeRecordIndex& TTesTemporaryIndexes::Add(int32_t session, const TTesIndexDef& def) {
  TTesIndexDefinition definition = IndexDefinitionOf(def);
  definition.RootPageNo = -1;
  definition.Temporary = true;
  TTesBTreeRecordIndex& index = FManager->AddIndex(definition);
  // If creating or committing the root fails, the pages are rolled back and the index is taken out
  // again before the exception goes on. The caller thus finds either a usable index or none under
  // that name.
  try {
    index.CreateRoot(session);
    Commit(session);
  } catch (...) {
    FPages->RollbackSession(session);
    FManager->RemoveIndex(definition.Name);
    throw;
  }
  return index;
}

void TTesTemporaryIndexes::Remove(int32_t session, const std::string& name) {
  TTesBTreeRecordIndex* index = Find(name);
  if (index == nullptr) return;
  try {
    if (index->RootPageNo() != -1) {
      // built by this process in its temporary store: its pages are taken
      // without reading the leaves, the full walk only for a tree that is not
      // sound
      std::vector<int32_t> pages;
      // When CollectPages returns false, the pages it has gathered so far are not used and
      // FreeTreePages starts over with its own walk.
      if (index->CollectPages(session, pages)) {
        for (int32_t pageNo : pages) FPages->DeletePage(session, pageNo);
        index->SetRootPageNo(-1);
      } else {
        FreeTreePages(*FPages, session, *index);
      }
    }
    Commit(session);
  } catch (...) {
    // The pages stay taken in the store; the index goes all the same.
    FPages->RollbackSession(session);
  }
  // Comes last because the code above still uses the index through its pointer, which must not be
  // used after this call.
  FManager->RemoveIndex(name);
}

TTesBTreeRecordIndex* TTesTemporaryIndexes::Find(const std::string& name) {
  for (size_t i = 0; i < FManager->Count(); ++i) {
    if (platform::SameName(FManager->Index(i).Definition().Name, name)) return &FManager->Index(i);
  }
  return nullptr;
}

size_t TTesTemporaryIndexes::Count() const { return FManager->Count(); }

TTesBTreeRecordIndex& TTesTemporaryIndexes::Index(size_t i) { return FManager->Index(i); }

// One commit covers the row's keys in all the temporary indexes. It concerns the temporary store
// alone, not the table's own page manager.
void TTesTemporaryIndexes::Insert(int32_t session, const std::vector<TTesVariant>& values, TTesRowRef row) {
  FManager->InsertRecordKeys(session, values, ToID(row));
  Commit(session);
}

void TTesTemporaryIndexes::Update(int32_t session, const std::vector<TTesVariant>& oldValues,
                                  const std::vector<TTesVariant>& newValues, TTesRowRef row, bool before) {
  FManager->UpdateRecordKeys(session, oldValues, newValues, ToID(row), before);
  Commit(session);
}

void TTesTemporaryIndexes::Delete(int32_t session, const std::vector<TTesVariant>& values, TTesRowRef row) {
  FManager->DeleteRecordKeys(session, values, ToID(row));
  Commit(session);
}

// Empties the trees but keeps the indexes themselves, so rows can be inserted again without
// another Add. A single commit at the end covers them all.
void TTesTemporaryIndexes::Clear(int32_t session) {
  for (size_t i = 0; i < FManager->Count(); ++i) {
    TTesBTreeRecordIndex& index = FManager->Index(i);
    if (index.RootPageNo() != -1) index.ClearTree(session);
  }
  Commit(session);
}

void TTesTemporaryIndexes::Commit(int32_t session) { FPages->CommitSession(session); }

}  // namespace engine
