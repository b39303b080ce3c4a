// A transaction of many rows in the memory of a short one: the pages it creates
// go to the file ahead of the commit once the session holds its budget of dirty
// pages, and the commit, a rollback and a kill all leave a sound file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/storage/DatabaseCheck.h"
#include "tests/engine/storage/tables/TablesTestSupport.h"

namespace engine::tables_test {
namespace {

// Under the sanitizers fewer rows and a smaller budget: as many pages written
// ahead, in a fraction of the time.
#ifdef ZINDO_SANITIZED
constexpr int64_t kRows = 30000;
constexpr uint64_t kBudget = uint64_t{256} << 10;
constexpr int64_t kKillAfter = kRows / 2;
#else
constexpr int64_t kRows = 1000000;
constexpr uint64_t kBudget = uint64_t{2} << 20;
constexpr int64_t kKillAfter = 100000;
#endif
// What the process may grow by beyond the budget: the shared cache (2 MiB),
// the bookkeeping of the pages written early and of the transaction's pages.
constexpr int64_t kFixedKiB = 12 * 1024;

// Kibibytes of a /proc/self/status line ("VmRSS", "VmHWM").
int64_t StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, std::strlen(key), key) == 0 && line[std::strlen(key)] == ':') {
      return std::atoll(line.c_str() + std::strlen(key) + 1);
    }
  }
  return -1;
}

class LongTransaction : public ::testing::Test {
 protected:
  std::string Name() const { return FFolder.File("long.tdb"); }

  static std::unique_ptr<TDatabase> Open(const std::string& name) {
    return std::make_unique<TDatabase>(name, nullptr, kBudget);
  }

  void CreateTable() {
    auto db = Open(Name());
    TTesFieldDefs fields;
    TTesIndexDefs indexes;
    fields.AddNew("id", atAutoInc, 0);
    fields.AddNew("name", atString, 40);
    TTesIndexDef& primary = indexes.AddNew("pk");
    primary.SetPrimary(true);
    primary.SetUnique(true);
    primary.AddColumn("id");
    TTesTableCursor cursor;
    db->Tables().CreateTableData("t").CreateTable(cursor, std::move(fields), TTesConstraintDefs(), std::move(indexes));
  }

  // In a child: rows rows in one transaction, then a commit (or a rollback);
  // what went wrong is written to the report file, the exit status is 0 when
  // nothing did. killAfter > 0: the child kills itself after that many rows.
  void RunChild(bool commit, int64_t rows, int64_t killAfter = 0) {
    const std::string report = FFolder.File("report.txt");
    std::filesystem::remove(report);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::ostringstream problems;
      try {
        auto db = Open(Name());
        TTesTableCursor& cursor = db->Open("t");
        TTesDiskTableData& table = db->Tables().GetTableData("t");
        TTesDiskPageManager& pages = db->Data().Pages();
        const int64_t before = StatusKiB("VmRSS");
        // From here on VmHWM is the peak of the transaction.
        std::ofstream("/proc/self/clear_refs") << "5";
        size_t mostDirty = 0;
        db->Tables().StartTransaction(db->Session());
        for (int64_t i = 0; i < rows; ++i) {
          cursor.Buffer = table.NewBuffer();
          SetText(table, cursor, "name", "row " + std::to_string(i));
          if (!table.InsertRecord(cursor)) {
            problems << "insert " << i << " failed\n";
            break;
          }
          if (i % 1000 == 0) mostDirty = std::max(mostDirty, pages.SessionDirtyCount(db->Session()));
          if (killAfter > 0 && i + 1 == killAfter) ::kill(::getpid(), SIGKILL);
        }
        // Pages that existed before (roots, maps, the state file) stay in memory.
        if (mostDirty > pages.SpillLimit() + 64) {
          problems << "the session held " << mostDirty << " dirty pages, limit " << pages.SpillLimit() << "\n";
        }
        const int64_t grown = StatusKiB("VmHWM") - before;
#ifndef ZINDO_SANITIZED
        if (grown > static_cast<int64_t>(kBudget / 1024) + kFixedKiB) {
          problems << "the transaction grew the process by " << grown << " KiB\n";
        }
#endif
        std::printf("%lld rows, peak growth %lld KiB, most dirty pages %zu\n", static_cast<long long>(rows),
                    static_cast<long long>(grown), mostDirty);
        if (commit) {
          db->Tables().Commit(db->Session(), false);
        } else {
          db->Tables().Rollback(db->Session());
        }
      } catch (const std::exception& e) {
        problems << "failed: " << e.what() << "\n";
      }
      std::ofstream(report) << problems.str();
      std::fflush(stdout);
      ::_exit(problems.str().empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::ifstream in(report);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (killAfter > 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << "\n" << text;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << text;
    }
  }

  // The file as the next process finds it: sound, clean, and the rows it holds.
  void ExpectFile(int64_t rows) {
    auto db = Open(Name());
    const TTesCheckReport report = CheckWholeDatabase(db->Data().Pages());
    std::string problems;
    for (const std::string& problem : report.Problems) problems += problem + "\n";
    EXPECT_TRUE(report.Clean()) << problems << report.Leaked.size() << " pages leaked";
    TTesTableCursor& cursor = db->Open("t");
    EXPECT_EQ(db->Tables().GetTableData("t").GetRecordCount(cursor), rows);
  }

  testing::TTestFolder FFolder;
};

TEST_F(LongTransaction, ManyRowsRollBackThenCommitInTheMemoryOfAFew) {
  CreateTable();
  const uintmax_t empty = std::filesystem::file_size(Name());
  // A quarter as many rolled back: enough for thousands of pages written ahead.
  RunChild(false, kRows / 4);
  ExpectFile(0);
  EXPECT_LE(std::filesystem::file_size(Name()), empty);
  RunChild(true, kRows);
  ExpectFile(kRows);
  // The rows read back in order, the last one too.
  auto db = Open(Name());
  TTesTableCursor& cursor = db->Open("t");
  TTesDiskTableData& table = db->Tables().GetTableData("t");
  ASSERT_EQ(table.GetRecord(cursor, TTesNavigateDirection::Last), grFound);
  EXPECT_EQ(Text(table, cursor, "name"), "row " + std::to_string(kRows - 1));
  EXPECT_EQ(Id(table, cursor), kRows);
}

// Killed with pages written ahead of the commit: the next opener finds the file
// as it was and gives every page the transaction took back.
TEST_F(LongTransaction, AKillAfterPagesWereWrittenAheadLeavesTheOldFile) {
  CreateTable();
  RunChild(true, kRows, kKillAfter);
  ExpectFile(0);
}

}  // namespace
}  // namespace engine::tables_test
