// The application's search condition evaluated over 100,000 contacts, as a filter
// evaluates it record by record, and the parse of that condition.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/sql/ExprNode.h"
#include "engine/sql/Expression.h"
#include "engine/sql/Lexer.h"

namespace {

using namespace engine;

// Measures how fast a parsed search condition runs over 100,000 made-up contacts held in memory,
// and how long parsing it takes. TContacts hands the expression two fields of whichever record Row
// points at, so a loop moves through the list by assigning Row and evaluating again. ParseFilter
// ties the expression to its source, which therefore has to outlive it.
class TContacts : public TTesFieldSource {
 public:
  explicit TContacts(int count) {
    const char* const names[] = {"Smith & Co", "Jones Ltd", "BLACKSMITH", "de Vries", "Meijer B.V."};
    for (int i = 0; i < count; ++i) {
      FNames.emplace_back().SetAsString(std::string(names[i % 5]) + " " + std::to_string(i));
      if (i % 3 == 0) {
        FStreets.emplace_back().SetNull(btString);
      } else {
        FStreets.emplace_back().SetAsString("Street " + std::to_string(i));
      }
    }
  }
  int FieldCount() const override { return 2; }
  std::string FieldName(int index) const override { return index == 0 ? "companyorname" : "street"; }
  std::string TableName(int) const override { return "contacts"; }
  TTesAdvancedType FieldType(int) const override { return atString; }
  void GetFieldValue(int index, TTesVariant& value) override { value = index == 0 ? FNames[Row] : FStreets[Row]; }
  int64_t RowNumber() const override { return static_cast<int64_t>(Row) + 1; }
  size_t Count() const { return FNames.size(); }
  size_t Row = 0;

 private:
  std::vector<TTesVariant> FNames;
  std::vector<TTesVariant> FStreets;
};

// UPPER on both sides makes the match ignore case. Of the five names in turn, "Smith & Co" and
// "BLACKSMITH" contain it and no street does, so by SQL's rules 40,000 of 100,000 contacts match.
const char* const Search = "UPPER(COMPANYORNAME) LIKE UPPER('%smith%') OR UPPER(STREET) LIKE UPPER('%smith%')";

void BM_SearchFilter100k(benchmark::State& state) {
  TContacts contacts(100000);
  TTesExpression expression;
  expression.ParseFilter(contacts, Search, false, false);
  int64_t found = 0;
  for (auto _ : state) {
    // Reset per pass, so the counter reports the matches of one pass and not their sum over the
    // iterations.
    found = 0;
    for (contacts.Row = 0; contacts.Row < contacts.Count(); ++contacts.Row) {
      found += expression.EvaluateCondition() ? 1 : 0;
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = static_cast<double>(found);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(contacts.Count()));
}
BENCHMARK(BM_SearchFilter100k)->Unit(benchmark::kMillisecond);

void BM_ParseSearch(benchmark::State& state) {
  // One record will do, because parsing is timed here and nothing is evaluated.
  TContacts contacts(1);
  for (auto _ : state) {
    TTesExpression expression;
    expression.ParseFilter(contacts, Search, false, false);
    benchmark::DoNotOptimize(expression.IsParsed());
  }
}
BENCHMARK(BM_ParseSearch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
