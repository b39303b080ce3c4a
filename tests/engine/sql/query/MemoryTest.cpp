// Queries over a large table hold a bounded amount of memory, however many
// rows they read or give: each one runs in a process of its own on a database
// file made once, and the growth of that process's peak resident set from just
// before the query to its end is measured (/proc/self/clear_refs resets the
// peak).
// The list query and a search (live, sorted through a temporary index),
// COUNT(*), a GROUP BY (its rows sorted in a temporary table) and a join of 20
// small tables tied by equalities stay under the temporary records' budget
// plus a fixed amount; held whole, the large ones would take hundreds of MB.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/sql/LocalSession.h"
#include "engine/sql/SQLExecutor.h"
#include "engine/storage/DiskDatabaseData.h"
#include "engine/storage/TemporaryRecordManager.h"
#include "tests/engine/storage/TestFolder.h"

namespace engine::testing {
namespace {

#ifdef ZINDO_SANITIZED
constexpr int kRows = 12000;
// the sanitizers' allocator keeps freed memory aside for a while
constexpr int64_t kFixedKB = 96 * 1024;
#else
constexpr int kRows = 120000;
constexpr int64_t kFixedKB = 24 * 1024;
#endif

int64_t StatusKB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(std::string(key).size()));
  }
  return -1;
}

class MemoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Folder = new TTestFolder();
    TTesLocalSession session;
    session.Storage.Flush = TTesFlushMode::Off;  // a scratch file: no flush to wait for
    Open(session);
    TTesSQLExecutor executor(session);
    executor.Execute(
        "CREATE TABLE contacts (id AUTOINC, companyorname VARCHAR(50), street VARCHAR(50), place VARCHAR(30), "
        "remarks VARCHAR(1024), PRIMARY KEY (id), INDEX idxcompanyorname (companyorname NOCASE))");
    executor.Execute("START TRANSACTION");
    TTesSQLParams& params = executor.Params();
    for (int i = 0; i < kRows; ++i) {
      params.Clear();
      // names in an order of their own, neither insertion order nor the index's
      const int scrambled = static_cast<int>((static_cast<int64_t>(i) * 7919) % kRows);
      params.Add("n").SetAsString((i % 2 ? "company " : "Company ") + std::to_string(scrambled));
      params.Add("s").SetAsString("Street " + std::to_string(i % 500));
      params.Add("p").SetAsString("Place " + std::to_string(i % 97));
      params.Add("r").SetAsString(std::string(static_cast<size_t>(40 + i % 160), 'r'));
      executor.Execute("INSERT INTO contacts (companyorname, street, place, remarks) VALUES (:n, :s, :p, :r)");
    }
    executor.Execute("COMMIT");
    for (int t = 0; t < 20; ++t) executor.Execute("CREATE TABLE t" + std::to_string(t) + " (a INTEGER, b INTEGER)");
    executor.Execute("START TRANSACTION");
    for (int t = 0; t < 20; ++t) {
      const std::string n = std::to_string(t);
      for (int i = 0; i < 10; ++i) {
        executor.Execute("INSERT INTO t" + n + " VALUES (" + std::to_string(i) + ", " + std::to_string((i * 3) % 10) +
                         ")");
      }
    }
    executor.Execute("COMMIT");
    params.Clear();
    executor.Close();
    session.Close();
  }
  static void TearDownTestSuite() {
    delete Folder;
    Folder = nullptr;
  }

  static void Open(TTesLocalSession& session) {
    static bool created = false;
    const std::string file = Folder->File("large.tdb");
    if (!created) {
      TTesDatabaseSettings settings;
      settings.FileName = file;
      settings.PageSize = 4096;
      settings.ExtentPageCount = 8;
      TTesDiskDatabaseData(settings).CreateDatabase();
      created = true;
    }
    session.DatabaseName = "large";
    session.FileName = file;
    session.Open();
  }

  // Runs the query in a fresh process of this program (MemoryChild below: a
  // forked child would reuse the memory its parent freed, which never counts
  // as growth) and gives the rows and the growth of its peak resident set in KB.
  static std::pair<int64_t, int64_t> Measure(const std::string& query) {
    setenv("ZINDO_MEMORY_FILE", Folder->File("large.tdb").c_str(), 1);
    setenv("ZINDO_MEMORY_QUERY", query.c_str(), 1);
    const std::string command =
        "/proc/" + std::to_string(getpid()) + "/exe --gtest_also_run_disabled_tests --gtest_filter=MemoryChild.* 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    long long rows = -1, growth = -1;
    char line[4096];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
      std::sscanf(line, "measured: %lld rows, %lld KB", &rows, &growth);
    }
    if (pipe != nullptr) pclose(pipe);
    return {rows, growth};
  }

  static TTestFolder* Folder;
};

TTestFolder* MemoryTest::Folder = nullptr;

TEST_F(MemoryTest, LargeResultsAndJoinsStayUnderTheBudget) {
  std::string star = "SELECT * FROM t0";
  for (int t = 1; t < 20; ++t) star += ", t" + std::to_string(t);
  for (int t = 1; t < 20; ++t) star += (t == 1 ? " WHERE t0.b = t" : " AND t0.b = t") + std::to_string(t) + ".a";
  struct Case {
    std::string Query;
    int64_t Rows;
  } cases[] = {
      {"SELECT * FROM contacts ORDER BY companyorname", kRows},
      {"SELECT COUNT(*) FROM contacts", 1},
      {"SELECT * FROM contacts WHERE place <> 'Place 3' ORDER BY street DESC", kRows - kRows / 97 - 1},
      {star, 10},
      {"SELECT place, COUNT(*), MIN(street), MAX(remarks) FROM contacts GROUP BY place", 97},
  };
  const int64_t bound = static_cast<int64_t>(kTesTemporaryRecordBudget / 1024) + kFixedKB;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Query.substr(0, 80));
    const auto [rows, growth] = Measure(c.Query);
    EXPECT_EQ(rows, c.Rows);
    EXPECT_GE(growth, 0);
    EXPECT_LT(growth, bound);
  }
}

// Groups beyond the budget are made through the sorted copy instead of being
// kept: street and place make some 48,500 groups of two or three rows, and
// the grouped rows are those of the rows ordered on the same fields, folded.
TEST_F(MemoryTest, GroupsBeyondTheBudgetGiveTheOrderedFold) {
  TTesLocalSession session;
  Open(session);
  TTesSQLExecutor executor(session);
  auto read = [&](const std::string& query) {
    executor.Execute(query);
    TTesQueryResult& result = *executor.Result();
    std::vector<std::vector<std::string>> rows;
    TTesVariant value;
    for (bool more = result.First(); more; more = result.Next()) {
      rows.emplace_back();
      for (int c = 0; c < result.ColumnCount(); ++c) {
        result.GetValue(c, value);
        rows.back().push_back(value.IsNull() ? "NULL" : value.AsString());
      }
    }
    return rows;
  };
  const auto ordered = read("SELECT street, place, remarks FROM contacts ORDER BY street, place");
  std::vector<std::vector<std::string>> expected;
  for (const auto& row : ordered) {
    if (expected.empty() || expected.back()[0] != row[0] || expected.back()[1] != row[1]) {
      expected.push_back({row[0], row[1], "0", row[2]});
    }
    std::vector<std::string>& group = expected.back();
    group[2] = std::to_string(std::stoll(group[2]) + 1);
    if (row[2].size() > group[3].size()) group[3] = row[2];
  }
  const auto grouped = read("SELECT street, place, COUNT(*), MAX(remarks) FROM contacts GROUP BY street, place");
  EXPECT_GT(expected.size(), static_cast<size_t>(kRows / 10));
  EXPECT_EQ(grouped, expected);
  executor.Close();
  session.Close();
}

// The child of Measure: runs the query of the environment on its file (live
// asked, every value of every row read) and prints what it measured.
TEST(MemoryChild, DISABLED_RunsOneQuery) {
  const char* file = std::getenv("ZINDO_MEMORY_FILE");
  const char* query = std::getenv("ZINDO_MEMORY_QUERY");
  ASSERT_TRUE(file != nullptr && query != nullptr);
  TTesLocalSession session;
  session.DatabaseName = "large";
  session.FileName = file;
  session.Open();
  TTesSQLExecutor executor(session);
  executor.SetRequestLive(true);
  std::ofstream("/proc/self/clear_refs") << "5";
  const int64_t before = StatusKB("VmRSS:");
  executor.Execute(query);
  TTesQueryResult& result = *executor.Result();
  TTesVariant value;
  long long rows = 0;
  for (bool more = result.First(); more; more = result.Next(), ++rows) {
    for (int c = 0; c < result.ColumnCount(); ++c) result.GetValue(c, value);
  }
  const long long growth = StatusKB("VmHWM:") - before;
  std::printf("measured: %lld rows, %lld KB\n", rows, growth);
  executor.Close();
  session.Close();
}

}  // namespace
}  // namespace engine::testing
