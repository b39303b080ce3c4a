// ChangePassword: the disconnected file is copied into "<file>.tmp" under the
// new password and cipher, which takes the old file's place only when whole; a
// wrong current password asks OnPassword, and every failure leaves the original
// byte for byte.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <crypto++/ripemd.h>

#include <algorithm>
#include <filesystem>

#include "engine/storage/FileHeader.h"
#include "platform/core/FileFaultInjection.h"
#include "tests/engine/sql/components/ComponentTestHelpers.h"
#include "tests/engine/sql/datasets/DataSetTestSupport.h"

namespace engine::datasets_test {
namespace {

class ChangePassword : public TDataSetTest {
 protected:
  void SetUp() override {
    TDataSetTest::SetUp();
    CreateContacts({"Alpha", "Bravo", "Charlie"});
    FDatabase->SetConnected(false);
  }
  std::vector<std::string> FilesInFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(File()).parent_path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  bool FileShows(const std::string& text) const {
    const std::vector<uint8_t> bytes = testing::ReadAll(File());
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
  }
  // The companies as a new component sees them with password; the native
  // error when the file refuses it.
  int OpenWith(const std::string& password, std::vector<std::string>* companies = nullptr) {
    std::unique_ptr<TTesDatabase> other = MakeDatabase("dbOther");
    other->SetPassword(password);
    const int error = testing::NativeOf([&] { other->SetConnected(true); });
    if (error == 0 && companies) {
      auto table = std::make_unique<TTesTable>();
      table->SetDatabaseName("dbOther");
      table->SetTableName("Contacts");
      table->Open();
      *companies = Companies(*table);
    }
    return error;
  }
  // A component on the same file whose writes go through files.
  std::unique_ptr<TTesDatabase> MakeDatabaseOn(const std::string& name, platform::TFileSystem& files) {
    std::unique_ptr<TTesDatabase> database = MakeDatabase(name);
    TTesDiskPageManagerSettings storage = database->StorageSettings();
    storage.FileSystem = &files;
    database->SetStorageSettings(storage);
    return database;
  }
  // The password and the keys of every cipher taken from its two digests
  // (each key is a prefix of one; eight bytes, DES's key, is the shortest).
  static std::vector<std::string> Secrets(const std::vector<std::string>& passwords) {
    std::vector<std::string> secrets;
    for (const std::string& password : passwords) {
      const auto* bytes = reinterpret_cast<const CryptoPP::byte*>(password.data());
      std::string d128(CryptoPP::RIPEMD128::DIGESTSIZE, '\0'), d256(CryptoPP::RIPEMD256::DIGESTSIZE, '\0');
      CryptoPP::RIPEMD128().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(d128.data()), bytes, password.size());
      CryptoPP::RIPEMD256().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(d256.data()), bytes, password.size());
      secrets.insert(secrets.end(), {password, d128.substr(0, 8), d128.substr(8, 8), d256.substr(0, 8)});
    }
    return secrets;
  }
  // No file of the folder holds any of secrets.
  void ExpectNoFileHolds(const std::vector<std::string>& secrets) const {
    for (const std::string& name : FilesInFolder()) {
      const std::vector<uint8_t> bytes = testing::ReadAll(FFolder.File(name));
      for (const std::string& secret : secrets) {
        EXPECT_EQ(std::search(bytes.begin(), bytes.end(), secret.begin(), secret.end()), bytes.end()) << name;
      }
    }
  }
  const std::vector<std::string> kAll{"Alpha", "Bravo", "Charlie"};
};

TEST_F(ChangePassword, EncryptsChangesAndRemovesThePasswordKeepingEveryRow) {
  std::vector<std::string> events;
  FDatabase->BeforeChangePassword = [&](TTesDatabase&) { events.push_back("before"); };
  FDatabase->AfterChangePassword = [&](TTesDatabase&) { events.push_back("after"); };
  FDatabase->OnChangePasswordProgress = [&](TTesDatabase&, int percent, bool&) {
    events.push_back(std::to_string(percent));
  };
  ASSERT_TRUE(FileShows("Charlie"));
  ASSERT_EQ(FDatabase->ChangePassword("first secret", 5), "");
  EXPECT_EQ(events, (std::vector<std::string>{"before", "0", "100", "after"}));
  EXPECT_EQ(FDatabase->Password(), "first secret");
  EXPECT_EQ(FDatabase->CipherNo(), 5);
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"zindo_db.tdb"});
  EXPECT_FALSE(FileShows("Charlie"));
  EXPECT_FALSE(FileShows("first secret"));
  EXPECT_NE(testing::ReadAll(File())[TTesFileHeader::kEncrypted], 0);
  std::vector<std::string> companies;
  EXPECT_EQ(OpenWith(""), 30445);
  EXPECT_EQ(OpenWith("first secret", &companies), 0);
  EXPECT_EQ(companies, kAll);

  // Another password and cipher; the component itself connects with the new one.
  ASSERT_EQ(FDatabase->ChangePassword("second", 1), "");
  EXPECT_EQ(OpenWith("first secret"), 30445);
  EXPECT_EQ(OpenWith("second", &companies), 0);
  EXPECT_EQ(companies, kAll);
  FDatabase->SetCipherNo(7);  // an existing file names its own cipher
  FDatabase->SetConnected(true);
  EXPECT_EQ(FDatabase->CipherNo(), 1);
  FDatabase->SetConnected(false);

  // An empty password takes the encryption off.
  ASSERT_EQ(FDatabase->ChangePassword("", 3), "");
  EXPECT_EQ(FDatabase->CipherNo(), 0);
  EXPECT_TRUE(FileShows("Charlie"));
  EXPECT_EQ(testing::ReadAll(File())[TTesFileHeader::kEncrypted], 0);
  EXPECT_EQ(OpenWith("", &companies), 0);
  EXPECT_EQ(companies, kAll);
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"zindo_db.tdb"});
}

TEST_F(ChangePassword, AWrongPasswordAsksOnPasswordAndIsRetriedWithTheAnswer) {
  ASSERT_EQ(FDatabase->ChangePassword("right", 0), "");
  FDatabase->SetPassword("wrong");
  std::vector<std::string> tried;
  FDatabase->OnPassword = [&](TTesDatabase& d, bool& again) {
    tried.push_back(d.Password());
    d.SetPassword("right");
    again = true;
  };
  ASSERT_EQ(FDatabase->ChangePassword("renewed", 7), "");
  EXPECT_EQ(tried, std::vector<std::string>{"wrong"});
  EXPECT_EQ(FDatabase->Password(), "renewed");
  std::vector<std::string> companies;
  EXPECT_EQ(OpenWith("renewed", &companies), 0);
  EXPECT_EQ(companies, kAll);
}

TEST_F(ChangePassword, AFailedChangeLeavesTheOriginalAndItsPassword) {
  ASSERT_EQ(FDatabase->ChangePassword("right", 2), "");
  const std::vector<uint8_t> original = testing::ReadAll(File());
  // What a copy killed half-way leaves beside the file: its ".tmp" and the
  // journal of its last commit. Neither may reach the next copy.
  testing::WriteAll(File() + ".tmp", {1, 2, 3});
  testing::WriteAll(File() + ".tmp-journal", std::vector<uint8_t>(600, 0x5A));
  struct TCase {
    const char* Title;
    std::string Current;  // the password the component holds
    bool GiveUp;          // OnPassword answers "do not continue"
    bool Abort;           // the progress handler aborts
    uint8_t NewCipher;
    std::string Message;  // what ChangePassword returns
  };
  const TCase cases[] = {
      {"wrong password, the user gives up", "wrong", true, false, 0,
       "Cannot open database - incorrect password - Native error: 30445"},
      {"aborted from the progress", "right", false, true, 0, "Operation aborted"},
      {"no such cipher", "right", false, false, 9,
       "Cannot create encrypted database. Cipher 9 is not available - Native error: 30447"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    FDatabase->SetPassword(c.Current);
    int asked = 0;
    FDatabase->OnPassword = [&](TTesDatabase&, bool& again) {
      ++asked;
      again = !c.GiveUp;
    };
    FDatabase->OnChangePasswordProgress = [&](TTesDatabase&, int, bool& abort) { abort = c.Abort; };
    EXPECT_EQ(FDatabase->ChangePassword("next", c.NewCipher), c.Message);
    EXPECT_EQ(asked, c.GiveUp ? 1 : 0);
    EXPECT_EQ(FDatabase->Password(), c.Current);
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"zindo_db.tdb"});
    EXPECT_EQ(testing::ReadAll(File()), original);
  }
  std::vector<std::string> companies;
  EXPECT_EQ(OpenWith("right", &companies), 0);
  EXPECT_EQ(companies, kAll);
  EXPECT_EQ(OpenWith("next"), 30445);

  // Not while connected, nor while another component holds the file.
  FDatabase->SetPassword("right");
  FDatabase->SetConnected(true);
  EXPECT_TRUE(testing::RaisesDatabaseError([&] { FDatabase->ChangePassword("next", 0); }));
  std::unique_ptr<TTesDatabase> other = MakeDatabase("dbOther");
  FDatabase->SetConnected(false);
  other->SetPassword("right");
  other->SetConnected(true);
  EXPECT_TRUE(testing::RaisesDatabaseError([&] { FDatabase->ChangePassword("next", 0); }));
  other.reset();
  EXPECT_EQ(testing::ReadAll(File()), original);
}

TEST_F(ChangePassword, AChangeKilledAtAnyWriteLeavesTheFileWithItsOldPassword) {
  const std::string kOld = "the old password", kNew = "the new password";
  const std::vector<std::string> secrets = Secrets({kOld, kNew});
  ASSERT_EQ(FDatabase->ChangePassword(kOld, 0), "");
  FDatabase.reset();
  // How many writes a whole change takes, counted on a copy of the file.
  int64_t total = 0;
  {
    const std::string elsewhere = File() + ".counted";
    std::filesystem::copy_file(File(), elsewhere);
    platform::TFaultInjectingFileSystem counting;
    std::unique_ptr<TTesDatabase> database = testing::MakeDatabase("dbCounted", elsewhere);
    TTesDiskPageManagerSettings storage;
    storage.Flush = TTesFlushMode::Off;
    storage.FileSystem = &counting;
    database->SetStorageSettings(storage);
    database->SetPassword(kOld);
    ASSERT_EQ(database->ChangePassword(kNew, 7), "");
    total = counting.WriteCount();
    database.reset();
    std::filesystem::remove(elsewhere);
  }
  ASSERT_GE(total, 20);
  std::vector<int64_t> kills;
  for (int64_t k = 1; k <= total; k += std::max<int64_t>(1, total / 12)) kills.push_back(k);
  kills.push_back(total);
  for (int64_t k : kills) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(total));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::TFaultInjectingFileSystem killing;
      killing.SetKillBeforeWrite(k);
      std::unique_ptr<TTesDatabase> database = MakeDatabaseOn("dbKilled", killing);
      database->SetPassword(kOld);
      database->ChangePassword(kNew, 7);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::vector<std::string> companies;
    EXPECT_EQ(OpenWith(kNew), 30445);
    ASSERT_EQ(OpenWith(kOld, &companies), 0);
    EXPECT_EQ(companies, kAll);
    // Nor does the copy a kill leaves show a password or a key.
    ExpectNoFileHolds(secrets);
  }
  ASSERT_GT(FilesInFolder().size(), 1u);
  // What the kills left beside the file does not hinder the next change.
  FDatabase = MakeDatabase("dbZindo");
  FDatabase->SetPassword(kOld);
  ASSERT_EQ(FDatabase->ChangePassword(kNew, 7), "");
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"zindo_db.tdb"});
  std::vector<std::string> companies;
  ASSERT_EQ(OpenWith(kNew, &companies), 0);
  EXPECT_EQ(companies, kAll);
}

// The password, its two digests and the keys taken from them appear in no file
// the engine leaves (the database, the journal of a commit cut short; the copy
// of a killed change is looked at above) and in no message of a failure.
TEST_F(ChangePassword, NoFileOrMessageHoldsThePasswordItsDigestsOrItsKeys) {
  const std::string first = "Correct horse battery", second = "staple 42 staple";
  std::vector<std::string> messages;
  ASSERT_EQ(FDatabase->ChangePassword(first, 2), "");
  FDatabase->SetPassword(second);
  messages.push_back(testing::MessageOf([&] { FDatabase->SetConnected(true); }));
  messages.push_back(FDatabase->ChangePassword(first, 1));
  FDatabase->SetPassword(first);
  ASSERT_EQ(FDatabase->ChangePassword(second, 1), "");
  // A commit cut short by a device that stops writing leaves its journal.
  platform::TFaultInjectingFileSystem faulty;
  FDatabase = MakeDatabaseOn("dbZindo", faulty);
  FDatabase->SetPassword(second);
  FDatabase->SetConnected(true);
  {
    std::unique_ptr<TTesTable> table = ContactsTable();
    table->Open();
    table->Append();
    table->FieldByName("companyorname").SetAsString("Delta");
    faulty.SetWriteBudget(3);
    messages.push_back(testing::MessageOf([&] { table->Post(); }));
  }
  messages.push_back(testing::MessageOf([&] { FDatabase.reset(); }));
  ASSERT_TRUE(std::filesystem::exists(File() + "-journal"));
  const std::vector<std::string> secrets = Secrets({first, second});
  ExpectNoFileHolds(secrets);
  for (const std::string& message : messages) {
    for (const std::string& secret : secrets) EXPECT_EQ(message.find(secret), std::string::npos) << message;
  }
  EXPECT_NE(messages[0].find("30445"), std::string::npos) << messages[0];
  EXPECT_NE(messages[1].find("30445"), std::string::npos) << messages[1];
  EXPECT_NE(messages[2], "");
}

}  // namespace
}  // namespace engine::datasets_test
