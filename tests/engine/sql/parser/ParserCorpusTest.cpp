// Replays the statement parser's fuzz seed corpus through the fuzz entry, so that
// every test run checks the invariants the fuzzer checks.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/SQLParserFuzz.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int64_t RunEntry(const std::string& text) {
  return fuzz::SQLParserFuzzOne(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(SQLParserCorpus, EverySeedParsesOrFailsCleanly) {
  const std::filesystem::path folder = std::filesystem::path(ZINDO_SOURCE_DIR) / "fuzz" / "corpus" / "SQLParser";
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  int seeds = 0;
  int parsed = 0;
  int failed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    ++seeds;
    int64_t statements = 0;
    EXPECT_NO_THROW(statements = RunEntry(ReadFile(entry.path()))) << entry.path();
    const bool isError = entry.path().filename().string().starts_with("error_");
    // seeds named error_* must fail, the others must parse
    EXPECT_EQ(statements < 0, isError) << entry.path();
    (statements > 0 ? parsed : failed) += 1;
  }
  EXPECT_GE(seeds, 20);
  EXPECT_GE(parsed, 16);
  EXPECT_GE(failed, 3);
}

TEST(SQLParserCorpus, EntryCountsStatementsAndRejectsBadText) {
  EXPECT_EQ(RunEntry("SELECT * FROM a; DELETE FROM b WHERE c = 1; COMMIT"), 3);
  EXPECT_EQ(RunEntry("SELECT * FROM a; SELECT"), -1);
  EXPECT_EQ(RunEntry(""), -1);
  EXPECT_EQ(RunEntry("UPDATE t SET a = 1 WHERE"), -1);
}

}  // namespace
