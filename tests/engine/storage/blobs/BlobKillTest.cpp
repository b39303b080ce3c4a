// A process rewriting large BLOB values is killed with SIGKILL just before a
// randomly chosen write to the file or its journal, over and over. After each
// kill the file, reopened, is sound and holds the value of the last reported
// commit or of the one in flight: never a mix of two.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "engine/storage/Compression.h"
#include "engine/storage/DatabaseCheck.h"
#include "platform/core/FileFaultInjection.h"
#include "tests/engine/storage/tables/TablesTestSupport.h"

namespace engine::tables_test {
namespace {

using testing::TTestFolder;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kRounds = 12;
#else
constexpr int kRounds = 30;
#endif

// The value step writes: its size and bytes follow from the step alone.
std::vector<uint8_t> ValueAt(int64_t step) {
  std::mt19937 random(static_cast<uint32_t>(step * 31 + 7));
  std::vector<uint8_t> bytes(20000 + random() % 200000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(random() % 3 ? 'a' + i % 5 : random());
  return bytes;
}

std::vector<uint8_t> ReadValue(TDatabase& db) {
  TTesDiskTableData& table = db.Tables().GetTableData("blobs");
  TTesTableCursor& cursor = db.Open("blobs");
  EXPECT_EQ(table.GetRecord(cursor, TTesNavigateDirection::First), grFound);
  std::vector<uint8_t> value = table.ReadBlobValue(cursor.Session, cursor.Buffer.data(), 0);
  db.Close(cursor);
  return value;
}

[[noreturn]] void Work(const std::string& file, int64_t step, int fd, int64_t killBeforeWrite) {
  try {
    platform::TFaultInjectingFileSystem fileSystem;
    fileSystem.SetKillBeforeWrite(killBeforeWrite);
    TDatabase db(file, &fileSystem);
    TTesTableCursor& cursor = db.Open("blobs");
    TTesDiskTableData& table = db.Tables().GetTableData("blobs");
    for (;; ++step) {
      if (table.GetRecord(cursor, TTesNavigateDirection::First) != grFound) ::_exit(3);
      table.SetBlobValue(cursor, cursor.Buffer.data(), 0, ValueAt(step));
      if (!table.UpdateRecord(cursor)) ::_exit(3);
      if (::write(fd, &step, sizeof step) != sizeof step) ::_exit(4);
    }
  } catch (...) {
    ::_exit(5);
  }
}

TEST(BlobKill, EveryKillLeavesTheOldValueOrTheNewOne) {
  TTestFolder folder;
  const std::string file = folder.File("blobs.tdb");
  {
    TDatabase db(file);
    TTesFieldDefs fields;
    fields.AddNew("b", atBlob, 0).SetBlobCompression(caZlib, 1, 32768);
    TTesTableCursor create;
    db.Tables().CreateTableData("blobs").CreateTable(create, std::move(fields), TTesConstraintDefs(), TTesIndexDefs());
    TTesDiskTableData& table = db.Tables().GetTableData("blobs");
    TTesTableCursor& cursor = db.Open("blobs");
    cursor.Buffer = table.NewBuffer();
    table.SetBlobValue(cursor, cursor.Buffer.data(), 0, ValueAt(0));
    ASSERT_TRUE(table.InsertRecord(cursor));
  }
  int64_t step = 0;  // the last step the file holds
  int inFlightKept = 0;
  std::mt19937 random(20270103);
  for (int round = 0; round < kRounds; ++round) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const int64_t killBeforeWrite = 1 + static_cast<int64_t>(random() % 250);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(pipeFds[0]);
      Work(file, step + 1, pipeFds[1], killBeforeWrite);
    }
    ::close(pipeFds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    int64_t reported = -1;
    while (::read(pipeFds[0], &reported, sizeof reported) == static_cast<ssize_t>(sizeof reported)) {
    }
    ::close(pipeFds[0]);
    if (reported >= 0) step = reported;

    TDatabase db(file);
    const TTesCheckReport report = CheckWholeDatabase(db.Data().Pages());
    ASSERT_TRUE(report.Problems.empty()) << "round " << round << ": " << report.Problems.front();
    const std::vector<uint8_t> found = ReadValue(db);
    if (found != ValueAt(step)) {
      ASSERT_TRUE(found == ValueAt(step + 1)) << "round " << round << ": neither step " << step << " nor the next";
      ++step;
      ++inFlightKept;
    }
  }
  // commits went through between the kills (a kill may land in the first one)
  EXPECT_GT(step, 0);
  RecordProperty("in_flight_kept", inFlightKept);
}

}  // namespace
}  // namespace engine::tables_test
