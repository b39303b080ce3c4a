/*
 * Builds each output row from one input row, either by copying input fields or by evaluating
 * expressions. Produce handles both sorts of field and collects all rows, while ProduceEach and
 * ProduceNext deliver rows one at a time and handle copied fields alone, which CanStream checks.
 * OpenInputs has to run before rows are read, as it opens the input and refreshes the copied
 * fields' types.
 */
#include "engine/sql/AOTableExpr.h"

#include <algorithm>

namespace engine {

bool TTesAOTableExpr::CanStream() const {
  if (FDistinct) return false;
  return std::all_of(FFields.begin(), FFields.end(),
                     [](const TTesAOField& field) { return field.Expression == nullptr && field.SourceField >= 0; });
}

bool TTesAOTableExpr::TypeFromSource(size_t field) const {
  return FFields[field].Expression == nullptr && FFields[field].SourceField >= 0;
}

void TTesAOTableExpr::OpenInputs(const TTesSQLContext& context) {
  FLeft->Open(context);
  // an input that computes its fields knows their types only once it has run
  for (TTesAOField& field : FFields) {
    if (field.Expression != nullptr || field.SourceField < 0) continue;
    const TTesAOField& source = FLeft->Fields()[static_cast<size_t>(field.SourceField)];
    field.Type = source.Type;
    field.Size = source.Size;
  }
}

void TTesAOTableExpr::ProduceEach(const std::function<void(TTesRow&)>& sink) {
  // One row is reused for every call, so a sink may change it but must not keep a reference to it.
  TTesRow row(FFields.size());
  for (bool more = FLeft->First(); more; more = FLeft->Next()) {
    for (size_t i = 0; i < FFields.size(); ++i) FLeft->GetFieldValue(FFields[i].SourceField, row[i]);
    sink(row);
  }
}

// Maps output fields straight to table field numbers: if output 0 copies input field 2, whose
// SourceField is 7, the entry is 7. One computed field makes the whole mapping unavailable.
TTesAO* TTesAOTableExpr::RecordInput(std::vector<int32_t>& recordFields) {
  recordFields.clear();
  if (!FLeft->IsBaseTableLeaf()) return nullptr;
  recordFields.reserve(FFields.size());
  // the table operator's fields name the table's field numbers
  for (const TTesAOField& field : FFields) {
    if (field.Expression != nullptr || field.SourceField < 0) return nullptr;
    recordFields.push_back(FLeft->Fields()[static_cast<size_t>(field.SourceField)].SourceField);
  }
  return FLeft.get();
}

bool TTesAOTableExpr::ProduceNext(TTesRow& row, bool first) {
  if (!(first ? FLeft->First() : FLeft->Next())) return false;
  row.resize(FFields.size());
  for (size_t i = 0; i < FFields.size(); ++i) FLeft->GetFieldValue(FFields[i].SourceField, row[i]);
  return true;
}

void TTesAOTableExpr::Produce(const TTesSQLContext& context, std::vector<TTesRow>& rows) {
  OpenInputs(context);
  for (TTesAOField& field : FFields) {
    // Bound after OpenInputs, when the input's field types are known.
    if (field.Expression != nullptr) field.Expression->Bind(*FLeft);
  }
  for (bool more = FLeft->First(); more; more = FLeft->Next()) {
    TTesRow row(FFields.size());
    for (size_t i = 0; i < FFields.size(); ++i) {
      const TTesAOField& field = FFields[i];
      if (field.Expression != nullptr) {
        row[i] = field.Expression->Evaluate();
      } else {
        FLeft->GetFieldValue(field.SourceField, row[i]);
      }
    }
    rows.push_back(std::move(row));
  }
}

}  // namespace engine
