/*
 * Checks how a record layout, built from a list of field shapes, stores values in a memory buffer,
 * converts the record to its disk form and reads it back. A record starts with a null bitmap, one
 * bit per field, and the field bytes follow in shape order. Buffers pass through InitMemoryRecord
 * before fields are set. One helper drives the round trips, while the other layout tests pin down
 * offsets, bytes and native error codes by hand. The last test covers the six-byte record ID and
 * its conversion to a record number.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/common/Exception.h"
#include "engine/storage/RecordID.h"
#include "engine/storage/RecordLayout.h"
#include "tests/support/TesErrors.h"

namespace engine {
namespace {

using testing::NativeOf;
// Holds a setter instead of a finished value, so the written variant and the expected one are
// built separately from the same recipe.
struct TFieldCase {
  TTesFieldShape Shape;
  std::function<void(TTesVariant&)> Set;
};

TTesVariant Value(const std::function<void(TTesVariant&)>& set) {
  TTesVariant value;
  set(value);
  return value;
}

// One field of every non-BLOB base type, with a value that uses its whole width.
std::vector<TFieldCase> EveryType() {
  return {
      {{btFixedChar, 4}, [](TTesVariant& v) { v.SetAsString("abcd", btFixedChar); }},
      {{btFixedWideChar, 3}, [](TTesVariant& v) { v.SetAsWideString(u"\u00e9\u4e2dx", btFixedWideChar); }},
      {{btString, 10}, [](TTesVariant& v) { v.SetAsString("Zindo", btString); }},
      {{btWideString, 5}, [](TTesVariant& v) { v.SetAsWideString(u"\u0416ab", btWideString); }},
      {{btShortInt}, [](TTesVariant& v) { v.SetAsShortInt(-128); }},
      {{btSmallInt}, [](TTesVariant& v) { v.SetAsSmallInt(-32000); }},
      {{btInteger}, [](TTesVariant& v) { v.SetAsInteger(-2000000000); }},
      {{btLargeInt}, [](TTesVariant& v) { v.SetAsLargeInt(-9000000000000000000LL); }},
      {{btByte}, [](TTesVariant& v) { v.SetAsByte(255); }},
      {{btWord}, [](TTesVariant& v) { v.SetAsWord(65535); }},
      {{btCardinal}, [](TTesVariant& v) { v.SetAsCardinal(4000000000u); }},
      {{btSingle}, [](TTesVariant& v) { v.SetAsSingle(-1.5e-30f); }},
      {{btDouble}, [](TTesVariant& v) { v.SetAsDouble(6.02214076e23); }},
      {{btExtended}, [](TTesVariant& v) { v.SetAsExtended(1.0L / 3.0L); }},
      {{btDate}, [](TTesVariant& v) { v.SetAsDate(EncodeDate(2026, 12, 18)); }},
      {{btTime}, [](TTesVariant& v) { v.SetAsTime(EncodeTime(23, 59, 58, 999)); }},
      {{btDateTime},
       [](TTesVariant& v) {
         v.SetAsDateTime({EncodeDate(1999, 2, 28), EncodeTime(1, 2, 3, 4)});
       }},
      {{btLogical}, [](TTesVariant& v) { v.SetAsLogical(true); }},
      {{btCurrency}, [](TTesVariant& v) { v.SetAsCurrency(-1234.5678); }},
      {{btBytes, 4},
       [](TTesVariant& v) {
         // The zero bytes inside the value would expose a copy that stops at the first zero.
         v.SetAsBytes({0x00, 0xFF, 0x00, 0x7F}, btBytes);
       }},
      {{btVarBytes, 6},
       [](TTesVariant& v) {
         // Three bytes in a field of six: the read must give back the stored length without the
         // unused tail.
         v.SetAsBytes({0x01, 0x02, 0xFE}, btVarBytes);
       }},
  };
}

// Keeps the order of the cases, so index i in the list is also field number i in the layout;
// CheckRoundTrip relies on this.
std::vector<TTesFieldShape> ShapesOf(const std::vector<TFieldCase>& cases) {
  std::vector<TTesFieldShape> shapes;
  for (const TFieldCase& c : cases) shapes.push_back(c.Shape);
  return shapes;
}

// Writes every value (NULL where nullMask says so) into a memory buffer, takes it
// to disk and back into a fresh buffer, and checks what reads back.
void CheckRoundTrip(const std::vector<TFieldCase>& cases, const std::function<bool(size_t)>& isNull) {
  const TTesRecordLayout layout(ShapesOf(cases));
  // The three buffers start with different fill bytes (0xCC, 0xAA, 0x55), so a byte that some step
  // forgets to write can show up when back is compared with memory.
  std::vector<uint8_t> memory(static_cast<size_t>(layout.MemoryRecordSize()), 0xCC);
  layout.InitMemoryRecord(memory.data());
  for (size_t i = 0; i < cases.size(); ++i) {
    TTesVariant value;
    if (isNull(i)) {
      // A NULL still carries a type: the read loop expects DataType() to match the shape for NULL
      // fields too.
      value.SetNull(cases[i].Shape.BaseType);
    } else {
      value = Value(cases[i].Set);
    }
    layout.SetFieldValue(memory.data(), static_cast<int32_t>(i), value);
  }
  std::vector<uint8_t> disk(static_cast<size_t>(layout.DiskRecordSize()), 0xAA);
  layout.MemoryToDisk(memory.data(), disk.data());
  std::vector<uint8_t> back(static_cast<size_t>(layout.MemoryRecordSize()), 0x55);
  layout.DiskToMemory(disk.data(), back.data());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("field " + std::to_string(i) + " of type " + std::string(BaseTypeName(cases[i].Shape.BaseType)));
    const TTesVariant read = layout.FieldValue(back.data(), static_cast<int32_t>(i));
    EXPECT_EQ(read.DataType(), cases[i].Shape.BaseType);
    if (isNull(i)) {
      EXPECT_TRUE(read.IsNull());
      EXPECT_TRUE(TTesRecordLayout::IsNull(disk.data(), static_cast<int32_t>(i)));
    } else {
      // A failed ASSERT leaves CheckRoundTrip at once, so the remaining checks of this call are
      // skipped.
      ASSERT_FALSE(read.IsNull());
      const TTesVariant expected = Value(cases[i].Set);
      // Compares without tolerance, so floating-point values must come back unchanged.
      EXPECT_EQ(read.Data(), expected.Data());
      EXPECT_FALSE(TTesRecordLayout::IsNull(disk.data(), static_cast<int32_t>(i)));
    }
  }
  EXPECT_EQ(back, memory) << "memory -> disk -> memory must give the same buffer";
  // one variant read into again and again, every field in both directions after
  // another, holds exactly what a fresh read gives
  TTesVariant reused;
  // Starting with long text means a read that fails to replace or shrink the old content differs
  // from the fresh one.
  reused.SetAsString("a longer text than any field holds here");
  for (const bool backwards : {false, true}) {
    for (size_t k = 0; k < cases.size(); ++k) {
      // Going both ways gives the inner fields two different predecessors: field 1 is read after
      // field 0, and later after field 2.
      const auto i = static_cast<int32_t>(backwards ? cases.size() - 1 - k : k);
      layout.ReadFieldValue(back.data(), i, reused);
      const TTesVariant fresh = layout.FieldValue(back.data(), i);
      EXPECT_EQ(reused.DataType(), fresh.DataType()) << i;
      EXPECT_EQ(reused.IsNull(), fresh.IsNull()) << i;
      EXPECT_EQ(reused.Data(), fresh.Data()) << i;
    }
  }
}

// With 21 fields the bitmap takes 3 bytes, so the null patterns cross byte borders. The four runs
// use no NULLs, all NULLs, fields 1, 4, 7 and so on up to 19, and the even fields.
TEST(RecordLayout, EveryTypeRoundTripsWithAndWithoutNulls) {
  const std::vector<TFieldCase> cases = EveryType();
  ASSERT_EQ(cases.size(), 21u);
  CheckRoundTrip(cases, [](size_t) { return false; });
  CheckRoundTrip(cases, [](size_t) { return true; });
  CheckRoundTrip(cases, [](size_t i) { return i % 3 == 1; });
  CheckRoundTrip(cases, [](size_t i) { return i % 2 == 0; });
}

TEST(RecordLayout, OffsetsDifferOnlyAfterBlobFields) {
  // 4 fields: bitmap 1 byte; a BLOB takes 6 bytes on disk and 10 in memory.
  const TTesRecordLayout layout({{btInteger}, {btString, 5}, {btMemo}, {btSmallInt}});
  struct TExpected {
    int32_t DiskOffset, MemoryOffset, DiskSize, MemorySize;
  };
  // Fields start at 1, behind the bitmap. The integer takes 4 bytes (1 to 5) and String(5) takes 6
  // (5 to 11). The memo then adds 6 or 10, which puts the small integer at 17 on disk and 21 in
  // memory; its 2 bytes bring the records to 19 and 23.
  const TExpected expected[] = {{1, 1, 4, 4}, {5, 5, 6, 6}, {11, 11, 6, 10}, {17, 21, 2, 2}};
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(layout.Field(i).DiskOffset, expected[i].DiskOffset);
    EXPECT_EQ(layout.Field(i).MemoryOffset, expected[i].MemoryOffset);
    EXPECT_EQ(layout.Field(i).DiskSize, expected[i].DiskSize);
    EXPECT_EQ(layout.Field(i).MemorySize, expected[i].MemorySize);
  }
  EXPECT_EQ(layout.DiskRecordSize(), 19);
  EXPECT_EQ(layout.MemoryRecordSize(), 23);
  EXPECT_TRUE(layout.HasBlobs());
  EXPECT_FALSE(TTesRecordLayout(std::vector<TTesFieldShape>{{btInteger}}).HasBlobs());
  // Valid field numbers are 0 to 3, so 4 is the first one past the end.
  EXPECT_EQ(NativeOf([&] { (void)layout.Field(4); }), 10000);
}

TEST(RecordLayout, SmallRecordHasTheseExactBytes) {
  // 9 fields, so the bitmap takes 2 bytes; fields 2 and 8 are NULL.
  const TTesRecordLayout layout(
      {{btInteger}, {btString, 3}, {btSmallInt}, {btLogical}, {btByte}, {btByte}, {btByte}, {btByte}, {btWord}});
  std::vector<uint8_t> memory(static_cast<size_t>(layout.MemoryRecordSize()));
  // Leaves the fields marked NULL; storing a value clears that field's bit. Fields 2 and 8 are not
  // stored below, so their bits stay set: field 8 is bit 8 % 8 = 0 of byte 8 / 8 = 1.
  layout.InitMemoryRecord(memory.data());
  TTesVariant v;
  v.SetAsInteger(0x01020304);
  layout.SetFieldValue(memory.data(), 0, v);
  v.SetAsString("ab");
  layout.SetFieldValue(memory.data(), 1, v);
  v.SetAsLogical(true);
  layout.SetFieldValue(memory.data(), 3, v);
  for (int32_t i = 4; i < 8; ++i) {
    v.SetAsByte(static_cast<uint8_t>(0xA0 + i));
    layout.SetFieldValue(memory.data(), i, v);
  }
  // The record takes 2 + 4 + 4 + 2 + 2 + 4 + 2 = 20 bytes. Because of the 0xEE fill, the zeros
  // expected in NULL fields and behind the short string must really be written.
  std::vector<uint8_t> disk(static_cast<size_t>(layout.DiskRecordSize()), 0xEE);
  layout.MemoryToDisk(memory.data(), disk.data());
  const std::vector<uint8_t> expected = {
      0x04, 0x01,              // bitmap: field 2 (byte 0 bit 2), field 8 (byte 1 bit 0)
      0x04, 0x03, 0x02, 0x01,  // integer, little-endian
      'a',  'b',  0x00, 0x00,  // String(3): value, then zeros
      0x00, 0x00,              // NULL small integer
      0x01, 0x00,              // logical true
      0xA4, 0xA5, 0xA6, 0xA7,  // four bytes
      0x00, 0x00,              // NULL word
  };
  EXPECT_EQ(disk, expected);
}

TEST(RecordLayout, ValuesThatDoNotFitAreRefusedAndLeaveTheField) {
  const TTesRecordLayout layout({{btString, 3}, {btWideString, 2}, {btVarBytes, 2}, {btBytes, 2}, {btInteger}});
  std::vector<uint8_t> memory(static_cast<size_t>(layout.MemoryRecordSize()));
  layout.InitMemoryRecord(memory.data());
  TTesVariant v;
  v.SetAsString("abc");
  layout.SetFieldValue(memory.data(), 0, v);
  // At this point "abc" fills String(3) exactly and the other fields are NULL. Comparing the whole
  // buffer after each refusal also catches a changed null bit or a partly written value.
  const std::vector<uint8_t> before = memory;
  struct TCase {
    int32_t Field;
    std::function<void(TTesVariant&)> Set;
  };
  const TCase cases[] = {
      {0, [](TTesVariant& x) { x.SetAsString("abcd"); }},
      {1, [](TTesVariant& x) { x.SetAsWideString(u"xyz"); }},
      {2,
       [](TTesVariant& x) {
         x.SetAsBytes({1, 2, 3}, btVarBytes);
       }},
      {3,
       [](TTesVariant& x) {
         x.SetAsBytes({1, 2, 3}, btBytes);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Field);
    EXPECT_EQ(NativeOf([&] { layout.SetFieldValue(memory.data(), c.Field, Value(c.Set)); }), 20056);
    EXPECT_EQ(memory, before);
  }
  // A value of another type is converted into the field's type.
  v.SetAsString("1234");
  layout.SetFieldValue(memory.data(), 4, v);
  EXPECT_EQ(layout.FieldValue(memory.data(), 4).AsInteger(), 1234);
  v.SetAsString("twelve");
  // Text that cannot be converted has its own code, apart from the 20056 for a value that is too
  // long.
  EXPECT_EQ(NativeOf([&] { layout.SetFieldValue(memory.data(), 4, v); }), 30051);
  // The constructor itself must reject a type number it does not know, before any record is built
  // with it.
  const std::vector<TTesFieldShape> unknown = {{static_cast<TTesBaseType>(25)}};
  EXPECT_EQ(NativeOf([&] { TTesRecordLayout bad(unknown); }), 30050);
}

TEST(RecordLayout, BlobFieldsCarryTheirReferenceToDiskAndLoseTheHandle) {
  const TTesRecordLayout layout({{btBlob}, {btInteger}});
  std::vector<uint8_t> memory(static_cast<size_t>(layout.MemoryRecordSize()));
  layout.InitMemoryRecord(memory.data());
  const uint8_t reference[6] = {1, 2, 3, 4, 5, 6};
  layout.SetBlobReference(memory.data(), 0, reference);
  TTesRecordLayout::SetNull(memory.data(), 0, false);
  // The in-memory handle that follows the reference.
  std::memset(memory.data() + layout.Field(0).MemoryOffset + 6, 0x77, 4);
  std::vector<uint8_t> disk(static_cast<size_t>(layout.DiskRecordSize()));
  layout.MemoryToDisk(memory.data(), disk.data());
  // One bitmap byte comes first, so the reference sits in disk bytes 1 to 6.
  EXPECT_EQ(std::vector<uint8_t>(disk.begin() + 1, disk.begin() + 7), std::vector<uint8_t>(reference, reference + 6));
  std::vector<uint8_t> back(static_cast<size_t>(layout.MemoryRecordSize()), 0xFF);
  layout.DiskToMemory(disk.data(), back.data());
  uint8_t read[6] = {};
  layout.BlobReference(back.data(), 0, read);
  EXPECT_EQ(std::memcmp(read, reference, 6), 0);
  // In memory the handle lies at bytes 7 to 10. The buffer was filled with 0xFF, so zeros here
  // show that DiskToMemory clears the handle instead of leaving old content.
  EXPECT_EQ(std::vector<uint8_t>(back.begin() + 7, back.begin() + 11), std::vector<uint8_t>(4, 0));
  // The two access paths exclude each other: FieldValue refuses the BLOB field and BlobReference
  // refuses the integer field, with the same code.
  EXPECT_EQ(NativeOf([&] { (void)layout.FieldValue(back.data(), 0); }), 30047);
  EXPECT_EQ(NativeOf([&] { layout.BlobReference(back.data(), 1, read); }), 30047);
}

TEST(RecordID, SixBytesOrderAndRecordNumbers) {
  uint8_t bytes[6];
  // The page number goes first in four bytes, then the slot in two, both low byte first: 0xA0B0
  // becomes B0 A0.
  TTesRecordID{0x01020304, 0xA0B0}.WriteTo(bytes);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01, 0xB0, 0xA0}));
  EXPECT_EQ(TTesRecordID::ReadFrom(bytes), (TTesRecordID{0x01020304, 0xA0B0}));

  struct TCase {
    TTesRecordID A, B;
    int Expected;
  };
  // The page decides first and the slot breaks ties, so {1, 5} sorts before {2, 0}. Pages compare
  // as signed numbers, which puts -1 before 0.
  const TCase cases[] = {
      {{1, 5}, {2, 0}, -1}, {{2, 0}, {1, 5}, 1},   {{3, 7}, {3, 7}, 0},
      {{3, 1}, {3, 2}, -1}, {{-1, 0}, {0, 0}, -1}, {{7, 65535}, {8, 0}, -1},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(CompareRecordIDs(c.A, c.B), c.Expected) << c.A.PageNo << ":" << c.A.Slot;
  }
  const TTesRecordID id{123456, 1};
  // The number is page times records per page plus slot: 123456 * 2 + 1 = 246913. Going back needs
  // the same records-per-page value and a slot below it.
  EXPECT_EQ(id.RecordNumber(2), 246913);
  EXPECT_EQ(TTesRecordID::FromRecordNumber(246913, 2), id);
  // Large page numbers times N do not wrap.
  const TTesRecordID far{0x7FFFFFF0, 3600};
  EXPECT_EQ(TTesRecordID::FromRecordNumber(far.RecordNumber(3604), 3604), far);
}

}  // namespace
}  // namespace engine
