#include "engine/sql/AOTableExpr.h"

namespace engine {

void TTesAOTableExpr::Produce(const TTesSQLContext& context, std::vector<TTesRow>& rows) {
  FLeft->Open(context);
  for (TTesAOField& field : FFields) {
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
