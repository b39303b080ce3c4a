// Sessions and the session list: the default session, names, activation,
// auto names on one owner, and temporary databases opened by name.
#include <gtest/gtest.h>

#include "engine/sql/Database.h"
#include "engine/sql/Session.h"
#include "engine/sql/SessionList.h"
#include "tests/engine/sql/components/ComponentTestHelpers.h"
#include "tests/engine/storage/TestFolder.h"

namespace engine {
namespace {

using testing::MakeDatabase;
using testing::MessageOf;
using testing::NativeOf;
using testing::TTestFolder;

// The session list and the registry are process-wide singletons, so the counts here hold only
// while no session or database from another test is left in them.
TEST(SessionList, DefaultSessionAndBuiltInDatabasesExistFromTheStart) {
  TTesSessionList& list = TTesSessionList::Instance();
  TTesSession& defaultSession = list.DefaultSession();
  EXPECT_EQ(defaultSession.SessionName(), "Default");
  EXPECT_TRUE(defaultSession.IsDefault());
  // An empty name and any letter case of "Default" lead to the same object. For an unknown name
  // FindSession returns null, while GetSession raises native error 20002.
  EXPECT_EQ(list.FindSession(""), &defaultSession);
  EXPECT_EQ(list.FindSession("DEFAULT"), &defaultSession);
  EXPECT_EQ(list.FindSession("nobody"), nullptr);
  EXPECT_EQ(NativeOf([&] { list.GetSession("nobody"); }), 20002);
  EXPECT_EQ(MessageOf([&] { list.GetSession("nobody"); }), "Invalid session name 'nobody' - Native error: 20002");

  TTesSession other("Other");
  EXPECT_FALSE(other.IsDefault());
  // The default session plus `other`, which is listed although its SessionName was never set.
  EXPECT_EQ(list.Count(), 2u);

  TTesDatabaseDataRegistry& registry = TTesDatabaseDataRegistry::Instance();
  EXPECT_EQ(registry.Count(), 2u);
  EXPECT_EQ(registry.SessionCount("MEMORY"), 0);
  EXPECT_EQ(registry.SessionCount("TEMP"), 0);
}

TEST(Session, NamesAndActivation) {
  // The constructor argument is not the SessionName: `second` still has an empty one at the end of
  // the test, and the "start without a name" case depends on that.
  TTesSession first("First");
  TTesSession second("Second");
  first.SetSessionName("Work");
  struct Case {
    const char* what;
    std::function<void()> action;
    std::string message;
  };
  // The first case needs `first` to be named "Work" already; "WORK" collides with it because
  // session names are compared without regard to case.
  const Case cases[] = {
      {"duplicate name", [&] { second.SetSessionName("WORK"); }, "Duplicate session name 'WORK'"},
      {"start without a name", [&] { second.SetActive(true); }, "Session name missing"},
      {"rename while active",
       [&] {
         first.SetActive(true);
         first.SetSessionName("Other");
       },
       "Cannot perform this operation on an active session"},
  };
  for (const Case& c : cases) {
    // Each action runs twice, once for the exception type and once for the message. The rename
    // case raises after it has activated `first`, so `first` is deactivated after each run to give
    // the next one an inactive session.
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(testing::RaisesDatabaseError(c.action));
    first.SetActive(false);
    EXPECT_EQ(MessageOf(c.action), c.message);
    first.SetActive(false);
  }
  EXPECT_EQ(first.SessionName(), "Work");
  EXPECT_EQ(second.SessionName(), "");
}

TEST(Session, ActivatingStartsTheDefaultSessionFirstAndRaisesOnStartupEachTime) {
  TTesSession& defaultSession = TTesSessionList::Instance().DefaultSession();
  // The default session outlives single tests and may already be active; it has to be stopped for
  // its OnStartup to fire below.
  defaultSession.SetActive(false);
  TTesSession session("Worker");
  session.SetSessionName("Worker");
  std::vector<std::string> events;
  defaultSession.OnStartup = [&](TTesSession& s) { events.push_back(s.SessionName()); };
  session.OnStartup = [&](TTesSession& s) {
    events.push_back(s.SessionName() + (s.Active() ? " active" : " starting"));
  };
  session.SetActive(true);
  EXPECT_TRUE(defaultSession.Active());
  session.SetActive(false);
  EXPECT_FALSE(session.Active());
  session.SetActive(true);
  // The first activation starts the default session, then raises the worker's event while Active()
  // is still false. Deactivating the worker leaves the default session running, so the second
  // activation adds only "Worker starting".
  EXPECT_EQ(events, (std::vector<std::string>{"Default", "Worker starting", "Worker starting"}));
  session.SetActive(false);
  // The handler captures the local `events` by reference and the default session lives on after
  // this test, so it must be removed here.
  defaultSession.OnStartup = nullptr;
}

TEST(Session, AutoSessionNameTakesTheLowestFreeNumberAndNamesTheOwnersDatabases) {
  // The owners are declared first so that they are destroyed last, after the sessions and
  // databases that were given their addresses.
  TTesComponentOwner formA;
  TTesComponentOwner formB;
  auto databaseBefore = std::make_unique<TTesDatabase>(&formA);
  auto a = std::make_unique<TTesSession>("Session1", &formA);
  a->SetAutoSessionName(true);
  EXPECT_EQ(a->SessionName(), "Session1_1");
  // The name reaches a database that was on the owner before the option was enabled, and also one
  // created there later.
  EXPECT_EQ(databaseBefore->SessionName(), "Session1_1");
  TTesDatabase databaseAfter(&formA);
  EXPECT_EQ(databaseAfter.SessionName(), "Session1_1");

  TTesSession b("Session1", &formB);
  b.SetAutoSessionName(true);
  EXPECT_EQ(b.SessionName(), "Session1_2");

  EXPECT_EQ(MessageOf([&] { a->SetSessionName("Mine"); }),
            "Cannot modify SessionName while AutoSessionName is enabled");
  // The refusal comes from the constructor, so no destructor runs for `intruder`; the owner's list
  // must hold just `a` afterwards.
  EXPECT_EQ(MessageOf([&] { TTesSession intruder("Session2", &formA); }),
            "Cannot add a session to the form or data-module while session 'Session1_1' has AutoSessionName "
            "enabled");
  EXPECT_EQ(formA.Sessions.size(), 1u);

  // While `a` exists, formA accepts no second session. Once it is gone, number 1 is free and `b`
  // still holds 2, so `c` gets 1 rather than 3.
  a.reset();  // gives its number back
  TTesSession c("Session3", &formA);
  c.SetAutoSessionName(true);
  EXPECT_EQ(c.SessionName(), "Session3_1");
  databaseBefore.reset();
}

// The reverse order of the previous test: both sessions are there first, so enabling the option is
// what fails, and it leaves the flag and the name unchanged.
TEST(Session, AutoSessionNameRefusedWithTwoSessionsOnOneOwner) {
  TTesComponentOwner form;
  TTesSession a("SessionA", &form);
  TTesSession b("SessionB", &form);
  EXPECT_EQ(MessageOf([&] { a.SetAutoSessionName(true); }),
            "Cannot enable AutoSessionName property with more than one session on a form or data-module");
  EXPECT_FALSE(a.AutoSessionName());
  EXPECT_EQ(a.SessionName(), "");
}

TEST(Session, UnknownDatabaseNameOpensATemporaryDatabase) {
  TTestFolder folder;
  std::string file = folder.File("temp.tdb");
  testing::CreateFile(file);
  TTesSession session("S");
  session.SetSessionName("TempWork");
  session.SetKeepConnections(false);

  // The path doubles as the database name. No database of that name exists, so the session makes a
  // temporary one, connects it with a use count of 1, and becomes active itself.
  TTesDatabase& opened = session.OpenDatabase(file);
  EXPECT_TRUE(opened.Temporary());
  EXPECT_TRUE(opened.Connected());
  EXPECT_TRUE(opened.SilentMode());
  EXPECT_FALSE(opened.KeepConnection());
  EXPECT_EQ(opened.UseCount(), 1);
  EXPECT_EQ(session.FindDatabase(file), &opened);
  EXPECT_TRUE(session.Active());
  // A second dataset of the same name shares it.
  EXPECT_EQ(&session.OpenDatabase(file), &opened);
  EXPECT_EQ(opened.UseCount(), 2);
  // The count goes from 2 to 1 and the connection stays; the next close brings it to 0 and the
  // database leaves the session. From then on `opened` must not be used, so the checks go through
  // the name and the registry.
  session.CloseDatabase(opened);
  EXPECT_TRUE(opened.Connected());
  session.CloseDatabase(opened);
  EXPECT_EQ(session.FindDatabase(file), nullptr);
  EXPECT_FALSE(TTesDatabaseDataRegistry::Instance().HoldsFile(file));

  // With KeepConnections the temporary database outlives its datasets.
  session.SetKeepConnections(true);
  TTesDatabase& kept = session.OpenDatabase(file);
  session.CloseDatabase(kept);
  EXPECT_EQ(session.FindDatabase(file), &kept);
  EXPECT_TRUE(kept.Connected());
  // Closing the session destroys it.
  session.SetActive(false);
  EXPECT_EQ(session.FindDatabase(file), nullptr);
  EXPECT_FALSE(TTesDatabaseDataRegistry::Instance().HoldsFile(file));
}

TEST(Session, FailedTemporaryOpenLeavesNothingBehind) {
  TTestFolder folder;
  TTesSession session("S");
  session.SetSessionName("Failing");
  std::string missing = folder.File("missing.tdb");
  EXPECT_NE(MessageOf([&] { session.OpenDatabase(missing); }), "");
  EXPECT_EQ(session.FindDatabase(missing), nullptr);
  // Just MEMORY and TEMP remain; the failed open added no entry.
  EXPECT_EQ(TTesDatabaseDataRegistry::Instance().Count(), 2u);
  // A session without a name opens nothing, not even in the default session.
  TTesSession unnamed("U");
  // MEMORY always exists, so the missing name is the sole reason to refuse. As an empty name finds
  // the default session in the list, the next check makes sure the open did not end up there.
  EXPECT_EQ(MessageOf([&] { unnamed.OpenDatabase("MEMORY"); }), "Session name missing");
  EXPECT_EQ(TTesSessionList::Instance().DefaultSession().FindDatabase("MEMORY"), nullptr);
  EXPECT_EQ(TTesDatabaseDataRegistry::Instance().SessionCount("MEMORY"), 0);
}

TEST(Session, DuplicateDatabaseNamesInOneSession) {
  TTestFolder folder;
  std::string file = folder.File("dup.tdb");
  testing::CreateFile(file);
  TTesSession session("S");
  session.SetSessionName("Dup");

  auto first = MakeDatabase("Contacts", file, "Dup");
  first->SetConnected(true);
  auto second = MakeDatabase("CONTACTS", file, "dup");
  // The clash shows when connecting, not when the name is given. Database and session names both
  // match regardless of case, and the message quotes the spelling of the newcomer.
  EXPECT_EQ(MessageOf([&] { second->SetConnected(true); }), "Duplicate database name 'CONTACTS'");
  EXPECT_FALSE(second->Connected());
  EXPECT_EQ(second->LocalSession(), nullptr);

  // Both sharing: one local session between them.
  first->SetConnected(false);
  first->SetHandleShared(true);
  second->SetHandleShared(true);
  first->SetConnected(true);
  second->SetConnected(true);
  EXPECT_TRUE(second->Borrowed());
  EXPECT_EQ(second->LocalSession(), first->LocalSession());
  // Two connected databases count as one session on the file, because `second` borrows the one
  // `first` opened.
  EXPECT_EQ(TTesDatabaseDataRegistry::Instance().SessionCount(file), 1);
  // The first one going does not close the file under the second.
  first->SetConnected(false);
  EXPECT_TRUE(second->Connected());
  EXPECT_TRUE(second->LocalSession()->IsOpen());
  EXPECT_TRUE(TTesDatabaseDataRegistry::Instance().HoldsFile(file));
  second->SetConnected(false);
  EXPECT_FALSE(TTesDatabaseDataRegistry::Instance().HoldsFile(file));

  // An unused temporary database of the name gives way; a used one does not.
  TTesDatabase& temporary = session.OpenDatabase(file);
  auto named = MakeDatabase(file, file, "Dup");
  EXPECT_EQ(MessageOf([&] { named->SetConnected(true); }), "Duplicate database name '" + file + "'");
  // This must come before the count drops: with connections kept, the temporary database stays in
  // the session at a count of 0, which is the unused state in which `named` may take over its
  // name.
  session.SetKeepConnections(true);
  temporary.DecUseCount();
  named->SetConnected(true);
  EXPECT_EQ(session.FindDatabase(file), named.get());
  for (TTesDatabase* bound : session.Databases()) EXPECT_FALSE(bound->Temporary());
  // Disconnecting does not unbind a database: `first` and `second` are both disconnected by now
  // and still listed.
  EXPECT_EQ(session.Databases().size(), 3u);  // first, second and named
}

TEST(Session, DeactivatingDisconnectsItsDatabases) {
  TTestFolder folder;
  std::string file = folder.File("off.tdb");
  testing::CreateFile(file);
  TTesSession session("S");
  session.SetSessionName("Off");
  auto database = MakeDatabase("Db", file, "Off");
  database->SetConnected(true);
  // Unlike a temporary database, this one belongs to the test, so it survives the session's
  // closing and is merely disconnected.
  session.SetActive(false);
  EXPECT_FALSE(database->Connected());
  EXPECT_FALSE(TTesDatabaseDataRegistry::Instance().HoldsFile(file));
}

TEST(Session, DatabaseOutlivingItsSessionIsSafe) {
  TTestFolder folder;
  std::string file = folder.File("gone.tdb");
  testing::CreateFile(file);
  auto session = std::make_unique<TTesSession>("S");
  session->SetSessionName("Gone");
  auto database = MakeDatabase("Db", file, "Gone");
  database->SetConnected(true);
  session.reset();
  EXPECT_FALSE(database->Connected());
  // The database drops its pointer to the destroyed session but keeps the session name, so
  // reconnecting looks up "Gone" again and fails with the unknown-session error.
  EXPECT_EQ(database->Session(), nullptr);
  EXPECT_EQ(NativeOf([&] { database->SetConnected(true); }), 20002);
}

}  // namespace
}  // namespace engine
