// BLOB and memo fields of a live query: values set through the fields are
// stored when the record is posted, read back through the fields, kept when
// other fields change, and dropped with a cancelled edit. BLOB streams read and
// write at any position of a value against an in-memory copy, under each
// algorithm and in a MEMORY table, and refuse what the dataset's state does not
// allow.
#include <random>

#include "engine/sql/Query.h"
#include "engine/storage/DiskTableData.h"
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

std::string Bytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(random() % 4 == 0 ? random() : 'a' + i % 5);
  return bytes;
}

std::string ReadAll(TTesBlobStream& stream) {
  std::string bytes(stream.Size(), '\0');
  stream.Seek(0);
  EXPECT_EQ(stream.Read(bytes.data(), bytes.size()), bytes.size());
  return bytes;
}

// Each case: the column's options and the table (MEMORY keeps values plain).
TEST_F(BlobFields, StreamsReadAndWriteAtAnyPositionAgainstACopy) {
  struct TCase {
    std::string Table;
    std::string Options;
  } cases[] = {
      {"s0", ""},
      {"s1", " BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6 BLOBBLOCKSIZE 3000"},
      {"s2", " BLOBCOMPRESSIONALGORITHM BZIP BLOBCOMPRESSIONMODE 9 BLOBBLOCKSIZE 5000"},
      {"s3", " BLOBCOMPRESSIONALGORITHM PPM BLOBCOMPRESSIONMODE 2 BLOBBLOCKSIZE 4096"},
      {"MEMORY s4", " BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 1"},
  };
  for (const TCase& c : cases) {
    MakeQuery("CREATE TABLE " + c.Table + " (id INTEGER, b BLOB" + c.Options + ")")->ExecSQL();
    std::string model = Bytes(20000, 7);
    std::unique_ptr<TTesQuery> query = MakeQuery("SELECT * FROM " + c.Table);
    query->Open();
    query->Append();
    query->FieldByName("id").SetAsInteger(1);
    {
      std::unique_ptr<TTesBlobStream> stream =
          query->CreateBlobStream(query->FieldByName("b"), TTesBlobStreamMode::Write);
      stream->Write(model.data(), model.size());
    }
    query->Post();
    std::mt19937 random(11);
    for (int step = 0; step < 12; ++step) {
      const std::string where = c.Table + " step " + std::to_string(step);
      query->Edit();
      std::unique_ptr<TTesBlobStream> stream =
          query->CreateBlobStream(query->FieldByName("b"), TTesBlobStreamMode::ReadWrite);
      ASSERT_EQ(stream->Size(), model.size()) << where;
      // a read in the middle of a block, across blocks
      const size_t from = random() % model.size();
      std::string part(std::min<size_t>(7000, model.size() - from), '\0');
      stream->Seek(static_cast<int64_t>(from));
      ASSERT_EQ(stream->Read(part.data(), part.size()), part.size()) << where;
      EXPECT_TRUE(part == model.substr(from, part.size())) << where;
      const uint32_t dice = random() % 4;
      if (dice == 0) {
        const size_t size = random() % (model.size() + 5000);
        stream->SetSize(size);
        model.resize(size, '\0');
      } else {
        // inside, across the end, or past it (the gap reads as zeros)
        const size_t at = random() % (model.size() + (dice == 3 ? 3000 : 0));
        const std::string bytes = Bytes(1 + random() % 9000, static_cast<uint32_t>(step));
        stream->Seek(static_cast<int64_t>(at));
        stream->Write(bytes.data(), bytes.size());
        if (model.size() < at + bytes.size()) model.resize(at + bytes.size(), '\0');
        model.replace(at, bytes.size(), bytes);
      }
      EXPECT_TRUE(ReadAll(*stream) == model) << where;
      query->Post();
      EXPECT_TRUE(stream->Released()) << where;
      EXPECT_TRUE(query->FieldByName("b").AsString() == model) << where;
    }
    // another dataset reads the committed value through a stream of its own
    std::unique_ptr<TTesQuery> reader = MakeQuery("SELECT * FROM " + c.Table);
    reader->Open();
    std::unique_ptr<TTesBlobStream> read = reader->CreateBlobStream(reader->FieldByName("b"), TTesBlobStreamMode::Read);
    EXPECT_TRUE(ReadAll(*read) == model) << c.Table;
    // the disk table keeps the value compressed, the MEMORY table plain
    if (c.Table == "s1") {
      EXPECT_GT(read->CompressionRatio(), 0.0);
    } else if (c.Table == "MEMORY s4") {
      EXPECT_EQ(read->CompressionRatio(), 0.0);
    }
  }
}

TEST_F(BlobFields, StreamsRefuseWhatTheDatasetDoesNotAllow) {
  MakeQuery("CREATE TABLE notes (id INTEGER, b BLOB BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 3)")->ExecSQL();
  MakeQuery("INSERT INTO notes VALUES (1, MIMETOBIN('c3RvcmVk'))")->ExecSQL();
  std::unique_ptr<TTesQuery> query = MakeQuery("SELECT * FROM notes");
  query->Open();
  framework::TField& field = query->FieldByName("b");
  // browse state: reading only
  EXPECT_EQ(NativeOf([&] { query->CreateBlobStream(field, TTesBlobStreamMode::Write); }), 10007);
  std::unique_ptr<TTesBlobStream> reading = query->CreateBlobStream(field, TTesBlobStreamMode::Read);
  EXPECT_EQ(NativeOf([&] { reading->Write("x", 1); }), 10115);
  EXPECT_EQ(NativeOf([&] { query->CreateBlobStream(query->FieldByName("id"), TTesBlobStreamMode::Read); }), 30047);
  // one writing stream per field; a cancel releases it and keeps the stored value
  query->Edit();
  std::unique_ptr<TTesBlobStream> writing = query->CreateBlobStream(field, TTesBlobStreamMode::ReadWrite);
  EXPECT_EQ(NativeOf([&] { query->CreateBlobStream(field, TTesBlobStreamMode::Write); }), 10115);
  writing->Seek(0);
  writing->Write("CHANGED", 7);
  writing->Flush();
  EXPECT_EQ(field.AsString(), "CHANGED");
  query->Cancel();
  auto* disk = dynamic_cast<TTesDiskTableData*>(&query->Cursor()->Table());
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->Blobs()->LiveEntries(), 0u) << "the cancelled value is still held";
  EXPECT_TRUE(writing->Released());
  EXPECT_EQ(NativeOf([&] { writing->Write("y", 1); }), 10007);
  EXPECT_EQ(ReadAll(*writing), "CHANGED");
  writing.reset();
  EXPECT_EQ(field.AsString(), "stored");
  // a dataset that is not live cannot be written
  std::unique_ptr<TTesQuery> dead = MakeQuery("SELECT * FROM notes");
  dead->SetRequestLive(false);
  dead->Open();
  EXPECT_EQ(NativeOf([&] { dead->CreateBlobStream(dead->FieldByName("b"), TTesBlobStreamMode::Write); }), 10106);
  std::unique_ptr<TTesBlobStream> fromDead = dead->CreateBlobStream(dead->FieldByName("b"), TTesBlobStreamMode::Read);
  EXPECT_EQ(ReadAll(*fromDead), "stored");
  // a stream outliving its dataset is released, not left pointing at it
  dead.reset();
  EXPECT_TRUE(fromDead->Released());
}

}  // namespace
}  // namespace engine::datasets_test
