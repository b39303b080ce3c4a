// TContactGridModel: the contact grid's rows, read from the live query through
// its data source as the view shows them.
//
// Columns: 0 is an empty leading column, column k+1 shows field k of the
// dataset. Rows are read in blocks of kBlockRows records. When the dataset can
// count its records and go to a record number through an index (the list
// without a search), the model has every row from the start and reads a block
// only when the view asks for one of its rows; otherwise (a search, whose count
// is a walk) it reads block after block as the view scrolls towards the end
// (canFetchMore / fetchMore). Either way opening the list reads a screenful,
// not the table. The list keeps at most kKeptBlocks blocks and reads a block
// again when the view comes back to it; a search keeps the blocks it has read,
// since it can only read onwards from the last one.
//
// The dataset has one current record, which the grid follows: the model moves
// the dataset to read a block and back to the record that was current, with
// the controls disabled, so the other windows see one change at most. While the
// dataset edits or inserts a record the model never moves it and shows only
// what it holds. Any change of the data (open, post, delete, refresh) drops
// the blocks and resets the model; a change of the current record emits
// CurrentRowChanged.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "framework/DataLink.h"
#include "framework/DataSet.h"

namespace framework {
class TDataSource;
}

namespace app {

class TContactGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kBlockRows = 128;
  static constexpr int kKeptBlocks = 64;

  explicit TContactGridModel(framework::TDataSource& source, QObject* parent = nullptr);
  ~TContactGridModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  // The 14 column titles (column 0 and 1 empty).
  void SetTitles(const QStringList& titles);
  // The field name of a grid column ("" for column 0).
  QString FieldName(int column) const;
  // Makes the record of row current; false when the row has none.
  bool MoveToRow(int row);
  // The row of the current record, -1 when it is not among the rows read.
  int CurrentRow();
  // How many records the model has read from the dataset (for tests and the benchmark).
  int64_t RecordsRead() const { return FRecordsRead; }
  // Drops every block and reads the dataset anew.
  void Reload();

 signals:
  void CurrentRowChanged(int row);

 private:
  struct TRow {
    framework::TBookmark Bookmark;
    QStringList Cells;  // one text per field
  };
  using TBlock = std::vector<TRow>;
  class TLink;

  framework::TDataSet* DataSet() const;
  bool CanMove() const;
  // The block of row, read when missing; nullptr when it cannot be read now.
  const TBlock* Block(int blockNo) const;
  // Reads the block that starts at record number firstRow (the list only).
  TBlock ReadBlock(int firstRow) const;
  TRow ReadRow() const;
  void Keep(int blockNo, TBlock block) const;
  void DataChanged();
  void Scrolled();

  framework::TDataSource& FSource;
  std::unique_ptr<TLink> FLink;
  QStringList FTitles;
  QStringList FFieldNames;
  bool FExact = false;  // every row known, blocks read by record number
  int FRows = 0;        // rows the view has
  bool FAtEnd = true;   // incremental mode: the last record was read
  mutable std::map<int, TBlock> FBlocks;
  mutable std::list<int> FUse;  // block numbers, most recently used first
  mutable bool FReading = false;
  mutable int64_t FRecordsRead = 0;
};

}  // namespace app
