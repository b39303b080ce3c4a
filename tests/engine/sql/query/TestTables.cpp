/*
 * Keeps records as byte buffers in a map keyed by record number and hands them to cursors in an
 * order worked out anew when a call needs it. A cursor carries its position, buffer and index
 * name; its temporary indexes and end mark hang on cursor.State. To navigate, Order builds the
 * list of record numbers, the cursor's record is looked up in it, and Read loads the one at the
 * new position. CreateTable must run before OpenTable, since it supplies the metadata and layout.
 * The database class owns the table objects and finds them by name.
 */
#include "TestTables.h"

#include <algorithm>

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "platform/core/Collation.h"

namespace engine::testing {

struct TTestTableData::TState : TTesCursorState {
  std::vector<TTesIndexDef> Temporary;
  // Set when a read or key search runs off the end. Current and Buffer keep their old record then,
  // so this flag alone tells that the cursor has left it.
  bool PastEnd = false;
};

// Makes the state on first use, so a cursor without one works too. The downcast holds because the
// state is created as a TState both here and in OpenTable.
TTestTableData::TState& TTestTableData::StateOf(TTesTableCursor& cursor) {
  if (!cursor.State) cursor.State = std::make_unique<TState>();
  return static_cast<TState&>(*cursor.State);
}

void TTestTableData::CreateTable(TTesTableCursor&, TTesFieldDefs fields, TTesConstraintDefs, TTesIndexDefs indexes) {
  // The shapes must be taken before fields is moved into the metadata below. The constraint
  // definitions are ignored, so inserts and updates here check none of them.
  std::vector<TTesFieldShape> shapes;
  for (int i = 0; i < fields.Count(); ++i) shapes.push_back({fields[i].BaseType(), fields[i].DeclaredSize()});
  FLayout = TTesRecordLayout(shapes);
  FMetadata = std::make_unique<TTesTableMetadata>(FName);
  FMetadata->SetFieldDefs(std::move(fields));
  FMetadata->SetIndexDefs(std::move(indexes));
}

void TTestTableData::OpenTable(TTesTableCursor& cursor) {
  if (!FMetadata) RaiseTesError(native::N20132, FName);
  cursor.Buffer = NewBuffer();
  cursor.Current = TTesRecordID();
  cursor.IndexName.clear();
  cursor.State = std::make_unique<TState>();
  ++FCursors;
}

void TTestTableData::CloseTable(TTesTableCursor& cursor) {
  FTemporaryAlive -= static_cast<int>(StateOf(cursor).Temporary.size());
  cursor.State.reset();
  --FCursors;
}

// Closes the given cursor as well; a second CloseTable would count it off FCursors twice. Without
// metadata Created turns false, though the object stays in the database's list.
void TTestTableData::DropTable(TTesTableCursor& cursor) {
  CloseTable(cursor);
  FMetadata.reset();
  FRecords.clear();
}

void TTestTableData::EmptyTable(TTesTableCursor&) { FRecords.clear(); }
void TTestTableData::RenameTable(TTesTableCursor&, const std::string& newName) { FName = newName; }

bool TTestTableData::InsertRecord(TTesTableCursor& cursor) {
  const TTesFieldDefs& fields = FMetadata->FieldDefs();
  for (int i = 0; i < fields.Count(); ++i) {
    // Only a NULL field takes the next counter value; a number already set is kept. It goes into
    // the cursor's buffer, so the caller can read it after the insert.
    if (IsAutoIncType(fields[i].AdvancedType()) && TTesRecordLayout::IsNull(cursor.Buffer.data(), i)) {
      TTesVariant next;
      next.SetAsLargeInt(FMetadata->NextAutoIncValue(i));
      FLayout.SetFieldValue(cursor.Buffer.data(), i, next);
    }
  }
  const uint32_t number = FNextRecord++;
  FRecords[number] = cursor.Buffer;
  cursor.Current.PageNo = static_cast<int32_t>(number);
  cursor.Current.Slot = 0;
  return true;
}

bool TTestTableData::UpdateRecord(TTesTableCursor& cursor) {
  auto found = FRecords.find(static_cast<uint32_t>(cursor.Current.PageNo));
  if (found == FRecords.end()) return false;
  found->second = cursor.Buffer;
  return true;
}

bool TTestTableData::DeleteRecord(TTesTableCursor& cursor) {
  const std::vector<uint32_t> order = Order(cursor);
  auto at = std::find(order.begin(), order.end(), static_cast<uint32_t>(cursor.Current.PageNo));
  if (at == order.end()) return false;
  const size_t position = static_cast<size_t>(at - order.begin());
  FRecords.erase(*at);
  // The cursor moves to the record that followed, now at the same position, or else to the new
  // last one. With records 1, 2, 3, deleting 2 (position 1) leaves 1, 3 and min(1, 1) reads 3;
  // deleting 3 (position 2) leaves 1, 2 and min(2, 1) reads 2.
  const std::vector<uint32_t> after = Order(cursor);
  if (after.empty()) {
    cursor.Current = TTesRecordID();
  } else {
    Read(cursor, after, std::min(position, after.size() - 1));
  }
  return true;
}

// A stored index wins over a temporary one of the same name. The pointer leads into the list
// holding the index, so don't keep it while indexes are added or dropped.
const TTesIndexDef* TTestTableData::IndexOf(TTesTableCursor& cursor, const std::string& name) {
  const TTesIndexDefs& stored = FMetadata->IndexDefs();
  const int index = stored.IndexOf(name);
  if (index >= 0) return &stored[index];
  for (const TTesIndexDef& temporary : StateOf(cursor).Temporary) {
    if (platform::SameName(temporary.Name(), name)) return &temporary;
  }
  return nullptr;
}

int TTestTableData::CompareOn(const TTesIndexDef& index, const uint8_t* a, const uint8_t* b, size_t columns) const {
  for (size_t c = 0; c < columns && c < index.Columns().size(); ++c) {
    const TTesIndexColumn& column = index.Columns()[c];
    const int field = FMetadata->FieldDefs().IndexOf(column.FieldName);
    const int order =
        OrderOf(FLayout.FieldValue(a, field).Compare(FLayout.FieldValue(b, field), column.CaseInsensitive));
    if (order != 0) return column.Descending ? -order : order;
  }
  return 0;
}

std::vector<uint32_t> TTestTableData::Order(TTesTableCursor& cursor) {
  std::vector<uint32_t> order;
  // The map yields ascending record numbers, which is insertion order. The stable sort below keeps
  // it among equal keys, so duplicates have a fixed place and stepping through them is repeatable.
  for (const auto& [number, record] : FRecords) order.push_back(number);
  if (cursor.IndexName.empty()) return order;
  const TTesIndexDef* index = IndexOf(cursor, cursor.IndexName);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
    return CompareOn(*index, FRecords.at(x).data(), FRecords.at(y).data(), index->Columns().size()) < 0;
  });
  return order;
}

TTesGetRecordResult TTestTableData::Read(TTesTableCursor& cursor, const std::vector<uint32_t>& order, size_t position) {
  TState& state = StateOf(cursor);
  // Past the last position the cursor gets the end mark but keeps Current and Buffer. grNoRecords
  // tells an empty table from the plain end, grNone.
  if (position >= order.size()) {
    state.PastEnd = true;
    return order.empty() ? grNoRecords : grNone;
  }
  state.PastEnd = false;
  cursor.Current.PageNo = static_cast<int32_t>(order[position]);
  cursor.Current.Slot = 0;
  cursor.Buffer = FRecords.at(order[position]);
  return grFound;
}

TTesGetRecordResult TTestTableData::GetRecord(TTesTableCursor& cursor, TTesNavigateDirection direction) {
  const std::vector<uint32_t> order = Order(cursor);
  if (order.empty()) return grNoRecords;
  auto at = std::find(order.begin(), order.end(), static_cast<uint32_t>(cursor.Current.PageNo));
  // With its record deleted or the end mark set, the cursor has no place to step from: Current,
  // Next and Prior give grNone until First, Last or another positioning call succeeds.
  const bool onRecord = at != order.end() && !StateOf(cursor).PastEnd;
  const size_t position = static_cast<size_t>(at - order.begin());
  switch (direction) {
    case TTesNavigateDirection::First: return Read(cursor, order, 0);
    case TTesNavigateDirection::Last: return Read(cursor, order, order.size() - 1);
    case TTesNavigateDirection::Current: return onRecord ? Read(cursor, order, position) : grNone;
    case TTesNavigateDirection::Next: return onRecord ? Read(cursor, order, position + 1) : grNone;
    // At position 0 nothing is read and no end mark is set, so the cursor stays on the first
    // record. The check also keeps the unsigned position from wrapping.
    case TTesNavigateDirection::Prior: return onRecord && position > 0 ? Read(cursor, order, position - 1) : grNone;
  }
  return grNone;
}

bool TTestTableData::GotoRecord(TTesTableCursor& cursor, const TTesRecordID& id) {
  auto found = FRecords.find(static_cast<uint32_t>(id.PageNo));
  if (found == FRecords.end()) return false;
  cursor.Current = id;
  cursor.Buffer = found->second;
  StateOf(cursor).PastEnd = false;
  return true;
}

int64_t TTestTableData::GetRecordCount(TTesTableCursor&) { return static_cast<int64_t>(FRecords.size()); }

void TTestTableData::SetRecNo(TTesTableCursor& cursor, int64_t ordinal) {
  const std::vector<uint32_t> order = Order(cursor);
  if (ordinal < 0 || ordinal >= static_cast<int64_t>(order.size())) RaiseTesError(native::N20113);
  Read(cursor, order, static_cast<size_t>(ordinal));
}

int64_t TTestTableData::GetRecNo(TTesTableCursor& cursor) {
  const std::vector<uint32_t> order = Order(cursor);
  auto at = std::find(order.begin(), order.end(), static_cast<uint32_t>(cursor.Current.PageNo));
  return at == order.end() ? -1 : static_cast<int64_t>(at - order.begin());
}

// An empty name returns to record number order. The current record is kept, so a following Next
// steps on from it in the new order.
void TTestTableData::SetCurrentIndex(TTesTableCursor& cursor, const std::string& indexName) {
  if (!indexName.empty() && IndexOf(cursor, indexName) == nullptr) RaiseTesError(native::N10325, indexName);
  cursor.IndexName = indexName;
}

void TTestTableData::CreateIndex(TTesTableCursor&, const TTesIndexDef& index) { FMetadata->IndexDefs().AddNew(index); }

void TTestTableData::DropIndex(TTesTableCursor&, const std::string& indexName) {
  if (FMetadata->IndexDefs().IndexOf(indexName) < 0) RaiseTesError(native::N20021, indexName);
}

void TTestTableData::AddTemporaryIndex(TTesTableCursor& cursor, const TTesIndexDef& index) {
  StateOf(cursor).Temporary.push_back(index);
  ++FTemporaryAdded;
  ++FTemporaryAlive;
}

void TTestTableData::DropTemporaryIndex(TTesTableCursor& cursor, const std::string& indexName) {
  auto& temporary = StateOf(cursor).Temporary;
  temporary.erase(
      std::remove_if(temporary.begin(), temporary.end(),
                     [&](const TTesIndexDef& index) { return platform::SameName(index.Name(), indexName); }),
      temporary.end());
  --FTemporaryAlive;
}

std::vector<TTesIndexDef> TTestTableData::CursorIndexDefs(TTesTableCursor& cursor) {
  std::vector<TTesIndexDef> all;
  for (int i = 0; i < FMetadata->IndexDefs().Count(); ++i) all.push_back(FMetadata->IndexDefs()[i]);
  for (const TTesIndexDef& index : StateOf(cursor).Temporary) all.push_back(index);
  return all;
}

// Scans from the start for the first record whose leading index columns are not below values.
// Fewer values than index columns make a prefix search; there must not be more.
bool TTestTableData::FindKey(TTesTableCursor& cursor, const std::vector<TTesVariant>& values) {
  ++FKeySearches;
  if (cursor.IndexName.empty()) RaiseTesError(native::N20258);
  const TTesIndexDef& index = *IndexOf(cursor, cursor.IndexName);
  const std::vector<uint32_t> order = Order(cursor);
  auto compareKey = [&](const uint8_t* record) {
    for (size_t c = 0; c < values.size(); ++c) {
      const TTesIndexColumn& column = index.Columns()[c];
      const int field = FMetadata->FieldDefs().IndexOf(column.FieldName);
      int order = OrderOf(FLayout.FieldValue(record, field).Compare(values[c], column.CaseInsensitive));
      if (column.Descending) order = -order;
      if (order != 0) return order;
    }
    return 0;
  };
  for (size_t position = 0; position < order.size(); ++position) {
    const int order2 = compareKey(FRecords.at(order[position]).data());
    // With ascending keys 10, 20, 30, a search for 20 stops at position 1 and returns true; 25
    // stops on 30 and returns false; 35 finds no stop and sets the end mark.
    if (order2 >= 0) {
      Read(cursor, order, position);
      return order2 == 0;
    }
  }
  StateOf(cursor).PastEnd = true;
  return false;
}

std::vector<TTesVariant> TTestTableData::Values(const uint8_t* buffer) const {
  std::vector<TTesVariant> values;
  for (int i = 0; i < FLayout.FieldCount(); ++i) {
    values.push_back(FLayout.Field(i).IsBlob() ? TTesVariant() : FLayout.FieldValue(buffer, i));
  }
  return values;
}

std::vector<uint8_t> TTestTableData::NewBuffer() const {
  std::vector<uint8_t> buffer(static_cast<size_t>(FLayout.MemoryRecordSize()));
  FLayout.InitMemoryRecord(buffer.data());
  return buffer;
}

bool TTestDatabaseData::TableExists(const std::string& name) {
  TTesTableData* table = FindTableData(name);
  // A table object may be listed before CreateTable has run or after DropTable, so being found is
  // not enough: Created decides.
  return table != nullptr && static_cast<TTestTableData*>(table)->Created();
}

std::vector<std::string> TTestDatabaseData::GetTablesList() {
  std::vector<std::string> names;
  for (const auto& table : FTables) {
    if (table->Created()) names.push_back(table->Name());
  }
  return names;
}

TTesTableData& TTestDatabaseData::CreateTableData(const std::string& name) {
  if (TTesTableData* existing = FindTableData(name)) return *existing;
  FTables.push_back(std::make_unique<TTestTableData>(name));
  return *FTables.back();
}

TTesTableData* TTestDatabaseData::FindTableData(const std::string& name) {
  for (const auto& table : FTables) {
    if (platform::SameName(table->Name(), name)) return table.get();
  }
  return nullptr;
}

TTesTableData& TTestDatabaseData::GetTableData(const std::string& name) {
  TTesTableData* table = FindTableData(name);
  if (table == nullptr || !static_cast<TTestTableData*>(table)->Created()) RaiseTesError(native::N20132, name);
  return *table;
}

// Destroys the table object, so references obtained earlier become invalid. An unknown name
// changes nothing.
void TTestDatabaseData::RemoveTableData(const std::string& name) {
  FTables.erase(std::remove_if(FTables.begin(), FTables.end(),
                               [&](const auto& table) { return platform::SameName(table->Name(), name); }),
                FTables.end());
}

}  // namespace engine::testing
