/*
 * Exercises the file layer on real files: positioned reads and writes, byte-range locks, writes
 * that fail on demand and temporary files without a name, and also the parsing of the system's
 * figure for available memory. The file calls return 0 or an errno value and hand their results
 * back through reference parameters. The fixture gives each of its tests a folder of its own.
 * Files held by a test's local pointers are closed when the test body ends, before TearDown
 * removes that folder.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/core/File.h"
#include "platform/core/FileFaultInjection.h"
#include "platform/core/SystemMemory.h"
#include "platform/core/TempFile.h"

namespace platform {
namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so it gets a writable, zero-terminated copy of the
    // pattern.
    std::string pattern = (std::filesystem::temp_directory_path() / "zindo-file-XXXXXX").string();
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    FFolder = ::mkdtemp(path.data());
  }
  void TearDown() override { std::filesystem::remove_all(FFolder); }
  std::string Name(const char* leaf) const { return FFolder + "/" + leaf; }
  std::unique_ptr<TFile> OpenRW(const std::string& name) {
    std::unique_ptr<TFile> file;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
    // function that returns a pointer.
    EXPECT_EQ(TFileSystem::Native().Open(name, TFileAccess::ReadWrite, TFileDisposition::OpenExisting, file), 0);
    return file;
  }

  std::string FFolder;
};

TEST_F(FileTest, PositionedReadAndWrite) {
  TFileSystem& fs = TFileSystem::Native();
  std::unique_ptr<TFile> file;
  ASSERT_EQ(fs.Open(Name("a"), TFileAccess::ReadWrite, TFileDisposition::CreateNew, file), 0);
  // The refused open must leave the pointer from the first one alone, since the writes below still
  // go through it.
  EXPECT_EQ(fs.Open(Name("a"), TFileAccess::ReadWrite, TFileDisposition::CreateNew, file), EEXIST);
  ASSERT_TRUE(file);
  // Written back to front and with a gap: "world" fills bytes 6 to 10 and "hello" bytes 0 to 4.
  // Byte 5 is never written and reads as zero, and the size is 6 + 5 = 11.
  ASSERT_EQ(file->WriteAt("world", 5, 6), 0);
  ASSERT_EQ(file->WriteAt("hello", 5, 0), 0);
  int64_t size = 0;
  ASSERT_EQ(file->GetSize(size), 0);
  EXPECT_EQ(size, 11);
  char buffer[16] = {};
  size_t done = 0;
  ASSERT_EQ(file->ReadAt(buffer, 16, 0, done), 0);
  EXPECT_EQ(done, 11u);  // stops at the end of the file
  EXPECT_EQ(std::memcmp(buffer, "hello\0world", 11), 0);
  ASSERT_EQ(file->Truncate(3), 0);
  ASSERT_EQ(file->GetSize(size), 0);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(file->Sync(), 0);
  EXPECT_EQ(file->Truncate(-1), EINVAL);

  std::unique_ptr<TFile> readOnly;
  ASSERT_EQ(fs.Open(Name("a"), TFileAccess::ReadOnly, TFileDisposition::OpenExisting, readOnly), 0);
  EXPECT_FALSE(readOnly->CanWrite());
  EXPECT_NE(readOnly->WriteAt("x", 1, 0), 0);
  EXPECT_EQ(fs.Open(Name("missing"), TFileAccess::ReadOnly, TFileDisposition::OpenExisting, readOnly), ENOENT);
  EXPECT_EQ(fs.Open(FFolder, TFileAccess::ReadOnly, TFileDisposition::OpenExisting, readOnly), EISDIR);
  EXPECT_TRUE(fs.IsDirectory(FFolder));
  EXPECT_TRUE(fs.Exists(Name("a")));
  EXPECT_EQ(fs.Remove(Name("a")), 0);
  EXPECT_FALSE(fs.Exists(Name("a")));
}

TEST_F(FileTest, OpenFileDescriptionLocksConflictAcrossDescriptions) {
  std::unique_ptr<TFile> created;
  ASSERT_EQ(TFileSystem::Native().Open(Name("l"), TFileAccess::ReadWrite, TFileDisposition::CreateNew, created), 0);
  // Two separate opens of one name give two descriptions. Locks of this kind belong to the
  // description, so they conflict even inside one process, where traditional POSIX record locks
  // would not.
  std::unique_ptr<TFile> one = OpenRW(Name("l"));
  std::unique_ptr<TFile> two = OpenRW(Name("l"));
  ASSERT_EQ(one->Lock(360, 1, TLockKind::Exclusive), 0);
  // Another description fails at once, whatever the kind.
  int code = two->Lock(360, 1, TLockKind::Exclusive);
  EXPECT_TRUE(code == EAGAIN || code == EACCES) << code;
  code = two->Lock(360, 1, TLockKind::Shared);
  EXPECT_TRUE(code == EAGAIN || code == EACCES) << code;
  EXPECT_EQ(two->Lock(361, 1, TLockKind::Exclusive), 0);  // a neighbour byte is free
  bool locked = false;
  ASSERT_EQ(two->TestLock(360, 1, TLockKind::Exclusive, locked), 0);
  EXPECT_TRUE(locked);
  // The holder's own test finds no conflict and keeps its lock.
  ASSERT_EQ(one->TestLock(360, 1, TLockKind::Exclusive, locked), 0);
  EXPECT_FALSE(locked);
  ASSERT_EQ(two->TestLock(360, 1, TLockKind::Exclusive, locked), 0);
  EXPECT_TRUE(locked);
  // Shared locks coexist.
  ASSERT_EQ(one->Lock(100, 1, TLockKind::Shared), 0);
  EXPECT_EQ(two->Lock(100, 1, TLockKind::Shared), 0);
  ASSERT_EQ(one->Unlock(360, 1), 0);
  EXPECT_EQ(two->Lock(360, 1, TLockKind::Exclusive), 0);
  // Closing a description drops its locks.
  two.reset();
  // Byte 360 was last locked by the other handle and never unlocked, so this succeeds only because
  // closing that handle released it.
  EXPECT_EQ(one->Lock(360, 1, TLockKind::Exclusive), 0);
}

TEST_F(FileTest, FaultInjectionStopsWritesAfterTheBudget) {
  TFaultInjectingFileSystem faulty;
  std::unique_ptr<TFile> file;
  // Creating a file and truncating one use up the budget just as a write does, so three different
  // calls spend it.
  faulty.SetWriteBudget(3);
  ASSERT_EQ(faulty.Open(Name("f"), TFileAccess::ReadWrite, TFileDisposition::CreateNew, file), 0);  // 1
  EXPECT_EQ(file->WriteAt("ab", 2, 0), 0);                                                          // 2
  EXPECT_EQ(file->Truncate(1), 0);                                                                  // 3
  EXPECT_TRUE(faulty.BudgetSpent());
  EXPECT_EQ(file->WriteAt("cd", 2, 0), EIO);
  EXPECT_EQ(file->Truncate(0), EIO);
  EXPECT_EQ(faulty.Remove(Name("f")), EIO);
  std::unique_ptr<TFile> other;
  EXPECT_EQ(faulty.Open(Name("g"), TFileAccess::ReadWrite, TFileDisposition::CreateNew, other), EIO);
  // A refused create must not leave an empty file behind.
  EXPECT_FALSE(faulty.Exists(Name("g")));
  // Reads and syncs go on; the refused writes changed nothing.
  char byte = 0;
  size_t done = 0;
  ASSERT_EQ(file->ReadAt(&byte, 1, 0, done), 0);
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(byte, 'a');
  EXPECT_EQ(file->Sync(), 0);
  // Refused calls are not counted: four were turned away above, and the count still stands at the
  // three that went through.
  EXPECT_EQ(faulty.WriteCount(), 3);
  // The count starts afresh here and the spent budget no longer applies: of the next three writes
  // the second fails and the third works again.
  faulty.FailOnlyWrite(2);
  EXPECT_EQ(file->WriteAt("x", 1, 0), 0);
  EXPECT_EQ(file->WriteAt("y", 1, 0), EIO);
  EXPECT_EQ(file->WriteAt("z", 1, 0), 0);
}

TEST(SystemMemory, ReadsMemAvailable) {
  // The figure is in kB and the result in bytes, so "1 kB" gives 1024, also without a final
  // newline. A text without the line, or with a word in place of the number, gives 0.
  struct Case {
    const char* text;
    uint64_t bytes;
  } cases[] = {
      {"MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    8000000 kB\n", 8000000ull * 1024},
      {"MemAvailable: 1 kB", 1024},
      {"MemTotal: 5 kB\n", 0},
      {"MemAvailable: lots\n", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseMemAvailable(c.text), c.bytes) << c.text;
  // This one asks the running system, so no exact value can be expected.
  EXPECT_GT(AvailableMemory(), 0u);
}

TEST_F(FileTest, TemporaryFilesLeaveNoName) {
  std::unique_ptr<TFile> file;
  ASSERT_EQ(CreateTempFile(file, FFolder), 0);
  ASSERT_EQ(file->WriteAt("temp", 4, 0), 0);
  char buffer[4];
  size_t done = 0;
  ASSERT_EQ(file->ReadAt(buffer, 4, 0, done), 0);
  EXPECT_EQ(std::memcmp(buffer, "temp", 4), 0);
  // Checked while the file is still open: the folder shows no entry, yet the data was readable
  // just before, because an unlinked file lives until its last descriptor closes.
  EXPECT_TRUE(std::filesystem::is_empty(FFolder));
  EXPECT_NE(CreateTempFile(file, FFolder + "/no/such/folder"), 0);
}

}  // namespace
}  // namespace platform
