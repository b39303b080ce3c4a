/*
 * Checks how TCodePage maps single bytes to UTF-16 units and back, first against fixed values and
 * round trips, then by comparing the built-in tables with ICU's converter over the full range of
 * bytes and units. The last test changes the process-wide code page, so it starts by asserting the
 * default and puts it back before it ends.
 */
#include "platform/core/CodePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/BuiltInTables.h"

namespace platform {
namespace {

TEST(CodePageTest, Windows1252DecodesItsSpecialBytes) {
  const TCodePage codePage("windows-1252");
  struct TCase {
    uint8_t Byte;
    char16_t Unit;
  };
  // Windows-1252 assigns no character to 0x81, 0x8D and 0x9D; they decode to the control character
  // of the same number, so that they too can be encoded back.
  const TCase cases[] = {
      {0x41, u'A'},      {0x80, u'\u20AC'}, {0x8A, u'\u0160'}, {0x9F, u'\u0178'}, {0xE9, u'\u00E9'},
      {0xFF, u'\u00FF'}, {0x00, u'\0'},     {0x81, u'\u0081'}, {0x8D, u'\u008D'}, {0x9D, u'\u009D'},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(codePage.Decode(c.Byte), c.Unit) << "byte " << int(c.Byte);
    EXPECT_EQ(codePage.Encode(c.Unit), c.Byte) << "byte " << int(c.Byte);
  }
}

TEST(CodePageTest, EveryByteSurvivesBothRoundTrips) {
  const TCodePage codePage("windows-1252");
  std::string all;
  for (int byte = 0; byte < 256; ++byte) {
    // The zero byte goes in as well, so the text is 256 bytes long and must be handled by length,
    // not up to a terminator.
    all.push_back(static_cast<char>(byte));
  }
  EXPECT_EQ(codePage.FromUtf16(codePage.ToUtf16(all)), all);
  EXPECT_EQ(codePage.FromUtf8(codePage.ToUtf8(all)), all);
}

TEST(CodePageTest, Utf8FormsAndCharactersOutsideTheCodePage) {
  const TCodePage codePage("windows-1252");
  EXPECT_EQ(codePage.ToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(codePage.FromUtf8("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xE9 \x80");
  // Greek omega, a character outside the basic plane (one '?', not two) and a
  // broken UTF-8 sequence.
  EXPECT_EQ(codePage.FromUtf8("\xCE\xA9|\xF0\x9F\x98\x80|\xC3"), "?|?|?");
  // A '?' in the result looks the same as one from the source text; CanEncode tells the two apart.
  EXPECT_FALSE(codePage.CanEncode(u'\u03A9'));
  EXPECT_EQ(codePage.FromUtf16(u"\u03A9x"), "?x");
  EXPECT_EQ(codePage.FromUtf8(""), "");
}

TEST(CodePageTest, RefusesUnknownAndMultiByteCodePages) {
  EXPECT_THROW(TCodePage("no-such-code-page"), ECodePageError);
  EXPECT_THROW(TCodePage("UTF-8"), ECodePageError);
  EXPECT_THROW(TCodePage("Shift_JIS"), ECodePageError);
}

// The byte tables that come with the program are what ICU's converter gives,
// byte by byte and in the encoding direction, for every code page they cover.
TEST(CodePageTest, BuiltInTablesEqualTheConverters) {
  const std::vector<std::string_view> names = builtin::CodePageNames();
  ASSERT_NE(std::find(names.begin(), names.end(), DefaultAnsiCodePageName), names.end());
  for (const std::string_view name : names) {
    SCOPED_TRACE(std::string(name));
    // Without a built-in table both objects below could come from the converter, and the
    // comparison would prove nothing.
    ASSERT_NE(builtin::FindCodePage(name), nullptr);
    const TCodePage builtIn(name);
    const TCodePage converter(name, TCodePage::TSource::Converter);
    for (int byte = 0; byte < 256; ++byte) {
      ASSERT_EQ(builtIn.Decode(static_cast<uint8_t>(byte)), converter.Decode(static_cast<uint8_t>(byte)))
          << "byte " << byte;
    }
    // The counter is wider than char16_t, which would wrap from 0xFFFF to 0 and never end the
    // loop.
    for (uint32_t unit = 0; unit < 0x10000; ++unit) {
      ASSERT_EQ(builtIn.CanEncode(static_cast<char16_t>(unit)), converter.CanEncode(static_cast<char16_t>(unit)));
      ASSERT_EQ(builtIn.Encode(static_cast<char16_t>(unit)), converter.Encode(static_cast<char16_t>(unit)));
    }
  }
  // Names are matched exactly; an alias is read from its converter.
  EXPECT_EQ(builtin::FindCodePage("cp1252"), nullptr);
  EXPECT_EQ(TCodePage("cp1252").Decode(0x80), u'\u20AC');
}

TEST(CodePageTest, TheEngineSettingSwitchesAndKeepsTheOldOnFailure) {
  ASSERT_EQ(AnsiCodePage().Name(), DefaultAnsiCodePageName);
  // Byte 0xA4 shows which code page is active: the currency sign in windows-1252, the euro sign in
  // ISO-8859-15.
  EXPECT_EQ(AnsiCodePage().Decode(0xA4), u'\u00A4');
  SetAnsiCodePage("ISO-8859-15");
  EXPECT_EQ(AnsiCodePage().Decode(0xA4), u'\u20AC');
  EXPECT_THROW(SetAnsiCodePage("no-such-code-page"), ECodePageError);
  EXPECT_EQ(AnsiCodePage().Name(), "ISO-8859-15");
  const TCodePage& before = AnsiCodePage();
  SetAnsiCodePage(DefaultAnsiCodePageName);
  EXPECT_EQ(AnsiCodePage().Decode(0xA4), u'\u00A4');
  // A code page handed out earlier stays usable after the switch.
  EXPECT_EQ(before.Decode(0xA4), u'\u20AC');
}

}  // namespace
}  // namespace platform
