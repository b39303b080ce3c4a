// Compiled formulas read back by a real reader: xlrd's formula decompiler turns our
// token bytes back into text, independently of our own renderer.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "FakeFormulaContext.h"
#include "export/xls/FormulaParser.h"

namespace exporter {
namespace {

using testing::TFakeFormulaContext;

// Reads hex token lines from argv[1] and prints one decompiled formula per line.
constexpr const char* kDecompiler = R"(
import sys, xlrd.book, xlrd.formula
bk = xlrd.book.Book()
bk.biff_version = 80
bk.logfile = sys.stderr
bk.verbosity = 0
for line in open(sys.argv[1]):
    data = bytes.fromhex(line.strip())
    print(xlrd.formula.decompile_formula(bk, data, len(data), xlrd.formula.FMLA_TYPE_CELL, browx=0, bcolx=0))
)";

// Runs the command through the shell and returns what it wrote to standard output; standard error
// is not captured. A non-zero status is appended as text, so a script that fails after printing
// the right lines still breaks the comparison. If the pipe cannot be opened, the result is empty.
std::string RunCapture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int status = pclose(pipe);
  if (status != 0) out += "\n(exit status " + std::to_string(status) + ")";
  return out;
}

TEST(FormulaPeer, XlrdDecompilesOurTokens) {
  // xlrd writes every number as a float and drops the space attributes.
  const struct {
    const char* Formula;
    const char* Decompiled;
  } cases[] = {
      {"=A1", "A1"},
      {"=$B$2", "$B$2"},
      {"=$A1:B$2", "$A1:B$2"},
      {"=SUM(A1:B2)+1", "SUM(A1:B2)+1.0"},
      {"=PI()", "PI()"},
      {"=SUM(1,,2)", "SUM(1.0,,2.0)"},
      {"=70000", "70000.0"},
      {"=1.5", "1.5"},
      {"=-2^2", "-2.0^2.0"},
      {"=1 <= 2", "1.0<=2.0"},
      {"=1<>2", "1.0<>2.0"},
      {"=\"a\"\"b\"&\"\xE2\x82\xAC\"", "\"a\"\"b\"&\"\xE2\x82\xAC\""},
      {"=true", "TRUE"},
      {"=IF(A1,B1,C1)", "IF(A1,B1,C1)"},
      {"=MMULT(A1:B2,A1:B2)", "MMULT(A1:B2,A1:B2)"},
      {"=ROUND(10%,2)", "ROUND(10.0%,2.0)"},
      {"=VLOOKUP(A1,B1:C9,2,FALSE)", "VLOOKUP(A1,B1:C9,2.0,FALSE)"},
  };
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array, not a pointer
  // to a literal.
  char dir[] = "/tmp/zindo-formula-peer-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string script = std::string(dir) + "/decompile.py";
  const std::string input = std::string(dir) + "/tokens.txt";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before Python starts.
  std::ofstream(script) << kDecompiler;
  {
    // Closed by the end of the inner block, so the reader does not find a half-flushed file.
    std::ofstream tokens(input);
    for (const auto& c : cases) {
      TFakeFormulaContext context;
      const std::vector<uint8_t> expression = TParseString::Parse(c.Formula, context);
      char hex[4];
      // Starts at 2 to skip the byte count in front of the tokens: 03 00 1E 07 00 is sent as
      // 1E0700.
      for (size_t i = 2; i < expression.size(); ++i) {
        std::snprintf(hex, sizeof hex, "%02X", expression[i]);
        tokens << hex;
      }
      tokens << "\n";
    }
  }
  const std::string output = RunCapture("/usr/bin/python3 " + script + " " + input);
  std::string expected;
  for (const auto& c : cases) expected += std::string(c.Decompiled) + "\n";
  EXPECT_EQ(output, expected);
  std::remove(script.c_str());
  std::remove(input.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace exporter
