// tessql's .check, .tables and .pages on whole databases, through the binary.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/core/ByteOrder.h"
#include "tests/tools/tessql/TessqlProcess.h"

namespace tools {
namespace {

using testing::MakeTempFolder;
using testing::Quote;
using testing::Slurp;
using testing::TessqlBinary;

struct TRun {
  int Status = -1;
  std::string Out;
};

class TessqlCheck : public ::testing::Test {
 protected:
  void SetUp() override { FFolder = MakeTempFolder("tessql-check"); }
  void TearDown() override { std::filesystem::remove_all(FFolder); }
  std::string File(const std::string& leaf) const { return FFolder + "/" + leaf; }

  // Arguments are plain words here (the folder comes from mkdtemp).
  TRun Run(const std::string& arguments) {
    std::string binary = TessqlBinary();
    std::string out = File("stdout");
    // Each run overwrites the same stdout file, so its text is read back before returning. With
    // /dev/null as input, tessql meets the end of its input at once and cannot wait for a
    // terminal.
    int raw = std::system((binary + " " + arguments + " >" + out + " 2>/dev/null </dev/null").c_str());
    // system() returns a wait status, not an exit code; WEXITSTATUS means something only after
    // WIFEXITED, and -1 stands for the rest.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out)};
  }

  std::string FFolder;
};

// "a||b" gives three fields with an empty one in the middle, but "a|" gives only one and an empty
// line none, so callers check the size before indexing.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '|');) fields.push_back(field);
  return fields;
}

TEST_F(TessqlCheck, ANewDatabaseListsItsSystemFilesAndIsSound) {
  std::string name = File("F");
  ASSERT_EQ(Run("--create --page-size 4096 --extent-pages 4 --max-connections 1 " + name).Status, 0);
  TRun pages = Run(name + " .pages");
  ASSERT_EQ(pages.Status, 0);
  std::vector<std::vector<std::string>> lines;
  std::stringstream in(pages.Out);
  for (std::string line; std::getline(in, line);) lines.push_back(Fields(line));
  ASSERT_EQ(lines.size(), 6u);
  const char* types[] = {"PFS Page",       "EAM Page", "FileSystemDirectory Page", "ActiveSessionList Page",
                         "TableList Page", "free"};
  for (size_t i = 0; i < 6; ++i) {
    ASSERT_GE(lines[i].size(), 2u);
    EXPECT_EQ(lines[i][0], std::to_string(i));
    EXPECT_EQ(lines[i][1], types[i]);
  }
  // The directory's content: id 2 (sessions file, page 3) before id 1 (table list, page 4).
  std::string bytes = Slurp(name);
  // Page 2, the directory in the listing above, starts at 380 + 8192 = 8572, and the bytes checked
  // here start 40 further on, at 8612.
  const size_t directory = 380 + 2 * 4096 + 40;
  // An entry is a one-byte id and a four-byte page number, so two take 10 bytes: the first at
  // offsets 10 to 14, the second at 15 to 19.
  EXPECT_EQ(platform::ReadI32(&bytes[directory + 1]), 10);  // stored size: two entries
  EXPECT_EQ(bytes[directory + 10], 2);
  EXPECT_EQ(platform::ReadI32(&bytes[directory + 11]), 3);
  EXPECT_EQ(bytes[directory + 15], 1);
  EXPECT_EQ(platform::ReadI32(&bytes[directory + 16]), 4);
  TRun check = Run(name + " .check .tables");
  EXPECT_EQ(check.Status, 0);
  // The new database has no tables, so .tables prints nothing and the whole output is .check's one
  // line.
  EXPECT_EQ(check.Out, "ok\n");
}

TEST_F(TessqlCheck, DamageIsReportedWithANonZeroExit) {
  std::string name = File("damaged.tdb");
  ASSERT_EQ(Run("--create --page-size 4096 --extent-pages 4 " + name).Status, 0);
  std::string bytes = Slurp(name);
  // The table list's page now claims to be a record page.
  platform::WriteU16(&bytes[380 + 4 * 4096 + 8], 10);
  // The temporary stream is flushed and closed at the end of this statement, so the next run reads
  // the complete file.
  std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
  TRun check = Run(name + " .check");
  EXPECT_NE(check.Status, 0);
  EXPECT_NE(check.Out.find("page 4 of the table list is a TableRecord Page"), std::string::npos) << check.Out;
  EXPECT_EQ(check.Out.find("ok\n"), std::string::npos);
}

}  // namespace
}  // namespace tools
