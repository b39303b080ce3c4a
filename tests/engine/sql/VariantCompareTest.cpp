#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/sql/Exception.h"
#include "engine/sql/Variant.h"

namespace engine {
namespace {

// The type argument lets a case store the same characters as fixed-length text, to show that the
// text kind does not affect the order.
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
// A NULL may still carry a type. The default btUnknown gives an untyped one, so that the cases can
// pair typed with untyped NULLs.
TTesVariant Null(TTesBaseType type = btUnknown) {
  TTesVariant v;
  v.SetNull(type);
  return v;
}

using R = TTesCompareResult;

// One comparison with its outcome. Partial is the number of leading characters that count, and 0
// compares the whole text: "abcdef" and "abcxyz" are equal for 3 but not for 4.
struct TCase {
  std::string Name;
  TTesVariant A;
  TTesVariant B;
  bool CaseInsensitive;
  int32_t Partial;
  R Expected;
};

// Gives the outcome expected when the operands change places. Equal and BothNull read the same
// from either side and pass through the default branch, so a new one-sided outcome would need its
// own case here.
R Mirror(R result) {
  switch (result) {
    case R::Less:
      return R::Greater;
    case R::Greater:
      return R::Less;
    case R::FirstNull:
      return R::SecondNull;
    case R::SecondNull:
      return R::FirstNull;
    default:
      return result;
  }
}

TEST(VariantCompareTest, OutcomesOfComparison) {
  TTesVariant memoA, memoB, smallInt, shortInt, word, cardinal, single, dbl, currency, yes, no, date, dateTime,
      dateTimeLater, bytesA, bytesB;
  memoA.SetAsString("Main street 1", btMemo);
  memoB.SetAsString("main street 1", btMemo);
  // The same -1 in two different widths: they compare equal only if both are widened with their
  // sign.
  smallInt.SetAsSmallInt(-1);
  shortInt.SetAsShortInt(-1);
  // As a signed 16-bit number 65535 would be -1 and equal to smallInt, while the table expects
  // Greater.
  word.SetAsWord(65535);
  // This lies above the signed 32-bit range. Read as an int32_t it would be -294967296 and sort
  // below -1, so the Greater in the table proves an unsigned reading.
  cardinal.SetAsCardinal(4000000000u);
  single.SetAsSingle(2.5f);
  dbl.SetAsDouble(2.5);
  currency.SetAsCurrency(2.75);
  yes.SetAsLogical(true);
  no.SetAsLogical(false);
  date.SetAsDate(EncodeDate(2007, 12, 31));
  dateTime.SetAsDateTime({EncodeDate(2007, 12, 31), 0});
  // One day earlier than dateTime but in the last millisecond of that day, so the date and time
  // parts point in opposite directions. The expected Less shows that the date decides first.
  dateTimeLater.SetAsDateTime({EncodeDate(2007, 12, 30), 86399999});
  bytesA.SetAsBytes({'a', 'b'}, btBytes);
  bytesB.SetAsBytes({'a', 'c'}, btBytes);
  // Text does not follow character codes: "apple" comes before "Banana" although 'B' has the lower
  // code, and "a" before "A" when case counts. For mixed types the pair decides the common form. A
  // number meets a text as text, so 10 sorts before "9" because '1' is below '9', whereas a date
  // meets a text by reading the text as a date.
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
    // The swapped call catches a conversion that depends on which side it stands. For 10 with "9"
    // the first call gives Less, so this one must give Greater.
    EXPECT_EQ(c.B.Compare(c.A, c.CaseInsensitive, c.Partial), Mirror(c.Expected));
  }
}

// OrderOf folds the outcomes into a sign for sorting. FirstNull becomes negative, SecondNull
// positive and BothNull 0, so NULLs group together at the low end, below 0, the empty string and
// the smallest integer.
TEST(VariantCompareTest, NullOrdersBelowEveryValue) {
  EXPECT_EQ(OrderOf(Null().Compare(Null())), 0);
  EXPECT_LT(OrderOf(Null(btInteger).Compare(Int(0))), 0);
  EXPECT_LT(OrderOf(Null(btString).Compare(Text(""))), 0);
  // The smallest int32_t is written as a subtraction because 2147483648 by itself does not fit a
  // 32-bit int.
  EXPECT_GT(OrderOf(Int(-2147483647 - 1).Compare(Null())), 0);
  EXPECT_EQ(OrderOf(R::Less), -1);
  EXPECT_EQ(OrderOf(R::Equal), 0);
  EXPECT_EQ(OrderOf(R::Greater), 1);
}

// Three failures with different numbers: 30044 for two types that have no common form, 30047 for a
// type that has no order even with itself, and 30051 when the text has to be converted first and
// cannot be.
TEST(VariantCompareTest, ValuesThatCannotBeCompared) {
  TTesVariant blob, other;
  blob.SetAsBytes({1, 2, 3});
  try {
    blob.Compare(Text("abc"));
    // Without this line a call that throws nothing would skip the catch block and the test would
    // pass.
    FAIL() << "a BLOB compared with a string";
  } catch (const ETesException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 30044);
    EXPECT_STREQ(e.what(), "Cannot compare Incompatible DataTypes: 'BLOB' and 'STRING' - Native error: 30044");
  }
  other.SetAsBytes({1, 2, 3});
  try {
    // Both hold the same bytes, so equal content does not spare a BLOB from the error.
    blob.Compare(other);
    FAIL() << "two BLOBs compared";
  } catch (const ETesException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 30047);
    EXPECT_STREQ(e.what(), "Unknown DataType: 'BLOB' - Native error: 30047");
  }
  TTesVariant yes, date;
  yes.SetAsLogical(true);
  date.SetAsDate(EncodeDate(2007, 12, 31));
  // A logical does convert to and from text through ConvertTo, but Compare does not use that
  // conversion and refuses the pair.
  EXPECT_THROW(yes.Compare(Text("True")), ETesException);
  // A text that is no date cannot be read as one.
  try {
    Text("tomorrow").Compare(date);
    FAIL() << "no error for a text that is not a date";
  } catch (const ETesException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 30051);
    EXPECT_STREQ(e.what(), "Cannot cast from 'STRING' to 'DATE' - Native error: 30051");
  }
}

}  // namespace
}  // namespace engine
