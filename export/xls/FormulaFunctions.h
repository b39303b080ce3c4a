// The table of built-in worksheet functions the formula parser knows.
//
// Entries are indexed by the BIFF8 function index that the function tokens carry
// (0-367); indexes without a function hold an entry with an empty name, which no
// name matches. For each function: its name, the minimum and maximum argument
// count, the class of its result and the classes its arguments are given, one
// letter per argument (V value, R reference, A array, "-" for a function without
// arguments; an argument beyond the end of the string takes the last letter), and
// whether the function is volatile (recalculated on every change of the workbook).
// The table is constant data; lookups are safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "export/xls/FormulaToken.h"

namespace exporter {

struct TFormulaFunction {
  uint16_t Index;
  std::string_view Name;  // empty for an unused index
  uint8_t MinArgs;
  uint8_t MaxArgs;
  TOperandClass ResultClass;
  std::string_view ArgClasses;
  bool Volatile;

  // The class letter of the argument at 0-based position argument.
  char ArgClassLetter(int argument) const;
  bool FixedArgCount() const { return MinArgs == MaxArgs; }
};

constexpr int kFormulaFunctionCount = 368;

// The entry at a function index, or nullptr when the index is out of range or unused.
const TFormulaFunction* FunctionByIndex(uint16_t index);
// The function of an upper-case name (exact comparison), or nullptr.
const TFormulaFunction* FunctionByName(std::string_view name);

}  // namespace exporter
