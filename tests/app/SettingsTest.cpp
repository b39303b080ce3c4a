// What the program reads from its settings file when a key or value is
// missing, of the wrong type or out of range, and what it writes.
#include <fstream>
#include <sstream>

#include "app/AppSettings.h"
#include "tests/app/AppTestSupport.h"

namespace app::testing {
namespace {

class Settings : public TAppTest {
 protected:
  std::string ReadBack() const {
    std::ifstream in(SettingsFile());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(Settings, StartUpFallbacksAndClamps) {
  const struct {
    const char* File;
    int Language, Style, HotKey;
  } cases[] = {
      {nullptr, 1, 1, 1},                                            // no file at all
      {"[General]\nLanguage=5\nStyle=4\nHotKey=3\n", 5, 4, 3},       // as stored
      {"[General]\nLanguage=5\n", 5, 1, 1},                          // values missing
      {"[General]\nLanguage=Dutch\nStyle=2.5\nHotKey=\n", 1, 1, 1},  // not integers
      {"[General]\nLanguage=9\nStyle=0\nHotKey=7\n", 1, 1, 1},       // out of range
      {"[General]\nStyle=7\nHotKey=-1\n", 1, 1, 1},                  // -1: try a hot key again
      {"[Address%20book]\nOther=1\n", 1, 1, 1},                      // the key itself missing
  };
  for (const auto& c : cases) {
    std::filesystem::remove(SettingsFile());
    if (c.File) WriteSettingsFile(c.File);
    const TMainSettings settings = ReadMainSettings();
    EXPECT_EQ(settings.Language, c.Language) << (c.File ? c.File : "none");
    EXPECT_EQ(settings.Style, c.Style) << (c.File ? c.File : "none");
    EXPECT_EQ(settings.HotKey, c.HotKey) << (c.File ? c.File : "none");
  }
}

TEST_F(Settings, SearchItemsFallbacks) {
  // No key: the search window ticks all four fields, the search command uses 1.
  EXPECT_FALSE(ReadSearchWindowItems().has_value());
  EXPECT_EQ(ReadSearchItems(), 1);
  const struct {
    const char* Items;
    int Window, Command;
  } cases[] = {{"6", 6, 6}, {"0", 1, 1}, {"16", 1, 1}, {"-2", 1, 1}, {"many", 1, 1}};
  for (const auto& c : cases) {
    WriteSettingsFile(std::string("[Address%20book]\n[Address%20book/Search]\nItems=") + c.Items + "\n");
    EXPECT_EQ(ReadSearchWindowItems(), c.Window) << c.Items;
    EXPECT_EQ(ReadSearchItems(), c.Command) << c.Items;
  }
}

TEST_F(Settings, SavingCreatesTheKeyAndWritesMinusOne) {
  ASSERT_FALSE(std::filesystem::exists(SettingsFile()));
  SaveSettings({5, 6, -1});
  const std::string text = ReadBack();
  EXPECT_NE(text.find("Language=5"), std::string::npos) << text;
  EXPECT_NE(text.find("Style=6"), std::string::npos) << text;
  EXPECT_NE(text.find("HotKey=-1"), std::string::npos) << text;
  const TMainSettings back = ReadMainSettings();
  EXPECT_EQ(back.Language, 5);
  EXPECT_EQ(back.HotKey, 1);
  WriteSearchItems(12);
  EXPECT_EQ(ReadSearchItems(), 12);
  EXPECT_EQ(ReadMainSettings().Style, 6);
}

}  // namespace
}  // namespace app::testing
