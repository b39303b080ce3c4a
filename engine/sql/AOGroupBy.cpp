#include "engine/sql/AOGroupBy.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "engine/sql/AOTable.h"
#include "engine/sql/AOTableExpr.h"
#include "engine/sql/Expression.h"
#include "engine/storage/TemporaryRecordManager.h"
#include "platform/core/Collation.h"

namespace engine {

TTesAOGroupBy::TTesAOGroupBy(std::unique_ptr<TTesAO> input, std::vector<int> groupFields)
    : FGroupFields(std::move(groupFields)) {
  FLeft = std::move(input);
}

void TTesAOGroupBy::BindTwice(TTesExprNode& node, TTesFieldSource& groupSource) {
  // The whole tree is bound first; done second, it would undo the aggregates' own binding to the
  // accumulated row.
  node.Bind(groupSource);
  node.ForEach([this](TTesExprNode& n) {
    if (n.Operator() >= eoSum && n.Operator() <= eoCountAll) {
      if (auto* aggregate = dynamic_cast<TTesExprNodeAggregated*>(&n)) {
        aggregate->Bind(*FAccumulatedRow);
        // An aggregate listed twice would take in each row twice, so SUM over 1 and 2 would give
        // 6.
        if (std::find(FAggregates.begin(), FAggregates.end(), aggregate) == FAggregates.end()) {
          FAggregates.push_back(aggregate);
        }
      }
    }
  });
}

void TTesAOGroupBy::Produce(const TTesSQLContext& context, std::vector<TTesRow>& rows) {
  // a grouped input is opened below, through its sorted copy
  const bool grouped = !FGroupFields.empty();
  if (!grouped) FLeft->Open(context);
  FInputFields = FLeft->Fields();
  FGroupRow = std::make_unique<TTesRowFieldSource>(FInputFields);
  FAccumulatedRow = std::make_unique<TTesRowFieldSource>(FInputFields);
  FAggregates.clear();
  for (TTesAOField& field : FFields) {
    if (field.Expression != nullptr) BindTwice(*field.Expression, *FGroupRow);
  }
  FHavingFields = FInputFields;
  for (const TTesAOField& field : FFields) {
    const bool taken = std::any_of(FInputFields.begin(), FInputFields.end(),
                                   [&](const TTesAOField& f) { return platform::SameName(f.Name, field.Name); });
    if (!taken) FHavingFields.push_back(field);
  }
  FHavingRow = std::make_unique<TTesRowFieldSource>(FHavingFields);
  if (FHaving != nullptr) BindTwice(*FHaving, *FHavingRow);

  // only the input fields something here reads are taken from the input rows,
  // which hold those alone
  std::vector<int> used;
  const bool readsAll = !UsedInputFields(used);
  FPositions.clear();
  if (!readsAll) {
    FPositions.assign(FInputFields.size(), -1);
    for (size_t k = 0; k < used.size(); ++k) FPositions[static_cast<size_t>(used[k])] = static_cast<int>(k);
    FGroupRow->SetPositions(&FPositions);
    FAccumulatedRow->SetPositions(&FPositions);
  }
  auto readRow = [&](TTesRow& row) {
    if (readsAll) {
      TesReadRow(*FLeft, row);
      return;
    }
    row.resize(used.size());
    for (size_t k = 0; k < used.size(); ++k) FLeft->GetFieldValue(used[k], row[k]);
  };

  if (!grouped) {
    EmitSingleGroup(rows, readRow);
    return;
  }
  if (!readsAll && !ReadsRowNumbers()) {
    EmitKeptGroups(context, readRow, used, rows);
    return;
  }
  EmitSortedGroups(context, readsAll, used, rows);
}

bool TTesAOGroupBy::ReadsRowNumbers() const {
  bool reads = false;
  for (TTesExprNodeAggregated* aggregate : FAggregates) {
    aggregate->ForEach([&](TTesExprNode& node) { reads = reads || node.Operator() == eoRowNum; });
  }
  return reads;
}

namespace {

// What one value of a kept group row costs in memory, roughly.
size_t KeptValueBytes(const TTesVariant& value) {
  return sizeof(TTesVariant) + static_cast<size_t>(std::max(value.DataSize(), 0));
}

// The rest of an open input, from its current row on, as rows of the fields
// read: the rows of a kept group are folded into it on the way (the callback
// says so) and skipped, the others given to the sorted copy reading this.
class TRestOfInput : public TTesAO {
 public:
  TRestOfInput(TTesAO& input, std::vector<TTesAOField> fields, std::function<void(TTesRow&)> readRow,
               std::function<bool(TTesRow&)> folded)
      : FInput(input), FReadRow(std::move(readRow)), FFolded(std::move(folded)) {
    FFields = std::move(fields);
  }
  TTesAOKind Kind() const override { return TTesAOKind::TableExpr; }
  void Open(const TTesSQLContext&) override {}
  void Close() override {}
  // the input stands on the first row not kept already
  bool First() override { return Skip(true); }
  bool Next() override { return Skip(FInput.Next()); }
  void GetFieldValue(int index, TTesVariant& value) override { value = FRow[static_cast<size_t>(index)]; }

 private:
  bool Skip(bool more) {
    for (; more; more = FInput.Next()) {
      FReadRow(FRow);
      if (!FFolded(FRow)) return true;
    }
    return false;
  }

  TTesAO& FInput;
  std::function<void(TTesRow&)> FReadRow;
  std::function<bool(TTesRow&)> FFolded;
  TTesRow FRow;
};

}  // namespace

void TTesAOGroupBy::EmitKeptGroups(const TTesSQLContext& context, const std::function<void(TTesRow&)>& readRow,
                                   const std::vector<int>& used, std::vector<TTesRow>& rows) {
  // Each group keeps its first row (the fields read) and its aggregates'
  // states, the groups in the order of the grouping fields. Once they fill the
  // budget no group is added: the rows of the groups kept are still folded in,
  // every other row goes into a copy sorted on the grouping fields, and the two
  // ordered sequences of groups (no key in both) are merged.
  std::vector<TTesAOSortField> keys;
  for (int field : FGroupFields) keys.push_back({FPositions[static_cast<size_t>(field)], false, false});
  struct TGroup {
    TTesRow First;
    std::vector<TTesExprNodeAggregated::TState> States;
  };
  std::vector<TGroup> groups;
  TTesRow row;
  const TTesRow* probe = &row;
  constexpr size_t kProbe = SIZE_MAX;
  auto rowOf = [&](size_t i) -> const TTesRow& { return i == kProbe ? *probe : groups[i].First; };
  auto less = [&](size_t a, size_t b) { return TesCompareRows(rowOf(a), rowOf(b), keys) < 0; };
  std::set<size_t, decltype(less)> order(less);
  const size_t stateBytes = FAggregates.size() * sizeof(TTesExprNodeAggregated::TState);
  size_t bytes = 0;
  bool full = false;
  int64_t rowNumber = 0;
  // folds the row into its group when it has one (or may have a new one)
  auto fold = [&](TTesRow& input) {
    probe = &input;
    auto at = order.find(kProbe);
    size_t group = 0;
    if (at != order.end()) {
      group = *at;
    } else {
      if (full) return false;
      size_t size = sizeof(TGroup) + stateBytes + 4 * sizeof(void*);
      for (const TTesVariant& value : input) size += KeptValueBytes(value);
      if (bytes + size > kTesTemporaryRecordBudget) {
        full = true;
        return false;
      }
      bytes += size;
      group = groups.size();
      groups.push_back({input, std::vector<TTesExprNodeAggregated::TState>(FAggregates.size())});
      order.insert(group);
    }
    FAccumulatedRow->SetRow(&input);
    FAccumulatedRow->SetRowNumber(++rowNumber);
    for (size_t a = 0; a < FAggregates.size(); ++a) FAggregates[a]->AccumulateInto(groups[group].States[a]);
    return true;
  };
  FLeft->Open(context);
  const std::vector<TTesAOField>& settled = FLeft->Fields();
  for (size_t i = 0; i < FInputFields.size() && i < settled.size(); ++i) {
    FInputFields[i].Type = settled[i].Type;
    FInputFields[i].Size = settled[i].Size;
  }
  bool more = FLeft->First();
  for (; more && !full; more = full ? true : FLeft->Next()) {
    readRow(row);
    fold(row);
  }

  // the groups past the budget, from the sorted copy of their rows
  std::unique_ptr<TTesAOTableExpr> sorter;
  if (more) {
    std::vector<TTesAOField> fields;
    for (int field : used) {
      TTesAOField copy = FInputFields[static_cast<size_t>(field)];
      copy.Expression = nullptr;
      copy.IsExpression = false;
      copy.SourceField = field;
      copy.Visible = true;
      fields.push_back(std::move(copy));
    }
    std::vector<TTesAOField> sorted = fields;
    for (size_t k = 0; k < sorted.size(); ++k) sorted[k].SourceField = static_cast<int>(k);
    sorter = std::make_unique<TTesAOTableExpr>(std::make_unique<TRestOfInput>(*FLeft, fields, readRow, fold));
    sorter->Fields() = std::move(sorted);
    sorter->SetSortFields(keys);
    sorter->Open(context);
  }
  struct TCloseSorter {
    std::unique_ptr<TTesAOTableExpr>& Sorter;
    ~TCloseSorter() {
      if (!Sorter) return;
      try {
        Sorter->Close();
      } catch (...) {
        // the copy's temporary table goes with the process at worst
      }
    }
  } closeSorter{sorter};

  int64_t groupNumber = 0;
  auto kept = order.begin();
  TTesRow first;
  bool inGroup = false;
  bool sortedMore = sorter && sorter->First();
  auto emitKept = [&](size_t group) {
    for (size_t a = 0; a < FAggregates.size(); ++a) FAggregates[a]->LoadState(std::move(groups[group].States[a]));
    EmitGroup(groups[group].First, ++groupNumber, rows);
  };
  int64_t sortedNumber = 0;
  TTesRow sortedRow;
  while (kept != order.end() || sortedMore) {
    if (sortedMore) TesReadRow(*sorter, sortedRow);
    // a kept group before the sorted copy's next row goes first
    if (kept != order.end() && (!sortedMore || TesCompareRows(groups[*kept].First, sortedRow, keys) < 0) && !inGroup) {
      emitKept(*kept++);
      continue;
    }
    if (!inGroup || TesCompareRows(first, sortedRow, keys) != 0) {
      if (inGroup) {
        EmitGroup(first, ++groupNumber, rows);
        inGroup = false;
        continue;  // the same sorted row is looked at again
      }
      for (TTesExprNodeAggregated* aggregate : FAggregates) aggregate->Reset();
      first = sortedRow;
      inGroup = true;
    }
    FAccumulatedRow->SetRow(&sortedRow);
    FAccumulatedRow->SetRowNumber(++sortedNumber);
    for (TTesExprNodeAggregated* aggregate : FAggregates) aggregate->Accumulate();
    sortedMore = sorter->Next();
    if (!sortedMore) {
      EmitGroup(first, ++groupNumber, rows);
      inGroup = false;
    }
  }
}

void TTesAOGroupBy::EmitSortedGroups(const TTesSQLContext& context, bool readsAll, std::vector<int> used,
                                     std::vector<TTesRow>& rows) {
  // The fields read go into a copy sorted on the grouping fields (a temporary
  // table with its index, in memory up to its budget); its rows are then read
  // in that order and folded a group at a time.
  if (readsAll) {
    used.resize(FInputFields.size());
    for (size_t i = 0; i < used.size(); ++i) used[i] = static_cast<int>(i);
    FPositions.assign(FInputFields.size(), -1);
    for (size_t k = 0; k < used.size(); ++k) FPositions[static_cast<size_t>(used[k])] = static_cast<int>(k);
    FGroupRow->SetPositions(&FPositions);
    FAccumulatedRow->SetPositions(&FPositions);
  }
  auto sorter = std::make_unique<TTesAOTableExpr>(std::move(FLeft));
  // the input goes back under this operator however the reading ends
  struct TGiveBack {
    std::unique_ptr<TTesAO>& Left;
    TTesAOTableExpr& Sorter;
    ~TGiveBack() {
      Left = Sorter.TakeInput();
      try {
        Sorter.Close();
      } catch (...) {
        // the copy's temporary table goes with the process at worst
      }
    }
  } giveBack{FLeft, *sorter};
  for (int field : used) {
    TTesAOField copy = FInputFields[static_cast<size_t>(field)];
    copy.Expression = nullptr;
    copy.IsExpression = false;
    copy.SourceField = field;
    copy.Visible = true;
    sorter->Fields().push_back(std::move(copy));
  }
  std::vector<TTesAOSortField> keys;
  for (int field : FGroupFields) keys.push_back({FPositions[static_cast<size_t>(field)], false, false});
  sorter->SetSortFields(keys);
  sorter->Open(context);
  // the input's field types are settled now that it has run
  const std::vector<TTesAOField>& settled = sorter->Left()->Fields();
  for (size_t i = 0; i < FInputFields.size() && i < settled.size(); ++i) {
    FInputFields[i].Type = settled[i].Type;
    FInputFields[i].Size = settled[i].Size;
  }

  // groups of nothing give no row
  TTesRow first;
  TTesRow row;
  bool inGroup = false;
  int64_t groupNumber = 0;
  int64_t rowNumber = 0;
  for (bool more = sorter->First(); more; more = sorter->Next()) {
    TesReadRow(*sorter, row);
    if (!inGroup || TesCompareRows(first, row, keys) != 0) {
      if (inGroup) EmitGroup(first, ++groupNumber, rows);
      for (TTesExprNodeAggregated* aggregate : FAggregates) aggregate->Reset();
      first = row;
      inGroup = true;
    }
    FAccumulatedRow->SetRow(&row);
    FAccumulatedRow->SetRowNumber(++rowNumber);
    for (TTesExprNodeAggregated* aggregate : FAggregates) aggregate->Accumulate();
  }
  if (inGroup) EmitGroup(first, ++groupNumber, rows);
}

void TTesAOGroupBy::EmitGroup(const TTesRow& groupRow, int64_t groupNumber, std::vector<TTesRow>& rows) {
  FGroupRow->SetRow(&groupRow);
  FGroupRow->SetRowNumber(groupNumber);
  TTesRow row(FFields.size());
  for (size_t i = 0; i < FFields.size(); ++i) {
    const TTesAOField& field = FFields[i];
    if (field.Expression != nullptr) {
      row[i] = field.Expression->Evaluate();
    } else {
      FGroupRow->GetFieldValue(field.SourceField, row[i]);
    }
  }
  if (FHaving != nullptr) {
    TTesRow havingRow(FInputFields.size());
    for (size_t i = 0; i < FInputFields.size(); ++i) FGroupRow->GetFieldValue(static_cast<int>(i), havingRow[i]);
    for (size_t i = FInputFields.size(); i < FHavingFields.size(); ++i) {
      const auto at = std::find_if(FFields.begin(), FFields.end(), [&](const TTesAOField& f) {
        return platform::SameName(f.Name, FHavingFields[i].Name);
      });
      havingRow.push_back(row[static_cast<size_t>(at - FFields.begin())]);
    }
    FHavingRow->SetRow(&havingRow);
    FHavingRow->SetRowNumber(groupNumber);
    if (!TTesExpression::EvaluateConjunct(*FHaving)) return;
  }
  rows.push_back(std::move(row));
}

bool TTesAOGroupBy::UsedInputFields(std::vector<int>& used) const {
  std::vector<bool> reads(FInputFields.size(), false);
  for (int field : FGroupFields) reads[static_cast<size_t>(field)] = true;
  bool known = true;
  auto visit = [&](TTesExprNode& root) {
    root.ForEach([&](TTesExprNode& node) {
      // a subquery may read any field of the row it is evaluated for
      if (node.Operator() == eoSubquery) known = false;
      if (node.Operator() != eoField) return;
      auto& field = static_cast<TTesExprNodeField&>(node);
      if (field.IsOuter()) return;
      if (field.FieldIndex() < 0 || static_cast<size_t>(field.FieldIndex()) >= FInputFields.size()) {
        known = false;
        return;
      }
      reads[static_cast<size_t>(field.FieldIndex())] = true;
    });
  };
  for (const TTesAOField& field : FFields) {
    if (field.Expression != nullptr) {
      visit(*field.Expression);
    } else if (field.SourceField >= 0 && static_cast<size_t>(field.SourceField) < reads.size()) {
      reads[static_cast<size_t>(field.SourceField)] = true;
    }
  }
  if (FHaving != nullptr) {
    // HAVING's fields past the input's are the select list's, computed here
    FHaving->ForEach([&](TTesExprNode& node) {
      if (node.Operator() == eoSubquery) known = false;
      if (node.Operator() != eoField) return;
      auto& field = static_cast<TTesExprNodeField&>(node);
      if (field.IsOuter()) return;
      if (field.FieldIndex() < 0) {
        known = false;
      } else if (static_cast<size_t>(field.FieldIndex()) < reads.size()) {
        reads[static_cast<size_t>(field.FieldIndex())] = true;
      }
    });
  }
  used.clear();
  for (size_t i = 0; i < reads.size(); ++i) {
    if (reads[i]) used.push_back(static_cast<int>(i));
  }
  return known;
}

void TTesAOGroupBy::EmitSingleGroup(std::vector<TTesRow>& rows, const std::function<void(TTesRow&)>& readRow) {
  for (TTesExprNodeAggregated* aggregate : FAggregates) aggregate->Reset();
  // COUNT(*) alone over a whole table is its record count
  const bool countsOnly = std::all_of(FAggregates.begin(), FAggregates.end(),
                                      [](TTesExprNodeAggregated* a) { return a->Operator() == eoCountAll; });
  if (countsOnly && FLeft->Kind() == TTesAOKind::Table && FLeft->Conditions().empty() && !FLeft->Distinct()) {
    const int64_t count = static_cast<TTesAOTable&>(*FLeft).BaseRecordCount();
    for (TTesExprNodeAggregated* aggregate : FAggregates) aggregate->AddCount(count);
    EmitGroup(TTesRow(FInputFields.size()), 1, rows);
    return;
  }
  // one group: the rows are folded in as they come, the first one kept
  TTesRow first(FInputFields.size());  // all NULL while no row came
  TTesRow row;
  int64_t number = 0;
  FAccumulatedRow->SetRow(&row);
  for (bool more = FLeft->First(); more; more = FLeft->Next()) {
    readRow(row);
    if (number == 0) first = row;
    FAccumulatedRow->SetRowNumber(++number);
    for (TTesExprNodeAggregated* aggregate : FAggregates) aggregate->Accumulate();
  }
  EmitGroup(first, 1, rows);
}

}  // namespace engine
