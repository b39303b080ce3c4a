/*
 * Drives the tessql binary as a separate process and judges it by its exit status, its two output
 * streams and the bytes of the files it leaves. Each test starts with its own temporary folder;
 * the fixture sends command text through the shell with the three standard streams redirected to
 * files there, then reads the results back. Several tests compare against one expected report,
 * which fits only a fresh database made with 4096-byte pages and 4-page extents. Others write
 * damaged or hand-built files from known byte offsets. The terminal tests bypass the redirected
 * runner, since they need a terminal as stdin.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

struct TResult {
  int status = -1;  // exit status; 128 + signal when killed
  std::string out;
  std::string err;
};

class Tessql : public ::testing::Test {
 protected:
  void SetUp() override { FFolder = MakeTempFolder("tessql-test"); }
  void TearDown() override { std::filesystem::remove_all(FFolder); }
  std::string File(const std::string& leaf) const { return FFolder + "/" + leaf; }

  // Runs tessql with the arguments (already quoted where needed) and stdin text.
  TResult Run(const std::string& arguments, const std::string& input = "") {
    // These leaf names are the same for every call, so a later run overwrites the streams of an
    // earlier one. Only the returned TResult keeps them, and a test must not give its own files
    // these names.
    std::string in = File("stdin"), out = File("stdout"), err = File("stderr");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the shell opens it for reading.
    std::ofstream(in, std::ios::binary) << input;
    // The arguments go into the shell line as they are, so a caller must quote any path itself;
    // only the binary and the redirections are quoted here.
    std::string command =
        Quote(TessqlBinary()) + " " + arguments + " <" + Quote(in) + " >" + Quote(out) + " 2>" + Quote(err);
    int raw = std::system(command.c_str());
    TResult result;
    // The raw status describes the shell that std::system started. A shell reports a command
    // killed by a signal as exit status 128 + signal, so both branches give the same number:
    // SIGSEGV (11) is 139 either way. If neither applies, status stays -1.
    if (WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) result.status = 128 + WTERMSIG(raw);
    result.out = Slurp(out);
    result.err = Slurp(err);
    return result;
  }

  // EXPECT is used because gtest's ASSERT macros need a function returning void. A failed creation
  // is recorded, but the calling test still goes on with the name.
  std::string CreateDatabase(const std::string& leaf = "db.tdb") {
    std::string name = File(leaf);
    TResult created = Run("--create --page-size 4096 --extent-pages 4 " + Quote(name));
    EXPECT_EQ(created.status, 0) << created.err;
    return name;
  }

  std::string FFolder;
};

// The last line of the report, base_offset, is left out because it depends on where the database
// starts in its file; each test appends the value it expects.
constexpr char kNewInfo[] =
    "signature: TESSARALDATABASE\n"
    "header_size: 76\n"
    "version: 5.18\n"
    "page_size: 4096\n"
    "extent_page_count: 4\n"
    "total_page_count: 6\n"
    "highest_page: 4\n"
    "commit_counter: 1\n"
    "state: 2\n"
    "encrypted: 0\n"
    "cipher: 0\n"
    "object_id: 0\n";

TEST_F(Tessql, CreateWritesTheHeadersAndInfoReportsThem) {
  std::string name = File("new.tdb");
  TResult created = Run("--create --page-size 4096 --extent-pages 4 " + Quote(name) + " .info");
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(created.out, std::string(kNewInfo) + "base_offset: 0\n");
  EXPECT_EQ(created.err, "");
  std::string bytes = Slurp(name);
  // 380 + 6 * 4096 is 24956 bytes. This is an ASSERT because the reads below use fixed offsets and
  // would run past the end of a shorter string.
  ASSERT_EQ(bytes.size(), 380u + 6 * 4096);  // headers, maps and the system files
  EXPECT_EQ(bytes.substr(0, 16), "TESSARALDATABASE");
  EXPECT_EQ(platform::ReadU16(&bytes[16]), 76);
  EXPECT_EQ(platform::ReadF64(&bytes[18]), 5.18);
  EXPECT_EQ(platform::ReadU16(&bytes[26]), 4096);
  EXPECT_EQ(platform::ReadU16(&bytes[28]), 4);
  EXPECT_EQ(platform::ReadI32(&bytes[34]), 4);
  EXPECT_EQ(bytes[42], 2);
  // The sizes lead from one block to the next: the first header is 76 bytes long, and 76 + 280 =
  // 356 is the offset of the next value checked.
  EXPECT_EQ(platform::ReadU16(&bytes[76]), 280);
  EXPECT_EQ(platform::ReadU16(&bytes[356]), 20);
  EXPECT_EQ(std::string(bytes, 44, 32), std::string(32, '\0'));

  // Reopened: the same report, from standard input this time (no prompt: not a terminal).
  TResult reopened = Run(Quote(name), ".info\n");
  EXPECT_EQ(reopened.status, 0) << reopened.err;
  EXPECT_EQ(reopened.out, std::string(kNewInfo) + "base_offset: 0\n");
}

TEST_F(Tessql, DefaultsForANewFile) {
  std::string name = File("defaults.tdb");
  TResult created = Run("--create " + Quote(name) + " .info");
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_NE(created.out.find("page_size: 4096\n"), std::string::npos);
  // The default is 8, not the 4 that the other tests pass, so kNewInfo cannot be used here.
  EXPECT_NE(created.out.find("extent_page_count: 8\n"), std::string::npos);
}

TEST_F(Tessql, ADatabaseBehindOtherBytesOpensWithItsBase) {
  std::string name = CreateDatabase();
  std::string shifted = File("shifted.bin");
  std::ofstream(shifted, std::ios::binary) << std::string(1000, 'z') << Slurp(name);
  TResult result = Run(Quote(shifted) + " .info");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, std::string(kNewInfo) + "base_offset: 1000\n");
}

TEST_F(Tessql, AFileWithoutTheSignatureNamesWhatItFound) {
  std::string name = File("other.bin");
  // The first 16 bytes are quoted in the message, with the two unprintable ones shown as dots. The
  // zeros make the file longer than the 50-byte one that fails with 10464 in a later test.
  std::ofstream(name, std::ios::binary) << "PK\x03\x04 not a database" << std::string(500, '\0');
  TResult result = Run(Quote(name) + " .info");
  EXPECT_NE(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "Invalid file format. Found signature: 'PK.. not a datab', expected: 'TESSARALDATABASE' - Native error: "
            "10470\n");
}

TEST_F(Tessql, PagesListsEveryPage) {
  std::string name = CreateDatabase();
  TResult empty = Run(Quote(name) + " .pages");
  EXPECT_EQ(empty.status, 0) << empty.err;
  // One line per page matches total_page_count 6. Pages count from 0, so highest_page 4 leaves
  // page 5 as the free one.
  EXPECT_EQ(std::count(empty.out.begin(), empty.out.end(), '\n'), 6);  // maps, system files, one free
  // Pages written by the engine as a later layer will: build them from the layout.
  std::string bytes = Slurp(name).substr(0, 380);
  // Offset 30 holds the page count and offset 34 the highest page number, which is one less
  // because numbering starts at 0.
  platform::WriteI32(&bytes[30], 3);
  platform::WriteI32(&bytes[34], 2);
  for (int page = 0; page < 3; ++page) {
    std::string header(4096, '\0');
    std::memcpy(&header[0], "TESP", 4);
    platform::WriteI32(&header[4], 100 + page);
    // Types 3, 2 and 4 are what the listing names PFS, EAM and FileSystemDirectory. Page 2, for
    // example, gets 102 at offset 4, type 4 at offset 8 and 7 at offset 10, and is listed as
    // "2|FileSystemDirectory Page|102|7".
    platform::WriteU16(&header[8], static_cast<uint16_t>(page == 0 ? 3 : page == 1 ? 2 : 4));
    platform::WriteI32(&header[10], page == 2 ? 7 : -1);
    bytes += header;
  }
  std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
  TResult listed = Run(Quote(name) + " .pages");
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "0|PFS Page|100|-1\n1|EAM Page|101|-1\n2|FileSystemDirectory Page|102|7\n");
  // A header promising more pages than the file holds fails on the first missing one.
  platform::WriteI32(&bytes[30], 5);
  std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
  TResult truncated = Run(Quote(name) + " .pages");
  // Standard output is not checked, so lines for the pages that do exist may or may not come
  // before the error.
  EXPECT_NE(truncated.status, 0);
  EXPECT_NE(truncated.err.find("Native error: 10476"), std::string::npos) << truncated.err;
}

TEST_F(Tessql, EveryBadFileFailsCleanly) {
  std::string good = CreateDatabase();
  std::string database = Slurp(good);
  std::string random;
  // A fixed seed gives the same bytes in every run. The unsigned product wraps modulo 2^32, and
  // the top byte is taken because the low bits of such a generator repeat after short periods.
  uint32_t x = 12345;
  for (int i = 0; i < 50000; ++i) {
    x = x * 1103515245 + 12345;
    random += static_cast<char>(x >> 24);
  }
  // The cuts fall in different blocks: 50 bytes end inside the 76-byte header, while 200 bytes
  // hold it whole but end inside the 280-byte block that runs from 76 to 356. Hence the different
  // native codes.
  struct Case {
    const char* leaf;
    std::string bytes;
    const char* native;
  } cases[] = {
      {"empty", "", "10464"},
      {"truncated", database.substr(0, 50), "10464"},
      {"header-only", database.substr(0, 200), "30439"},
      {"random", random, "10470"},
  };
  for (const Case& c : cases) {
    std::string name = File(c.leaf);
    std::ofstream(name, std::ios::binary) << c.bytes;
    for (const char* command : {".info", ".pages"}) {
      TResult result = Run(Quote(name) + " " + command);
      EXPECT_EQ(result.status, 1) << c.leaf;
      EXPECT_NE(result.err.find(std::string("Native error: ") + c.native), std::string::npos)
          << c.leaf << ": " << result.err;
      // A failure must be reported as exactly one line.
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
  }
  TResult folder = Run(Quote(FFolder) + " .info");
  EXPECT_EQ(folder.status, 1);
  EXPECT_NE(folder.err.find("Native error: 30364"), std::string::npos) << folder.err;
  TResult missing = Run(Quote(File("missing.tdb")) + " .info");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
  // Opening without --create must not leave a new file behind.
  EXPECT_FALSE(std::filesystem::exists(File("missing.tdb")));
}

TEST_F(Tessql, UsageErrorsAndCommands) {
  std::string name = CreateDatabase();
  // Status 2 stands for arguments that are refused, 1 for a request that was understood and then
  // failed.
  struct Case {
    std::string arguments;
    int status;
    const char* errorPart;
  } cases[] = {
      {"", 2, "no database file given"},
      {"--page-size", 2, "--page-size needs a number"},
      {"--page-size 12 x.tdb", 2, "--page-size needs a number from 256 to 65535"},
      {"--extent-pages 0 x.tdb", 2, "--extent-pages needs a number"},
      {"--max-connections 70000 x.tdb", 2, "--max-connections needs a number"},
      {"--bogus " + Quote(name), 2, "unknown option --bogus"},
      {"--create " + Quote(name), 1, "exists already"},
      {Quote(name) + " .nonsense", 1, "unknown command .nonsense"},
  };
  for (const Case& c : cases) {
    TResult result = Run(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.arguments;
    EXPECT_NE(result.err.find(c.errorPart), std::string::npos) << c.arguments << ": " << result.err;
  }
  // --create refused an existing file and left it alone.
  TResult info = Run(Quote(name) + " .info");
  EXPECT_EQ(info.out, std::string(kNewInfo) + "base_offset: 0\n");
  // Without a terminal the first failing line ends the run: nothing after it runs.
  TResult lines = Run(Quote(name), ".info\n.nonsense\n\n.info\n");
  EXPECT_EQ(lines.status, 1);
  // Exactly one report shows that the first .info ran and the one after the failing line did not.
  EXPECT_EQ(lines.out, std::string(kNewInfo) + "base_offset: 0\n");
  EXPECT_NE(lines.err.find("unknown command .nonsense"), std::string::npos) << lines.err;
  TResult quit = Run(Quote(name), ".quit\n.nonsense\n");
  // Had the line after .quit been run, the unknown command would have made the status 1.
  EXPECT_EQ(quit.status, 0) << quit.err;
}

TEST_F(Tessql, PromptsOnlyOnATerminal) {
  std::string name = CreateDatabase();
  // script(1) (util-linux, always on Debian) gives tessql a terminal as stdin.
  std::string out = File("tty-out");
  // The command is quoted twice because two shells read it: the one std::system starts and the one
  // script starts. With -e, script exits with its child's status, so the check below sees tessql's
  // own. XDG_STATE_HOME keeps the history inside the test folder.
  std::string command = "printf '.info\\n.quit\\n' | XDG_STATE_HOME=" + Quote(File("state")) + " script -qec " +
                        Quote(Quote(TessqlBinary()) + " " + Quote(name)) + " /dev/null >" + Quote(out) + " 2>&1";
  int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  std::string text = Slurp(out);
  EXPECT_NE(text.find("tessql> "), std::string::npos) << text;
  EXPECT_NE(text.find("page_size: 4096"), std::string::npos) << text;
  TResult piped = Run(Quote(name), ".info\n");
  EXPECT_EQ(piped.out.find("tessql> "), std::string::npos);
}

// At a terminal lines are edited: Tab completes dot-commands and table names,
// the history is kept in $XDG_STATE_HOME/tessql_history for the owner alone,
// and the next run recalls it with the Up key. Piped lines leave no history.
TEST_F(Tessql, ATerminalCompletesAndKeepsAHistory) {
  std::string name = CreateDatabase();
  // The single row with id 7 is what makes "id + 1" print 8 below.
  ASSERT_EQ(Run(Quote(name), "CREATE TABLE people (id INTEGER);\nINSERT INTO people VALUES (7);\n").status, 0);
  const std::string state = File("state");
  const std::string history = state + "/tessql_history";
  // The keys become a printf format inside single quotes, so they must hold no single quote and no
  // stray percent sign. Calls share the state folder, which lets a later one find the history of
  // an earlier one.
  auto typed = [&](const std::string& keys) {
    std::string out = File("tty-out");
    std::string command = "printf '" + keys + "' | XDG_STATE_HOME=" + Quote(state) + " script -qec " +
                          Quote(Quote(TessqlBinary()) + " " + Quote(name)) + " /dev/null >" + Quote(out) + " 2>&1";
    int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << Slurp(out);
    return Slurp(out);
  };
  // ".cou" + Tab is ".count", "peo" + Tab "people"; ".qu" + Tab ".quit"
  const std::string first = typed(".cou\\t peo\\t\\nSELECT id + 1 FROM people;\\n.qu\\t\\n");
  // A terminal ends lines with "\r\n", so this pattern matches a line that is just "1", the row
  // count, and not a digit within echoed input.
  EXPECT_NE(first.find("\n1\r"), std::string::npos) << first;
  EXPECT_NE(first.find("\n8\r"), std::string::npos) << first;
  const std::string kept = Slurp(history);
  EXPECT_NE(kept.find("SELECT"), std::string::npos) << kept;
  EXPECT_NE(kept.find(".count"), std::string::npos) << kept;
  struct stat info {};
  ASSERT_EQ(::stat(history.c_str(), &info), 0);
  // st_mode also carries the file type; the mask leaves the permission bits alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Up twice goes back past ".quit" to the SELECT
  const std::string second = typed("\\033[A\\033[A\\n.quit\\n");
  // The keys typed this time contain no SELECT, so the 8 has to come from the recalled statement.
  EXPECT_NE(second.find("\n8\r"), std::string::npos) << second;
  std::filesystem::remove(history);
  ASSERT_EQ(Run(Quote(name), "SELECT id FROM people;\n").status, 0);
  EXPECT_FALSE(std::filesystem::exists(history));
}

}  // namespace
}  // namespace tools
