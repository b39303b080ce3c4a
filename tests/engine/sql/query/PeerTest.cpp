// Queries checked against SQLite: the same two tables (generated, with NULLs and
// repeated keys) loaded into both, each query's rows compared. Texts are
// lower-case letters only, so that the locale order and SQLite's byte order
// agree, and every query orders on all its columns.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "QueryFixture.h"
#include "tests/engine/storage/TestFolder.h"

namespace engine::testing {
namespace {

// Loads the same generated rows into the engine and into a sqlite3 process. SetUp keeps the rows
// as texts, so that MakeTable and the SQL script are fed from one source. Sqlite and Ours both
// give a row as one line with '|' between the columns, which makes the lists directly comparable.
class PeerTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    // The seed is fixed and the standard defines the generator's output, so each run tests the
    // same rows.
    std::mt19937 random(20243);
    // About one key in nine is NULL, the others are 0 to 7. With so few values, 40 and 30 rows
    // must repeat keys, which the joins and groups need.
    auto key = [&]() { return random() % 9 == 0 ? std::string("NULL") : std::to_string(random() % 8); };
    auto word = [&]() {
      if (random() % 7 == 0) return std::string("NULL");
      std::string w;
      // The length, 1 to 3, is drawn once, before the loop. Words use only a to d, so none can be
      // mistaken for the "NULL" marker, and they fit the field size of 5.
      for (unsigned i = 0, n = 1 + random() % 3; i < n; ++i) w += static_cast<char>('a' + random() % 4);
      return w;
    };
    // A braced list is evaluated from left to right, so the draws happen in a fixed order; as
    // plain function arguments they would not.
    for (int i = 0; i < 40; ++i) FLeftRows.push_back({key(), word(), std::to_string(random() % 100)});
    for (int i = 0; i < 30; ++i) FRightRows.push_back({key(), word()});
    MakeTable(FDatabase, "l", {{"k", atInteger, 0}, {"s", atString, 5}, {"x", atInteger, 0}}, FLeftRows);
    MakeTable(FDatabase, "r", {{"k", atInteger, 0}, {"t", atString, 5}}, FRightRows);
  }

  // Quotes need no doubling because the words hold letters only: ab becomes 'ab', while NULL stays
  // bare and is read as the keyword.
  static std::string Literal(const std::string& value, bool text) {
    if (value == "NULL") return value;
    return text ? "'" + value + "'" : value;
  }

  // The rows SQLite gives for each query, one list per query.
  std::vector<std::vector<std::string>> Sqlite(const std::vector<std::string>& queries) {
    const std::string script = FFolder.File("peer.sql");
    {
      // The inner block closes the stream, so the whole script is on disk before sqlite3 reads it.
      std::ofstream out(script);
      out << "CREATE TABLE l (k INTEGER, s TEXT, x INTEGER);\nCREATE TABLE r (k INTEGER, t TEXT);\n";
      for (const auto& row : FLeftRows) {
        out << "INSERT INTO l VALUES (" << Literal(row[0], false) << ", " << Literal(row[1], true) << ", "
            << Literal(row[2], false) << ");\n";
      }
      for (const auto& row : FRightRows) {
        out << "INSERT INTO r VALUES (" << Literal(row[0], false) << ", " << Literal(row[1], true) << ");\n";
      }
      // By default sqlite3 prints nothing for NULL; this makes it print the text that Run uses.
      out << ".nullvalue NULL\n";
      // A marker goes before each query, so that one without rows still gets its own, empty list.
      for (const std::string& query : queries) out << ".print ----\n" << query << ";\n";
    }
    // With -bail the process stops at the first error, and 2>&1 sends its message down the same
    // pipe as the rows.
    FILE* pipe = popen(("/usr/bin/sqlite3 -batch -bail :memory: < " + script + " 2>&1").c_str(), "r");
    // ASSERT_NE needs a function returning void, so a failed popen is only recorded here and the
    // code below tests the pipe again.
    EXPECT_NE(pipe, nullptr);
    std::vector<std::vector<std::string>> results;
    char line[4096];
    while (pipe != nullptr && fgets(line, sizeof line, pipe) != nullptr) {
      std::string text(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      if (text == "----") {
        results.emplace_back();
      } else if (!results.empty()) {
        // An error message printed after a marker lands here too, and then fails the comparison of
        // that query.
        results.back().push_back(text);
      } else {
        // Output before the first marker belongs to no query: it comes from creating or filling
        // the tables.
        ADD_FAILURE() << "sqlite3: " << text;
      }
    }
    EXPECT_EQ(pipe == nullptr ? -1 : pclose(pipe), 0);
    return results;
  }

  std::vector<std::string> Ours(const std::string& query) {
    std::vector<std::string> lines;
    for (const auto& row : Run(query)) {
      std::string line;
      for (size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + row[i];
      lines.push_back(line);
    }
    return lines;
  }

  TTestFolder FFolder;
  TTextRows FLeftRows;
  TTextRows FRightRows;
};

TEST_F(PeerTest, QueriesGiveTheRowsSqliteGives) {
  // EXISTS and NOT EXISTS over the same subquery are complements, so one of the two must be empty.
  // NOT IN limits its subquery to k > 4, which also keeps NULL keys out of the list.
  const std::vector<std::string> queries = {
      "SELECT k, s, x FROM l WHERE x > 50 ORDER BY k, s, x",
      "SELECT DISTINCT k FROM l ORDER BY k",
      "SELECT DISTINCT s, k FROM l WHERE k IS NOT NULL ORDER BY s, k",
      "SELECT l.s, r.t FROM l INNER JOIN r ON l.k = r.k ORDER BY l.s, r.t",
      "SELECT l.x, r.t FROM l LEFT JOIN r ON l.k = r.k ORDER BY l.x, r.t",
      "SELECT l.x, r.t FROM l RIGHT JOIN r ON l.k = r.k ORDER BY l.x, r.t",
      "SELECT l.x, r.t FROM l FULL JOIN r ON l.k = r.k ORDER BY l.x, r.t",
      "SELECT l.x, r.t FROM l LEFT JOIN r ON l.k = r.k AND r.t > l.s ORDER BY l.x, r.t",
      "SELECT l.x, r.t FROM l JOIN r USING (k) WHERE l.x < 30 ORDER BY l.x, r.t",
      "SELECT l.x, r.k FROM l, r WHERE l.k < r.k AND l.x < 10 ORDER BY l.x, r.k",
      "SELECT k, COUNT(*), COUNT(s), SUM(x), MIN(x), MAX(x), MIN(s), MAX(s) FROM l GROUP BY k ORDER BY k",
      "SELECT s, COUNT(*) FROM l GROUP BY s HAVING COUNT(*) > 1 ORDER BY s",
      "SELECT k, SUM(x) FROM l WHERE s IS NOT NULL GROUP BY k HAVING SUM(x) > 100 ORDER BY k",
      "SELECT COUNT(*), SUM(x), MAX(s) FROM l WHERE k = 3",
      "SELECT k FROM l UNION SELECT k FROM r ORDER BY 1",
      "SELECT s FROM l UNION ALL SELECT t FROM r ORDER BY 1",
      "SELECT k FROM l EXCEPT SELECT k FROM r WHERE k > 3 ORDER BY 1",
      "SELECT s FROM l EXCEPT SELECT t FROM r ORDER BY 1",
      "SELECT s FROM l INTERSECT SELECT t FROM r ORDER BY 1",
      "SELECT x FROM l WHERE k IN (SELECT k FROM r WHERE t LIKE 'a%') ORDER BY x",
      "SELECT x FROM l WHERE k NOT IN (SELECT k FROM r WHERE k > 4) ORDER BY x",
      "SELECT x FROM l WHERE EXISTS (SELECT * FROM r WHERE t = 'a') ORDER BY x",
      "SELECT x FROM l WHERE NOT EXISTS (SELECT * FROM r WHERE t = 'a') ORDER BY x",
      "SELECT x, (SELECT MAX(k) FROM r) FROM l WHERE x > (SELECT AVG(x) FROM l) ORDER BY x",
      "SELECT x FROM l WHERE s LIKE '%b%' AND x BETWEEN 20 AND 80 ORDER BY x",
      "SELECT d.k, d.n FROM (SELECT k, COUNT(*) AS n FROM l GROUP BY k) d WHERE d.n > 4 ORDER BY d.k",
  };
  const auto expected = Sqlite(queries);
  // This has to stop the test, because the loop reads expected[i] for each query and an early end
  // of sqlite3 gives fewer lists.
  ASSERT_EQ(expected.size(), queries.size());
  size_t empty = 0;
  for (size_t i = 0; i < queries.size(); ++i) {
    SCOPED_TRACE(queries[i]);
    EXPECT_EQ(Ours(queries[i]), expected[i]);
    if (expected[i].empty()) ++empty;
  }
  // the generated data gives most queries rows to compare
  EXPECT_LE(empty, 2u);
}

}  // namespace
}  // namespace engine::testing
