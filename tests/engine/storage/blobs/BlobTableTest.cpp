// BLOB fields of a disk table against an in-memory copy: values of random sizes
// stored, rewritten, emptied and deleted under each algorithm, inside and
// outside transactions, committed and rolled back, across reopens of the file,
// with the whole-file check clean after every step.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "engine/storage/Compression.h"
#include "engine/storage/DatabaseCheck.h"
#include "engine/storage/blobs/CompressedBlobStream.h"
#include "tests/engine/storage/tables/TablesTestSupport.h"

namespace engine::tables_test {
namespace {

using testing::TTestFolder;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer slows the run, so sizes and steps are smaller here. RandomSize takes a
// remainder by a fraction of kLargest, which must not come out as zero.
constexpr size_t kLargest = 200000;
constexpr int kSteps = 15;
#else
constexpr size_t kLargest = 1200000;
constexpr int kSteps = 30;
#endif

// The same size and seed give the same bytes, so a test can rebuild an expected value instead of
// keeping it. About one byte in four is random and the rest cycle through 'a' to 'g', which leaves
// something to compress but not everything.
std::vector<uint8_t> Value(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(random() % 4 == 0 ? random() : 'a' + i % 7);
  return bytes;
}

// The tests address the fields by position: 0 is the id, 1 the BLOB, 2 the memo. The two block
// sizes differ, so equal values are cut differently: 200000 bytes make four blocks of 65536 but
// two of 100000.
void CreateBlobTable(TDatabase& db, uint8_t algorithm, uint8_t mode) {
  TTesFieldDefs fields;
  fields.AddNew("id", atInteger, 0);
  fields.AddNew("b", atBlob, 0).SetBlobCompression(algorithm, mode, 65536);
  fields.AddNew("m", atMemo, 0).SetBlobCompression(algorithm, mode, 100000);
  TTesTableCursor cursor;
  db.Tables().CreateTableData("blobs").CreateTable(cursor, std::move(fields), TTesConstraintDefs(), TTesIndexDefs());
}

// An empty string means a clean file; otherwise the text itself shows up in the failed assertion.
// Leaked pages are reported apart from the problems, so both have to be looked at.
std::string CheckText(TDatabase& db) {
  const TTesCheckReport report = CheckWholeDatabase(db.Data().Pages());
  std::string text;
  for (const std::string& problem : report.Problems) text += problem + "\n";
  if (!report.Leaked.empty()) text += std::to_string(report.Leaked.size()) + " pages leaked\n";
  return text;
}

using TModel = std::map<int32_t, std::pair<std::vector<uint8_t>, std::vector<uint8_t>>>;

// Every row of the table, read back, against the model.
void ExpectRows(TDatabase& db, const TModel& model, const std::string& where) {
  TTesDiskTableData& table = db.Tables().GetTableData("blobs");
  TTesTableCursor& cursor = db.Open("blobs");
  TModel read;
  for (auto r = table.GetRecord(cursor, TTesNavigateDirection::First); r == grFound;
       r = table.GetRecord(cursor, TTesNavigateDirection::Next)) {
    const int32_t id = table.Layout().FieldValue(cursor.Buffer.data(), 0).AsInteger();
    read[id] = {table.ReadBlobValue(cursor.Session, cursor.Buffer.data(), 1),
                table.ReadBlobValue(cursor.Session, cursor.Buffer.data(), 2)};
    // An empty value and a null field are the same thing here: the null flag has to be set exactly
    // when the value read back has no bytes.
    EXPECT_EQ(TTesRecordLayout::IsNull(cursor.Buffer.data(), 1), read[id].first.empty()) << where;
  }
  db.Close(cursor);
  EXPECT_EQ(read.size(), model.size()) << where;
  for (const auto& [id, values] : model) {
    auto found = read.find(id);
    // A fatal failure leaves only this function; the calling test goes on.
    ASSERT_NE(found, read.end()) << where << " row " << id;
    EXPECT_TRUE(found->second.first == values.first) << where << " row " << id << " BLOB";
    EXPECT_TRUE(found->second.second == values.second) << where << " row " << id << " memo";
  }
}

// Scans from the first row, as the table has no index. On true the cursor stands on the row with
// its record in cursor.Buffer, ready for an update, a delete or a BLOB read.
bool GotoId(TTesDiskTableData& table, TTesTableCursor& cursor, int32_t id) {
  for (auto r = table.GetRecord(cursor, TTesNavigateDirection::First); r == grFound;
       r = table.GetRecord(cursor, TTesNavigateDirection::Next)) {
    if (table.Layout().FieldValue(cursor.Buffer.data(), 0).AsInteger() == id) return true;
  }
  return false;
}

// Mixes empty, tiny, middling and large values, so that rewriting a row often moves its value
// between the small and the large page form. Only the last case uses largest, which must be above
// zero; the others have fixed ranges.
size_t RandomSize(std::mt19937& random, size_t largest) {
  switch (random() % 6) {
    case 0: return 0;
    case 1: return random() % 100;
    case 2: return 4000 + random() % 100;  // around the small limit
    case 3: return random() % 60000;
    case 4: return random() % 300000;
    default: return random() % largest;
  }
}

struct TSetting {
  uint8_t Algorithm;
  uint8_t Mode;
  // the slow coders get smaller values
  size_t Largest = kLargest;
};

class BlobTableModelTest : public ::testing::TestWithParam<TSetting> {};

// The map committed is what the file must hold between steps, while model is the working copy that
// a step changes along with the table. The random sequence is seeded from the setting, for example
// 302 for PPM in mode 2, so a failing step comes back on the next run.
TEST_P(BlobTableModelTest, KeepsWhatTheModelKeeps) {
  const TSetting setting = GetParam();
  TTestFolder folder;
  const std::string file = folder.File("blobs.tdb");
  std::mt19937 random(setting.Algorithm * 100 + setting.Mode);
  TModel committed;
  auto db = std::make_unique<TDatabase>(file);
  CreateBlobTable(*db, setting.Algorithm, setting.Mode);
  int32_t nextId = 1;
  for (int step = 0; step < kSteps; ++step) {
    const std::string where = "step " + std::to_string(step);
    const bool transaction = random() % 3 == 0;
    // About one step in six is rolled back. The second draw happens only inside a transaction, so
    // reordering these conditions changes every later step of the sequence.
    const bool rollback = transaction && random() % 2 == 0;
    TModel model = committed;
    TTesDiskTableData& table = db->Tables().GetTableData("blobs");
    TTesTableCursor& cursor = db->Open("blobs");
    if (transaction) db->Tables().StartTransaction(cursor.Session);
    const int changes = transaction ? 3 : 1;
    for (int c = 0; c < changes; ++c) {
      // 0 to 3 inserts, 4 to 7 updates (7 rewrites both fields) and 8 or 9 deletes. An empty model
      // forces an insert, which also keeps the remainder by model.size() below from dividing by
      // zero.
      const uint32_t dice = random() % 10;
      const uint32_t seed = random();
      if (model.empty() || dice < 4) {
        const int32_t id = nextId++;
        // Braces evaluate left to right, so the two size draws keep their order under any
        // compiler; plain function arguments would not promise that.
        model[id] = {Value(RandomSize(random, setting.Largest), seed),
                     Value(RandomSize(random, setting.Largest), seed + 1)};
        cursor.Buffer = table.NewBuffer();
        TTesVariant key;
        key.SetAsInteger(id);
        table.Layout().SetFieldValue(cursor.Buffer.data(), 0, key);
        table.SetBlobValue(cursor, cursor.Buffer.data(), 1, model[id].first);
        table.SetBlobValue(cursor, cursor.Buffer.data(), 2, model[id].second);
        ASSERT_TRUE(table.InsertRecord(cursor)) << where;
      } else {
        auto row = std::next(model.begin(), static_cast<long>(random() % model.size()));
        ASSERT_TRUE(GotoId(table, cursor, row->first)) << where;
        if (dice < 8) {
          // one field or both, the other kept as it is
          const bool both = dice == 7;
          row->second.first = Value(RandomSize(random, setting.Largest), seed);
          table.SetBlobValue(cursor, cursor.Buffer.data(), 1, row->second.first);
          if (both) {
            row->second.second = Value(RandomSize(random, setting.Largest), seed + 1);
            table.SetBlobValue(cursor, cursor.Buffer.data(), 2, row->second.second);
          }
          ASSERT_TRUE(table.UpdateRecord(cursor)) << where;
        } else {
          ASSERT_TRUE(table.DeleteRecord(cursor)) << where;
          // Erased last, because row points into the model and its key was needed to find the
          // record.
          model.erase(row);
        }
      }
    }
    if (transaction) {
      if (rollback) {
        db->Tables().Rollback(cursor.Session);
      } else {
        db->Tables().Commit(cursor.Session, false);
      }
    }
    // After a rollback the working copy is simply dropped. Ids handed out in it are not used
    // again, so a row that wrongly survived would show up as an extra one.
    if (!rollback) committed = model;
    db->Close(cursor);
    ASSERT_EQ(CheckText(*db), "") << where;
    ExpectRows(*db, committed, where);
    if (random() % 4 == 0) {
      // The old database has to be gone before the new one opens the file; assigning the new
      // pointer directly would build it while the old one was still open.
      db.reset();
      db = std::make_unique<TDatabase>(file);
      ExpectRows(*db, committed, where + " after reopening");
    }
  }
  // emptying and dropping the table give every BLOB page back
  {
    TTesTableCursor& cursor = db->Open("blobs");
    db->Tables().GetTableData("blobs").EmptyTable(cursor);
    db->Close(cursor);
  }
  EXPECT_EQ(CheckText(*db), "");
  ExpectRows(*db, {}, "emptied");
  {
    // The table is empty by now, so a row with a 50000-byte BLOB goes in first; otherwise dropping
    // the table would have no BLOB pages to give back.
    TTesTableCursor& cursor = db->Open("blobs");
    TTesDiskTableData& table = db->Tables().GetTableData("blobs");
    cursor.Buffer = table.NewBuffer();
    table.SetBlobValue(cursor, cursor.Buffer.data(), 1, Value(50000, 1));
    ASSERT_TRUE(table.InsertRecord(cursor));
    table.DropTable(cursor);
  }
  EXPECT_EQ(CheckText(*db), "");
}

// The algorithm number indexes the names, so their order must follow the constants and a new
// algorithm needs an entry. The results, such as PpmMode2, must be unique and free of punctuation
// for GoogleTest.
std::string SettingName(const ::testing::TestParamInfo<TSetting>& info) {
  const char* names[] = {"None", "Zlib", "Bzip", "Ppm"};
  return std::string(names[info.param.Algorithm]) + "Mode" + std::to_string(info.param.Mode);
}

INSTANTIATE_TEST_SUITE_P(Algorithms, BlobTableModelTest,
                         ::testing::Values(TSetting{caNone, 0}, TSetting{caZlib, 1}, TSetting{caZlib, 9, kLargest / 3},
                                           TSetting{caBzip, 9}, TSetting{caPPM, 2, kLargest / 10}),
                         SettingName);

// A damaged block leaves its value unread with the block's number, and the
// rest of the file readable.
TEST(BlobTableTest, ADamagedBlockFailsItsValueOnly) {
  TTestFolder folder;
  const std::string file = folder.File("damaged.tdb");
  std::vector<uint8_t> marker = Value(20000, 5);
  {
    // The scope closes the database, so that the file can be read and altered as plain bytes
    // afterwards.
    TDatabase db(file);
    CreateBlobTable(db, caZlib, 6);
    TTesDiskTableData& table = db.Tables().GetTableData("blobs");
    TTesTableCursor& cursor = db.Open("blobs");
    for (int32_t id = 1; id <= 2; ++id) {
      cursor.Buffer = table.NewBuffer();
      TTesVariant key;
      key.SetAsInteger(id);
      table.Layout().SetFieldValue(cursor.Buffer.data(), 0, key);
      table.SetBlobValue(cursor, cursor.Buffer.data(), 1, id == 1 ? marker : Value(30000, 6));
      ASSERT_TRUE(table.InsertRecord(cursor));
    }
  }
  // the first value's stored bytes: find its block header's CRC in the file
  std::vector<uint8_t> bytes = testing::ReadAll(file);
  // Encoding again with the settings of field 1 gives the bytes that were stored. The 20000 bytes
  // fit one block, and its first 20 bytes are the block header, enough to find the value in the
  // file.
  const std::vector<uint8_t> stored = TTesCompressedBLOBStream::Encode(caZlib, 6, 65536, marker).Bytes;
  auto at = std::search(bytes.begin(), bytes.end(), stored.begin(), stored.begin() + 20);
  ASSERT_NE(at, bytes.end());
  *(at + 8) ^= 0xFF;  // the CRC
  testing::WriteAll(file, bytes);

  TDatabase db(file);
  TTesDiskTableData& table = db.Tables().GetTableData("blobs");
  TTesTableCursor& cursor = db.Open("blobs");
  ASSERT_TRUE(GotoId(table, cursor, 1));
  // The compressed bytes and the sizes are untouched, so decoding gets as far as comparing the
  // checksum and fails with 10089, not with 10087 or 10088 as for those kinds of damage.
  EXPECT_EQ(NativeOf([&] { table.ReadBlobValue(cursor.Session, cursor.Buffer.data(), 1); }), 10089);
  ASSERT_TRUE(GotoId(table, cursor, 2));
  EXPECT_EQ(table.ReadBlobValue(cursor.Session, cursor.Buffer.data(), 1), Value(30000, 6));
}

}  // namespace
}  // namespace engine::tables_test
