/*
 * Builds a small real database, damages it in one chosen way and expects CheckDatabase to name
 * that damage and list the pages nothing reaches. The damage runs while the database is still
 * connected; the session then closes and a bare page manager opens the file again, so the check
 * sees what reached the file. The cases count on a fixed layout: page 2 holds the directory, 3 the
 * sessions file, 4 the table list and 5 the table's locks file. If database creation allocates
 * differently, the page numbers in the cases must follow.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <functional>

#include "engine/storage/DatabaseCheck.h"
#include "engine/storage/DiskDatabaseData.h"
#include "engine/storage/PageHeader.h"
#include "platform/core/ByteOrder.h"
#include "tests/engine/storage/TestFolder.h"

namespace engine {
namespace {

using testing::TTestFolder;

// Matches part of a problem, so a case can give just the telling words. An empty text would match
// whichever problem comes first, which is why sound cases are not tested through this.
bool Mentions(const TTesCheckReport& report, const std::string& text) {
  for (const std::string& problem : report.Problems) {
    if (problem.find(text) != std::string::npos) return true;
  }
  return false;
}

// A new database with one table entry whose locks file is real, then damage.
struct TCheckCase {
  const char* Name;
  std::function<void(TTesDiskPageManager& pages, const TTesTableEntry& table)> Damage;
  const char* Expected;  // "" = sound
  // Compared exactly and in order for damaged cases too, so damage that cuts off a page must list
  // it here.
  std::vector<int32_t> Leaked;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TCheckCase& c, std::ostream* out) { *out << c.Name; }

class DatabaseCheck : public ::testing::TestWithParam<TCheckCase> {};

// Patches one header field in place; offset counts from the start of the page, and the rest of the
// page keeps its bytes.
void WriteHeaderI32(TTesDiskPageManager& pages, int32_t pageNo, uint32_t offset, int32_t value) {
  uint8_t bytes[4];
  platform::WriteI32(bytes, value);
  pages.WritePagePart(bytes, pageNo, 4, offset);
}

TEST_P(DatabaseCheck, FindsWhatIsWrong) {
  const TCheckCase& c = GetParam();
  TTestFolder folder;
  TTesDatabaseSettings settings;
  settings.FileName = folder.File("check.tdb");
  settings.MaxConnections = 3;
  settings.ExtentPageCount = 4;
  TTesDiskDatabaseData(settings).CreateDatabase();
  TTesTableEntry table;
  {
    TTesDiskDatabaseData data(settings);
    TTesSessionConnection session;
    data.ConnectSession(session);
    data.AddTableEntry(data.GetNextObjectID(), "contacts", -1, -1, data.CreateTableLocksFile());
    // Read back from the list so that the damage function gets the locks page that was really
    // recorded.
    table = data.GetTableEntry("contacts");
    c.Damage(data.Pages(), table);
    data.DisconnectSession(session);
  }
  TTesDiskPageManager pages;
  bool multiUser = false;
  bool readOnly = false;
  pages.OpenDatabaseFile(settings.FileName, {}, multiUser, false, readOnly);
  TTesCheckReport report = CheckDatabase(pages);
  pages.CloseDatabaseFile();
  // The streamed front() is evaluated only when the expectation fails.
  if (std::string(c.Expected).empty()) {
    EXPECT_TRUE(report.Sound()) << report.Problems.front();
  } else {
    EXPECT_TRUE(Mentions(report, c.Expected)) << (report.Problems.empty() ? "none" : report.Problems.front());
  }
  EXPECT_EQ(report.Leaked, c.Leaked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseCheck,
    ::testing::Values(TCheckCase{"Sound", [](TTesDiskPageManager&, const TTesTableEntry&) {}, "", {}},
                      // Allocated and committed but reached by nothing: leaked, not damage.
                      TCheckCase{"LeakedPage",
                                 [](TTesDiskPageManager& pages, const TTesTableEntry&) {
                                   // The file holds pages 0 to 5 by now, so the new page is 6, the
                                   // number expected as leaked.
                                   pages.NewPage(0, ptTableRecord).MarkDirty();
                                   pages.CommitSession(0);
                                 },
                                 "",
                                 {6}},
                      TCheckCase{"ChainPageMarkedFree",
                                 [](TTesDiskPageManager& pages, const TTesTableEntry&) { pages.FreePageNo(3); },
                                 "page 3 of the sessions file is marked free",
                                 {}},
                      TCheckCase{"WrongPageType",
                                 [](TTesDiskPageManager& pages, const TTesTableEntry&) {
                                   uint8_t type[2];
                                   platform::WriteU16(type, ptTableBlob);
                                   pages.WritePagePart(type, 4, 2, TTesPageHeader::kType);
                                 },
                                 // The table list cannot be read, so its table's locks file is reached by nothing.
                                 "page 4 of the table list is a TableBlob Page",
                                 {5}},
                      TCheckCase{"LoopInTheDirectory",
                                 [](TTesDiskPageManager& pages, const TTesTableEntry&) {
                                   // Page 2 names itself as its successor, so a walk without a
                                   // record of visited pages would never end.
                                   WriteHeaderI32(pages, 2, TTesPageHeader::kNextPage, 2);
                                 },
                                 "already belongs to the system directory",
                                 {}},
                      TCheckCase{"ChainOutsideTheFile",
                                 [](TTesDiskPageManager& pages, const TTesTableEntry& table) {
                                   // The locks page itself is still reached through the table
                                   // entry, so only its link is reported and nothing leaks.
                                   WriteHeaderI32(pages, table.LocksPage, TTesPageHeader::kNextPage, 5000);
                                 },
                                 "links to page 5000 outside the file",
                                 {}},
                      // A damaged count: the check walks the pages there are, without making
                      // room for two billion.
                      TCheckCase{"PageCountBeyondTheFile",
                                 [](TTesDiskPageManager& pages, const TTesTableEntry&) {
                                   // 0x7FFFFFF0 is 2147483632, the count quoted in the expected
                                   // text.
                                   pages.FileHeader().TotalPageCount = 0x7FFFFFF0;
                                   pages.WriteFileHeader(false);
                                 },
                                 "the file header counts 2147483632 pages but the file holds 6",
                                 {}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace engine
