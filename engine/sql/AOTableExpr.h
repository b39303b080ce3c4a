// TTesAOTableExpr: computed fields over one input. For each input row, in input
// order, every output field is either copied from an input field (SourceField)
// or computed by its expression, bound to the input; the rows form a temporary
// result table. It also carries the projection, DISTINCT and ORDER BY of a
// non-live single-table query, and of any query over joins.
#pragma once

#include <memory>

#include "engine/sql/AO.h"

namespace engine {

class TTesAOTableExpr : public TTesAOMaterialized {
 public:
  explicit TTesAOTableExpr(std::unique_ptr<TTesAO> input) { FLeft = std::move(input); }
  TTesAOKind Kind() const override { return TTesAOKind::TableExpr; }
  // Sorts the result on output fields directly (ORDER BY goes through SetOrder).
  void SetSortFields(std::vector<TTesAOSortField> fields) { FSort = std::move(fields); }
  // Gives the input back (once the result is made, before Close).
  std::unique_ptr<TTesAO> TakeInput() { return std::move(FLeft); }

 protected:
  void Produce(const TTesSQLContext& context, std::vector<TTesRow>& rows) override;
  // Copied fields only and no DISTINCT: the rows stream into the result.
  bool CanStream() const override;
  void OpenInputs(const TTesSQLContext& context) override;
  void ProduceEach(const std::function<void(TTesRow&)>& sink) override;
  TTesAO* RecordInput(std::vector<int32_t>& recordFields) override;
  bool ProduceNext(TTesRow& row, bool first) override;
  // A copied field: OpenInputs gave it its source's type and size.
  bool TypeFromSource(size_t field) const override;
};

}  // namespace engine
