// TTesAOSQLTopRowCount: TOP count [, first]: at most count rows of its input,
// starting with row number first (from 1), in the input's order. The input is
// read only as far as the limit needs.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/sql/AO.h"

namespace engine {

class TTesAOSQLTopRowCount : public TTesAOMaterialized {
 public:
  // Copies the input's fields; firstRow below 1 counts as 1.
  TTesAOSQLTopRowCount(std::unique_ptr<TTesAO> input, int64_t rowCount, int64_t firstRow);
  TTesAOKind Kind() const override { return TTesAOKind::TopRowCount; }
  int64_t RowCount() const { return FRowCount; }
  int64_t FirstRow() const { return FFirstRow; }

 protected:
  void Produce(const TTesSQLContext& context, std::vector<TTesRow>& rows) override;

 private:
  int64_t FRowCount;
  int64_t FFirstRow;
};

}  // namespace engine
