// TesSortRows against a stable sort of the rows by TesCompareRows: the same
// order, equal rows in their first order, for text that sorts on rank keys,
// text that needs the collator, NULLs, descending and caseless columns, and
// columns of mixed types.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/sql/AO.h"

namespace engine::testing {
namespace {

TTesVariant Text(const std::string& text) {
  TTesVariant value;
  value.SetAsString(text);
  return value;
}

TTesVariant Number(int32_t number) {
  TTesVariant value;
  value.SetAsInteger(number);
  return value;
}

// Rows of three columns drawn from the pools, then the row's first position,
// which no sort field reads: it tells whether equal rows kept their order.
std::vector<TTesRow> Rows(const std::vector<std::vector<TTesVariant>>& pools, size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<TTesRow> rows;
  for (size_t i = 0; i < count; ++i) {
    TTesRow row;
    for (const auto& pool : pools) row.push_back(pool[random() % pool.size()]);
    row.push_back(Number(static_cast<int32_t>(i)));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> Described(const std::vector<TTesRow>& rows) {
  std::vector<std::string> texts;
  for (const TTesRow& row : rows) {
    std::string text;
    for (const TTesVariant& value : row) {
      text += value.IsNull() ? std::string("NULL") : std::to_string(value.DataType()) + ":" + value.AsString();
      text += "|";
    }
    texts.push_back(text);
  }
  return texts;
}

TEST(SortRows, OrdersAsAStableSortByTheRowComparison) {
  const TTesVariant null;
  // plain Latin text (rank keys), texts with characters only the collator
  // orders (the euro sign), case pairs and the empty text
  const std::vector<TTesVariant> latin = {Text("apple"),  Text("Apple"),     Text("APPLE"), Text("banana"),
                                          Text("Banana"), Text("b"),         Text(""),      Text("co-op"),
                                          Text("coop"),   Text("\xE9t\xE9"), Text("ete"),   null};
  const std::vector<TTesVariant> collator = {Text("\x80 5"), Text("\x80 10"), Text("abc"), Text("ABC"),
                                             Text("ab\x80"), Text("zeta"),    null};
  const std::vector<TTesVariant> numbers = {Number(3), Number(-1), Number(10), Number(3), null};
  const std::vector<TTesVariant> mixed = {Text("7"), Number(7), Text("12"), Number(2), null};
  const std::vector<TTesVariant> few = {Text("x"), Text("X")};
  const std::vector<TTesVariant> nulls = {null};
  struct TCase {
    const char* name;
    std::vector<std::vector<TTesVariant>> pools;
    std::vector<TTesAOSortField> sort;
  };
  const std::vector<TCase> cases = {
      {"latin", {latin, numbers, few}, {{0, false, false}}},
      {"latin descending", {latin, numbers, few}, {{0, true, false}}},
      {"latin caseless", {latin, numbers, few}, {{0, false, true}}},
      {"collator then number", {collator, numbers, few}, {{0, false, false}, {1, true, false}}},
      {"collator caseless descending", {collator, numbers, few}, {{0, true, true}}},
      {"number then text", {numbers, latin, few}, {{0, false, false}, {1, false, false}}},
      {"mixed types", {mixed, latin, few}, {{0, false, false}}},
      {"few keys, two columns", {few, few, latin}, {{0, false, false}, {1, true, true}}},
      {"all NULL then text", {nulls, latin, few}, {{0, true, false}, {1, false, false}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{50}, size_t{700}}) {
      std::vector<TTesRow> expected = Rows(c.pools, count, static_cast<unsigned>(count) + 7);
      std::vector<TTesRow> sorted = expected;
      std::stable_sort(expected.begin(), expected.end(),
                       [&](const TTesRow& a, const TTesRow& b) { return TesCompareRows(a, b, c.sort) < 0; });
      TesSortRows(sorted, c.sort);
      EXPECT_EQ(Described(sorted), Described(expected)) << count << " rows";
    }
  }
}

}  // namespace
}  // namespace engine::testing
