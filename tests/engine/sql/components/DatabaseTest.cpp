// The database component on real files: create with its settings, connect and
// disconnect, Exists and DeleteDatabase, transactions, the table list, the
// built-in "MEMORY" database, the shared registry, another process under the
// single-user hold, and threads connecting at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <latch>
#include <set>
#include <thread>

#include "engine/sql/Database.h"
#include "engine/sql/Session.h"
#include "engine/sql/SessionList.h"
#include "engine/storage/FileHeader.h"
#include "tests/engine/sql/components/ComponentTestHelpers.h"
#include "tests/engine/storage/TestFolder.h"

namespace engine {
namespace {

using testing::CreateFile;
using testing::MakeDatabase;
using testing::MessageOf;
using testing::NativeOf;
using testing::TTestFolder;

// Runs database components against files in a folder made for each test and checks the outcome at
// three levels: the component's own properties, the file on disk and the registry of open data
// shared by the whole process. A connected component reaches that shared data through its local
// session, whose DiskData() is null for the built-in memory database. Several tests compare the
// registry with a fixed count, which is 2 when none of their files is open. A connection left
// behind by one test would therefore upset later ones in the same process.
TTesDatabaseDataRegistry& Registry() { return TTesDatabaseDataRegistry::Instance(); }

// The settings written here all differ from the component defaults, so a value read back later can
// only have come from the file.
TEST(Database, CreateWritesTheSettingsAndConnectReadsThemBack) {
  TTestFolder folder;
  std::string file = folder.File("new.tdb");
  auto database = MakeDatabase("Db", file);
  EXPECT_EQ(database->CurrentVersion(), "5.18 ");
  EXPECT_FALSE(database->Exists());
  database->SetPageSize(8192);
  database->SetExtentPageCount(4);
  database->SetMaxConnections(16);
  database->CreateDatabase();
  // Creating does not connect: the file is there, but neither the component nor the registry holds
  // it open.
  EXPECT_TRUE(database->Exists());
  EXPECT_FALSE(database->Connected());
  EXPECT_FALSE(Registry().HoldsFile(file));

  std::vector<uint8_t> bytes = testing::ReadAll(file);
  // Decode gets a bare pointer without a length, so a file that is too short has to stop the test
  // here instead of being read past its end.
  ASSERT_GE(bytes.size(), size_t(TTesFileLayout::kFirstPageOffset));
  TTesFileHeader header = TTesFileHeader::Decode(bytes.data());
  EXPECT_TRUE(header.SignatureMatches());
  EXPECT_EQ(header.PageSize, 8192);
  EXPECT_EQ(header.ExtentPageCount, 4);
  // Behind the fixed leading area the file holds whole pages only; three pages would be 24576
  // bytes, which leaves 0 modulo 8192.
  EXPECT_EQ((bytes.size() - TTesFileLayout::kFirstPageOffset) % 8192, 0u);

  // A component with the defaults takes the stored values on connect.
  auto reader = MakeDatabase("Reader", file);
  EXPECT_EQ(reader->PageSize(), 4096);
  EXPECT_EQ(reader->ExtentPageCount(), 8);
  EXPECT_EQ(reader->MaxConnections(), 500);
  reader->SetConnected(true);
  EXPECT_TRUE(reader->Connected());
  EXPECT_EQ(reader->PageSize(), 8192);
  EXPECT_EQ(reader->ExtentPageCount(), 4);
  EXPECT_EQ(reader->MaxConnections(), 16);
  EXPECT_FALSE(reader->ReadOnly());
  EXPECT_EQ(reader->LocalSession()->SessionNo, 0);

  // Creating over a file that this process has open is refused.
  EXPECT_EQ(NativeOf([&] { database->CreateDatabase(); }), 20092);
  // The two refusals have different causes. The first component is itself disconnected and fails
  // with a native number because the file is in use; the reader fails on its own connected state,
  // with a message that carries no native number.
  EXPECT_EQ(MessageOf([&] { reader->CreateDatabase(); }), "Cannot perform this operation on an open database");
  reader->SetConnected(false);
  EXPECT_FALSE(Registry().HoldsFile(file));
}

TEST(Database, ChecksBeforeConnecting) {
  TTestFolder folder;
  std::string missing = folder.File("missing.tdb");
  struct Case {
    const char* what;
    std::string name;
    std::string session;
    std::string message;
    // True when the fault stops CreateDatabase as well as connecting.
    bool createFails;
  };
  // The order of the rows matters. They share one path, and the last row creates the file there,
  // while each row starts by expecting that it does not exist.
  const Case cases[] = {
      {"no database name", "", "", "Database name missing", true},
      {"unknown session", "Db", "Nowhere", "Invalid session name 'Nowhere' - Native error: 20002", true},
      {"no file", "Db", "", "Database file '" + missing + "' does not exist", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto database = MakeDatabase(c.name, missing, c.session);
    // A refused connect must leave nothing behind: no connected state, no local session and no
    // file made by accident.
    EXPECT_EQ(MessageOf([&] { database->SetConnected(true); }), c.message);
    EXPECT_FALSE(database->Connected());
    EXPECT_EQ(database->LocalSession(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(missing));
    // MessageOf gives an empty string when nothing is raised, so a non-empty one means that
    // creating failed. The missing file, an error for connecting, is just what creating needs.
    EXPECT_EQ(MessageOf([&] { database->CreateDatabase(); }) != "", c.createFails);
    EXPECT_EQ(std::filesystem::exists(missing), !c.createFails);
  }
}

TEST(Database, SettingsThatCannotChangeWhileConnected) {
  TTestFolder folder;
  std::string file = folder.File("open.tdb");
  CreateFile(file);
  auto database = MakeDatabase("Db", file);
  database->SetConnected(true);
  EXPECT_EQ(MessageOf([&] { database->SetDatabaseName("Other"); }),
            "Cannot perform this operation on an open database");
  EXPECT_EQ(MessageOf([&] { database->SetSessionName("Other"); }), "Cannot perform this operation on an open database");
  EXPECT_EQ(database->DatabaseName(), "Db");
  // A different file name disconnects first.
  database->SetDatabaseFileName(file);
  EXPECT_TRUE(database->Connected());
  database->SetDatabaseFileName(folder.File("other.tdb"));
  EXPECT_FALSE(database->Connected());
  EXPECT_FALSE(Registry().HoldsFile(file));
}

TEST(Database, ConnectedValueWhileLoadingIsAppliedWhenLoadingEnds) {
  TTestFolder folder;
  std::string file = folder.File("load.tdb");
  CreateFile(file);
  auto database = std::make_unique<TTesDatabase>();
  database->BeginLoading();
  // The value arrives before the names it depends on, as it can when properties are loaded in any
  // order. Applied at once, it would fail for want of a database name, so it is kept until
  // Loaded().
  database->SetConnected(true);
  EXPECT_FALSE(database->Connected());
  database->SetDatabaseName("Db");
  database->SetDatabaseFileName(file);
  database->Loaded();
  EXPECT_TRUE(database->Connected());
}

TEST(Database, DeleteDatabaseNeedsEveryoneDisconnected) {
  TTestFolder folder;
  std::string file = folder.File("del.tdb");
  CreateFile(file);
  auto database = MakeDatabase("Db", file);
  database->SetConnected(true);
  EXPECT_EQ(MessageOf([&] { database->DeleteDatabase(); }), "Cannot perform this operation on an open database");
  // Another component of the process still using the file keeps it too.
  auto other = MakeDatabase("Other", file);
  // This component never connected, so its own state cannot be the reason; the refusal comes from
  // the file being in use elsewhere in the process.
  EXPECT_EQ(MessageOf([&] { other->DeleteDatabase(); }), "Cannot perform this operation on an open database");
  EXPECT_TRUE(other->Exists());
  database->SetConnected(false);
  other->DeleteDatabase();
  EXPECT_FALSE(other->Exists());
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(Database, Transactions) {
  TTestFolder folder;
  std::string file = folder.File("tx.tdb");
  CreateFile(file);
  auto database = MakeDatabase("Db", file);
  const std::string closed = "Cannot perform this operation on a closed database";
  EXPECT_EQ(MessageOf([&] { database->StartTransaction(); }), closed);
  EXPECT_EQ(MessageOf([&] { database->Commit(true); }), closed);
  EXPECT_EQ(MessageOf([&] { database->Rollback(); }), closed);
  EXPECT_FALSE(database->InTransaction());

  database->SetConnected(true);
  // Once connected, the complaint changes from a closed database to a missing transaction, so the
  // connection is checked first.
  EXPECT_EQ(NativeOf([&] { database->Commit(false); }), 20229);
  EXPECT_EQ(MessageOf([&] { database->Rollback(); }),
            "Database is not within a transaction. Cannot perform operation - Native error: 20229");
  database->StartTransaction();
  EXPECT_TRUE(database->InTransaction());
  EXPECT_TRUE(database->LocalSession()->InTransaction);
  EXPECT_EQ(MessageOf([&] { database->StartTransaction(); }), "Database is already within a transaction");
  database->Commit(false);
  EXPECT_FALSE(database->InTransaction());
  // The commit before this ended the transaction, so a second one finds nothing to commit.
  EXPECT_EQ(NativeOf([&] { database->Commit(false); }), 20229);
  database->StartTransaction();
  database->Rollback();
  EXPECT_FALSE(database->InTransaction());
  database->StartTransaction();
  // Commit must end the transaction with either value of its argument.
  database->Commit(true);
  EXPECT_FALSE(database->InTransaction());
  // Disconnecting inside a transaction leaves the flag with the local session.
  database->StartTransaction();
  database->SetConnected(false);
  EXPECT_FALSE(database->InTransaction());
}

TEST(Database, TablesListAndTableExistsRestoreTheConnection) {
  TTestFolder folder;
  std::string file = folder.File("tables.tdb");
  CreateFile(file);
  auto database = MakeDatabase("Db", file);
  // The leftover entry shows that the list is replaced and not appended to, even when the database
  // has no tables.
  std::vector<std::string> tables{"stale"};
  // Called while disconnected, this has to connect for the length of the call and then go back to
  // the state it found.
  database->GetTablesList(tables);
  EXPECT_TRUE(tables.empty());
  EXPECT_FALSE(database->Connected());
  EXPECT_FALSE(database->TableExists("contacts"));

  database->SetConnected(true);
  TTesDiskDatabaseData* data = database->LocalSession()->DiskData();
  ASSERT_NE(data, nullptr);
  // The entries are added straight to the disk data, without creating real tables, since only the
  // names matter here. The disconnect that follows makes the next listing open the file again.
  data->AddTableEntry(data->GetNextObjectID(), "Contacts", -1, -1, -1);
  data->AddTableEntry(data->GetNextObjectID(), "Groups", -1, -1, -1);
  database->SetConnected(false);

  database->GetTablesList(tables);
  EXPECT_EQ(tables, (std::vector<std::string>{"Contacts", "Groups"}));
  EXPECT_FALSE(database->Connected());
  database->SetConnected(true);
  database->GetTablesList(tables);
  EXPECT_EQ(tables.size(), 2u);
  EXPECT_TRUE(database->Connected());
  // Names match without regard to case but only as a whole, so "Cont" does not find "Contacts".
  EXPECT_TRUE(database->TableExists("CONTACTS"));
  EXPECT_FALSE(database->TableExists("Cont"));
  database->SetConnected(false);

  // A file that cannot be opened gives an empty list, not an error.
  auto broken = MakeDatabase("Broken", folder.File("none.tdb"));
  tables = {"stale"};
  broken->GetTablesList(tables);
  EXPECT_TRUE(tables.empty());
  EXPECT_FALSE(broken->Connected());
}

TEST(Database, MemoryNameAttachesToTheBuiltInDatabaseWhateverTheFile) {
  TTestFolder folder;
  // Taken before connecting, so the checks below show that attaching to the memory database adds
  // no entry and detaching removes none.
  const size_t entries = Registry().Count();
  auto a = MakeDatabase("memory", folder.File("never-made.tdb"));
  auto b = MakeDatabase("MEMORY", "");
  b->SetSessionName("Default");
  TTesSession session("S");
  session.SetSessionName("MemoryWork");
  // Replaces the session name set above, so the two components end up in different sessions and
  // are counted as two.
  b->SetSessionName("MemoryWork");
  a->SetConnected(true);
  b->SetConnected(true);
  EXPECT_EQ(a->LocalSession()->Kind(), TTesDatabaseDataKind::Memory);
  // Code that works on disk data has to allow for null here.
  EXPECT_EQ(a->LocalSession()->DiskData(), nullptr);
  EXPECT_EQ(Registry().SessionCount("MEMORY"), 2);
  EXPECT_EQ(Registry().Count(), entries);
  EXPECT_FALSE(std::filesystem::exists(folder.File("never-made.tdb")));
  a->SetConnected(false);
  b->SetConnected(false);
  EXPECT_EQ(Registry().SessionCount("MEMORY"), 0);
  EXPECT_EQ(Registry().Count(), entries);  // the built-in entry stays
}

TEST(Database, TwoDatabasesOnOneFileShareOneDataObject) {
  TTestFolder folder;
  std::string file = folder.File("shared.tdb");
  CreateFile(file);
  TTesSession session("S");
  session.SetSessionName("Second");
  auto first = MakeDatabase("Db", file);
  auto second = MakeDatabase("Db", file, "Second");
  first->SetConnected(true);
  second->SetConnected(true);
  EXPECT_EQ(Registry().SessionCount(file), 2);
  EXPECT_EQ(first->LocalSession()->DiskData(), second->LocalSession()->DiskData());
  // The idle count of 2 plus one entry for the file, although two sessions use it.
  EXPECT_EQ(Registry().Count(), 3u);
  first->SetConnected(false);
  // The first to leave must not close the data under the second; only the last disconnect closes
  // the file and drops the entry.
  EXPECT_TRUE(Registry().HoldsFile(file));
  EXPECT_TRUE(second->LocalSession()->DiskData()->IsOpen());
  EXPECT_FALSE(second->TableExists("x"));
  second->SetConnected(false);
  EXPECT_FALSE(Registry().HoldsFile(file));
  EXPECT_EQ(Registry().Count(), 2u);
}

TEST(Database, ReadOnlyConnectionCannotWrite) {
  TTestFolder folder;
  std::string file = folder.File("ro.tdb");
  CreateFile(file);
  auto database = MakeDatabase("Db", file);
  database->SetReadOnly(true);
  database->SetConnected(true);
  EXPECT_TRUE(database->ReadOnly());
  TTesDiskDatabaseData* data = database->LocalSession()->DiskData();
  EXPECT_TRUE(data->ReadOnly());
  // NativeOf gives 0 only when nothing is raised, so this accepts an error of any kind, including
  // the -1 for a foreign exception.
  EXPECT_NE(NativeOf([&] { data->AddTableEntry(1, "x", -1, -1, -1); }), 0);
  // A transaction that changes nothing may still start and commit on a read-only connection.
  database->StartTransaction();
  database->Commit(true);
  database->SetConnected(false);
  // Changed only after disconnecting. The empty list that follows shows that the refused entry
  // never reached the file.
  database->SetReadOnly(false);
  std::vector<std::string> tables;
  database->GetTablesList(tables);
  EXPECT_TRUE(tables.empty());
  EXPECT_FALSE(database->TableExists("x"));
}

TEST(Database, MultiUserSessionsOfOneProcessTakeTheirOwnSlots) {
  TTestFolder folder;
  std::string file = folder.File("multi.tdb");
  CreateFile(file);
  TTesSession sessionA("A");
  sessionA.SetSessionName("UserA");
  TTesSession sessionB("B");
  sessionB.SetSessionName("UserB");
  auto a = MakeDatabase("Db", file, "UserA");
  auto b = MakeDatabase("Db", file, "UserB");
  auto a2 = MakeDatabase("Db2", file, "UserA");
  for (TTesDatabase* database : {a.get(), b.get(), a2.get()}) {
    database->SetMultiUser(true);
    database->SetConnected(true);
  }
  // One entry per file and session name.
  EXPECT_EQ(Registry().Count(), 4u);
  EXPECT_EQ(a->LocalSession()->DiskData(), a2->LocalSession()->DiskData());
  EXPECT_NE(a->LocalSession()->DiskData(), b->LocalSession()->DiskData());
  std::set<int32_t> slots{a->LocalSession()->SessionNo, b->LocalSession()->SessionNo, a2->LocalSession()->SessionNo};
  EXPECT_EQ(slots.size(), 3u);
  for (int32_t slot : slots) EXPECT_TRUE(slot >= 0 && slot < 8);
  for (TTesDatabase* database : {a.get(), b.get(), a2.get()}) database->SetConnected(false);
  EXPECT_EQ(Registry().Count(), 2u);
}

// A stand-in cipher: every byte xor-ed with the password's first byte.
class TXorCiphers : public TTesCipherProvider {
 public:
  bool IsAvailable(uint8_t cipherNo) const override { return cipherNo == 1; }
  bool EncryptBuffer(uint8_t, uint8_t* buffer, size_t length, const std::string& password) const override {
    // Only the first character counts: "Z" is 0x5A and turns 0x10 into 0x4A. Passwords meant to
    // differ must therefore differ in their first character, as "Z" and "Y" do below.
    for (size_t i = 0; i < length; ++i) buffer[i] ^= static_cast<uint8_t>(password[0]);
    return true;
  }
  bool DecryptBuffer(uint8_t cipherNo, uint8_t* buffer, size_t length, const std::string& password) const override {
    // Xor undoes itself: 0x4A with 0x5A gives 0x10 again.
    return EncryptBuffer(cipherNo, buffer, length, password);
  }
};

TEST(Database, PasswordOfAnOpenEncryptedFileMustMatch) {
  TTestFolder folder;
  std::string file = folder.File("secret.tdb");
  // The storage settings keep a plain pointer to this object. It is declared before the components
  // so that it is destroyed after them.
  TXorCiphers ciphers;
  TTesDiskPageManagerSettings storage;
  storage.Ciphers = &ciphers;
  auto owner = MakeDatabase("Owner", file);
  owner->SetStorageSettings(storage);
  owner->SetPassword("Z");
  owner->SetCipherNo(1);
  owner->CreateDatabase();
  owner->SetConnected(true);
  EXPECT_TRUE(owner->LocalSession()->DiskData()->IsEncrypted());

  auto intruder = MakeDatabase("Intruder", file);
  intruder->SetStorageSettings(storage);
  intruder->SetPassword("Y");
  intruder->SetCipherNo(1);
  EXPECT_EQ(testing::MessageOf([&] { intruder->SetConnected(true); }),
            "Database password is invalid. - Native error: 20298");
  EXPECT_FALSE(intruder->Connected());
  // The refused connect must not leave a session counted on the owner's open data.
  EXPECT_EQ(Registry().SessionCount(file), 1);
  intruder->SetPassword("Z");
  intruder->SetCipherNo(0);  // taken from the file
  intruder->SetConnected(true);
  EXPECT_EQ(intruder->CipherNo(), 1);
  intruder->SetConnected(false);
  owner->SetConnected(false);

  // Nobody has it open: the file itself refuses the wrong password.
  intruder->SetPassword("Y");
  // With no open data to compare against, the failure comes from opening the file, so the test
  // asks only for some error and for the file to be let go.
  EXPECT_NE(NativeOf([&] { intruder->SetConnected(true); }), 0);
  EXPECT_FALSE(intruder->Connected());
  EXPECT_FALSE(Registry().HoldsFile(file));
}

// Runs body in a child process; its exit status, or -1 when it crashed.
int InChild(const std::function<int()>& body) {
  // From here two processes run the same code. The child must end inside the branch, through
  // _exit, or it would return into the test and run the remaining ones a second time; _exit also
  // skips the exit handlers and stream buffers copied from the parent.
  pid_t pid = ::fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
      // Keeps an exception from leaving the child's branch, and gives it a status that differs
      // from the 0 and 1 the body returns.
      code = 98;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An exit status keeps only 8 bits, so the body should return 0 to 255; -1 can then only mean
  // that the child did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Database, SecondProcessConnectsReadOnlyUnderTheSingleUserHold) {
  TTestFolder folder;
  std::string file = folder.File("held.tdb");
  CreateFile(file);
  // The child inherits this process's registry through fork; its own spelling
  // of the path gives it an open of its own, as a separate program has.
  std::string childPath = std::filesystem::path(file).parent_path().string() + "/./held.tdb";
  // Gives 1 for a read-only connection, 0 for a writable one and 98 when connecting raised an
  // exception.
  auto childConnect = [&] {
    return InChild([&] {
      auto database = MakeDatabase("Child", childPath);
      database->SetConnected(true);
      int code = database->ReadOnly() ? 1 : 0;
      database->SetConnected(false);
      return code;
    });
  };
  auto database = MakeDatabase("Db", file);
  database->SetConnected(true);
  // Without the hold the child's result would prove nothing, so the test stops here if it is
  // missing.
  ASSERT_TRUE(database->LocalSession()->DiskData()->HoldsSingleUser());
  EXPECT_FALSE(database->ReadOnly());
  EXPECT_EQ(childConnect(), 1);
  database->SetConnected(false);
  // Once the hold is released, a new child gets a writable connection, so the read-only state came
  // from the hold and not from the file.
  EXPECT_EQ(childConnect(), 0);
}

TEST(Database, ThreadsConnectingAtOnceShareOneDataObject) {
  TTestFolder folder;
  std::string file = folder.File("threads.tdb");
  // Room for 32 connections, so the 8 threads cannot fail for lack of a slot.
  CreateFile(file, 4096, 4, 32);
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  std::latch start(kThreads);
  std::vector<std::string> failures(kThreads);
  // One element per thread, written by that thread alone and read after the join, so no lock is
  // needed. A full score is 1020: 1 for each of 20 rounds, plus 1000 when the final session count
  // is right. A score of 1019 means one bad round, and 20 means a wrong count.
  std::vector<int> sawCount(kThreads, 0);
  std::vector<std::unique_ptr<TTesSession>> sessions;
  for (int i = 0; i < kThreads; ++i) {
    // Sessions are made and named before any thread starts, and they outlive the threads that look
    // them up by name.
    sessions.push_back(std::make_unique<TTesSession>("T"));
    sessions.back()->SetSessionName("Thread" + std::to_string(i));
  }
  // The first latch holds the count back until all threads are connected; the second keeps each
  // one connected until all have counted. Without both, a thread could see fewer than 8 sessions.
  std::latch allConnected(kThreads);
  std::latch allCounted(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is copied because the loop goes on changing it; everything else is shared by
    // reference and lives until the joins.
    threads.emplace_back([&, i] {
      // A thread that fails still arrives everywhere, so that no other waits for ever.
      bool started = false;
      bool connected = false;
      bool counted = false;
      try {
        auto database = MakeDatabase("Db", file, "Thread" + std::to_string(i));
        // Each flag is set just before its latch is reached, so the handler counts down only
        // latches this thread has not arrived at. Counting one down twice would take it below
        // zero, which a latch does not allow.
        started = true;
        start.arrive_and_wait();
        for (int round = 0; round < kRounds; ++round) {
          // Connecting and disconnecting over and over makes the opening of the shared data by a
          // first user collide with its closing by a last one.
          database->SetConnected(true);
          if (!database->TableExists("none") && database->Connected()) ++sawCount[i];
          database->SetConnected(false);
        }
        database->SetConnected(true);
        connected = true;
        allConnected.arrive_and_wait();
        sawCount[i] += Registry().SessionCount(file) == kThreads ? 1000 : 0;
        counted = true;
        allCounted.arrive_and_wait();
        // Destroying the component ends its connection, inside the try block so that an exception
        // raised by the call is still recorded.
        database.reset();
      } catch (const std::exception& e) {
        failures[i] = e.what();
        if (!started) start.count_down();
        if (!connected) allConnected.count_down();
        if (!counted) allCounted.count_down();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(failures[i], "");
    EXPECT_EQ(sawCount[i], 1000 + kRounds);
  }
  // After all the overlapping opens and closes, no entry for the file may remain.
  EXPECT_FALSE(Registry().HoldsFile(file));
  EXPECT_EQ(Registry().Count(), 2u);
}

}  // namespace
}  // namespace engine
