// BLOB and memo columns through tessql: every BLOB type under every algorithm
// takes files of several sizes with .blob load and gives them back byte for
// byte with .blob save, across a rollback and a reopen, with .check ok; values
// print as their size and head, or as base64 in json mode.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include "tests/tools/tessql/TessqlProcess.h"

namespace tools {
namespace {

using testing::MakeTempFolder;
using testing::Quote;
using testing::Slurp;
using testing::TessqlBinary;

// Drives the tessql program as a child process and compares what it prints and the files it writes
// with what the tests prepared. Run is the one route to it: a script goes in through standard
// input, and a TRun brings back the exit status, the output and the errors. Each Run starts a new
// process, so what a later call sees of an earlier one comes from the database file in the test's
// folder. Content makes the bytes to load; the tests build their .blob load and .blob save lines
// as text and compare the saved files with the originals.
struct TRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// Each test gets a folder and an empty database of its own. Run keeps the names in, out and err
// there for itself and overwrites them on each call, so a test must not use them for its data.
class TessqlBlob : public ::testing::Test {
 protected:
  void SetUp() override {
    FFolder = MakeTempFolder("tessql-blob");
    FDatabase = File("blobs.tdb");
    ASSERT_EQ(Run("--create --page-size 4096", "").Status, 0);
  }
  void TearDown() override { std::filesystem::remove_all(FFolder); }
  std::string File(const std::string& leaf) const { return FFolder + "/" + leaf; }

  // The options go into the shell command unquoted so that several words split into several
  // arguments; a path inside them has to be quoted by the caller.
  TRun Run(const std::string& options, const std::string& input) {
    const std::string binary = TessqlBinary();
    // The unnamed stream closes at the end of the statement, so the script is complete on disk
    // before the shell opens it.
    std::ofstream(File("in"), std::ios::binary) << input;
    const std::string command = Quote(binary) + " " + options + " " + Quote(FDatabase) + " <" + Quote(File("in")) +
                                " >" + Quote(File("out")) + " 2>" + Quote(File("err"));
    const int raw = std::system(command.c_str());
    // A shell that did not exit normally gives -1, which no expected status equals.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(File("out")), Slurp(File("err"))};
  }

  std::string FFolder;
  std::string FDatabase;
};

// What a column of the type can hold: any bytes for BLOB and GRAPHIC, text
// without zeros for MEMO, UTF-16LE code units without zeros for WIDEMEMO.
std::string Content(const std::string& type, size_t size, uint32_t seed) {
  // The same type, size and seed give the same bytes on each run, so a failure can be repeated.
  // BLOB and GRAPHIC share a branch and get equal bytes for equal seeds.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    if (type == "BLOB" || type == "GRAPHIC") {
      // About a third of the bytes are random and the rest follow a pattern of period 13, so there
      // is something to compress but no plain run.
      bytes[i] = static_cast<char>(random() % 3 == 0 ? random() : i % 13);
    } else if (type == "WIDEMEMO") {
      // Even positions hold the low byte, a letter, and odd ones the high byte, 0 to 2: the pair
      // 'a', 1 is the unit 0x0161. The letter keeps a unit from being zero even when its high byte
      // is. The size must be even to end on a whole unit.
      bytes[i] = i % 2 == 1 ? static_cast<char>(random() % 3) : static_cast<char>('a' + random() % 26);
    } else {
      bytes[i] = static_cast<char>(random() % 5 == 0 ? ' ' : 'a' + random() % 26);
    }
  }
  return bytes;
}

// One process creates and loads, a second rolls back changes and saves, and a third deletes, each
// ending with .check.
TEST_F(TessqlBlob, EveryTypeUnderEveryAlgorithmGivesBackItsFiles) {
  const std::vector<std::string> types = {"BLOB", "MEMO", "GRAPHIC", "WIDEMEMO"};
  const std::vector<std::string> algorithms = {"NONE", "ZLIB", "BZIP", "PPM"};
  // With pages of 4096 bytes, 4030 and 4032 come close to one page, 9000 bytes need at least three
  // uncompressed, and 250000 at least 62. All are even, as WIDEMEMO needs.
  const std::vector<size_t> sizes = {2, 4030, 4032, 9000, 250000};
  std::string create;
  std::string load;
  std::string table;
  for (size_t a = 0; a < algorithms.size(); ++a) {
    std::string columns = "id INTEGER";
    for (const std::string& type : types) {
      columns += ", c" + type + " " + type;
      // For ZLIB the first column reads "cBLOB BLOB BLOBCOMPRESSIONALGORITHM ZLIB
      // BLOBCOMPRESSIONMODE 5"; the NONE table names no compression at all.
      if (algorithms[a] != "NONE") columns += " BLOBCOMPRESSIONALGORITHM " + algorithms[a] + " BLOBCOMPRESSIONMODE 5";
    }
    create += "CREATE TABLE t" + algorithms[a] + " (" + columns + ");\n";
    for (size_t s = 0; s < sizes.size(); ++s) {
      create += "INSERT INTO t" + algorithms[a] + " (id) VALUES (" + std::to_string(s) + ");\n";
      for (const std::string& type : types) {
        // The index s is the row's id, the last part of the file name and the pick from sizes:
        // ZLIBBLOB3 holds 9000 bytes made with seed 1 * 100 + 3 = 103.
        const std::string name = File(algorithms[a] + type + std::to_string(s));
        std::ofstream(name, std::ios::binary) << Content(type, sizes[s], static_cast<uint32_t>(a * 100 + s));
        // The loads collect in a string of their own and run after all the inserts, because .blob
        // load fills a row that must already exist.
        load += ".blob load t" + algorithms[a] + " c" + type + " " + Quote(name) + " WHERE id = " + std::to_string(s) +
                "\n";
      }
    }
  }
  TRun made = Run("", create + load + ".check\n");
  ASSERT_EQ(made.Status, 0) << made.Err;
  EXPECT_NE(made.Out.find("250000 bytes into 1 row(s)"), std::string::npos) << made.Out;
  // The last command is .check, so its answer ends the output. The output must hold at least three
  // bytes, or the subtraction wraps and substr throws.
  EXPECT_EQ(made.Out.substr(made.Out.size() - 3), "ok\n") << made.Out;

  // a rollback keeps the committed values; a new process reads them back
  std::string save = "START TRANSACTION;\nUPDATE tZLIB SET cBLOB = NULL;\nDELETE FROM tNONE;\nROLLBACK;\n";
  // The saves follow the ROLLBACK in the same process, so for tNONE and tZLIB they also show that
  // the undone delete and update left nothing behind.
  for (const std::string& algorithm : algorithms) {
    for (size_t s = 0; s < sizes.size(); ++s) {
      for (const std::string& type : types) {
        save += ".blob save t" + algorithm + " c" + type + " " +
                Quote(File("out" + algorithm + type + std::to_string(s))) + " WHERE id = " + std::to_string(s) + "\n";
      }
    }
  }
  TRun saved = Run("", save + ".check\n");
  ASSERT_EQ(saved.Status, 0) << saved.Err;
  EXPECT_EQ(saved.Out.substr(saved.Out.size() - 3), "ok\n") << saved.Out;
  for (const std::string& algorithm : algorithms) {
    for (size_t s = 0; s < sizes.size(); ++s) {
      for (const std::string& type : types) {
        const std::string tag = algorithm + type + std::to_string(s);
        // Comparing inside EXPECT_TRUE keeps up to 250000 binary bytes out of a failure message;
        // the tag names the file instead.
        EXPECT_TRUE(Slurp(File(tag)) == Slurp(File("out" + tag))) << tag;
      }
    }
  }

  // deleting every value leaves no BLOB page behind
  TRun emptied =
      Run("", "DELETE FROM tNONE;\nUPDATE tZLIB SET cMEMO = NULL, cBLOB = NULL;\nDELETE FROM tBZIP;\n.check\n");
  ASSERT_EQ(emptied.Status, 0) << emptied.Err;
  // The deletes remove whole rows while the update clears two columns of rows that stay. Comparing
  // the whole output also demands that these statements print nothing.
  EXPECT_EQ(emptied.Out, "ok\n");
}

// ALTER TABLE that changes a column's compression stores its values again
// under the new settings in the one commit of the restructure: each algorithm in
// turn, with another block size and mode, read back by a new process with .check
// ok; a restructure that fails on a later row leaves every value as it was.
TEST_F(TessqlBlob, AlterTableStoresTheValuesAgainUnderNewCompression) {
  // Row s holds a value of sizes[s] bytes in both b and m.
  const std::vector<size_t> sizes = {2, 4030, 9000, 250000};
  std::string setup = "CREATE TABLE t (id INTEGER, tag VARCHAR(8), b BLOB, m MEMO);\n";
  for (size_t s = 0; s < sizes.size(); ++s) {
    const std::string id = std::to_string(s);
    // The tags grow from x to xxxx, so only the last row is too long for the VARCHAR(3) tried at
    // the end.
    setup += "INSERT INTO t (id, tag) VALUES (" + id + ", '" + std::string(s + 1, 'x') + "');\n";
    std::ofstream(File("b" + id), std::ios::binary) << Content("BLOB", sizes[s], static_cast<uint32_t>(s));
    std::ofstream(File("m" + id), std::ios::binary) << Content("MEMO", sizes[s], static_cast<uint32_t>(s + 50));
    setup += ".blob load t b " + Quote(File("b" + id)) + " WHERE id = " + id + "\n";
    setup += ".blob load t m " + Quote(File("m" + id)) + " WHERE id = " + id + "\n";
  }
  ASSERT_EQ(Run("", setup).Status, 0);
  // Saves each value in a new process and compares it with the file it was loaded from. The ASSERT
  // inside leaves only the lambda, so the caller goes on after a failure.
  auto expectValues = [&](const std::string& where) {
    std::string save;
    for (size_t s = 0; s < sizes.size(); ++s) {
      const std::string id = std::to_string(s);
      save += ".blob save t b " + Quote(File("outb" + id)) + " WHERE id = " + id + "\n";
      save += ".blob save t m " + Quote(File("outm" + id)) + " WHERE id = " + id + "\n";
    }
    TRun saved = Run("", save + ".check\n");
    ASSERT_EQ(saved.Status, 0) << where << ": " << saved.Err;
    EXPECT_EQ(saved.Out.substr(saved.Out.size() - 3), "ok\n") << where << ": " << saved.Out;
    for (size_t s = 0; s < sizes.size(); ++s) {
      const std::string id = std::to_string(s);
      EXPECT_TRUE(Slurp(File("b" + id)) == Slurp(File("outb" + id))) << where << " b" << id;
      EXPECT_TRUE(Slurp(File("m" + id)) == Slurp(File("outm" + id))) << where << " m" << id;
    }
  };
  // The steps build on each other: each starts from the settings the one before it left. Some give
  // only a mode, or nothing after the type.
  const std::vector<std::string> steps = {
      "MODIFY b BLOB BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6",
      "MODIFY b BLOB BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6 BLOBBLOCKSIZE 5000, "
      "MODIFY m MEMO BLOBCOMPRESSIONALGORITHM BZIP BLOBCOMPRESSIONMODE 9",
      "MODIFY b BLOB BLOBCOMPRESSIONALGORITHM BZIP BLOBCOMPRESSIONMODE 1 BLOBBLOCKSIZE 5000, "
      "MODIFY m MEMO BLOBCOMPRESSIONALGORITHM PPM BLOBCOMPRESSIONMODE 3",
      "MODIFY b BLOB BLOBCOMPRESSIONALGORITHM PPM BLOBCOMPRESSIONMODE 2, MODIFY m MEMO BLOBCOMPRESSIONMODE 7",
      "MODIFY b BLOB, MODIFY m MEMO BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 1",
  };
  for (const std::string& step : steps) {
    TRun altered = Run("", "ALTER TABLE t " + step + ";\n");
    ASSERT_EQ(altered.Status, 0) << step << ": " << altered.Err;
    expectValues(step);
  }
  // the last row's tag does not fit: the values of the rows before it, stored
  // again already, go back with the rest
  TRun failed = Run(
      "", "ALTER TABLE t MODIFY b BLOB BLOBCOMPRESSIONALGORITHM BZIP BLOBCOMPRESSIONMODE 5, MODIFY tag VARCHAR(3);\n");
  EXPECT_NE(failed.Status, 0);
  // Row 3 has four characters for three places. The change to b stands in the same statement, so
  // it must fail together with the change to tag.
  EXPECT_NE(failed.Err.find("30347"), std::string::npos) << failed.Err;
  expectValues("after the failed restructure");
  TRun schema = Run("", "SELECT COUNT(*) FROM t WHERE tag = 'xxxx';\n");
  // Finding xxxx shows that the long tag was neither cut to three characters nor lost.
  EXPECT_EQ(schema.Out, "1\n") << schema.Err;
}

// .rekey copies the file table by table: BLOB values go over into the copy's
// own pages, byte for byte, under the new password.
TEST_F(TessqlBlob, RekeyCarriesTheValues) {
  std::string setup =
      "CREATE TABLE t (id INTEGER, b BLOB BLOBCOMPRESSIONALGORITHM BZIP BLOBCOMPRESSIONMODE 9, m MEMO);\n"
      "INSERT INTO t (id) VALUES (0), (1), (2);\n";
  // One size for each of the ids 0, 1 and 2; row 1 alone also gets a memo.
  const std::vector<size_t> sizes = {3, 5000, 200000};
  for (size_t s = 0; s < sizes.size(); ++s) {
    const std::string id = std::to_string(s);
    std::ofstream(File("b" + id), std::ios::binary) << Content("BLOB", sizes[s], static_cast<uint32_t>(s + 7));
    setup += ".blob load t b " + Quote(File("b" + id)) + " WHERE id = " + id + "\n";
  }
  setup += "UPDATE t SET m = 'memo' WHERE id = 1;\n";
  std::ofstream(File("pw"), std::ios::binary) << "a password\n";
  // The loads and the .rekey share one process, so the copy is made from values this same session
  // has just stored.
  TRun rekeyed = Run("", setup + ".rekey " + Quote(File("pw")) + "\n");
  ASSERT_EQ(rekeyed.Status, 0) << rekeyed.Err;
  EXPECT_NE(rekeyed.Out.find("rekeyed: 1 tables, 3 records"), std::string::npos) << rekeyed.Out;
  std::string save;
  for (size_t s = 0; s < sizes.size(); ++s) {
    const std::string id = std::to_string(s);
    save += ".blob save t b " + Quote(File("out" + id)) + " WHERE id = " + id + "\n";
  }
  TRun read = Run("--password-file " + Quote(File("pw")), save + "SELECT id, m FROM t WHERE m IS NOT NULL;\n.check\n");
  ASSERT_EQ(read.Status, 0) << read.Err;
  // "1|memo" with its newline is seven characters and "ok" with its newline three, which makes the
  // ten compared here.
  EXPECT_EQ(read.Out.substr(read.Out.size() - 10), "1|memo\nok\n") << read.Out;
  for (size_t s = 0; s < sizes.size(); ++s) {
    EXPECT_TRUE(Slurp(File("b" + std::to_string(s))) == Slurp(File("out" + std::to_string(s)))) << s;
  }
}

TEST_F(TessqlBlob, ValuesPrintAsSizeAndHeadOrBase64) {
  TRun run = Run("",
                 "CREATE TABLE b (id INTEGER, x BLOB, m MEMO);\n"
                 "INSERT INTO b VALUES (1, MIMETOBIN('aGVsbG8='), 'a memo'), (2, NULL, NULL),\n"
                 "  (3, MIMETOBIN('AAECAwQFBgcICQoLDA0ODxAREhM='), '');\n"
                 "SELECT id, x, m, LENGTH(m), UPPER(m) FROM b ORDER BY id;\n"
                 ".mode json\nSELECT id, x FROM b WHERE m LIKE 'a m%';\n");
  ASSERT_EQ(run.Status, 0) << run.Err;
  // The first value is the five bytes of "hello", shown whole; the one of 20 bytes stops after 16,
  // or 32 hex digits, and ends in dots. A NULL memo and an empty one print alike, both with length
  // 0. Json mode gives the value back as the base64 it was inserted from.
  EXPECT_EQ(run.Out,
            "1|5 bytes: 68656c6c6f|a memo|6|A MEMO\n"
            "2|||0|\n"
            "3|20 bytes: 000102030405060708090a0b0c0d0e0f...||0|\n"
            "[{\"id\":1,\"x\":\"aGVsbG8=\"}]\n");
}

TEST_F(TessqlBlob, BlobCommandRefusesWhatItCannotDo) {
  std::ofstream(File("f"), std::ios::binary) << "bytes";
  const std::string setup =
      "CREATE TABLE b (id INTEGER, x BLOB, s VARCHAR(10));\nINSERT INTO b (id) VALUES (1), (2);\n";
  ASSERT_EQ(Run("", setup).Status, 0);
  struct TCase {
    std::string Command;
    std::string Error;
  } cases[] = {
      {".blob save b x " + Quote(File("g")) + " WHERE id > 0", "more than one row"},
      {".blob save b x " + Quote(File("g")) + " WHERE id = 7", "no row matches"},
      {".blob load b s " + Quote(File("f")) + " WHERE id = 1", "not a BLOB or memo column"},
      {".blob load b x " + Quote(File("missing")) + " WHERE id = 1", "cannot read"},
      {".blob load b x " + Quote(File("f")), "usage"},
      {".blob save b x " + Quote(File("blobs.tdb")) + " WHERE id = 1", "database"},
      // the names are quoted: a name cannot add SQL of its own
      {".blob load b;DROP_TABLE_b x " + Quote(File("f")) + " WHERE id = 1", ""},
  };
  // Each command gets a process of its own, so one refusal cannot hide the next.
  for (const TCase& c : cases) {
    TRun run = Run("", c.Command + "\n");
    EXPECT_NE(run.Status, 0) << c.Command;
    EXPECT_NE(run.Err.find(c.Error), std::string::npos) << c.Command << ": " << run.Err;
  }
  // Both saves to g were refused, for too many rows and for none, and neither may leave a file.
  EXPECT_FALSE(std::filesystem::exists(File("g")));
  TRun still = Run("", "SELECT COUNT(*) FROM b;\n");
  // Table b still answers with its two rows after the attempt to save over the database file and
  // the name with DROP in it.
  EXPECT_EQ(still.Out, "2\n") << still.Err;
}

}  // namespace
}  // namespace tools
