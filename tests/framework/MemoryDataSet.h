// An in-memory dataset for driving the framework in tests, built the way an
// engine dataset is: a cursor over rows of a table that several datasets may
// share, so that one dataset can change or delete a record under another.
//
// Cursor: a position in the table's row order plus a "gap" flag; on a gap the
// cursor stands between row Pos-1 and row Pos (the crack before the first row
// is the gap at 0, after the last the gap at the row count), otherwise on row
// Pos. Conflicts are found as the engine finds them: edit compares the stored
// row with the buffer, post compares it with the copy taken when editing began
// (kept after a failed post), delete compares it with the buffer. They raise
// engine::ETesEngineError with the engine's record-operation codes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/DataLink.h"
#include "framework/DataSet.h"
#include "framework/DataSource.h"

namespace zindo_test {

using TValues = std::vector<std::optional<std::string>>;

struct TMemoryRow {
  int64_t Id = 0;
  TValues Values;
};

struct TMemoryTable {
  framework::TFieldDefs Defs;
  std::vector<TMemoryRow> Rows;
  int64_t NextId = 1;
  int32_t NextAutoInc = 1;

  int IndexOfId(int64_t id) const;
  // Appends a row given as texts of its fields, in field order (nullopt: NULL);
  // integer texts are stored in their native form.
  void AddRow(const std::vector<std::optional<std::string>>& texts);
};

// A small contact table: "id" (auto-increment), "companyorname" (string 50) and
// "place" (string 30), one row per name with the place "P" + name.
std::shared_ptr<TMemoryTable> ContactTable(const std::vector<std::string>& names);

enum class TOperation { Edit, Post, Delete };

class TMemoryDataSet : public framework::TDataSet {
 public:
  explicit TMemoryDataSet(std::shared_ptr<TMemoryTable> table);
  ~TMemoryDataSet() override;

  TMemoryTable& Table() { return *FTable; }
  // The next `count` runs of the operation fail with the record-operation code.
  void FailNext(TOperation operation, int32_t code, int count = 1);
  // Runs at the start of every edit, post and delete at the cursor; may raise.
  std::function<void(TOperation)> OnRun;
  // How often the operation's hook ran (retries included).
  int Runs(TOperation operation) const;
  void SetMasterSource(framework::TDataSource* source);
  framework::TDataSource* GetDataSource() const override { return FMasterLink.DataSource(); }
  void SetIndexFieldNames(std::string names) { FIndexFieldNames = std::move(names); }

 protected:
  std::unique_ptr<framework::TRecordBuffer> AllocRecordBuffer() override;
  void InternalOpen() override;
  void InternalClose() override { FOpen = false; }
  bool IsCursorOpen() const override { return FOpen; }
  void InternalFirst() override;
  void InternalLast() override;
  framework::TGetResult GetRecord(framework::TRecordBuffer& buffer, framework::TGetMode mode, bool doCheck) override;
  void InternalInitRecord(framework::TRecordBuffer& buffer) override;
  void InternalSetToRecord(framework::TRecordBuffer& buffer) override;
  framework::TBookmark GetBookmarkData(const framework::TRecordBuffer& buffer) const override;
  framework::TBookmarkFlag GetBookmarkFlag(const framework::TRecordBuffer& buffer) const override;
  void SetBookmarkFlag(framework::TRecordBuffer& buffer, framework::TBookmarkFlag flag) override;
  void InternalGotoBookmark(const framework::TBookmark& bookmark) override;
  bool InternalBookmarkValid(const framework::TBookmark& bookmark) override;
  int InternalCompareBookmarks(const framework::TBookmark& a, const framework::TBookmark& b) override;
  bool GetFieldData(const framework::TField& field, const framework::TRecordBuffer& buffer, std::string& data) override;
  void SetFieldData(const framework::TField& field, framework::TRecordBuffer& buffer, const std::string* data) override;
  void ClearCalcFields(framework::TRecordBuffer& buffer) override;
  void InternalInsert() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override { FEditStart.reset(); }
  void InternalDelete() override;
  int GetRecordCount() override;
  int GetRecNo() override;
  void InternalSetRecNo(int recNo) override;
  std::string GetIndexFieldNames() override { return FIndexFieldNames; }

 private:
  struct TBuffer;
  static TBuffer& Buf(framework::TRecordBuffer& buffer);
  static const TBuffer& Buf(const framework::TRecordBuffer& buffer);
  bool Accepts(int row);
  void Fill(TBuffer& buffer, int row);
  void RunFault(TOperation operation);
  static int64_t BookmarkId(const framework::TBookmark& bookmark);

  std::shared_ptr<TMemoryTable> FTable;
  bool FOpen = false;
  int FPos = 0;
  bool FGap = true;
  int FInsertPos = 0;
  std::optional<TValues> FEditStart;
  std::map<TOperation, std::pair<int32_t, int>> FFaults;
  std::map<TOperation, int> FRuns;
  framework::TDataLink FMasterLink;
  std::string FIndexFieldNames;
};

}  // namespace zindo_test
