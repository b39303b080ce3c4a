// Pages a transaction takes from free space come back when it does not commit:
// on a rollback, after a commit that failed on a full disk, and, for a process
// killed before or inside its commit, at the next open by a process alone with
// the file (a session's, or the shell's storage open for .check); what a holder
// of the file took but never wrote to the maps is free already. The check of
// the whole file finds no page leaked afterwards, and the file shrinks back.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "engine/storage/DatabaseCheck.h"
#include "engine/storage/FileHeader.h"
#include "engine/storage/SystemFiles.h"
#include "platform/core/FileFaultInjection.h"
#include "tests/engine/storage/tables/TablesTestSupport.h"

namespace engine::tables_test {
namespace {

using testing::TTestFolder;

constexpr int kCommitted = 20;

class Leaks : public ::testing::Test {
 protected:
  void SetUp() override {
    TDatabase db(Name());
    db.CreateContacts();
    TTesTableCursor& cursor = db.Open("Contacts");
    TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
    for (int i = 0; i < kCommitted; ++i) ASSERT_TRUE(InsertContact(table, cursor, Company(i), "Bern"));
    FSize = std::filesystem::file_size(Name());
  }
  std::string Name() const { return FFolder.File("zindo_db.tdb"); }
  static std::string Company(int i) { return "company number " + std::to_string(i) + std::string(28, 'x'); }

  // Inserts rows in one transaction of the session, not committed.
  static void InsertUncommitted(TDatabase& db, int rows) {
    TTesTableCursor& cursor = db.Open("Contacts");
    TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
    db.Tables().StartTransaction(db.Session());
    for (int i = 0; i < rows; ++i) ASSERT_TRUE(InsertContact(table, cursor, Company(1000 + i), "Thun"));
  }

  static std::string CheckText(TTesDiskPageManager& pages) {
    const TTesCheckReport report = CheckWholeDatabase(pages);
    std::string text;
    for (const std::string& problem : report.Problems) text += problem + "\n";
    if (!report.Leaked.empty()) text += std::to_string(report.Leaked.size()) + " pages leaked\n";
    return text;
  }

  // Opened by a session: clean, the committed rows only, the file its old size.
  void ExpectRecovered(const std::string& where) {
    TDatabase db(Name());
    EXPECT_EQ(CheckText(db.Data().Pages()), "") << where;
    TTesTableCursor& cursor = db.Open("Contacts");
    EXPECT_EQ(db.Tables().GetTableData("Contacts").GetRecordCount(cursor), kCommitted) << where;
    EXPECT_EQ(db.Data().Pages().FileHeader().Flags & TTesFileHeader::kFlagPagesTaken, 0) << where;
    EXPECT_LE(std::filesystem::file_size(Name()), FSize) << where;
  }

  // A child that takes rows pages and is killed before its commit (or before
  // write killAt of its commit); the file grew meanwhile.
  void KillInTransaction(int rows, int64_t killAt) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      platform::TFaultInjectingFileSystem faulty;
      {
        TDatabase db(Name(), &faulty);
        InsertUncommitted(db, rows);
        if (killAt < 0) ::kill(::getpid(), SIGKILL);
        faulty.SetKillBeforeWrite(killAt);
        db.Tables().Commit(db.Session(), false);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }

  TTestFolder FFolder;
  uintmax_t FSize = 0;
};

TEST_F(Leaks, AKillBeforeOrInsideTheCommitLeavesNothingTheNextSessionCannotReturn) {
  // Before its commit the holder's pages are taken in memory only; inside it the
  // maps that take them were written just before its journal began.
  struct TCase {
    int64_t KillAt;
    bool Leaks;
  };
  for (const TCase& c : {TCase{-1, false}, TCase{5, true}}) {
    KillInTransaction(200, c.KillAt);
    ASSERT_GT(std::filesystem::file_size(Name()), FSize) << c.KillAt;
    {
      // As the process left it: the flag is set, the pages taken or not.
      TTesDiskPageManager pages;
      bool multiUser = false;
      bool readOnly = true;
      pages.OpenDatabaseFile(Name(), {}, multiUser, false, readOnly);
      EXPECT_NE(pages.FileHeader().Flags & TTesFileHeader::kFlagPagesTaken, 0) << c.KillAt;
      const TTesCheckReport report = CheckWholeDatabase(pages);
      EXPECT_TRUE(report.Sound()) << c.KillAt;
      if (c.Leaks) {
        EXPECT_GT(report.Leaked.size(), 5u) << c.KillAt;
      } else {
        EXPECT_TRUE(report.Clean()) << c.KillAt;
      }
      pages.CloseDatabaseFile();
    }
    ExpectRecovered("killed before commit write " + std::to_string(c.KillAt));
  }
}

TEST_F(Leaks, TheShellsStorageOpenReturnsThePagesWhenNobodyHoldsTheFile) {
  KillInTransaction(200, 5);
  // Another process holding the file may be inside a transaction: nothing goes.
  {
    TDatabase holder(Name());
    TTesDiskPageManager pages;
    bool multiUser = false;
    bool readOnly = false;
    pages.OpenDatabaseFile(Name(), {}, multiUser, false, readOnly);
    EXPECT_EQ(ReclaimUncommittedPagesWhenUnused(pages), 0);
    pages.CloseDatabaseFile();
  }
  TTesDiskPageManager pages;
  bool multiUser = false;
  bool readOnly = false;
  pages.OpenDatabaseFile(Name(), {}, multiUser, false, readOnly);
  // The holder above was alone and returned them already: kill again.
  pages.CloseDatabaseFile();
  KillInTransaction(200, 5);
  pages.OpenDatabaseFile(Name(), {}, multiUser, false, readOnly);
  EXPECT_GT(ReclaimUncommittedPagesWhenUnused(pages), 5);
  EXPECT_EQ(CheckText(pages), "");
  pages.CloseDatabaseFile();
  EXPECT_LE(std::filesystem::file_size(Name()), FSize);
}

TEST_F(Leaks, AKillAtAnyWriteOfTheCommitLeavesNothingTaken) {
  for (int64_t killAt : {1, 2, 3, 5, 8, 13, 21, 34}) {
    KillInTransaction(120, killAt);
    ExpectRecovered("killed before commit write " + std::to_string(killAt));
  }
}

TEST_F(Leaks, ARollbackReturnsEveryPageAndClearsTheFlag) {
  TDatabase db(Name());
  InsertUncommitted(db, 300);
  EXPECT_NE(db.Data().Pages().FileHeader().Flags & TTesFileHeader::kFlagPagesTaken, 0);
  db.Tables().Rollback(db.Session());
  EXPECT_EQ(CheckText(db.Data().Pages()), "");
  db.Data().Pages().ReadFileHeader();
  EXPECT_EQ(db.Data().Pages().FileHeader().Flags & TTesFileHeader::kFlagPagesTaken, 0);
  EXPECT_LE(std::filesystem::file_size(Name()), FSize);
}

TEST_F(Leaks, ACommitThatFailsOnAFullDiskGivesItsPagesAndItsSpaceBack) {
  platform::TFaultInjectingFileSystem faulty;
  {
    TDatabase db(Name(), &faulty);
    faulty.SetSpaceLimit(100);
    // 2,000 rows take pages the file only lengthens for (holes); their commit
    // needs blocks for them and for its journal, and finds too few.
    InsertUncommitted(db, 2000);
    EXPECT_THROW(db.Tables().Commit(db.Session(), false), ETesException);
    db.Tables().Rollback(db.Session());
    EXPECT_EQ(CheckText(db.Data().Pages()), "");
    EXPECT_LE(std::filesystem::file_size(Name()), FSize);
    // The blocks the commit wrote before it failed are free again.
    EXPECT_GE(faulty.FreeBlocks(), 100 - 2);
    TTesTableCursor& cursor = db.Open("Contacts");
    EXPECT_EQ(db.Tables().GetTableData("Contacts").GetRecordCount(cursor), kCommitted);
  }
  ExpectRecovered("after the full disk");
}

}  // namespace
}  // namespace engine::tables_test
