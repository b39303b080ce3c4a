// A process changing the Contacts table (five indexes, so index pages split and
// merge) is killed with SIGKILL at random moments, over and over: it kills
// itself just before a randomly chosen write to the database file or its
// journal, so every moment of a commit gets hit. The worker reports every change
// whose commit returned; after each kill the file is reopened (which plays back a
// journal left behind) and must pass its checks and hold exactly the reported
// changes, plus at most the one in flight.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>

#include "platform/core/FileFaultInjection.h"
#include "tests/engine/storage/tables/TablesTestSupport.h"

namespace engine::tables_test {
namespace {

using testing::TTestFolder;
using TRows = std::map<std::string, std::string>;  // company (unique) -> place

#if defined(__SANITIZE_ADDRESS__)
constexpr int kRounds = 40;
#else
constexpr int kRounds = 200;
#endif

const std::vector<std::string> kPlaces = {"Bern", "bern", "BERN", "Thun", "Chur", "Sion"};

// The change number step makes to rows: the same for the worker and the judge,
// since both derive it from the step and the rows before it.
struct TChange {
  enum { Insert, Update, Delete } Kind;
  std::string Company;
  std::string Place;
};

TChange ChangeAt(int64_t step, const TRows& rows) {
  std::mt19937_64 random(static_cast<uint64_t>(step) * 7919 + 17);
  const uint64_t dice = random() % 100;
  const std::string place = kPlaces[random() % kPlaces.size()];
  if (rows.size() < 20 || dice < 45) {
    // Long shared prefixes make the case-insensitive trees split deep.
    return {TChange::Insert, "company number " + std::to_string(step), place};
  }
  const std::string& company = std::next(rows.begin(), static_cast<long>(random() % rows.size()))->first;
  return {dice < 80 ? TChange::Update : TChange::Delete, company, place};
}

void Apply(const TChange& change, TRows& rows) {
  if (change.Kind == TChange::Delete) {
    rows.erase(change.Company);
  } else {
    rows[change.Company] = change.Place;
  }
}

TRows ReadRows(TTesDiskTableData& table, TTesTableCursor& cursor) {
  TRows rows;
  for (auto r = table.GetRecord(cursor, TTesNavigateDirection::First); r == grFound;
       r = table.GetRecord(cursor, TTesNavigateDirection::Next)) {
    rows[Text(table, cursor, "companyorname")] = Text(table, cursor, "place");
  }
  return rows;
}

bool SeekCompany(TTesDiskTableData& table, TTesTableCursor& cursor, const std::string& company) {
  for (auto r = table.GetRecord(cursor, TTesNavigateDirection::First); r == grFound;
       r = table.GetRecord(cursor, TTesNavigateDirection::Next)) {
    if (Text(table, cursor, "companyorname") == company) return true;
  }
  return false;
}

// The worker: applies changes from step on, reporting each step on fd once its
// commit returned, until it is killed. Never returns.
[[noreturn]] void Work(const std::string& file, int64_t step, TRows rows, int fd, int64_t killBeforeWrite) {
  try {
    platform::TFaultInjectingFileSystem fileSystem;
    fileSystem.SetKillBeforeWrite(killBeforeWrite);
    TDatabase db(file, &fileSystem);
    TTesTableCursor& cursor = db.Open("Contacts");
    TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
    for (;; ++step) {
      const TChange change = ChangeAt(step, rows);
      bool done;
      if (change.Kind == TChange::Insert) {
        done = InsertContact(table, cursor, change.Company, change.Place);
      } else {
        done = SeekCompany(table, cursor, change.Company);
        if (done && change.Kind == TChange::Update) {
          SetText(table, cursor, "place", change.Place);
          done = table.UpdateRecord(cursor);
        } else if (done) {
          done = table.DeleteRecord(cursor);
        }
      }
      if (!done) ::_exit(3);
      Apply(change, rows);
      if (::write(fd, &step, sizeof step) != sizeof step) ::_exit(4);
    }
  } catch (...) {
    ::_exit(5);
  }
}

TEST(TableKill, EveryKillLeavesTheReportedChangesAndAtMostTheOneInFlight) {
  TTestFolder folder;
  const std::string file = folder.File("zindo_db.tdb");
  {
    TDatabase db(file);
    db.CreateContacts();
  }
  TRows rows;  // what the file holds at the start of a round
  int64_t step = 0;
  int inFlightKept = 0;
  int killedInCommit = 0;  // rounds whose kill left a journal to play back
  std::mt19937 random(20261218);
  for (int round = 0; round < kRounds; ++round) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    const int64_t killBeforeWrite = 1 + static_cast<int64_t>(random() % 300);
    if (pid == 0) {
      ::close(pipeFds[0]);
      Work(file, step, rows, pipeFds[1], killBeforeWrite);
    }
    ::close(pipeFds[1]);
    int64_t reported = -1;
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the worker stopped by itself, status " << status;
    // Every report the worker made before it died is in the pipe.
    while (::read(pipeFds[0], &reported, sizeof reported) == static_cast<ssize_t>(sizeof reported)) {
    }
    ::close(pipeFds[0]);
    for (; reported >= 0 && step <= reported; ++step) Apply(ChangeAt(step, rows), rows);
    if (platform::TFileSystem::Native().Exists(file + "-journal")) ++killedInCommit;

    TDatabase db(file);
    TTesTableCursor& cursor = db.Open("Contacts");
    TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
    ASSERT_EQ(table.CheckTable(0), std::vector<std::string>{}) << "round " << round;
    const TRows found = ReadRows(table, cursor);
    if (found != rows) {
      // The change in flight may have committed just before the kill.
      TRows withNext = rows;
      Apply(ChangeAt(step, rows), withNext);
      ASSERT_EQ(found, withNext) << "round " << round << ", step " << step;
      rows = withNext;
      ++step;
      ++inFlightKept;
    }
    ASSERT_EQ(table.GetRecordCount(cursor), static_cast<int64_t>(rows.size())) << "round " << round;
  }
  // The kills landed inside commits often enough to matter, and the rows grew.
  EXPECT_GT(killedInCommit, kRounds / 4);
  EXPECT_GT(step, kRounds);
  RecordProperty("changes", static_cast<int>(step));
  RecordProperty("in_flight_kept", inFlightKept);
  RecordProperty("killed_in_commit", killedInCommit);
}

}  // namespace
}  // namespace engine::tables_test
