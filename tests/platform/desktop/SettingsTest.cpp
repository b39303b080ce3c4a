// The settings tree on QSettings' file: which keys and values exist, what reads
// as an integer, where the file is, and what writing does. Each case writes the
// file's text by hand, as a user or an older version might have left it.
#include <gtest/gtest.h>

#include <QSettings>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include "DesktopTesting.h"
#include "platform/desktop/Settings.h"

namespace {

using platform::ESettingsError;
using platform::TSettingsKey;

constexpr char kRoot[] = "\\Software\\Marvane\\Zindo";
constexpr char kSearch[] = "\\Software\\Marvane\\Zindo\\Address book\\Search";
constexpr char kExport[] = "\\Software\\Marvane\\Zindo\\Address book\\Export";

std::string SettingsFile() { return desktop_testing::TestFolder() + "/config/Marvane/Zindo.conf"; }

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove_all(desktop_testing::TestFolder() + "/config/Marvane"); }
  void TearDown() override { SetUp(); }

  // Each text gets a modification time of its own, as a later edit would:
  // QSettings rereads a file whose size or time changed, and two cases of one
  // size may well be written within one tick of the file system's clock.
  static void WriteFile(const std::string& text) {
    static int edits = 0;
    std::filesystem::create_directories(desktop_testing::TestFolder() + "/config/Marvane");
    std::ofstream(SettingsFile()) << text;
    std::filesystem::last_write_time(SettingsFile(),
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(++edits));
  }
  static std::string FileText() {
    std::ifstream file(SettingsFile());
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }
};

struct TReadCase {
  const char* Label;
  const char* FileText;  // nullptr: no file at all
  const char* Path;
  const char* Name;
  bool KeyOpens;
  bool ValueExists;
  std::optional<int> Value;  // empty: ReadInteger raises
};

TEST_F(SettingsTest, ReadsKeysAndValuesAsTheRegistryDid) {
  const TReadCase cases[] = {
      {"no file", nullptr, kRoot, "Language", false, false, {}},
      {"empty file", "", kRoot, "Language", false, false, {}},
      {"value", "[General]\nLanguage=5\n", kRoot, "Language", true, true, 5},
      {"negative value", "[General]\nHotKey=-1\n", kRoot, "HotKey", true, true, -1},
      {"padded value", "[General]\nStyle= 3 \n", kRoot, "Style", true, true, 3},
      {"value missing", "[General]\nStyle=3\n", kRoot, "Language", true, false, {}},
      {"text", "[General]\nLanguage=Dutch\n", kRoot, "Language", true, true, {}},
      {"fraction", "[General]\nLanguage=2.5\n", kRoot, "Language", true, true, {}},
      {"hexadecimal", "[General]\nLanguage=0x10\n", kRoot, "Language", true, true, {}},
      {"beyond 32 bits", "[General]\nLanguage=4294967297\n", kRoot, "Language", true, true, {}},
      {"list", "[General]\nLanguage=1, 2\n", kRoot, "Language", true, true, {}},
      {"empty text", "[General]\nLanguage=\n", kRoot, "Language", true, true, {}},
      {"subkey value", "[Address%20book]\nSearch\\Items=7\n", kSearch, "Items", true, true, 7},
      {"subkey as its own section", "[Address%20book/Search]\nItems=9\n", kSearch, "Items", true, true, 9},
      {"subkey path in other case", "[Address%20book]\nSearch\\Items=7\n",
       "software\\MARVANE\\zindo\\address book\\search", "Items", true, true, 7},
      {"path without leading backslash", "[General]\nStyle=2\n", "Software\\Marvane\\Zindo", "Style", true, true, 2},
      {"root holds a subkey only", "[Address%20book]\nSearch\\Items=7\n", kRoot, "Language", true, false, {}},
      {"sibling subkey only", "[Address%20book]\nExport\\Items=3\n", kSearch, "Items", false, false, {}},
      {"group with no keys",
       "[Address%20book]\n[General]\nStyle=1\n",
       "\\Software\\Marvane\\Zindo\\Address book",
       "Items",
       false,
       false,
       {}},
      {"subkey section with no keys", "[Address%20book/Search]\n", kSearch, "Items", false, false, {}},
      {"value of a subkey is not the parent's",
       "[Address%20book]\nSearch\\Items=7\n",
       "\\Software\\Marvane\\Zindo\\Address book",
       "Items",
       true,
       false,
       {}},
      {"outside the tree", "[General]\nStyle=1\n", "\\Software\\Other", "Style", false, false, {}},
      {"value name reaching into a group",
       "[Address%20book]\nSearch\\Items=7\n",
       kRoot,
       "Address book/Search/Items",
       true,
       false,
       {}},
  };
  for (const TReadCase& c : cases) {
    SCOPED_TRACE(c.Label);
    SetUp();
    if (c.FileText != nullptr) WriteFile(c.FileText);
    TSettingsKey key;
    ASSERT_EQ(key.OpenKeyReadOnly(c.Path), c.KeyOpens);
    EXPECT_EQ(key.ValueExists(c.Name), c.ValueExists);
    if (c.Value) {
      EXPECT_EQ(key.ReadInteger(c.Name), *c.Value);
    } else {
      EXPECT_THROW(key.ReadInteger(c.Name), ESettingsError);
    }
    // A reader never writes: the key is read-only and the file untouched.
    EXPECT_THROW(key.WriteInteger(c.Name, 1), ESettingsError);
    EXPECT_EQ(std::filesystem::exists(SettingsFile()), c.FileText != nullptr);
    key.CloseKey();
    EXPECT_FALSE(key.ValueExists(c.Name));
    EXPECT_THROW(key.ReadInteger(c.Name), ESettingsError);
  }
}

TEST_F(SettingsTest, TextValuesReadAsWritten) {
  const struct {
    const char* Line;
    const char* Text;
  } cases[] = {
      {"Connect=pipe,name=zindo_joe", "pipe,name=zindo_joe"},  // a list to the file's format
      {"Connect=\"socket,host=localhost,port=2002\"", "socket,host=localhost,port=2002"},
      {"Connect=", ""},
      {"Connect=42", "42"},
      {"Connect=Caf\\xe9", "Caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    WriteFile(std::string("[Office]\n") + c.Line + "\n");
    TSettingsKey key;
    ASSERT_TRUE(key.OpenKeyReadOnly(std::string(kRoot) + "\\Office"));
    EXPECT_EQ(key.ReadString("Connect"), c.Text);
    EXPECT_THROW(key.ReadString("Other"), ESettingsError);
  }
}

TEST_F(SettingsTest, WritingCreatesTheKeyInTheUsersSettingsFile) {
  TSettingsKey writer;
  EXPECT_FALSE(writer.OpenKey(kExport, false));  // missing, and not to be made
  ASSERT_TRUE(writer.OpenKey(kExport, true));
  EXPECT_FALSE(writer.ValueExists("Items"));
  {
    TSettingsKey reader;  // made for the writer only, not yet in the file
    EXPECT_FALSE(reader.OpenKeyReadOnly(kExport));
  }
  writer.WriteInteger("Items", 13);
  writer.WriteInteger("Delimiter", 0);
  writer.WriteInteger("Header", -1);
  writer.CloseKey();

  ASSERT_TRUE(std::filesystem::is_regular_file(SettingsFile()));
  // Plain decimal text in the user's file, under the nested group.
  QSettings file(QString::fromStdString(SettingsFile()), QSettings::IniFormat);
  EXPECT_EQ(file.value("Address book/Export/Items").toString(), "13");
  EXPECT_EQ(file.value("Address book/Export/Header").toString(), "-1");
  EXPECT_NE(FileText().find("Items=13"), std::string::npos) << FileText();

  TSettingsKey reader;
  ASSERT_TRUE(reader.OpenKeyReadOnly(kExport));
  EXPECT_EQ(reader.ReadInteger("Items"), 13);
  EXPECT_EQ(reader.ReadInteger("Delimiter"), 0);
  EXPECT_EQ(reader.ReadInteger("Header"), -1);
  // The parent keys exist now, through their subkey; a sibling does not.
  EXPECT_TRUE(reader.OpenKeyReadOnly(kRoot));
  EXPECT_FALSE(reader.OpenKeyReadOnly(kSearch));

  // An existing key opens for writing without create; rewriting replaces.
  TSettingsKey rewriter;
  ASSERT_TRUE(rewriter.OpenKey(kExport, false));
  rewriter.WriteInteger("Items", 2);
  ASSERT_TRUE(reader.OpenKeyReadOnly(kExport));
  EXPECT_EQ(reader.ReadInteger("Items"), 2);
}

TEST_F(SettingsTest, AFileThatCannotBeWrittenRaises) {
  // The settings file's place is taken by a folder: nothing can be written there.
  std::filesystem::create_directories(SettingsFile());
  TSettingsKey key;
  ASSERT_TRUE(key.OpenKey(kRoot, true));
  EXPECT_THROW(key.WriteInteger("Language", 2), ESettingsError);
}

}  // namespace
