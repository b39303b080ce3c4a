/*
 * Checks how two values are ordered, once as variants and once as the raw bytes of record fields.
 * A comparison returns an outcome that keeps the NULL cases apart, and OrderOf reduces it to a
 * sign for sorting. The variant tests cover mixed types, which are first brought to a common type,
 * while the buffer tests pass one type for both sides. The last test runs both routes over the
 * same values and expects equal outcomes, so a change to one route has to be matched in the other.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/common/Exception.h"
#include "engine/common/Variant.h"

namespace engine {
namespace {

TTesVariant Text(std::string_view text, TTesBaseType type = btString) {
  TTesVariant v;
  v.SetAsString(text, type);
  return v;
}
TTesVariant Wide(std::u16string_view text) {
  TTesVariant v;
  v.SetAsWideString(text);
  return v;
}
TTesVariant Int(int32_t value) {
  TTesVariant v;
  v.SetAsInteger(value);
  return v;
}
TTesVariant Null(TTesBaseType type = btUnknown) {
  TTesVariant v;
  v.SetNull(type);
  return v;
}

using R = TTesCompareResult;

// Partial limits how many leading characters count, and 0 compares the whole text. With abcdef and
// abcxyz, 3 gives Equal because both start with abc, and 4 gives Less because d sorts before x.
struct TCase {
  std::string Name;
  TTesVariant A;
  TTesVariant B;
  bool CaseInsensitive;
  int32_t Partial;
  R Expected;
};

// Gives the outcome expected after swapping the operands, so each case can be checked in both
// directions. Equal and BothNull are symmetrical and pass through the default branch unchanged.
R Mirror(R result) {
  switch (result) {
    case R::Less: return R::Greater;
    case R::Greater: return R::Less;
    case R::FirstNull: return R::SecondNull;
    case R::SecondNull: return R::FirstNull;
    default: return result;
  }
}

TEST(VariantCompareTest, OutcomesOfComparison) {
  TTesVariant memoA, memoB, smallInt, shortInt, word, cardinal, single, dbl, currency, yes, no, date, dateTime,
      dateTimeLater, bytesA, bytesB;
  memoA.SetAsString("Main street 1", btMemo);
  memoB.SetAsString("main street 1", btMemo);
  smallInt.SetAsSmallInt(-1);
  shortInt.SetAsShortInt(-1);
  word.SetAsWord(65535);
  cardinal.SetAsCardinal(4000000000u);
  single.SetAsSingle(2.5f);
  dbl.SetAsDouble(2.5);
  currency.SetAsCurrency(2.75);
  yes.SetAsLogical(true);
  no.SetAsLogical(false);
  date.SetAsDate(EncodeDate(2007, 12, 31));
  dateTime.SetAsDateTime({EncodeDate(2007, 12, 31), 0});
  // This is the last millisecond of the previous day. Its time part is larger than that of
  // dateTime, yet it must sort first because the date decides before the time.
  dateTimeLater.SetAsDateTime({EncodeDate(2007, 12, 30), 86399999});
  // The explicit btBytes matters: without a type SetAsBytes makes a BLOB, and two BLOBs cannot be
  // compared.
  bytesA.SetAsBytes({'a', 'b'}, btBytes);
  bytesB.SetAsBytes({'a', 'c'}, btBytes);
  // Text does not follow character codes: apple sorts before Banana, and a before A when nothing
  // else differs. A number beside text is compared as text, so 10 sorts before '9' because '1'
  // comes first. Text beside a date is read as a date instead. NULL stays distinct from 0 and from
  // the empty string.
  const TCase cases[] = {
      {"abc<abd", Text("abc"), Text("abd"), false, 0, R::Less},
      {"a<>A", Text("a"), Text("A"), false, 0, R::Less},
      {"a=A without case", Text("a"), Text("A"), true, 0, R::Equal},
      {"abc=ABC without case", Text("abc"), Text("ABC"), true, 0, R::Equal},
      {"apple<Banana", Text("apple"), Text("Banana"), false, 0, R::Less},
      {"fixed with variable", Text("abc", btFixedChar), Text("abc"), false, 0, R::Equal},
      {"hyphen counts", Text("co-op"), Text("coop"), true, 0, R::Less},
      {"partial", Text("abcdef"), Text("abcxyz"), false, 3, R::Equal},
      {"partial longer", Text("abcdef"), Text("abcxyz"), false, 4, R::Less},
      {"partial shorter text", Text("ab"), Text("abc"), false, 3, R::Less},
      {"wide", Wide(u"\u00E9t\u00E9"), Wide(u"ete"), false, 0, R::Greater},
      {"wide with 8-bit", Wide(u"abc"), Text("ABC"), true, 0, R::Equal},
      {"memo with memo", memoA, memoB, false, 0, R::Greater},
      {"memo with memo without case", memoA, memoB, true, 0, R::Equal},
      {"memo with text", memoA, Text("Main street 2"), false, 0, R::Less},
      {"10 with '9' as text", Int(10), Text("9"), false, 0, R::Less},
      {"10 with 9", Int(10), Int(9), false, 0, R::Greater},
      {"signed widths", smallInt, shortInt, false, 0, R::Equal},
      {"word with smallint", word, smallInt, false, 0, R::Greater},
      {"cardinal with integer", cardinal, Int(-1), false, 0, R::Greater},
      {"single with double", single, dbl, false, 0, R::Equal},
      {"integer with double", Int(2), dbl, false, 0, R::Less},
      {"currency with integer", currency, Int(3), false, 0, R::Less},
      {"false<true", no, yes, false, 0, R::Less},
      {"logical with integer", yes, Int(1), false, 0, R::Equal},
      {"date with date-time", date, dateTime, false, 0, R::Equal},
      {"date word first", dateTimeLater, dateTime, false, 0, R::Less},
      {"text read as a date", Text("2007-12-31"), date, false, 0, R::Equal},
      {"text read as a date-time", Text("2007-12-31 00:00:01"), dateTime, false, 0, R::Greater},
      {"bytes as text", bytesA, bytesB, false, 0, R::Less},
      {"both NULL", Null(), Null(btInteger), false, 0, R::BothNull},
      {"NULL with 0", Null(btInteger), Int(0), false, 0, R::FirstNull},
      {"NULL with ''", Null(btString), Text(""), false, 0, R::FirstNull},
      {"value with NULL", Text(""), Null(), false, 0, R::SecondNull},
      {"NULL with a BLOB", Null(), bytesA, false, 0, R::FirstNull},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.A.Compare(c.B, c.CaseInsensitive, c.Partial), c.Expected);
    EXPECT_EQ(c.B.Compare(c.A, c.CaseInsensitive, c.Partial), Mirror(c.Expected));
  }
}

TEST(VariantCompareTest, NullOrdersBelowEveryValue) {
  EXPECT_EQ(OrderOf(Null().Compare(Null())), 0);
  EXPECT_LT(OrderOf(Null(btInteger).Compare(Int(0))), 0);
  EXPECT_LT(OrderOf(Null(btString).Compare(Text(""))), 0);
  // The lowest 32-bit integer still sorts above NULL. It is written as a subtraction because
  // 2147483648 does not fit in a 32-bit int literal.
  EXPECT_GT(OrderOf(Int(-2147483647 - 1).Compare(Null())), 0);
  EXPECT_EQ(OrderOf(R::Less), -1);
  EXPECT_EQ(OrderOf(R::Equal), 0);
  EXPECT_EQ(OrderOf(R::Greater), 1);
}

TEST(VariantCompareTest, ValuesThatCannotBeCompared) {
  TTesVariant blob, other;
  blob.SetAsBytes({1, 2, 3});
  try {
    // A BLOB and a string have no common type, which gives error 30044 naming both types.
    blob.Compare(Text("abc"));
    FAIL() << "a BLOB compared with a string";
  } catch (const ETesException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 30044);
    EXPECT_STREQ(e.what(), "Cannot compare Incompatible DataTypes: 'BLOB' and 'STRING' - Native error: 30044");
  }
  other.SetAsBytes({1, 2, 3});
  try {
    // Two BLOBs do share a type, so this gets past the common type step and fails later with a
    // different number, 30047.
    blob.Compare(other);
    FAIL() << "two BLOBs compared";
  } catch (const ETesException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 30047);
    EXPECT_STREQ(e.what(), "Unknown DataType: 'BLOB' - Native error: 30047");
  }
  TTesVariant yes, date;
  yes.SetAsLogical(true);
  date.SetAsDate(EncodeDate(2007, 12, 31));
  EXPECT_THROW(yes.Compare(Text("True")), ETesException);
  // A text that is no date cannot be read as one.
  try {
    // A string and a date share the date type, so the failure comes from converting the text and
    // is reported as a cast error.
    Text("tomorrow").Compare(date);
    FAIL() << "no error for a text that is not a date";
  } catch (const ETesException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 30051);
    EXPECT_STREQ(e.what(), "Cannot cast from 'STRING' to 'DATE' - Native error: 30051");
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(VariantCompareTest, RecordFieldBytesCompareWithoutBuildingValues) {
  // This local type hides the TCase declared earlier in the namespace. Its operands are raw bytes
  // instead of variants.
  struct TCase {
    std::string Name;
    TTesBaseType Type;
    std::string A;  // the field's bytes
    std::string B;
    bool CaseInsensitive;
    int32_t Partial;
    TTesCompareResult Expected;
  };
  using std::string;
  // Strings with embedded zeros are built with explicit lengths, as a plain literal would stop at
  // the first zero. Text ends at its zero, so the leftover bytes zzz and aaa play no part.
  // Integers are stored low byte first: the largeint case compares 1 with 4294967296. The byte
  // 0xFF is -1 as a shortint but 255 as a byte, which reverses the outcome against 0.
  const TCase cases[] = {
      {"text ends at its zero", btString, string("abc\0zzz", 7), string("abc\0aaa", 7), false, 0, R::Equal},
      {"case counts", btString, string("abc\0", 4), string("ABC\0", 4), false, 0, R::Less},
      {"case ignored", btString, string("abc\0", 4), string("ABC\0", 4), true, 0, R::Equal},
      {"prefix part", btString, string("Smith & Co, Amste", 17) + string(2, '\0'),
       string("Smith & Co, Amste", 17) + string(2, '\0'), false, 20, R::Equal},
      {"partial", btFixedChar, string("abcd\0", 5), string("abce\0", 5), false, 3, R::Equal},
      {"text without zero", btString, "abd", "abc", false, 0, R::Greater},
      {"wide", btWideString, string("a\0B\0\0\0", 6), string("a\0b\0\0\0", 6), true, 0, R::Equal},
      {"shortint is signed", btShortInt, "\xFF", string("\0", 1), false, 0, R::Less},
      {"byte is unsigned", btByte, "\xFF", string("\0", 1), false, 0, R::Greater},
      {"cardinal is unsigned", btCardinal, "\xFF\xFF\xFF\xFF", string("\0\0\0\x80", 4), false, 0, R::Greater},
      {"largeint low word first", btLargeInt, string("\x01\0\0\0\0\0\0\0", 8), string("\0\0\0\0\x01\0\0\0", 8), false,
       0, R::Less},
      {"any non-zero logical is true", btLogical, string("\x02\0", 2), string("\x01\0", 2), false, 0, R::Equal},
      {"date-time: date word first", btDateTime, string("\x02\0\0\0\0\0\0\0", 8), string("\x01\0\0\0\xFF\xFF\0\0", 8),
       false, 0, R::Greater},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The sizes are passed in bytes, and text lacking a terminating zero ends at that size.
    EXPECT_EQ(CompareBuffers(c.Type, c.A.data(), int32_t(c.A.size()), c.B.data(), int32_t(c.B.size()),
                             c.CaseInsensitive, c.Partial),
              c.Expected);
  }
  const char blob[6] = {};
  try {
    CompareBuffers(btBlob, blob, 6, blob, 6);
    FAIL() << "BLOB bytes compared";
  } catch (const ETesException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 30047);
  }
}

TEST(VariantCompareTest, BufferComparisonAgreesWithValueComparison) {
  std::vector<TTesVariant> values;
  for (const char* text : {"", "a", "A", "apple", "Banana", "banana", "co-op", "coop", "\xE9t\xE9", "ete"}) {
    values.push_back(Text(text));
  }
  for (const double number : {-1.5, 0.0, 2.25, 1e10}) {
    TTesVariant v;
    v.SetAsDouble(number);
    values.push_back(v);
  }
  for (const TTesVariant& a : values) {
    for (const TTesVariant& b : values) {
      // CompareBuffers takes a single type for both sides, so pairs of different types are
      // skipped. What remains is text with text and double with double, including each value
      // against itself.
      if (a.DataType() != b.DataType()) continue;
      for (const bool caseInsensitive : {false, true}) {
        EXPECT_EQ(
            CompareBuffers(a.DataType(), a.Data().data(), a.DataSize(), b.Data().data(), b.DataSize(), caseInsensitive),
            a.Compare(b, caseInsensitive))
            << a.AsString() << " / " << b.AsString();
      }
    }
  }
}

}  // namespace
}  // namespace engine
