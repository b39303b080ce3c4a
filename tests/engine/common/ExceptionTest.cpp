/*
 * Fixes the exact message texts and codes of the engine's two exception types and of the helpers
 * that raise them. Callers may depend on both, so changing a format or its padding shows up here.
 */
#include "engine/common/Exception.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(ETesException, PlainFormZeroPadsTheNumber) {
  ETesException e(native::N20007.Number, native::N20007.Text);
  EXPECT_STREQ(e.what(), "Database Engine is not initialized - Native error: 20007");
  EXPECT_EQ(e.NativeErrorCode(), 20007);
  // The number is padded to five digits with zeros, so 2011 reads 02011. The formatted form below
  // pads with a blank instead, which puts two spaces before 2011.
  EXPECT_STREQ(ETesException(2011, "x").what(), "x - Native error: 02011");
}

TEST(ETesException, FormattedFormBlankPadsAndExpands) {
  try {
    RaiseTesError(native::N02011, "FOO", 3, 14);
    FAIL();
  } catch (const ETesException& e) {
    EXPECT_STREQ(e.what(),
                 "'NULL' expected (for NOT NULL), but 'FOO' found at line 3, column 14 - Native error:  2011");
    EXPECT_EQ(e.NativeErrorCode(), 2011);
  }
}

TEST(ETesException, ArgumentsThatDoNotFitKeepTheRawFormat) {
  // Too few arguments, and a text where a number is wanted.
  for (const auto& args : {platform::TFormatArgs{}, platform::TFormatArgs{"seven"}}) {
    // A format that cannot be filled must not hide the original error: the message keeps its
    // literal %d and the code stays 30425.
    try {
      RaiseTesErrorArgs(native::N30425, args);
      FAIL();
    } catch (const ETesException& e) {
      EXPECT_STREQ(e.what(), "Page: %d already used Arguments are invalid! - Native error: 30425");
    }
  }
}

TEST(ETesEngineError, MessagesCarryCodeAndText) {
  ETesEngineError locked(trrRecordLocked);
  EXPECT_STREQ(locked.what(), "Tessaral Engine Error # -12 Record is locked");
  EXPECT_EQ(locked.ErrorCode(), -12);
  EXPECT_EQ(locked.ErrorText(), "Record is locked");

  std::string constraint = "Primary Key constraint 'C_PK$id' violated. Duplicate found. - Native error: 30319";
  ETesEngineError failed(trrConstraintFailed, constraint);
  EXPECT_EQ(std::string(failed.what()), "Tessaral Engine Error # -8 " + constraint);
  EXPECT_EQ(failed.ErrorText(), constraint);

  // The text argument matters only for -8.
  EXPECT_STREQ(ETesEngineError(trrTableLocked, "ignored").what(), "Tessaral Engine Error # -13 Table is locked");
}

TEST(CheckRecordResult, ZeroPassesEveryOtherCodeRaises) {
  EXPECT_NO_THROW(CheckRecordResult(0, "anything"));
  // The loop covers each code from -13 to -1. Code -8 takes its text from the caller and none is
  // passed here, so it alone is excused from having one.
  for (int code = -13; code <= -1; ++code) {
    try {
      CheckRecordResult(code);
      FAIL() << code;
    } catch (const ETesEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), code);
      if (code != trrConstraintFailed) {
        EXPECT_FALSE(e.ErrorText().empty()) << code;
      }
    }
  }
}

}  // namespace
}  // namespace engine
