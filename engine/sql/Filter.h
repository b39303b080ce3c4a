// A dataset's filter text: the Filter property with Filtered and the filter
// options, evaluated for every record the dataset's cursor reads.
//
// TTesDataSetFilter attaches to a framework dataset and answers its
// OnFilterRecord event, so it works with any cursor that filters through the
// framework's FilterRecord path (the engine's table dataset, the in-memory test
// dataset). While a record is being filtered the dataset is in its filter state
// and its fields read the record under test; the expression reads them through
// TTesDataSetFieldSource.
//
// The text is parsed as a condition with null-aware comparisons; the options make
// text comparisons and LIKE ignore case, and let a comparison with a text look at
// only as many characters as that text has (place = 'Ams' finds Amsterdam). A
// text set while the dataset is open is parsed at once, so that a mistake is
// reported where it is made and the previous filter stays; a text set while it is
// closed is parsed when the first record is filtered. The expression stays bound
// to the fields it was parsed against and is parsed again when the dataset's
// fields are no longer those (after a reopen with other fields).
//
// The filter owns the dataset's OnFilterRecord for its lifetime; a handler of the
// program's own goes into the filter's OnFilterRecord and is asked after the text
// accepted the record. The filter borrows its dataset and must not outlive it.
// Threads: as the dataset, one thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/sql/Expression.h"
#include "framework/DataSet.h"

namespace engine {

// The fields of a dataset as an expression reads them: names, types, and the
// values of the record the dataset currently shows (its filter record while
// filtering).
class TTesDataSetFieldSource : public TTesFieldSource {
 public:
  explicit TTesDataSetFieldSource(framework::TDataSet& dataSet, std::string tableName = {})
      : FDataSet(dataSet), FTableName(std::move(tableName)) {}

  int FieldCount() const override { return FDataSet.FieldCount(); }
  std::string FieldName(int index) const override;
  std::string TableName(int index) const override;
  TTesAdvancedType FieldType(int index) const override;
  void GetFieldValue(int index, TTesVariant& value) override;
  // A filter sees records one at a time, outside any result: no row numbers.
  int64_t RowNumber() const override { return 0; }

 private:
  framework::TDataSet& FDataSet;
  std::string FTableName;
};

// The engine value of a field's native form (FieldType.h); NULL as nullptr.
void TesFieldDataToVariant(framework::TFieldType fieldType, const std::string* data, TTesVariant& value);

struct TTesFilterOptions {
  bool CaseInsensitive = false;
  bool PartialCompare = false;
};

class TTesDataSetFilter {
 public:
  explicit TTesDataSetFilter(framework::TDataSet& dataSet);
  ~TTesDataSetFilter();
  TTesDataSetFilter(const TTesDataSetFilter&) = delete;
  TTesDataSetFilter& operator=(const TTesDataSetFilter&) = delete;

  const std::string& Filter() const { return FText; }
  // An empty text (or one of blanks) filters nothing. On an open dataset the text
  // is parsed now; an error leaves the previous text and filter in place. A
  // filtered open dataset moves to its first record that passes.
  void SetFilter(std::string_view text);
  TTesFilterOptions FilterOptions() const { return FOptions; }
  void SetFilterOptions(TTesFilterOptions options);
  bool Filtered() const { return FDataSet.Filtered(); }
  void SetFiltered(bool filtered) { FDataSet.SetFiltered(filtered); }

  // Asked for records the text accepted.
  framework::TDataSet::TFilterRecordEvent OnFilterRecord;

  // Whether the record the dataset shows passes the text.
  bool Accepts();

 private:
  std::unique_ptr<TTesExpression> Parse(std::string_view text) const;
  void Adopt(std::unique_ptr<TTesExpression> expression);
  bool StillBound() const;
  void Refilter();

  framework::TDataSet& FDataSet;
  mutable TTesDataSetFieldSource FSource;
  std::string FText;
  TTesFilterOptions FOptions;
  std::unique_ptr<TTesExpression> FExpression;
  // (index, name) of every field the expression reads, as bound.
  std::vector<std::pair<int, std::string>> FBound;
};

}  // namespace engine
