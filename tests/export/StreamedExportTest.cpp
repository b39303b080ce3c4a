// Exports of long lists: the file goes out in pieces while the grid is read, gives
// the same bytes as the whole file composed in memory, and replaces an old file
// only once the last row is written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "WriterTestSupport.h"
#include "export/ExportCsv.h"
#include "export/ExportHtml.h"
#include "export/ExportXml.h"
#include "export/FileStringList.h"
#include "export/MemoryGridView.h"

namespace exporter {
namespace {

using testing::ReadFile;
using testing::TScratchFolder;
using testing::WriteFile;

constexpr size_t kMegabyte = size_t{1} << 20;
const std::vector<std::string> kNames = {"Name", "Company", "Phone", "Notes"};

// A grid of some megabytes of text: a title row and rows of contact-like cells
// with the bytes the writers treat apart (delimiters, quotes, line breaks, markup
// characters, bytes of the upper half), drawn from a fixed seed.
TMemoryGridView LongGrid(int rows) {
  TMemoryGridView grid(4, rows + 1);
  grid.SetFixed(1, 0);
  grid.SetMultilinecells(true);
  grid.SetRow(0, kNames);
  std::mt19937 random(20270101);
  const std::vector<std::string> pieces = {"Smith",    "M\xFCller & Co", "\"Quoted\"", "a,b", "one\r\ntwo",
                                           "<b>",      "\x80uro",        "",           "  ",  "x;y",
                                           "lone\rCR", "tab\there"};
  for (int row = 1; row <= rows; ++row) {
    std::vector<std::string> texts;
    for (int col = 0; col < 4; ++col) {
      std::string text;
      int count = static_cast<int>(random() % 4);
      for (int k = 0; k < count; ++k) text += pieces[random() % pieces.size()];
      if (col == 3) text += std::string(static_cast<size_t>(random() % 200), 'n');
      texts.push_back(text + std::to_string(row));
    }
    grid.SetRow(row, texts);
  }
  return grid;
}

struct TFormat {
  const char* Name;
  // Writes the grid to the file.
  std::function<void(TGridExportView&, const TGridExportSettings&, const std::string&)> Export;
  // The whole file composed in memory.
  std::function<std::string(TGridExportView&, const TGridExportSettings&)> Compose;
};

std::vector<TFormat> Formats() {
  return {
      {"csv",
       [](TGridExportView& view, const TGridExportSettings& settings, const std::string& name) {
         ExportCsv(view, settings, name);
       },
       [](TGridExportView& view, const TGridExportSettings& settings) {
         TFileStringList lines;
         WriteCsvLines(view, settings, lines);
         return lines.Text();
       }},
      {"xml",
       [](TGridExportView& view, const TGridExportSettings& settings, const std::string& name) {
         ExportXml(view, settings, name, "records", "record", kNames);
       },
       [](TGridExportView& view, const TGridExportSettings& settings) {
         TFileStringList lines;
         WriteXmlLines(view, settings, "records", "record", kNames, lines);
         return lines.Text();
       }},
      {"html",
       [](TGridExportView& view, const TGridExportSettings& settings, const std::string& name) {
         ExportHtml(view, settings, name);
       },
       [](TGridExportView& view, const TGridExportSettings& settings) { return HtmlDocument(view, settings); }},
  };
}

TEST(StreamedExport, ALongExportGivesTheBytesComposedInMemory) {
  TMemoryGridView grid = LongGrid(30000);
  for (const TFormat& format : Formats()) {
    TScratchFolder folder;
    for (bool header : {false, true}) {
      TGridExportSettings settings;
      settings.IncludeFixedCells = header;
      std::string name = folder.File(std::string("contacts.") + format.Name);
      WriteFile(name, "old text, longer than nothing");
      std::string whole = format.Compose(grid, settings);
      // Long enough that the file goes out in several pieces.
      ASSERT_GT(whole.size(), 3 * kMegabyte) << format.Name;
      format.Export(grid, settings, name);
      std::string written = ReadFile(name);
      EXPECT_EQ(written.size(), whole.size()) << format.Name << " header " << header;
      EXPECT_TRUE(written == whole) << format.Name << " header " << header;
      EXPECT_EQ(folder.EntryCount(), 1) << format.Name;
    }
  }
}

TEST(StreamedExport, AFailureLateInALongExportKeepsTheOldFile) {
  struct Case {
    const char* Layout;
    bool HardLinked;  // written in place, through a spool file
  } cases[] = {{"renamed over", false}, {"written in place", true}};
  for (const Case& c : cases) {
    for (const TFormat& format : Formats()) {
      TScratchFolder folder;
      std::string name = folder.File(std::string("contacts.") + format.Name);
      WriteFile(name, "the old contacts");
      if (c.HardLinked) std::filesystem::create_hard_link(name, folder.File("second name"));
      TMemoryGridView grid = LongGrid(30000);
      // Several megabytes have gone on by then.
      grid.SetRowHook([](int row) {
        if (row == 29000) throw std::runtime_error("read failed");
      });
      EXPECT_THROW(format.Export(grid, TGridExportSettings{}, name), std::runtime_error) << format.Name;
      EXPECT_EQ(ReadFile(name), "the old contacts") << format.Name << ", " << c.Layout;
      EXPECT_EQ(folder.EntryCount(), c.HardLinked ? 2 : 1) << format.Name << ", " << c.Layout;
    }
  }
}

// Records the pieces a streaming list hands on.
class TRecordingSink final : public TOutputSink {
 public:
  void Write(std::string_view bytes) override {
    Bytes.append(bytes);
    Pieces.push_back(bytes.size());
  }
  std::string Bytes;
  std::vector<size_t> Pieces;
};

TEST(StreamedExport, AStreamingListKeepsAboutAMegabyte) {
  TRecordingSink sink;
  TFileStringList streamed(sink);
  TFileStringList kept;
  size_t longestLine = 0;
  size_t mostKept = 0;
  for (int i = 0; i < 60000; ++i) {
    std::string line = "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'x');
    longestLine = std::max(longestLine, line.size() + 2);
    streamed.Append("a;");
    streamed.CompleteLine(line);
    kept.Append("a;");
    kept.CompleteLine(line);
    mostKept = std::max(mostKept, streamed.Text().size());
  }
  EXPECT_EQ(streamed.Count(), 60000);
  EXPECT_EQ(streamed.Line(59999), kept.Line(59999));
  EXPECT_THROW(static_cast<void>(streamed.Line(0)), std::out_of_range);
  streamed.Flush();
  EXPECT_TRUE(streamed.Text().empty());
  EXPECT_EQ(streamed.Count(), 60000);
  EXPECT_TRUE(sink.Bytes == kept.Text());
  // Never more than a megabyte waits, and every piece but the last is one.
  EXPECT_LT(mostKept, kMegabyte);
  ASSERT_GE(sink.Pieces.size(), 3u);
  for (size_t i = 0; i + 1 < sink.Pieces.size(); ++i) {
    EXPECT_GE(sink.Pieces[i], kMegabyte);
    EXPECT_LT(sink.Pieces[i], kMegabyte + longestLine);
  }
}

TEST(StreamedExport, AReplacementNotCommittedLeavesNothing) {
  TScratchFolder folder;
  std::string name = folder.File("out.csv");
  WriteFile(name, "old");
  ::chmod(name.c_str(), 0604);
  {
    TFileReplacement file(name);
    file.Write(std::string(3 * kMegabyte, 'y'));
    file.Write("tail");
    // The new bytes sit beside the old file under another name.
    EXPECT_EQ(folder.EntryCount(), 2);
  }
  EXPECT_EQ(ReadFile(name), "old");
  EXPECT_EQ(folder.EntryCount(), 1);

  TFileReplacement file(name);
  file.Write(std::string(3 * kMegabyte, 'y'));
  file.Write("tail");
  file.Commit();
  EXPECT_EQ(ReadFile(name), std::string(3 * kMegabyte, 'y') + "tail");
  EXPECT_EQ(folder.EntryCount(), 1);
  struct stat info {};
  ASSERT_EQ(::stat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_THROW(file.Write("more"), std::logic_error);
}

TEST(StreamedExport, ASpoolFileGivesItsBytesBackInOrder) {
  TScratchFolder folder;
  struct Case {
    std::string Beside;
  } cases[] = {{folder.File("out.htm")}, {folder.File("missing/out.htm")}, {""}};
  for (const Case& c : cases) {
    TSpoolFile spool(c.Beside);
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
      std::string piece =
          std::to_string(i) + std::string(static_cast<size_t>(i % 700), static_cast<char>('a' + i % 26));
      spool.Write(piece);
      expected += piece;
    }
    ASSERT_GT(expected.size(), kMegabyte);
    std::string back;
    spool.ReadBack([&](std::string_view piece) { back.append(piece); });
    EXPECT_TRUE(back == expected) << c.Beside;
    // The spool has no name in the folder.
    EXPECT_EQ(folder.EntryCount(), 0);
  }
}

}  // namespace
}  // namespace exporter
