// Expansion of shared formulas (SHRFMLA) into the formulas that use them.
//
// A FORMULA whose tokens are only ptgExp (0x01, row, column) takes its tokens from
// the SHRFMLA that follows the formula at that row and column (the first cell of the
// shared range). SHRFMLA data:
//   0 first row  2 last row  4 first column  5 last column  6 reserved  7 use count
//   8 token count (16 bit)  10 tokens, then their extra data (array constants)
// Its tokens use ptgRefN/ptgAreaN, whose rows and columns are offsets from the cell
// when they are relative; expanding turns them into ptgRef/ptgArea for each formula,
// so that every formula stands on its own and a cell can be rewritten without
// breaking others. A shared formula whose tokens are not all understood is left as it
// was, with its SHRFMLA, for every cell that uses it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace exporter {

class TCells;

// The shared tokens rewritten for the cell at row and column; nothing when a token is
// not understood.
std::optional<std::vector<uint8_t>> ExpandSharedTokens(const uint8_t* tokens, size_t count, int row, int column);

// Expands every shared formula of the cell store and drops the SHRFMLA records.
void ExpandSharedFormulas(TCells& cells);

}  // namespace exporter
