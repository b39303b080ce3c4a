// BLOB and memo fields of a live query: values set through the fields are
// stored when the record is posted, read back through the fields, kept when
// other fields change, and dropped with a cancelled edit.
#include "engine/sql/Query.h"
#include "tests/engine/sql/datasets/DataSetTestSupport.h"

namespace engine::datasets_test {
namespace {

class BlobFields : public TDataSetTest {
 protected:
  std::unique_ptr<TTesQuery> MakeQuery(const std::string& sql) {
    auto query = std::make_unique<TTesQuery>();
    query->SetDatabaseName("dbZindo");
    query->SetRequestLive(true);
    query->SetSQLText(sql);
    return query;
  }
};

TEST_F(BlobFields, ValuesGoInWithThePostAndComeBackThroughTheFields) {
  MakeQuery(
      "CREATE TABLE notes (id INTEGER, title VARCHAR(20), m MEMO, "
      "b BLOB BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 3)")
      ->ExecSQL();
  const std::string memo(10000, 'm');
  const std::string bytes("\x00\x01\x02 binary \xFF", 12);
  {
    std::unique_ptr<TTesQuery> query = MakeQuery("SELECT * FROM notes");
    query->Open();
    ASSERT_TRUE(query->Live());
    query->Append();
    query->FieldByName("id").SetAsInteger(1);
    query->FieldByName("m").SetAsString(memo);
    query->FieldByName("b").SetAsString(bytes);
    query->Post();
    EXPECT_EQ(query->FieldByName("m").AsString(), memo);
    // another field changes; the BLOBs stay as they are
    query->Edit();
    query->FieldByName("title").SetAsString("first");
    query->Post();
    // a cancelled edit leaves the stored value
    query->Edit();
    query->FieldByName("m").SetAsString("never posted");
    query->Cancel();
    EXPECT_EQ(query->FieldByName("m").AsString(), memo);
  }
  std::unique_ptr<TTesQuery> again = MakeQuery("SELECT * FROM notes");
  again->Open();
  ASSERT_FALSE(again->Eof());
  EXPECT_EQ(again->FieldByName("title").AsString(), "first");
  EXPECT_EQ(again->FieldByName("m").AsString(), memo);
  EXPECT_EQ(again->FieldByName("b").AsString(), bytes);
  again->Edit();
  again->FieldByName("m").SetAsString("");
  again->Post();
  EXPECT_TRUE(again->FieldByName("m").IsNull());
}

}  // namespace
}  // namespace engine::datasets_test
