// Auto-increment counters, the values a session remembers, and field defaults.
#include <gtest/gtest.h>

#include <vector>

#include "MetadataTestSupport.h"

namespace engine::test {
namespace {

// Drives the auto-increment counters and defaults of TTesTableMetadata directly on raw record
// buffers, with no table engine involved. Field definitions are built first and moved into the
// metadata by SetFieldDefs; after that the fields are addressed by number. The counter lives in
// the metadata and is shared, while a TTesSequenceValues object keeps what one session last
// received. FillAutoIncValues ties these together: it reads or fills the id in the record, moves
// the counter and updates the session. Failures are caught by Raised and compared by message or
// native error number.
struct TCounterCase {
  const char* What;
  TTesAdvancedType Type;
  int64_t Increment, Initial, Minimum, Maximum;
  bool Cycled;
  std::vector<int64_t> Expected;  // the values handed out, in order
  bool FailsAfter;                // the next call then fails with 20160
};

TEST(AutoInc, CountersAdvanceCycleAndStop) {
  // The counter holds the last value handed out, so the first result is initial plus increment: 10
  // + 5 = 15. Passing the maximum either fails or, when cycled, restarts at the minimum itself:
  // 32767 is followed by 5, not 6. The type's own range applies too, so a byte with maximum 0
  // still ends at 255. For 64 bits, INT64_MAX - 1 plus 2 would overflow and counts as passing the
  // maximum.
  const TCounterCase cases[] = {
      {"defaults", atAutoInc, 1, 0, 0, INT64_MAX, false, {1, 2, 3}, false},
      {"increment 0 still advances", atAutoInc, 0, 0, 0, INT64_MAX, false, {1, 2, 3}, false},
      {"increment and initial value", atAutoIncLargeInt, 5, 10, 0, INT64_MAX, false, {15, 20, 25}, false},
      {"cycled at maximum 3", atAutoInc, 1, 0, 0, 3, true, {1, 2, 3, 0, 1}, false},
      {"cycled to a minimum of 1", atAutoInc, 1, 0, 1, 3, true, {1, 2, 3, 1, 2}, false},
      {"stops at maximum 3", atAutoInc, 1, 0, 0, 3, false, {1, 2, 3}, true},
      {"maximum 0 is no limit", atAutoInc, 1, 100, 0, 0, false, {101, 102}, false},
      {"a byte stops at 255", atAutoIncByte, 1, 253, 0, 0, false, {254, 255}, true},
      {"a small integer stops at 32767", atAutoIncSmallInt, 1, 32766, 0, INT64_MAX, false, {32767}, true},
      {"a small integer cycles at 32767", atAutoIncSmallInt, 1, 32766, 5, 0, true, {32767, 5}, false},
      {"64-bit overflow", atAutoIncLargeInt, 2, INT64_MAX - 3, 0, INT64_MAX, false, {INT64_MAX - 1}, true},
      {"64-bit overflow cycles", atAutoIncLargeInt, 2, INT64_MAX - 3, 7, INT64_MAX, true, {INT64_MAX - 1, 7}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TTesFieldDefs fields;
    fields.AddNew("name", atString, 10);
    fields.AddNew("counter", c.Type).SetAutoInc(c.Increment, c.Initial, c.Minimum, c.Maximum, c.Cycled);
    TTesTableMetadata table("t");
    table.SetFieldDefs(std::move(fields));
    // The initial value is the counter's starting point and is not itself handed out, unless a
    // cycle returns to it.
    EXPECT_EQ(table.AutoIncCounter(1), c.Initial);
    std::vector<int64_t> handedOut;
    for (size_t i = 0; i < c.Expected.size(); ++i) handedOut.push_back(table.NextAutoIncValue(1));
    EXPECT_EQ(handedOut, c.Expected);
    EXPECT_EQ(table.AutoIncCounter(1), c.Expected.back());
    // One call beyond the expected list; a Number of 0 means that nothing was raised.
    const TRaised next = Raised([&] { table.NextAutoIncValue(1); });
    if (c.FailsAfter) {
      EXPECT_EQ(next.Message, "Autoinc max value exceeded for field 'counter' - Native error: 20160");
      EXPECT_EQ(table.AutoIncCounter(1), c.Expected.back());  // a failed call hands out nothing
    } else {
      EXPECT_EQ(next.Number, 0);
    }
  }
}

TEST(AutoInc, FieldNumbersOutsideTheList) {
  TTesTableMetadata table("t");
  TTesFieldDefs fields;
  fields.AddNew("id", atAutoInc);
  table.SetFieldDefs(std::move(fields));
  TTesSequenceValues session;
  // The only field is number 0, so 1 lies just past the end and -1 before the start. Asking for
  // the next value and for the last one report different error numbers.
  EXPECT_EQ(Raised([&] { table.NextAutoIncValue(1); }).Message, "Field #1 not found - Native error: 30402");
  EXPECT_EQ(Raised([&] { table.NextAutoIncValue(-1); }).Number, 30402);
  EXPECT_EQ(Raised([&] { table.LastAutoIncValue(session, 3); }).Message, "Field #3 not found - Native error: 30403");
}

class TContactsRecord : public ::testing::Test {
 protected:
  // The definitions must be in place before NewRecord, which takes the record size and field count
  // from them.
  void SetUp() override {
    BuildContacts(FTable);
    FRecord = NewRecord();
  }
  // Zeroed bytes alone do not make a field empty here; each one is marked null so that
  // FillAutoIncValues sees an id that still has to be generated.
  std::vector<uint8_t> NewRecord() const {
    std::vector<uint8_t> record(static_cast<size_t>(FTable.FieldDefs().MemoryRecordSize()), 0);
    for (int i = 0; i < FTable.FieldDefs().Count(); ++i) TTesFieldDefs::SetFieldNull(record.data(), i, true);
    return record;
  }
  int32_t IdOf(const std::vector<uint8_t>& record) const {
    return platform::ReadI32(record.data() + FTable.FieldDefs()[0].MemoryOffset());
  }
  // Clearing the null mark matters as much as writing the number: with the mark left set, the id
  // would count as missing and be replaced by a generated one.
  void SetId(std::vector<uint8_t>& record, int32_t id) const {
    platform::WriteI32(record.data() + FTable.FieldDefs()[0].MemoryOffset(), id);
    TTesFieldDefs::SetFieldNull(record.data(), 0, false);
  }

  TTesTableMetadata FTable{"contacts"};
  std::vector<uint8_t> FRecord;
};

TEST_F(TContactsRecord, GeneratedAndExplicitIdsMoveTheCounter) {
  TTesSequenceValues session;
  std::vector<int32_t> ids;
  for (int i = 0; i < 7; ++i) {
    auto record = NewRecord();
    FTable.FillAutoIncValues(session, record.data());
    EXPECT_FALSE(TTesFieldDefs::IsFieldNull(record.data(), 0));
    ids.push_back(IdOf(record));
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(FTable.LastAutoIncValue(session, 0), 7);

  // An explicit 100 raises the counter; the next generated id is 101.
  SetId(FRecord, 100);
  FTable.FillAutoIncValues(session, FRecord.data());
  EXPECT_EQ(IdOf(FRecord), 100);
  EXPECT_EQ(FTable.AutoIncCounter(0), 100);
  EXPECT_EQ(FTable.LastAutoIncValue(session, 0), 100);
  // A lower explicit value leaves the counter where it is.
  auto lower = NewRecord();
  SetId(lower, 50);
  // The counter keeps the higher of 100 and 50, but the session remembers the value last stored,
  // even when it is lower.
  FTable.FillAutoIncValues(session, lower.data());
  EXPECT_EQ(FTable.AutoIncCounter(0), 100);
  EXPECT_EQ(FTable.LastAutoIncValue(session, 0), 50);
  auto next = NewRecord();
  // The next id comes from the shared counter, 100 + 1, and not from the session's 50.
  FTable.FillAutoIncValues(session, next.data());
  EXPECT_EQ(IdOf(next), 101);
}

TEST_F(TContactsRecord, LastValueIsPerSession) {
  TTesSequenceValues first;
  TTesSequenceValues second;
  // Before any insert: the counter, 0 for other fields, or the strict failure.
  EXPECT_EQ(FTable.LastAutoIncValue(first, 0), 0);
  // With nothing remembered, the session follows the live counter, so the answer moves from 0 to
  // 41 without an insert. The strict form, with true as its last argument, refuses this fallback.
  FTable.SetAutoIncCounter(0, 41);
  EXPECT_EQ(FTable.LastAutoIncValue(first, 0), 41);
  EXPECT_EQ(FTable.LastAutoIncValue(first, 1), 0);
  EXPECT_EQ(Raised([&] { FTable.LastAutoIncValue(first, 0, true); }).Message,
            "No SequenceLastValue in session for sequence 'id'. Call GetNextVal first - Native error: 30012");

  FTable.FillAutoIncValues(first, FRecord.data());
  auto other = NewRecord();
  FTable.FillAutoIncValues(second, other.data());
  // The second session took 43 from the same counter, yet the first still reports its own 42.
  EXPECT_EQ(FTable.LastAutoIncValue(first, 0, true), 42);
  EXPECT_EQ(FTable.LastAutoIncValue(second, 0, true), 43);
  EXPECT_EQ(FTable.AutoIncCounter(0), 43);
}

TEST(Defaults, FillDefaultsWritesConvertedConstantsAndClearsNull) {
  TTesFieldDefs fields;
  TTesVariant number;
  number.SetAsInteger(42);
  TTesVariant text;
  text.SetAsString("Amsterdam");
  fields.AddNew("count", atSmallInt).SetDefaultValue(number);
  fields.AddNew("place", atString, 20).SetDefaultValue(text);
  fields.AddNew("code", atString, 5).SetDefaultValue(number);  // written as the text "42"
  fields.AddNew("none", atInteger);
  fields.AddNew("notes", atMemo).SetDefaultValue(text);  // BLOB fields keep no default in the record
  TTesTableMetadata table("t");
  table.SetFieldDefs(std::move(fields));
  const TTesFieldDefs& defs = table.FieldDefs();

  // The 0xEE filler shows which bytes FillDefaults writes: padding must turn to zero, and a field
  // it skips keeps the filler.
  std::vector<uint8_t> record(static_cast<size_t>(defs.MemoryRecordSize()), 0xEE);
  for (int i = 0; i < defs.Count(); ++i) TTesFieldDefs::SetFieldNull(record.data(), i, true);
  table.FillDefaults(record.data());

  EXPECT_FALSE(TTesFieldDefs::IsFieldNull(record.data(), 0));
  EXPECT_EQ(platform::ReadI16(record.data() + defs[0].MemoryOffset()), 42);
  EXPECT_FALSE(TTesFieldDefs::IsFieldNull(record.data(), 1));
  const auto* place = reinterpret_cast<const char*>(record.data() + defs[1].MemoryOffset());
  // The field takes 21 bytes in memory for a length of 20: nine letters and twelve zeros. The
  // zeros must overwrite the filler, and reading "42" below up to its terminator relies on the
  // same.
  EXPECT_EQ(std::string(place, static_cast<size_t>(defs[1].MemorySize())), "Amsterdam" + std::string(12, '\0'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + defs[2].MemoryOffset())), "42");
  EXPECT_TRUE(TTesFieldDefs::IsFieldNull(record.data(), 3));
  EXPECT_TRUE(TTesFieldDefs::IsFieldNull(record.data(), 4));
  EXPECT_EQ(record[static_cast<size_t>(defs[4].MemoryOffset())], 0xEE);

  // A default the field cannot hold fails instead of being cut.
  TTesFieldDefs narrow;
  narrow.AddNew("place", atString, 3).SetDefaultValue(text);
  TTesTableMetadata narrowTable("n");
  narrowTable.SetFieldDefs(std::move(narrow));
  std::vector<uint8_t> small(static_cast<size_t>(narrowTable.FieldDefs().MemoryRecordSize()), 0);
  // "Amsterdam" has nine characters and the field holds three.
  EXPECT_EQ(Raised([&] { narrowTable.FillDefaults(small.data()); }).Number, 20056);
}

TEST(FieldDefs, InstallationChecksAndLayout) {
  TTesFieldDefs fields;
  fields.AddNew("Name", atString, 10);
  // Names are compared without regard to case, and the message shows the spelling of the rejected
  // field.
  EXPECT_EQ(Raised([&] { fields.AddNew("NAME", atInteger); }).Message,
            "Duplicate field name NAME - Native error: 10424");
  fields.AddNew("photo", atBlob).SetBlobCompression(caZlib, 1, 0);
  TTesTableMetadata table("t");
  // The block size of 0 is accepted while the list is being built and refused only when it is
  // installed in the table.
  EXPECT_EQ(Raised([&] { table.SetFieldDefs(std::move(fields)); }).Message,
            "BLOB block size should be > 0 for field photo - Native error: 10421");
  // An unusable type is refused by the field's constructor, before any list or table is involved.
  EXPECT_EQ(Raised([] { TTesFieldDef("x", atUnknown); }).Number, 30007);
  EXPECT_EQ(Raised([] { TTesFieldDef("x", static_cast<TTesAdvancedType>(37)); }).Number, 30007);

  // Nine fields take a two-byte null bitmap; a BLOB is 6 bytes on disk and 10 in memory.
  TTesFieldDefs nine;
  for (int i = 0; i < 8; ++i) nine.AddNew("f" + std::to_string(i), atByte);
  nine.AddNew("memo", atMemo);
  TTesTableMetadata wide("w");
  wide.SetFieldDefs(std::move(nine));
  // One bit per field makes nine bits, hence two bytes. The eight byte fields follow at offsets 2
  // to 9, which puts the memo at 10 on disk. The record then ends at 10 + 6 = 16 on disk and 10 +
  // 10 = 20 in memory.
  EXPECT_EQ(wide.FieldDefs().NullBitmapSize(), 2);
  EXPECT_EQ(wide.FieldDefs()[8].DiskOffset(), 10);
  EXPECT_EQ(wide.FieldDefs().DiskRecordSize(), 16);
  EXPECT_EQ(wide.FieldDefs().MemoryRecordSize(), 20);
}

}  // namespace
}  // namespace engine::test
