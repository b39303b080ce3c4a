// The in-memory test dataset (see MemoryDataSet.h).
#include "MemoryDataSet.h"

#include <charconv>

#include "engine/common/Exception.h"
#include "platform/core/ByteOrder.h"

namespace zindo_test {

using namespace framework;

// One record as the framework holds it, detached from the table. Id links it back to its row even
// after rows have moved. Values is indexed by FieldNo - 1 and Calc by the field's Index, so the
// two must not be mixed.
struct TMemoryDataSet::TBuffer : TRecordBuffer {
  int64_t Id = 0;
  TBookmarkFlag Flag = bfCurrent;
  TValues Values;
  TValues Calc;
};

// Linear search, giving -1 when no row has the id. Positions shift whenever a dataset sharing the
// table inserts or deletes, so callers look the row up again instead of keeping an index.
int TMemoryTable::IndexOfId(int64_t id) const {
  for (std::size_t i = 0; i < Rows.size(); ++i) {
    if (Rows[i].Id == id) return static_cast<int>(i);
  }
  return -1;
}

// Fields beyond the end of texts become NULL and surplus texts are ignored. Only auto-increment
// and integer fields are converted; for the other types the text itself is stored as the native
// value.
void TMemoryTable::AddRow(const std::vector<std::optional<std::string>>& texts) {
  TMemoryRow row;
  row.Id = NextId++;
  for (int i = 0; i < Defs.Count(); ++i) {
    const std::optional<std::string> text =
        i < static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(i)] : std::nullopt;
    const TFieldType type = Defs[i].DataType();
    // An auto-increment field takes the next counter value even if a text was given for it.
    if (type == ftAutoInc) {
      std::string native(4, '\0');
      platform::WriteI32(native.data(), NextAutoInc++);
      row.Values.emplace_back(native);
    } else if (text && (type == ftInteger)) {
      // from_chars stops at the first character that is not part of the number and leaves v alone
      // if nothing can be parsed, so "12x" is stored as 12 and "abc" as 0.
      int32_t v = 0;
      std::from_chars(text->data(), text->data() + text->size(), v);
      std::string native(4, '\0');
      platform::WriteI32(native.data(), v);
      row.Values.emplace_back(native);
    } else {
      row.Values.push_back(text);
    }
  }
  Rows.push_back(std::move(row));
}

std::shared_ptr<TMemoryTable> ContactTable(const std::vector<std::string>& names) {
  auto table = std::make_shared<TMemoryTable>();
  table->Defs.Add("id", ftAutoInc);
  table->Defs.Add("companyorname", ftString, 50);
  table->Defs.Add("place", ftString, 30);
  // The first slot belongs to "id" and is ignored by AddRow. The name "a" as the first entry gives
  // the row 1, "a", "Pa".
  for (const std::string& name : names) table->AddRow({std::nullopt, name, "P" + name});
  return table;
}

TMemoryDataSet::TMemoryDataSet(std::shared_ptr<TMemoryTable> table) : FTable(std::move(table)) {}

// Closing has to happen in this destructor: once the base destructor runs, virtual calls no longer
// reach the overrides of this class.
TMemoryDataSet::~TMemoryDataSet() { DestroyClose(); }

// The cast is unchecked. It holds because AllocRecordBuffer creates nothing but TBuffer objects.
TMemoryDataSet::TBuffer& TMemoryDataSet::Buf(TRecordBuffer& buffer) { return static_cast<TBuffer&>(buffer); }
const TMemoryDataSet::TBuffer& TMemoryDataSet::Buf(const TRecordBuffer& buffer) {
  return static_cast<const TBuffer&>(buffer);
}

// Replaces any fault still pending for the operation; a count of 0 switches it off.
void TMemoryDataSet::FailNext(TOperation operation, int32_t code, int count) { FFaults[operation] = {code, count}; }

int TMemoryDataSet::Runs(TOperation operation) const {
  const auto it = FRuns.find(operation);
  return it == FRuns.end() ? 0 : it->second;
}

// The order matters: the run is counted first, then OnRun may change the table or raise, and only
// then is a planned fault used. A run in which OnRun raises is therefore counted but leaves the
// fault pending.
void TMemoryDataSet::RunFault(TOperation operation) {
  ++FRuns[operation];
  if (OnRun) OnRun(operation);
  auto it = FFaults.find(operation);
  if (it != FFaults.end() && it->second.second > 0) {
    // Counted down before the error is raised, so that a retry sees the lower number: with a count
    // of 2, two runs fail and the third goes through.
    --it->second.second;
    engine::CheckRecordResult(it->second.first, "Constraint 'C' violated - Native error: 30026");
  }
}

void TMemoryDataSet::SetMasterSource(TDataSource* source) {
  // Checked before linking, so a source that is refused leaves the existing link as it was.
  CheckMasterSource(source);
  FMasterLink.SetDataSource(source);
}

std::unique_ptr<TRecordBuffer> TMemoryDataSet::AllocRecordBuffer() { return std::make_unique<TBuffer>(); }

void TMemoryDataSet::InternalOpen() {
  FieldDefs().Assign(FTable->Defs);
  FOpen = true;
  // A gap at 0 is the place before the first row, so the next gmNext starts with row 0.
  FPos = 0;
  FGap = true;
}

void TMemoryDataSet::InternalFirst() {
  FPos = 0;
  FGap = true;
}

void TMemoryDataSet::InternalLast() {
  // One past the last row, so that gmPrior starts its search at the last one.
  FPos = static_cast<int>(FTable->Rows.size());
  FGap = true;
}

// The filter works on a record buffer, so the row is first copied into a temporary one. Without a
// filter the copy is skipped.
bool TMemoryDataSet::Accepts(int row) {
  if (!Filtered()) return true;
  TBuffer probe;
  Fill(probe, row);
  return FilterRecord(probe);
}

// Copies the row, so later changes to the table do not show in the buffer; edit and delete depend
// on that to notice conflicts. Calculated values start as NULL. The row must be a valid index, as
// it is not checked here.
void TMemoryDataSet::Fill(TBuffer& buffer, int row) {
  const TMemoryRow& r = FTable->Rows[static_cast<std::size_t>(row)];
  buffer.Id = r.Id;
  buffer.Flag = bfCurrent;
  buffer.Values = r.Values;
  buffer.Calc.assign(static_cast<std::size_t>(FieldCount()), std::nullopt);
}

TGetResult TMemoryDataSet::GetRecord(TRecordBuffer& buffer, TGetMode mode, bool) {
  const int count = static_cast<int>(FTable->Rows.size());
  // Another dataset may have deleted rows since the last call, leaving the position beyond the
  // end.
  if (FPos > count) FPos = count;
  switch (mode) {
    case gmCurrent:
      // A gap has no current record, and a row that no longer passes the filter counts as none
      // either.
      if (FGap || FPos >= count || !Accepts(FPos)) return grError;
      break;
    case gmNext: {
      // On a gap at 2 the next record is row 2 itself; standing on row 2 it is row 3. Dropping
      // this distinction would skip the row after a deletion.
      int i = FGap ? FPos : FPos + 1;
      while (i < count && !Accepts(i)) ++i;
      if (i >= count) {
        FPos = count;
        FGap = true;
        return grEOF;
      }
      FPos = i;
      FGap = false;
      break;
    }
    case gmPrior: {
      // No gap test is needed here: the row before a gap at FPos and the row before row FPos are
      // both FPos - 1.
      int i = FPos - 1;
      while (i >= 0 && !Accepts(i)) --i;
      if (i < 0) {
        FPos = 0;
        FGap = true;
        return grBOF;
      }
      FPos = i;
      FGap = false;
      break;
    }
  }
  Fill(Buf(buffer), FPos);
  return grOK;
}

void TMemoryDataSet::InternalInitRecord(TRecordBuffer& buffer) {
  TBuffer& b = Buf(buffer);
  // Table ids are handed out from 1, so 0 matches no row until the post assigns a real id.
  b.Id = 0;
  b.Flag = bfInserted;
  b.Values.assign(static_cast<std::size_t>(FieldDefs().Count()), std::nullopt);
  b.Calc.assign(static_cast<std::size_t>(FieldCount()), std::nullopt);
}

// Finds the row by id and not by position, since it may have moved since the buffer was filled.
void TMemoryDataSet::InternalSetToRecord(TRecordBuffer& buffer) {
  const int i = FTable->IndexOfId(Buf(buffer).Id);
  if (i >= 0) {
    FPos = i;
    FGap = false;
  } else {
    // The record went away under us: stand where it was.
    FGap = true;
  }
}

int64_t TMemoryDataSet::BookmarkId(const TBookmark& bookmark) {
  // A bookmark of any other length gives -1, which matches no row because ids count up from 1.
  return bookmark.size() == 8 ? platform::ReadI64(bookmark.data()) : -1;
}

// The bookmark holds the row's id and not its position, so it stays valid while other rows come
// and go.
TBookmark TMemoryDataSet::GetBookmarkData(const TRecordBuffer& buffer) const {
  TBookmark bookmark(8, '\0');
  platform::WriteI64(bookmark.data(), Buf(buffer).Id);
  return bookmark;
}

TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(const TRecordBuffer& buffer) const { return Buf(buffer).Flag; }
void TMemoryDataSet::SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag flag) { Buf(buffer).Flag = flag; }

void TMemoryDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  const int i = FTable->IndexOfId(BookmarkId(bookmark));
  // Raised before the cursor is touched, so a stale bookmark leaves the position as it was.
  if (i < 0) DatabaseError(messages::SBookmarkInvalid);
  FPos = i;
  FGap = false;
}

bool TMemoryDataSet::InternalBookmarkValid(const TBookmark& bookmark) {
  return FTable->IndexOfId(BookmarkId(bookmark)) >= 0;
}

// Orders by current row position. A bookmark whose row is gone counts as -1 and so sorts before
// existing rows; two such bookmarks compare as equal.
int TMemoryDataSet::InternalCompareBookmarks(const TBookmark& a, const TBookmark& b) {
  const int ia = FTable->IndexOfId(BookmarkId(a));
  const int ib = FTable->IndexOfId(BookmarkId(b));
  return ia < ib ? -1 : ia > ib ? 1 : 0;
}

bool TMemoryDataSet::GetFieldData(const TField& field, const TRecordBuffer& buffer, std::string& data) {
  const TBuffer& b = Buf(buffer);
  const TValues& values = field.IsCalculated() ? b.Calc : b.Values;
  // FieldNo counts from 1 and the slots from 0. A false result means NULL, and data is then left
  // unchanged.
  const std::size_t slot = static_cast<std::size_t>(field.IsCalculated() ? field.Index() : field.FieldNo() - 1);
  if (slot >= values.size() || !values[slot]) return false;
  data = *values[slot];
  return true;
}

void TMemoryDataSet::SetFieldData(const TField& field, TRecordBuffer& buffer, const std::string* data) {
  TBuffer& b = Buf(buffer);
  TValues& values = field.IsCalculated() ? b.Calc : b.Values;
  const std::size_t slot = static_cast<std::size_t>(field.IsCalculated() ? field.Index() : field.FieldNo() - 1);
  if (slot >= values.size()) values.resize(slot + 1);
  // A null pointer stores NULL, while a pointer to an empty string stores an empty value.
  values[slot] = data ? std::optional<std::string>(*data) : std::nullopt;
}

void TMemoryDataSet::ClearCalcFields(TRecordBuffer& buffer) {
  Buf(buffer).Calc.assign(static_cast<std::size_t>(FieldCount()), std::nullopt);
}

// The new record goes before the record the cursor is on.
void TMemoryDataSet::InternalInsert() { FInsertPos = FPos; }

void TMemoryDataSet::InternalEdit() {
  RunFault(TOperation::Edit);
  TBuffer& b = Buf(*ActiveRecordBuffer());
  const int i = FTable->IndexOfId(b.Id);
  if (i < 0) engine::CheckRecordResult(engine::trrUpdateDeleted);
  // Compared after RunFault, so a change made by the OnRun hook is noticed as if another user had
  // made it.
  if (FTable->Rows[static_cast<std::size_t>(i)].Values != b.Values)
    engine::CheckRecordResult(engine::trrUpdateModified);
  // Taken only after the checks pass; InternalPost uses it to tell whether the stored row changed
  // during the edit.
  FEditStart = b.Values;
}

void TMemoryDataSet::InternalPost() {
  RunFault(TOperation::Post);
  TBuffer& b = Buf(*ActiveRecordBuffer());
  if (State() == dsInsert) {
    // Auto-increment numbers are drawn at post time from the same counter as AddRow, replacing
    // whatever the buffer held. An insert that is cancelled uses up no number.
    for (int f = 0; f < FieldDefs().Count(); ++f) {
      if (FieldDefs()[f].DataType() != ftAutoInc) continue;
      std::string native(4, '\0');
      platform::WriteI32(native.data(), FTable->NextAutoInc++);
      b.Values[static_cast<std::size_t>(f)] = native;
    }
    TMemoryRow row{FTable->NextId++, b.Values};
    // A record flagged bfEOF is appended; others go to the position noted by InternalInsert. The
    // limit on the next line matters if the table shrank meanwhile: with FInsertPos 5 and 3 rows
    // left, the record goes in at 3.
    int at = b.Flag == bfEOF ? static_cast<int>(FTable->Rows.size()) : FInsertPos;
    if (at > static_cast<int>(FTable->Rows.size())) at = static_cast<int>(FTable->Rows.size());
    FTable->Rows.insert(FTable->Rows.begin() + at, row);
    // The buffer takes over the new id, so that later edits, deletes and bookmarks find the stored
    // row.
    b.Id = row.Id;
    b.Flag = bfInserted;
    FPos = at;
    FGap = false;
    return;
  }
  const int i = FTable->IndexOfId(b.Id);
  if (i < 0) engine::CheckRecordResult(engine::trrUpdateDeleted);
  // The edit-start copy survives a failed post, so a retry compares the same way.
  if (!FEditStart || FTable->Rows[static_cast<std::size_t>(i)].Values != *FEditStart)
    engine::CheckRecordResult(engine::trrUpdateModified);
  FTable->Rows[static_cast<std::size_t>(i)].Values = b.Values;
  // Reached only when the row was stored, which is what keeps the copy available after a failure.
  FEditStart.reset();
}

void TMemoryDataSet::InternalDelete() {
  RunFault(TOperation::Delete);
  TBuffer& b = Buf(*ActiveRecordBuffer());
  const int i = FTable->IndexOfId(b.Id);
  if (i < 0) engine::CheckRecordResult(engine::trrDeleteDeleted);
  if (FTable->Rows[static_cast<std::size_t>(i)].Values != b.Values)
    engine::CheckRecordResult(engine::trrDeleteModified);
  FTable->Rows.erase(FTable->Rows.begin() + i);
  // The following rows have moved up by one, so a gap at i makes gmNext return the row after the
  // deleted one, and gmPrior the row before it.
  FPos = i;
  FGap = true;
}

// Counts only rows that pass the filter, running it on the whole table at each call.
int TMemoryDataSet::GetRecordCount() {
  int count = 0;
  for (int i = 0; i < static_cast<int>(FTable->Rows.size()); ++i) count += Accepts(i) ? 1 : 0;
  return count;
}

// The number is the 1-based rank among accepted rows: if row 0 is filtered out, row 2 has number
// 2. Without an active record, or with one not in the table such as a new insert, the result is
// -1.
int TMemoryDataSet::GetRecNo() {
  TRecordBuffer* active = ActiveRecordBuffer();
  if (!active) return -1;
  const int at = FTable->IndexOfId(Buf(*active).Id);
  if (at < 0) return -1;
  int recNo = 0;
  for (int i = 0; i <= at; ++i) recNo += Accepts(i) ? 1 : 0;
  return recNo;
}

void TMemoryDataSet::InternalSetRecNo(int recNo) {
  int seen = 0;
  for (int i = 0; i < static_cast<int>(FTable->Rows.size()); ++i) {
    // The short circuit keeps rejected rows from being counted, matching GetRecNo. A number below
    // 1 is never reached either, so it ends in the same error with the cursor unmoved.
    if (Accepts(i) && ++seen == recNo) {
      FPos = i;
      FGap = false;
      return;
    }
  }
  DatabaseError("Cannot set RecNo greater than RecordCount");
}

}  // namespace zindo_test
