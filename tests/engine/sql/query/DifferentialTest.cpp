// Generated queries run through the engine and through SQLite's C API over the
// same two small generated tables (with NULLs, repeated keys, floats in
// quarters so that every sum is exact): expressions, NULLs, CASE, IN, BETWEEN,
// LIKE, functions, joins and aggregates must give the same rows.
//
// Each query is written twice, once per dialect, from one generated tree. What
// differs between the dialects, and how the SQLite text says the engine's thing:
// - conditions: the engine's NOT, AND and OR count a NULL as false, so in
//   SQLite every predicate is written "(p) IS TRUE" before NOT, AND, OR see it;
// - LIKE: the engine matches a NULL value as an empty text, so SQLite reads
//   COALESCE(x, ''); SQLite's LIKE is made case-sensitive by its pragma;
// - LENGTH(NULL) is 0 in the engine, so SQLite reads COALESCE(LENGTH(x), 0);
// - SUBSTRING(s, a, b) is SQLite's substr(s, a, b) (a from 1);
// - numbers print differently (2 against 2.0, -0 against 0.0): both sides are
//   compared as numbers printed with %.12g, zero without its sign;
// - upper-case text sorts before lower-case in bytes but after it in the
//   locale's collation: UPPER appears only inside LOWER;
// - text order: texts are lower-case letters, which the locale's collation and
//   SQLite's byte order sort alike; every query orders on all its columns.
// Divisions are by non-zero constants only (the engine fails where SQLite gives
// NULL).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "QueryFixture.h"
#include "SqlitePeer.h"

namespace engine::testing {
namespace {

struct TText {
  std::string Ours;
  std::string Peer;
};

class DifferentialTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    auto key = [&]() { return Pick(6) == 0 ? std::string("NULL") : std::to_string(Pick(5)); };
    auto real = [&]() {
      if (Pick(6) == 0) return std::string("NULL");
      return Number((static_cast<double>(Pick(41)) - 20) / 4);
    };
    auto word = [&]() {
      if (Pick(6) == 0) return std::string("NULL");
      std::string w;
      for (unsigned i = 0, n = 1 + Pick(3); i < n; ++i) w += static_cast<char>('a' + Pick(4));
      return w;
    };
    for (int i = 0; i < 9; ++i) FP.push_back({key(), real(), word()});
    for (int i = 0; i < 7; ++i) FQ.push_back({key(), word()});
    MakeTable(FDatabase, "p", {{"k", atInteger, 0}, {"f", atDouble, 0}, {"s", atString, 4}}, FP);
    MakeTable(FDatabase, "q", {{"k", atInteger, 0}, {"s", atString, 4}}, FQ);

    Exec("PRAGMA case_sensitive_like = 1");
    Exec("CREATE TABLE p (k INTEGER, f REAL, s TEXT)");
    Exec("CREATE TABLE q (k INTEGER, s TEXT)");
    auto literal = [](const std::string& v, bool text) { return v == "NULL" || !text ? v : "'" + v + "'"; };
    for (const auto& r : FP) Exec("INSERT INTO p VALUES (" + r[0] + ", " + r[1] + ", " + literal(r[2], true) + ")");
    for (const auto& r : FQ) Exec("INSERT INTO q VALUES (" + r[0] + ", " + literal(r[1], true) + ")");
  }
  unsigned Pick(unsigned n) { return static_cast<unsigned>(FRandom() % n); }

  static std::string Number(double value) { return TSqlitePeer::Number(value); }
  static std::string Normal(const std::string& value) { return TSqlitePeer::Normal(value); }
  void Exec(const std::string& sql) { FPeer.Exec(sql); }
  TTextRows Peer(const std::string& sql) { return FPeer.Rows(sql); }

  TTextRows Ours(const std::string& sql) {
    TTextRows rows = Run(sql);
    for (auto& row : rows) {
      for (auto& value : row) value = Normal(value);
    }
    return rows;
  }

  // ---- the generator ----------------------------------------------------------

  TText Same(const std::string& text) { return {text, text}; }

  TText IntLiteral() { return Same(std::to_string(static_cast<int>(Pick(9)) - 2)); }
  TText RealLiteral() { return Same(Number((static_cast<double>(Pick(21)) - 10) / 4 + 0.25)); }
  TText WordLiteral() {
    std::string w;
    for (unsigned i = 0, n = 1 + Pick(2); i < n; ++i) w += static_cast<char>('a' + Pick(4));
    return Same("'" + w + "'");
  }

  // A numeric value expression over the table aliases in FNumeric.
  TText Num(int depth) {
    const unsigned choice = depth <= 0 ? Pick(4) : Pick(12);
    switch (choice) {
      case 0: return Same(FNumeric[Pick(static_cast<unsigned>(FNumeric.size()))]);
      case 1: return IntLiteral();
      case 2: return RealLiteral();
      case 3: return Same("NULL");
      case 4:
      case 5: {
        static const char* ops[] = {" + ", " - ", " * "};
        const char* op = ops[Pick(3)];
        TText a = Num(depth - 1), b = Num(depth - 1);
        return {"(" + a.Ours + op + b.Ours + ")", "(" + a.Peer + op + b.Peer + ")"};
      }
      case 6: {
        TText a = Num(depth - 1);
        const std::string d = Pick(2) ? "4" : "2.5";
        return {"(" + a.Ours + " / " + d + ")", "(" + a.Peer + " / " + d + ")"};
      }
      case 7: {
        TText a = Num(depth - 1);
        return {"-(" + a.Ours + ")", "-(" + a.Peer + ")"};
      }
      case 8: {
        TText a = Num(depth - 1);
        return {"ABS(" + a.Ours + ")", "ABS(" + a.Peer + ")"};
      }
      case 9: {
        TText c = Cond(depth - 1), a = Num(depth - 1), b = Num(depth - 1);
        return {"CASE WHEN " + c.Ours + " THEN " + a.Ours + " ELSE " + b.Ours + " END",
                "CASE WHEN " + c.Peer + " THEN " + a.Peer + " ELSE " + b.Peer + " END"};
      }
      case 10: {
        TText x = Num(depth - 1), w = IntLiteral(), a = Num(depth - 1), b = Num(depth - 1);
        return {"CASE " + x.Ours + " WHEN " + w.Ours + " THEN " + a.Ours + " ELSE " + b.Ours + " END",
                "CASE " + x.Peer + " WHEN " + w.Peer + " THEN " + a.Peer + " ELSE " + b.Peer + " END"};
      }
      default: {
        TText t = Str(depth - 1);
        if (Pick(2)) {
          TText a = Num(depth - 1), b = Num(depth - 1);
          return {"COALESCE(" + a.Ours + ", " + b.Ours + ")", "COALESCE(" + a.Peer + ", " + b.Peer + ")"};
        }
        return {"LENGTH(" + t.Ours + ")", "COALESCE(LENGTH(" + t.Peer + "), 0)"};
      }
    }
  }

  TText Str(int depth) {
    const unsigned choice = depth <= 0 ? Pick(3) : Pick(7);
    switch (choice) {
      case 0:
      case 1: return Same(FText[Pick(static_cast<unsigned>(FText.size()))]);
      case 2: return WordLiteral();
      case 3: {
        TText a = Str(depth - 1);
        if (Pick(2)) return {"LOWER(" + a.Ours + ")", "LOWER(" + a.Peer + ")"};
        return {"LOWER(UPPER(" + a.Ours + "))", "LOWER(UPPER(" + a.Peer + "))"};
      }
      case 4: {
        TText a = Str(depth - 1);
        const std::string from = std::to_string(1 + Pick(2)), count = std::to_string(1 + Pick(2));
        return {"SUBSTRING(" + a.Ours + ", " + from + ", " + count + ")",
                "substr(" + a.Peer + ", " + from + ", " + count + ")"};
      }
      case 5: {
        TText a = Str(depth - 1), b = Str(depth - 1);
        return {"COALESCE(" + a.Ours + ", " + b.Ours + ")", "COALESCE(" + a.Peer + ", " + b.Peer + ")"};
      }
      default: {
        TText c = Cond(depth - 1), a = Str(depth - 1), b = WordLiteral();
        return {"CASE WHEN " + c.Ours + " THEN " + a.Ours + " ELSE " + b.Ours + " END",
                "CASE WHEN " + c.Peer + " THEN " + a.Peer + " ELSE " + b.Peer + " END"};
      }
    }
  }

  // A predicate: the SQLite text says IS TRUE, as the engine counts NULL false.
  TText Predicate(int depth) {
    static const char* comparisons[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
    const bool negated = Pick(2) == 0;
    const std::string no = negated ? "NOT " : "";
    TText p;
    switch (Pick(7)) {
      case 0: {
        TText a = Num(depth), b = Num(depth);
        const char* op = comparisons[Pick(6)];
        p = {a.Ours + op + b.Ours, a.Peer + op + b.Peer};
        break;
      }
      case 1: {
        TText a = Str(depth), b = Str(depth);
        const char* op = comparisons[Pick(6)];
        p = {a.Ours + op + b.Ours, a.Peer + op + b.Peer};
        break;
      }
      case 2: {
        TText a = Num(depth), l = Num(0), h = Num(0);
        p = {a.Ours + " " + no + "BETWEEN " + l.Ours + " AND " + h.Ours,
             a.Peer + " " + no + "BETWEEN " + l.Peer + " AND " + h.Peer};
        break;
      }
      case 3: {
        TText a = Num(depth);
        std::string list;
        for (unsigned i = 0, n = 1 + Pick(3); i < n; ++i)
          list += (i ? ", " : "") + (Pick(5) ? IntLiteral().Ours : "NULL");
        p = {a.Ours + " " + no + "IN (" + list + ")", a.Peer + " " + no + "IN (" + list + ")"};
        break;
      }
      case 4: {
        TText a = Num(0);
        const std::string sub = "(SELECT q.k FROM q WHERE q.s " + std::string(Pick(2) ? "<" : ">") + " 'b')";
        p = {a.Ours + " " + no + "IN " + sub, a.Peer + " " + no + "IN " + sub};
        break;
      }
      case 5: {
        static const char* patterns[] = {"'%a%'", "'a%'", "'%b'", "'_'", "'__%'", "'%'", "'c_'"};
        TText a = Str(depth);
        const std::string pattern = patterns[Pick(7)];
        p = {a.Ours + " " + no + "LIKE " + pattern, "COALESCE(" + a.Peer + ", '') " + no + "LIKE " + pattern};
        break;
      }
      default: {
        TText a = Pick(2) ? Num(depth) : Str(depth);
        p = {a.Ours + " IS " + no + "NULL", a.Peer + " IS " + no + "NULL"};
        break;
      }
    }
    return {"(" + p.Ours + ")", "((" + p.Peer + ") IS TRUE)"};
  }

  TText Cond(int depth) {
    if (depth <= 0) return Predicate(0);
    switch (Pick(4)) {
      case 0: {
        TText a = Cond(depth - 1), b = Cond(depth - 1);
        return {"(" + a.Ours + " AND " + b.Ours + ")", "(" + a.Peer + " AND " + b.Peer + ")"};
      }
      case 1: {
        TText a = Cond(depth - 1), b = Cond(depth - 1);
        return {"(" + a.Ours + " OR " + b.Ours + ")", "(" + a.Peer + " OR " + b.Peer + ")"};
      }
      case 2: {
        TText a = Cond(depth - 1);
        return {"NOT " + a.Ours, "NOT " + a.Peer};
      }
      default: return Predicate(depth - 1);
    }
  }

  // One query: a select list of values, or of aggregates grouped by a key.
  std::pair<TText, std::string> Query() {
    std::string from;
    FNumeric = {"p.k", "p.f"};
    FText = {"p.s"};
    switch (Pick(4)) {
      case 0: from = "p"; break;
      case 1: from = "p INNER JOIN q ON p.k = q.k"; break;
      case 2: from = "p LEFT JOIN q ON p.k = q.k"; break;
      default: from = "p, q"; break;
    }
    if (from != "p") {
      FNumeric.push_back("q.k");
      FText.push_back("q.s");
    }
    const TText where = Cond(2);
    TText select;
    std::string order;
    const bool grouped = Pick(3) == 0;
    if (grouped) {
      TText v = Num(1);
      select = {"p.k AS g, COUNT(*) AS n, SUM(" + v.Ours + ") AS t, MIN(" + v.Ours + ") AS lo, MAX(p.s) AS hi",
                "p.k AS g, COUNT(*) AS n, SUM(" + v.Peer + ") AS t, MIN(" + v.Peer + ") AS lo, MAX(p.s) AS hi"};
      order = " GROUP BY p.k ORDER BY 1";
    } else {
      const unsigned count = 1 + Pick(3);
      for (unsigned i = 0; i < count; ++i) {
        TText v = Pick(3) ? Num(2) : Str(2);
        const std::string alias = " AS c" + std::to_string(i);
        select.Ours += (i ? ", " : "") + v.Ours + alias;
        select.Peer += (i ? ", " : "") + v.Peer + alias;
        order += (i ? ", " : " ORDER BY ") + std::to_string(i + 1);
      }
    }
    const std::string head = "SELECT ";
    return {{head + select.Ours + " FROM " + from + " WHERE " + where.Ours + order,
             head + select.Peer + " FROM " + from + " WHERE " + where.Peer + order},
            where.Ours};
  }

  std::mt19937 FRandom{4022};
  TTextRows FP, FQ;
  std::vector<std::string> FNumeric, FText;
  TSqlitePeer FPeer;
};

TEST_F(DifferentialTest, GeneratedQueriesGiveTheRowsSqliteGives) {
  // Under the sanitizers a quarter of them: they look for memory faults on the
  // same paths, and the answers are checked in full by the optimised build.
#ifdef ZINDO_SANITIZED
  const int queries = 500;
#else
  const int queries = 2000;
#endif
  int withRows = 0;
  int failures = 0;
  for (int i = 0; i < queries && failures < 10; ++i) {
    const auto [text, where] = Query();
    SCOPED_TRACE(text.Ours + "\n  SQLite: " + text.Peer);
    const TTextRows expected = Peer(text.Peer);
    TTextRows actual;
    try {
      actual = Ours(text.Ours);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      ++failures;
      continue;
    }
    if (actual != expected) ++failures;
    EXPECT_EQ(actual, expected);
    if (!expected.empty()) ++withRows;
  }
  EXPECT_EQ(failures, 0);
  // the generated conditions let a good share of the queries give rows
  EXPECT_GT(withRows, queries / 4);
}

}  // namespace
}  // namespace engine::testing
