// The database data object: a new database's system files, the table list, and
// sessions and locks between real processes (fork), never mocks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "engine/common/Exception.h"
#include "engine/storage/DatabaseCheck.h"
#include "engine/storage/DiskDatabaseData.h"
#include "engine/storage/PageHeader.h"
#include "tests/engine/storage/TestFolder.h"
#include "tests/support/TesErrors.h"

namespace engine {
namespace {

using testing::TTestFolder;

using testing::NativeOf;
// Waits never sleep: a lock that is taken stays taken for the few attempts made.
TTesDatabaseSettings Settings(const std::string& name, int32_t maxConnections = 4) {
  TTesDatabaseSettings settings;
  settings.FileName = name;
  settings.MaxConnections = maxConnections;
  settings.PageSize = 4096;
  settings.ExtentPageCount = 4;
  // Two separate waits are shortened: this one is for the byte locks of the page manager, while
  // the Sleep of the settings themselves serves the retries of table and record locks.
  settings.PageManager.LockWait.Attempts = 3;
  settings.PageManager.LockWait.Sleep = [](int) {};
  settings.Sleep = [](int) {};
  return settings;
}

// Runs body in a child process; its exit status (0..255), or -1 when it crashed.
int InChild(const std::function<int()>& body) {
  // The child is a copy of the test process, so an expectation that fails in it is not seen by the
  // parent. Everything a body finds out has to travel through its exit status, and leaving by
  // _exit skips the cleanup of objects inherited from the parent.
  pid_t pid = ::fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (const ETesException& e) {
      // Keeps the last two digits of the error number within an exit status: 20094 becomes 194.
      // Bodies should return values below 98 so the two cannot be confused.
      code = 100 + e.NativeErrorCode() % 100;
    } catch (...) {
      code = 98;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and is reported as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Fixes the layout other code and tests count on: five system pages in this order, a directory
// that lists just the sessions file and the table list, and a sessions file with one entry per
// allowed connection.
TEST(DiskDatabaseData, NewDatabaseHoldsTheSystemFiles) {
  TTestFolder folder;
  TTesDatabaseSettings settings = Settings(folder.File("new.tdb"), 1);
  TTesDiskDatabaseData(settings).CreateDatabase();
  TTesDiskDatabaseData data(settings);
  TTesSessionConnection session;
  data.ConnectSession(session);
  EXPECT_EQ(session.SessionNo, 0);
  // One more than the five pages checked below.
  EXPECT_EQ(data.Pages().GetTotalPageCount(), 6);
  const uint16_t types[] = {ptPFS, ptEAM, ptFileSystemDirectory, ptActiveSessionList, ptTableList};
  for (int32_t pageNo = 0; pageNo < 5; ++pageNo) {
    uint8_t header[40];
    data.Pages().ReadPagePart(header, pageNo, sizeof header, 0);
    EXPECT_EQ(TTesPageHeader::Type(header), types[pageNo]) << pageNo;
  }
  const auto& entries = data.Directory().Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].FileId, sfSessions);
  EXPECT_EQ(entries[0].StartPage, 3);
  EXPECT_EQ(entries[1].FileId, sfTableList);
  EXPECT_EQ(entries[1].StartPage, 4);
  // An id the directory does not list gives -1 instead of an error.
  EXPECT_EQ(data.Directory().StartPage(9), -1);
  EXPECT_EQ(data.MaxConnections(), 1);
  EXPECT_EQ(data.SessionsFile().GetSize(), 1);
  EXPECT_TRUE(data.GetTablesList().empty());
  EXPECT_TRUE(data.HoldsSingleUser());
  EXPECT_FALSE(data.ReadOnly());
  // Creating is refused while this object has the database open.
  EXPECT_EQ(NativeOf([&] { data.CreateDatabase(); }), 20092);
  data.DisconnectSession(session);
  // The last session to disconnect closes the file.
  EXPECT_FALSE(data.IsOpen());
}

// A stand-in cipher: every byte xor-ed with the password's first byte.
class TXorCiphers : public TTesCipherProvider {
 public:
  // Only cipher 1 exists here, so the password settings must name that number.
  bool IsAvailable(uint8_t cipherNo) const override { return cipherNo == 1; }
  bool EncryptBuffer(uint8_t, uint8_t* buffer, size_t length, const std::string& password) const override {
    for (size_t i = 0; i < length; ++i) buffer[i] ^= static_cast<uint8_t>(password[0]);
    return true;
  }
  bool DecryptBuffer(uint8_t cipherNo, uint8_t* buffer, size_t length, const std::string& password) const override {
    // Xor with the same byte undoes itself, so decrypting is encrypting once more.
    return EncryptBuffer(cipherNo, buffer, length, password);
  }
};

// The sessions file is read and written directly, outside the page encryption, so its page must
// stay plain even though its neighbours are encrypted.
TEST(DiskDatabaseData, DirectAccessFilesStayPlainInAnEncryptedDatabase) {
  TTestFolder folder;
  TXorCiphers ciphers;
  TTesDatabaseSettings settings = Settings(folder.File("secret.tdb"), 7);
  settings.Password = {"Z", 1};
  settings.PageManager.Ciphers = &ciphers;
  TTesDiskDatabaseData(settings).CreateDatabase();
  std::vector<uint8_t> bytes = testing::ReadAll(settings.FileName);
  auto dataByte = [&](int32_t pageNo, int offset) {
    // Skips the 380 header bytes of the file and the 40 of the page: the first data byte of page 3
    // is at 380 + 12288 + 40 = 12708. A file that is too short throws from at().
    return bytes.at(380 + 4096 * static_cast<size_t>(pageNo) + 40 + offset);
  };
  EXPECT_EQ(dataByte(3, 0), 10);        // sessions file: header size byte in the clear
  EXPECT_EQ(dataByte(3, 1), 7);         // and its size
  // 10 xor 'Z' (90) gives 80. The plain value is the same 10 the sessions page shows, so the two
  // pages differ only by the encryption.
  EXPECT_EQ(dataByte(4, 0), 10 ^ 'Z');  // the table list is encrypted like any page
  EXPECT_EQ(dataByte(2, 0), 10 ^ 'Z');
  TTesDiskDatabaseData data(settings);
  TTesSessionConnection session;
  data.ConnectSession(session);
  EXPECT_TRUE(data.IsEncrypted());
  EXPECT_EQ(data.MaxConnections(), 7);
  // Adds a locks file, so the check below walks plain and encrypted pages in one database.
  data.AddTableEntry(5, "contacts", -1, -1, data.CreateTableLocksFile());
  EXPECT_EQ(data.GetTablesList(), std::vector<std::string>{"contacts"});
  EXPECT_TRUE(CheckDatabase(data.Pages()).Sound());
  data.DisconnectSession(session);
}

// Names are found and compared without regard to case but kept as they were given, and cut to 255
// characters. The second half opens the file again, so the list is judged as it was stored.
TEST(DiskDatabaseData, TableListComparesNamesWithoutCase) {
  TTestFolder folder;
  TTesDatabaseSettings settings = Settings(folder.File("tables.tdb"));
  TTesDiskDatabaseData(settings).CreateDatabase();
  {
    TTesDiskDatabaseData data(settings);
    TTesSessionConnection session;
    data.ConnectSession(session);
    int32_t locks = data.CreateTableLocksFile();
    data.AddTableEntry(data.GetNextObjectID(), "Contacts", 10, 11, locks);
    data.AddTableEntry(data.GetNextObjectID(), "groups", 20, 21, -1);
    // Stored as 255 characters: the lookup below with 255 capitals finds it, and the list returns
    // it shortened.
    data.AddTableEntry(data.GetNextObjectID(), std::string(260, 'n'), 30, 31, -1);
    // A name that differs only in case is a duplicate; renaming onto such a name raises the same
    // number.
    EXPECT_EQ(NativeOf([&] { data.AddTableEntry(9, "CONTACTS", 1, 1, 1); }), 30395);
    TTesTableEntry entry = data.GetTableEntry("cOnTaCtS");
    EXPECT_EQ(entry.Name, "Contacts");
    EXPECT_EQ(entry.MetadataPage, 10);
    EXPECT_EQ(entry.LocksPage, locks);
    EXPECT_TRUE(data.TableExists(std::string(255, 'N')));
    EXPECT_EQ(NativeOf([&] { data.GetTableEntry("missing"); }), 30396);
    EXPECT_EQ(NativeOf([&] { data.DeleteTableEntry("missing"); }), 30405);
    EXPECT_EQ(NativeOf([&] { data.RenameTableEntry("missing", "x"); }), 30397);
    EXPECT_EQ(NativeOf([&] { data.RenameTableEntry("groups", "contacts"); }), 30395);
    data.RenameTableEntry("groups", "Teams");
    data.DisconnectSession(session);
  }
  TTesDiskDatabaseData data(settings);
  TTesSessionConnection session;
  data.ConnectSession(session);
  EXPECT_EQ(data.GetTablesList(), (std::vector<std::string>{"Contacts", "Teams", std::string(255, 'n')}));
  data.DeleteTableEntry("CONTACTS");
  EXPECT_EQ(data.GetTablesList(), (std::vector<std::string>{"Teams", std::string(255, 'n')}));
  // Renaming changed the name alone: the metadata page is still the 20 given to groups.
  EXPECT_EQ(data.GetTableEntry("teams").MetadataPage, 20);
  data.DisconnectSession(session);
}

TEST(DiskDatabaseData, SecondProcessOfAHeldFileIsReadOnly) {
  TTestFolder folder;
  TTesDatabaseSettings settings = Settings(folder.File("held.tdb"), 1);
  TTesDiskDatabaseData(settings).CreateDatabase();
  // The result is a sum of bits: 1 read-only, 2 holds the single-user hold, 4 a table could be
  // added although read-only, 8 that table is then visible. The only good answers are therefore
  // exactly 1 or exactly 2.
  auto childSeesReadOnly = [&] {
    return InChild([&] {
      // The child opens the file through an object of its own; the inherited one belongs to the
      // parent's sessions.
      TTesDiskDatabaseData other(settings);
      TTesSessionConnection session;
      other.ConnectSession(session);
      int code = other.ReadOnly() ? 1 : 0;
      code += other.HoldsSingleUser() ? 2 : 0;
      // A read-only connection cannot change the file.
      if (other.ReadOnly() && NativeOf([&] { other.AddTableEntry(1, "x", -1, -1, -1); }) == 0) code += 4;
      if (other.ReadOnly() && other.TableExists("x")) code += 8;
      other.DisconnectSession(session);
      return code;
    });
  };
  TTesDiskDatabaseData data(settings);
  TTesSessionConnection first;
  TTesSessionConnection second;
  data.ConnectSession(first);
  data.ConnectSession(second);
  ASSERT_TRUE(data.HoldsSingleUser());
  EXPECT_EQ(childSeesReadOnly(), 1);
  // The hold belongs to the open database, not to the session that came first, so it lasts until
  // the second session leaves as well.
  data.DisconnectSession(first);  // not the last: the hold stays
  EXPECT_EQ(childSeesReadOnly(), 1);
  data.DisconnectSession(second);
  EXPECT_FALSE(data.IsOpen());
  EXPECT_EQ(childSeesReadOnly(), 2);  // free again: the child takes the hold
  // Multi-user opens of a held file find no free slot.
  data.ConnectSession(first);
  // The error is not caught in the body; InChild turns 20094 into 194, which says that no slot was
  // free.
  EXPECT_EQ(InChild([&] {
              TTesDiskDatabaseData other(settings);
              TTesSessionConnection session;
              session.MultiUser = true;
              other.ConnectSession(session);
              return 0;
            }),
            100 + 94);
  data.DisconnectSession(first);
}

// Three slots are shared by all processes: the parent has 0, the child fills 1 and 2, and a fourth
// session gets 20094. Disconnecting must give a slot back at once, or the later session b could
// not get number 1.
TEST(DiskDatabaseData, MultiUserSessionsTakeSlotsAcrossProcesses) {
  TTestFolder folder;
  TTesDatabaseSettings settings = Settings(folder.File("multi.tdb"), 3);
  TTesDiskDatabaseData(settings).CreateDatabase();
  TTesDiskDatabaseData data(settings);
  TTesSessionConnection a;
  a.MultiUser = true;
  data.ConnectSession(a);
  EXPECT_EQ(a.SessionNo, 0);
  TTesSessionConnection single;
  // A database already open for several users refuses a single-user session.
  EXPECT_EQ(NativeOf([&] { data.ConnectSession(single); }), 20235);
  // The child's two sessions get slots 1 and 2; a third finds none.
  EXPECT_EQ(InChild([&] {
              TTesDiskDatabaseData other(settings);
              TTesSessionConnection s1;
              TTesSessionConnection s2;
              TTesSessionConnection s3;
              s1.MultiUser = s2.MultiUser = s3.MultiUser = true;
              other.ConnectSession(s1);
              other.ConnectSession(s2);
              // Status 1 means wrong slot numbers and 2 means that the third session failed to
              // fail with 20094.
              if (s1.SessionNo != 1 || s2.SessionNo != 2) return 1;
              int code = NativeOf([&] { other.ConnectSession(s3); }) == 20094 ? 0 : 2;
              other.DisconnectSession(s1);
              other.DisconnectSession(s2);
              return code;
            }),
            0);
  // The tables lock is one for the whole file, across processes.
  data.LockTables();
  // The child can still connect while the tables lock is held; only its own request for that lock
  // fails.
  EXPECT_EQ(InChild([&] {
              TTesDiskDatabaseData other(settings);
              TTesSessionConnection s;
              s.MultiUser = true;
              other.ConnectSession(s);
              int code = NativeOf([&] { other.LockTables(); }) == 20210 ? 0 : 1;
              other.DisconnectSession(s);
              return code;
            }),
            0);
  data.UnlockTables();
  // The child's slots were given back when it disconnected.
  TTesSessionConnection b;
  b.MultiUser = true;
  data.ConnectSession(b);
  EXPECT_EQ(b.SessionNo, 1);
  data.DisconnectSession(b);
  data.DisconnectSession(a);
}

TEST(DiskDatabaseData, TableAndRecordLocksBetweenProcesses) {
  TTestFolder folder;
  TTesDatabaseSettings settings = Settings(folder.File("locks.tdb"), 4);
  TTesDiskDatabaseData(settings).CreateDatabase();
  TTesDiskDatabaseData data(settings);
  TTesSessionConnection a;
  a.MultiUser = true;
  data.ConnectSession(a);
  data.AddTableEntry(data.GetNextObjectID(), "contacts", -1, -1, data.CreateTableLocksFile());
  // No pause between attempts and two of them, so a refused lock is reported at once.
  const TTesTableLockRetry once{0, 2};
  ASSERT_TRUE(data.LockTable("contacts", a.SessionNo, tlmChanges, once));
  ASSERT_TRUE(data.LockRecord("contacts", a.SessionNo, 12, 3, once));
  EXPECT_FALSE(data.LockRecord("contacts", a.SessionNo, 12, 4, once));  // one record lock per table

  // Bits of the child's exit status: what it could and could not take.
  int seen = InChild([&] {
    TTesDiskDatabaseData other(settings);
    TTesSessionConnection s;
    s.MultiUser = true;
    other.ConnectSession(s);
    int code = 0;
    if (other.LockTable("CONTACTS", s.SessionNo, tlmOpen, once)) code |= 1;     // compatible with mode 3
    if (other.LockTable("contacts", s.SessionNo, tlmChanges, once)) code |= 2;  // not
    if (other.IsRecordLockedByOther("contacts", s.SessionNo, 12, 3)) code |= 4;
    if (other.LockRecord("contacts", s.SessionNo, 12, 3, once)) code |= 8;
    if (other.LockRecord("contacts", s.SessionNo, 12, 5, once)) code |= 16;
    other.UnlockRecord("contacts", s.SessionNo);
    other.UnlockTable("contacts", s.SessionNo, tlmOpen);
    other.DisconnectSession(s);
    return code;
  });
  // That is 21: the open lock was granted, the record was seen as locked and a different record
  // could be locked. Bits 2 and 8 must be missing, as they stand for the conflicting table lock
  // and the record the parent holds.
  EXPECT_EQ(seen, 1 | 4 | 16);
  data.UnlockRecord("contacts", a.SessionNo);
  data.UnlockTable("contacts", a.SessionNo, tlmChanges);
  // A lock can be released once; the second release is an error and not ignored.
  EXPECT_EQ(NativeOf([&] { data.UnlockTable("contacts", a.SessionNo, tlmChanges); }), 20202);
  // With 4 connections the slots are 0 to 3, so 4 is outside the range.
  EXPECT_EQ(NativeOf([&] { data.LockTable("contacts", 4, tlmOpen, once); }), 20200);
  // Released: now the child gets mode 3 too.
  EXPECT_EQ(InChild([&] {
              TTesDiskDatabaseData other(settings);
              TTesSessionConnection s;
              s.MultiUser = true;
              other.ConnectSession(s);
              bool got = other.LockTable("contacts", s.SessionNo, tlmChanges, once);
              if (got) other.UnlockTable("contacts", s.SessionNo, tlmChanges);
              other.DisconnectSession(s);
              return got ? 0 : 1;
            }),
            0);
  data.DisconnectSession(a);
}

// Both sessions work through one data object, so the lock manager has to tell them apart. Its
// count must be back at 0 once each has released its lock.
TEST(DiskDatabaseData, SessionsOfOneProcessConflictThroughTheLockManager) {
  TTestFolder folder;
  TTesDatabaseSettings settings = Settings(folder.File("inprocess.tdb"), 4);
  TTesDiskDatabaseData(settings).CreateDatabase();
  TTesDiskDatabaseData data(settings);
  TTesSessionConnection a;
  TTesSessionConnection b;
  a.MultiUser = b.MultiUser = true;
  data.ConnectSession(a);
  data.ConnectSession(b);
  data.AddTableEntry(data.GetNextObjectID(), "contacts", -1, -1, data.CreateTableLocksFile());
  const TTesTableLockRetry retry{10, 3};
  ASSERT_TRUE(data.LockTable("contacts", a.SessionNo, tlmExclusive, retry));
  EXPECT_FALSE(data.LockTable("contacts", b.SessionNo, tlmOpen, retry));
  // Asking again for a lock already held succeeds but adds no second hold: the single unlock below
  // is enough to let b in.
  EXPECT_TRUE(data.LockTable("contacts", a.SessionNo, tlmExclusive, retry));  // held already
  data.UnlockTable("contacts", a.SessionNo, tlmExclusive);
  EXPECT_TRUE(data.LockTable("contacts", b.SessionNo, tlmOpen, retry));
  data.UnlockTable("contacts", b.SessionNo, tlmOpen);
  EXPECT_EQ(data.LockManager()->Count(), 0u);
  data.DisconnectSession(b);
  data.DisconnectSession(a);
}

TEST(DiskDatabaseData, RetriesPauseAsTheSettingsSay) {
  TTestFolder folder;
  TTesDatabaseSettings settings = Settings(folder.File("retry.tdb"), 4);
  std::vector<int> pauses;
  int64_t now = 0;
  // Sleeping moves the fake clock, so limits measured in time are reached without waiting.
  settings.Sleep = [&](int ms) {
    pauses.push_back(ms);
    now += ms;
  };
  settings.Clock = [&] { return now; };
  TTesDiskDatabaseData(settings).CreateDatabase();
  TTesDiskDatabaseData data(settings);
  TTesSessionConnection a;
  TTesSessionConnection b;
  a.MultiUser = b.MultiUser = true;
  data.ConnectSession(a);
  data.ConnectSession(b);
  data.AddTableEntry(data.GetNextObjectID(), "contacts", -1, -1, data.CreateTableLocksFile());
  ASSERT_TRUE(data.LockTable("contacts", a.SessionNo, tlmChanges, {40, 1}));
  // n attempts: n - 1 pauses of b / 2 plus up to b / 2 - 1 milliseconds.
  EXPECT_FALSE(data.LockTable("contacts", b.SessionNo, tlmCommit, {40, 25}));
  // 25 attempts have 24 gaps between them. With a base of 40 each pause is 20 plus up to 19
  // milliseconds, hence the bounds 20 and 39.
  ASSERT_EQ(pauses.size(), 24u);
  for (int ms : pauses) {
    EXPECT_GE(ms, 20);
    EXPECT_LE(ms, 39);
  }
  // A record held by another slot: retries b apart until b x n milliseconds passed.
  ASSERT_TRUE(data.LockRecord("contacts", a.SessionNo, 9, 1, {0, 1}));
  // Drops the pauses of the table lock, so the next comparison sees those of the record lock
  // alone.
  pauses.clear();
  EXPECT_FALSE(data.LockRecord("contacts", b.SessionNo, 9, 1, {30, 10}));
  // Nine pauses bring the wait to 270 ms; a tenth would reach the limit of 30 x 10 = 300. Unlike
  // those of table locks, these pauses do not vary.
  EXPECT_EQ(pauses, std::vector<int>(9, 30));
  EXPECT_TRUE(data.IsRecordLockedByOther("contacts", b.SessionNo, 9, 1));
  EXPECT_FALSE(data.IsRecordLockedByOther("contacts", b.SessionNo, 9, 2));
  // The locks conflict by record, not by table: a holds 9, 1 and b may still take 9, 2.
  EXPECT_TRUE(data.LockRecord("contacts", b.SessionNo, 9, 2, {30, 10}));
  data.UnlockRecord("contacts", b.SessionNo);
  data.UnlockRecord("contacts", a.SessionNo);
  // Mode 2 is kept by a commit; a mode-3 request may be told to disregard it.
  data.UnlockTable("contacts", a.SessionNo, tlmChanges);
  ASSERT_TRUE(data.LockTable("contacts", a.SessionNo, tlmKeepRecordLocks, {0, 1}));
  // Mode 2 differs from the exclusive mode here, where a repeated request by the holder succeeds.
  EXPECT_FALSE(data.LockTable("contacts", a.SessionNo, tlmKeepRecordLocks, {0, 1}));  // held: mode 2 fails
  EXPECT_FALSE(data.LockTable("contacts", b.SessionNo, tlmChanges, {0, 1}));
  // The final argument lets the request pass over the mode 2 lock of a, which stays in place and
  // is released separately below.
  EXPECT_TRUE(data.LockTable("contacts", b.SessionNo, tlmChanges, {0, 1}, true));
  data.UnlockTable("contacts", b.SessionNo, tlmChanges);
  data.UnlockTable("contacts", a.SessionNo, tlmKeepRecordLocks);
  data.DisconnectSession(b);
  data.DisconnectSession(a);
}

// With the single-user hold there is no other session to keep out, so every request succeeds at
// once and nothing is recorded. The locks are never released, and disconnecting must not mind
// that.
TEST(DiskDatabaseData, SingleUserLocksNeverTouchTheFile) {
  TTestFolder folder;
  TTesDatabaseSettings settings = Settings(folder.File("single.tdb"), 1);
  TTesDiskDatabaseData(settings).CreateDatabase();
  TTesDiskDatabaseData data(settings);
  TTesSessionConnection a;
  data.ConnectSession(a);
  data.AddTableEntry(data.GetNextObjectID(), "contacts", -1, -1, data.CreateTableLocksFile());
  EXPECT_TRUE(data.LockTable("contacts", 0, tlmExclusive, {0, 1}));
  EXPECT_TRUE(data.LockTable("contacts", 0, tlmChanges, {0, 1}));
  EXPECT_TRUE(data.LockRecord("contacts", 0, 5, 1, {0, 1}));
  EXPECT_EQ(data.LockManager()->Count(), 0u);
  data.DisconnectSession(a);
}

// Tests the bookkeeping alone, without a database. Compatibility is judged against other sessions
// only, so session 1 does not conflict with its own lock while session 2 does.
TEST(TableLockManager, RecordsAndRefuses) {
  TTesDatabaseTableLockManager manager(4);
  manager.Add("Contacts", 1, tlmChanges);
  EXPECT_TRUE(manager.Holds("CONTACTS", 1, tlmChanges));
  EXPECT_FALSE(manager.CompatibleWithOthers("contacts", 2, tlmChanges));
  EXPECT_TRUE(manager.CompatibleWithOthers("contacts", 1, tlmChanges));
  EXPECT_TRUE(manager.CompatibleWithOthers("contacts", 2, tlmOpen));
  EXPECT_EQ(NativeOf([&] { manager.CheckEmpty(); }), 20201);
  // The table and mode match but the session does not, so there is nothing to remove and the entry
  // of session 1 stays.
  EXPECT_EQ(NativeOf([&] { manager.Remove("contacts", 2, tlmChanges); }), 20202);
  manager.Remove("contacts", 1, tlmChanges);
  // NativeOf gives 0 when nothing is raised.
  EXPECT_EQ(NativeOf([&] { manager.CheckEmpty(); }), 0);
}

}  // namespace
}  // namespace engine
