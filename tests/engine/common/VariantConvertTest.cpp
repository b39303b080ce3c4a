/*
 * Checks what a variant becomes when it is converted from one base type to another, and with which
 * message the conversion fails. Text builds string sources, Converted runs ConvertTo on a copy and
 * hands that copy back, and CastError does the same but returns the exception text. Several tests
 * walk a table of cases. The float and date tests also convert to text and back and compare the
 * stored bytes, so formatting and parsing have to agree. The error table near the end fixes the
 * exact wording, type names included.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "engine/common/Exception.h"
#include "engine/common/Variant.h"

namespace engine {
namespace {

TTesVariant Text(std::string_view text) {
  TTesVariant v;
  v.SetAsString(text);
  return v;
}

// Takes the variant by value, so ConvertTo changes a copy and one source value can serve several
// conversions in a test.
TTesVariant Converted(TTesVariant v, TTesBaseType type) {
  v.ConvertTo(type);
  return v;
}

// Gives the message of the ETesException raised by the conversion. A conversion that succeeds
// gives "no error", which matches no expected message and so fails the comparison. Exceptions of
// other types pass through to the test framework.
std::string CastError(TTesVariant v, TTesBaseType type) {
  try {
    v.ConvertTo(type);
  } catch (const ETesException& e) {
    return e.what();
  }
  return "no error";
}

TEST(VariantConvertTest, LogicalAndText) {
  TTesVariant yes, no;
  yes.SetAsLogical(true);
  no.SetAsLogical(false);
  EXPECT_EQ(Converted(yes, btString).AsString(), "True");
  EXPECT_EQ(Converted(no, btString).AsString(), "False");
  struct TCase {
    const char* Text;
    bool Expected;
  };
  // The word true in any letter case gives true. Other text gives false and raises no error, and
  // blanks are not trimmed, so " true" is false. Numeric text is not read as a number here: "1" is
  // false, although the integer 7 converts to true further down.
  const TCase cases[] = {{"true", true}, {"TRUE", true}, {"True", true},   {"False", false},
                         {"yes", false}, {"1", false},   {" true", false}, {"", false}};
  for (const TCase& c : cases) {
    const TTesVariant logical = Converted(Text(c.Text), btLogical);
    EXPECT_EQ(logical.DataType(), btLogical);
    EXPECT_EQ(logical.AsLogical(), c.Expected) << c.Text;
  }
  EXPECT_EQ(Converted(yes, btInteger).AsInteger(), 1);
  TTesVariant seven;
  seven.SetAsInteger(7);
  EXPECT_TRUE(Converted(seven, btLogical).AsLogical());
}

TEST(VariantConvertTest, NumbersAndText) {
  struct TCase {
    const char* Text;
    TTesBaseType Type;
    int64_t Expected;
  };
  // Blanks around a number and a plus sign are accepted. Fractions round to the nearest integer,
  // with halves going away from zero: "1.6" gives 2 and "-2.5" gives -3. The rows for 255, -128,
  // 4294967295 and the smallest 64-bit value sit on the limits of their types.
  const TCase cases[] = {
      {"42", btInteger, 42},
      {" -7 ", btInteger, -7},
      {"+5", btSmallInt, 5},
      {"1.6", btInteger, 2},
      {"-2.5", btInteger, -3},
      {"255", btByte, 255},
      {"-128", btShortInt, -128},
      {"4294967295", btCardinal, 4294967295LL},
      {"-9223372036854775808", btLargeInt, std::numeric_limits<int64_t>::min()},
  };
  for (const TCase& c : cases) {
    const TTesVariant number = Converted(Text(c.Text), c.Type);
    EXPECT_EQ(number.DataType(), c.Type) << c.Text;
    // AsLargeInt widens the narrower integer types, so one int64_t column can hold the expected
    // value whatever the target type is.
    EXPECT_EQ(number.AsLargeInt(), c.Expected) << c.Text;
  }
  TTesVariant n;
  // Lies outside the 32-bit range, so a conversion to text that passed through a 32-bit integer
  // would show a different number.
  n.SetAsLargeInt(-9000000000LL);
  EXPECT_EQ(Converted(n, btString).AsString(), "-9000000000");
  n.SetAsByte(200);
  EXPECT_EQ(Converted(n, btWideString).AsWideString(), u"200");
  EXPECT_DOUBLE_EQ(Converted(Text("1e-3"), btDouble).AsDouble(), 0.001);
}

TEST(VariantConvertTest, FloatTextReadsBackTheSameNumber) {
  // Includes the smallest subnormal double (5e-324) and the largest finite one, where too few
  // digits or a careless range check would lose the value.
  const double doubles[] = {0.1, 1.0 / 3.0, 1e20, -2.5e-300, 123456789.125, 0.0, 5e-324, 1.7976931348623157e308};
  for (const double value : doubles) {
    TTesVariant v;
    v.SetAsDouble(value);
    const TTesVariant text = Converted(v, btString);
    const TTesVariant back = Converted(text, btDouble);
    // Compares the eight stored bytes instead of the numbers, so a difference in the last bit or
    // in the sign of zero counts as a failure.
    EXPECT_EQ(std::memcmp(back.Data().data(), v.Data().data(), 8), 0) << text.AsString();
  }
  TTesVariant v;
  // The text is short as well as exact: 0.1 must not appear with a long tail of digits, and a
  // whole number has no decimal point.
  v.SetAsDouble(0.1);
  EXPECT_EQ(Converted(v, btString).AsString(), "0.1");
  v.SetAsDouble(100.0);
  EXPECT_EQ(Converted(v, btString).AsString(), "100");
  // A single needs digits chosen for its own precision. Widened to double first, 0.1f would print
  // as roughly 0.10000000149.
  v.SetAsSingle(0.1f);
  EXPECT_EQ(Converted(v, btString).AsString(), "0.1");
  EXPECT_EQ(Converted(Converted(v, btString), btSingle).Data(), v.Data());
  v.SetAsExtended(1.0L / 3.0L);
  EXPECT_EQ(Converted(Converted(v, btString), btExtended).AsExtended(), 1.0L / 3.0L);
  v.SetAsCurrency(19.99);
  EXPECT_EQ(Converted(v, btString).AsString(), "19.99");
}

TEST(VariantConvertTest, DatesAndTimesAndTheirTextForms) {
  TTesVariant date, time, precise, dateTime;
  date.SetAsDate(EncodeDate(2007, 12, 31));
  time.SetAsTime(EncodeTime(13, 5, 9, 0));
  precise.SetAsTime(EncodeTime(13, 5, 9, 250));
  dateTime.SetAsDateTime({EncodeDate(2007, 12, 31), EncodeTime(23, 59, 59, 0)});
  // Each value must give exactly this text, and the text converted to the value's own type must
  // give the same bytes again. Milliseconds appear in the text when they are not zero, as the time
  // and precise rows show.
  struct TCase {
    TTesVariant Value;
    const char* Text;
  };
  const TCase cases[] = {
      {date, "2007-12-31"},
      {time, "13:05:09"},
      {precise, "13:05:09.250"},
      {dateTime, "2007-12-31 23:59:59"},
  };
  for (const TCase& c : cases) {
    const TTesVariant text = Converted(c.Value, btString);
    EXPECT_EQ(text.AsString(), c.Text);
    const TTesVariant back = Converted(text, c.Value.DataType());
    EXPECT_EQ(back.Data(), c.Value.Data()) << c.Text;
  }
  TTesVariant early;
  // Day number 1 is the first of January of year 1, and the year is padded to four digits.
  early.SetAsDate(1);
  EXPECT_EQ(Converted(early, btString).AsString(), "0001-01-01");
  // Between the date kinds.
  EXPECT_EQ(Converted(date, btDateTime).AsDateTime(), (TTesDateTime{EncodeDate(2007, 12, 31), 0}));
  // A date-time splits into its two halves. In the other direction the half that is lacking is
  // filled in: a date gets time 0, and a time gets the day ZeroDateDayNumber.
  EXPECT_EQ(Converted(dateTime, btDate).AsDate(), EncodeDate(2007, 12, 31));
  EXPECT_EQ(Converted(dateTime, btTime).AsTime(), EncodeTime(23, 59, 59, 0));
  EXPECT_EQ(Converted(time, btDateTime).AsDateTime(), (TTesDateTime{ZeroDateDayNumber, EncodeTime(13, 5, 9, 0)}));
  // Texts of other shapes that still say a date or a time.
  EXPECT_EQ(Converted(Text("2007-12-31T08:30"), btDateTime).AsDateTime(),
            (TTesDateTime{EncodeDate(2007, 12, 31), EncodeTime(8, 30, 0, 0)}));
  // Converting a full date-time text to a date drops the time part instead of failing.
  EXPECT_EQ(Converted(Text("2007-12-31 08:30:00"), btDate).AsDate(), EncodeDate(2007, 12, 31));
  // The hour may have one digit and the seconds may be left out.
  EXPECT_EQ(Converted(Text("8:30"), btTime).AsTime(), EncodeTime(8, 30, 0, 0));
  // Numbers count days (and milliseconds for times).
  TTesVariant days;
  days.SetAsInteger(EncodeDate(2000, 2, 29));
  EXPECT_EQ(Converted(days, btDate).AsString(), "2000-02-29");
  // The fraction is a part of a day: 0.75 * 24 hours is 18:00:00. Converting back to double must
  // return the same fraction.
  days.SetAsDouble(EncodeDate(2000, 2, 29) + 0.75);
  EXPECT_EQ(Converted(days, btDateTime).AsString(), "2000-02-29 18:00:00");
  EXPECT_DOUBLE_EQ(Converted(Converted(days, btDateTime), btDouble).AsDouble(), EncodeDate(2000, 2, 29) + 0.75);
}

TEST(VariantConvertTest, WideAndEightBitText) {
  TTesVariant wide;
  wide.SetAsWideString(u"caf\u00E9 \u20AC");
  // The 8-bit form is Windows-1252, where the euro sign is the single byte 0x80 and the accented e
  // is 0xE9. Latin-1 has no euro sign.
  EXPECT_EQ(Converted(wide, btString).AsString(), "caf\xE9 \x80");
  EXPECT_EQ(Converted(Converted(wide, btString), btFixedWideChar).AsWideString(), u"caf\u00E9 \u20AC");
  // Omega has no place in that code page, so it turns into a question mark without an error. That
  // loss cannot be undone by converting back.
  wide.SetAsWideString(u"\u03A9mega");
  EXPECT_EQ(Converted(wide, btFixedChar).AsString(), "?mega");
  TTesVariant memo;
  memo.SetAsString("line 1\r\nline 2", btMemo);
  EXPECT_EQ(Converted(memo, btString).AsString(), "line 1\r\nline 2");
  // 6 + 2 + 6 bytes: the line break counts, but the terminating zero of the memo is not carried
  // into the BLOB.
  EXPECT_EQ(Converted(memo, btBlob).AsBytes().size(), 14u);
  TTesVariant blob;
  blob.SetAsBytes({'S', 'm', 'i', 't', 'h'});
  EXPECT_EQ(Converted(blob, btString).AsString(), "Smith");
  EXPECT_EQ(Converted(blob, btMemo).AsString(), "Smith");
}

TEST(VariantConvertTest, NullStaysNullAndTakesTheType) {
  TTesVariant v;
  // There is no value to cast, so the conversion just changes the type and does not raise the NULL
  // error that the getters raise.
  v.SetNull(btString);
  v.ConvertTo(btInteger);
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataType(), btInteger);
}

TEST(VariantConvertTest, EveryCastError) {
  TTesVariant big, nan, huge, blob, date, time, yes, word, negative, bytes;
  // 300 fits neither target it is tried with: SHORTINT ends at 127 and BYTE at 255.
  big.SetAsInteger(300);
  nan.SetAsDouble(std::nan(""));
  // Finite as a double, but beyond both the 64-bit integers and the largest single, which is about
  // 3.4e38.
  huge.SetAsDouble(1e300);
  blob.SetAsBytes({1});
  date.SetAsDate(EncodeDate(2007, 12, 31));
  time.SetAsTime(1000);
  yes.SetAsLogical(true);
  word.SetAsWord(1);
  negative.SetAsInteger(-1);
  bytes.SetAsBytes({1}, btBytes);
  struct TCase {
    TTesVariant Value;
    TTesBaseType Target;
    const char* Message;
  };
  // The rows cover unreadable text, numbers out of range, impossible dates and times, and pairs of
  // types with no conversion between them. The messages use the engine's own type names, so
  // btDouble appears as FLOAT.
  const TCase cases[] = {
      {Text("abc"), btInteger, "Cannot cast from 'STRING' to 'INTEGER'"},
      {Text("12abc"), btLargeInt, "Cannot cast from 'STRING' to 'LARGEINT'"},
      {Text(""), btDouble, "Cannot cast from 'STRING' to 'FLOAT'"},
      {Text("nan"), btDouble, "Cannot cast from 'STRING' to 'FLOAT'"},
      {big, btShortInt, "Cannot cast from 'INTEGER' to 'SHORTINT'"},
      {big, btByte, "Cannot cast from 'INTEGER' to 'BYTE'"},
      {negative, btWord, "Cannot cast from 'INTEGER' to 'WORD'"},
      {negative, btCardinal, "Cannot cast from 'INTEGER' to 'CARDINAL'"},
      {nan, btInteger, "Cannot cast from 'FLOAT' to 'INTEGER'"},
      {huge, btLargeInt, "Cannot cast from 'FLOAT' to 'LARGEINT'"},
      {huge, btSingle, "Cannot cast from 'FLOAT' to 'SINGLE'"},
      {Text("2007-02-30"), btDate, "Cannot cast from 'STRING' to 'DATE'"},
      {Text("2007-13-01"), btDateTime, "Cannot cast from 'STRING' to 'DATETIME'"},
      {Text("24:00:00"), btTime, "Cannot cast from 'STRING' to 'TIME'"},
      {Text("12:60"), btTime, "Cannot cast from 'STRING' to 'TIME'"},
      {Text("2007-12-31 25:00"), btDateTime, "Cannot cast from 'STRING' to 'DATETIME'"},
      {negative, btDate, "Cannot cast from 'INTEGER' to 'DATE'"},
      {negative, btTime, "Cannot cast from 'INTEGER' to 'TIME'"},
      {time, btDate, "Cannot cast from 'TIME' to 'DATE'"},
      {date, btTime, "Cannot cast from 'DATE' to 'TIME'"},
      {yes, btDate, "Cannot cast from 'LOGICAL' to 'DATE'"},
      {date, btLogical, "Cannot cast from 'DATE' to 'LOGICAL'"},
      {blob, btInteger, "Cannot cast from 'BLOB' to 'INTEGER'"},
      {blob, btLogical, "Cannot cast from 'BLOB' to 'LOGICAL'"},
      {bytes, btDate, "Cannot cast from 'BYTES' to 'DATE'"},
      {word, btBlob, "Cannot cast from 'WORD' to 'BLOB'"},
      {date, btBytes, "Cannot cast from 'DATE' to 'BYTES'"},
      {yes, btVarBytes, "Cannot cast from 'LOGICAL' to 'VARBYTES'"},
  };
  for (const TCase& c : cases) {
    // The table leaves out the common ending, since each of these failures carries the same native
    // error 30051.
    EXPECT_EQ(CastError(c.Value, c.Target), std::string(c.Message) + " - Native error: 30051");
  }
  // A target that is not a usable type gets its own error, 30007, with the type's number in the
  // message. The source "1" would convert to an integer, so the failure comes from the target.
  EXPECT_EQ(CastError(Text("1"), btUnknown), "Unsupported data type '0' - Native error: 30007");
  EXPECT_EQ(CastError(Text("1"), static_cast<TTesBaseType>(25)), "Unsupported data type '25' - Native error: 30007");
  // The getters convert by the same rules.
  EXPECT_THROW(Text("abc").AsInteger(), ETesException);
  EXPECT_THROW(blob.AsDouble(), ETesException);
  EXPECT_EQ(Text(" 12 ").AsInteger(), 12);
}

}  // namespace
}  // namespace engine
