/*
 * Pins down what the record index, the index manager and the page-number trees do at their edges:
 * ties and NULLs in the order, key sizes, error numbers, tree shape and damaged pages. Where text
 * keys may tie on a prefix, the row goes into the in-memory table before its key goes into the
 * tree, because the index reads full values back through the table's reader. Pages of 256 bytes
 * make a tree split after a handful of inserts, so exact entry counts can be worked out by hand.
 * The integrity tests build a healthy tree, change a page through a guard, and then expect a
 * reported problem or error 20028.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <ostream>

#include <functional>

#include "engine/common/Exception.h"
#include "engine/storage/BTreePageIndex.h"
#include "engine/storage/BaseIndexManager.h"
#include "engine/storage/IndexPage.h"
#include "tests/engine/storage/btree/BTreeTestSupport.h"
#include "tests/support/TesErrors.h"

namespace engine {
namespace {

using testing::Int;
using testing::kSession;
using testing::NullText;
using testing::Text;
using testing::TRecordTable;
using testing::TTreeDatabase;

using testing::NativeOf;
// A one-column string index over a table kept in memory.
struct TStringIndex {
  // The reader holds the address of Table, so an object of this type must stay where it was built.
  // CreateRoot has to run before the first key is added; it also writes the root page number into
  // Definition.
  explicit TStringIndex(TTesIndexColumnDef column, uint16_t pageSize = 4096, int32_t memorySize = 61)
      : Db(pageSize), Fields{{"companyorname", btString, memorySize}} {
    Definition.Name = "idxcompanyorname";
    Definition.Columns = {column};
    Index = std::make_unique<TTesBTreeRecordIndex>(Db.Pages(), Definition, Fields, Table.Reader());
    Index->CreateRoot(kSession);
  }
  // The row is stored first because the reader looks it up with Rows.at, which throws for an
  // unknown RecordID. Adding an id twice would replace the row but still insert a second key.
  void Add(const TTesVariant& value, TTesRecordID id) {
    Table.Rows[id] = {value};
    Index->InsertKey(kSession, Table.Rows[id], id);
  }
  // Walks the index from First through Next and notes the RecordID at each step. An empty index
  // makes First return false, which gives an empty list.
  std::vector<TTesRecordID> Order() {
    std::vector<TTesRecordID> ids;
    TTesKeyPath path;
    for (bool more = Index->First(kSession, path); more; more = Index->Next(kSession, path)) {
      ids.push_back(Index->RecordIDAt(kSession, path));
    }
    return ids;
  }
  // Declaration order matters here: Index comes last and so is destroyed first, while the pages,
  // fields, definition and rows it was built on still exist.
  TTreeDatabase Db;
  TRecordTable Table;
  std::vector<TTesIndexField> Fields;
  TTesIndexDefinition Definition;
  std::unique_ptr<TTesBTreeRecordIndex> Index;
};

struct TOrderCase {
  const char* Name;
  // The braces of a column give its name, descending, case-insensitive and the prefix length, in
  // that order.
  TTesIndexColumnDef Column;
  std::vector<const char*> Values;  // inserted with RecordIDs 1, 2, 3, ...; nullptr = NULL
  std::vector<uint16_t> Expected;   // RecordID slots in index order
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TOrderCase& c, std::ostream* out) { *out << c.Name; }

class IndexOrder : public ::testing::TestWithParam<TOrderCase> {};

// Value i gets slot i + 1 on the same page number 10, so the slot alone shows both insertion order
// and how RecordID ties are settled. The integrity check then confirms that the tree itself agrees
// with the order found.
TEST_P(IndexOrder, OrdersAsTheColumnSays) {
  const TOrderCase& c = GetParam();
  TStringIndex index(c.Column);
  for (size_t i = 0; i < c.Values.size(); ++i) {
    index.Add(c.Values[i] ? Text(c.Values[i]) : NullText(), {10, static_cast<uint16_t>(i + 1)});
  }
  std::vector<uint16_t> slots;
  for (const TTesRecordID& id : index.Order()) slots.push_back(id.Slot);
  EXPECT_EQ(slots, c.Expected);
  EXPECT_TRUE(index.Index->CheckIntegrity(kSession).empty());
}

const std::string kLong = "Zindo Address Supplies";  // 22 characters, past the 20-byte prefix

// NULLs sort before values, and a descending column reverses that, but equal keys keep ascending
// RecordIDs either way. With "b", NULL, "a", NULL in slots 1 to 4, ascending gives 2, 4, 3, 1 and
// descending gives 1, 3, 2, 4. In HyphenCounts a space sorts before a hyphen and a hyphen before a
// letter. WholeValueColumn asks for 100 characters of a field of size 61, so the whole value is
// the key. The names become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexOrder,
    ::testing::Values(
        // Names equal in their first 20 characters are ordered by the full names.
        TOrderCase{"PrefixTieByFullName",
                   {"companyorname", false, true, 20},
                   {"Zindo Address Supplies West", "Zindo Address Supplies East", "Zindo Address Supplies"},
                   {3, 2, 1}},
        // Identical names order by RecordID, whatever the insertion order.
        TOrderCase{"IdenticalByRecordID", {"companyorname", false, true, 20}, {"Acme", "Acme", "Acme"}, {1, 2, 3}},
        TOrderCase{"NoCaseEqualByRecordID", {"companyorname", false, true, 20}, {"ABC", "abc", "Abc"}, {1, 2, 3}},
        TOrderCase{"CaseSensitiveByLocale", {"companyorname", false, false, 20}, {"ABC", "abc"}, {2, 1}},
        TOrderCase{"AppleBeforeBanana", {"companyorname", false, false, 20}, {"Banana", "apple"}, {2, 1}},
        TOrderCase{
            "NullsFirstAscending", {"companyorname", false, true, 20}, {"b", nullptr, "a", nullptr}, {2, 4, 3, 1}},
        TOrderCase{
            "NullsLastDescending", {"companyorname", true, true, 20}, {"b", nullptr, "a", nullptr}, {1, 3, 2, 4}},
        TOrderCase{"HyphenCounts", {"companyorname", false, false, 20}, {"co-op", "coop", "co op"}, {3, 1, 2}},
        TOrderCase{"WholeValueColumn", {"companyorname", false, true, 100}, {"b", "B", "a"}, {3, 1, 2}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Each column adds its own part to the key. A prefix part is one marker byte, L text bytes and two
// more, so L = 20 gives 23. The last case adds an integer part of 5 and a prefix part of 5 + 3,
// which makes 13.
TEST(RecordIndex, KeySizesFollowThePartRules) {
  std::vector<TTesIndexField> fields{{"id", btInteger, 4}, {"companyorname", btString, 61}, {"zip", btString, 11}};
  struct TCase {
    std::vector<TTesIndexColumnDef> Columns;
    uint16_t KeySize;
  } cases[] = {
      {{{"id", false, false, 20}}, 5},             // whole integer: 4 + 1
      {{{"companyorname", false, true, 20}}, 23},  // prefix: L + 3
      {{{"zip", false, true, 20}}, 12},            // shorter than L: memory size + 1
      {{{"id", false, false, 20}, {"companyorname", true, false, 5}}, 13},
  };
  for (const TCase& c : cases) {
    TTesRecordKeyRef ref(c.Columns, fields);
    EXPECT_EQ(ref.KeySize(), c.KeySize);
  }
  // A key reference checks its columns while it is being built: a blob column fails with 20295,
  // and a column name absent from the fields with 20043.
  std::vector<TTesIndexField> withBlob{{"notes", btBlob, 10}};
  EXPECT_EQ(NativeOf([&] { TTesRecordKeyRef(std::vector<TTesIndexColumnDef>{{"notes"}}, withBlob); }), 20295);
  EXPECT_EQ(NativeOf([&] { TTesRecordKeyRef(std::vector<TTesIndexColumnDef>{{"missing"}}, fields); }), 20043);
}

// With L = 4 the key is 1 + 4 + 2 = 7 bytes. The first byte is 1 for NULL and 0 for a value, and a
// NULL leaves the other six at zero. "abcdef" keeps only "abcd", so whatever lies past the prefix
// has to come from the stored record.
TEST(RecordIndex, NullKeyIsMarkerAndZeros) {
  std::vector<TTesIndexField> fields{{"name", btString, 31}};
  TTesRecordKeyRef ref({{"name", false, true, 4}}, fields);
  std::vector<uint8_t> key = ref.BuildKey({NullText()});
  EXPECT_EQ(key, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0}));
  key = ref.BuildKey({Text("abcdef")});
  EXPECT_EQ(key, (std::vector<uint8_t>{0, 'a', 'b', 'c', 'd', 0, 0}));
}

TEST(RecordIndex, AscendingInsertsKeepTheRootAndGrowAtTheRight) {
  TTreeDatabase db(256);
  // Stays empty on purpose of the setup: integer keys are held whole, so no tie needs a stored
  // record. A call to the reader would throw from Rows.at.
  TRecordTable table;
  std::vector<TTesIndexField> fields{{"id", btInteger, 4}};
  TTesIndexDefinition definition;
  definition.Columns = {{"id"}};
  TTesBTreeRecordIndex index(db.Pages(), definition, fields, table.Reader());
  index.CreateRoot(kSession);
  // The number is read after CreateRoot has filled it in. The checks further down compare against
  // it, since splits and merges must leave the root on the same page.
  const int32_t root = definition.RootPageNo;
  // Leaf entries are 11 bytes: (216 - 18) / 11 = 18 fit.
  for (int32_t i = 0; i < 19; ++i) index.InsertKey(kSession, {Int(i)}, {5, static_cast<uint16_t>(i)});
  {
    // Both guards end with this block, before the inserts go on changing the same pages.
    TTesPageGuard page = db.Pages().FetchPage(kSession, root, ptTableIndex);
    TTesIndexPage rootPage(page.Buffer(), db.Pages().PageSize());
    EXPECT_FALSE(rootPage.IsLeaf());
    EXPECT_TRUE(rootPage.IsRoot());
    // The 19th insert overflows the single leaf, and the root turns into a parent of two. A root
    // entry takes 9 bytes here, the 5-byte key followed by a 4-byte child page number, which is
    // why the child is read at offset 5.
    ASSERT_EQ(rootPage.Count(), 2);
    // The first half (19 / 2 entries) went left, the rest right.
    int32_t left = platform::ReadI32(rootPage.Entry(0, 9) + 5);
    TTesPageGuard leftPage = db.Pages().FetchPage(kSession, left, ptTableIndex);
    EXPECT_EQ(TTesIndexPage(leftPage.Buffer(), 256).Count(), 9);
  }
  // 2000 entries at 18 to a leaf need at least 112 leaves. A parent page has room for no more than
  // 216 / 9 = 24 entries, so one level above the leaves cannot reach them all and the depth must
  // be 3 or more.
  for (int32_t i = 19; i < 2000; ++i) index.InsertKey(kSession, {Int(i)}, {5, static_cast<uint16_t>(i)});
  EXPECT_EQ(index.RootPageNo(), root);
  EXPECT_TRUE(index.CheckIntegrity(kSession).empty());
  EXPECT_EQ(index.EntryCount(kSession), 2000);
  EXPECT_GE(index.Shape(kSession).Depth, 3);
  {
    // the pages a drop frees without reading the leaves are those the full walk visits
    std::vector<int32_t> walked;
    // The second argument gathers the number of each page the check visits.
    index.CheckIntegrity(kSession, &walked);
    std::vector<int32_t> collected;
    ASSERT_TRUE(index.CollectPages(kSession, collected));
    // Has to be tested before the sort below, which loses the order of collection. The root is
    // expected at the front.
    EXPECT_EQ(collected.front(), root);
    // The two walks may visit pages in different orders, so both lists are sorted before they are
    // compared. Comparing vectors rather than sets also catches a page listed twice.
    std::sort(walked.begin(), walked.end());
    std::sort(collected.begin(), collected.end());
    EXPECT_EQ(collected, walked);
    EXPECT_EQ(collected.size(), static_cast<size_t>(index.Shape(kSession).PageCount));
  }
  // Deleting from the low end empties the leftmost leaves over and over, so the tree has to merge
  // all the way back to one page, which must still be the original root.
  for (int32_t i = 0; i < 2000; ++i) index.DeleteKey(kSession, {Int(i)}, {5, static_cast<uint16_t>(i)});
  TTesBTreeShape shape = index.Shape(kSession);
  EXPECT_EQ(shape.Depth, 1);
  EXPECT_EQ(shape.PageCount, 1);
  EXPECT_EQ(index.RootPageNo(), root);
}

// An empty tree has errors of its own, 20250 for a delete and 20074 for a position. With one entry
// present, a delete must match both key and RecordID, so a wrong slot and a wrong text each give
// 20027. Positions count from 0, so position 1 is already past the end and gives 20075.
TEST(RecordIndex, ErrorsOfEmptyAndMissingEntries) {
  TStringIndex index({"companyorname", false, true, 20});
  EXPECT_EQ(NativeOf([&] { index.Index->DeleteKey(kSession, {Text("x")}, {1, 1}); }), 20250);
  EXPECT_EQ(NativeOf([&] { index.Index->RecordAtPosition(kSession, 0); }), 20074);
  index.Add(Text("x"), {1, 1});
  EXPECT_EQ(NativeOf([&] { index.Index->DeleteKey(kSession, {Text("x")}, {1, 2}); }), 20027);
  EXPECT_EQ(NativeOf([&] { index.Index->DeleteKey(kSession, {Text("y")}, {1, 1}); }), 20027);
  EXPECT_EQ(NativeOf([&] { index.Index->RecordAtPosition(kSession, 1); }), 20075);
  EXPECT_EQ(index.Index->RecordAtPosition(kSession, 0), (TTesRecordID{1, 1}));
}

// A path describes places inside pages, and an insert can move those. Next therefore refuses a
// path taken before the change with 20051, even though "b" sorts after the entry the path points
// to.
TEST(RecordIndex, KeyPathUsedAfterAChangeIsRefused) {
  TStringIndex index({"companyorname", false, true, 20});
  index.Add(Text("a"), {1, 1});
  TTesKeyPath path;
  ASSERT_TRUE(index.Index->First(kSession, path));
  index.Add(Text("b"), {1, 2});
  EXPECT_EQ(NativeOf([&] { index.Index->Next(kSession, path); }), 20051);
}

// Without regard to case the order is Bakker, Bakkerij de Zon, de Vries, Jansen, which is slots 0,
// 1, 3, 2. The list after the search values gives the number of characters to compare per column,
// and an empty list compares whole values. A true result does not mean an exact match: "C" lands
// on de Vries, the next entry. Only when nothing follows, as for "zzz", is the result false.
TEST(RecordIndex, FindKeyPartialAndNearest) {
  TStringIndex index({"companyorname", false, true, 20});
  const char* names[] = {"Bakker", "Bakkerij de Zon", "Jansen", "de Vries"};
  for (uint16_t i = 0; i < 4; ++i) index.Add(Text(names[i]), {2, i});
  TTesRecordID id;
  TTesKeyPath path;
  // Three characters of "bak" match both Bakker names; the first is found.
  ASSERT_TRUE(index.Index->FindKey(kSession, {Text("bak")}, {3}, TTesSearchDirection::First, id, path));
  EXPECT_EQ(id, (TTesRecordID{2, 0}));
  ASSERT_TRUE(index.Index->FindKey(kSession, {Text("bak")}, {3}, TTesSearchDirection::Last, id, path));
  EXPECT_EQ(id, (TTesRecordID{2, 1}));
  // No "C...": the nearest after it.
  ASSERT_TRUE(index.Index->FindKey(kSession, {Text("C")}, {}, TTesSearchDirection::First, id, path));
  EXPECT_EQ(id, (TTesRecordID{2, 3}));
  EXPECT_FALSE(index.Index->FindKey(kSession, {Text("zzz")}, {}, TTesSearchDirection::First, id, path));
}

TEST(BaseIndexManager, UpdateTouchesOnlyIndexesWhoseKeyChanged) {
  TTreeDatabase db;
  TRecordTable table;
  TTesBaseIndexManager manager(db.Pages(), {{"id", btInteger, 4}, {"companyorname", btString, 61}}, table.Reader());
  TTesIndexDefinition byId;
  byId.Name = "idxid";
  byId.IndexID = 1;
  byId.Columns = {{"id"}};
  TTesIndexDefinition byName;
  byName.Name = "idxcompanyorname";
  byName.IndexID = 2;
  byName.Columns = {{"companyorname", false, true, 20}};
  manager.AddIndex(byId);
  manager.AddIndex(byName);
  // Both definitions are added first, so that this one call creates the root of each index before
  // any key is inserted.
  manager.CreateIndexRoots(kSession);
  TTesRecordID id{7, 3};
  table.Rows[id] = {Int(1), Text("abc")};
  manager.InsertRecordKeys(kSession, table.Rows[id], id);
  // Index names are found without regard to case: this one was registered in lower case.
  TTesBTreeRecordIndex& names = manager.IndexByName("IDXCOMPANYORNAME");
  EXPECT_EQ(names.Definition().ChangeCounter, 1);

  // Reads the first entry and skips its NULL marker byte to get at the three letters. EXPECT is
  // used since ASSERT needs a function that returns void, and this one returns a string.
  auto nameKeyInTree = [&] {
    TTesKeyPath path;
    EXPECT_TRUE(names.First(kSession, path));
    std::vector<uint8_t> key;
    std::vector<uint8_t> data;
    names.ReadEntry(kSession, path, key, data);
    return std::string(reinterpret_cast<const char*>(key.data() + 1), 3);
  };
  struct TStep {
    // "ABC" equals "abc" in a case-insensitive column, so the entry is left alone and still holds
    // the old bytes. "abd" is a different key and replaces it.
    const char* NewName;
    const char* KeyAfter;  // the key bytes the name index holds afterwards
  } steps[] = {{"ABC", "abc"}, {"abd", "abd"}};
  for (const TStep& step : steps) {
    TTesRecordValues before = table.Rows[id];
    TTesRecordValues after{Int(1), Text(step.NewName)};
    // The two calls stand on either side of the change to the stored row: with true while the
    // reader still gives the old values, with false once it gives the new ones.
    manager.UpdateRecordKeys(kSession, before, after, id, true);
    table.Rows[id] = after;
    manager.UpdateRecordKeys(kSession, before, after, id, false);
    EXPECT_EQ(nameKeyInTree(), step.KeyAfter) << step.NewName;
    EXPECT_EQ(names.EntryCount(kSession), 1);
    EXPECT_EQ(manager.IndexByID(1).EntryCount(kSession), 1);
  }
  // The insert counted 1, the step to "ABC" nothing, and the step to "abd" one removal and one
  // insertion: 1 + 0 + 2 = 3.
  EXPECT_EQ(names.Definition().ChangeCounter, 3);
  manager.DeleteRecordKeys(kSession, table.Rows[id], id);
  EXPECT_EQ(names.EntryCount(kSession), 0);
  // Looking up an unknown index fails differently by route, with 10324 for an ID and 20018 for a
  // name.
  EXPECT_EQ(NativeOf([&] { manager.IndexByID(9); }), 10324);
  EXPECT_EQ(NativeOf([&] { manager.IndexByName("idxnone"); }), 20018);
}

TEST(BaseIndexManager, TemporaryIndexesTakeTheFirstFreeName) {
  TTreeDatabase db;
  // Both databases are declared before the manager and so outlive it, since its indexes work on
  // their pages.
  TTreeDatabase temporary;
  TRecordTable table;
  TTesBaseIndexManager manager(db.Pages(), {{"companyorname", btString, 61}}, table.Reader());
  std::vector<std::pair<TTesRecordID, TTesRecordValues>> records;
  for (uint16_t i = 0; i < 50; ++i) {
    TTesRecordID id{3, i};
    // Gives "z0", "y1", "x2" and so on, starting again at "z26". The records thus arrive out of
    // key order, and the number keeps each text distinct.
    table.Rows[id] = {Text(std::string(1, static_cast<char>('z' - i % 26)) + std::to_string(i))};
    records.push_back({id, table.Rows[id]});
  }
  EXPECT_EQ(manager.AddTemporaryIndex(kSession, temporary.Pages(), {"companyorname"}, {"companyorname"}, {}, records),
            "TEMPORARY_INDEX_1");
  EXPECT_EQ(manager.AddTemporaryIndex(kSession, temporary.Pages(), {"companyorname"}, {}, {}, records),
            "TEMPORARY_INDEX_2");
  // Removal also ignores case and frees the name. Number 1 is handed out again next although
  // number 2 is still taken, so names come from the lowest gap and not from a running counter.
  manager.RemoveIndex("temporary_index_1");
  EXPECT_EQ(manager.AddTemporaryIndex(kSession, temporary.Pages(), {"companyorname"}, {}, {}, records),
            "TEMPORARY_INDEX_1");
  TTesBTreeRecordIndex& index = manager.IndexByName("TEMPORARY_INDEX_2");
  EXPECT_TRUE(index.Definition().Temporary);
  EXPECT_EQ(index.Definition().OwnerSession, kSession);
  EXPECT_EQ(index.EntryCount(kSession), 50);
  // Its pages are the temporary store's, not the table's.
  EXPECT_FALSE(db.Pages().SessionHasChanges(kSession));
}

// ---- page-number trees ----

TEST(PageIndex, CountsPerPageWithTheRoomRules) {
  // The second constructor argument, 4, is the most a page may count. AddToPage and
  // SubtractFromPage take the amount before the page number, while SetPageCount takes the page
  // number first.
  TTreeDatabase db(256);
  TTesBTreeRecordPageIndex pages(db.Pages(), 4);
  pages.CreateTree(kSession);
  EXPECT_EQ(pages.FindPageWithRoom(kSession, 1), -1);
  EXPECT_EQ(pages.FirstPage(kSession), -1);
  // Fills each page to its limit of 4 in scrambled order, so a search for room for 1 finds
  // nothing.
  for (int32_t pageNo : {40, 10, 30, 20}) pages.AddToPage(kSession, 4, pageNo);
  EXPECT_EQ(pages.FindPageWithRoom(kSession, 1), -1);
  // Page 20 drops to 3 and is found, then is filled to 4 again. One more would make 5, which is
  // refused with 20106. Page 99 was never added, so changing its count gives 20111.
  pages.SubtractFromPage(kSession, 1, 20);
  EXPECT_EQ(pages.FindPageWithRoom(kSession, 1), 20);
  pages.AddToPage(kSession, 1, 20);
  EXPECT_EQ(NativeOf([&] { pages.AddToPage(kSession, 1, 20); }), 20106);
  EXPECT_EQ(NativeOf([&] { pages.SubtractFromPage(kSession, 1, 99); }), 20111);
  EXPECT_EQ(NativeOf([&] { pages.SetPageCount(kSession, 99, 1); }), 20111);
  pages.SetPageCount(kSession, 30, 0);  // a zero count removes the page
  EXPECT_EQ(pages.PageCount(kSession, 30), -1);
  EXPECT_EQ(pages.FirstPage(kSession), 10);
  EXPECT_EQ(pages.NextPage(kSession, 10), 20);
  EXPECT_EQ(pages.NextPage(kSession, 20), 40);
  // 25 has no entry, and neither does 35 below. The neighbour is then the nearest page that has
  // one: 40 after 25, and 20 before 35, because 30 was removed.
  EXPECT_EQ(pages.NextPage(kSession, 25), 40);
  EXPECT_EQ(pages.NextPage(kSession, 40), -1);
  EXPECT_EQ(pages.PriorPage(kSession, 40), 20);
  EXPECT_EQ(pages.PriorPage(kSession, 35), 20);
  EXPECT_EQ(pages.PriorPage(kSession, 10), -1);
  EXPECT_EQ(pages.LastPage(kSession), 40);
}

TEST(PageIndex, ScansLastLeafThenFirstLeafAndWalksInPageOrder) {
  TTreeDatabase db(256);
  TTesBTreeBlobPageIndex blobs(db.Pages());
  blobs.CreateTree(kSession);
  // Insert pages in a scrambled order, every one full (216 - 2 used: no room).
  std::vector<int32_t> order;
  // 7919 and 300 share no factor, so the 300 products leave 300 different remainders. The pages
  // begin 1000, 1119, 1238, 1057 and cover 1000 to 1299 once each, which is what the walk below
  // counts on.
  for (int32_t i = 0; i < 300; ++i) order.push_back((i * 7919) % 300 + 1000);
  for (int32_t pageNo : order) blobs.AddToPage(kSession, 210, pageNo);
  EXPECT_EQ(blobs.FindPageWithRoom(kSession, 10), -1);
  EXPECT_EQ(blobs.CheckIntegrity(kSession), std::vector<std::string>{});
  int32_t expected = 1000;
  for (int32_t pageNo = blobs.FirstPage(kSession); pageNo != -1; pageNo = blobs.NextPage(kSession, pageNo)) {
    EXPECT_EQ(pageNo, expected++);
  }
  EXPECT_EQ(expected, 1300);
  // Leaves 110 bytes used on page 1001, so a request for 10 fits there.
  blobs.SubtractFromPage(kSession, 100, 1001);  // in the first leaf
  EXPECT_EQ(blobs.FindPageWithRoom(kSession, 10), 1001);
  blobs.SubtractFromPage(kSession, 100, 1298);  // in the last leaf: found first
  EXPECT_EQ(blobs.FindPageWithRoom(kSession, 10), 1298);
  // Only 110 bytes are left on the page after the last subtraction, so taking off 200 would go
  // below zero and is refused with 20112.
  EXPECT_EQ(NativeOf([&] { blobs.SubtractFromPage(kSession, 200, 1298); }), 20112);
}

// ---- integrity ----

TEST(IndexIntegrity, ReportsBrokenLinksLoopsAndDisorder) {
  struct TCase {
    const char* Name;
    // Receives the first two leaves of a sound tree and spoils one of them. The first key is
    // overwritten at offset 1, behind its NULL marker, with a value far above the largest id, 39.
    std::function<void(TTesIndexPage& first, int32_t firstNo, TTesIndexPage& second)> Damage;
    // Only the beginning of a message has to match, so a text that ends in "PageNo=" fits
    // whichever page is reported.
    std::string Expected;
  } cases[] = {
      {"BackLink", [](TTesIndexPage&, int32_t, TTesIndexPage& second) { second.SetPrevious(-1); },
       "Index integrity error. Invlaid leaf link."},
      // The leaf level runs back on itself.
      {"Loop", [](TTesIndexPage&, int32_t firstNo, TTesIndexPage& second) { second.SetNext(firstNo); },
       "Index integrity error. Circular links. PageNo="},
      // Leaf entries are 11 bytes; the first key is made larger than all others.
      {"Disorder",
       [](TTesIndexPage& first, int32_t, TTesIndexPage&) { platform::WriteI32(first.Entry(0, 11) + 1, 1000000); },
       "Index integrity error. PageNo="},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTreeDatabase db(256);
    TRecordTable table;
    std::vector<TTesIndexField> fields{{"id", btInteger, 4}};
    TTesIndexDefinition definition;
    definition.Columns = {{"id"}};
    TTesBTreeRecordIndex index(db.Pages(), definition, fields, table.Reader());
    index.CreateRoot(kSession);
    // A leaf holds 18 entries, so 40 rows need at least three leaves and the first one surely has
    // a right neighbour.
    for (int32_t i = 0; i < 40; ++i) index.InsertKey(kSession, {Int(i)}, {5, static_cast<uint16_t>(i)});
    // The tree has to be sound at this point, so that problems found later can only come from the
    // damage.
    ASSERT_TRUE(index.CheckIntegrity(kSession).empty());
    TTesKeyPath path;
    ASSERT_TRUE(index.First(kSession, path));
    int32_t firstNo = path.Leaf().PageNo;
    TTesPageGuard firstGuard = db.Pages().FetchPage(kSession, firstNo, ptTableIndex);
    TTesIndexPage first(firstGuard.Buffer(), 256);
    int32_t secondNo = first.Next();
    TTesPageGuard secondGuard = db.Pages().FetchPage(kSession, secondNo, ptTableIndex);
    TTesIndexPage second(secondGuard.Buffer(), 256);
    c.Damage(first, firstNo, second);
    firstGuard.Release();
    secondGuard.Release();
    std::vector<std::string> problems = index.CheckIntegrity(kSession);
    ASSERT_FALSE(problems.empty());
    bool seen = false;
    // One kind of damage may lead to several messages, so it is enough that one of them begins
    // with the expected text.
    for (const std::string& problem : problems) seen = seen || problem.find(c.Expected) == 0;
    EXPECT_TRUE(seen) << problems.front();
  }
}

// A root that lost its root flag, or a leaf below it that claims to be one: the
// delete or insert that would rebalance or split there fails with 20028 instead of
// looking for a parent above the top of its path.
TEST(IndexIntegrity, ARootFlagOnTheWrongPageIsRefusedBySplitsAndMerges) {
  for (const bool flagOnLeaf : {false, true}) {
    SCOPED_TRACE(flagOnLeaf ? "root flag on a leaf" : "root flag lost");
    TTreeDatabase db(256);
    TRecordTable table;
    std::vector<TTesIndexField> fields{{"id", btInteger, 4}};
    TTesIndexDefinition definition;
    definition.Columns = {{"id"}};
    TTesBTreeRecordIndex index(db.Pages(), definition, fields, table.Reader());
    index.CreateRoot(kSession);
    // One leaf for the root, or a root over leaves.
    const int32_t rows = flagOnLeaf ? 40 : 3;
    for (int32_t i = 0; i < rows; ++i) index.InsertKey(kSession, {Int(i)}, {5, static_cast<uint16_t>(i)});
    TTesKeyPath path;
    ASSERT_TRUE(index.First(kSession, path));
    // With 3 rows the root is itself the only leaf, so path.Leaf() below is the root page. With 40
    // it is the first leaf under the root.
    ASSERT_EQ(path.LevelCount, flagOnLeaf ? 2 : 1);
    {
      TTesPageGuard guard = db.Pages().FetchPage(kSession, path.Leaf().PageNo, ptTableIndex);
      // One call serves both cases: it sets the flag on a leaf that is not the root, or clears it
      // on the page that is.
      TTesIndexPage(guard.Buffer(), 256).SetRoot(flagOnLeaf);
      guard.MarkDirty();
    }
    EXPECT_EQ(NativeOf([&] { index.DeleteKey(kSession, {Int(0)}, {5, 0}); }), 20028);
    // The loop sits inside one call because which insert will fail is not fixed. A leaf overflows
    // at its 19th entry, so 40 inserts into the same leaf are more than enough to force a split.
    EXPECT_EQ(NativeOf([&] {
                // Smaller than every key: into the first leaf, until it splits.
                for (int32_t i = 1; i <= 40; ++i) index.InsertKey(kSession, {Int(-i)}, {6, static_cast<uint16_t>(i)});
              }),
              20028);
  }
}

// An entry count larger than the page holds, on the root or on a leaf: a search
// or an insert that meets it fails with 20028 instead of reading past the page.
TEST(IndexIntegrity, ACountBeyondThePageIsRefusedBySearchesAndInserts) {
  for (const bool onLeaf : {false, true}) {
    SCOPED_TRACE(onLeaf ? "leaf" : "root");
    TTreeDatabase db(256);
    TRecordTable table;
    std::vector<TTesIndexField> fields{{"id", btInteger, 4}};
    TTesIndexDefinition definition;
    definition.Columns = {{"id"}};
    TTesBTreeRecordIndex index(db.Pages(), definition, fields, table.Reader());
    index.CreateRoot(kSession);
    for (int32_t i = 0; i < 40; ++i) index.InsertKey(kSession, {Int(i)}, {5, static_cast<uint16_t>(i)});
    TTesKeyPath path;
    ASSERT_TRUE(index.First(kSession, path));
    ASSERT_GE(path.LevelCount, 2);
    // Levels[0] is the root, and Leaf() is the first leaf. The search for 0 and the insert of -1
    // both go down the left edge, so they meet the damaged page in either case.
    const int32_t damaged = onLeaf ? path.Leaf().PageNo : path.Levels[0].PageNo;
    {
      TTesPageGuard guard = db.Pages().FetchPage(kSession, damaged, ptTableIndex);
      // 65535 entries of 11 bytes would reach some 720,000 bytes into a page of 256.
      TTesIndexPage(guard.Buffer(), 256).SetCount(0xFFFF);
      guard.MarkDirty();
    }
    TTesRecordID id;
    EXPECT_EQ(NativeOf([&] { index.FindKey(kSession, {Int(0)}, {}, TTesSearchDirection::First, id, path); }), 20028);
    EXPECT_EQ(NativeOf([&] { index.InsertKey(kSession, {Int(-1)}, {6, 0}); }), 20028);
  }
}

}  // namespace
}  // namespace engine
