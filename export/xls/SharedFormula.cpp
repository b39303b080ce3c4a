/*
 * Shared formulas are expanded in stages, so that one is expanded for all the formulas that use it
 * or for none. First the formulas carrying a SHRFMLA trailer are collected by cell; then ptgExp
 * formulas are matched to them and expanded into a side map while the records stay untouched; last
 * the results are stored and the trailers removed. ExpandSharedTokens steps through a copy of the
 * tokens by the sizes TokenSize gives, so one wrong size would misread everything after it.
 */
#include "export/xls/SharedFormula.h"

#include <map>

#include "export/xls/Cells.h"
#include "platform/core/ByteOrder.h"

namespace exporter {

using platform::ReadU16;
using platform::WriteU16;

namespace {

namespace ptg {
constexpr uint8_t Exp = 0x01, Str = 0x17, Extended = 0x18, Attr = 0x19, Err = 0x1C, Bool = 0x1D, Int = 0x1E, Num = 0x1F;
// Operand tokens by their reference-class id.
constexpr uint8_t Array = 0x20, Func = 0x21, FuncVar = 0x22, Name = 0x23, Ref = 0x24, Area = 0x25, MemArea = 0x26,
                  MemErr = 0x27, MemNoMem = 0x28, MemFunc = 0x29, RefErr = 0x2A, AreaErr = 0x2B, RefN = 0x2C,
                  AreaN = 0x2D, NameX = 0x39, Ref3d = 0x3A, Area3d = 0x3B, RefErr3d = 0x3C, AreaErr3d = 0x3D;
constexpr uint8_t AttrChoose = 0x04;
}  // namespace ptg

namespace shr {
constexpr size_t TokenCount = 8, Tokens = 10;
}

namespace fml {
constexpr size_t Expression = TFormulaRecord::FixedSize;
}  // namespace fml

constexpr uint16_t RowRelative = 0x8000, ColumnRelative = 0x4000, ColumnMask = 0x00FF;

// Size of the token at p (its id included), or 0 when it is not understood.
size_t TokenSize(const uint8_t* p, size_t left) {
  // The caller guarantees at least one byte. The size returned may exceed left, which the caller
  // checks.
  const uint8_t id = p[0];
  if (id >= 0x03 && id <= 0x16) return 1;  // operators, parentheses, missing argument
  switch (id) {
    case ptg::Str: {
      if (left < 3) return 0;
      // Five 16-bit characters take 3 + 5 * 2 = 13 bytes.
      return 3 + p[1] * ((p[2] & 0x01) ? 2u : 1u);
    }
    case ptg::Attr: {
      if (left < 4) return 0;
      // The jump table has one offset more than the stated number of choices: 3 choices give 4 + 2
      // * 4 = 12 bytes.
      if (p[1] & ptg::AttrChoose) return 4 + 2u * (ReadU16(p + 2) + 1u);
      return 4;
    }
    case ptg::Err:
    case ptg::Bool: return 2;
    case ptg::Int: return 3;
    case ptg::Num: return 9;
    default: break;
  }
  if (id < 0x20 || id > 0x7F) return 0;
  // Folds the three operand classes onto one id: 0x44 and 0x64 both become 0x24, ptgRef.
  switch (static_cast<uint8_t>((id & 0x1F) | 0x20)) {
    case ptg::Array: return 8;
    case ptg::Func: return 3;
    case ptg::FuncVar: return 4;
    case ptg::Name: return 5;
    case ptg::Ref:
    case ptg::RefErr:
    case ptg::RefN: return 5;
    case ptg::Area:
    case ptg::AreaErr:
    case ptg::AreaN: return 9;
    case ptg::MemArea:
    case ptg::MemErr:
    case ptg::MemNoMem: return 7;
    case ptg::MemFunc: return 3;
    case ptg::NameX:
    case ptg::Ref3d:
    case ptg::RefErr3d: return 7;
    case ptg::Area3d:
    case ptg::AreaErr3d: return 11;
    default: return 0;
  }
}

// A row and a column word of ptgRefN/ptgAreaN made absolute for the cell.
void Place(uint8_t* rowAt, uint8_t* colAt, int row, int column) {
  uint16_t r = ReadU16(rowAt);
  uint16_t c = ReadU16(colAt);
  // Both flags sit in the column word, the row's too. Offsets are signed and wrap: row 10 with
  // 0xFFFF gives 9, and column 0 with 0xFF gives 255. The flags are kept, so the reference stays
  // relative in the result.
  if (c & RowRelative) r = static_cast<uint16_t>(row + static_cast<int16_t>(r));
  if (c & ColumnRelative) {
    const int col = (column + static_cast<int8_t>(c & ColumnMask)) & 0xFF;
    c = static_cast<uint16_t>((c & ~ColumnMask) | col);
  }
  WriteU16(rowAt, r);
  WriteU16(colAt, c);
}

}  // namespace

std::optional<std::vector<uint8_t>> ExpandSharedTokens(const uint8_t* tokens, size_t count, int row, int column) {
  std::vector<uint8_t> out(tokens, tokens + count);
  size_t i = 0;
  while (i < count) {
    const size_t size = TokenSize(&out[i], count - i);
    if (size == 0 || i + size > count) return std::nullopt;
    const uint8_t id = out[i];
    if (id >= 0x20) {
      const uint8_t base = static_cast<uint8_t>((id & 0x1F) | 0x20);
      const auto cls = static_cast<uint8_t>(id & 0x60);
      // The new token has the size of the old one, so rewriting in place leaves the token count
      // valid. The class bits survive: 0x4C becomes 0x44.
      if (base == ptg::RefN) {
        Place(&out[i + 1], &out[i + 3], row, column);
        out[i] = static_cast<uint8_t>(cls | (ptg::Ref & 0x1F));
      } else if (base == ptg::AreaN) {
        // An area stores both rows before both columns, so the first row at 1 pairs with the
        // column at 5, and the last row at 3 with the column at 7.
        Place(&out[i + 1], &out[i + 5], row, column);
        Place(&out[i + 3], &out[i + 7], row, column);
        out[i] = static_cast<uint8_t>(cls | (ptg::Area & 0x1F));
      }
    } else if (id == ptg::Exp || id == ptg::Extended) {
      return std::nullopt;
    }
    i += size;
  }
  return out;
}

void ExpandSharedFormulas(TCells& cells) {
  struct THost {
    TFormulaRecord* formula;
    size_t trailer;
    std::vector<TFormulaRecord*> users;
    bool ok = true;
  };
  std::map<std::pair<int, int>, THost> hosts;
  std::vector<TFormulaRecord*> formulas;
  cells.ForEachCell([&](TCellRecord& cell) {
    if (cell.Id() != rid::Formula) return;
    auto& f = static_cast<TFormulaRecord&>(cell);
    formulas.push_back(&f);
    for (size_t t = 0; t < f.TrailerCount(); ++t)
      if (f.TrailerAt(t).Id() == rid::ShrFmla && f.TrailerAt(t).Data().size() >= shr::Tokens)
        hosts[{f.Row(), f.Column()}] = THost{&f, t, {}, true};
  });
  if (hosts.empty()) return;
  // Which formula uses which shared formula, and whether all of them can be expanded.
  std::map<TFormulaRecord*, std::vector<uint8_t>> expanded;
  for (TFormulaRecord* f : formulas) {
    const auto& d = f->Data();
    // The 5 bytes are the ptgExp id, a row and a column; with the 2-byte length in front the
    // expression needs 7.
    if (d.size() < fml::Expression + 7 || ReadU16(&d[fml::Expression]) != 5 || d[fml::Expression + 2] != ptg::Exp)
      continue;
    auto host = hosts.find({ReadU16(&d[fml::Expression + 3]), ReadU16(&d[fml::Expression + 5])});
    if (host == hosts.end()) continue;
    host->second.users.push_back(f);
    const auto& s = host->second.formula->TrailerAt(host->second.trailer).Data();
    const size_t count = ReadU16(&s[shr::TokenCount]);
    if (shr::Tokens + count > s.size()) {
      // One failure spares the whole group: results already expanded for other users stay unused
      // in the map.
      host->second.ok = false;
      continue;
    }
    auto tokens = ExpandSharedTokens(&s[shr::Tokens], count, f->Row(), f->Column());
    if (!tokens) {
      host->second.ok = false;
      continue;
    }
    std::vector<uint8_t> expression(2);
    WriteU16(&expression[0], static_cast<uint16_t>(count));
    expression.insert(expression.end(), tokens->begin(), tokens->end());
    // The constants behind the tokens are copied along, since array tokens take their values from
    // there.
    expression.insert(expression.end(), s.begin() + static_cast<std::ptrdiff_t>(shr::Tokens + count), s.end());
    expanded[f] = std::move(expression);
  }
  for (auto& [where, host] : hosts) {
    if (!host.ok) continue;
    for (TFormulaRecord* f : host.users) {
      // Deferred to here because only now is it known that no user of this host failed.
      f->SetExpression(expanded[f]);
      f->SetOptions(static_cast<uint16_t>(f->Options() & ~TFormulaRecord::SharedFlag));
    }
    // Comes after its users are rewritten, as their old ptgExp tokens depended on this trailer. A
    // host without users loses it as well.
    host.formula->RemoveTrailer(host.trailer);
  }
}

}  // namespace exporter
