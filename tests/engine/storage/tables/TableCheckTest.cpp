// The table checks, through the table data and through tessql's .schema, .count
// and .check, on a sound table and on one whose record page was damaged.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/storage/PageHeader.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Crc32.h"
#include "tests/engine/storage/tables/TablesTestSupport.h"

namespace engine::tables_test {
namespace {

using testing::TTestFolder;

struct TRun {
  int Status = -1;
  std::string Out;
};

class TableCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    TDatabase db(Name());
    db.CreateContacts();
    TTesTableCursor& cursor = db.Open("Contacts");
    TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(InsertContact(table, cursor, "Firm " + std::to_string(i), "Bern"));
  }
  std::string Name() const { return FFolder.File("zindo_db.tdb"); }

  TRun Tessql(const std::string& arguments) {
    const char* dir = std::getenv("ZINDO_BINARY_DIR");
    const std::string binary = std::string(dir && *dir ? dir : ZINDO_BINARY_DIR) + "/tools/tessql/tessql";
    const std::string out = FFolder.File("stdout");
    const int raw = std::system((binary + " " + Name() + " " + arguments + " >" + out + " 2>&1 </dev/null").c_str());
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text.str()};
  }

  // Clears the first used slot bit of the first record page, as damage would,
  // keeping the page's checksum right so that only the table check can tell.
  void DamageFirstRecordPage() {
    std::vector<uint8_t> bytes = testing::ReadAll(Name());
    constexpr size_t kPage = 4096;
    // Pages follow the file header: the file is that header and whole pages.
    for (size_t offset = bytes.size() % kPage; offset + kPage <= bytes.size(); offset += kPage) {
      uint8_t* page = bytes.data() + offset;
      if (!TTesPageHeader::HasMagic(page) || TTesPageHeader::Type(page) != ptTableRecord) continue;
      uint8_t* data = page + TTesPageHeader::kSize;
      ASSERT_NE(data[0] & 1, 0);
      data[0] = static_cast<uint8_t>(data[0] & ~1);
      TTesPageHeader::SetDataCrc(page, platform::Crc32(data, kPage - TTesPageHeader::kSize));
      testing::WriteAll(Name(), bytes);
      return;
    }
    FAIL() << "no record page";
  }

  TTestFolder FFolder;
};

TEST_F(TableCheck, SchemaCountAndCheckOfASoundTable) {
  const TRun schema = Tessql("'.schema contacts'");
  ASSERT_EQ(schema.Status, 0) << schema.Out;
  EXPECT_NE(schema.Out.find("field|id|AUTOINC|0\n"), std::string::npos) << schema.Out;
  EXPECT_NE(schema.Out.find("field|remarks|STRING|1024\n"), std::string::npos) << schema.Out;
  EXPECT_NE(schema.Out.find("index|idxprimary|id length 20|primary|unique\n"), std::string::npos) << schema.Out;
  EXPECT_NE(schema.Out.find("index|idxplace|place nocase length 20||\n"), std::string::npos) << schema.Out;
  EXPECT_NE(schema.Out.find("constraint|C_PK$id|primary key|idxprimary\n"), std::string::npos) << schema.Out;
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
  EXPECT_NE(check.Out.find("table Contacts: record page"), std::string::npos) << check.Out;
  EXPECT_NE(check.Out.find("table Contacts, index idxprimary: 6 entries for 5 records"), std::string::npos)
      << check.Out;
  EXPECT_EQ(check.Out.find("ok\n"), std::string::npos);

  TDatabase db(Name());
  TTesTableCursor& cursor = db.Open("Contacts");
  const std::vector<std::string> problems = db.Tables().GetTableData("Contacts").CheckTable(cursor.Session);
  // The page's count, the total against the state file, and each of the 5 indexes.
  EXPECT_EQ(problems.size(), 1u + 1u + 5u);
  EXPECT_EQ(NativeOf([&] { db.Tables().GetTableData("Contacts").VerifyRecordCount(cursor.Session); }), 0);
}

}  // namespace
}  // namespace engine::tables_test
