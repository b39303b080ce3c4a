#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "engine/common/Exception.h"
#include "engine/storage/DatabaseFreeSpaceManager.h"
#include "engine/storage/DiskPageManager.h"
#include "engine/storage/PageHeader.h"
#include "tests/engine/storage/TestFolder.h"
#include "tests/support/TesErrors.h"

namespace engine {
namespace {

using testing::TTestFolder;

using testing::NativeOf;
class FreeSpace : public ::testing::Test {
 protected:
  void Create(uint16_t extentPages = 4, uint16_t pageSize = 4096) {
    FDb = std::make_unique<TTesDiskPageManager>();
    FDb->CreateDatabaseFile(FFolder.File("db.tdb"), {}, extentPages, pageSize);
  }
  TTesDatabaseFreeSpaceManager& Map() { return FDb->FreeSpace(); }
  int32_t Total() { return FDb->GetTotalPageCount(); }
  int32_t Highest() { return FDb->FileHeader().HighestPage; }
  int64_t FileSize() { return FDb->File().GetSize(); }
  uint16_t TypeOnDisk(int32_t pageNo) {
    uint8_t header[TTesPageHeader::kSize];
    FDb->ReadPagePart(header, pageNo, sizeof header, 0);
    return TTesPageHeader::Type(header);
  }

  TTestFolder FFolder;
  std::unique_ptr<TTesDiskPageManager> FDb;
};

TEST_F(FreeSpace, DerivedSpansAndMapPagePlacement) {
  Create();
  EXPECT_EQ(Map().PfsSpan(), 32448);
  EXPECT_EQ(Map().ExtentSpan(), 16224);
  EXPECT_EQ(Map().EamSpan(), 64896);
  struct Case {
    int64_t page;
    bool map;
  } cases[] = {{0, true},      {1, true},      {2, false},     {32447, false}, {32448, true},
               {32449, false}, {64896, true},  {64897, true},  {64898, false}, {97344, true},
               {97345, false}, {129792, true}, {129793, true}, {5, false}};
  for (const Case& c : cases) EXPECT_EQ(Map().IsMapPage(c.page), c.map) << c.page;
  EXPECT_EQ(Map().EamPageOfInterval(0), 1);
  EXPECT_EQ(Map().EamPageOfInterval(1), 64897);
  EXPECT_EQ(NativeOf([&] { Map().CheckNotMapPage(32448); }), 30434);
  EXPECT_EQ(NativeOf([&] { Map().CheckNotMapPage(32449); }), 0);
}

TEST_F(FreeSpace, FirstAllocationGrowsTheEmptyFileBySixPages) {
  Create();
  EXPECT_EQ(Map().AllocatePage(), 2);
  EXPECT_EQ(Total(), 6);
  EXPECT_EQ(Highest(), 2);
  EXPECT_EQ(FileSize(), 380 + 6 * 4096);
  EXPECT_EQ(TypeOnDisk(0), ptPFS);
  EXPECT_EQ(TypeOnDisk(1), ptEAM);
  for (int32_t page : {0, 1, 2}) EXPECT_TRUE(Map().IsPageUsed(page)) << page;
  for (int32_t page : {3, 4, 5}) EXPECT_FALSE(Map().IsPageUsed(page)) << page;
  // The free pages of the grown file are used before it grows again.
  EXPECT_EQ(Map().AllocatePage(), 3);
  EXPECT_EQ(Map().AllocatePage(), 4);
  EXPECT_EQ(Map().AllocatePage(), 5);
  EXPECT_EQ(Total(), 6);
}

TEST_F(FreeSpace, GrowthStepsAreATenthOfTheFileAtLeastAnExtent) {
  Create();
  // T -> T + max(E, T div 10), as the file fills up.
  std::vector<int32_t> totals;
  for (int i = 0; i < 200; ++i) {
    Map().AllocatePage();
    int32_t total = Total();
    if (totals.empty() || totals.back() != total) totals.push_back(total);
  }
  std::vector<int32_t> expected{6};
  while (expected.back() < 202) expected.push_back(expected.back() + std::max(4, expected.back() / 10));
  EXPECT_EQ(totals, expected);
  EXPECT_EQ(Highest(), 201);
}

TEST_F(FreeSpace, MapPagesAt32448And64896AreSkipped) {
  Create();
  std::vector<int32_t> handedOut;
  int32_t last = -1;
  while (last < 64900) {
    last = Map().AllocatePage();
    if (last >= 32440) handedOut.push_back(last);
  }
  // Never a map page, never twice; the first data pages behind each map page
  // are handed out.
  std::set<int32_t> unique(handedOut.begin(), handedOut.end());
  EXPECT_EQ(unique.size(), handedOut.size());
  for (int32_t page : handedOut) EXPECT_FALSE(Map().IsMapPage(page)) << page;
  EXPECT_TRUE(unique.count(32449));
  EXPECT_TRUE(unique.count(64898));
  // The last map interval is searched first, so pages skipped below 64896 are
  // still free, not lost.
  for (int32_t page = 32449; page < 64896; ++page) {
    if (!unique.count(page)) {
      EXPECT_FALSE(Map().IsPageUsed(page)) << page;
    }
  }
  EXPECT_EQ(TypeOnDisk(32448), ptPFS);
  EXPECT_EQ(TypeOnDisk(64896), ptPFS);
  EXPECT_EQ(TypeOnDisk(64897), ptEAM);
  for (int32_t page : {32448, 64896, 64897}) EXPECT_TRUE(Map().IsPageUsed(page)) << page;
  EXPECT_EQ(NativeOf([&] { FDb->GetPage(0, 32448, false, kTesAnyPageType); }), 30434);
  EXPECT_EQ(NativeOf([&] { FDb->DeletePage(0, 64897); }), 30434);
}

TEST_F(FreeSpace, FreeingLowersTheHighestPageAndShrinksByWholeSteps) {
  Create();
  for (int i = 0; i < 40; ++i) Map().AllocatePage();
  int32_t total = Total();
  ASSERT_EQ(Highest(), 41);
  // A page in the middle changes neither the highest page nor the size.
  Map().FreePage(20);
  EXPECT_EQ(Highest(), 41);
  EXPECT_EQ(Total(), total);
  EXPECT_FALSE(Map().IsPageUsed(20));
  // The next allocation takes the hole.
  EXPECT_EQ(Map().AllocatePage(), 20);
  // Freeing the top pages: H falls past the free ones, the file shrinks.
  for (int32_t page = 41; page >= 10; --page) Map().FreePage(page);
  EXPECT_EQ(Highest(), 9);
  int32_t newTotal = Total();
  int32_t step = std::max(4, total / 10);
  EXPECT_EQ((total - newTotal) % step, 0);
  EXPECT_LT(newTotal - Highest() - 1, step);
  EXPECT_EQ(FileSize(), 380 + int64_t{newTotal} * 4096);
}

TEST_F(FreeSpace, HolesFarIntoTheMapsAreTakenLowestFirst) {
  Create();
  for (int i = 0; i < 900; ++i) Map().AllocatePage();
  ASSERT_GE(Highest(), 899);
  // Holes on either side of the 8-byte steps of the PFS bits (64 pages) and of
  // the EAM entries (32 extents, 128 pages), and inside the last step.
  const std::vector<int32_t> holes = {9, 63, 64, 127, 128, 129, 511, 512, 640, 777, 893};
  for (auto it = holes.rbegin(); it != holes.rend(); ++it) Map().FreePage(*it);
  for (int32_t hole : holes) {
    EXPECT_FALSE(Map().IsPageUsed(hole)) << hole;
  }
  for (int32_t hole : holes) {
    EXPECT_EQ(Map().AllocatePage(), hole);
  }
  // No hole left: the next page comes after the highest.
  const int32_t highest = Highest();
  EXPECT_EQ(Map().AllocatePage(), highest + 1);
}

TEST_F(FreeSpace, DoubleUseDoubleFreeAndAddressing) {
  Create();
  int32_t page = Map().AllocatePage();
  ASSERT_TRUE(FDb->LockDatabase());
  EXPECT_EQ(NativeOf([&] { Map().Mark(page, true); }), 30425);
  EXPECT_EQ(NativeOf([&] { Map().Mark(Total(), true); }), 30430);
  EXPECT_EQ(NativeOf([&] { Map().Mark(-3, false); }), 30430);
  FDb->UnlockDatabase();
  Map().AllocatePage();
  Map().FreePage(page);
  EXPECT_EQ(NativeOf([&] { Map().FreePage(page); }), 30427);
  EXPECT_EQ(NativeOf([&] { Map().FreePage(1000); }), 30430);
}

// Counts in the header no sound file has: allocation refuses them (10480) and the
// file keeps its length, rather than growing by a step computed from them.
TEST_F(FreeSpace, ImpossibleHeaderCountsAreRefusedWithoutGrowingTheFile) {
  struct TCase {
    int32_t Total;
    int32_t Highest;
  } cases[] = {{-56, 16777162}, {6, 6}, {6, -2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Total) + " " + std::to_string(c.Highest));
    Create();
    Map().AllocatePage();
    const int64_t size = FileSize();
    FDb->FileHeader().TotalPageCount = c.Total;
    FDb->FileHeader().HighestPage = c.Highest;
    FDb->WriteFileHeader(false);
    EXPECT_EQ(NativeOf([&] { Map().AllocatePage(); }), 10480);
    EXPECT_EQ(FileSize(), size);
    FDb->CloseDatabaseFile();
  }
}

TEST_F(FreeSpace, AWrongMapPageTypeIsReported) {
  Create();
  Map().AllocatePage();
  // Turn the EAM page into something else: the search must refuse it.
  uint8_t type[2] = {ptTableRecord, 0};
  FDb->WritePagePart(type, 1, 2, TTesPageHeader::kType);
  try {
    Map().AllocatePage();
    FAIL() << "no error";
  } catch (const ETesException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 30423);
    EXPECT_STREQ(e.what(),
                 "Wrong page type. Found 'TableRecord Page', but expecting: 'EAM Page' - Native error: 30423");
  }
}

TEST_F(FreeSpace, TruncateFileDropsTheFreeTail) {
  Create();
  for (int i = 0; i < 3; ++i) Map().AllocatePage();
  ASSERT_EQ(Total(), 6);
  Map().FreePage(4);
  ASSERT_EQ(Highest(), 3);
  FDb->TruncateFile();
  EXPECT_EQ(Total(), 4);
  EXPECT_EQ(FileSize(), 380 + 4 * 4096);
  FDb->TruncateFile();  // nothing left to drop
  EXPECT_EQ(Total(), 4);
}

TEST_F(FreeSpace, ExtentEntriesTellFullFromPartlyUsed) {
  Create();
  auto entries = [&] {
    uint8_t byte = 0;
    FDb->ReadPagePart(&byte, 1, 1, TTesPageHeader::kSize);  // EAM page 1, extents 0..3
    return byte;
  };
  Map().AllocatePage();  // pages 0, 1, 2 of extent 0 used, 3 free
  EXPECT_EQ(entries() & 3, 1);
  Map().AllocatePage();  // page 3: extent 0 full
  EXPECT_EQ(entries() & 3, 3);
  Map().AllocatePage();  // page 4 opens extent 1
  EXPECT_EQ((entries() >> 2) & 3, 1);
  Map().FreePage(3);
  EXPECT_EQ(entries() & 3, 1);
  // The PFS bits: byte 0 of PFS page 0 holds pages 0..7, bit n for page n.
  uint8_t bits = 0;
  FDb->ReadPagePart(&bits, 0, 1, TTesPageHeader::kSize);
  EXPECT_EQ(bits, 0b10111);
}

}  // namespace
}  // namespace engine
