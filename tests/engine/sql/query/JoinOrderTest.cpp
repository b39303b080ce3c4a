// Joins of 2 to 20 tables run through the engine and through SQLite's C API
// over the same generated tables, and give the same rows (as a multiset: each
// side's rows are sorted here). The WHERE clause ties the tables by equalities
// in chains, stars and cycles; the FROM list names them in a random order and
// may join some with ON (inner, left, right or full); filters on one table and
// across tables, aggregates with and without GROUP BY, and DISTINCT ride along.
//
// Each table has an id (distinct within the table, some values missing), a
// reference r to another table's id (sometimes dangling or NULL), a small key k
// with repeats and NULLs, and a word. Chains and stars over id and r match a
// row with at most one partner, so that a 20-table join has few rows while a
// cross product of its tables would have 10^20; k joins only a few tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>

#include "QueryFixture.h"
#include "SqlitePeer.h"

namespace engine::testing {
namespace {

class JoinOrderTest : public QueryTest {
 protected:
  static constexpr int kTables = 20;

  void SetUp() override {
    QueryTest::SetUp();
    auto nullable = [&](int value, unsigned oneIn) {
      return Pick(oneIn) == 0 ? std::string("NULL") : std::to_string(value);
    };
    for (int t = 0; t < kTables; ++t) {
      const std::string name = "t" + std::to_string(t);
      std::vector<int> ids(8);
      std::iota(ids.begin(), ids.end(), 0);
      std::shuffle(ids.begin(), ids.end(), FRandom);
      const int count = 6 + static_cast<int>(Pick(3));  // 6..8 rows
      TTextRows rows;
      for (int i = 0; i < count; ++i) {
        std::string word;
        for (unsigned c = 0, n = 1 + Pick(3); c < n; ++c) word += static_cast<char>('a' + Pick(4));
        rows.push_back({std::to_string(ids[static_cast<size_t>(i)]), nullable(static_cast<int>(Pick(8)), 12),
                        nullable(static_cast<int>(Pick(4)), 6), Pick(7) == 0 ? "NULL" : word});
      }
      MakeTable(FDatabase, name, {{"id", atInteger, 0}, {"r", atInteger, 0}, {"k", atInteger, 0}, {"s", atString, 4}},
                rows);
      Exec("CREATE TABLE " + name + " (id INTEGER, r INTEGER, k INTEGER, s TEXT)");
      Exec("CREATE INDEX " + name + "_id ON " + name + " (id)");
      for (const auto& row : rows) {
        const std::string word = row[3] == "NULL" ? row[3] : "'" + row[3] + "'";
        Exec("INSERT INTO " + name + " VALUES (" + row[0] + ", " + row[1] + ", " + row[2] + ", " + word + ")");
      }
    }
  }
  unsigned Pick(unsigned n) { return static_cast<unsigned>(FRandom() % n); }

  static std::string Normal(const std::string& value) { return TSqlitePeer::Normal(value); }
  void Exec(const std::string& sql) { FPeer.Exec(sql); }

  static void Sort(TTextRows& rows) {
    for (auto& row : rows) {
      for (auto& value : row) value = Normal(value);
    }
    std::sort(rows.begin(), rows.end());
  }

  TTextRows Peer(const std::string& sql) {
    TTextRows rows = FPeer.Rows(sql);
    Sort(rows);
    return rows;
  }

  TTextRows Ours(const std::string& sql) {
    TTextRows rows = Run(sql);
    Sort(rows);
    return rows;
  }

  static std::string T(size_t t) { return "t" + std::to_string(t); }

  // One query over n tables; the text is the same for both sides.
  std::string Query(size_t n) {
    std::vector<size_t> tables(n);
    std::iota(tables.begin(), tables.end(), size_t{0});
    std::shuffle(tables.begin(), tables.end(), FRandom);

    // the shape of the WHERE equalities, on the tables in their shuffled order
    std::vector<std::string> where;
    const unsigned shape = Pick(4);
    for (size_t i = 1; i < n; ++i) {
      switch (shape) {
        case 0: where.push_back(T(tables[i - 1]) + ".r = " + T(tables[i]) + ".id"); break;  // chain
        case 1: where.push_back(T(tables[0]) + ".r = " + T(tables[i]) + ".id"); break;      // star
        case 2: where.push_back(T(tables[i]) + ".id = " + T(tables[0]) + ".r"); break;      // star, turned
        default:
          // a chain that closes into a cycle, on k when the tables are few
          if (n <= 4) {
            where.push_back(T(tables[i - 1]) + ".k = " + T(tables[i]) + ".k");
          } else {
            where.push_back(T(tables[i - 1]) + ".r = " + T(tables[i]) + ".id");
          }
          if (i == n - 1 && n > 2) where.push_back(T(tables[i]) + ".r = " + T(tables[0]) + ".id");
          break;
      }
    }
    // filters on one table and across two
    if (Pick(2) == 0) where.push_back(T(tables[Pick(static_cast<unsigned>(n))]) + ".k > " + std::to_string(Pick(3)));
    if (Pick(3) == 0) {
      where.push_back(T(tables[Pick(static_cast<unsigned>(n))]) + ".id < " + T(tables[Pick(static_cast<unsigned>(n))]) +
                      ".id + 6");
    }
    std::shuffle(where.begin(), where.end(), FRandom);

    // the FROM list in another order, two neighbours sometimes joined with ON
    std::vector<size_t> from = tables;
    std::shuffle(from.begin(), from.end(), FRandom);
    std::string fromText;
    for (size_t i = 0; i < from.size(); ++i) {
      if (i > 0) fromText += ", ";
      if (i + 1 < from.size() && Pick(4) == 0) {
        // the peer takes minutes over long joins around outer ones
        static const char* kinds[] = {"INNER JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN"};
        fromText += T(from[i]) + " " + kinds[n <= 6 ? Pick(4) : 0] + " " + T(from[i + 1]) + " ON " + T(from[i]) +
                    ".k = " + T(from[i + 1]) + ".k";
        ++i;
      } else {
        fromText += T(from[i]);
      }
    }

    std::string select;
    std::string tail;
    const std::string a = T(tables[Pick(static_cast<unsigned>(n))]);
    const std::string b = T(tables[Pick(static_cast<unsigned>(n))]);
    switch (Pick(5)) {
      case 0: select = "*"; break;
      case 1: select = "DISTINCT " + a + ".k, " + b + ".s"; break;
      case 2: select = "COUNT(*), SUM(" + a + ".id), MIN(" + b + ".s), MAX(" + b + ".r)"; break;
      case 3:
        select = a + ".k, COUNT(*), SUM(" + b + ".id), MAX(" + b + ".s)";
        tail = " GROUP BY " + a + ".k" + (Pick(2) ? " HAVING COUNT(*) > 1" : "");
        break;
      default: select = a + ".id, " + b + ".s, " + a + ".r"; break;
    }
    std::string text = "SELECT " + select + " FROM " + fromText;
    for (size_t i = 0; i < where.size(); ++i) text += (i == 0 ? " WHERE " : " AND ") + where[i];
    return text + tail;
  }

  std::mt19937 FRandom{1815};
  TSqlitePeer FPeer;
};

TEST_F(JoinOrderTest, JoinsTiedByWhereEqualitiesGiveTheRowsSqliteGives) {
  int failures = 0;
  int withRows = 0;
  int queries = 0;
  for (size_t n = 2; n <= kTables && failures < 10; ++n) {
    const int each = n <= 6 ? 40 : 8;
    for (int q = 0; q < each && failures < 10; ++q, ++queries) {
      const std::string text = Query(n);
      SCOPED_TRACE(text);
      const TTextRows expected = Peer(text);
      TTextRows actual;
      try {
        actual = Ours(text);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        ++failures;
        continue;
      }
      if (actual != expected) ++failures;
      EXPECT_EQ(actual, expected);
      if (!expected.empty() && !(expected.size() == 1 && expected[0][0] == "0")) ++withRows;
    }
  }
  EXPECT_EQ(failures, 0);
  // the generated tables tie often enough that many joins give rows
  EXPECT_GT(withRows, queries / 4);
}

// The field order of SELECT * and the names of its columns are those of the
// FROM list, whatever order the tables are joined in.
TEST_F(JoinOrderTest, SelectAllKeepsTheFromOrderOfTheFields) {
  const std::vector<std::string> names = Names("SELECT * FROM t3, t1, t2 WHERE t1.r = t2.id AND t3.id = t1.r");
  const std::vector<std::string> expected = {"id",  "r",   "k",    "s",   "id_1", "r_1",
                                             "k_1", "s_1", "id_2", "r_2", "k_2",  "s_2"};
  EXPECT_EQ(names, expected);
  const TTextRows rows = Run("SELECT t3.id, t1.id, t2.id FROM t3, t1, t2 WHERE t1.r = t2.id AND t3.id = t1.r");
  for (const auto& row : rows) {
    EXPECT_EQ(row[0], row[2]);
  }
  EXPECT_EQ(Ours("SELECT * FROM t3, t1, t2 WHERE t1.r = t2.id AND t3.id = t1.r"),
            Peer("SELECT * FROM t3, t1, t2 WHERE t1.r = t2.id AND t3.id = t1.r"));
}

}  // namespace
}  // namespace engine::testing
