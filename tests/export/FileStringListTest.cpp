/*
 * Checks the list of lines that collects text in memory and saves it to a file. Text is appended
 * to a pending line, which becomes a counted line once completed; saving writes the lines with CR
 * LF ends. The saving tests cover what must survive a replacement, namely permissions, symbolic
 * links and hard links, and which error is raised when creating or writing fails.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "WriterTestSupport.h"
#include "export/FileStringList.h"

namespace exporter {
namespace {

using testing::ReadFile;
using testing::TScratchFolder;
using testing::WriteFile;

// Count leaves out the pending text until CompleteLine closes it. Completing with nothing pending
// adds an empty line, which is why Text shows two line ends in a row.
TEST(FileStringList, PendingLineAndCompletedLines) {
  TFileStringList list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Text(), "");
  list.Append("a");
  list.Append(",b");
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Pending(), "a,b");
  list.CompleteLine(",c");
  list.CompleteLine();
  list.Add("last");
  EXPECT_EQ(list.Pending(), "");
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Line(0), "a,b,c");
  EXPECT_EQ(list.Line(1), "");
  EXPECT_EQ(list.Line(2), "last");
  EXPECT_EQ(list.Text(), "a,b,c\r\n\r\nlast\r\n");
  // Add completes a pending line first.
  list.Append("open");
  list.Add("next");
  EXPECT_EQ(list.Line(3), "open");
  EXPECT_EQ(list.Line(4), "next");
}

TEST(FileStringList, SaveReplacesTheFileAndLeavesNothingBeside) {
  TScratchFolder folder;
  std::string name = folder.File("out.csv");
  WriteFile(name, std::string(10000, 'x'));
  ::chmod(name.c_str(), 0640);
  TFileStringList list;
  list.Add("one");
  list.Add(std::string("\x80\xE9\xFF", 3));
  list.SaveToFile(name);
  EXPECT_EQ(ReadFile(name), "one\r\n\x80\xE9\xFF\r\n");
  // One entry means that no temporary file was left next to the result.
  EXPECT_EQ(folder.EntryCount(), 1);
  struct stat info {};
  ASSERT_EQ(::stat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  TFileStringList empty;
  // Saving an empty list still replaces the content, leaving a file of zero bytes.
  empty.SaveToFile(name);
  EXPECT_EQ(std::filesystem::file_size(name), 0u);
}

// The text must land in the target. Replacing the path itself would turn the link into a regular
// file and leave the target with its old content.
TEST(FileStringList, SymbolicLinkIsWrittenThrough) {
  TScratchFolder folder;
  std::string real = folder.File("real.csv");
  std::string link = folder.File("link.csv");
  WriteFile(real, "old");
  std::filesystem::create_symlink(real, link);
  TFileStringList list;
  list.Add("new");
  list.SaveToFile(link);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(real), "new\r\n");
}

// Putting a new file under one name would split the pair: first would keep "old" and its link
// count would drop to 1.
TEST(FileStringList, FileWithSeveralNamesIsWrittenInPlace) {
  TScratchFolder folder;
  std::string first = folder.File("first.csv");
  std::string second = folder.File("second.csv");
  WriteFile(first, "old");
  std::filesystem::create_hard_link(first, second);
  TFileStringList list;
  list.Add("new");
  list.SaveToFile(second);
  EXPECT_EQ(ReadFile(first), "new\r\n");
  EXPECT_EQ(std::filesystem::hard_link_count(first), 2u);
}

// The error carries the absolute name with dot segments resolved, whichever way the caller spelled
// it. Each case reaches a different system error: a missing folder, a folder in place of the file,
// and a file in place of a folder.
TEST(FileStringList, CreateErrorsNameTheExpandedFile) {
  TScratchFolder folder;
  WriteFile(folder.File("plain"), "x");
  std::filesystem::create_directory(folder.File("sub"));
  std::string base = folder.Path().string();
  struct Case {
    std::string fileName;
    std::string expanded;
    int errorCode;
  } cases[] = {
      {folder.File("missing/out.csv"), base + "/missing/out.csv", ENOENT},
      {folder.File("sub/../missing/./out.csv"), base + "/missing/out.csv", ENOENT},
      {folder.File("sub"), base + "/sub", EISDIR},
      {folder.File("plain/out.csv"), base + "/plain/out.csv", ENOTDIR},
  };
  TFileStringList list;
  list.Add("text");
  for (const auto& c : cases) {
    try {
      list.SaveToFile(c.fileName);
      ADD_FAILURE() << c.fileName << " was written";
    } catch (const EFCreateError& error) {
      EXPECT_EQ(error.FileName(), c.expanded);
      EXPECT_EQ(error.ErrorCode(), c.errorCode) << c.fileName;
      std::string expected = "Cannot create file \"" + c.expanded + "\". " + std::strerror(c.errorCode);
      EXPECT_EQ(std::string(error.what()), expected);
    }
  }
  // Nothing was made on the way.
  EXPECT_EQ(folder.EntryCount(), 2);
  EXPECT_TRUE(std::filesystem::is_empty(folder.File("sub")));
}

// A relative name is placed under the current folder, and dot segments are folded out in both
// relative and absolute names.
TEST(FileStringList, RelativeNamesExpandAgainstTheWorkingFolder) {
  std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(ExpandFileName("a/../b.csv"), cwd + "/b.csv");
  EXPECT_EQ(ExpandFileName("/x/./y/../z.csv"), "/x/z.csv");
}

// A failure after the file was opened raises EInOutError, not the EFCreateError of the previous
// cases, and its message says write instead of create.
TEST(FileStringList, WriteFailureIsAnInputOutputError) {
  // /dev/full takes the create and refuses every byte.
  TFileStringList list;
  list.Add("no room");
  try {
    list.SaveToFile("/dev/full");
    FAIL() << "writing to /dev/full succeeded";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.ErrorCode(), ENOSPC);
    EXPECT_EQ(error.FileName(), "/dev/full");
    EXPECT_EQ(std::string(error.what()), std::string("Cannot write file \"/dev/full\". ") + std::strerror(ENOSPC));
  }
}

}  // namespace
}  // namespace exporter
