// TTesAOTable: the leaf operator of one named table. Its result is the base
// table itself: a cursor on it whose current index gives the sort and whose row
// predicate is the conjunction of the conditions placed on it. Nothing is copied,
// so a query whose top operator this is stays live (editable through the cursor).
//
// Order: the sort fields select a stored index with the same fields,
// directions and case rules; otherwise a cursor-private index
// "TEMPORARY_INDEX_<n>" is built (ORDER BY compares with case, so a stored
// case-insensitive index never serves it). With DISTINCT (under a TOP; a live
// result is never DISTINCT) the sort takes every visible field as well and
// First / Next give only the first row of each run of equal visible values.
//
// Key range: a condition "field = constant" on the leading field of the index in
// use (or, without a sort, of any stored index) starts the scan with FindKey and
// ends it when the leading field changes (after its one row, when the index is
// unique on that field alone); the conditions are still tested on every row, so
// the range only narrows the scan.
//
// Output fields: the select list's fields first (visible, in list order), then
// the remaining table fields hidden; SourceField is the table's field number.
//
// The table is opened when the operator is made (the plan needs its fields) and
// closed with the operator, which drops its temporary indexes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/AO.h"
#include "engine/sql/TableRowSource.h"

namespace engine {

class TTesAOTable : public TTesAO {
 public:
  // Opens the table; failure is 10303 with the engine's message.
  TTesAOTable(const TTesSQLContext& context, const TTesSQLTableName& name);
  ~TTesAOTable() override;

  TTesAOKind Kind() const override { return TTesAOKind::Table; }
  bool IsBaseTableLeaf() const override { return true; }
  const TTesSQLTableName& Name() const { return FName; }
  TTesTableData& Table() const { return *FTable; }
  // The qualifier its fields answer to: the alias, else the table name.
  const std::string& Qualifier() const { return FQualifier; }
  int64_t BaseRecordCount();
  // The stored index whose order is the sort's ("" without a sort, or when a
  // temporary index is to be built); told before the operator is opened.
  std::string StoredSortIndex() const;

  void Open(const TTesSQLContext& context) override;
  void Close() override;
  bool First() override;
  bool Next() override;
  void GetFieldValue(int index, TTesVariant& value) override;
  const uint8_t* CurrentRecord(const TTesRecordLayout*& layout) override;

  // The row predicate of the live result: whether a record buffer of this table
  // passes the conditions.
  bool Accepts(const uint8_t* buffer);
  // The key range in use: empty when the whole index is scanned.
  const std::vector<TTesVariant>& KeyRange() const { return FRangeKey; }
  // The fields DISTINCT compares (table field numbers); empty without DISTINCT.
  const std::vector<int>& DistinctFields() const { return FDistinctFields; }

 private:
  void ChooseIndex();
  bool ConditionsReadOnlyTheRow() const;
  void ChooseRange();
  bool InRange();
  // Steps from the current record (result of the last move) to the first one
  // that is shown.
  bool Settle(TTesGetRecordResult result);
  bool SameAsPrevious();

  TTesSQLTableName FName;
  std::string FQualifier;
  TTesTableData* FTable = nullptr;
  std::unique_ptr<TTesTableRowSource> FSource;
  std::vector<std::string> FTemporaryIndexes;
  std::vector<TTesVariant> FRangeKey;
  bool FRangeCaseInsensitive = false;
  // the range's index is unique on its one field: the range holds one row at most
  bool FRangeUnique = false;
  int FRangeField = -1;
  std::vector<int> FDistinctFields;
  // The table judged the records by the conditions while the temporary index
  // was built (ConditionsReadOnlyTheRow).
  bool FJudgedByTable = false;
  TTesRow FPrevious;
  bool FHasPrevious = false;
};

}  // namespace engine
