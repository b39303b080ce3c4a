// The record index against an ordered model: random inserts and deletes with
// duplicates, NULLs, case variants and long shared prefixes, checked after every
// batch for order, counts, positions, lookups and integrity.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>

#include "engine/common/Exception.h"
#include "platform/core/Collation.h"
#include "tests/engine/storage/btree/BTreeTestSupport.h"

namespace engine {
namespace {

using testing::kSession;
using testing::NullText;
using testing::Text;
using testing::TRecordTable;
using testing::TTreeDatabase;

// Text stays empty for a NULL row, so Null has to be tested first: an empty text that is not NULL
// is a different key.
struct TModelRow {
  bool Null = false;
  std::string Text;
  TTesRecordID Id;
};

// The order the index promises, written out directly: NULL first, the first L
// bytes by the collation, the full texts when both fill their prefix, the
// direction, then the RecordID.
struct TModelOrder {
  // Counts characters of the text. A length above the longest text turns the prefix into the whole
  // value.
  int32_t Length;
  bool CaseInsensitive;
  bool Descending;

  // Compares the keys without the RecordIDs, so Verify can use it to find rows that share a key.
  // With Length 6, two names starting "Zindo " tie on the prefix and the full texts decide. "abc"
  // and "ABC" are shorter than 6, so without case they stay equal.
  int CompareKeys(const TModelRow& a, const TModelRow& b) const {
    int c = 0;
    if (a.Null || b.Null) {
      c = a.Null == b.Null ? 0 : (a.Null ? -1 : 1);
    } else {
      const platform::TCollation& collation = platform::UserCollation();
      std::string pa = a.Text.substr(0, static_cast<size_t>(Length));
      std::string pb = b.Text.substr(0, static_cast<size_t>(Length));
      c = collation.CompareAnsi(pa, pb, CaseInsensitive);
      if (c == 0 && static_cast<int32_t>(a.Text.size()) >= Length && static_cast<int32_t>(b.Text.size()) >= Length) {
        c = collation.CompareAnsi(a.Text, b.Text, CaseInsensitive);
      }
      // Reduced to -1, 0 or 1 so that the negation below cannot overflow. That negation also
      // covers the NULL result, which puts NULLs last in a descending column.
      c = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return Descending ? -c : c;
  }
  // The RecordID is compared in ascending order whatever the direction. It also keeps rows with
  // equal keys apart, so the set does not drop duplicates.
  bool operator()(const TModelRow& a, const TModelRow& b) const {
    int c = CompareKeys(a, b);
    return c != 0 ? c < 0 : a.Id < b.Id;
  }
};

struct TModelCase {
  const char* Name;
  int32_t Length;
  bool CaseInsensitive;
  bool Descending;
  uint16_t PageSize;
  // Inserts and deletes together, before the final emptying.
  int Operations;
  int MinDepth;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TModelCase& c, std::ostream* out) { *out << c.Name; }

class TRecordIndexModel {
 public:
  // FModel takes a copy of FOrder, which works because FOrder is declared before it and members
  // are initialised in that order. The root number is kept so that Verify can tell whether the
  // root has moved.
  TRecordIndexModel(const TModelCase& setup, uint32_t seed)
      : FSetup(setup),
        FDb(setup.PageSize),
        FOrder{setup.Length, setup.CaseInsensitive, setup.Descending},
        FModel(FOrder),
        FRandom(seed) {
    FDefinition.Name = "idxname";
    FDefinition.Columns = {{"name", setup.Descending, setup.CaseInsensitive, setup.Length}};
    FIndex = std::make_unique<TTesBTreeRecordIndex>(FDb.Pages(), FDefinition, FFields, FTable.Reader());
    FIndex->CreateRoot(kSession);
    FRoot = FDefinition.RootPageNo;
  }

  std::string RandomText() {
    static const std::string kLetters = "aAbB-c'";
    std::string text;
    if (FWideNames) {
      // Names like a contact list's: many distinct, some shared prefixes.
      static const char* kStarts[] = {"Bakker", "de Vries", "Jansen & Zonen Installatietechniek", "van Dijk", "Smit"};
      // The Jansen start is 34 characters, so the cut to 30 removes all six random letters and
      // every name built on it comes out the same. About one name in five is therefore a
      // duplicate, while the other starts keep their random letters.
      text = kStarts[FRandom() % 5];
      for (int i = 0; i < 6; ++i) text.push_back(static_cast<char>('a' + FRandom() % 26));
      return text.substr(0, 30);
    }
    // The long start has 28 characters, beyond the prefixes of 6 and 20, so such rows can be told
    // apart only by their full texts. The two default cases start from nothing and may end up as
    // an empty text.
    switch (FRandom() % 4) {
      case 0: text = "Zindo Holding Amsterdam Zuid"; break;  // long shared prefix
      case 1: text = "abc"; break;
      default: break;
    }
    size_t extra = FRandom() % 6;
    for (size_t i = 0; i < extra; ++i) text.push_back(kLetters[FRandom() % kLetters.size()]);
    if (FRandom() % 2) {
      // Case variants of what is there already.
      for (char& ch : text) {
        if (FRandom() % 3 == 0)
          ch = static_cast<char>(std::isupper(static_cast<unsigned char>(ch)) ? std::tolower(ch) : std::toupper(ch));
      }
    }
    // 30 characters stay within the field's size of 31.
    return text.substr(0, 30);
  }

  // One row in ten is NULL. The slot is a running number that wraps after 65536, so an id can come
  // up again only after that, and only with the same page number; such a row is skipped, yet still
  // counts as an operation for the caller. The row enters the table before the index, which may
  // read it back.
  void InsertRandom() {
    TModelRow row;
    row.Null = FRandom() % 10 == 0;
    if (!row.Null) row.Text = RandomText();
    row.Id = {static_cast<int32_t>(FRandom() % 5000) + 3, static_cast<uint16_t>(FNextSlot++ % 65536)};
    if (FTable.Rows.count(row.Id) != 0) return;
    TTesRecordValues values{row.Null ? NullText() : Text(row.Text)};
    FTable.Rows[row.Id] = values;
    FIndex->InsertKey(kSession, values, row.Id);
    FModel.insert(row);
    FLive.push_back(row);
  }

  // Needs at least one live row, or the remainder by zero is undefined. The chosen place is filled
  // with the last row, which avoids shifting the vector.
  void DeleteRandom() {
    size_t k = FRandom() % FLive.size();
    TModelRow row = FLive[k];
    FLive[k] = FLive.back();
    FLive.pop_back();
    // The index gets the values from the table and may read rows back while it searches, so the
    // row is erased only afterwards.
    FIndex->DeleteKey(kSession, FTable.Rows.at(row.Id), row.Id);
    FTable.Rows.erase(row.Id);
    ASSERT_EQ(FModel.erase(row), 1u);
  }

  // Compares the whole walk with the model, then probes random rows in depth. A failing ASSERT
  // leaves only this method, so callers have to ask HasFatalFailure before they go on.
  void Verify() {
    ASSERT_EQ(FIndex->RootPageNo(), FRoot);
    std::vector<std::string> problems = FIndex->CheckIntegrity(kSession);
    ASSERT_TRUE(problems.empty()) << problems.front();
    // The set has no access by number. As a vector, the index of a row is also the position the
    // tree should report for it.
    std::vector<TModelRow> rows(FModel.begin(), FModel.end());
    ASSERT_EQ(FIndex->EntryCount(kSession), static_cast<int64_t>(rows.size()));
    TTesKeyPath path;
    size_t at = 0;
    for (bool more = FIndex->First(kSession, path); more; more = FIndex->Next(kSession, path)) {
      ASSERT_LT(at, rows.size());
      ASSERT_EQ(FIndex->RecordIDAt(kSession, path), rows[at].Id) << "at " << at;
      ++at;
    }
    ASSERT_EQ(at, rows.size());
    if (rows.empty()) return;
    // Each probe widens from row k to the whole run of equal keys around it. If rows 1 to 3 share
    // a key and k is 2, a First search must land on position 1 and a Last search on 3.
    for (int probe = 0; probe < 12; ++probe) {
      size_t k = FRandom() % rows.size();
      ASSERT_EQ(FIndex->RecordAtPosition(kSession, static_cast<int64_t>(k)), rows[k].Id);
      // The first row with an equal key is where a lookup lands.
      size_t first = k;
      while (first > 0 && FOrder.CompareKeys(rows[first - 1], rows[k]) == 0) --first;
      size_t last = k;
      while (last + 1 < rows.size() && FOrder.CompareKeys(rows[last + 1], rows[k]) == 0) ++last;
      TTesRecordValues search = FTable.Rows.at(rows[k].Id);
      TTesRecordID found;
      TTesKeyPath foundPath;
      ASSERT_TRUE(FIndex->FindKey(kSession, search, {}, TTesSearchDirection::First, found, foundPath));
      ASSERT_EQ(found, rows[first].Id);
      ASSERT_EQ(FIndex->PositionOfRecord(kSession, foundPath), static_cast<int64_t>(first));
      ASSERT_TRUE(FIndex->FindKey(kSession, search, {}, TTesSearchDirection::Last, found, foundPath));
      ASSERT_EQ(found, rows[last].Id);
      ASSERT_EQ(FIndex->PositionOfRecord(kSession, foundPath), static_cast<int64_t>(last));
      // KeyExists is given the row's own RecordID and must leave it out, so it is true only when
      // the run holds another row.
      ASSERT_EQ(FIndex->KeyExists(kSession, search, rows[k].Id), first != last);
    }
  }

  // Inserts count random rows, then checks once.
  void Load(int count) {
    for (int i = 0; i < count; ++i) InsertRandom();
  }
  void DeleteSome(int count) {
    for (int i = 0; i < count && !FModel.empty(); ++i) DeleteRandom();
  }
  int Depth() { return FIndex->Shape(kSession).Depth; }

  // Grows the tree, then empties it, with a check after each batch. Two operations in three are
  // inserts, so 9000 operations leave roughly 3000 rows. An empty model always inserts, because
  // DeleteRandom needs a row to choose.
  void Run() {
    for (int done = 0; done < FSetup.Operations;) {
      for (int i = 0; i < 97 && done < FSetup.Operations; ++i, ++done) {
        if (FModel.empty() || FRandom() % 3 != 0) {
          InsertRandom();
        } else {
          DeleteRandom();
        }
      }
      Verify();
      if (::testing::Test::HasFatalFailure()) return;
    }
    // The depth has to be tested here, before the rows are removed; a tree that stayed flat would
    // not have exercised splits and merges on the upper levels.
    EXPECT_GE(FIndex->Shape(kSession).Depth, FSetup.MinDepth);
    while (!FModel.empty()) {
      for (int i = 0; i < 61 && !FModel.empty(); ++i) DeleteRandom();
      Verify();
      if (::testing::Test::HasFatalFailure()) return;
    }
    // Once the last row is gone, a single empty page must remain.
    TTesBTreeShape shape = FIndex->Shape(kSession);
    EXPECT_EQ(shape.Depth, 1);
    EXPECT_EQ(shape.PageCount, 1);
    EXPECT_EQ(shape.EntryCount, 0);
  }

 private:
  TModelCase FSetup;
  TTreeDatabase FDb;
  TRecordTable FTable;
  std::vector<TTesIndexField> FFields{{"name", btString, 31}};
  TTesIndexDefinition FDefinition;
  std::unique_ptr<TTesBTreeRecordIndex> FIndex;
  int32_t FRoot = -1;
  TModelOrder FOrder;
  std::set<TModelRow, TModelOrder> FModel;
  std::vector<TModelRow> FLive;  // the same rows, for picking one at random
  std::mt19937 FRandom;
  int FNextSlot = 0;

 public:
  // Chosen after construction and before the first insert; the constructor itself draws no text.
  bool FWideNames = false;
};

class RecordIndexModel : public ::testing::TestWithParam<TModelCase> {};

// The seeds are fixed and mt19937 gives the same sequence everywhere, so a failure can be repeated
// from the seed in the trace.
TEST_P(RecordIndexModel, MatchesTheModelAfterEveryBatch) {
  for (uint32_t seed : {1u, 77u}) {
    SCOPED_TRACE(seed);
    TRecordIndexModel model(GetParam(), seed);
    model.Run();
    if (HasFatalFailure()) return;
  }
}

// Pages of 256 bytes bring the depth to 4 with a few thousand operations. In WholeValues the
// length 40 exceeds the field size of 31, so no text fills a prefix and the tie rule for full
// texts plays no part.
INSTANTIATE_TEST_SUITE_P(Trees, RecordIndexModel,
                         ::testing::Values(TModelCase{"ShortPrefixNoCase", 6, true, false, 256, 9000, 4},
                                           TModelCase{"ShortPrefixCaseDescending", 6, false, true, 256, 9000, 4},
                                           TModelCase{"DefaultPrefixNoCase", 20, true, false, 256, 2500, 4},
                                           TModelCase{"WholeValues", 40, false, false, 256, 3000, 4}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(RecordIndexModel, HundredThousandContactsStayInOrder) {
  // An environment variable can change the number of rows. The depth of 3 expected below still has
  // to be reached, so a small number makes the test fail.
  const int kContacts = std::getenv("ZINDO_TREE_KEYS") ? std::atoi(std::getenv("ZINDO_TREE_KEYS")) : 100000;
  // Operations is 0 because Run is not used: the rows are loaded in one go and checked once, then
  // again after half of them are deleted.
  TModelCase setup{"Contacts", 20, true, false, 4096, 0, 3};
  TRecordIndexModel model(setup, 2024);
  model.FWideNames = true;
  model.Load(kContacts);
  model.Verify();
  if (HasFatalFailure()) return;
  EXPECT_GE(model.Depth(), 3);
  model.DeleteSome(kContacts / 2);
  model.Verify();
}

// Five text columns, with and without case, some descending, over few distinct
// values (so that later columns and RecordIDs settle ties) that mix plain
// letters with accents, control bytes and expansions the rank tables leave to
// the collator. Inserts, look-ups and deletes compare their readied key against
// entries; the walk must give the order the collator gives, and the integrity
// check, which compares entries with each other, must agree.
TEST(RecordIndexModel, ManyColumnsOfMixedTextOrderAsTheCollator) {
  constexpr size_t kColumns = 5;
  TTreeDatabase db(1024);
  TRecordTable table;
  std::vector<TTesIndexField> fields;
  TTesIndexDefinition definition;
  definition.Name = "idxmixed";
  const bool caseInsensitive[kColumns] = {true, false, true, false, true};
  const bool descending[kColumns] = {false, false, true, true, false};
  for (size_t c = 0; c < kColumns; ++c) {
    const std::string name = "f" + std::to_string(c);
    fields.push_back({name, btString, 13});
    definition.Columns.push_back({name, descending[c], caseInsensitive[c], 13});
  }
  TTesBTreeRecordIndex index(db.Pages(), definition, fields, table.Reader());
  index.CreateRoot(kSession);
  // Column length and field size are both 13, so each key holds the whole value and the expected
  // order needs no prefix rule.
  ASSERT_FALSE(index.RecordKeyRef().Columns()[0].Prefix);

  const platform::TCollation& collation = platform::UserCollation();
  // Some literals are split because a hex escape takes every hex digit that follows: "\x01b" would
  // be the single character 0x1B, not 0x01 and a "b". The "t" in the accented word is no hex
  // digit, so that one needs no split.
  const char* const kValues[] = {"ab",
                                 "AB",
                                 "a\x01"
                                 "b",
                                 "\xE4"
                                 "b",
                                 "\xC4"
                                 "B",
                                 "stra\xDF"
                                 "e",
                                 "strasse",
                                 "a-b",
                                 "ab ",
                                 "b",
                                 "\xE9t\xE9",
                                 "ete",
                                 "ETE",
                                 "ab\x7F"};
  std::mt19937 random(505);
  struct TRow {
    std::vector<std::string> Texts;
    TTesRecordID Id;
  };
  auto order = [&](const TRow& a, const TRow& b) {
    for (size_t c = 0; c < kColumns; ++c) {
      int r = collation.CompareAnsi(a.Texts[c], b.Texts[c], caseInsensitive[c]);
      if (descending[c]) r = -r;
      if (r != 0) return r < 0;
    }
    return a.Id < b.Id;
  };
  // Direction is left out, since reversing a column does not change which values are equal.
  auto sameKey = [&](const TRow& a, const TRow& b) {
    for (size_t c = 0; c < kColumns; ++c) {
      if (collation.CompareAnsi(a.Texts[c], b.Texts[c], caseInsensitive[c]) != 0) return false;
    }
    return true;
  };
  std::vector<TRow> rows;
  for (int n = 0; n < 1500; ++n) {
    TRow row;
    // Seven slots to a page number: row 1499 gets page 217, slot 1. Each id occurs once.
    row.Id = {static_cast<int32_t>(3 + n / 7), static_cast<uint16_t>(n % 7)};
    TTesRecordValues values;
    for (size_t c = 0; c < kColumns; ++c) {
      // The first two columns draw from the first four values only, which gives 16 combinations
      // over 1500 rows. Many rows tie there, and the later columns have to decide.
      row.Texts.push_back(kValues[random() % (c < 2 ? 4 : std::size(kValues))]);
      values.push_back(Text(row.Texts.back()));
    }
    table.Rows[row.Id] = values;
    index.InsertKey(kSession, values, row.Id);
    rows.push_back(row);
  }
  // Returns nothing so that ASSERT can be used inside it. A failure leaves only the lambda, hence
  // the HasFatalFailure test after the first call.
  auto verify = [&] {
    std::vector<TRow> sorted = rows;
    std::sort(sorted.begin(), sorted.end(), order);
    const std::vector<std::string> problems = index.CheckIntegrity(kSession);
    ASSERT_TRUE(problems.empty()) << problems.front();
    TTesKeyPath path;
    size_t at = 0;
    for (bool more = index.First(kSession, path); more; more = index.Next(kSession, path), ++at) {
      ASSERT_LT(at, sorted.size());
      ASSERT_EQ(index.RecordIDAt(kSession, path), sorted[at].Id) << "at " << at;
    }
    ASSERT_EQ(at, sorted.size());
    for (size_t k = 0; k < sorted.size(); k += 13) {
      TTesKeyPath found;
      // FindEntry is given key and RecordID, so it must find this very row and not just the first
      // of its equals.
      ASSERT_EQ(index.FindEntry(kSession, table.Rows.at(sorted[k].Id), sorted[k].Id, found), TTesSearchResult::Found);
      ASSERT_EQ(index.PositionOfRecord(kSession, found), static_cast<int64_t>(k));
      // Rows of equal keys lie side by side.
      const bool twin =
          (k > 0 && sameKey(sorted[k - 1], sorted[k])) || (k + 1 < sorted.size() && sameKey(sorted[k + 1], sorted[k]));
      ASSERT_EQ(index.KeyExists(kSession, table.Rows.at(sorted[k].Id), sorted[k].Id), twin) << "at " << k;
    }
  };
  verify();
  if (HasFatalFailure()) return;
  EXPECT_GE(index.Shape(kSession).Depth, 3);
  // The bound shrinks while k grows. From 1500 rows the loop stops at k = 500, when 1000 rows are
  // left and half of them is 500, so a third is deleted and not half.
  for (size_t k = 0; k < rows.size() / 2; ++k) {
    const size_t victim = random() % rows.size();
    // The key is deleted while the row is still in the table, since the values passed in are the
    // table's own.
    index.DeleteKey(kSession, table.Rows.at(rows[victim].Id), rows[victim].Id);
    table.Rows.erase(rows[victim].Id);
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(victim));
  }
  // Checks the thinned tree again, for order, positions and equal neighbours after the merges.
  verify();
}

}  // namespace
}  // namespace engine
