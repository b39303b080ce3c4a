// Encrypted files through tessql: --password-file and --cipher, .info, a wrong
// password, and .rekey, also when it is killed half way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include "tests/tools/tessql/TessqlProcess.h"

namespace tools {
namespace {

using testing::MakeTempFolder;
using testing::Quote;
using testing::Slurp;
using testing::TessqlBinary;

// Runs tessql on encrypted databases and judges it by its exit status, its exact output and the
// raw bytes of the file. SetUp writes the password files and an SQL script of contacts;
// CreateContacts turns the script into a database under a chosen cipher, and ExpectContacts opens
// it again and checks rows, indexes and structure. HoldsAnyText searches the bytes for texts that
// encryption should hide. Run goes through the shell, while the kill test forks and executes the
// program directly so that its signal reaches it.
struct TResult {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// The position in the array is the cipher's number, which the tests compare with .info: 6 is
// Twofish_256. Changing the order breaks them.
const char* const kCipherNames[] = {"Rijndael_128", "Rijndael_256", "DES_Single",  "DES_Triple",
                                    "Blowfish",     "Twofish_128",  "Twofish_256", "Square"};
// The ids run from 0 to 2499. The lookups in ExpectContacts and the record count expected from
// .rekey are written out as literals, so they must change with this number.
constexpr int kContacts = 2500;

class TessqlCipher : public ::testing::Test {
 protected:
  void SetUp() override {
    FFolder = MakeTempFolder("tessql-cipher");
    // The wrong password differs from the right one only by a space at the end, so that blank has
    // to count. The file for other ends its line with a carriage return and a newline, and the one
    // for none has an empty first line.
    WriteText("right", "correct horse\n");
    WriteText("wrong", "correct horse \n");
    WriteText("other", "battery staple\r\n");
    WriteText("none", "\n");
    std::ostringstream sql;
    sql << "CREATE TABLE contacts (id INTEGER, companyorname VARCHAR(60), place VARCHAR(40), email VARCHAR(60));\n"
        << "CREATE INDEX ixname ON contacts (companyorname);\n"
        << "CREATE UNIQUE INDEX ixid ON contacts (id);\n"
        << "START TRANSACTION;\n";
    for (int i = 0; i < kContacts; ++i) {
      // Row 1234 becomes Quimbyco 101234 in Zwolleton 34, since 1234 % 40 is 34. Starting at
      // 100000 gives each number six digits.
      sql << "INSERT INTO contacts VALUES (" << i << ", 'Quimbyco " << 100000 + i << "', 'Zwolleton " << i % 40
          << "', 'q" << i << "@zindo.example');\n";
    }
    sql << "COMMIT;\n";
    WriteText("contacts.sql", sql.str());
  }
  void TearDown() override { std::filesystem::remove_all(FFolder); }
  std::string File(const std::string& leaf) const { return FFolder + "/" + leaf; }
  void WriteText(const std::string& leaf, const std::string& text) {
    std::ofstream(File(leaf), std::ios::binary) << text;
  }

  // Arguments are plain words (the folder comes from mkdtemp).
  TResult Run(const std::string& arguments) {
    const std::string out = File("stdout"), err = File("stderr");
    // The shell splits the arguments, so callers put quotes around a command with spaces. Input
    // from /dev/null ends at once, so the program cannot wait for a terminal.
    int raw = std::system((TessqlBinary() + " " + arguments + " >" + out + " 2>" + err + " </dev/null").c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
  }

  void CreateContacts(const std::string& db, const std::string& cipher) {
    TResult made = Run("--create --password-file " + File("right") + " --cipher " + cipher + " " + db + " '.read " +
                       File("contacts.sql") + "'");
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_EQ(made.Status, 0) << made.Err;
  }

  // The rows, looked up through each index, and the check of the whole file.
  void ExpectContacts(const std::string& db, const std::string& passwordFile) {
    TResult r = Run("--password-file " + passwordFile + " " + db + " 'SELECT COUNT(*) FROM contacts'" +
                    " \"SELECT place, email FROM contacts WHERE companyorname = 'Quimbyco 101234'\"" +
                    " 'SELECT companyorname FROM contacts WHERE id = 2499' .check");
    EXPECT_EQ(r.Status, 0) << r.Err;
    // The whole output is compared, so an extra line fails too. Id 2499 is the last row, hence
    // 100000 + 2499 = 102499.
    EXPECT_EQ(r.Out, std::to_string(kContacts) + "\nZwolleton 34|q1234@zindo.example\nQuimbyco 102499\nok\n");
  }

  std::string FFolder;
};

// One text found is enough. The list covers row values, a column name and the password itself.
bool HoldsAnyText(const std::string& bytes) {
  for (const char* text : {"Quimbyco", "Zwolleton", "zindo.example", "companyorname", "correct horse"}) {
    if (bytes.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(TessqlCipher, EveryCipherRoundTripsContactsAndHidesTheirTexts) {
  for (int no = 0; no < 8; ++no) {
    SCOPED_TRACE(kCipherNames[no]);
    const std::string db = File(std::string("c") + std::to_string(no) + ".tdb");
    // By number for the even ones, by name for the odd ones.
    CreateContacts(db, no % 2 ? kCipherNames[no] : std::to_string(no));
    EXPECT_FALSE(HoldsAnyText(Slurp(db)));
    ExpectContacts(db, File("right"));
    TResult info = Run("--password-file " + File("right") + " " + db + " .info");
    EXPECT_NE(
        info.Out.find("encrypted: 255\ncipher: " + std::to_string(no) + "\ncipher_name: " + kCipherNames[no] + "\n"),
        std::string::npos)
        << info.Out;
  }
  // The same work in the clear does show the texts: the search above can find them.
  const std::string clear = File("clear.tdb");
  // Without this control the searches for hidden texts would also pass if the script never wrote
  // such texts.
  ASSERT_EQ(Run("--create " + clear + " '.read " + File("contacts.sql") + "'").Status, 0);
  EXPECT_TRUE(HoldsAnyText(Slurp(clear)));
}

TEST_F(TessqlCipher, AWrongOrMissingPasswordFailsAndLeavesTheFile) {
  const std::string db = File("secret.tdb");
  CreateContacts(db, "Blowfish");
  // The bytes are kept to show at the end that no refused command, the DELETE included, changed
  // the file.
  const std::string before = Slurp(db);
  for (const std::string& arguments :
       {"--password-file " + File("wrong") + " " + db + " .info",
        "--password-file " + File("none") + " " + db + " 'SELECT COUNT(*) FROM contacts'", db + " .check",
        db + " 'DELETE FROM contacts'"}) {
    SCOPED_TRACE(arguments);
    TResult r = Run(arguments);
    EXPECT_NE(r.Status, 0);
    EXPECT_EQ(r.Out, "");
    // A wrong password, an empty one and none at all must give the same message, and nothing on
    // standard output.
    EXPECT_EQ(r.Err, "Cannot open database - incorrect password - Native error: 30445\n");
    EXPECT_EQ(r.Err.find("correct horse"), std::string::npos);
  }
  EXPECT_EQ(Slurp(db), before);
}

TEST_F(TessqlCipher, PasswordOptionsAreCheckedAndNeverTakenFromTheCommandLine) {
  const std::string db = File("x.tdb");
  const std::pair<std::string, std::string> misuses[] = {
      {"--create --password correct " + db, "unknown option --password"},
      {"--create --cipher 8 --password-file " + File("right") + " " + db, "--cipher needs a number from 0 to 7"},
      {"--create --cipher AES " + db, "--cipher needs a number from 0 to 7"},
      {"--cipher 1 " + db, "--cipher is for --create"},
      {"--create --password-file " + File("missing") + " " + db, "cannot read the password file"},
  };
  for (const auto& [arguments, message] : misuses) {
    TResult r = Run(arguments);
    // Misuse of the options ends with status 2. The number 8 is one past the last cipher, and AES
    // is not among the names.
    EXPECT_EQ(r.Status, 2) << arguments;
    EXPECT_NE(r.Err.find(message), std::string::npos) << r.Err;
  }
  // No refused command may create the database; the --create below uses the same path.
  EXPECT_FALSE(std::filesystem::exists(db));
  // An empty first line is no password: the file is made in the clear.
  ASSERT_EQ(Run("--create --password-file " + File("none") + " " + db + " .info").Out.find("encrypted: 0\n") !=
                std::string::npos,
            true);
}

TEST_F(TessqlCipher, RekeyChangesAndRemovesThePasswordAndTheCipher) {
  const std::string db = File("secret.tdb");
  CreateContacts(db, "0");
  // The .info after the .rekey runs in the same process, so the session must go on working under
  // the new password and cipher.
  TResult r = Run("--password-file " + File("right") + " " + db + " '.rekey " + File("other") + " Twofish_256' .info");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("rekeyed: 1 tables, 2500 records, cipher Twofish_256\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("cipher: 6\n"), std::string::npos);
  EXPECT_FALSE(HoldsAnyText(Slurp(db)));
  EXPECT_NE(Run("--password-file " + File("right") + " " + db + " .info").Status, 0);
  ExpectContacts(db, File("other"));
  // Without a cipher the file keeps its own.
  ASSERT_EQ(Run("--password-file " + File("other") + " " + db + " '.rekey " + File("right") + "'").Status, 0);
  // The .rekey before this named no cipher, so number 6 must still be there from the first one.
  EXPECT_NE(Run("--password-file " + File("right") + " " + db + " .info").Out.find("cipher: 6\n"), std::string::npos);
  // An empty password takes the encryption off.
  ASSERT_EQ(Run("--password-file " + File("right") + " " + db + " '.rekey " + File("none") + "'").Status, 0);
  EXPECT_TRUE(HoldsAnyText(Slurp(db)));
  ExpectContacts(db, File("none"));
  // No temporary file may stay beside the database after the three changes.
  EXPECT_FALSE(std::filesystem::exists(db + ".tmp"));
  // A rekey that cannot run leaves the file and the shell's password as they were.
  r = Run(db + " '.rekey " + File("missing") + "' 'SELECT COUNT(*) FROM contacts'");
  EXPECT_NE(r.Status, 0);
  // The database is in the clear by now and opens without a password. Empty output shows that the
  // failed .rekey also kept the SELECT after it from running.
  EXPECT_EQ(r.Out, "");
}

TEST_F(TessqlCipher, ARekeyKilledAtAnyPointLeavesTheOldOrTheNewFile) {
  const std::string db = File("secret.tdb");
  CreateContacts(db, "Rijndael_256");
  // The fixed seed repeats the same delays on each run, but what the program is doing when the
  // kill comes still depends on the machine's speed.
  std::mt19937 random(20240521);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    // Whichever password opens the file now is the one the rekey changes.
    const bool isOld = Run("--password-file " + File("right") + " " + db + " .info").Status == 0;
    const std::string from = File(isOld ? "right" : "other"), to = File(isOld ? "other" : "right");
    pid_t child = ::fork();
    if (child == 0) {
      // The .rekey line is one argument and no shell stands between, so the child's pid is tessql
      // itself. If the exec fails, _exit ends the child without running the test program's own
      // cleanup.
      const std::string binary = TessqlBinary(), rekey = ".rekey " + to + " Square";
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(binary.c_str(), binary.c_str(), "--password-file", from.c_str(), db.c_str(), rekey.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // This must come before the kill: fork returns -1 on failure, and a signal sent to pid -1 goes
    // to every process the user may signal.
    ASSERT_GT(child, 0);
    ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(0, 900000)(random)));
    ::kill(child, SIGKILL);
    // Waiting makes sure the child is gone before the file is opened again. A child that finished
    // before the kill keeps its pid until this wait, so the signal cannot hit another process.
    int status = 0;
    ::waitpid(child, &status, 0);
    const bool changed = Run("--password-file " + to + " " + db + " .info").Status == 0;
    const bool kept = Run("--password-file " + from + " " + db + " .info").Status == 0;
    // Exactly one password must open the file: both failing would mean a broken file.
    ASSERT_NE(changed, kept);
    // Which of the two a kill leaves depends on when it came; either is whole.
    ExpectContacts(db, changed ? to : from);
  }
}

}  // namespace
}  // namespace tools
