// The table checks, through the table data and through tessql's .schema, .count
// and .check, on a sound table and on damaged ones: a record lost from its page,
// a record page copied over another (duplicate keys), a flipped bit in a key, a
// stray copy of ALTER TABLE, a leaked page.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/storage/DatabaseCheck.h"
#include "engine/storage/PageHeader.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Crc32.h"
#include "tests/engine/storage/tables/TablesTestSupport.h"

namespace engine::tables_test {
namespace {

using testing::TTestFolder;

// Status stays -1 when the tool did not end by a normal exit, so a crash cannot pass for exit code
// 0. Out holds standard output and standard error in one text.
struct TRun {
  int Status = -1;
  std::string Out;
};

// SetUp fills a database of six contacts and closes it again. The tests then work on the closed
// file, either through a tessql process or by changing its bytes and writing them back.
class TableCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // The local object closes its cursors and disconnects at the end of SetUp, before a test reads
    // the file or starts another process on it.
    TDatabase db(Name());
    db.CreateContacts();
    TTesTableCursor& cursor = db.Open("Contacts");
    TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(InsertContact(table, cursor, "Firm " + std::to_string(i), "Bern"));
  }
  std::string Name() const { return FFolder.File("zindo_db.tdb"); }

  // The arguments go through the shell, so a dot command with a space must bring its own single
  // quotes, as in '.count Contacts'. A command without spaces, such as .check, can go bare.
  TRun Tessql(const std::string& arguments) {
    // A non-empty environment variable wins over the directory compiled in; unset and empty both
    // fall back to the macro.
    const char* dir = std::getenv("ZINDO_BINARY_DIR");
    const std::string binary = std::string(dir && *dir ? dir : ZINDO_BINARY_DIR) + "/tools/tessql/tessql";
    const std::string out = FFolder.File("stdout");
    // Error messages are merged into the same file as the results, so the tests can search one
    // text. The empty input keeps the tool from waiting at a prompt.
    const int raw = std::system((binary + " " + Name() + " " + arguments + " >" + out + " 2>&1 </dev/null").c_str());
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    // The value from std::system is a wait status, not an exit code, so it must be unpacked. An
    // end by signal gives -1.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text.str()};
  }

  // Clears the first used slot bit of the first record page, as damage would,
  // keeping the page's checksum right so that only the table check can tell.
  void DamageFirstRecordPage() {
    std::vector<uint8_t> bytes = testing::ReadAll(Name());
    // The loops start at the file size modulo 4096. A header of h bytes, with h below 4096, and n
    // pages make h + n * 4096 bytes, so the remainder is h, the offset of the first page.
    constexpr size_t kPage = 4096;
    // Pages follow the file header: the file is that header and whole pages.
    for (size_t offset = bytes.size() % kPage; offset + kPage <= bytes.size(); offset += kPage) {
      uint8_t* page = bytes.data() + offset;
      // The magic is tested first, so the type is not read from a page without a valid header.
      if (!TTesPageHeader::HasMagic(page) || TTesPageHeader::Type(page) != ptTableRecord) continue;
      uint8_t* data = page + TTesPageHeader::kSize;
      // Bit 0 of the first data byte must be set, or clearing it would damage nothing. A failed
      // assertion here leaves only this helper, not the calling test.
      ASSERT_NE(data[0] & 1, 0);
      data[0] = static_cast<uint8_t>(data[0] & ~1);
      // The checksum is taken over the 4096 bytes less the page header, and after the bit is
      // cleared. In the other order the stored value would not match the data.
      TTesPageHeader::SetDataCrc(page, platform::Crc32(data, kPage - TTesPageHeader::kSize));
      testing::WriteAll(Name(), bytes);
      return;
    }
    FAIL() << "no record page";
  }

  TTestFolder FFolder;
};

TEST_F(TableCheck, SchemaCountAndCheckOfASoundTable) {
  // The lower-case name must still find the table created as Contacts.
  const TRun schema = Tessql("'.schema contacts'");
  ASSERT_EQ(schema.Status, 0) << schema.Out;
  EXPECT_NE(schema.Out.find("field|id|AUTOINC|0\n"), std::string::npos) << schema.Out;
  EXPECT_NE(schema.Out.find("field|remarks|STRING|1024\n"), std::string::npos) << schema.Out;
  EXPECT_NE(schema.Out.find("index|idxprimary|id length 20|primary|unique\n"), std::string::npos) << schema.Out;
  EXPECT_NE(schema.Out.find("index|idxplace|place nocase length 20||\n"), std::string::npos) << schema.Out;
  EXPECT_NE(schema.Out.find("constraint|C_PK$id|primary key|idxprimary\n"), std::string::npos) << schema.Out;
  // One line per item, 19 in all: 13 fields, the 5 indexes and the primary key constraint. An
  // extra line fails here even when the searches above succeed.
  EXPECT_EQ(std::count(schema.Out.begin(), schema.Out.end(), '\n'), 13 + 5 + 1);

  const TRun count = Tessql("'.count Contacts'");
  EXPECT_EQ(count.Status, 0);
  EXPECT_EQ(count.Out, "6\n");
  const TRun check = Tessql(".check");
  EXPECT_EQ(check.Status, 0) << check.Out;
  EXPECT_EQ(check.Out, "ok\n");
  EXPECT_NE(Tessql("'.schema Nobody'").Status, 0);
}

TEST_F(TableCheck, ARecordLostFromItsPageIsFoundByBothChecks) {
  DamageFirstRecordPage();
  const TRun check = Tessql(".check");
  EXPECT_NE(check.Status, 0);
  // Clearing the slot bit leaves the page's own record count and the index entries as they were.
  // The page and the indexes therefore contradict what the slots say, and both must be reported.
  EXPECT_NE(check.Out.find("table Contacts: record page"), std::string::npos) << check.Out;
  EXPECT_NE(
      check.Out.find("table Contacts, index idxprimary: an entry names row (page 14, slot 0), which holds no record"),
      std::string::npos)
      << check.Out;
  EXPECT_EQ(check.Out.find("ok\n"), std::string::npos);

  TDatabase db(Name());
  TTesTableCursor& cursor = db.Open("Contacts");
  const std::vector<std::string> problems = db.Tables().GetTableData("Contacts").CheckTable(cursor.Session);
  // The page's count, the total against the state file, and each of the 5 indexes.
  EXPECT_EQ(problems.size(), 1u + 1u + 5u);
  EXPECT_EQ(NativeOf([&] { db.Tables().GetTableData("Contacts").VerifyRecordCount(cursor.Session); }), 0);
}

// The file offsets of the record pages, in page order.
std::vector<size_t> RecordPages(const std::vector<uint8_t>& bytes) {
  constexpr size_t kPage = 4096;
  std::vector<size_t> offsets;
  for (size_t offset = bytes.size() % kPage; offset + kPage <= bytes.size(); offset += kPage) {
    const uint8_t* page = bytes.data() + offset;
    if (TTesPageHeader::HasMagic(page) && TTesPageHeader::Type(page) == ptTableRecord) offsets.push_back(offset);
  }
  return offsets;
}

TEST_F(TableCheck, ARecordPageCopiedOverAnotherGivesKeysTwiceAndEntriesWithoutTheirKeys) {
  std::vector<uint8_t> bytes = testing::ReadAll(Name());
  const std::vector<size_t> pages = RecordPages(bytes);
  // With a single record page there would be nothing to copy over, and pages[1] below would be out
  // of range.
  ASSERT_GE(pages.size(), 2u);
  // Both pages hold the same number of records: the slots the indexes name are
  // all there, only their contents are another page's.
  std::copy_n(bytes.begin() + static_cast<long>(pages[0]), 4096, bytes.begin() + static_cast<long>(pages[1]));
  testing::WriteAll(Name(), bytes);
  const TRun check = Tessql(".check");
  EXPECT_NE(check.Status, 0);
  EXPECT_NE(check.Out.find("table Contacts, index idxprimary: row (page "), std::string::npos) << check.Out;
  // The row with id 1 is on the first record page, so after the copy it exists twice. The index
  // entries made for the second page now point at rows with other keys, which gives the further
  // message about id=1.
  EXPECT_NE(check.Out.find("share the key (id=1) of a unique index"), std::string::npos) << check.Out;
  EXPECT_NE(check.Out.find("does not carry its key (id=1)"), std::string::npos) << check.Out;
  EXPECT_EQ(check.Out.find("ok\n"), std::string::npos) << check.Out;
}

// The row gets an id of its own choosing, whose byte pattern can be searched for in the raw file.
// The bit is flipped in the record, while the index entry keeps the old key.
TEST_F(TableCheck, AFlippedBitInAKeyIsFoundWithTheRowAndItsValue) {
  {
    TDatabase db(Name());
    TTesTableCursor& cursor = db.Open("Contacts");
    TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
    cursor.Buffer = table.NewBuffer();
    TTesVariant id;
    id.SetAsLargeInt(1209);
    table.Layout().SetFieldValue(cursor.Buffer.data(), 0, id);
    SetText(table, cursor, "companyorname", "Flipped");
    ASSERT_TRUE(table.InsertRecord(cursor));
  }
  std::vector<uint8_t> bytes = testing::ReadAll(Name());
  const uint8_t id[] = {0xB9, 0x04, 0x00, 0x00};  // 1209
  // Zero can mean "not found", because a hit lies behind a page header and so never at offset 0.
  size_t found = 0;
  for (size_t offset : RecordPages(bytes)) {
    auto page = bytes.begin() + static_cast<long>(offset + TTesPageHeader::kSize);
    // The search covers one page's data at a time and leaves out the header, so a match cannot run
    // across two pages. std::search returns the end of its range when there is no match.
    auto at = std::search(page, page + 4096 - TTesPageHeader::kSize, std::begin(id), std::end(id));
    if (at != page + 4096 - TTesPageHeader::kSize) {
      found = static_cast<size_t>(at - bytes.begin());
      break;
    }
  }
  ASSERT_NE(found, 0u);
  // The id is stored with its low byte first: 1209 is 0x04B9, hence B9 04 00 00. Byte 3 is the
  // highest, so 0x08 there adds 0x08000000 = 134217728, and 134217728 + 1209 = 134218937.
  bytes[found + 3] ^= 0x08;  // 1209 becomes 134218937
  testing::WriteAll(Name(), bytes);
  const TRun check = Tessql(".check");
  EXPECT_NE(check.Status, 0);
  EXPECT_NE(check.Out.find("table Contacts, index idxprimary: the entry of row (page "), std::string::npos)
      << check.Out;
  EXPECT_NE(check.Out.find("does not carry its key (id=134218937)"), std::string::npos) << check.Out;
  // The other indexes hold the row rightly.
  EXPECT_EQ(check.Out.find("index idxcompanyorname"), std::string::npos) << check.Out;
}

TEST_F(TableCheck, AStrayCopyOfAlterTableIsNamed) {
  {
    TDatabase db(Name());
    // No ALTER TABLE runs here: a table whose name has the suffix is enough for the check to
    // report it.
    db.CreateContacts("Contacts$restructure");
  }
  const TRun check = Tessql(".check");
  EXPECT_NE(check.Status, 0);
  EXPECT_NE(check.Out.find("table 'Contacts$restructure' is a stray copy left by an interrupted ALTER TABLE"),
            std::string::npos)
      << check.Out;
  // A copy's name is a non-empty table name, then the suffix in either case, then optional digits.
  // A bare suffix or letters after it do not count.
  EXPECT_FALSE(IsRestructureCopyName("Contacts"));
  EXPECT_FALSE(IsRestructureCopyName("$restructure"));
  EXPECT_FALSE(IsRestructureCopyName("a$restructurex"));
  EXPECT_TRUE(IsRestructureCopyName("a$Restructure12"));
}

TEST_F(TableCheck, ALeakedPageIsNamedAndTheCheckFails) {
  int32_t leaked = -1;
  {
    TTesDiskPageManager pages;
    bool multiUser = false;
    bool readOnly = false;
    pages.OpenDatabaseFile(Name(), {}, multiUser, false, readOnly);
    // Written by a commit, reached by nothing.
    TTesPageGuard page = pages.NewPage(0, ptTableRecord);
    // The number is read while the guard still holds the page. The guard is then released before
    // the commit and the close.
    leaked = page->PageNo();
    page.Release();
    pages.CommitSession(0);
    pages.CloseDatabaseFile();
  }
  const TRun check = Tessql(".check");
  EXPECT_NE(check.Status, 0);
  EXPECT_NE(check.Out.find("leaked: " + std::to_string(leaked) + "\n"), std::string::npos) << check.Out;
  EXPECT_NE(check.Out.find("1 page(s) leaked"), std::string::npos) << check.Out;
  EXPECT_EQ(check.Out.find("ok\n"), std::string::npos) << check.Out;
}

}  // namespace
}  // namespace engine::tables_test
