/*
 * Feeds a table view from a live dataset through cached blocks of rows. Dataset events enter
 * through TLink and lead either to Reload, which picks one of two modes, or to a report of the
 * current row. With FExact set, data reaches Block, which reads a missing block through ReadBlock
 * and stores it with Keep; otherwise fetchMore appends blocks and Block only looks them up. Both
 * readers move the dataset's own cursor, so they work inside a TReadScope, whose FReading flag
 * makes the model ignore events caused by its own moves.
 */
#include "app/ContactGridModel.h"

#include <algorithm>

#include "app/Functions.h"
#include "engine/sql/DataSet.h"
#include "framework/DataSource.h"

namespace app {

// Sorts the dataset's events into two calls: changes of data or layout rebuild the model, while
// scrolling only reports the current row. RecordChanged does nothing, so that event leaves the
// cached cells as they are.
class TContactGridModel::TLink : public framework::TDataLink {
 public:
  explicit TLink(TContactGridModel& model) : FModel(model) {}

 protected:
  void ActiveChanged() override { FModel.DataChanged(); }
  void DataSetChanged() override { FModel.DataChanged(); }
  void LayoutChanged() override { FModel.DataChanged(); }
  void DataSetScrolled(int) override { FModel.Scrolled(); }
  void RecordChanged(framework::TField*) override {}

 private:
  TContactGridModel& FModel;
};

namespace {

// Keeps the dataset's current record and its controls' quiet while a block is
// read, and puts both back however the read ends.
class TReadScope {
 public:
  TReadScope(framework::TDataSet& dataSet, bool& reading) : FDataSet(dataSet), FReading(reading) {
    FReading = true;
    FSaved = FDataSet.GetBookmark();
    FDataSet.DisableControls();
  }
  ~TReadScope() {
    try {
      if (!FSaved.empty() && FDataSet.BookmarkValid(FSaved)) FDataSet.GotoBookmark(FSaved);
    } catch (...) {
      // the record went away meanwhile; the dataset stays where the read left it
    }
    // FReading is still true here, so an event sent while the controls come back returns early in
    // DataChanged or Scrolled instead of resetting the model in the middle of a read.
    FDataSet.EnableControls();
    FReading = false;
  }
  TReadScope(const TReadScope&) = delete;
  TReadScope& operator=(const TReadScope&) = delete;

 private:
  framework::TDataSet& FDataSet;
  bool& FReading;
  framework::TBookmark FSaved;
};

}  // namespace

TContactGridModel::TContactGridModel(framework::TDataSource& source, QObject* parent)
    : QAbstractTableModel(parent), FSource(source), FLink(std::make_unique<TLink>(*this)) {
  // Attached in the body, when all members are initialised, because an event may call back into
  // the model at once. The source is held by reference and must outlive the model.
  FLink->SetDataSource(&source);
  Reload();
}

TContactGridModel::~TContactGridModel() { FLink->SetDataSource(nullptr); }

// A closed dataset counts as none, so callers need only one null check before they use it.
framework::TDataSet* TContactGridModel::DataSet() const {
  framework::TDataSet* dataSet = FSource.DataSet();
  return dataSet && dataSet->Active() ? dataSet : nullptr;
}

// FReading is part of the test because a nested read would clear the flag at its end while the
// outer one is still moving the cursor.
bool TContactGridModel::CanMove() const {
  framework::TDataSet* dataSet = DataSet();
  return dataSet && dataSet->State() == framework::dsBrowse && !FReading;
}

int TContactGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FRows; }

int TContactGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FFieldNames.size()) + 1;
}

QVariant TContactGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= FRows) return {};
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignTop);
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  if (index.column() == 0) return {};
  // Row 300 lies in block 300 / 128 = 2 at offset 300 % 128 = 44. A null or shorter block gives an
  // empty cell, not an error.
  const TBlock* block = Block(index.row() / kBlockRows);
  if (!block) return {};
  const size_t offset = static_cast<size_t>(index.row() % kBlockRows);
  if (offset >= block->size()) return {};
  const QStringList& cells = (*block)[offset].Cells;
  const int field = index.column() - 1;
  if (field >= cells.size()) return {};
  if (role == Qt::ToolTipRole) return cells[field].contains('\n') ? QVariant(cells[field]) : QVariant();
  return cells[field];
}

QVariant TContactGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section < FTitles.size()) return FTitles[section];
  return {};
}

bool TContactGridModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && !FExact && !FAtEnd && DataSet() != nullptr;
}

// Appends the next block in incremental mode. With 256 rows read, the last row is 255 in block 1;
// its bookmark is revisited and Next steps to row 256. When that bookmark is no longer valid there
// is no place to continue from, so fetching ends.
void TContactGridModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent) || !CanMove()) return;
  framework::TDataSet& dataSet = *DataSet();
  TBlock block;
  bool atEnd = false;
  try {
    TReadScope scope(dataSet, FReading);
    if (FRows == 0) {
      dataSet.First();
    } else {
      // The last row read names where the next block starts.
      const TBlock* last = Block((FRows - 1) / kBlockRows);
      if (!last || last->empty() || !dataSet.BookmarkValid(last->back().Bookmark)) {
        FAtEnd = true;
        return;
      }
      dataSet.GotoBookmark(last->back().Bookmark);
      dataSet.Next();
    }
    while (static_cast<int>(block.size()) < kBlockRows && !dataSet.Eof()) {
      block.push_back(ReadRow());
      dataSet.Next();
    }
    atEnd = dataSet.Eof();
  } catch (const std::exception&) {
    // A failed read ends the fetching, but the rows read before the failure are still inserted
    // below.
    atEnd = true;
  }
  // Only a full block lets fetching go on. So FRows is a multiple of kBlockRows whenever another
  // block is added, and first / kBlockRows below is exact.
  FAtEnd = atEnd || static_cast<int>(block.size()) < kBlockRows;
  if (block.empty()) return;
  const int first = FRows;
  // Qt requires the insertion to be announced before the row count changes. The block is stored
  // before endInsertRows, since the view may ask for the new cells from there and Block cannot
  // read them in this mode.
  beginInsertRows({}, first, first + static_cast<int>(block.size()) - 1);
  FRows += static_cast<int>(block.size());
  Keep(first / kBlockRows, std::move(block));
  endInsertRows();
}

void TContactGridModel::SetTitles(const QStringList& titles) {
  FTitles = titles;
  emit headerDataChanged(Qt::Horizontal, 0, std::max(0, columnCount() - 1));
}

// Undoes the shift made by the leading column: column 1 gives the name at index 0. Columns outside
// the range give an empty name.
QString TContactGridModel::FieldName(int column) const {
  if (column < 1 || column > FFieldNames.size()) return {};
  return FFieldNames[column - 1];
}

// Reads the record the cursor stands on; the caller positions it and guards the read with a
// TReadScope. Cells follow the field order, so they share their index with FFieldNames.
TContactGridModel::TRow TContactGridModel::ReadRow() const {
  framework::TDataSet& dataSet = *DataSet();
  TRow row;
  row.Bookmark = dataSet.GetBookmark();
  row.Cells.reserve(dataSet.FieldCount());
  for (int i = 0; i < dataSet.FieldCount(); ++i) {
    QString text = FromAnsi(dataSet.Fields(i).DisplayText());
    // Leaves one line end form, which the tooltip test in data looks for.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    row.Cells.push_back(text);
  }
  ++FRecordsRead;
  return row;
}

TContactGridModel::TBlock TContactGridModel::ReadBlock(int firstRow) const {
  framework::TDataSet& dataSet = *DataSet();
  TBlock block;
  TReadScope scope(dataSet, FReading);
  // Rows count from 0 and record numbers from 1, so block 2 starts at row 256, which is record
  // 257. With 300 rows it wants only 300 - 256 = 44 records.
  dataSet.SetRecNo(firstRow + 1);
  const int wanted = std::min(kBlockRows, FRows - firstRow);
  while (static_cast<int>(block.size()) < wanted && !dataSet.Eof()) {
    block.push_back(ReadRow());
    dataSet.Next();
  }
  return block;
}

// The pointer leads into FBlocks and holds only until the block is evicted or the model reloaded.
// Blocks already held are returned even while the dataset is being edited; only reading a missing
// one needs CanMove.
const TContactGridModel::TBlock* TContactGridModel::Block(int blockNo) const {
  auto found = FBlocks.find(blockNo);
  if (found != FBlocks.end()) {
    FUse.remove(blockNo);
    FUse.push_front(blockNo);
    return &found->second;
  }
  // Only the list without a search can read any block again; a search's blocks
  // are read in order by fetchMore and kept while they are in view.
  if (!FExact || !CanMove()) return nullptr;
  try {
    Keep(blockNo, ReadBlock(blockNo * kBlockRows));
  } catch (const std::exception&) {
    return nullptr;
  }
  return &FBlocks[blockNo];
}

void TContactGridModel::Keep(int blockNo, TBlock block) const {
  FBlocks[blockNo] = std::move(block);
  FUse.remove(blockNo);
  FUse.push_front(blockNo);
  // A search's blocks cannot be read again out of order, so they all stay.
  while (FExact && static_cast<int>(FUse.size()) > kKeptBlocks) {
    FBlocks.erase(FUse.back());
    FUse.pop_back();
  }
}

void TContactGridModel::Reload() {
  beginResetModel();
  FBlocks.clear();
  FUse.clear();
  FFieldNames.clear();
  FRows = 0;
  // These values describe a closed dataset: no rows and nothing to fetch. They stay so unless an
  // open dataset is found below.
  FAtEnd = true;
  FExact = false;
  if (framework::TDataSet* dataSet = DataSet()) {
    for (int i = 0; i < dataSet->FieldCount(); ++i) FFieldNames.push_back(FromAnsi(dataSet->Fields(i).FieldName()));
    auto* engineDataSet = dynamic_cast<engine::TTesDataSet*>(dataSet);
    // Rows can be addressed by number only if the engine counts without a walk and no filter is
    // on; any other dataset falls back to incremental reading.
    FExact =
        engineDataSet && engineDataSet->Cursor() && !engineDataSet->Cursor()->CountsNeedWalk() && !dataSet->Filtered();
    if (FExact) {
      try {
        FRows = std::max(0, dataSet->RecordCount());
      } catch (const std::exception&) {
        FRows = 0;
      }
    } else {
      FAtEnd = false;
    }
  }
  endResetModel();
  // Runs after endResetModel because fetchMore announces inserted rows, which must not happen
  // inside a reset. If the dataset is being edited it returns at once and FAtEnd stays false, so
  // the view can ask again later.
  if (!FExact && !FAtEnd) fetchMore({});
}

bool TContactGridModel::MoveToRow(int row) {
  framework::TDataSet* dataSet = DataSet();
  if (!dataSet || row < 0 || row >= FRows) return false;
  const TBlock* block = Block(row / kBlockRows);
  const size_t offset = static_cast<size_t>(row % kBlockRows);
  if (!block || offset >= block->size()) return false;
  // Copied, not referenced: moving the dataset can raise events that reload the model and destroy
  // the block.
  const framework::TBookmark bookmark = (*block)[offset].Bookmark;
  // Compared before the state is checked, so choosing the row that is already current succeeds
  // even during an edit.
  if (dataSet->GetBookmark() == bookmark) return true;
  if (dataSet->State() != framework::dsBrowse || !dataSet->BookmarkValid(bookmark)) return false;
  dataSet->GotoBookmark(bookmark);
  return true;
}

// In exact mode the record number gives the row directly: record 257 is row 256. Otherwise the
// blocks read so far are searched for the bookmark, and a match at index 5 of block 1 is row 128 +
// 5 = 133.
int TContactGridModel::CurrentRow() {
  framework::TDataSet* dataSet = DataSet();
  if (!dataSet || dataSet->IsEmpty()) return -1;
  const framework::TBookmark current = dataSet->GetBookmark();
  if (current.empty()) return -1;
  if (FExact) {
    const int recNo = dataSet->RecNo();
    return recNo >= 1 && recNo <= FRows ? recNo - 1 : -1;
  }
  for (const auto& [blockNo, block] : FBlocks) {
    for (size_t i = 0; i < block.size(); ++i)
      if (block[i].Bookmark == current) return blockNo * kBlockRows + static_cast<int>(i);
  }
  return -1;
}

// Reloads before reporting, so the emitted row belongs to the new set of rows.
void TContactGridModel::DataChanged() {
  if (FReading) return;
  Reload();
  emit CurrentRowChanged(CurrentRow());
}

void TContactGridModel::Scrolled() {
  if (FReading) return;
  emit CurrentRowChanged(CurrentRow());
}

}  // namespace app
