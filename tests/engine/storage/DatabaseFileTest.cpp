/*
 * Exercises the page manager and the file class below it on real files in a temporary folder:
 * exact header bytes, opening, locking, encryption checks, page guards and reopening a lost
 * handle. Many tests create a database, close it, patch bytes at fixed offsets and open it again,
 * so they depend on the header layout spelled out in ExpectedNewHeaders. Lock contention comes
 * from a second TTesDatabaseFile on the same file, with the waiting replaced by a counter.
 * Failures are told apart by their native error numbers.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/common/Exception.h"
#include "engine/storage/DatabaseFile.h"
#include "engine/storage/DiskPageManager.h"
#include "engine/storage/FileHeader.h"
#include "engine/storage/PageHeader.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Crc32.h"
#include "tests/engine/storage/TestFolder.h"
#include "tests/support/TesErrors.h"

namespace engine {
namespace {

using testing::ReadAll;
using testing::TTestFolder;
using testing::WriteAll;

using testing::MessageOf;
using testing::NativeOf;
// The 380 bytes a new 4096/4 database must start with, built from the layout.
std::vector<uint8_t> ExpectedNewHeaders(uint16_t pageSize, uint16_t extentPages) {
  // Three blocks, each carrying its own size, and a counter: 76 bytes from 0, 280 from 76, 20 from
  // 356 (76 + 280), then the four-byte object-id counter at 376. That ends at 380, where page 0
  // begins.
  std::vector<uint8_t> bytes(380, 0);
  std::memcpy(bytes.data(), "TESSARALDATABASE", 16);
  platform::WriteU16(&bytes[16], 76);
  platform::WriteF64(&bytes[18], 5.18);
  platform::WriteU16(&bytes[26], pageSize);
  platform::WriteU16(&bytes[28], extentPages);
  platform::WriteI32(&bytes[30], 0);
  platform::WriteI32(&bytes[34], -1);
  platform::WriteI32(&bytes[38], 0);
  // Byte 42 is the state, where 2 opens without asking for repair; byte 43 is 0 for a plain file
  // and 0xFF for an encrypted one.
  bytes[42] = 2;
  bytes[43] = 0;
  platform::WriteU16(&bytes[76], 280);
  platform::WriteU16(&bytes[356], 20);
  return bytes;
}

// Creating a database allocates no page: the file is 380 bytes long and the page count stays 0
// until something asks for a page.
TEST(TTesDiskPageManager, CreateWritesExactlyTheHeaders) {
  TTestFolder folder;
  std::string name = folder.File("new.tdb");
  {
    TTesDiskPageManager db;
    db.CreateDatabaseFile(name, {}, 4, 4096);
    EXPECT_EQ(db.FileHeader().TotalPageCount, 0);
    db.CloseDatabaseFile();
  }
  EXPECT_EQ(ReadAll(name), ExpectedNewHeaders(4096, 4));
}

TEST(TTesDiskPageManager, CreateReplacesAnExistingFileAndRefusesBadGeometry) {
  TTestFolder folder;
  std::string name = folder.File("old.tdb");
  // Longer than the 380 header bytes, so any remainder of the old file would show up in the
  // comparison.
  WriteAll(name, std::vector<uint8_t>(5000, 0xAB));
  TTesDiskPageManager db;
  db.CreateDatabaseFile(name, {}, 8, 1024);
  db.CloseDatabaseFile();
  EXPECT_EQ(ReadAll(name), ExpectedNewHeaders(1024, 8));
  // An extent of no pages and a page of 100 bytes are both refused with the geometry number.
  EXPECT_EQ(NativeOf([&] { db.CreateDatabaseFile(name, {}, 0, 4096); }), 10478);
  EXPECT_EQ(NativeOf([&] { db.CreateDatabaseFile(name, {}, 4, 100); }), 10478);
  // An unknown cipher: a password must not yield a file that only looks encrypted.
  EXPECT_EQ(NativeOf([&] { db.CreateDatabaseFile(name, TTesPassword{"secret", 8}, 4, 4096); }), 30447);
  EXPECT_EQ(NativeOf([&] { db.CreateDatabaseFile("", {}, 4, 4096); }), 30374);
}

TEST(TTesDiskPageManager, OpensADatabaseBehindOtherBytes) {
  TTestFolder folder;
  std::string plain = folder.File("plain.tdb");
  {
    TTesDiskPageManager db;
    db.CreateDatabaseFile(plain, {}, 4, 4096);
    db.CloseDatabaseFile();
  }
  std::vector<uint8_t> database = ReadAll(plain);
  // 1000: found by the window scan; 9983: the signature ends one byte before
  // a window edge, so its size field straddles it; 9984: the next window's start.
  for (size_t prefix : {size_t{1000}, size_t{9983}, size_t{9984}, size_t{20000}}) {
    // The filler letter does not occur in the signature, so no match can begin inside the prefix.
    // With 9983 bytes of it the 16 signature bytes fill 9983 to 9998 and the size field takes 9999
    // and 10000.
    std::vector<uint8_t> bytes(prefix, 'x');
    bytes.insert(bytes.end(), database.begin(), database.end());
    std::string name = folder.File("behind" + std::to_string(prefix) + ".tdb");
    WriteAll(name, bytes);
    TTesDiskPageManager db;
    bool multiUser = false;
    bool readOnly = false;
    EXPECT_FALSE(db.OpenDatabaseFile(name, {}, multiUser, false, readOnly)) << prefix;
    EXPECT_EQ(db.BaseOffset(), static_cast<int64_t>(prefix));
    // Every file position is relative to the base: behind 1000 other bytes, page 0 starts at 1380.
    EXPECT_EQ(db.PageZeroOffset(), static_cast<int64_t>(prefix) + 380);
    EXPECT_EQ(db.FileHeader().PageSize, 4096);
    // The object-id counter is found behind the shifted headers too.
    EXPECT_EQ(db.NextObjectID(), 1);
    db.CloseDatabaseFile();
    // The counter stores the last id handed out, not the next one, so one call leaves 1 in the
    // file.
    EXPECT_EQ(platform::ReadI32(&ReadAll(name)[prefix + 376]), 1);
  }
}

TEST(TTesDiskPageManager, RejectsAFileWithoutSignature) {
  TTestFolder folder;
  std::string name = folder.File("other.bin");
  std::vector<uint8_t> bytes(30000, 0);
  // Thirteen printable characters, two control bytes and a Z make up the 16 bytes of a signature.
  // The message must show the control bytes as dots, and it quotes the start of the file although
  // the scan went on beyond it.
  std::memcpy(bytes.data(), "NotADatabase!\x01\x02Z", 16);
  WriteAll(name, bytes);
  TTesDiskPageManager db;
  bool multiUser = false;
  bool readOnly = false;
  std::string message = MessageOf([&] { db.OpenDatabaseFile(name, {}, multiUser, false, readOnly); });
  EXPECT_EQ(
      message,
      "Invalid file format. Found signature: 'NotADatabase!..Z', expected: 'TESSARALDATABASE' - Native error: 10470");
  EXPECT_FALSE(db.IsOpen());
}

// Either cause is enough for a repair: a state other than 2 with a current version, or a version
// that is too old with a good state. The pair 2.5 and 2.99 shows that the version limit lies
// between them.
TEST(TTesDiskPageManager, OpenReportsNeedsRepairForStateAndVersion) {
  TTestFolder folder;
  std::string name = folder.File("repair.tdb");
  struct Case {
    uint8_t state;
    double version;
    bool needsRepair;
  } cases[] = {{2, 5.18, false}, {1, 5.18, true}, {2, 2.5, true}, {2, 2.99, false}, {0, 5.18, true}};
  for (const Case& c : cases) {
    {
      TTesDiskPageManager db;
      db.CreateDatabaseFile(name, {}, 4, 4096);
      db.CloseDatabaseFile();
    }
    std::vector<uint8_t> bytes = ReadAll(name);
    // Only the state and version bytes change; the sizes and the signature stay valid, so the open
    // gets as far as judging them.
    bytes[42] = c.state;
    platform::WriteF64(&bytes[18], c.version);
    WriteAll(name, bytes);
    TTesDiskPageManager db;
    bool multiUser = false;
    bool readOnly = false;
    EXPECT_EQ(db.OpenDatabaseFile(name, {}, multiUser, false, readOnly), c.needsRepair)
        << int(c.state) << " " << c.version;
    db.CloseDatabaseFile();
  }
}

TEST(TTesDiskPageManager, OpenFailuresAreEngineErrors) {
  TTestFolder folder;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // The 400 bytes are more than the 380 of the headers, so that file gets past the length check
    // and fails on its signature instead.
    int native;
  } cases[] = {
      {"empty", {}, 10464},
      {"short", {'T', 'E', 'S'}, 10464},
      {"no signature", std::vector<uint8_t>(400, 7), 10470},
  };
  for (const Case& c : cases) {
    std::string name = folder.File(c.what);
    WriteAll(name, c.bytes);
    TTesDiskPageManager db;
    bool multiUser = false;
    bool readOnly = false;
    EXPECT_EQ(NativeOf([&] { db.OpenDatabaseFile(name, {}, multiUser, false, readOnly); }), c.native) << c.what;
  }
  TTesDiskPageManager db;
  bool multiUser = false;
  bool readOnly = false;
  EXPECT_EQ(NativeOf([&] { db.OpenDatabaseFile(folder.File("missing"), {}, multiUser, false, readOnly); }), 30364);
  // A header whose page size leaves no data area would make every map
  // computation divide by zero.
  std::string name = folder.File("tiny-pages.tdb");
  {
    TTesDiskPageManager created;
    created.CreateDatabaseFile(name, {}, 4, 4096);
    created.CloseDatabaseFile();
  }
  std::vector<uint8_t> bytes = ReadAll(name);
  // 40 bytes is exactly the length of a page header, which leaves nothing for data.
  platform::WriteU16(&bytes[26], 40);
  WriteAll(name, bytes);
  EXPECT_EQ(NativeOf([&] { db.OpenDatabaseFile(name, {}, multiUser, false, readOnly); }), 10479);
}

// Ids 1 to 3 are stored by the first open. A read-only open cannot store a counter, so its ids
// need only lie in the range 4 to 10003, and the file must be byte for byte the same afterwards.
TEST(TTesDiskPageManager, ObjectIdsCountUpAndReadOnlyNeverWrites) {
  TTestFolder folder;
  std::string name = folder.File("ids.tdb");
  {
    TTesDiskPageManager db;
    db.CreateDatabaseFile(name, {}, 4, 4096);
    EXPECT_EQ(db.NextObjectID(), 1);
    EXPECT_EQ(db.NextObjectID(), 2);
    EXPECT_EQ(db.NextObjectID(), 3);
    db.CloseDatabaseFile();
  }
  std::vector<uint8_t> before = ReadAll(name);
  TTesDiskPageManager db;
  bool multiUser = false;
  bool readOnly = true;
  db.OpenDatabaseFile(name, {}, multiUser, false, readOnly);
  EXPECT_EQ(db.File().AccessMode(), amReadOnly);
  EXPECT_EQ(db.File().ShareMode(), smDenyNone);
  for (int i = 0; i < 20; ++i) {
    int32_t id = db.NextObjectID();
    EXPECT_GE(id, 4);
    EXPECT_LE(id, 4 + 9999);
  }
  db.CloseDatabaseFile();
  EXPECT_EQ(ReadAll(name), before);
}

TEST(TTesDiskPageManager, LockedDatabaseFailsAfterTheBoundedRetries) {
  TTestFolder folder;
  std::string name = folder.File("locked.tdb");
  {
    TTesDiskPageManager db;
    db.CreateDatabaseFile(name, {}, 4, 4096);
    db.CloseDatabaseFile();
  }
  // Another holder of the database lock byte: a second open file description.
  TTesDatabaseFile other;
  other.OpenFile(name, amReadWrite, smDenyNone);
  ASSERT_TRUE(other.LockByte(TTesFileLayout::kDatabaseLockByte));

  // Counting replaces sleeping: 4499 real pauses of 20 ms would take about 90 seconds.
  int pauses = 0;
  TTesDiskPageManagerSettings settings;
  settings.LockWait.Sleep = [&](int ms) {
    EXPECT_EQ(ms, 20);
    ++pauses;
  };
  TTesDiskPageManager db(settings);
  bool multiUser = false;
  bool readOnly = false;
  EXPECT_EQ(NativeOf([&] { db.OpenDatabaseFile(name, {}, multiUser, false, readOnly); }), 20230);
  EXPECT_EQ(pauses, 4499);  // 4500 attempts, a pause between each two
  EXPECT_FALSE(db.IsOpen());

  // Freed by its holder, the same open succeeds and sees the lock as its own.
  ASSERT_TRUE(other.UnlockByte(TTesFileLayout::kDatabaseLockByte));
  // Set afresh, so the second open does not depend on what the failed one left in it.
  readOnly = false;
  db.OpenDatabaseFile(name, {}, multiUser, false, readOnly);
  ASSERT_TRUE(db.LockDatabase());
  ASSERT_TRUE(db.LockDatabase());  // nests
  // Seen from the other handle: the byte stays locked after the first of two unlocks and is free
  // only after the second.
  EXPECT_TRUE(other.IsByteLocked(TTesFileLayout::kDatabaseLockByte));
  db.UnlockDatabase();
  EXPECT_TRUE(other.IsByteLocked(TTesFileLayout::kDatabaseLockByte));
  db.UnlockDatabase();
  EXPECT_FALSE(other.IsByteLocked(TTesFileLayout::kDatabaseLockByte));
  // The tables lock, held elsewhere, fails with its own number.
  ASSERT_TRUE(other.LockByte(TTesFileLayout::kTablesLockByte));
  EXPECT_EQ(NativeOf([&] { db.LockTables(); }), 20210);
  db.CloseDatabaseFile();
}

TEST(TTesDatabaseFile, StateChecksAndModes) {
  TTestFolder folder;
  std::string name = folder.File("f");
  TTesDatabaseFile file;
  EXPECT_EQ(MessageOf([&] { file.GetSize(); }),
            "Cannot perform this operation (GetSize) on a closed file - Native error: 30376");
  // The file does not exist yet, so these numbers also show that a bad access or share mode is
  // refused before anything is opened.
  EXPECT_EQ(NativeOf([&] { file.OpenFile(name, 2, 1); }), 30366);
  EXPECT_EQ(NativeOf([&] { file.OpenFile(name, 1, 3); }), 30367);
  file.CreateFile(name);
  EXPECT_EQ(NativeOf([&] { file.OpenFile(name, 1, 1); }), 30377);
  uint8_t data[4] = {1, 2, 3, 4};
  // Writing 4 bytes at 10 into an empty file extends it to 14, so the gap needs no filling first.
  file.WriteBuffer(data, native::N10469, 10, 4);
  EXPECT_EQ(file.GetSize(), 14);
  uint8_t back[4] = {};
  EXPECT_TRUE(file.ReadBuffer(back, 10, 4));
  EXPECT_EQ(std::memcmp(back, data, 4), 0);
  // Bytes 12 to 15 are wanted but the file ends at 14: a partial read counts as failure. The
  // checked variant turns the same failure into an error with the number its caller passed.
  EXPECT_FALSE(file.ReadBuffer(back, 12, 4));  // runs past the end
  EXPECT_EQ(NativeOf([&] { file.ReadBufferChecked(back, native::N30400, 12, 4); }), 30400);
  file.SetSize(3);
  EXPECT_EQ(file.GetSize(), 3);
  file.FlushFileBuffers();
  file.CloseFile();
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Callers tell from the number which operation met the lock, so each one must report its own.
// Three attempts mean two pauses, for every operation alike.
TEST(TTesDiskPageManager, EveryLockedOperationFailsWithItsOwnNumber) {
  TTestFolder folder;
  std::string name = folder.File("busy.tdb");
  int pauses = 0;
  TTesDiskPageManagerSettings settings;
  settings.LockWait.Attempts = 3;
  settings.LockWait.Sleep = [&](int) { ++pauses; };
  {
    TTesDiskPageManager created;
    created.CreateDatabaseFile(name, {}, 4, 4096);
    created.CloseDatabaseFile();
  }
  TTesDiskPageManager db(settings);
  bool multiUser = false;
  bool readOnly = false;
  db.OpenDatabaseFile(name, {}, multiUser, false, readOnly);
  // Taken before the other handle locks the byte, because allocating needs that lock; it gives the
  // free and commit cases something to work on.
  int32_t pageNo = db.NewPage(0, ptTableRecord)->PageNo();
  TTesDatabaseFile other;
  other.OpenFile(name, amReadWrite, smDenyNone);
  ASSERT_TRUE(other.LockByte(TTesFileLayout::kDatabaseLockByte));
  struct Case {
    const char* what;
    std::function<void()> action;
    int native;
  } cases[] = {
      {"allocate", [&] { db.AddPage(0, ptTableRecord); }, 20231},
      {"free", [&] { db.FreePageNo(pageNo); }, 20232},
      {"commit", [&] { db.CommitSession(0); }, 20213},
      {"page count", [&] { db.GetTotalPageCount(); }, 20236},
      {"truncate", [&] { db.TruncateFile(); }, 20236},
  };
  for (const Case& c : cases) {
    pauses = 0;
    EXPECT_EQ(NativeOf(c.action), c.native) << c.what;
    EXPECT_EQ(pauses, 2) << c.what;
  }
  other.UnlockByte(TTesFileLayout::kDatabaseLockByte);
  db.CommitSession(0);
  // The commit that failed on the lock must not have counted; only this one did.
  EXPECT_EQ(db.FileHeader().CommitCounter, 1);
  db.CloseDatabaseFile();
}

TEST(TTesDiskPageManager, PageAddressingAndUnreadablePages) {
  TTestFolder folder;
  TTesDiskPageManager db;
  db.CreateDatabaseFile(folder.File("pages.tdb"), {}, 4, 4096);
  EXPECT_EQ(db.PageOffset(0), 380);
  // The product is 2457600000, beyond the largest signed 32-bit value of 2147483647.
  EXPECT_EQ(db.PageOffset(600000), 380 + int64_t{600000} * 4096);  // 64-bit
  EXPECT_EQ(NativeOf([&] { db.PageOffset(-1); }), 10471);
  uint8_t buffer[8] = {};
  // A part may not cross the end of its page: 4090 + 8 is 4098, and the write below ends at 4097,
  // a single byte too far.
  EXPECT_EQ(NativeOf([&] { db.ReadPagePart(buffer, 0, 8, 4090); }), 10476);
  EXPECT_EQ(NativeOf([&] { db.WritePagePart(buffer, 0, 8, 4089); }), 10477);
  EXPECT_EQ(NativeOf([&] { db.ReadPagePart(buffer, 3, 8, 0); }), 10476);  // past the end of the file
  // A page that cannot be read comes back marked freed instead of raising.
  TTesPage page(db, 40, 4096);
  EXPECT_FALSE(db.ReadPage(page));
  EXPECT_EQ(TTesPageHeader::Version(page.Buffer()), TTesPageHeader::kFreedVersion);
  db.CloseDatabaseFile();
  // On a closed file each operation still raises a number of its own.
  EXPECT_EQ(NativeOf([&] { db.ReadFileHeader(); }), 10459);
  EXPECT_EQ(NativeOf([&] { db.WriteFileHeader(false); }), 10460);
  EXPECT_EQ(NativeOf([&] { db.NextObjectID(); }), 30399);
  EXPECT_EQ(NativeOf([&] { db.ReadPagePart(buffer, 0, 8, 0); }), 30436);
}

TEST(TTesDiskPageManager, AnEncryptedFileNeedsItsPassword) {
  TTestFolder folder;
  std::string name = folder.File("secret.tdb");
  {
    TTesDiskPageManager db;
    db.CreateDatabaseFile(name, {}, 4, 4096);
    TTesPageGuard page = db.NewPage(0, ptTableRecord);
    // This is page 2, the first one after the two map pages 0 and 1, and the one fetched at the
    // end of the test.
    page.Buffer()[200] = 42;
    page.Release();
    db.CommitSession(0);
    db.CloseDatabaseFile();
  }
  std::vector<uint8_t> bytes = ReadAll(name);
  bytes[43] = 0xFF;   // encrypted
  // Offsets within the 280-byte block at 76: the cipher number at 2, 256 check bytes at 4 and
  // their CRC at 260, directly behind them (4 + 256).
  bytes[76 + 2] = 1;  // cipher 1
  for (int i = 0; i < 256; ++i) bytes[76 + 4 + i] = static_cast<uint8_t>(i * 7 + 3);
  platform::WriteU32(&bytes[76 + 260], 0x12345678);  // not the CRC of any decryption here
  WriteAll(name, bytes);
  // A missing password and a wrong one fail alike, and neither leaves the file open.
  for (const char* password : {"", "guess"}) {
    TTesDiskPageManager db;
    bool multiUser = false;
    bool readOnly = false;
    EXPECT_EQ(NativeOf([&] {
                db.OpenDatabaseFile(name, TTesPassword{password, 1}, multiUser, false, readOnly);
              }),
              30445)
        << password;
    EXPECT_FALSE(db.IsOpen());
  }
  // With a check block that passes, pages are checked against their CRC: this
  // one was written plain, so its stored CRC (0) does not match. The provider
  // that leaves buffers as they are makes the forged check block pass.
  platform::WriteU32(&bytes[76 + 260], platform::Crc32(&bytes[76 + 4], 256));
  WriteAll(name, bytes);
  TTesDiskPageManagerSettings plainCiphers;
  plainCiphers.Ciphers = &TTesCipherProvider::None();
  TTesDiskPageManager db(plainCiphers);
  bool multiUser = false;
  bool readOnly = false;
  db.OpenDatabaseFile(name, TTesPassword{"guess", 1}, multiUser, false, readOnly);
  EXPECT_TRUE(db.IsEncrypted());
  EXPECT_EQ(NativeOf([&] { db.FetchPage(0, 2, ptTableRecord); }), 30446);
  // A page that failed its CRC must not stay in the cache, or the second fetch would return it as
  // good.
  EXPECT_EQ(NativeOf([&] { db.FetchPage(0, 2, ptTableRecord); }), 30446);  // not served from the cache
  EXPECT_FALSE(db.IsCached(2));
  db.CloseDatabaseFile();
}

// A guard stands for one use of a page. The count must follow copies of the fetch, moves, repeated
// releases and assignment, since a use left over would keep the page from other sessions.
TEST(TTesPageGuard, ReleasesExactlyOnce) {
  TTestFolder folder;
  TTesDiskPageManager db;
  db.CreateDatabaseFile(folder.File("guard.tdb"), {}, 4, 4096);
  int32_t pageNo = db.NewPage(0, ptTableRecord)->PageNo();
  db.CommitSession(0);
  {
    TTesPageGuard first = db.FetchPage(0, pageNo, ptTableRecord);
    TTesPageGuard second = db.FetchPage(0, pageNo, ptTableRecord);
    EXPECT_EQ(first->UseCount(), 2);
    TTesPageGuard moved = std::move(second);
    // The moved-from guard is empty, so its destructor gives nothing back; the count belongs to
    // moved alone.
    EXPECT_FALSE(second);
    moved.Release();
    moved.Release();
    EXPECT_EQ(first->UseCount(), 1);
    // The right side is fetched first, so the count goes from 1 to 2 and back to 1, and the page
    // is in use throughout.
    first = db.FetchPage(0, pageNo, ptTableRecord);  // the old fetch is released by the assignment
    EXPECT_EQ(first->UseCount(), 1);
  }
  // All released: another session may take it.
  TTesPageGuard other = db.FetchPage(1, pageNo, ptTableRecord);
  EXPECT_EQ(other->UseCount(), 1);
  other.Release();
  db.CloseDatabaseFile();
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Files whose handle can be made to go stale, as on a network share that
// dropped the connection: every call then fails, and opening again helps.
class TLosingFileSystem final : public platform::TFileSystem {
 public:
  // Passes each call to the real file until FLost is set; from then on all but CanWrite return
  // EBADF without reaching it. The flag belongs to one handle, so a newly opened one works again.
  class TFile final : public platform::TFile {
   public:
    explicit TFile(std::unique_ptr<platform::TFile> below) : FBelow(std::move(below)) {}
    int ReadAt(void* b, size_t c, int64_t p, size_t& d) override { return FLost ? EBADF : FBelow->ReadAt(b, c, p, d); }
    int WriteAt(const void* b, size_t c, int64_t p) override { return FLost ? EBADF : FBelow->WriteAt(b, c, p); }
    int Sync() override { return FLost ? EBADF : FBelow->Sync(); }
    int Truncate(int64_t s) override { return FLost ? EBADF : FBelow->Truncate(s); }
    int GetSize(int64_t& s) override { return FLost ? EBADF : FBelow->GetSize(s); }
    int Lock(int64_t p, int64_t l, platform::TLockKind k) override { return FLost ? EBADF : FBelow->Lock(p, l, k); }
    int Unlock(int64_t p, int64_t l) override { return FLost ? EBADF : FBelow->Unlock(p, l); }
    int TestLock(int64_t p, int64_t l, platform::TLockKind k, bool& o) override {
      return FLost ? EBADF : FBelow->TestLock(p, l, k, o);
    }
    bool CanWrite() const override { return FBelow->CanWrite(); }
    bool FLost = false;

   private:
    std::unique_ptr<platform::TFile> FBelow;
  };

  int Open(const std::string& n, platform::TFileAccess a, platform::TFileDisposition d,
           std::unique_ptr<platform::TFile>& file) override {
    // Counted before the native open, so failed attempts are included.
    ++Opens;
    std::unique_ptr<platform::TFile> below;
    if (int code = Native().Open(n, a, d, below); code != 0) return code;
    auto wrapped = std::make_unique<TFile>(std::move(below));
    // Points to the newest handle without owning it; the caller's file does. It is valid only
    // until that handle is closed or replaced.
    Last = wrapped.get();
    file = std::move(wrapped);
    return 0;
  }
  int Remove(const std::string& n) override { return Native().Remove(n); }
  bool Exists(const std::string& n) override { return Native().Exists(n); }
  bool IsDirectory(const std::string& n) override { return Native().IsDirectory(n); }
  bool IsWritable(const std::string& n) override { return Native().IsWritable(n); }
  int MakeWritable(const std::string& n) override { return Native().MakeWritable(n); }
  int SyncFolderOf(const std::string& n) override { return Native().SyncFolderOf(n); }

  TFile* Last = nullptr;
  int Opens = 0;
};

TEST(TTesDatabaseFile, ALostHandleIsOpenedAgainAndTheCallRetried) {
  TTestFolder folder;
  std::string name = folder.File("lost.bin");
  WriteAll(name, {1, 2, 3, 4, 5, 6, 7, 8});
  TLosingFileSystem fileSystem;
  int pauses = 0;
  TTesLockWait wait;
  wait.Sleep = [&](int) { ++pauses; };
  TTesDatabaseFile file(fileSystem, wait);
  file.OpenFile(name, amReadWrite, smDenyNone);
  ASSERT_EQ(fileSystem.Opens, 1);
  // Just this handle goes stale. The read meets EBADF, the file is opened a second time and the
  // same read is repeated there.
  fileSystem.Last->FLost = true;
  uint8_t bytes[4] = {};
  ASSERT_TRUE(file.ReadBuffer(bytes, 2, 4));
  // The file holds 1 to 8, so the byte at offset 2 is 3.
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(fileSystem.Opens, 2);
  EXPECT_EQ(pauses, 0);  // the first attempt at opening again worked
  // Last now refers to the handle from the second open, so this takes the write through the same
  // recovery.
  fileSystem.Last->FLost = true;
  uint8_t nine = 9;
  file.WriteBuffer(&nine, native::N10469, 0, 1);
  EXPECT_EQ(ReadAll(name)[0], 9);
  // Locks are taken on the new handle.
  EXPECT_TRUE(file.LockByte(360));
  file.CloseFile();
}

}  // namespace
}  // namespace engine
