// A record index filled at once from unsorted records (the way temporary indexes
// are built) against the order worked out here, for sizes around a page's
// capacity and deep trees of small pages; the loaded tree must then take inserts
// and deletes like any other.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/common/Exception.h"
#include "platform/core/Collation.h"
#include "tests/engine/storage/btree/BTreeTestSupport.h"
#include "tests/support/TesErrors.h"

namespace engine {
namespace {

using testing::kSession;
using testing::NullText;
using testing::Text;
using testing::TRecordTable;
using testing::TTreeDatabase;

constexpr int32_t kLength = 6;

struct TOrder {
  bool CaseInsensitive;
  bool Descending;
};

// NULL first, the first kLength characters by the collation, the whole texts
// when both fill the prefix, the direction, then the RecordID.
bool Before(const TTesRecordValues& a, const TTesRecordValues& b, const TTesRecordID& ida, const TTesRecordID& idb,
            TOrder order) {
  int c = 0;
  if (a[0].IsNull() || b[0].IsNull()) {
    c = a[0].IsNull() == b[0].IsNull() ? 0 : (a[0].IsNull() ? -1 : 1);
  } else {
    const std::string x = a[0].AsString();
    const std::string y = b[0].AsString();
    const platform::TCollation& collation = platform::UserCollation();
    c = collation.CompareAnsi(x.substr(0, kLength), y.substr(0, kLength), order.CaseInsensitive);
    if (c == 0 && x.size() >= kLength && y.size() >= kLength) c = collation.CompareAnsi(x, y, order.CaseInsensitive);
    c = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (order.Descending) c = -c;
  return c != 0 ? c < 0 : ida < idb;
}

class SortedLoad : public ::testing::Test {
 protected:
  TTesRecordValues RandomName() {
    static const char* kNames[] = {"abc", "ABC", "Abcdefgh", "abcdefgH", "abcdefgz", "zeta", "Zeta", "m", ""};
    const int pick = static_cast<int>(FRandom() % 10);
    if (pick == 9) return {NullText()};
    std::string name = kNames[pick];
    if (FRandom() % 3 == 0) name += std::to_string(FRandom() % 100);
    return {Text(name.empty() ? "x" : name)};
  }
  TTesRecordID NextId() {
    ++FCounter;
    return TTesRecordID{static_cast<int32_t>(FCounter / 7), static_cast<uint16_t>(FCounter % 7)};
  }
  std::vector<TTesRecordID> Expected(TOrder order) const {
    std::vector<std::pair<TTesRecordID, TTesRecordValues>> rows(FTable.Rows.begin(), FTable.Rows.end());
    std::sort(rows.begin(), rows.end(),
              [&](const auto& a, const auto& b) { return Before(a.second, b.second, a.first, b.first, order); });
    std::vector<TTesRecordID> ids;
    for (const auto& row : rows) ids.push_back(row.first);
    return ids;
  }
  static std::vector<TTesRecordID> Walk(TTesBTreeRecordIndex& index) {
    std::vector<TTesRecordID> ids;
    TTesKeyPath path;
    for (bool more = index.First(kSession, path); more; more = index.Next(kSession, path)) {
      ids.push_back(index.RecordIDAt(kSession, path));
    }
    return ids;
  }

  std::mt19937 FRandom{3};
  uint32_t FCounter = 0;
  TRecordTable FTable;
};

TEST_F(SortedLoad, LoadedTreesAreInOrderSoundAndTakeChanges) {
  struct TCase {
    int Rows;
    TOrder Order;
  };
  // 256-byte pages hold 18 leaf entries of this index (7 + 6 bytes each): sizes
  // below, at and past one page, and deep trees.
  const TCase cases[] = {{0, {true, false}},  {1, {true, false}},    {18, {false, false}}, {19, {true, true}},
                         {37, {false, true}}, {2000, {true, false}}, {2000, {false, true}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Rows) + (c.Order.CaseInsensitive ? " nocase" : " case") +
                 (c.Order.Descending ? " desc" : ""));
    TTreeDatabase db;
    FTable.Rows.clear();
    std::vector<TTesIndexField> fields{{"name", btString, 21}};
    TTesIndexDefinition definition;
    definition.Columns = {{"name", c.Order.Descending, c.Order.CaseInsensitive, kLength}};
    TTesBTreeRecordIndex index(db.Pages(), definition, fields, FTable.Reader());
    index.CreateRoot(kSession);

    std::vector<std::pair<TTesRecordID, TTesRecordValues>> records;
    for (int i = 0; i < c.Rows; ++i) {
      const TTesRecordID id = NextId();
      FTable.Rows[id] = RandomName();
      records.emplace_back(id, FTable.Rows[id]);
    }
    std::shuffle(records.begin(), records.end(), FRandom);
    index.BuildFromRecords(kSession, records);
    EXPECT_EQ(index.CheckIntegrity(kSession), std::vector<std::string>{});
    EXPECT_EQ(Walk(index), Expected(c.Order));
    EXPECT_EQ(index.EntryCount(kSession), c.Rows);
    if (c.Rows > 0) {
      EXPECT_EQ(testing::NativeOf([&] { index.BuildFromRecords(kSession, records); }), 20020);
    }
    if (c.Rows >= 2000) {
      EXPECT_GE(index.Shape(kSession).Depth, 3);
    }

    // Inserts and deletes on the loaded tree split and merge its pages.
    for (int step = 0; step < c.Rows / 2 + 20; ++step) {
      if (FRandom() % 2 == 0 || FTable.Rows.empty()) {
        const TTesRecordID id = NextId();
        FTable.Rows[id] = RandomName();
        index.InsertKey(kSession, FTable.Rows[id], id);
      } else {
        auto it = std::next(FTable.Rows.begin(), static_cast<ptrdiff_t>(FRandom() % FTable.Rows.size()));
        index.DeleteKey(kSession, it->second, it->first);
        FTable.Rows.erase(it);
      }
    }
    EXPECT_EQ(index.CheckIntegrity(kSession), std::vector<std::string>{});
    EXPECT_EQ(Walk(index), Expected(c.Order));
  }
}

// A bulk build must give the very entries, in the very order, that inserting the
// records one by one gives: over several columns (text and numbers, either
// direction, with and without case), prefix columns whose full values decide,
// NULLs, and texts outside the rank tables (accents, the euro sign, control
// bytes) that the collator orders.
TEST_F(SortedLoad, BulkBuildsAgreeWithInsertsEntryByEntry) {
  struct TCase {
    const char* Name;
    std::vector<TTesIndexColumnDef> Columns;
    bool Latin;  // only plain Latin texts
  };
  const std::vector<TCase> cases = {
      {"one prefix column", {{"name", false, false, 4}}, true},
      {"one prefix column, accents", {{"name", false, true, 4}}, false},
      {"two text columns", {{"place", false, true, 20}, {"name", true, false, 5}}, true},
      {"two text columns, accents", {{"name", true, true, 3}, {"place", false, false, 20}}, false},
      {"text then number", {{"place", false, false, 20}, {"number", true, false, 20}}, true},
      {"number first", {{"number", false, false, 20}, {"name", false, true, 4}}, false},
  };
  const std::vector<TTesIndexField> fields{{"name", btString, 13}, {"place", btString, 9}, {"number", btInteger, 4}};
  const char* latin[] = {"de Vries", "De Vries", "de vries", "Bakker", "bakker", "O'Brien", "OBrien", "co-op",
                         "Jansen",   "Janssen",  "Jans",     "",       "a b",    "ab",      "A.B."};
  const char* other[] = {"M\xFCller",
                         "Mueller",
                         "\xC9lise",
                         "Elise",
                         "\x80uro",
                         "a\x01"
                         "b",
                         "Stra\xDF"
                         "e",
                         "Strasse",
                         "\xE6sop",
                         "Aesop"};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto text = [&](bool allowNull) {
      if (allowNull && FRandom() % 8 == 0) return NullText();
      std::string value =
          !c.Latin && FRandom() % 3 == 0 ? other[FRandom() % std::size(other)] : latin[FRandom() % std::size(latin)];
      if (FRandom() % 2 == 0) value += " " + std::string(latin[FRandom() % std::size(latin)]);
      return Text(value.substr(0, 12));
    };
    FTable.Rows.clear();
    std::vector<std::pair<TTesRecordID, TTesRecordValues>> records;
    for (int i = 0; i < 1500; ++i) {
      const TTesRecordID id = NextId();
      TTesVariant place = text(true);
      if (!place.IsNull()) place = Text(place.AsString().substr(0, 8));
      FTable.Rows[id] = {text(true), place, FRandom() % 9 == 0 ? TTesVariant() : testing::Int(FRandom() % 5)};
      if (FTable.Rows[id][2].IsNull()) FTable.Rows[id][2].SetNull(btInteger);
      records.emplace_back(id, FTable.Rows[id]);
    }
    std::shuffle(records.begin(), records.end(), FRandom);

    TTreeDatabase db;
    TTesIndexDefinition bulkDefinition;
    bulkDefinition.Columns = c.Columns;
    TTesBTreeRecordIndex bulk(db.Pages(), bulkDefinition, fields, FTable.Reader());
    bulk.CreateRoot(kSession);
    bulk.BuildFromRecords(kSession, records);
    TTesIndexDefinition insertedDefinition;
    insertedDefinition.Columns = c.Columns;
    TTesBTreeRecordIndex inserted(db.Pages(), insertedDefinition, fields, FTable.Reader());
    inserted.CreateRoot(kSession);
    for (const auto& [id, values] : records) inserted.InsertKey(kSession, values, id);

    EXPECT_EQ(bulk.CheckIntegrity(kSession), std::vector<std::string>{});
    auto entriesOf = [&](TTesBTreeRecordIndex& index) {
      std::vector<std::vector<uint8_t>> entries;
      TTesKeyPath path;
      for (bool more = index.First(kSession, path); more; more = index.Next(kSession, path)) {
        std::vector<uint8_t> key;
        std::vector<uint8_t> data;
        index.ReadEntry(kSession, path, key, data);
        key.insert(key.end(), data.begin(), data.end());
        entries.push_back(key);
      }
      return entries;
    };
    const std::vector<std::vector<uint8_t>> insertedEntries = entriesOf(inserted);
    const std::vector<std::vector<uint8_t>> bulkEntries = entriesOf(bulk);
    ASSERT_EQ(bulkEntries.size(), records.size());
    EXPECT_TRUE(bulkEntries == insertedEntries);

    // Built from a scan: in memory, in runs of a few records (batches whose texts
    // took different sort-string forms merge by the index's comparison), and one
    // record per run. The load hands its pages over as it goes.
    for (size_t budget : {SIZE_MAX, size_t{2048}, size_t{1}}) {
      SCOPED_TRACE(budget);
      TTesIndexDefinition scannedDefinition;
      scannedDefinition.Columns = c.Columns;
      TTesBTreeRecordIndex scanned(db.Pages(), scannedDefinition, fields, FTable.Reader());
      scanned.CreateRoot(kSession);
      int spills = 0;
      scanned.BuildFromScan(
          kSession,
          [&](const TTesBTreeRecordIndex::TRecordSink& sink) {
            for (const auto& [id, values] : records) sink(id, TTesRecordValues(values));
          },
          budget, [&] { ++spills; });
      EXPECT_EQ(scanned.CheckIntegrity(kSession), std::vector<std::string>{});
      EXPECT_TRUE(entriesOf(scanned) == insertedEntries);
      EXPECT_GT(spills, 0);
    }
  }
}

// Runs go to an unlinked file in the folder given: a folder that cannot hold it
// fails with 10104 before the tree changes.
TEST_F(SortedLoad, RunsNeedAWritableFolder) {
  TTreeDatabase db;
  std::vector<TTesIndexField> fields{{"name", btString, 21}};
  TTesIndexDefinition definition;
  definition.Columns = {{"name", false, false, kLength}};
  TTesBTreeRecordIndex index(db.Pages(), definition, fields, FTable.Reader());
  index.CreateRoot(kSession);
  auto scan = [&](const TTesBTreeRecordIndex::TRecordSink& sink) {
    for (int i = 0; i < 50; ++i) {
      const TTesRecordID id = NextId();
      FTable.Rows[id] = RandomName();
      sink(id, TTesRecordValues(FTable.Rows[id]));
    }
  };
  EXPECT_EQ(testing::NativeOf([&] { index.BuildFromScan(kSession, scan, 1, {}, "/nonexistent/folder"); }), 10104);
  EXPECT_EQ(index.EntryCount(kSession), 0);
  index.BuildFromScan(kSession, scan, 1);
  EXPECT_EQ(index.EntryCount(kSession), 50);
}

}  // namespace
}  // namespace engine
