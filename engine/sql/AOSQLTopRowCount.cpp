/*
 * Copies a window of the input's rows into the temporary result, counting from 1 and stopping once
 * enough are kept. With count 2 and first 3, rows 1 and 2 are skipped, 3 and 4 are kept, and row 5
 * is not read.
 */
#include "engine/sql/AOSQLTopRowCount.h"

namespace engine {

TTesAOSQLTopRowCount::TTesAOSQLTopRowCount(std::unique_ptr<TTesAO> input, int64_t rowCount, int64_t firstRow)
    : FRowCount(rowCount), FFirstRow(firstRow < 1 ? 1 : firstRow) {
  FLeft = std::move(input);
  FFields = FLeft->Fields();
  for (size_t i = 0; i < FFields.size(); ++i) {
    FFields[i].Expression = nullptr;
    FFields[i].SourceField = static_cast<int>(i);
  }
}

void TTesAOSQLTopRowCount::Produce(const TTesSQLContext& context, std::vector<TTesRow>& rows) {
  FLeft->Open(context);
  if (FRowCount <= 0) return;
  int64_t number = 0;
  for (bool more = FLeft->First(); more; more = FLeft->Next()) {
    if (++number < FFirstRow) continue;
    TTesRow row;
    TesReadRow(*FLeft, row);
    rows.push_back(std::move(row));
    if (static_cast<int64_t>(rows.size()) >= FRowCount) break;
  }
}

}  // namespace engine
