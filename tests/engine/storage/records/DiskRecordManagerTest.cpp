/*
 * Checks how the records of a table are kept on the pages of a real database file: which slots and
 * pages they take, how they are navigated, numbered and counted, and what a failed insert or a
 * reopened file leaves. The fixture stacks a page manager, a record page index and a record
 * manager, and the DiskRecords tests run once with the index in memory and once with it in a tree.
 * Rows go in through the record manager, and the tests then compare its answers with the entries
 * of the index and the bytes on the pages. Work belongs to a session and is committed by the tests
 * themselves, in Insert or after direct calls. The last test needs no file and covers the table
 * latch alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/Exception.h"
#include "engine/storage/DatabaseFreeSpaceManager.h"
#include "engine/storage/DiskPageManager.h"
#include "engine/storage/DiskRecordManager.h"
#include "engine/storage/PageHeader.h"
#include "engine/storage/RecordPage.h"
#include "tests/engine/storage/TestFolder.h"
#include "tests/support/TesErrors.h"

namespace engine {
namespace {

using testing::TTestFolder;

constexpr int32_t kSession = 0;
// Stamped into the header of the table's record pages; the tests use kTableId + 1, which is 8, for
// pages of another table.
constexpr int32_t kTableId = 7;

using testing::NativeOf;
// The address book's contacts: id, then company or name, street, zip code, place,
// telephone, fax, mobile, web address, e-mail, remarks, address and salutation.
std::vector<TTesFieldShape> ContactShapes() {
  // These sizes give the record size the tests count on: a 2-byte null bitmap for 13 fields, 4
  // bytes for the integer, and 1599 declared characters plus 12 terminating zeros, 2 + 4 + 1611 =
  // 1617. Changing a size changes how many records fit a page.
  return {{btInteger},    {btString, 50},   {btString, 50}, {btString, 20}, {btString, 50},
          {btString, 30}, {btString, 25},   {btString, 25}, {btString, 50}, {btString, 50},
          {btString, 25}, {btString, 1024}, {btString, 200}};
}

// An index that can be told to fail, to see what a failed insert leaves behind.
class TFlakyIndex final : public TTesRecordPageIndex {
 public:
  int32_t FindPageWithRoom(int32_t s, int32_t n) override { return FInner.FindPageWithRoom(s, n); }
  void AddToPage(int32_t s, int32_t delta, int32_t pageNo, int32_t n) override {
    // Raises before the inner index is touched, so a failed add leaves its entries as they were
    // and whatever else remains is the record manager's doing.
    if (FailAdd) RaiseTesError(native::N20106);
    FInner.AddToPage(s, delta, pageNo, n);
  }
  void SetPageCount(int32_t s, int32_t pageNo, int32_t count) override { FInner.SetPageCount(s, pageNo, count); }
  int32_t PageCount(int32_t s, int32_t pageNo) override { return FInner.PageCount(s, pageNo); }
  int32_t FirstPage(int32_t s) override { return FInner.FirstPage(s); }
  int32_t LastPage(int32_t s) override { return FInner.LastPage(s); }
  int32_t NextPage(int32_t s, int32_t pageNo) override { return FInner.NextPage(s, pageNo); }
  int32_t PriorPage(int32_t s, int32_t pageNo) override { return FInner.PriorPage(s, pageNo); }
  void Clear(int32_t s) override { FInner.Clear(s); }

  bool FailAdd = false;
  // Public, so that a test can look at the real entries after a failure.
  TTesMemoryRecordPageIndex FInner;
};

enum class TIndexKind { Memory, Tree };

// Every test runs over both kinds of record page index.
class DiskRecords : public ::testing::TestWithParam<TIndexKind> {
 protected:
  void SetUp() override { OpenFile(true); }

  void OpenFile(bool create) {
    // The record manager works on the page manager by reference, so it goes first.
    FRecords.reset();
    FDb.reset();
    TTesDiskPageManagerSettings settings;
    settings.Flush = TTesFlushMode::Off;
    settings.RandomSeed = 11;
    FDb = std::make_unique<TTesDiskPageManager>(settings);
    if (create) {
      FDb->CreateDatabaseFile(FFolder.File("records.tdb"), {}, 4, 4096);
    } else {
      bool multiUser = false;
      bool readOnly = false;
      FDb->OpenDatabaseFile(FFolder.File("records.tdb"), {}, multiUser, true, readOnly);
    }
    if (GetParam() == TIndexKind::Tree) {
      // The tree needs the page capacity before there is a record manager to ask. 4096 - 40 leaves
      // 4056 bytes of page data, the same figure the record manager reports as PageDataSize, and
      // two records of 1617 bytes fit. The numbers have to follow the page size passed to
      // CreateDatabaseFile.
      const int32_t recordsPerPage = TTesRecordPage::RecordsPerPage(4096 - 40, FLayout.DiskRecordSize());
      // The adapter refers to the tree, so it is dropped before the tree is replaced.
      FTreeIndex.reset();
      FTree = std::make_unique<TTesBTreeRecordPageIndex>(*FDb, recordsPerPage, FTreeRoot);
      // The first opening creates the tree and commits it. A later opening finds the root kept in
      // the fixture and goes on with the tree already in the file.
      if (FTreeRoot == -1) {
        FTreeRoot = FTree->CreateTree(kSession);
        FDb->CommitSession(kSession);
      }
      FTreeIndex = std::make_unique<TTesRecordPageTree>(*FTree);
    }
    FRecords = std::make_unique<TTesDiskRecordManager>(*FDb, Index(), FLatch, kTableId);
    // The layout sets the record size and the records per page, so it is given before the first
    // record is stored.
    FRecords->SetLayout(FLayout);
  }

  // Sets the id and one string; the other eleven fields stay null as InitMemoryRecord leaves them,
  // which the reopening test checks on field 5.
  std::vector<uint8_t> Row(int32_t id, const std::string& name) const {
    std::vector<uint8_t> row(static_cast<size_t>(FLayout.MemoryRecordSize()));
    FLayout.InitMemoryRecord(row.data());
    TTesVariant v;
    v.SetAsInteger(id);
    FLayout.SetFieldValue(row.data(), 0, v);
    v.SetAsString(name);
    FLayout.SetFieldValue(row.data(), 1, v);
    return row;
  }

  // Commits at once, so tests that need uncommitted work call InsertRecord directly. A failed
  // insert fails the test but still returns an identifier.
  TTesRecordID Insert(int32_t id, const std::string& name = "contact") {
    TTesRecordID recordID;
    EXPECT_TRUE(FRecords->InsertRecord(kSession, Row(id, name).data(), recordID));
    FDb->CommitSession(kSession);
    return recordID;
  }

  int32_t IdOf(const std::vector<uint8_t>& row) const { return FLayout.FieldValue(row.data(), 0).AsInteger(); }

  // Every record in order through Next, and through Prior reversed.
  std::vector<TTesRecordID> Forward() {
    std::vector<TTesRecordID> ids;
    // A default record id means before the first record for Next and after the last for Prior.
    // NavigateRecord puts the record found into the request, which makes it the start of the next
    // step, and a null buffer asks for the position without the contents.
    TTesNavigateRequest request{TTesNavigateDirection::Next, {}, nullptr};
    while (FRecords->NavigateRecord(kSession, request) == nrFound) ids.push_back(request.RecordID);
    return ids;
  }
  std::vector<TTesRecordID> Backward() {
    std::vector<TTesRecordID> ids;
    TTesNavigateRequest request{TTesNavigateDirection::Prior, {}, nullptr};
    while (FRecords->NavigateRecord(kSession, request) == nrFound) ids.insert(ids.begin(), request.RecordID);
    return ids;
  }

  TTestFolder FFolder;
  TTesRecordLayout FLayout{ContactShapes()};
  // For the tree this is usable only once OpenFile has built the adapter.
  TTesRecordPageIndex& Index() {
    if (GetParam() == TIndexKind::Tree) return *FTreeIndex;
    return FMemoryIndex;
  }
  // The index's entries, walked through its interface.
  std::map<int32_t, int32_t> Entries() {
    // Page number to record count. The interface ends the walk with -1, and since the map sorts by
    // page, two walks can be compared directly.
    std::map<int32_t, int32_t> entries;
    for (int32_t pageNo = Index().FirstPage(kSession); pageNo != -1; pageNo = Index().NextPage(kSession, pageNo)) {
      entries[pageNo] = Index().PageCount(kSession, pageNo);
    }
    return entries;
  }

  // Belongs to the fixture and not to the open file, so its entries outlast a close and reopen in
  // the memory runs.
  TTesMemoryRecordPageIndex FMemoryIndex;
  // -1 until the first opening has created the tree.
  int32_t FTreeRoot = -1;
  std::unique_ptr<TTesBTreeRecordPageIndex> FTree;
  std::unique_ptr<TTesRecordPageTree> FTreeIndex;
  TTesTableLatch FLatch;
  std::unique_ptr<TTesDiskPageManager> FDb;
  std::unique_ptr<TTesDiskRecordManager> FRecords;
};

TEST_P(DiskRecords, ContactsTakeTwoPerPageAndTenRowsFillFivePages) {
  EXPECT_EQ(FRecords->RecordSize(), 1617);
  EXPECT_EQ(FRecords->PageDataSize(), 4056);
  // Three records would take 4851 bytes of the 4056 a page offers.
  EXPECT_EQ(FRecords->RecordsPerPage(), 2);
  std::vector<TTesRecordID> ids;
  for (int32_t i = 0; i < 10; ++i) ids.push_back(Insert(i + 1));
  ASSERT_EQ(Entries().size(), 5u);
  for (const auto& [pageNo, count] : Entries()) {
    EXPECT_EQ(count, 2);
    TTesPageGuard page = FDb->FetchPage(kSession, pageNo, ptTableRecord);
    EXPECT_EQ(TTesPageHeader::TableId(page.Buffer()), kTableId);
    // The slot bitmap starts right after the page header, with slot 0 in the lowest bit: two
    // records give binary 11.
    EXPECT_EQ(page.Buffer()[TTesPageHeader::kSize], 0x03) << "both slot bits set";
  }
  // Rows fill the free slot of a page before a new page is taken, so rows 0 and 1 share the first
  // page, 2 and 3 the second, and so on.
  for (int32_t i = 0; i < 10; i += 2) {
    EXPECT_EQ(ids[static_cast<size_t>(i)].PageNo, ids[static_cast<size_t>(i) + 1].PageNo);
    EXPECT_EQ(ids[static_cast<size_t>(i)].Slot, 0);
    EXPECT_EQ(ids[static_cast<size_t>(i) + 1].Slot, 1);
  }
  EXPECT_EQ(FRecords->RecordCount(), 10);
  // One step for each of the ten inserts.
  EXPECT_EQ(FRecords->ChangeStamp(), 10u);

  // Deleting both rows of the third page deletes the page and its index entry.
  const int32_t pageNo = ids[4].PageNo;
  EXPECT_TRUE(FRecords->DeleteRecord(kSession, ids[4]));
  EXPECT_EQ(Index().PageCount(kSession, pageNo), 1);
  EXPECT_TRUE(FRecords->DeleteRecord(kSession, ids[5]));
  // -1 says the index has no entry for the page, which differs from an entry with a count of 0.
  EXPECT_EQ(Index().PageCount(kSession, pageNo), -1);
  FDb->CommitSession(kSession);
  EXPECT_FALSE(FDb->FreeSpace().IsPageUsed(pageNo));
  EXPECT_EQ(Entries().size(), 4u);
  EXPECT_EQ(FRecords->RecordCount(), 8);
  FRecords->VerifyRecordCount(kSession);
}

TEST_P(DiskRecords, RecordTooLargeForThePageFailsWith20174) {
  // One field: bitmap 1 byte + n + 1; N = 0 from R = 4055 on (D - 1 = 4055).
  struct TCase {
    int32_t Declared, Native, RecordsPerPage;
  };
  // With 4052 the record is 1 + 4053 = 4054 bytes and just fits; 4053 makes it 4055 and is
  // refused. With 2025 it is 2027 bytes and two take 4054; 2026 makes two take 4056, so one is
  // left per page. After a refusal RecordsPerPage is 0.
  const TCase cases[] = {{4052, 0, 1}, {4053, 20174, 0}, {8000, 20174, 0}, {2025, 0, 2}, {2026, 0, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Declared);
    TTesMemoryRecordPageIndex index;
    TTesDiskRecordManager manager(*FDb, index, FLatch, kTableId);
    const TTesRecordLayout layout(std::vector<TTesFieldShape>{{btString, c.Declared}});
    EXPECT_EQ(NativeOf([&] { manager.SetLayout(layout); }), c.Native);
    EXPECT_EQ(manager.RecordsPerPage(), c.RecordsPerPage);
  }
}

TEST_P(DiskRecords, UpdateOverwritesInPlaceAndMissingRecordsAreReported) {
  const TTesRecordID a = Insert(1, "Alpha");
  const TTesRecordID b = Insert(2, "Beta");
  const uint32_t stamp = FRecords->ChangeStamp();
  EXPECT_TRUE(FRecords->UpdateRecord(kSession, Row(1, "alpha").data(), a));
  FDb->CommitSession(kSession);
  EXPECT_EQ(FRecords->ChangeStamp(), stamp + 1);
  std::vector<uint8_t> row(static_cast<size_t>(FLayout.MemoryRecordSize()));
  FRecords->ReadRecord(kSession, a, row.data());
  EXPECT_EQ(FLayout.FieldValue(row.data(), 1).AsString(), "alpha") << "a case-only change is stored";
  EXPECT_EQ(FRecords->RecordCount(), 2);

  EXPECT_TRUE(FRecords->DeleteRecord(kSession, a));
  // A record that is gone makes delete and update return false, whereas ReadRecord further down
  // raises 20143. Callers have to handle the two kinds differently.
  EXPECT_FALSE(FRecords->DeleteRecord(kSession, a));
  EXPECT_FALSE(FRecords->UpdateRecord(kSession, Row(1, "x").data(), a));
  FDb->CommitSession(kSession);
  EXPECT_EQ(NativeOf([&] { FRecords->ReadRecord(kSession, a, row.data()); }), 20143);
  // The first slot past the two a page holds, a page number far beyond the table's own, and a
  // negative page.
  const TTesRecordID outside[] = {{b.PageNo, 2}, {b.PageNo + 100, 0}, {-1, 0}};
  for (const TTesRecordID& id : outside) {
    SCOPED_TRACE(::testing::Message() << id.PageNo << ":" << id.Slot);
    EXPECT_FALSE(FRecords->UpdateRecord(kSession, Row(9, "x").data(), id));
    EXPECT_FALSE(FRecords->DeleteRecord(kSession, id));
    EXPECT_FALSE(FRecords->RecordExists(kSession, id));
  }
  EXPECT_EQ(FRecords->RecordCount(), 1);
  // Record b shares its page with the deleted one and has to come through unchanged.
  FRecords->ReadRecord(kSession, b, row.data());
  EXPECT_EQ(IdOf(row), 2);
}

TEST_P(DiskRecords, EmptyTableAnswersEveryNavigationWithNoRecords) {
  for (auto direction : {TTesNavigateDirection::Current, TTesNavigateDirection::Next, TTesNavigateDirection::Prior,
                         TTesNavigateDirection::First, TTesNavigateDirection::Last}) {
    // The start {0, 0} names no record of this table. An empty table answers nrPastLast in both
    // directions, so Prior and Last do not give nrBeforeFirst here.
    TTesNavigateRequest request{direction, {0, 0}, nullptr};
    EXPECT_EQ(FRecords->NavigateRecord(kSession, request), nrPastLast) << static_cast<int>(direction);
  }
  EXPECT_TRUE(Entries().empty());
}

TEST_P(DiskRecords, NavigationWithinAndAcrossPagesWithGaps) {
  std::vector<TTesRecordID> ids;
  for (int32_t i = 0; i < 8; ++i) ids.push_back(Insert(i));
  // Pages: [0 1] [2 3] [4 5] [6 7]; empty the second page and open a gap in the third.
  for (size_t gone : {2u, 3u, 4u}) ASSERT_TRUE(FRecords->DeleteRecord(kSession, ids[gone]));
  FDb->CommitSession(kSession);
  // Forward and Backward must both give this order; Backward has already turned its list round.
  const std::vector<TTesRecordID> live = {ids[0], ids[1], ids[5], ids[6], ids[7]};
  EXPECT_EQ(Forward(), live);
  EXPECT_EQ(Backward(), live);

  std::vector<uint8_t> row(static_cast<size_t>(FLayout.MemoryRecordSize()));
  struct TCase {
    TTesNavigateDirection Direction;
    TTesRecordID From;
    TTesNavigateResult Result;
    int32_t FoundId;  // id field of the record found
  };
  const TCase cases[] = {
      {TTesNavigateDirection::First, {}, nrFound, 0},        {TTesNavigateDirection::Last, {}, nrFound, 7},
      {TTesNavigateDirection::Current, ids[6], nrFound, 6},  {TTesNavigateDirection::Current, ids[4], nrNotFound, -1},
      {TTesNavigateDirection::Next, ids[1], nrFound, 5},  // over the deleted page
      {TTesNavigateDirection::Next, ids[3], nrFound, 5},  // from a record of the deleted page
      {TTesNavigateDirection::Next, ids[4], nrFound, 5},  // from the deleted slot
      {TTesNavigateDirection::Prior, ids[5], nrFound, 1},    {TTesNavigateDirection::Prior, ids[2], nrFound, 1},
      {TTesNavigateDirection::Next, ids[7], nrPastLast, -1}, {TTesNavigateDirection::Prior, ids[0], nrBeforeFirst, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.Direction) << " from " << c.From.PageNo << ":"
                                      << c.From.Slot);
    TTesNavigateRequest request{c.Direction, c.From, row.data()};
    // Clears the row found by the case before, so it cannot pass for this one's. Assigning the
    // same size keeps the buffer in place, and the pointer already in the request stays valid.
    row.assign(row.size(), 0);
    EXPECT_EQ(FRecords->NavigateRecord(kSession, request), c.Result);
    if (c.Result == nrFound) {
      EXPECT_EQ(IdOf(row), c.FoundId);
      // Rows were inserted with ids 0 to 7 in order, so the id field is also the position in ids.
      EXPECT_EQ(request.RecordID, ids[static_cast<size_t>(c.FoundId)]);
    }
  }
}

TEST_P(DiskRecords, PagesOfAnotherTableOrFreedPagesAreNotAccepted) {
  const TTesRecordID a = Insert(1);
  {
    // The index says the page is ours, but its header says table 8.
    TTesPageGuard page = FDb->FetchPage(kSession, a.PageNo, ptTableRecord);
    // The change is made in the page buffer and has to be marked dirty to count as a change. The
    // guard is released at the end of the block, before the commit.
    TTesPageHeader::SetTableId(page.Buffer(), 8);
    page.MarkDirty();
  }
  FDb->CommitSession(kSession);
  TTesNavigateRequest request{TTesNavigateDirection::Current, a, nullptr};
  // A page with another owner counts as absent: asking for the record itself gives nrNotFound, and
  // the walk from the start skips the page and finds the table empty.
  EXPECT_EQ(FRecords->NavigateRecord(kSession, request), nrNotFound);
  request.Direction = TTesNavigateDirection::First;
  EXPECT_EQ(FRecords->NavigateRecord(kSession, request), nrPastLast);
  // A file older than 2.99 keeps no owner: every page counts.
  TTesDiskRecordManager old(*FDb, Index(), FLatch, kTableId, false);
  old.SetLayout(FLayout);
  // The request still asks for First. This manager was built with false as its last argument and
  // takes the page that the other one passed over.
  EXPECT_EQ(old.NavigateRecord(kSession, request), nrFound);
}

// ForEachRecord against record-by-record navigation: the same records in the
// same order with their contents, over more pages than one leaf of the page
// tree and one run of the default walk hold, with emptied pages, gaps, a page of
// another table and the session's uncommitted deletes.
TEST_P(DiskRecords, TheWholeTableWalkSeesWhatNavigationSees) {
  TFlakyIndex byNextPage;  // PagesAfter as the base class answers it
  TTesDiskRecordManager other(*FDb, byNextPage, FLatch, kTableId);
  other.SetLayout(FLayout);
  struct TCase {
    TTesDiskRecordManager* Records;
    int32_t Rows;
  };
  // 1500 rows fill 750 pages and 600 fill 300. Both managers use the same file and table id, so
  // what keeps their records apart is the index each one walks.
  for (const TCase& c : {TCase{FRecords.get(), 1500}, TCase{&other, 600}}) {
    SCOPED_TRACE(c.Rows);
    std::vector<TTesRecordID> ids;
    for (int32_t i = 0; i < c.Rows; ++i) {
      TTesRecordID id;
      ASSERT_TRUE(c.Records->InsertRecord(kSession, Row(i, "name " + std::to_string(i)).data(), id));
      ids.push_back(id);
    }
    FDb->CommitSession(kSession);
    // Both records of the fourth page and of one in the middle go (the pages
    // leave the index), then every seventh other record, those uncommitted.
    const size_t middle = ids.size() / 2 & ~size_t{1};
    // An even position and the next one share a page: 6 and 7 are the fourth. The middle is
    // rounded down to an even number, 750 for 1500 rows and 300 for 600, so that a whole page goes
    // there too.
    const std::set<size_t> pagesGone = {6, 7, middle, middle + 1};
    for (size_t gone : pagesGone) ASSERT_TRUE(c.Records->DeleteRecord(kSession, ids[gone]));
    FDb->CommitSession(kSession);
    size_t deleted = pagesGone.size();
    for (size_t gone = 1; gone < ids.size(); gone += 7) {
      // A record already deleted must not be counted again: 750 is 1 + 7 * 107 and so comes up in
      // this loop as well. 100 and 101 stay, because they are taken off separately below.
      if (pagesGone.count(gone) || gone == 100 || gone == 101) continue;
      ASSERT_TRUE(c.Records->DeleteRecord(kSession, ids[gone]));
      ++deleted;
    }
    {
      // Records 100 and 101 share a page, which now claims to be another table's.
      ASSERT_EQ(ids[100].PageNo, ids[101].PageNo);
      TTesPageGuard page = FDb->FetchPage(kSession, ids[100].PageNo, ptTableRecord);
      TTesPageHeader::SetTableId(page.Buffer(), kTableId + 1);
      page.MarkDirty();
    }
    std::vector<std::pair<TTesRecordID, int32_t>> navigated;
    std::vector<uint8_t> row(static_cast<size_t>(FLayout.MemoryRecordSize()));
    // Starts with First and switches to Next after the first hit, while the request carries the
    // position along. This list is the yardstick for the walk.
    TTesNavigateRequest request{TTesNavigateDirection::First, {}, row.data()};
    while (c.Records->NavigateRecord(kSession, request) == nrFound) {
      navigated.emplace_back(request.RecordID, IdOf(row));
      request.Direction = TTesNavigateDirection::Next;
    }
    std::vector<std::pair<TTesRecordID, int32_t>> walked;
    // The walk puts a record into the row buffer before it calls back, so the callback reads the
    // contents from there and must take what it needs before the next record overwrites them.
    c.Records->ForEachRecord(kSession, row.data(), [&](const TTesRecordID& id) {
      walked.emplace_back(id, IdOf(row));
      EXPECT_EQ(FLayout.FieldValue(row.data(), 1).AsString(), "name " + std::to_string(IdOf(row)));
    });
    EXPECT_EQ(walked, navigated);
    // The 2 are records 100 and 101. For 1500 rows, 4 + 214 are deleted and 1280 remain; for 600
    // rows, 4 + 86 are deleted and 508 remain.
    EXPECT_EQ(walked.size(), ids.size() - deleted - 2);
    // Commits the deletes left open during the walk before the next manager starts.
    FDb->CommitSession(kSession);
  }
}

TEST_P(DiskRecords, OrdinalsFollowIdentifierOrder) {
  std::vector<TTesRecordID> ids;
  for (int32_t i = 0; i < 9; ++i) ids.push_back(Insert(i));
  ASSERT_TRUE(FRecords->DeleteRecord(kSession, ids[2]));
  ASSERT_TRUE(FRecords->DeleteRecord(kSession, ids[3]));
  ASSERT_TRUE(FRecords->DeleteRecord(kSession, ids[6]));
  FDb->CommitSession(kSession);
  const std::vector<TTesRecordID> live = Forward();
  ASSERT_EQ(static_cast<int64_t>(live.size()), FRecords->RecordCount());
  // Ordinals count live records from 0 without gaps, and the two calls have to undo each other. Of
  // nine rows six are left, so ordinals run from 0 to 5.
  for (size_t i = 0; i < live.size(); ++i) {
    EXPECT_EQ(FRecords->RecordByOrdinal(kSession, static_cast<int64_t>(i)), live[i]);
    EXPECT_EQ(FRecords->OrdinalOfRecord(kSession, live[i]), static_cast<int64_t>(i));
  }
  // The count itself is the first ordinal out of range, and a negative one fails with the same
  // number. A deleted record has no ordinal and raises 20144.
  EXPECT_EQ(NativeOf([&] { FRecords->RecordByOrdinal(kSession, FRecords->RecordCount()); }), 20113);
  EXPECT_EQ(NativeOf([&] { FRecords->RecordByOrdinal(kSession, -1); }), 20113);
  EXPECT_EQ(NativeOf([&] { FRecords->OrdinalOfRecord(kSession, ids[2]); }), 20144);
  // The limit comes from the last page number and the two slots per page, not from the live
  // records, so gaps and pages of other owners raise it.
  EXPECT_EQ(FRecords->RecordNumberLimit(kSession), (Index().LastPage(kSession) + 1) * 2);
  EXPECT_EQ(FRecords->ApproximatePosition(), FRecords->RecordCount() / 2);
}

TEST_P(DiskRecords, VerifyRecordCountAndRebuildThePageIndexFromThePages) {
  std::vector<TTesRecordID> ids;
  for (int32_t i = 0; i < 7; ++i) ids.push_back(Insert(i));
  // Leaves a page with one record of two, so the rebuild has to count used slots and cannot assume
  // full pages.
  ASSERT_TRUE(FRecords->DeleteRecord(kSession, ids[1]));
  FDb->CommitSession(kSession);
  // A record page of another table in the same file stays out of the rebuild.
  TTesMemoryRecordPageIndex otherIndex;
  TTesDiskRecordManager other(*FDb, otherIndex, FLatch, kTableId + 1);
  other.SetLayout(FLayout);
  TTesRecordID otherID;
  ASSERT_TRUE(other.InsertRecord(kSession, Row(99, "other").data(), otherID));
  FDb->CommitSession(kSession);

  const std::map<int32_t, int32_t> before = Entries();
  const int64_t count = FRecords->RecordCount();
  FRecords->VerifyRecordCount(kSession);
  // Sets a count that is one too high, which the check must notice by counting the records. The
  // wrong value stays in place until the rebuild below puts the true one back.
  FRecords->SetState(count + 1, FRecords->ChangeStamp());
  EXPECT_EQ(NativeOf([&] { FRecords->VerifyRecordCount(kSession); }), 20292);

  Index().Clear(kSession);
  // The index is empty at this point, so the pages themselves are the source. The callback tells
  // which pages are in use, and the table id in the page header keeps the other table's page out.
  FRecords->RebuildPageIndex(
      kSession, [&](int32_t pageNo) { return FDb->FreeSpace().IsPageUsed(pageNo); }, "contacts");
  EXPECT_EQ(Entries(), before);
  EXPECT_EQ(FRecords->RecordCount(), count);
  FRecords->VerifyRecordCount(kSession);
  EXPECT_EQ(Forward().size(), 6u);
}

TEST_P(DiskRecords, FailedInsertReportsFalseAndLeavesNothingBehind) {
  TFlakyIndex flaky;
  TTesDiskRecordManager manager(*FDb, flaky, FLatch, kTableId);
  manager.SetLayout(FLayout);
  TTesRecordID first;
  ASSERT_TRUE(manager.InsertRecord(kSession, Row(1, "one").data(), first));
  FDb->CommitSession(kSession);

  flaky.FailAdd = true;
  // Starts at -1 so that a failed insert which still assigned an identifier would show.
  TTesRecordID id{-1, 0};
  // Into the page with room, then (with that page full) into a new page.
  EXPECT_FALSE(manager.InsertRecord(kSession, Row(2, "two").data(), id));
  EXPECT_EQ(id.PageNo, -1);
  FDb->CommitSession(kSession);
  {
    TTesPageGuard page = FDb->FetchPage(kSession, first.PageNo, ptTableRecord);
    // The record was headed for slot 1 of this page. 0x01 instead of 0x03 shows that its slot was
    // given back when the index refused the new count.
    EXPECT_EQ(page.Buffer()[TTesPageHeader::kSize], 0x01) << "only the first slot is in use";
  }
  flaky.FailAdd = false;
  TTesRecordID second;
  // Fills the page, so the next insert needs a new one and fails on the other path.
  ASSERT_TRUE(manager.InsertRecord(kSession, Row(2, "two").data(), second));
  FDb->CommitSession(kSession);
  flaky.FailAdd = true;
  // Reads the header again, so that the highest page is taken from its present state; the same is
  // done before the comparison.
  FDb->ReadFileHeader();
  const int32_t highestBefore = FDb->FileHeader().HighestPage;
  EXPECT_FALSE(manager.InsertRecord(kSession, Row(3, "three").data(), id));
  FDb->CommitSession(kSession);
  EXPECT_EQ(manager.RecordCount(), 2);
  // Two inserts succeeded and two failed, and a failure moves neither the count nor the stamp.
  EXPECT_EQ(manager.ChangeStamp(), 2u);
  EXPECT_EQ(flaky.FInner.Entries().size(), 1u);
  FDb->ReadFileHeader();
  EXPECT_EQ(FDb->FileHeader().HighestPage, highestBefore) << "the new page went back to free space";
}

TEST_P(DiskRecords, CommittedRecordsAreReadBackFromTheFile) {
  std::vector<TTesRecordID> ids;
  for (int32_t i = 0; i < 5; ++i) ids.push_back(Insert(100 + i, "name " + std::to_string(i)));
  // The count and the stamp are carried over by hand: the record manager built on reopening gets
  // them through SetState.
  const int64_t count = FRecords->RecordCount();
  const uint32_t stamp = FRecords->ChangeStamp();
  FDb->CloseDatabaseFile();
  OpenFile(false);
  FRecords->SetState(count, stamp);
  std::vector<uint8_t> row(static_cast<size_t>(FLayout.MemoryRecordSize()));
  for (int32_t i = 0; i < 5; ++i) {
    FRecords->ReadRecord(kSession, ids[static_cast<size_t>(i)], row.data());
    EXPECT_EQ(IdOf(row), 100 + i);
    EXPECT_EQ(FLayout.FieldValue(row.data(), 1).AsString(), "name " + std::to_string(i));
    // Field 5 was not set by Row, so its null state has to survive the file as well.
    EXPECT_TRUE(FLayout.FieldValue(row.data(), 5).IsNull());
  }
}

TEST_P(DiskRecords, RandomOperationsMatchAModel) {
  // A fixed seed gives the same run each time, so a failure can be repeated.
  std::mt19937 random(20261218);
  // Sorted by record id, which is also the order navigation must follow; the model's keys
  // therefore serve as the expected list for both directions.
  std::map<TTesRecordID, int32_t> model;
  int32_t nextId = 0;
  std::vector<uint8_t> row(static_cast<size_t>(FLayout.MemoryRecordSize()));
  for (int step = 0; step < 1500; ++step) {
    // 0 to 4 insert, 5 and 6 update, 7 to 9 delete. An empty model leaves nothing to update or
    // delete and so forces an insert.
    const uint32_t choice = random() % 10;
    if (choice < 5 || model.empty()) {
      TTesRecordID id;
      ASSERT_TRUE(FRecords->InsertRecord(kSession, Row(nextId, "n").data(), id));
      ASSERT_EQ(model.count(id), 0u) << "a live identifier was handed out again";
      model[id] = nextId++;
    } else {
      auto it = model.begin();
      std::advance(it, static_cast<long>(random() % model.size()));
      if (choice < 7) {
        // An update keeps the record id, so just the value in the model changes.
        ASSERT_TRUE(FRecords->UpdateRecord(kSession, Row(nextId, "u").data(), it->first));
        it->second = nextId++;
      } else {
        ASSERT_TRUE(FRecords->DeleteRecord(kSession, it->first));
        ASSERT_FALSE(FRecords->DeleteRecord(kSession, it->first));
        model.erase(it);
      }
    }
    // Commits on every seventh step, so most operations and comparisons meet changes that are
    // still uncommitted.
    if (step % 7 == 0) FDb->CommitSession(kSession);
    ASSERT_EQ(FRecords->RecordCount(), static_cast<int64_t>(model.size()));
    // The full comparison walks the whole table several times, so it runs on every fiftieth step
    // and on the last one.
    if (step % 50 == 0 || step == 1499) {
      std::vector<TTesRecordID> expected;
      for (const auto& [id, value] : model) {
        expected.push_back(id);
        FRecords->ReadRecord(kSession, id, row.data());
        ASSERT_EQ(IdOf(row), value);
      }
      ASSERT_EQ(Forward(), expected);
      ASSERT_EQ(Backward(), expected);
      FRecords->VerifyRecordCount(kSession);
      if (!model.empty()) {
        const size_t k = random() % model.size();
        ASSERT_EQ(FRecords->RecordByOrdinal(kSession, static_cast<int64_t>(k)), expected[k]);
      }
    }
  }
  FDb->CommitSession(kSession);
  // Every page the index lists holds exactly its count of set bits.
  for (const auto& [pageNo, count] : Entries()) {
    TTesPageGuard page = FDb->FetchPage(kSession, pageNo, ptTableRecord);
    // Reads the page without the record manager, which sets the slot bits against the count the
    // index keeps.
    TTesRecordPage view(page.Buffer(), FRecords->PageDataSize(), FRecords->RecordsPerPage(), FRecords->RecordSize());
    EXPECT_EQ(view.UsedCount(), count) << pageNo;
  }
}

TEST_P(DiskRecords, DeleteAllRecordsFreesEveryPage) {
  std::vector<TTesRecordID> ids;
  for (int32_t i = 0; i < 6; ++i) ids.push_back(Insert(i));
  FRecords->DeleteAllRecords(kSession);
  FDb->CommitSession(kSession);
  EXPECT_EQ(FRecords->RecordCount(), 0);
  // The stamp starts again from 0 too, although six inserts had moved it on.
  EXPECT_EQ(FRecords->ChangeStamp(), 0u);
  EXPECT_TRUE(Entries().empty());
  for (const TTesRecordID& id : ids) EXPECT_FALSE(FDb->FreeSpace().IsPageUsed(id.PageNo));
  TTesNavigateRequest request{TTesNavigateDirection::First, {}, nullptr};
  EXPECT_EQ(FRecords->NavigateRecord(kSession, request), nrPastLast);
}

INSTANTIATE_TEST_SUITE_P(IndexKinds, DiskRecords, ::testing::Values(TIndexKind::Memory, TIndexKind::Tree),
                         [](const ::testing::TestParamInfo<TIndexKind>& info) {
                           // The name becomes the last part of the test name. GoogleTest requires
                           // it to be unique and made of letters, digits and underscores.
                           return info.param == TIndexKind::Memory ? std::string("MemoryIndex")
                                                                   : std::string("BTreeIndex");
                         });

TEST(TableLatch, IsRecursiveExcludesOtherThreadsAndTheBusyFlagIsScoped) {
  TTesTableLatch latch;
  std::lock_guard outer(latch);
  {
    std::lock_guard inner(latch);  // a table operation calling another
  }
  // Starts as true, so the check passes only if the other thread ran and was turned away.
  bool otherGotIt = true;
  // It takes a second thread to show this, because the latch lets its owner in again. If the
  // thread did get the latch it gives it back, so the latch is not left held by a thread that has
  // ended.
  std::thread other([&] {
    otherGotIt = latch.TryLock();
    if (otherGotIt) latch.Unlock();
  });
  // Waits for the thread before its result is read.
  other.join();
  EXPECT_FALSE(otherGotIt);

  EXPECT_FALSE(latch.Busy());
  try {
    TTesTableBusyScope busy(latch);
    EXPECT_TRUE(latch.Busy());
    // Leaves the block by an exception, so the flag can be cleared only by the scope object's
    // destructor.
    RaiseTesError(native::N20141);
  } catch (const ETesException&) {
  }
  EXPECT_FALSE(latch.Busy());
}

}  // namespace
}  // namespace engine
