// The workbook model: loading and saving the template, record placement and checks,
// unknown records kept byte for byte, BOUNDSHEET positions, sheet operations and the
// external-sheet references the formula parser asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "RecordTestTools.h"
#include "export/xls/Ole2Storage.h"
#include "export/xls/Templates.h"
#include "export/xls/Workbook.h"
#include "export/xls/XlsError.h"
#include "platform/core/ByteOrder.h"

using namespace exporter;
using platform::ReadU16;
using platform::ReadU32;
using xlstest::RecordBytes;
using xlstest::Records;

namespace {

// Only EXlsError is turned into text. An exception of another type passes through and fails the
// calling test, which the damaged-stream test relies on.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EXlsError& e) {
    return e.what();
  }
  return "(no error)";
}

// Each call opens the template anew and returns the bytes by value, so a test may edit its copy
// without touching what another test reads.
std::vector<uint8_t> TemplateStream() {
  auto storage = TOle2Storage::OpenMemory(TemplateResource(XlsEmptySheetName));
  return storage->OpenStream(WorkbookStreamName)->ReadAll();
}

// The template's records with one record inserted after the record at index `after`.
std::vector<uint8_t> WithRecords(size_t after, const std::vector<std::vector<uint8_t>>& inserted) {
  // Splices bytes and adjusts nothing inside the copied records, so the positions held in the
  // template's BOUNDSHEET records are left as they were. A record must follow the one at `after`,
  // since the cut is made at the offset of recs[after + 1].
  const auto bytes = TemplateStream();
  const auto recs = Records(bytes);
  std::vector<uint8_t> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(recs[after + 1].Offset));
  for (const auto& r : inserted) out.insert(out.end(), r.begin(), r.end());
  out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(recs[after + 1].Offset), bytes.end());
  return out;
}

// Returns recs.size() when no record matches, so a caller that indexes with the result needs the
// record to exist. Passing from = 1 steps over the BOF of the globals and finds the BOF of the
// first sheet.
size_t IndexOfId(const std::vector<xlstest::TRecord>& recs, uint16_t id, size_t from = 0) {
  for (size_t i = from; i < recs.size(); ++i)
    if (recs[i].Id == id) return i;
  return recs.size();
}

// Matches at any byte offset, not only at record starts. Searching for two records joined together
// therefore also proves that nothing was written between them.
bool Contains(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

}  // namespace

TEST(XlsWorkbook, TheTemplateSavesBackWithOnlyTheKnownDifferences) {
  const auto in = Records(TemplateStream());
  TWorkbook book;
  book.LoadFromStream(TemplateStream());
  const auto out = Records(book.SaveToStream());

  // What the saved stream should be: the template's records without RECALCID and
  // INDEX, BOUNDSHEET, SST and EXTSST moved to the end of the globals, DIMENSIONS
  // rebuilt, FORMAT records in index order.
  std::vector<xlstest::TRecord> expected;
  // Both lists hold records back until their place in the saved order is reached: formats until
  // the eighth FORMAT, moved until the EOF that closes the globals.
  std::vector<xlstest::TRecord> formats, moved;
  for (const auto& r : in) {
    if (r.Id == rid::RecalcId || r.Id == rid::Index) continue;
    if (r.Id == rid::Format) {
      formats.push_back(r);
      // Eight has to equal the template's number of FORMAT records. With fewer, the held ones
      // would never reach `expected`, and with more, the whole list would be appended again.
      if (formats.size() < 8) continue;
      // The first two data bytes of a FORMAT record are its index, which is the sort key.
      std::sort(formats.begin(), formats.end(),
                [](const auto& a, const auto& b) { return ReadU16(&a.Data[0]) < ReadU16(&b.Data[0]); });
      expected.insert(expected.end(), formats.begin(), formats.end());
      continue;
    }
    if (r.Id == rid::BoundSheet || r.Id == rid::SST || r.Id == rid::ExtSST) {
      moved.push_back(r);
      continue;
    }
    // The first EOF is the one that ends the globals, so the moved records land just before it in
    // their original order. After the clear, the EOF of a sheet adds nothing.
    if (r.Id == rid::Eof && !moved.empty()) {
      expected.insert(expected.end(), moved.begin(), moved.end());
      moved.clear();
    }
    expected.push_back(r);
    // The template's sheet has no cells, so the rebuilt record is zero except for the column end
    // at byte 10, which is 1.
    if (r.Id == rid::Dimensions) expected.back().Data = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  }
  // Has to stop the test on a mismatch, because the loop below indexes both lists with the same i.
  ASSERT_EQ(out.size(), expected.size());
  for (size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i].Id, expected[i].Id);
    // A BOUNDSHEET starts with the stream position of its sheet. Dropping records in front of the
    // sheet changes that number, so only the id is compared here; the next test checks the
    // positions themselves.
    if (out[i].Id != rid::BoundSheet) {
      EXPECT_EQ(out[i].Data, expected[i].Data);
    }
  }
  EXPECT_EQ(out[IndexOfId(out, rid::BoundSheet) - 1].Id, 0x0863) << "BOUNDSHEET follows BOOKEXT";
}

TEST(XlsWorkbook, BoundSheetPositionsPointAtTheirSheets) {
  TWorkbook book;
  book.NewWorkbook(3);
  // A cell in the middle sheet lengthens its substream, so the third position is right only if the
  // writer counts the real size of the second sheet.
  book.WorkSheet(1)->Cells().SetValue(4, 4, TCellValue::Str("middle"));
  const auto bytes = book.SaveToStream();
  const auto recs = Records(bytes);
  size_t found = 0;
  for (const auto& r : recs) {
    if (r.Id != rid::BoundSheet) continue;
    // The position is absolute from the start of the stream and must hit a BOF header exactly.
    // That header takes 4 bytes (id and length), the version follows at pos + 4 and the substream
    // type at pos + 6.
    const uint32_t pos = ReadU32(&r.Data[0]);
    ASSERT_LT(pos + 8u, bytes.size());
    EXPECT_EQ(ReadU16(&bytes[pos]), rid::BOF);
    EXPECT_EQ(ReadU16(&bytes[pos + 6]), TBOFRecord::Worksheet);
    ++found;
  }
  EXPECT_EQ(found, 3u);
}

TEST(XlsWorkbook, RefusedFilesFailWithTheirMessages) {
  auto oldVersion = TemplateStream();
  // The first record's data starts after its 4-byte header, so bytes 4 and 5 are the low and high
  // byte of the BOF version.
  oldVersion[4] = 0x00;
  oldVersion[5] = 0x05;  // BOF version 0x0500
  auto badSecondBof = TemplateStream();
  {
    const auto recs = Records(badSecondBof);
    // Searching from index 1 skips the BOF of the globals, so this case shows that the version is
    // checked for each substream and not just at the start of the file.
    const size_t bof = IndexOfId(recs, rid::BOF, 1);
    badSecondBof[recs[bof].Offset + 5] = 0x07;
  }
  auto shortRead = TemplateStream();
  // Keeps the header of the sixth record and two bytes of its data, so the header announces more
  // data than the stream still holds.
  shortRead.resize(Records(shortRead)[5].Offset + 6);
  // Each case damages one thing in an otherwise loadable template. The inserted BOUNDSHEET in the
  // last case spells out a position of 0, two option bytes, the length 6, a 0 for 8-bit characters
  // and then a name the template already uses.
  struct TCase {
    const char* what;
    std::vector<uint8_t> stream;
    std::string message;
  } cases[] = {
      {"older version", oldVersion, "Template file is saved with an invalid Excel version"},
      {"older worksheet", badSecondBof, "Template file is saved with an invalid Excel version"},
      {"password", WithRecords(0, {RecordBytes(rid::FilePass, {0, 0, 1, 2, 3, 4})}), "File is password protected"},
      {"string without formula", WithRecords(3, {RecordBytes(rid::String, {1, 0, 0, 'a'})}),
       "Error reading Excel records. File invalid"},
      {"bof inside the globals", WithRecords(3, {RecordBytes(rid::BOF, {0, 6, 5, 0, 0, 0, 0, 0})}),
       "Error reading Excel records. File invalid"},
      {"short read", shortRead, "Error reading Excel records. File invalid"},
      {"empty", {}, "Error reading Excel records. File invalid"},
      {"repeated sheet name",
       WithRecords(IndexOfId(Records(TemplateStream()), rid::BoundSheet),
                   {RecordBytes(rid::BoundSheet, {0, 0, 0, 0, 0, 0, 6, 0, 'S', 'h', 'e', 'e', 't', '1'})}),
       "Sheet name already exists: Sheet1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TWorkbook book;
    EXPECT_EQ(ErrorOf([&] { book.LoadFromStream(c.stream); }), c.message);
    // Checked after the failure, as the loader may already have taken in globals or sheets before
    // it met the bad record.
    EXPECT_EQ(book.SheetCount(), 0u) << "a refused workbook is discarded";
  }
}

TEST(XlsWorkbook, RecordsOfOtherIdsAndTheirContinuationsAreWrittenBackByteForByte) {
  const auto unknownGlobal = RecordBytes(0x0899, {1, 2, 3, 4, 5});
  const auto continueGlobal = RecordBytes(rid::Continue, {9, 8, 7});
  const auto recs = Records(TemplateStream());
  const size_t sheetBof = IndexOfId(recs, rid::BOF, 1);
  const auto unknownSheet = RecordBytes(0x0876, std::vector<uint8_t>(300, 0x5A));
  const auto continueSheet = RecordBytes(rid::Continue, {0x11});
  // The insertion point is three records past the sheet's BOF, inside the worksheet. The 300 data
  // bytes make the record's length need both bytes of its length field.
  auto stream = WithRecords(sheetBof + 3, {unknownSheet, continueSheet});
  {
    // And one in the globals, before the first FONT.
    const auto r2 = Records(stream);
    // The stream has grown by now, so it is parsed again before an offset is taken from it.
    const size_t at = r2[IndexOfId(r2, rid::Font)].Offset;
    std::vector<uint8_t> both = unknownGlobal;
    both.insert(both.end(), continueGlobal.begin(), continueGlobal.end());
    stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(at), both.begin(), both.end());
  }
  TWorkbook book;
  book.LoadFromStream(stream);
  const auto saved = book.SaveToStream();
  // Each unknown record is joined with its CONTINUE, so the search fails if the two are parted or
  // swapped, even when both are still in the stream.
  std::vector<uint8_t> g = unknownGlobal, s = unknownSheet;
  g.insert(g.end(), continueGlobal.begin(), continueGlobal.end());
  s.insert(s.end(), continueSheet.begin(), continueSheet.end());
  EXPECT_TRUE(Contains(saved, g));
  EXPECT_TRUE(Contains(saved, s));
  // Load and save again: the same bytes.
  TWorkbook again;
  again.LoadFromStream(saved);
  // Saving may reorder a foreign file once, but its own output has to be a fixed point: a second
  // load and save changes no byte.
  EXPECT_EQ(again.SaveToStream(), saved);
}

TEST(XlsWorkbook, NewSheetsAreNamedFromTheBaseSheet) {
  TWorkbook book;
  book.NewWorkbook(1);
  // The base sheet is Sheet1, and its name without the number is tried first. "Sheet" is free, so
  // it is taken; the next insertion finds "Sheet" and "Sheet1" in use and gets "Sheet2".
  book.InsertSheets(1, 1);
  EXPECT_EQ(book.SheetName(1), "Sheet");
  book.InsertSheets(2, 1);
  EXPECT_EQ(book.SheetName(2), "Sheet2");
  // Two sheets inserted at the front take the next free numbers in order and push the base sheet
  // from place 0 to place 2.
  book.InsertSheets(0, 2);
  EXPECT_EQ(book.SheetName(0), "Sheet3");
  EXPECT_EQ(book.SheetName(1), "Sheet4");
  EXPECT_EQ(book.SheetName(2), "Sheet1");
  // The book holds 1 + 1 + 1 + 2 = 5 sheets. Inserting at 5 appends, so the upper bound is the
  // count itself, whereas renaming or clearing stops at the count less one.
  EXPECT_EQ(ErrorOf([&] { book.InsertSheets(6, 1); }), "Sheet number \"6\" invalid. Must be between 0 and 5");
  EXPECT_EQ(ErrorOf([&] { book.InsertSheets(-1, 1); }), "Sheet number \"-1\" invalid. Must be between 0 and 5");
  TWorkbook three;
  three.NewWorkbook(3);
  EXPECT_EQ(three.SheetCount(), 3u);
  // NewWorkbook yields the same names as inserting after the first sheet does: the bare name, then
  // the first free number.
  EXPECT_EQ(three.SheetName(0) + "," + three.SheetName(1) + "," + three.SheetName(2), "Sheet1,Sheet,Sheet2");
}

TEST(XlsWorkbook, RenamingReplacesForbiddenCharactersAndRefusesDuplicates) {
  struct TCase {
    std::string name;
    std::string stored;
  } cases[] = {
      {"a/b:c", "a_b.c"}, {"x\\y?z[1]*", "x_y_z_1__"},    {std::string(40, 'n'), std::string(31, 'n')},
      {"Zindo", "Zindo"}, {"Caf\xc3\xa9", "Caf\xc3\xa9"},
  };
  // The stored name differs from the given one where a character is not allowed: a colon becomes a
  // dot, the others an underscore, and 40 characters are cut to 31. The accented name passes
  // through unchanged.
  for (const auto& c : cases) {
    TWorkbook book;
    book.NewWorkbook(2);
    book.RenameSheet(0, c.name);
    EXPECT_EQ(book.SheetName(0), c.stored);
  }
  TWorkbook book;
  book.NewWorkbook(2);
  // The second sheet of a new workbook is already called "Sheet", so the first cannot take that
  // name. Giving a sheet the name it already has is not a duplicate.
  EXPECT_EQ(ErrorOf([&] { book.RenameSheet(0, "Sheet"); }), "Sheet name already exists: Sheet");
  EXPECT_EQ(ErrorOf([&] { book.RenameSheet(0, "Sheet1"); }), "(no error)");
  // Length is limited in two ways: 40 characters are silently shortened, but 256 are refused
  // outright instead of being cut.
  EXPECT_EQ(ErrorOf([&] { book.RenameSheet(0, std::string(256, 'q')); }), "Invalid String record");
  EXPECT_EQ(ErrorOf([&] { book.RenameSheet(2, "x"); }), "Sheet number \"2\" invalid. Must be between 0 and 1");
  book.RenameSheet(1, "Contacts");
  TWorkbook reloaded;
  reloaded.LoadFromStream(book.SaveToStream());
  EXPECT_EQ(reloaded.SheetName(1), "Contacts");
}

TEST(XlsWorkbook, SelectingASheetMovesTheSelectedAndActiveFlags) {
  TWorkbook book;
  book.NewWorkbook(3);
  // 0x0600 covers both flags, 0x0200 for selected and 0x0400 for active. They have to move
  // together, so the expected value is the full mask or zero.
  auto flags = [&](size_t i) { return book.Sheet(i).Window2()->Options() & 0x0600; };
  EXPECT_EQ(flags(0), 0x0600);
  EXPECT_EQ(flags(1), 0);
  book.SelectSheet(2);
  EXPECT_EQ(flags(0), 0);
  EXPECT_EQ(flags(2), 0x0600);
  // WINDOW1 in the globals names the active sheet as well, and has to agree with the flags in the
  // sheets' WINDOW2 records.
  EXPECT_EQ(book.Globals().Window1()->ActiveTab(), 2);
  // A copied WINDOW2 is neither selected nor active.
  TWindow2Record copy(*book.Sheet(2).Window2());
  EXPECT_EQ(copy.Options() & 0x0600, 0);
}

TEST(XlsWorkbook, SavingNeedsAVisibleSelectedSheet) {
  TWorkbook book;
  book.NewWorkbook(2);
  // Byte 4 follows the 4-byte position and holds the visibility. Writing it directly leaves the
  // selection alone, which gives a hidden sheet that is still selected.
  book.Globals().BoundSheet(0).Data()[4] = 1;  // hidden, and still selected
  // The second sheet is visible here, but saving does not switch to it by itself; the caller has
  // to select it.
  EXPECT_EQ(ErrorOf([&] { book.SaveToStream(); }), "To save this file, you must select a visible sheet");
  book.SelectSheet(1);
  EXPECT_EQ(ErrorOf([&] { book.SaveToStream(); }), "(no error)");
  book.Globals().BoundSheet(1).Data()[4] = 2;  // very hidden
  // Now both sheets are hidden and none is selected. There is no visible sheet left to choose, so
  // the other message is expected.
  book.Sheet(1).Window2()->SetOptions(0);
  EXPECT_EQ(ErrorOf([&] { book.SaveToStream(); }), "There are not visible sheets on the file");
}

TEST(XlsWorkbook, ClearingASheetEmptiesItAndKeepsItsNameAndPlace) {
  TWorkbook book;
  book.NewWorkbook(2);
  book.RenameSheet(1, "Zindo");
  // This pointer is used again after ClearSheet, so clearing has to empty the worksheet object in
  // place and not put a new one in the list.
  auto* ws = book.WorkSheet(1);
  ws->Cells().SetValue(0, 0, TCellValue::Str("only here"));
  ws->Cells().SetValue(1, 0, TCellValue::Int(5));
  ws->AddMergedCells(0, 0, 0, 1);
  book.ClearSheet(1);
  EXPECT_EQ(ws->Cells().CellCount(), 0u);
  EXPECT_TRUE(ws->Ranges().Empty());
  EXPECT_EQ(book.SheetName(1), "Zindo");
  // Widths count 1/256 of a character, so this is 8 characters. Row heights count 1/20 of a point,
  // so 255 is 12.75 points.
  EXPECT_EQ(ws->DefaultColumnWidth(), 8u * 256);
  EXPECT_EQ(ws->DefaultRowHeight(), 255);
  const auto recs = Records(book.SaveToStream());
  // The SST data begins with two 32-bit counts: all references at offset 0 and the distinct
  // strings at offset 4.
  const auto& sst = recs[IndexOfId(recs, rid::SST)];
  EXPECT_EQ(ReadU32(&sst.Data[4]), 0u) << "the cleared sheet's strings are gone";
  EXPECT_EQ(ErrorOf([&] { book.ClearSheet(2); }), "Sheet number \"2\" invalid. Must be between 0 and 1");
}

TEST(XlsWorkbook, SheetReferencesAddTheWorkbooksOwnSupBookOnce) {
  TWorkbook book;
  book.NewWorkbook(2);
  auto& g = book.Globals();
  // Lookup ignores case, also outside ASCII as the accented and Greek name shows, and answers -1
  // for a name no sheet has.
  EXPECT_EQ(g.SheetIndex("sheet1"), 0);
  EXPECT_EQ(g.SheetIndex("SHEET"), 1);
  EXPECT_EQ(g.SheetIndex("Zindo"), -1);
  book.RenameSheet(1, "\xc3\xa9t\xc3\xa9 \xce\xb1");         // "été α"
  EXPECT_EQ(g.SheetIndex("\xc3\x89T\xc3\x89 \xce\x91"), 1);  // "ÉTÉ Α"
  book.RenameSheet(1, "Sheet");
  // Called through the interface that the formula parser uses. A pair of first and last sheet gets
  // the next free entry number, and asking for the same pair again returns the old number.
  TFormulaContext& context = g;
  EXPECT_EQ(context.ExternSheetIndex(1, 1), 0);
  EXPECT_EQ(context.ExternSheetIndex(0, 1), 1);
  EXPECT_EQ(context.ExternSheetIndex(1, 1), 0);
  EXPECT_EQ(g.SupBookCount(), 1u);
  // Sheets inserted before the referenced ones shift the table; the SUPBOOK counts them.
  book.InsertSheets(0, 1);
  // One sheet went in at the front, so the pair (1, 1) becomes (2, 2) and (0, 1) becomes (1, 2).
  // The entry numbers stay, because compiled formulas refer to them.
  ASSERT_EQ(g.ExternSheets().size(), 2u);
  EXPECT_EQ(g.ExternSheets()[0].First, 2);
  EXPECT_EQ(g.ExternSheets()[1].First, 1);
  EXPECT_EQ(g.ExternSheets()[1].Last, 2);
  const auto recs = Records(book.SaveToStream());
  const size_t supbook = IndexOfId(recs, rid::SupBook);
  ASSERT_LT(supbook, recs.size());
  // The data is the sheet count 3, now including the inserted sheet, followed by the mark 0x0401
  // of the workbook's own SUPBOOK.
  EXPECT_EQ(recs[supbook].Data, (std::vector<uint8_t>{3, 0, 0x01, 0x04}));
  EXPECT_EQ(recs[supbook + 1].Id, rid::ExternSheet);
  // A count of 2, then three 16-bit values for each entry: SUPBOOK 0, first sheet, last sheet.
  // That gives (0, 2, 2) and (0, 1, 2).
  EXPECT_EQ(recs[supbook + 1].Data, (std::vector<uint8_t>{2, 0, 0, 0, 2, 0, 2, 0, 0, 0, 1, 0, 2, 0}));
  EXPECT_GT(supbook, IndexOfId(recs, rid::BoundSheet));
  // Loaded back, the table is the same.
  TWorkbook again;
  again.LoadFromStream(book.SaveToStream());
  // Asking for a pair that was loaded has to find entry 1. If the loaded table were not searched,
  // a third entry would appear and the size below would be 3.
  EXPECT_EQ(again.Globals().ExternSheetIndex(1, 2), 1);
  EXPECT_EQ(again.Globals().ExternSheets().size(), 2u);
}

TEST(XlsWorkbook, LoadedTextsAreSharedAndCountedAgain) {
  TWorkbook book;
  book.NewWorkbook(2);
  book.WorkSheet(0)->Cells().SetValue(0, 0, TCellValue::Str("same"));
  book.WorkSheet(1)->Cells().SetValue(3, 3, TCellValue::Str("same"));
  book.WorkSheet(1)->Cells().SetValue(3, 4, TCellValue::Str("other"));
  TWorkbook again;
  again.LoadFromStream(book.SaveToStream());
  auto& sst = again.Globals().SST();
  // Three cells hold two different texts. The reference counts come from the loaded cells, so
  // "same" ends with 2 references, one from each sheet.
  EXPECT_EQ(sst.Count(), 2u);
  EXPECT_EQ(sst.TotalRefs(), 3u);
  // The cast assumes a text cell at this place. A null pointer stays null through the cast, and
  // the assertion stops the test before it is used.
  const auto* cell = static_cast<const TLabelSSTRecord*>(again.WorkSheet(1)->Cells().Cell(3, 3));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(sst.Text(cell->Entry()), u"same");
  EXPECT_EQ(sst.RefCount(cell->Entry()), 2u);
}

TEST(XlsWorkbook, WithAMacroProjectEverySheetGetsACodeName) {
  const auto recs = Records(TemplateStream());
  TWorkbook book;
  // An OBPROJ record with no data is enough to mark the workbook as having a macro project.
  book.LoadFromStream(WithRecords(IndexOfId(recs, rid::BookBool), {RecordBytes(rid::ObProj, {})}));
  ASSERT_TRUE(book.Globals().HasMacros());
  book.InsertSheets(1, 2);  // "Sheet" and "Sheet2"
  book.RenameSheet(1, "Sheet2x");
  book.WorkSheet(2)->SetCodeName(u"SHEET1");  // taken: the first sheet must count on
  book.RenameSheet(0, "Sheet1");
  // Saving fills in the missing code names from the sheet names. The first sheet would become
  // Sheet1, but SHEET1 is taken without regard to case, so it gets Sheet2. The third sheet is
  // named Sheet2 but keeps its own code name, so that one is free.
  const auto saved = Records(book.SaveToStream());
  std::vector<std::u16string> names;
  for (const auto& r : saved)
    if (r.Id == rid::CodeName) names.push_back(TCodeNameRecord(rid::CodeName, r.Data).CodeName());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Sheet2", u"Sheet2x", u"SHEET1"}));
}

TEST(XlsWorkbook, DamagedStreamsEndInTheLoadersMessages) {
  TWorkbook seed;
  seed.NewWorkbook(2);
  auto& cells = seed.WorkSheet(0)->Cells();
  // 9000 characters do not fit in one BIFF8 record, so the shared strings run on into a CONTINUE
  // and the edits can hit that joint too.
  cells.SetValue(0, 0, TCellValue::Str(std::string(9000, 'q')));
  cells.SetValue(0, 1, TCellValue::Int(3));
  cells.SetValue(0, 2, TCellValue::Int(4));
  // The expression is its length 3, then the integer token 0x1E with the value 1.
  cells.SetFormula(1, 0, {3, 0, 0x1E, 1, 0});
  seed.Globals().ExternSheetIndex(0, 1);
  const auto original = seed.SaveToStream();
  // A fixed seed gives the same 1500 damaged streams in every run, so a failing round can be
  // reproduced. The 32-bit arithmetic wraps by design.
  uint32_t state = 12345;
  auto next = [&] { return state = state * 1103515245u + 12345u; };
  int loaded = 0, refused = 0;
  for (int round = 0; round < 1500; ++round) {
    auto bytes = original;
    const int edits = 1 + static_cast<int>(next() % 4);
    for (int e = 0; e < edits; ++e) {
      // The shift drops the lowest bits, which repeat soonest in this kind of generator.
      const size_t at = (next() >> 4) % bytes.size();
      switch (next() % 3) {
        case 0: bytes[at] = static_cast<uint8_t>(next() >> 8); break;
        // Keeps at least one byte, so the modulo in a later edit of the same round never divides
        // by zero.
        case 1: bytes.resize(at + 1); break;
        default: bytes[at] ^= static_cast<uint8_t>(1u << (next() % 8)); break;
      }
    }
    TWorkbook book;
    // Only the loader's own exception counts as a refusal; another type escapes and fails the
    // test. Saving below is held to the same rule, since ErrorOf swallows EXlsError alone.
    try {
      book.LoadFromStream(bytes);
    } catch (const EXlsError&) {
      ++refused;
      continue;
    }
    ++loaded;
    // What loads also saves, or is refused with one of the writer's messages.
    EXPECT_NO_THROW(ErrorOf([&] { book.SaveToStream(); }));
  }
  EXPECT_EQ(loaded + refused, 1500);
  // Guards the test itself: if the edits broke every stream or none, one of the two paths would go
  // untested.
  EXPECT_GT(refused, 0);
  EXPECT_GT(loaded, 0);
}

TEST(XlsWorkbook, ChartSheetsAndEmbeddedChartsAreKeptAsRead) {
  // The third data byte is the substream type; 0x20 marks a chart.
  auto bof = [](uint8_t type) {
    return RecordBytes(rid::BOF, {0x00, 0x06, type, 0x00, 0x38, 0x13, 0xCD, 0x07, 0xC1, 0xC0, 0, 0, 6, 3, 0, 0});
  };
  // The same bytes serve as a chart sheet and as a chart embedded in the worksheet. The WINDOW2 is
  // there because selecting sheets changes its flags; its options 0x00A0 start with neither of
  // them set.
  std::vector<uint8_t> chart = bof(0x20);
  for (const auto& r : {RecordBytes(rid::ChartBegin, {}), RecordBytes(0x1002, std::vector<uint8_t>(16, 3)),
                        RecordBytes(rid::ChartEnd, {}), RecordBytes(rid::Window2, {0xA0, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}),
                        RecordBytes(rid::Eof, {})})
    chart.insert(chart.end(), r.begin(), r.end());
  // An embedded chart is a whole substream nested in the worksheet, right after its DRAWING and
  // OBJ records. The loader must not take the nested EOF for the end of the sheet.
  std::vector<uint8_t> embedded = RecordBytes(rid::Drawing, std::vector<uint8_t>(40, 0x0F));
  const auto obj = RecordBytes(
      rid::Obj, {0x15, 0, 0x12, 0, 0x05, 0, 1, 0, 0x11, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  embedded.insert(embedded.end(), obj.begin(), obj.end());
  embedded.insert(embedded.end(), chart.begin(), chart.end());

  const auto recs = Records(TemplateStream());
  const size_t bound = IndexOfId(recs, rid::BoundSheet);
  auto stream =
      WithRecords(bound, {RecordBytes(rid::BoundSheet, {0, 0, 0, 0, 0, 2, 6, 0, 'C', 'h', 'a', 'r', 't', '1'})});
  {
    // The embedded chart after the worksheet's DIMENSIONS, the chart sheet at the end.
    const auto r2 = Records(stream);
    const size_t dims = IndexOfId(r2, rid::Dimensions);
    // The offset of the record after DIMENSIONS is where DIMENSIONS ends.
    const size_t at = r2[dims + 1].Offset;
    stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(at), embedded.begin(), embedded.end());
    const auto r3 = Records(stream);
    // Cuts off whatever may follow the last record, so that the BOF of the chart sheet comes
    // directly after the EOF of the worksheet.
    const size_t end = r3.back().Offset + 4 + r3.back().Data.size();
    stream.resize(end);
    stream.insert(stream.end(), chart.begin(), chart.end());
  }
  TWorkbook book;
  book.LoadFromStream(stream);
  ASSERT_EQ(book.SheetCount(), 2u);
  EXPECT_EQ(book.WorkSheet(1), nullptr);
  EXPECT_EQ(book.SheetName(1), "Chart1");
  book.SelectSheet(1);
  EXPECT_EQ(book.Sheet(1).Window2()->Options() & 0x0600, 0x0600);
  EXPECT_EQ(book.Sheet(0).Window2()->Options() & 0x0600, 0);
  // Moves the selection back, which clears the two flags in the chart's WINDOW2 again. Without
  // this the comparison with the original chart bytes would fail.
  book.SelectSheet(0);
  const auto saved = book.SaveToStream();
  EXPECT_TRUE(Contains(saved, embedded));
  const auto out = Records(saved);
  size_t chartBound = 0;
  for (const auto& r : out)
    if (r.Id == rid::BoundSheet && r.Data[5] == 2) chartBound = ReadU32(&r.Data[0]);
  ASSERT_GT(chartBound, 0u);
  // The chart is the last sheet, so everything from its position to the end of the stream has to
  // be its substream, unchanged.
  EXPECT_EQ(std::vector<uint8_t>(saved.begin() + static_cast<std::ptrdiff_t>(chartBound), saved.end()), chart);
  // Clearing the worksheet drops its drawing with the embedded chart.
  book.ClearSheet(0);
  EXPECT_FALSE(Contains(book.SaveToStream(), embedded));
}

TEST(XlsWorkbook, LongExternalSheetTablesGoOnInContinueRecords) {
  TWorkbook book;
  book.NewWorkbook(1);
  // No two pairs are equal, so no entry is reused and the table grows to 1500. The workbook has a
  // single sheet; the numbers are stored without being checked against it.
  for (int i = 0; i < 1500; ++i) book.Globals().ExternSheetIndex(i, i + 1);
  const auto bytes = book.SaveToStream();
  const auto recs = Records(bytes);
  const size_t at = IndexOfId(recs, rid::ExternSheet);
  ASSERT_LT(at + 1, recs.size());
  // The count is that of the whole table, not of the part in this record. The first record takes 2
  // + 1370 * 6 = 8222 bytes, as another entry would pass the limit of 8224; the remaining 130
  // follow without a count of their own.
  EXPECT_EQ(ReadU16(&recs[at].Data[0]), 1500);
  EXPECT_EQ(recs[at].Data.size(), 2u + 1370 * 6);
  EXPECT_EQ(recs[at + 1].Id, rid::Continue);
  EXPECT_EQ(recs[at + 1].Data.size(), 130u * 6);
  TWorkbook again;
  again.LoadFromStream(bytes);
  ASSERT_EQ(again.Globals().ExternSheets().size(), 1500u);
  EXPECT_EQ(again.Globals().ExternSheets()[1499].First, 1499);
  EXPECT_EQ(again.Globals().ExternSheets()[1499].Last, 1500);
}

TEST(XlsWorkbook, AStreamHandedOnInPiecesHasTheBytesOfTheWholeOne) {
  TWorkbook book;
  book.NewWorkbook(2);
  // Some megabytes of cells on two sheets: texts (shared strings), numbers, blanks.
  for (size_t s = 0; s < 2; ++s) {
    TCells& cells = book.WorkSheet(s)->Cells();
    for (int row = 0; row < 20000; ++row) {
      // The second sheet uses doubled numbers, so some of its texts are shared with the first
      // sheet and others are new.
      cells.SetValue(row, 0, TCellValue::Str("contact " + std::to_string(row * (s + 1))));
      cells.SetValue(row, 1, TCellValue::Int(row));
      cells.SetValue(row, 2, TCellValue::Number(row / 7.0));
      cells.SetValue(row, 3, TCellValue::Str(std::string(static_cast<size_t>(row % 90), 'x')));
    }
  }
  const std::vector<uint8_t> whole = book.SaveToStream();
  // Makes sure that the stream is long enough to be split several times; otherwise the checks on
  // piece sizes would prove little.
  ASSERT_GT(whole.size(), size_t{3} << 20);
  std::vector<uint8_t> pieces;
  std::vector<size_t> sizes;
  // The bytes are copied during the call, so nothing depends on how long the writer keeps its
  // buffer.
  book.SaveToStream([&](const uint8_t* data, size_t size) {
    pieces.insert(pieces.end(), data, data + size);
    sizes.push_back(size);
  });
  EXPECT_TRUE(pieces == whole);
  ASSERT_GE(sizes.size(), 3u);
  // Every piece but the last is about a megabyte: a record more at most.
  for (size_t i = 0; i + 1 < sizes.size(); ++i) {
    // The size is tested after whole records, so a piece passes one megabyte by at most one
    // record: its 4-byte header and MaxRecordData bytes.
    EXPECT_GE(sizes[i], size_t{1} << 20);
    EXPECT_LE(sizes[i], (size_t{1} << 20) + MaxRecordData + 4);
  }
}
