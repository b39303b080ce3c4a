// Replays the workbook loader's fuzz seed corpus through the fuzz entry, so that
// every test run checks what the fuzzer checks: a file loads and saves, or the
// loader refuses it with its own message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/WorkbookFuzz.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int LoadAndSave(const std::string& bytes) {
  return fuzz::WorkbookFuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(WorkbookCorpus, EverySeedLoadsOrIsRefusedWithTheLoadersMessage) {
  const std::filesystem::path folder = std::filesystem::path(ZINDO_SOURCE_DIR) / "fuzz" / "corpus" / "Workbook";
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  int loaded = 0;
  int refused = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    int result = -1;
    EXPECT_NO_THROW(result = LoadAndSave(ReadFile(entry.path()))) << entry.path();
    (result == 1 ? loaded : refused)++;
  }
  // Our own files and a LibreOffice one load; the truncated and text files do not.
  EXPECT_GE(loaded, 3);
  EXPECT_GE(refused, 2);
}

TEST(WorkbookCorpus, EveryPrefixOfAWorkbookIsRefusedCleanly) {
  const std::string whole =
      ReadFile(std::filesystem::path(ZINDO_SOURCE_DIR) / "fuzz" / "corpus" / "Workbook" / "lo-made.xls");
  ASSERT_GT(whole.size(), 1024u);
  EXPECT_EQ(LoadAndSave(whole), 1);
  for (size_t size = 0; size < whole.size(); size += 97) {
    EXPECT_NO_THROW(LoadAndSave(whole.substr(0, size))) << size;
  }
}

}  // namespace
