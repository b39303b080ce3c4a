// tessql running SQL on a real database, through the program: statements from
// standard input and from .read, the output modes, the code-page boundary, the
// first error ending a script, .import, and .export read back by other programs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include "tests/tools/tessql/TessqlProcess.h"

namespace tools {
namespace {

using testing::MakeTempFolder;
using testing::Quote;
using testing::Slurp;
using testing::TessqlBinary;

// Outcome of one finished run. A crash cannot pass for success or for the status 1 of a refused
// script: Status is then -1 or the shell's own code above 128.
struct TRun {
  int Status = -1;
  // Stays empty in runs under the file-size limit, which do not capture standard output.
  std::string Out;
  std::string Err;
};

// Gives each test its own folder and database. Each Run is a new process, so settings such as
// .headers or .mode are back at their defaults in the next one, and whatever a later run sees has
// gone through the database file. Runs reuse the same in, out and err files, which is why TRun
// holds their text instead of their names.
class TessqlSql : public ::testing::Test {
 protected:
  void SetUp() override {
    FFolder = MakeTempFolder("tessql-e2e");
    // Must be set before the first Run, which puts this path on the command line.
    FDatabase = File("contacts.tdb");
    TRun created = Run("--create --page-size 4096 --extent-pages 4", "");
    ASSERT_EQ(created.Status, 0) << created.Err;
    // Later tests count on exactly these three rows, with ids 1 to 3 in this order. They bring a
    // quote and an ampersand to escape, a zipcode with a leading zero, a NULL, a lower-case name
    // that byte order would sort last, and two characters outside ASCII.
    TRun table =
        Run("",
            "CREATE TABLE Contacts (id AUTOINC, companyorname VARCHAR(50), street VARCHAR(50),\n"
            "  zipcode VARCHAR(20), place VARCHAR(30), remarks VARCHAR(1024),\n"
            "  PRIMARY KEY idxprimary (id), INDEX idxcompanyorname (companyorname NOCASE),\n"
            "  INDEX idxstreet (street NOCASE), INDEX idxzipcode (zipcode NOCASE), INDEX idxplace (place NOCASE));\n"
            "INSERT INTO Contacts (companyorname, street, zipcode, place, remarks) VALUES\n"
            "  ('O''Brien & Sons', 'Main Street 1', '0123', 'Boston', 'two lines'),\n"
            "  ('bakker', 'Kerkweg 5', '1234 AB', 'Utrecht', NULL),\n"
            "  ('Caf\xC3\xA9 \xE2\x82\xAC', 'Oak Avenue 2', '98765', 'Portland', 'x');\n");
    // A fatal failure in SetUp keeps the test body from running, so no test works on a half-made
    // table.
    ASSERT_EQ(table.Status, 0) << table.Err;
  }
  void TearDown() override { std::filesystem::remove_all(FFolder); }
  std::string File(const std::string& leaf) const { return FFolder + "/" + leaf; }

  // tessql [options] DATABASE with the text on standard input.
  TRun Run(const std::string& options, const std::string& input) {
    const std::string binary = TessqlBinary();
    // The unnamed stream closes at the end of this statement, so the whole input is on disk before
    // the shell opens it.
    std::ofstream(File("in"), std::ios::binary) << input;
    // The options go in unquoted so that the shell splits them into words; each path is quoted and
    // stays one word.
    const std::string command = Quote(binary) + " " + options + " " + Quote(FDatabase) + " <" + Quote(File("in")) +
                                " >" + Quote(File("out")) + " 2>" + Quote(File("err"));
    // Waits for the command to end, so both output files are complete when they are read.
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(File("out")), Slurp(File("err"))};
  }
  // Runs another program and returns its output and errors as one text, so that a failed
  // comparison also shows why the program failed. The redirection is appended to the command and
  // therefore applies to the last program of a pipeline.
  std::string Peer(const std::string& command, int& status) {
    const int raw = std::system((command + " >" + Quote(File("peer")) + " 2>&1").c_str());
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return Slurp(File("peer"));
  }

  std::string FFolder;
  std::string FDatabase;
};

TEST_F(TessqlSql, QueriesPrintInEveryModeFromStandardInputAndRead) {
  const std::string query = "SELECT id, companyorname, zipcode FROM Contacts ORDER BY companyorname;\n";
  // Byte order would put bakker last, because a small b sorts after the capitals C and O; the
  // expected list has it first.
  TRun list = Run("", ".headers on\n" + query);
  ASSERT_EQ(list.Status, 0) << list.Err;
  // In the locale's order; text comes back as UTF-8.
  EXPECT_EQ(list.Out,
            "id|companyorname|zipcode\n2|bakker|1234 AB\n3|Caf\xC3\xA9 \xE2\x82\xAC|98765\n1|O'Brien & Sons|0123\n")
      << list.Out;
  // Two modes in one file show that .mode holds from where it stands until the next one. The last
  // statement has no semicolon: the end of the file must end it.
  std::ofstream(File("q.sql")) << ".mode csv\n" + query +
                                      ".mode json\nSELECT id, remarks FROM Contacts\n  WHERE id < 3\n  ORDER BY id";
  // A new process, so the .headers on of the run before is gone and the CSV comes without a
  // heading line.
  TRun read = Run("", ".read " + File("q.sql") + "\n");
  ASSERT_EQ(read.Status, 0) << read.Err;
  EXPECT_EQ(read.Out,
            "2,bakker,1234 AB\r\n3,Caf\xC3\xA9 \xE2\x82\xAC,98765\r\n1,O'Brien & Sons,0123\r\n"
            "[{\"id\":1,\"remarks\":\"two lines\"},\n{\"id\":2,\"remarks\":null}]\n");
}

// EXPLAIN (as SQL, over lines, in any case) and .plan print the plan without
// running the query; a statement that is no query has none.
TEST_F(TessqlSql, ExplainAndPlanPrintThePlanWithoutRunningIt) {
  // Both spellings must give this same text, hence the doubled value in the comparison below.
  const std::string expected = "SCAN Contacts ORDER BY temporary index\n";
  const TRun run = Run("",
                       "explain SELECT * FROM Contacts\n ORDER BY companyorname;\n"
                       ".plan SELECT * FROM Contacts ORDER BY companyorname;\n");
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, expected + expected);
  const TRun count = Run("", "EXPLAIN SELECT COUNT(*) FROM Contacts;\n");
  EXPECT_EQ(count.Out, "COUNT(*) from the record count of Contacts\n");
  // The refused EXPLAIN ends this script, so the SELECT after it cannot show whether rows were
  // deleted. That takes the separate run at the end of the test.
  const TRun statement = Run("", "EXPLAIN DELETE FROM Contacts;\nSELECT COUNT(*) FROM Contacts;\n");
  EXPECT_NE(statement.Status, 0);
  EXPECT_NE(statement.Err.find("only a query has a plan"), std::string::npos) << statement.Err;
  EXPECT_EQ(Run("", "SELECT COUNT(*) FROM Contacts;\n").Out, "3\n");  // nothing was deleted
}

TEST_F(TessqlSql, EdgeCasesOfTheEngineRunFromAReadFile) {
  // The ORDER BY 20 statement has to stay on the ninth line of this file, since the expected
  // message names that line. The SELECT behind it must print nothing, which shows that an error
  // inside a read file stops the rest of it.
  std::ofstream(File("edges.sql"))
      << "CREATE TABLE Letters (id AUTOINC, name VARCHAR(10), place VARCHAR(10), PRIMARY KEY pk (id));\n"
         "INSERT INTO Letters (name, place) VALUES ('b', 'X'), ('A', 'Y'), ('a', 'X'), ('B', NULL), ('O''Brien', "
         "'Y');\n"
         ".headers on\n"
         "SELECT place, place FROM Letters WHERE id = 1;\n"
         "SELECT name, place FROM Letters ORDER BY 2, 1;\n"
         "SELECT DISTINCT PLACE FROM Letters ORDER BY PLACE;\n"
         "SELECT name FROM Letters ORDER BY name DESC;\n"
         "SELECT place, COUNT(*) AS n FROM Letters GROUP BY place HAVING COUNT(*) > 1;\n"
         "SELECT name FROM Letters ORDER BY 20;\n"
         "SELECT 'never';\n";
  // For the GROUP BY, place X has the names b and a, Y has A and O'Brien, and NULL has just B.
  // HAVING COUNT(*) > 1 therefore keeps X and Y with 2 each and drops the NULL group.
  TRun run = Run("", ".read " + File("edges.sql") + "\n");
  EXPECT_EQ(run.Status, 1);
  // A repeated name gets "_1"; NULL sorts first; DESC is the locale's order with case, reversed.
  EXPECT_EQ(run.Out,
            "place|place_1\nX|X\n"
            "name|place\nB|\na|X\nb|X\nA|Y\nO'Brien|Y\n"
            "place\n\nX\nY\n"
            "name\nO'Brien\nB\nb\nA\na\n"
            "place|n\nX|2\nY|2\n");
  EXPECT_EQ(run.Err, File("edges.sql") + ":9: Invalid field number in ORDER BY clause: 20 - Native error: 20243\n");
  // A table of an existing name is refused.
  TRun again = Run("", "CREATE TABLE Letters (a INTEGER);\n");
  // This also shows that Letters outlived the run that made it, although that run ended with an
  // error: what came before the failing statement was kept.
  EXPECT_EQ(again.Status, 1);
  EXPECT_NE(again.Err.find("Native error: 30247"), std::string::npos) << again.Err;
}

// The doubled quote stands for one, so the pattern looks for o'b and finds O'Brien through UPPER
// on both sides. The statements build on each other: the update changes ids 2 and 3, the delete
// removes id 3 and brings the total to 3, and one row in Zwolle is left. The SELECTs print no line
// of changes.
TEST_F(TessqlSql, TheSearchFindsOBrienAndChangesAreCounted) {
  TRun search = Run("",
                    ".changes on\n"
                    "SELECT companyorname FROM CONTACTS WHERE (UPPER(COMPANYORNAME) LIKE UPPER('%o''b%')) OR "
                    "(UPPER(STREET) LIKE UPPER('%o''b%')) OR (UPPER(ZIPCODE) LIKE UPPER('%o''b%')) OR "
                    "(UPPER(PLACE) LIKE UPPER('%o''b%')) ORDER BY COMPANYORNAME;\n"
                    "UPDATE Contacts SET place = 'Zwolle' WHERE id > 1;\n"
                    "DELETE FROM Contacts WHERE id = 3;\n"
                    "SELECT COUNT(*) FROM Contacts WHERE place = 'Zwolle';\n");
  ASSERT_EQ(search.Status, 0) << search.Err;
  EXPECT_EQ(search.Out, "O'Brien & Sons\nchanges: 2   total_changes: 2\nchanges: 1   total_changes: 3\n1\n");
}

TEST_F(TessqlSql, TheFirstErrorEndsTheRunAndATextTheCodePageLacksIsRefused) {
  // The DELETE would empty the table if the script went on after the failed SELECT.
  TRun failed = Run("", "SELECT * FROM Nowhere;\nDELETE FROM Contacts;\n");
  EXPECT_EQ(failed.Status, 1);
  EXPECT_NE(failed.Err.find("Native error: "), std::string::npos) << failed.Err;
  // These three bytes are valid UTF-8 for U+4E2D, so the refusal concerns the code page and not
  // the encoding of the input. The euro sign from SetUp has a place in windows-1252 and was
  // accepted.
  TRun wide = Run("", "INSERT INTO Contacts (companyorname) VALUES ('\xE4\xB8\xAD');\n");
  EXPECT_EQ(wide.Status, 1);
  EXPECT_NE(wide.Err.find("the character \"\xE4\xB8\xAD\" (U+4E2D) is not in the code page windows-1252"),
            std::string::npos)
      << wide.Err;
  // Still three rows: the DELETE did not run, and the refused INSERT added nothing, not even a row
  // with a replacement character.
  TRun count = Run("", "SELECT COUNT(*) FROM Contacts;\n");
  EXPECT_EQ(count.Out, "3\n") << count.Err;
}

TEST_F(TessqlSql, AtATerminalAStatementContinuesAndAnErrorDoesNotEndTheRun) {
  const std::string binary = TessqlBinary();
  // script(1) gives tessql a terminal as standard input; the history goes to
  // the test's folder.
  int status = 0;
  // The command is quoted twice because two shells read it: the one that runs the pipeline and the
  // one that script starts for -c. The option -e makes script return the exit status of tessql,
  // which the check of status needs. The second statement is split over two lines to bring up the
  // continuation prompt.
  const std::string text = Peer(
      "printf 'SELECT * FROM Nowhere;\\nSELECT COUNT(*)\\nFROM Contacts;\\n' | XDG_STATE_HOME=" + Quote(File("state")) +
          " script -qec " + Quote(Quote(binary) + " " + Quote(FDatabase)) + " /dev/null",
      status);
  EXPECT_EQ(status, 1) << text;  // the run went on, and its exit still tells of the error
  EXPECT_NE(text.find("Native error: "), std::string::npos) << text;
  EXPECT_NE(text.find("   ...> "), std::string::npos) << text;
  // The terminal turns each line feed into a carriage return and line feed, hence the \r. The
  // count itself proves that the statement after the failed one ran.
  EXPECT_NE(text.find("3\r\n"), std::string::npos) << text;
}

TEST_F(TessqlSql, ImportLoadsAllOrNothing) {
  // Covers a comma inside quotes, doubled quotes and an empty last field. The empty field is
  // stored as NULL, which the count of rows with no place confirms.
  std::ofstream(File("good.csv"), std::ios::binary)
      << "companyorname,place\r\n\"Smith, Jr\",Springfield\r\n\"Jan \"\"de\"\" Vries\",\r\n";
  // The first line fits the two columns and the second does not, so a row has already been read
  // when the import fails.
  std::ofstream(File("bad.csv"), std::ios::binary) << "A,B\nC,D,E\n";
  const std::string make = "CREATE TABLE Small (companyorname VARCHAR(50), place VARCHAR(30));\n";
  TRun good = Run("", make + ".import --skip 1 " + File("good.csv") +
                          " Small\n"
                          ".mode csv\nSELECT * FROM Small ORDER BY companyorname;\n"
                          "SELECT COUNT(*) FROM Small WHERE place IS NULL;\n");
  ASSERT_EQ(good.Status, 0) << good.Err;
  EXPECT_EQ(good.Out, "\"Jan \"\"de\"\" Vries\",\r\n\"Smith, Jr\",Springfield\r\n1\r\n");
  TRun bad = Run("", ".import " + File("bad.csv") + " Small\n");
  EXPECT_EQ(bad.Status, 1);
  EXPECT_NE(bad.Err.find("bad.csv:2: 3 values where Small has 2 columns"), std::string::npos) << bad.Err;
  // Two rows are those of good.csv; a third would mean that the line A,B had been kept.
  TRun count = Run("", "SELECT COUNT(*) FROM Small;\n");
  EXPECT_EQ(count.Out, "2\n") << count.Err;
}

TEST_F(TessqlSql, InputThatCannotBeTextIsRefusedAndChangesNothing) {
  // The NUL is added as a single character, because a string built from a literal would end at it.
  // It stands on the third line, after a row that is fine.
  std::ofstream(File("nul.csv"), std::ios::binary) << std::string("companyorname\r\nfine\r\ncut") + '\0' + "short\r\n";
  // The text before the NUL, from INSERT to cut, is 49 bytes long, which gives the offset in the
  // expected message.
  std::ofstream(File("nul.sql"), std::ios::binary)
      << std::string("INSERT INTO Contacts (companyorname) VALUES ('cut") + '\0' + "short');\n";
  // The input /dev/zero has no end and no line break, so the import must give up at a NUL byte
  // instead of collecting a whole line first; otherwise the run would not finish.
  struct Case {
    std::string input;
    std::string message;
  } cases[] = {
      {".import --skip 1 --columns companyorname " + File("nul.csv") + " Contacts\n",
       File("nul.csv") + ":3: a NUL byte, which no text value can hold (is this a CSV file?)"},
      {".import /dev/zero Contacts\n", "/dev/zero:1: a NUL byte"},
      {".read " + File("nul.sql") + "\n", "the statement holds a NUL byte (at offset 49)"},
      {".read " + FFolder + "\n", "cannot read " + FFolder + ": it is a folder"},
      {"CREATE TABLE " + std::string(100000, 'n') + " (a INTEGER);\n", "is 100000 characters long"},
  };
  for (const Case& c : cases) {
    TRun run = Run("", c.input);
    // Shortened so that a failure does not print the table name of 100000 characters.
    EXPECT_EQ(run.Status, 1) << c.input.substr(0, 60);
    EXPECT_NE(run.Err.find(c.message), std::string::npos) << run.Err;
  }
  // A count of three shows that neither the good row before the NUL nor the cut-off text was
  // stored, and the table list shows that the overlong name made no table.
  TRun count = Run("", "SELECT COUNT(*) FROM Contacts;\n.tables\n");
  EXPECT_EQ(count.Out, "3\nContacts\n") << count.Err;
}

TEST_F(TessqlSql, ExportsOfTheTableAreReadBackByOtherPrograms) {
  // Ordering by id fixes the row order that the readers below compare with.
  const std::string select = " SELECT companyorname, zipcode, remarks FROM Contacts ORDER BY id;\n";
  TRun run = Run("", ".export csv " + File("c.csv") + " --header --delimiter semicolon" + select + ".export xml " +
                         File("c.xml") + select + ".export html " + File("c.html") + select + ".export xls " +
                         File("c.xls") + " --header" + select);
  ASSERT_EQ(run.Status, 0) << run.Err;
  int status = 0;
  // Decoding as cp1252 checks the bytes of the file, and ascii() prints other characters as
  // escapes, so the comparison does not depend on the locale of the test. The NULL remark comes
  // back as an empty text.
  std::string csv = Peer(
      "/usr/bin/python3 -c 'import csv,sys\nfor r in csv.reader(open(sys.argv[1],encoding=\"cp1252\","
      "newline=\"\"),delimiter=\";\"): print(ascii(r))' " +
          File("c.csv"),
      status);
  EXPECT_EQ(csv,
            "['companyorname', 'zipcode', 'remarks']\n[\"O'Brien & Sons\", '0123', 'two lines']\n"
            "['bakker', '1234 AB', '']\n['Caf\\xe9 \\u20ac', '98765', 'x']\n");
  std::string xml = Peer("xmllint --xpath '//record[1]/companyorname/text()' " + File("c.xml"), status);
  EXPECT_EQ(status, 0) << xml;
  EXPECT_EQ(xml, "O'Brien &amp; Sons\n");
  // In the file é is the single byte E9, while the euro sign is a numeric reference: 8364 is
  // hexadecimal 20AC.
  EXPECT_NE(Slurp(File("c.xml")).find("<companyorname>Caf\xE9 &#8364;</companyorname>"), std::string::npos);
  EXPECT_NE(Slurp(File("c.html")).find(">O'Brien &amp; Sons</td>"), std::string::npos);
  // The sheet is looked up by its name, so a change of that name fails here too.
  std::string xls = Peer(
      "/usr/bin/python3 -c 'import sys,xlrd\ns=xlrd.open_workbook(sys.argv[1]).sheet_by_name(\"Zindo\")\n"
      "for r in range(s.nrows): print(ascii(s.row_values(r)))' " +
          File("c.xls"),
      status);
  EXPECT_EQ(status, 0) << xls;
  // In the workbook a zipcode made of digits is a number, so '0123' comes back as 123.0, whereas
  // the CSV above keeps its text. '1234 AB' stays text in both.
  EXPECT_EQ(xls,
            "['companyorname', 'zipcode', 'remarks']\n[\"O'Brien & Sons\", 123.0, 'two lines']\n"
            "['bakker', '1234 AB', '']\n['Caf\\xe9 \\u20ac', 98765.0, 'x']\n");
}

TEST_F(TessqlSql, ExportRefusesWhatWouldLoseDataBeforeAnythingRuns) {
  // Taken before any export; the comparison after the loop shows that no refused command changed a
  // byte.
  const std::string before = Slurp(FDatabase);
  // Serves as the reference for the forced export at the end, which must give the same bytes.
  ASSERT_EQ(Run("", ".export csv " + File("copy.csv") + " SELECT * FROM Contacts;\n").Status, 0);
  std::filesystem::copy_file(FDatabase, File("other.tdb"));
  // The hard link and the symbolic link lead to the open database under other names, so comparing
  // path texts would not recognise it. The copy made above is a separate file and falls under the
  // rule for other databases.
  std::filesystem::create_hard_link(FDatabase, File("hard.tdb"));
  std::filesystem::create_symlink(FDatabase, File("link.tdb"));
  const std::string select = " SELECT * FROM Contacts";
  // Each command must fail with its own message. The cases with DELETE, DROP, INTO, INSERT and
  // UPDATE would change the database if they were run before being checked.
  struct Case {
    std::string command;
    const char* message;
  } cases[] = {
      // Statements that are no query, or a query that writes.
      {".export csv " + File("a.csv") + " DELETE FROM Contacts", "needs a statement that returns rows"},
      {".export html " + File("a.html") + " DROP TABLE Contacts", "needs a statement that returns rows"},
      {".export xml " + File("a.xml") + " SELECT * INTO Copied FROM Contacts", "needs a statement that returns rows"},
      {".export csv " + File("a.csv") + select + "; DELETE FROM Contacts", "needs a statement that returns rows"},
      {".export xls " + File("a.xls") + " INSERT INTO Contacts (companyorname) SELECT companyorname FROM Contacts",
       "needs a statement that returns rows"},
      {".export csv " + File("a.csv") + " UPDATE Contacts SET place = NULL", "needs a statement that returns rows"},
      // The open database under its own name and others, and its journal; --force changes nothing there.
      {".export html " + FDatabase + select, "it is the open database file"},
      {".export csv " + File("hard.tdb") + " --force" + select, "it is the open database file"},
      {".export xls " + File("link.tdb") + select, "it is the open database file"},
      {".export csv " + File("../" + std::filesystem::path(FFolder).filename().string() + "/contacts.tdb-journal") +
           " --force" + select,
       "it is the journal of the open database"},
      // Another database, without --force.
      {".export xml " + File("other.tdb") + select, "it holds a Tessaral database (--force"},
  };
  for (const Case& c : cases) {
    TRun run = Run("", c.command + "\n");
    EXPECT_EQ(run.Status, 1) << c.command;
    EXPECT_NE(run.Err.find(c.message), std::string::npos) << c.command << ": " << run.Err;
  }
  EXPECT_EQ(Slurp(FDatabase), before);
  // The forced export aimed at the journal must not have created it. A file of that name could be
  // taken for a real journal when the database is next opened.
  EXPECT_FALSE(std::filesystem::exists(File("contacts.tdb-journal")));
  // The refusal comes before the target is opened, so not even an empty file is left.
  for (const char* leaf : {"a.csv", "a.html", "a.xml", "a.xls"}) EXPECT_FALSE(std::filesystem::exists(File(leaf)));
  TRun check = Run("", ".check\nSELECT COUNT(*) FROM Contacts;\n.tables\n");
  EXPECT_EQ(check.Out, "ok\n3\nContacts\n") << check.Err;
  // A database signature deep inside a file counts too; --force writes over another database.
  std::string buried(5000000, 'x');
  // Puts the first 200 bytes of the database, or all of it if shorter, over as many x characters
  // at offset 3000000. The length stays 5000000, and a check of just the start of the file would
  // miss them.
  buried.replace(3000000, before.size() > 200 ? 200 : before.size(), before.substr(0, 200));
  std::ofstream(File("buried.bin"), std::ios::binary) << buried;
  EXPECT_EQ(Run("", ".export csv " + File("buried.bin") + select + "\n").Status, 1);
  ASSERT_EQ(Run("", ".export csv " + File("other.tdb") + " --force" + select + "\n").Status, 0);
  // Equal to an export into a new file, so the old database was replaced as a whole and no tail of
  // it remains.
  EXPECT_EQ(Slurp(File("other.tdb")), Slurp(File("copy.csv")));
}

TEST_F(TessqlSql, WriteFailuresNameTheFileAndTheirCause) {
  const std::string remark(1000, 'r');
  // Three remarks of 1000 characters put each full export above the limit, whether the shell
  // counts blocks of 512 or 1024 bytes.
  ASSERT_EQ(Run("", "UPDATE Contacts SET remarks = '" + remark + "';\n").Status, 0);
  const std::string binary = TessqlBinary();
  // A file-size limit makes every write past 2 blocks fail with EFBIG, as a full disk fails with ENOSPC;
  // the signal such a write also raises is ignored, so that the write returns its error.
  auto limited = [&](const std::string& command) {
    // Written by the test itself, outside the limit.
    std::ofstream(File("in"), std::ios::binary) << command << "\n";
    // An ignored signal stays ignored across exec, and so does the limit, so both apply to tessql
    // itself. The paths are quoted for the inner shell and the whole line once more for the outer
    // one.
    const std::string line = "sh -c " + Quote("trap '' XFSZ; ulimit -f 2; exec " + Quote(binary) + " " +
                                              Quote(FDatabase) + " <" + Quote(File("in")) + " 2>" + Quote(File("err")));
    const int raw = std::system(line.c_str());
    return TRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", Slurp(File("err"))};
  };
  const std::string select = " SELECT * FROM Contacts";
  // Taken from the C library, so that the expected messages follow its wording.
  const std::string tooLarge = std::strerror(EFBIG);
  struct Case {
    std::string format;
    std::string message;
  } cases[] = {
      {"csv", "Cannot write file \"" + File("out.csv") + "\". " + tooLarge},
      {"xml", "Cannot write file \"" + File("out.xml") + "\". " + tooLarge},
      {"html", "Cannot write file \"" + File("out.html") + "\". " + tooLarge},
      {"xls", "Error writing output file \"" + File("out.xls") + "\". " + tooLarge},
  };
  for (const Case& c : cases) {
    // The file of an earlier export stays as it was, and nothing is left beside it.
    const std::string target = File("out." + c.format);
    // Made without the limit and from the id column alone, so it succeeds and differs from what
    // the limited export would write.
    ASSERT_EQ(Run("", ".export " + c.format + " " + target + " SELECT id FROM Contacts\n").Status, 0);
    const std::string before = Slurp(target);
    TRun run = limited(".export " + c.format + " " + target + select);
    EXPECT_EQ(run.Status, 1) << c.format;
    EXPECT_EQ(run.Err, "tessql: " + c.message + "\n") << c.format;
    // Holds only if a failing export leaves the target alone until its new content is complete.
    EXPECT_EQ(Slurp(target), before) << c.format;
  }
  // Looks for leftovers of all four failed exports at once. The names this test uses itself
  // neither start with a dot nor contain .tmp.
  for (const auto& entry : std::filesystem::directory_iterator(FFolder)) {
    const std::string leaf = entry.path().filename().string();
    EXPECT_TRUE(leaf[0] != '.' && leaf.find(".tmp") == std::string::npos) << leaf;
  }
  // A device that takes no byte: the text writers name it and the full disk.
  for (const char* format : {"csv", "xml", "html"}) {
    // Writes to /dev/full fail with ENOSPC, which tests the full disk itself where the limit above
    // only resembles it.
    TRun run = Run("", std::string(".export ") + format + " /dev/full" + select + "\n");
    EXPECT_EQ(run.Status, 1) << format;
    EXPECT_EQ(run.Err, std::string("tessql: Cannot write file \"/dev/full\". ") + std::strerror(ENOSPC) + "\n")
        << format;
  }
  // A workbook into a folder that is not there names the workbook, not a temporary file.
  TRun missing = Run("", ".export xls " + File("nowhere/book.xls") + select + "\n");
  EXPECT_EQ(missing.Err,
            "tessql: Cannot create file \"" + File("nowhere/book.xls") + "\". " + std::strerror(ENOENT) + "\n");
  // A workbook cut short is refused with the one message that names it.
  ASSERT_EQ(Run("", ".export xls " + File("whole.xls") + select + "\n").Status, 0);
  const std::string whole = Slurp(File("whole.xls"));
  // The explicit size_t gives the three values one type, which the loop over a braced list needs.
  for (size_t length : {size_t{600}, size_t{2000}, whole.size() / 2}) {
    // Each pass cuts the complete workbook anew, so the lengths do not depend on each other. The
    // target then exists as a damaged workbook when the same export that made whole.xls is tried
    // on it.
    std::ofstream(File("cut.xls"), std::ios::binary | std::ios::trunc) << whole.substr(0, length);
    TRun cut = Run("", ".export xls " + File("cut.xls") + select + "\n");
    EXPECT_EQ(cut.Status, 1) << length;
    // Compares all of the error output, so a second message or an added cause would fail the test.
    EXPECT_EQ(cut.Err, "tessql: The file \"" + File("cut.xls") + "\" is invalid\n") << length;
  }
}

}  // namespace
}  // namespace tools
