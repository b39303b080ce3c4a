#include "engine/storage/TableDataIndexes.h"

#include "engine/storage/BaseIndexManager.h"

namespace engine {

namespace {

TTesRecordID ToID(TTesRowRef row) { return TTesRecordID{row.PageNo, row.Slot}; }

std::vector<TTesIndexField> IndexFields(const TTesFieldDefs& fields) {
  std::vector<TTesIndexField> result;
  for (int i = 0; i < fields.Count(); ++i) {
    result.push_back({fields[i].Name(), fields[i].BaseType(), fields[i].MemorySize()});
  }
  return result;
}

}  // namespace

TTesTableIndexes::TTesTableIndexes(TTesPageManager& pages, const TTesTableMetadata& metadata, TTesRowReader reader)
    : FPages(pages) {
  TTesRecordReader recordReader;
  if (reader) {
    recordReader = [reader](int32_t session, const TTesRecordID& id, TTesRecordValues& values) {
      reader(session, TTesRowRef{id.PageNo, id.Slot}, values);
    };
  }
  FManager = std::make_unique<TTesBaseIndexManager>(pages, IndexFields(metadata.FieldDefs()), recordReader);
  const TTesIndexDefs& defs = metadata.IndexDefs();
  for (int i = 0; i < defs.Count(); ++i) {
    const TTesIndexDef& def = defs[i];
    TTesIndexDefinition definition;
    definition.Name = def.Name();
    definition.IndexID = def.ObjectID();
    definition.RootPageNo = def.RootPage();
    definition.Unique = def.Unique();
    definition.Primary = def.Primary();
    for (const TTesIndexColumn& column : def.Columns()) {
      definition.Columns.push_back({column.FieldName, column.Descending, column.CaseInsensitive, column.LengthLimit});
    }
    FManager->AddIndex(definition);
  }
}

TTesTableIndexes::~TTesTableIndexes() = default;

size_t TTesTableIndexes::Count() const { return FManager->Count(); }

std::string TTesTableIndexes::Name(size_t i) const { return FManager->Index(i).Definition().Name; }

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

void TTesTableIndexes::DeleteAll(int32_t session) {
  for (size_t i = 0; i < FManager->Count(); ++i) {
    TTesBTreeRecordIndex& index = FManager->Index(i);
    if (index.RootPageNo() == -1) continue;
    // Page by page as the tree's walk finds them: the tree's own DeleteTree
    // clears the root first, which copies from an empty entry list with a null
    // pointer (undefined behaviour the sanitizer stops at).
    std::vector<int32_t> pages;
    index.CheckIntegrity(session, &pages);
    for (int32_t pageNo : pages) FPages.DeletePage(session, pageNo);
    index.SetRootPageNo(-1);
  }
}

int64_t TTesTableIndexes::EntryCount(int32_t session, size_t i) { return FManager->Index(i).EntryCount(session); }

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

}  // namespace engine
