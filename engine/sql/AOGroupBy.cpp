#include "engine/sql/AOGroupBy.h"

#include <algorithm>

#include "engine/sql/Expression.h"
#include "platform/core/Collation.h"

namespace engine {

TTesAOGroupBy::TTesAOGroupBy(std::unique_ptr<TTesAO> input, std::vector<int> groupFields)
    : FGroupFields(std::move(groupFields)) {
  FLeft = std::move(input);
}

void TTesAOGroupBy::BindTwice(TTesExprNode& node, TTesFieldSource& groupSource) {
  node.Bind(groupSource);
  node.ForEach([this](TTesExprNode& n) {
    if (n.Operator() >= eoSum && n.Operator() <= eoCountAll) {
      if (auto* aggregate = dynamic_cast<TTesExprNodeAggregated*>(&n)) {
        aggregate->Bind(*FAccumulatedRow);
        if (std::find(FAggregates.begin(), FAggregates.end(), aggregate) == FAggregates.end()) {
          FAggregates.push_back(aggregate);
        }
      }
    }
  });
}

void TTesAOGroupBy::Produce(const TTesSQLContext& context, std::vector<TTesRow>& rows) {
  FLeft->Open(context);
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

  std::vector<TTesRow> input;
  for (bool more = FLeft->First(); more; more = FLeft->Next()) {
    TTesRow row;
    TesReadRow(*FLeft, row);
    input.push_back(std::move(row));
  }
  std::vector<TTesAOSortField> keys;
  for (int field : FGroupFields) keys.push_back({field, false, false});
  TesSortRows(input, keys);

  int64_t groupNumber = 0;
  auto emitGroup = [&](size_t first, size_t last, const TTesRow& groupRow) {
    for (TTesExprNodeAggregated* aggregate : FAggregates) aggregate->Reset();
    for (size_t i = first; i < last; ++i) {
      FAccumulatedRow->SetRow(&input[i]);
      FAccumulatedRow->SetRowNumber(static_cast<int64_t>(i) + 1);
      for (TTesExprNodeAggregated* aggregate : FAggregates) aggregate->Accumulate();
    }
    FGroupRow->SetRow(&groupRow);
    FGroupRow->SetRowNumber(++groupNumber);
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
      TTesRow havingRow = groupRow;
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
  };

  if (input.empty()) {
    // aggregates over no rows still give their one row; groups of nothing give none
    if (keys.empty()) emitGroup(0, 0, TTesRow(FInputFields.size()));
    return;
  }
  for (size_t first = 0, last = 0; first < input.size(); first = last) {
    last = first + 1;
    if (keys.empty()) {
      last = input.size();
    } else {
      while (last < input.size() && TesCompareRows(input[first], input[last], keys) == 0) ++last;
    }
    emitGroup(first, last, input[first]);
  }
}

}  // namespace engine
