// Pages a transaction created, written to the file ahead of its commit once the
// session holds its budget of dirty pages: on disk they read as never written
// until the commit, fetched again they come back as they were (decrypted on an
// encrypted file), and the commit or a rollback leaves the file as if they had
// stayed in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/storage/DatabaseFreeSpaceManager.h"
#include "engine/storage/DiskPageManager.h"
#include "engine/storage/PageHeader.h"
#include "platform/core/ByteOrder.h"
#include "tests/engine/storage/TestFolder.h"

namespace engine {
namespace {

constexpr int kPages = 300;
constexpr uint64_t kBudget = 64 * 4096;  // the fewest pages a budget allows

uint8_t Fill(int32_t pageNo) { return static_cast<uint8_t>(0x30 + pageNo % 151); }

struct TCase {
  const char* Name;
  TTesPassword Password;
};
void PrintTo(const TCase& c, std::ostream* out) { *out << c.Name; }

class PagesWrittenAhead : public ::testing::TestWithParam<TCase> {
 protected:
  std::string Name() const { return FFolder.File("spill.tdb"); }

  std::unique_ptr<TTesDiskPageManager> Open() {
    TTesDiskPageManagerSettings settings;
    settings.SpillBytes = kBudget;
    settings.Flush = TTesFlushMode::Off;
    auto db = std::make_unique<TTesDiskPageManager>(settings);
    bool multiUser = false;
    bool readOnly = false;
    db->OpenDatabaseFile(Name(), GetParam().Password, multiUser, false, readOnly);
    return db;
  }

  void SetUp() override {
    TTesDiskPageManager db;
    db.CreateDatabaseFile(Name(), GetParam().Password, 4, 4096);
    db.NewPage(0, ptTableRecord);
    db.CommitSession(0);
    db.CloseDatabaseFile();
    FEmptySize = std::filesystem::file_size(Name());
  }

  // kPages new pages, each filled with its own byte; the numbers.
  static std::vector<int32_t> CreatePages(TTesDiskPageManager& db) {
    std::vector<int32_t> pages;
    for (int i = 0; i < kPages; ++i) {
      TTesPageGuard page = db.NewPage(0, ptTableRecord);
      pages.push_back(page->PageNo());
      std::fill(page.Buffer() + TTesPageHeader::kSize, page.Buffer() + 4096, Fill(page->PageNo()));
    }
    return pages;
  }

  static int32_t VersionOnDisk(TTesDiskPageManager& db, int32_t pageNo) {
    uint8_t bytes[4];
    db.ReadPagePart(bytes, pageNo, sizeof bytes, TTesPageHeader::kVersion);
    return platform::ReadI32(bytes);
  }

  testing::TTestFolder FFolder;
  uintmax_t FEmptySize = 0;
};

TEST_P(PagesWrittenAhead, ReadBackIntactAndCommitted) {
  std::vector<int32_t> pages;
  {
    auto db = Open();
    pages = CreatePages(*db);
    EXPECT_LE(db->SessionDirtyCount(0), db->SpillLimit());
    // The oldest went out first, and read as never written.
    EXPECT_EQ(VersionOnDisk(*db, pages.front()), TTesPageHeader::kFreedVersion);
    // Its data went out too, encrypted on an encrypted file.
    uint8_t data[64];
    db->ReadPagePart(data, pages.front(), sizeof data, TTesPageHeader::kSize);
    const bool plain = std::all_of(data, data + sizeof data, [&](uint8_t b) { return b == Fill(pages.front()); });
    EXPECT_EQ(plain, GetParam().Password.Password.empty());
    // Fetched again: as it was, and the session's again, changed or not.
    {
      TTesPageGuard page = db->FetchPage(0, pages[5], ptTableRecord);
      EXPECT_EQ(page.Buffer()[4095], Fill(pages[5]));
    }
    {
      TTesPageGuard page = db->FetchPage(0, pages[3], ptTableRecord);
      EXPECT_EQ(page.Buffer()[4095], Fill(pages[3]));
      EXPECT_NE(TTesPageHeader::Version(page.Buffer()), TTesPageHeader::kFreedVersion);
      page.Buffer()[100] = 0xEE;
      page.MarkDirty();
    }
    db->CommitSession(0);
    db->CloseDatabaseFile();
  }
  auto db = Open();
  for (int32_t pageNo : pages) {
    EXPECT_NE(VersionOnDisk(*db, pageNo), TTesPageHeader::kFreedVersion) << pageNo;
    TTesPageGuard page = db->FetchPage(0, pageNo, ptTableRecord);
    ASSERT_EQ(page.Buffer()[4095], Fill(pageNo)) << pageNo;
    ASSERT_EQ(page.Buffer()[100], pageNo == pages[3] ? 0xEE : Fill(pageNo)) << pageNo;
    EXPECT_TRUE(db->FreeSpace().IsPageUsed(pageNo)) << pageNo;
  }
  db->CloseDatabaseFile();
}

TEST_P(PagesWrittenAhead, ARollbackReturnsThemAndTheFileShrinksBack) {
  auto db = Open();
  const std::vector<int32_t> pages = CreatePages(*db);
  ASSERT_EQ(VersionOnDisk(*db, pages.front()), TTesPageHeader::kFreedVersion);
  db->RollbackSession(0);
  for (int32_t pageNo : pages) EXPECT_FALSE(db->FreeSpace().IsPageUsed(pageNo)) << pageNo;
  db->CloseDatabaseFile();
  EXPECT_LE(std::filesystem::file_size(Name()), FEmptySize);
  // The next transaction takes the same numbers and writes them whole.
  auto again = Open();
  const std::vector<int32_t> retaken = CreatePages(*again);
  EXPECT_EQ(retaken, pages);
  again->CommitSession(0);
  TTesPageGuard page = again->FetchPage(0, pages.front(), ptTableRecord);
  EXPECT_EQ(page.Buffer()[4095], Fill(pages.front()));
}

INSTANTIATE_TEST_SUITE_P(Files, PagesWrittenAhead,
                         ::testing::Values(TCase{"Plain", {}}, TCase{"Encrypted", {"spill secret", 4}}),
                         [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace engine
