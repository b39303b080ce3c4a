// TTesAO: the relational operator a SELECT block is planned into, and what every
// operator shares: its output fields, the conditions placed on it, its sort
// fields, DISTINCT, its result table and the row stream its parent reads.
//
// Two kinds of result exist:
//   live          TTesAOTable: a cursor on the base table itself; its conditions
//                 are a row predicate and its sort is the cursor's current index.
//   materialised  every other operator: Produce fills rows in memory, the base
//                 class filters, sorts, removes duplicates and writes them into a
//                 table "TEMPORARY_TABLE_<n>" of TEMP; a sorted result gets an
//                 index "TEMPORARY_INDEX_<n>" over its sort fields, made current.
//                 A projection of copied fields without DISTINCT streams its
//                 rows straight into the table instead. Sorted, the table
//                 loads its index once they are in; unsorted, while they fit
//                 in 64 KiB they are held in memory and the table is made only
//                 when a reader asks for it (ResultTable, ResultCursor).
// Either way the parent (and the query result) reads rows through First / Next
// and the field source of the current row; the result table, its cursor and its
// current index stay reachable for the query dataset.
//
// Output fields: every field an operator hands up, visible or not (ORDER BY and
// parents may read hidden ones). Names of visible fields are unique without
// regard to case once the projection is set (a, a -> a, a_1).
//
// Sort rules: ORDER BY compares text with case; NULL sorts first; DESC reverses.
//
// Lifetime: a tree lives from planning until its query is closed; the temporary
// table and temporary indexes go with the operator that made them. Expressions
// are borrowed from the parsed statement, which outlives the tree.
//
// Not thread-safe; a tree belongs to one statement.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ExprNode.h"
#include "engine/sql/SQLContext.h"
#include "engine/storage/RecordLayout.h"
#include "engine/storage/TableData.h"

namespace engine {

using TTesRow = std::vector<TTesVariant>;

enum class TTesAOKind { Table, Join, TableExpr, GroupBy, Union, TopRowCount };

// One output field: its display name, where its value comes from and its type.
struct TTesAOField {
  std::string Name;       // display name
  std::string TableName;  // table or alias it comes from, for qualified references
  std::string FieldName;  // the source field's own name (empty for expressions)
  TTesAdvancedType Type = atUnknown;
  int32_t Size = 0;
  bool Visible = true;
  bool IsExpression = false;
  TTesExprNode* Expression = nullptr;  // computes the field, when it is computed
  int SourceField = -1;                // input field it copies, else -1
};

// A sort column of an operator's output.
struct TTesAOSortField {
  int Field = -1;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// Compares two rows on sort columns: NULL first, DESC reversed.
int TesCompareRows(const TTesRow& a, const TTesRow& b, const std::vector<TTesAOSortField>& fields);
// Puts rows in the order of TesCompareRows on fields; equal rows keep their order.
void TesSortRows(std::vector<TTesRow>& rows, const std::vector<TTesAOSortField>& fields);
// Value order for keys and groups (NULL below all, equal to NULL).
int TesCompareValues(const TTesVariant& a, const TTesVariant& b, bool caseInsensitive = false);

// A field source over a row held elsewhere (group rows, join candidates).
class TTesRowFieldSource : public TTesFieldSource {
 public:
  explicit TTesRowFieldSource(const std::vector<TTesAOField>& fields) : FFields(fields) {}
  void SetRow(const TTesRow* row) { FRow = row; }
  void SetRowNumber(int64_t number) { FRowNumber = number; }
  // Rows that hold only some of the fields: field i is at positions[i] of the
  // row, NULL where that is -1 (borrowed; null: field i at i).
  void SetPositions(const std::vector<int>* positions) { FPositions = positions; }
  int FieldCount() const override { return static_cast<int>(FFields.size()); }
  std::string FieldName(int index) const override;
  std::string TableName(int index) const override;
  TTesAdvancedType FieldType(int index) const override;
  void GetFieldValue(int index, TTesVariant& value) override;
  int64_t RowNumber() const override { return FRowNumber; }

 private:
  const std::vector<TTesAOField>& FFields;
  const TTesRow* FRow = nullptr;
  const std::vector<int>* FPositions = nullptr;
  int64_t FRowNumber = 0;
};

class TTesAO : public TTesFieldSource {
 public:
  TTesAO(const TTesAO&) = delete;
  TTesAO& operator=(const TTesAO&) = delete;
  ~TTesAO() override;

  virtual TTesAOKind Kind() const = 0;
  TTesAO* Left() const { return FLeft.get(); }
  TTesAO* Right() const { return FRight.get(); }

  std::vector<TTesAOField>& Fields() { return FFields; }
  const std::vector<TTesAOField>& Fields() const { return FFields; }
  // The visible output fields in order.
  std::vector<int> VisibleFields() const;
  // A field by name and optional qualifier: -1 when missing, 10405 when the name
  // fits fields of two tables.
  int FindField(const std::string& tableName, const std::string& name) const;
  // Makes visible names unique without regard to case (a, a -> a, a_1).
  void MakeNamesUnique();

  // A conjunct of the WHERE (or ON) condition placed on this operator.
  // Conjuncts without a subquery are kept before those with one, so that a row
  // (or a constant) they already reject never runs the subquery.
  void AddCondition(TTesExprNode& condition);
  const std::vector<TTesExprNode*>& Conditions() const { return FConditions; }

  // Resolves the ORDER BY into sort fields. A name not among the output fields
  // fails with 30195, a number outside 1..visible fields with 20243.
  struct TOrderItem {
    std::string TableName;
    std::string Name;
    int32_t Number = -1;
    bool Descending = false;
  };
  virtual void SetOrder(const std::vector<TOrderItem>& order);
  const std::vector<TTesAOSortField>& Sort() const { return FSort; }
  void SetDistinct(bool value) { FDistinct = value; }
  bool Distinct() const { return FDistinct; }

  // Runs the operator: opens the inputs and builds the result, positioned before
  // its first row.
  virtual void Open(const TTesSQLContext& context) = 0;
  // Drops the temporary table and indexes; the inputs are closed too.
  virtual void Close();

  // The row stream: First / Next position on a row (false past the end); the
  // field source reads the current row.
  virtual bool First() = 0;
  virtual bool Next() = 0;
  int64_t RowNumber() const override { return FRowNumber; }

  // The result table, its cursor and its current index ("" for record order). A
  // small copied result is held in memory and written into its table when the
  // table is first asked for here.
  TTesTableData* ResultTable() {
    ProvideResultTable();
    return FResultTable;
  }
  TTesTableCursor* ResultCursor() {
    ProvideResultTable();
    return FResultCursor.get();
  }
  const std::string& ResultIndex() const { return FResultIndex; }
  // True for the table operator, whose result is the base table itself.
  virtual bool IsBaseTableLeaf() const { return false; }
  // The current row as a memory record of layout, for an operator that reads a
  // table's records (the table operator); null for the others.
  virtual const uint8_t* CurrentRecord(const TTesRecordLayout*& layout) {
    layout = nullptr;
    return nullptr;
  }

  // Field source over the current row.
  int FieldCount() const override { return static_cast<int>(FFields.size()); }
  std::string FieldName(int index) const override;
  std::string TableName(int index) const override;
  TTesAdvancedType FieldType(int index) const override;

 protected:
  TTesAO() = default;
  // Makes the result table of a result held in memory.
  virtual void ProvideResultTable() {}

  std::unique_ptr<TTesAO> FLeft;
  std::unique_ptr<TTesAO> FRight;
  std::vector<TTesAOField> FFields;
  std::vector<TTesExprNode*> FConditions;
  std::vector<TTesAOSortField> FSort;
  bool FDistinct = false;
  int64_t FRowNumber = 0;

  TTesTableData* FResultTable = nullptr;
  std::unique_ptr<TTesTableCursor> FResultCursor;
  std::string FResultIndex;
};

// The base of every operator whose result is a temporary table.
class TTesAOMaterialized : public TTesAO {
 public:
  ~TTesAOMaterialized() override;
  void Open(const TTesSQLContext& context) override;
  void Close() override;
  bool First() override;
  bool Next() override;
  void GetFieldValue(int index, TTesVariant& value) override;
  int64_t ResultRowCount() const { return static_cast<int64_t>(FRowCountWritten); }

 protected:
  // Opens the inputs and gives the operator's rows, each as wide as Fields();
  // conditions, DISTINCT and the sort are applied afterwards. May fill in field
  // types it learns from the rows.
  virtual void Produce(const TTesSQLContext& context, std::vector<TTesRow>& rows) = 0;
  // Whether the field has its source field's type and size (set by Produce
  // before the rows), which its values never pass: no look at them settles it.
  virtual bool TypeFromSource(size_t) const { return false; }
  // Whether the conditions were already applied by Produce.
  virtual bool AppliesConditions() const { return false; }
  // Rows kept after the sort (TOP); all by default.
  virtual void Limit(std::vector<TTesRow>&) {}
  // Whether rows may go into the result table as they come, never held in
  // memory: the field types are known beforehand and nothing is to be removed
  // or counted; a sort is then left to the result table's index.
  virtual bool CanStream() const { return false; }
  // Opens the inputs, so that the field types are settled, then hands each row
  // to sink (both only called when CanStream).
  virtual void OpenInputs(const TTesSQLContext&) {}
  virtual void ProduceEach(const std::function<void(TTesRow&)>&) {}
  // For a stream whose every field copies a field of the input's records: the
  // input and, per output field, the input's record field it copies (then
  // each input row's record goes into the result as it is, field by field).
  virtual TTesAO* RecordInput(std::vector<int32_t>& recordFields) {
    recordFields.clear();
    return nullptr;
  }
  // The same a row at a time, for a sorted result: the first row (first) or
  // the next one into row; false past the last.
  virtual bool ProduceNext(TTesRow&, bool /*first*/) { return false; }
  void ProvideResultTable() override;

 private:
  // A streamed result of at most this many bytes of records stays in memory,
  // its rows kept as record buffers of the result table's layout (so they read
  // back exactly as from the table), until a reader asks for the table; the
  // row stream reads the memory copy either way. A result with a BLOB field
  // always goes into its table.
  static constexpr size_t kHeldBytes = 64 * 1024;

  void OpenInMemory(const TTesSQLContext& context);
  void OpenStreaming(const TTesSQLContext& context);
  // The result table, its field types settled from rows (none when streaming).
  void CreateResult(const TTesSQLContext& context, const std::vector<TTesRow>& rows);
  void SettleFieldTypes(const std::vector<TTesRow>& rows);
  void MakeResultTable();
  // Converts row's values to the stored types and writes them into a record.
  void EncodeRow(TTesRow& row, const TTesRecordLayout& layout, uint8_t* record);
  void InsertResultRow(TTesRow& row);
  // Starts holding the streamed rows in memory; false for a result with BLOBs.
  bool StartHolding();
  // Room for one more held record, blank; null once it would pass kHeldBytes.
  uint8_t* NewHeldRecord();
  // Keeps a row in memory; false once the held rows would pass kHeldBytes.
  bool HoldRow(TTesRow& row);
  // Moves the held rows into the result table, which takes every later row.
  void StopHolding();
  // Streams the input's records field by field into the result (held, then in
  // the table when they outgrow it); false, having read nothing, when the
  // input gives no records or a field's storage differs.
  bool StreamRecords();
  static void CopyRecord(const uint8_t* from, const TTesRecordLayout& fromLayout, const std::vector<int32_t>& fields,
                         uint8_t* to, const TTesRecordLayout& toLayout);
  // Copies the held rows into the (new) result table.
  void WriteHeldRows();
  void FinishResult();
  bool ReadCurrent(TTesGetRecordResult result);
  bool ReadHeld();

  TTesDatabaseData* FTempDatabase = nullptr;
  int32_t FSession = 0;
  TTesRow FCurrent;
  std::vector<uint8_t> FBlank;
  size_t FRowCountWritten = 0;
  // the held rows: records of FHeldLayout back to back, read at FHeldPosition
  bool FHolding = false;
  TTesRecordLayout FHeldLayout;
  std::vector<uint8_t> FHeld;
  size_t FHeldPosition = 0;
  bool FOnHeldRow = false;
};

// Reads the whole row of an operator's current position.
void TesReadRow(TTesAO& source, TTesRow& row);
// Binds every condition to source and tells whether a row passes them all.
bool TesPassesConditions(const std::vector<TTesExprNode*>& conditions);
// Reorders conjuncts so that those reading no subquery come first, keeping the
// order within each group.
void TesCheapConditionsFirst(std::vector<TTesExprNode*>& conditions);
// The type and size a computed field takes from the values it received.
void TesSettleFieldType(TTesAOField& field, const std::vector<TTesRow>& rows, size_t column);

}  // namespace engine
