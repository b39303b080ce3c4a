/*
 * Checks the variant as a container: which type, size and bytes each setter stores, and how they
 * survive copying, caller buffers, streams and the framework's own variant type. The data is kept
 * in memory form, so strings include their terminating zero in DataSize while byte types hold just
 * their bytes. NULL is a state beside the type, and a NULL value can still have one. Failures are
 * compared by native error number through NativeErrorOf, and a few tests also fix the message
 * text. Tables of lambdas refill one shared variant, so each setter also has to replace what the
 * previous one left.
 */
#include "engine/common/Variant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

#include "engine/common/Exception.h"

namespace engine {
namespace {

// Runs the call, expects an ETesException and gives its number.
int NativeErrorOf(const std::function<void()>& call) {
  // Only ETesException is caught. Any other exception leaves the helper and fails the test that
  // called it.
  try {
    call();
  } catch (const ETesException& e) {
    return e.NativeErrorCode();
  }
  // Zero stands for a call that raised no engine error. The tests expect nonzero codes, so a
  // missing exception shows up as a mismatch.
  return 0;
}

TEST(VariantTest, ANewValueIsNullWithoutType) {
  const TTesVariant value;
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(value.DataType(), btUnknown);
  EXPECT_EQ(value.TypeName(), "Unknown");
  EXPECT_EQ(value.DataSize(), 0);
  // The getters are listed one by one because each must refuse NULL itself, rather than return a
  // zero or an empty string.
  const std::function<void()> getters[] = {
      [&] { value.AsShortInt(); },   [&] { value.AsSmallInt(); }, [&] { value.AsByte(); },
      [&] { value.AsWord(); },       [&] { value.AsSingle(); },   [&] { value.AsString(); },
      [&] { value.AsWideString(); }, [&] { value.AsLargeInt(); }, [&] { value.AsInteger(); },
      [&] { value.AsCardinal(); },   [&] { value.AsDouble(); },   [&] { value.AsExtended(); },
      [&] { value.AsCurrency(); },   [&] { value.AsLogical(); },  [&] { value.AsDate(); },
      [&] { value.AsTime(); },       [&] { value.AsDateTime(); }, [&] { value.AsBytes(); },
  };
  for (const auto& getter : getters) {
    EXPECT_EQ(NativeErrorOf(getter), 30016);
  }
  // The loop above already requires AsInteger to throw, so this block looks only at the wording.
  try {
    value.AsInteger();
  } catch (const ETesException& e) {
    EXPECT_STREQ(e.what(), "Value is Null - Native error: 30016");
  }
}

TEST(VariantTest, SettersKeepTypeAndValueInTheMemoryForm) {
  TTesVariant v;
  struct TCase {
    std::function<void()> Set;
    TTesBaseType Type;
    int32_t Size;
  };
  // Size is the stored byte count. Text adds its terminator: "abc" takes 4 bytes, an empty string
  // 1, and wide "ab" takes (2 + 1) * 2 = 6. An extended takes 10 bytes, whatever the size of long
  // double on the platform, and a logical takes 2. A date-time is 8, while byte arrays have no
  // terminator.
  const TCase cases[] = {
      {[&] { v.SetAsString("abc", btFixedChar); }, btFixedChar, 4},
      {[&] { v.SetAsString("abc"); }, btString, 4},
      {[&] { v.SetAsString("", btString); }, btString, 1},
      {[&] { v.SetAsString("memo text", btMemo); }, btMemo, 10},
      {[&] { v.SetAsWideString(u"ab", btFixedWideChar); }, btFixedWideChar, 6},
      {[&] { v.SetAsWideString(u"ab"); }, btWideString, 6},
      {[&] { v.SetAsShortInt(-5); }, btShortInt, 1},
      {[&] { v.SetAsSmallInt(-300); }, btSmallInt, 2},
      {[&] { v.SetAsInteger(-70000); }, btInteger, 4},
      {[&] { v.SetAsLargeInt(-5000000000LL); }, btLargeInt, 8},
      {[&] { v.SetAsByte(200); }, btByte, 1},
      {[&] { v.SetAsWord(60000); }, btWord, 2},
      {[&] { v.SetAsCardinal(4000000000u); }, btCardinal, 4},
      {[&] { v.SetAsSingle(1.5f); }, btSingle, 4},
      {[&] { v.SetAsDouble(2.25); }, btDouble, 8},
      {[&] { v.SetAsExtended(3.125L); }, btExtended, 10},
      {[&] { v.SetAsCurrency(12.34); }, btCurrency, 8},
      {[&] { v.SetAsLogical(true); }, btLogical, 2},
      {[&] { v.SetAsDate(EncodeDate(2007, 12, 31)); }, btDate, 4},
      {[&] { v.SetAsTime(EncodeTime(13, 5, 9, 0)); }, btTime, 4},
      {[&] {
         v.SetAsDateTime({EncodeDate(2007, 12, 31), 1000});
       },
       btDateTime, 8},
      {[&] {
         v.SetAsBytes({1, 2, 0, 3}, btBlob);
       },
       btBlob, 4},
      {[&] {
         v.SetAsBytes({1, 2}, btBytes);
       },
       btBytes, 2},
      {[&] {
         v.SetAsBytes({1, 2, 3}, btVarBytes);
       },
       btVarBytes, 3},
  };
  for (const TCase& c : cases) {
    // Runs on the shared variant without clearing it first, so a leftover type or length from the
    // row before would be noticed.
    c.Set();
    // Names the current type in the failure output, since the checks below are the same for all
    // rows.
    SCOPED_TRACE(v.TypeName());
    EXPECT_FALSE(v.IsNull());
    EXPECT_EQ(v.DataType(), c.Type);
    EXPECT_EQ(v.DataSize(), c.Size);
  }
  v.SetAsLargeInt(-5000000000LL);
  EXPECT_EQ(v.AsLargeInt(), -5000000000LL);
  v.SetAsCardinal(4000000000u);
  EXPECT_EQ(v.AsCardinal(), 4000000000u);
  // 60000 fits an unsigned 16-bit word but not a signed one, whose limit is 32767. AsInteger
  // therefore returns it unchanged, while AsSmallInt must throw instead of wrapping to a negative
  // number.
  v.SetAsWord(60000);
  EXPECT_EQ(v.AsInteger(), 60000);
  EXPECT_EQ(v.AsWord(), 60000);
  EXPECT_THROW(v.AsSmallInt(), ETesException);
  // The sign survives widening to a larger signed type, but a negative value has no unsigned form,
  // so AsByte throws.
  v.SetAsShortInt(-5);
  EXPECT_EQ(v.AsShortInt(), -5);
  EXPECT_EQ(v.AsSmallInt(), -5);
  EXPECT_THROW(v.AsByte(), ETesException);
  v.SetAsByte(200);
  EXPECT_EQ(v.AsByte(), 200);
  v.SetAsSingle(1.5f);
  EXPECT_EQ(v.AsSingle(), 1.5f);
  EXPECT_EQ(v.AsDouble(), 1.5);
  v.SetAsExtended(3.125L);
  EXPECT_EQ(v.AsExtended(), 3.125L);
  v.SetAsWideString(u"\u00E9\u03A9");
  EXPECT_EQ(v.AsWideString(), u"\u00E9\u03A9");
  v.SetAsDateTime({EncodeDate(2007, 12, 31), 1000});
  EXPECT_EQ(v.AsDateTime(), (TTesDateTime{EncodeDate(2007, 12, 31), 1000}));
  v.SetAsBytes({1, 2, 0, 3});
  EXPECT_EQ(v.AsBytes(), (std::vector<uint8_t>{1, 2, 0, 3}));
  // The length is passed to std::string because the bytes contain a zero, which would end a plain
  // literal. AsString on a BLOB must keep that zero and the byte after it.
  EXPECT_EQ(v.AsString(), std::string("\x01\x02\x00\x03", 4));
}

TEST(VariantTest, NullOfATypeAndEmptyValues) {
  TTesVariant v;
  v.SetAsInteger(5);
  // Setting NULL over an existing value drops the 5 but leaves a usable type behind.
  v.SetNull(btInteger);
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataType(), btInteger);
  EXPECT_EQ(v.TypeName(), "INTEGER");
  // An empty string has a buffer (its zero byte) and is a value; an empty BLOB has
  // no buffer and is NULL.
  v.SetAsString("");
  EXPECT_FALSE(v.IsNull());
  EXPECT_EQ(v.AsString(), "");
  v.SetAsBytes({});
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataType(), btBlob);
}

TEST(VariantTest, CopyWithAndWithoutType) {
  TTesVariant source;
  source.SetAsString("42");
  TTesVariant typed;
  typed.SetAsInteger(1);
  // With false as second argument the target keeps its own type and the value is converted: the
  // text "42" arrives as the integer 42. The default call further down takes over type and bytes
  // alike.
  typed.CopyFrom(source, false);
  EXPECT_EQ(typed.DataType(), btInteger);
  EXPECT_EQ(typed.AsInteger(), 42);
  TTesVariant exact;
  exact.SetAsInteger(1);
  exact.CopyFrom(source);
  EXPECT_EQ(exact.DataType(), btString);
  EXPECT_EQ(exact.Data(), source.Data());
  TTesVariant untyped;
  // A target without a type has nothing to convert to, so it takes the type of the source even
  // here.
  untyped.CopyFrom(source, false);
  EXPECT_EQ(untyped.DataType(), btString);
  source.SetAsString("x");
  // The copy converts by the ordinary casting rules, so text that is no number raises the cast
  // error 30051.
  EXPECT_EQ(NativeErrorOf([&] { typed.CopyFrom(source, false); }), 30051);
}

TEST(VariantTest, WritesIntoACallersBuffer) {
  TTesVariant v;
  v.SetAsString("abcd");
  char buffer[8];
  // Fills the buffer with a known letter, so that a write past the fifth byte can be seen at
  // buffer[5].
  std::memset(buffer, 'x', sizeof buffer);
  // The text needs 4 characters plus the zero. A size of exactly 5 is enough, and the return value
  // is the number of bytes written.
  EXPECT_EQ(v.WriteToBuffer(buffer, 5), 5);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(buffer[5], 'x');
  EXPECT_EQ(NativeErrorOf([&] { v.WriteToBuffer(buffer, 4); }), 20056);
  try {
    v.WriteToBuffer(buffer, 4);
  } catch (const ETesException& e) {
    EXPECT_STREQ(e.what(), "Buffer size exceeded - Native error: 20056");
  }
  v.SetAsLargeInt(1);
  // One byte short of the 8 that a large integer needs. The exact size on the next line is
  // accepted.
  EXPECT_EQ(NativeErrorOf([&] { v.WriteToBuffer(buffer, 7); }), 20056);
  EXPECT_EQ(v.WriteToBuffer(buffer, 8), 8);
  v.SetNull(btInteger);
  // The buffer is large enough here, so the error is the NULL one and not the size one.
  EXPECT_EQ(NativeErrorOf([&] { v.WriteToBuffer(buffer, 8); }), 30016);
}

TEST(VariantTest, ReadsTheMemoryFormOfARecordField) {
  TTesVariant v;
  // A fixed-length field can hold old bytes behind its text. Reading stops at the first zero, so
  // the stored size is 4 and not the length of the field.
  const char field[] = "abc\0left over";
  v.SetFromBuffer(btString, field, sizeof field);
  EXPECT_EQ(v.AsString(), "abc");
  EXPECT_EQ(v.DataSize(), 4);
  // UTF-16 with the low byte first. The end is a zero unit of two bytes, since single zero bytes
  // also occur inside ordinary letters, and the x behind it is ignored.
  const uint8_t wide[] = {'h', 0, 'i', 0, 0, 0, 'x', 0};
  v.SetFromBuffer(btFixedWideChar, wide, sizeof wide);
  EXPECT_EQ(v.AsWideString(), u"hi");
  // The low byte comes first, so these bytes read as 0x12345678. The fifth byte lies beyond the
  // integer's size and is not used.
  const uint8_t number[] = {0x78, 0x56, 0x34, 0x12, 0xFF};
  v.SetFromBuffer(btInteger, number, sizeof number);
  EXPECT_EQ(v.AsInteger(), 0x12345678);
  EXPECT_EQ(v.DataSize(), 4);
  // A large integer needs 8 bytes and the buffer has 5, so the read is refused.
  EXPECT_EQ(NativeErrorOf([&] { v.SetFromBuffer(btLargeInt, number, sizeof number); }), 20056);
  EXPECT_EQ(NativeErrorOf([&] { v.SetFromBuffer(static_cast<TTesBaseType>(25), number, 4); }), 30466);
  EXPECT_EQ(NativeErrorOf([&] { v.SetFromBuffer(btUnknown, number, 4); }), 30466);
}

TEST(VariantTest, StreamsTypeThenData) {
  // Mixes text, numbers, bytes and a typed NULL, so both the lengths and the NULL flag of the
  // stream form are put to use.
  std::vector<TTesVariant> values(6);
  values[0].SetAsString("Smith & Co");
  values[1].SetAsInteger(-17);
  values[2].SetNull(btDate);
  values[3].SetAsWideString(u"\u03A9");
  values[4].SetAsBytes({0, 1, 2});
  values[5].SetAsExtended(-0.1L);
  std::stringstream stream;
  // The values are written back to back with no separator. Each read must consume exactly its own
  // bytes, or the next header would start in the wrong place.
  for (const TTesVariant& value : values) value.WriteToStream(stream);
  // The header of the first value: type 3, not NULL, 11 bytes.
  const std::string bytes = stream.str();
  // One byte of type, one byte of NULL flag and four bytes of size, low byte first. The size 11 is
  // the 10 characters of the text plus its zero.
  EXPECT_EQ(bytes.substr(0, 6), std::string("\x03\x00\x0B\x00\x00\x00", 6));
  for (const TTesVariant& expected : values) {
    TTesVariant read;
    read.ReadFromStream(stream);
    EXPECT_EQ(read.DataType(), expected.DataType());
    EXPECT_EQ(read.IsNull(), expected.IsNull());
    EXPECT_EQ(read.Data(), expected.Data());
  }
  TTesVariant read;
  // All six values have been read, so the next read finds no header and reports a read error
  // instead of giving a NULL.
  EXPECT_EQ(NativeErrorOf([&] { read.ReadFromStream(stream); }), 10090);

  // Eight bytes hold the 6-byte header and 2 of the 11 data bytes it announces.
  std::stringstream shortData(bytes.substr(0, 8));
  EXPECT_EQ(NativeErrorOf([&] { read.ReadFromStream(shortData); }), 10090);
  // Type 0x19 is 25, which is not a valid base type. The size and the data byte agree with each
  // other, so the type alone is at fault.
  std::stringstream badType(std::string("\x19\x00\x01\x00\x00\x00\x00", 7));
  EXPECT_EQ(NativeErrorOf([&] { read.ReadFromStream(badType); }), 30466);
  // An integer whose size does not fit its type is damage, not a value.
  std::stringstream badSize(std::string("\x07\x00\x02\x00\x00\x00\x01\x02", 8));
  EXPECT_EQ(NativeErrorOf([&] { read.ReadFromStream(badSize); }), 10090);
  // A huge size in a short stream fails without reading further.
  std::stringstream hugeSize(std::string("\x12\x00\xFF\xFF\xFF\x7F\x01", 7));
  EXPECT_EQ(NativeErrorOf([&] { read.ReadFromStream(hugeSize); }), 10090);
}

TEST(VariantTest, FrameworkVariantsBothWays) {
  TTesVariant v;
  struct TCase {
    std::function<void()> Set;
    uint16_t Kind;
  };
  // Pairs each setter with the kind the framework variant must report. The payload then goes back
  // through FromVarValue, where the kind alone has to lead to the original base type. Bytes travel
  // as an array of varByte, and a date-time as varDate.
  const TCase cases[] = {
      {[&] { v.SetAsString("abc"); }, varString},
      {[&] { v.SetAsWideString(u"abc"); }, varOleStr},
      {[&] { v.SetAsShortInt(-1); }, varShortInt},
      {[&] { v.SetAsSmallInt(-2); }, varSmallint},
      {[&] { v.SetAsInteger(-3); }, varInteger},
      {[&] { v.SetAsLargeInt(-4); }, varInt64},
      {[&] { v.SetAsByte(5); }, varByte},
      {[&] { v.SetAsWord(6); }, varWord},
      {[&] { v.SetAsCardinal(7); }, varLongWord},
      {[&] { v.SetAsSingle(0.5f); }, varSingle},
      {[&] { v.SetAsDouble(0.25); }, varDouble},
      {[&] { v.SetAsCurrency(1.75); }, varCurrency},
      {[&] { v.SetAsLogical(true); }, varBoolean},
      {[&] {
         v.SetAsBytes({9, 8});
       },
       varArray | varByte},
      {[&] {
         v.SetAsDateTime({EncodeDate(2007, 12, 31), 43200000});
       },
       varDate},
      {[&] { v.SetNull(btInteger); }, varNull},
  };
  for (const TCase& c : cases) {
    c.Set();
    SCOPED_TRACE(v.TypeName());
    const TVarValue outside = v.ToVarValue();
    EXPECT_EQ(outside.VarType, c.Kind);
    TTesVariant back;
    back.FromVarValue(outside);
    EXPECT_EQ(back.IsNull(), v.IsNull());
    // A NULL travels as varNull, which does not name a base type, so type and data are compared
    // for real values only.
    if (!v.IsNull()) {
      EXPECT_EQ(back.DataType(), v.DataType());
      EXPECT_EQ(back.Data(), v.Data());
    }
  }
  // The framework's date-time counts days from 30 December 1899.
  v.SetAsDateTime({EncodeDate(1900, 1, 1), 43200000});
  // 1 January 1900 is two days after that start, and 43200000 milliseconds are half a day, which
  // makes 2.5.
  EXPECT_DOUBLE_EQ(std::get<double>(v.ToVarValue().Payload), 2.5);

  for (const uint16_t kind :
       {uint16_t(varDispatch), uint16_t(varError), uint16_t(varUnknown), uint16_t(varArray | varInteger)}) {
    // The same kinds are refused by both functions but under different numbers: 30113 when a value
    // is read and 30114 when only the type is looked up. An array of integers is refused although
    // an array of bytes is accepted.
    EXPECT_EQ(NativeErrorOf([&] { v.FromVarValue(TVarValue{kind, {}}); }), 30113) << kind;
    EXPECT_EQ(NativeErrorOf([&] { BaseTypeOfVarType(kind); }), 30114) << kind;
  }
  try {
    v.FromVarValue(TVarValue{varDispatch, {}});
  } catch (const ETesException& e) {
    EXPECT_STREQ(e.what(), "Unsupported Variant Type Dispatch - Native error: 30113");
  }
  EXPECT_EQ(BaseTypeOfVarType(varOleStr), btWideString);
  // A payload that does not fit its kind is refused rather than cut.
  EXPECT_EQ(NativeErrorOf([&] { v.FromVarValue(TVarValue{varByte, int64_t{300}}); }), 30051);
  // A payload of the wrong sort, here text under an integer kind, counts as an unsupported
  // variant. The out-of-range number above is a cast error instead.
  EXPECT_EQ(NativeErrorOf([&] { v.FromVarValue(TVarValue{varInteger, std::string("x")}); }), 30113);
}

}  // namespace
}  // namespace engine
