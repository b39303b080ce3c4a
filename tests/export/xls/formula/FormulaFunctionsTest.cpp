// The function table against the BIFF8 function indexes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "export/xls/FormulaFunctions.h"

namespace exporter {
namespace {

// In Args, V, R and A stand for value, reference and array, one letter for each argument, and "-"
// for a function without arguments.
TEST(FormulaFunctions, IndexesAndShapes) {
  const struct {
    uint16_t Index;
    const char* Name;
    int Min, Max;
    TOperandClass Result;
    const char* Args;
    bool Volatile;
  } cases[] = {
      {0, "COUNT", 0, 30, TOperandClass::Value, "R", false},
      {1, "IF", 2, 3, TOperandClass::Reference, "VRR", false},
      {4, "SUM", 0, 30, TOperandClass::Value, "R", false},
      {19, "PI", 0, 0, TOperandClass::Value, "-", false},
      {27, "ROUND", 2, 2, TOperandClass::Value, "VV", false},
      {29, "INDEX", 2, 4, TOperandClass::Reference, "RVVV", false},
      {34, "TRUE", 0, 0, TOperandClass::Value, "-", false},
      {63, "RAND", 0, 0, TOperandClass::Value, "-", true},
      {74, "NOW", 0, 0, TOperandClass::Value, "-", true},
      {78, "OFFSET", 3, 5, TOperandClass::Reference, "RVVVV", true},
      {83, "TRANSPOSE", 1, 1, TOperandClass::Array, "A", false},
      {100, "CHOOSE", 2, 30, TOperandClass::Reference, "VR", false},
      {102, "VLOOKUP", 3, 4, TOperandClass::Value, "VRRV", false},
      {148, "INDIRECT", 1, 2, TOperandClass::Reference, "VV", true},
      {165, "MMULT", 2, 2, TOperandClass::Array, "AA", false},
      {221, "TODAY", 0, 0, TOperandClass::Value, "-", true},
      {252, "FREQUENCY", 2, 2, TOperandClass::Array, "RR", false},
      {261, "ERROR.TYPE", 1, 1, TOperandClass::Value, "V", false},
      {336, "CONCATENATE", 0, 30, TOperandClass::Value, "V", false},
      {367, "VARA", 1, 30, TOperandClass::Value, "R", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TFormulaFunction* byName = FunctionByName(c.Name);
    ASSERT_NE(byName, nullptr);
    // Compares pointers: both lookups have to lead to the same table entry, not to equal copies.
    EXPECT_EQ(byName, FunctionByIndex(c.Index));
    EXPECT_EQ(byName->Index, c.Index);
    EXPECT_EQ(byName->MinArgs, c.Min);
    EXPECT_EQ(byName->MaxArgs, c.Max);
    EXPECT_EQ(byName->ResultClass, c.Result);
    EXPECT_EQ(byName->ArgClasses, c.Args);
    EXPECT_EQ(byName->Volatile, c.Volatile);
  }
}

TEST(FormulaFunctions, UnusedIndexesAndUnknownNames) {
  // Indexes 53-55 and 79-81 hold no worksheet function; 368 is past the table.
  for (uint16_t index : {53, 54, 55, 79, 80, 81, 84, 85, 368, 0xFFFF})
    EXPECT_EQ(FunctionByIndex(index), nullptr) << index;
  // Names match exactly, with no change of case, trimming or prefix search. The parser accepts
  // "=sum(1)", so the name must be in capitals before it gets here.
  for (const char* name : {"", "sum", "NOSUCH", "SUM ", "ERROR"}) EXPECT_EQ(FunctionByName(name), nullptr) << name;
}

TEST(FormulaFunctions, EveryNameIsUniqueAndFindsItsOwnEntry) {
  std::set<std::string> names;
  int used = 0;
  for (int i = 0; i < kFormulaFunctionCount; ++i) {
    const TFormulaFunction* f = FunctionByIndex(static_cast<uint16_t>(i));
    // Gaps in the index range are null and are skipped, so the checks below see real entries only.
    if (!f) continue;
    ++used;
    // insert reports false for a name already in the set, which would mean that two indexes share
    // a name and one could not be reached by it.
    EXPECT_TRUE(names.insert(std::string(f->Name)).second) << f->Name;
    EXPECT_EQ(FunctionByName(f->Name), f);
    EXPECT_LE(f->MinArgs, f->MaxArgs) << f->Name;
    EXPECT_FALSE(f->ArgClasses.empty()) << f->Name;
    // Another letter would have no meaning as an operand class.
    EXPECT_EQ(f->ArgClasses.find_first_not_of("VRA-"), std::string_view::npos) << f->Name;
  }
  // Pins the number of filled entries, so a function lost from the table or added to it shows up
  // here and this number has to change with it.
  EXPECT_EQ(used, 247);
}

TEST(FormulaFunctions, ArgumentsPastTheLettersTakeTheLastOne) {
  const TFormulaFunction* npv = FunctionByName("NPV");  // "VR"
  ASSERT_NE(npv, nullptr);
  // NPV has two letters: argument 0 takes V, argument 1 takes R, and every later one repeats R, up
  // to index 29 for a thirtieth argument.
  EXPECT_EQ(npv->ArgClassLetter(0), 'V');
  EXPECT_EQ(npv->ArgClassLetter(1), 'R');
  EXPECT_EQ(npv->ArgClassLetter(29), 'R');
  // The "-" is returned like any other letter, so a caller can ask about a function without
  // arguments and still gets an answer.
  EXPECT_EQ(FunctionByName("PI")->ArgClassLetter(0), '-');
}

}  // namespace
}  // namespace exporter
