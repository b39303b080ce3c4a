// Compound documents: the template's shape, elements kept and dropped when a file is
// rewritten, and the messages for files that are missing or no compound document.
#include <gtest/gtest.h>

#include "PeerTools.h"
#include "export/xls/Ole2Storage.h"
#include "export/xls/Templates.h"
#include "export/xls/XLSFile.h"
#include "export/xls/XlsError.h"
#include "platform/core/ByteOrder.h"

using namespace exporter;
using platform::ReadU16;
using platform::ReadU32;
using xlstest::TTempDir;

namespace {

// Returns the message of an EXlsError, or a text that matches none of the expected messages when
// nothing was thrown. Other exceptions pass through and fail the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EXlsError& e) {
    return e.what();
  }
  return "(no error)";
}

// Lists a compound document's streams with their sizes, and the root's class id.
const char* ListScript = R"(
import sys, olefile
o = olefile.OleFileIO(sys.argv[1])
for e in sorted(o.listdir(streams=True, storages=True)):
    p = '/'.join(e)
    t = o.get_type(p)
    print("%s|%s|%s" % (p.replace('\x05', '^E'), 'dir' if t == olefile.STGTY_STORAGE else 'stream',
                        o.get_size(p) if t == olefile.STGTY_STREAM else '-'))
print("clsid|" + o.root.clsid)
)";

// Names come out sorted, and the control character in front of the property set names is shown as
// ^E, so the expected listings are plain text.
std::string List(const TTempDir& dir, const std::string& file) {
  xlstest::WriteFile(dir / "list.py", ListScript);
  auto r = xlstest::Run("/usr/bin/python3 " + (dir / "list.py") + " " + file);
  EXPECT_EQ(r.Status, 0) << r.Output;
  return r.Output;
}

}  // namespace

// Pins the bytes of the built-in template: first the header fields, then the streams as olefile
// lists them, then the properties. A changed template fails here before it shows up in saved
// files.
TEST(XlsStorage, TemplateHasTheDocumentShapeOfTheWindowsService) {
  const auto& doc = TemplateResource(XlsEmptySheetName);
  // 27 blocks of 512 bytes: the header, three streams of 8 sectors each, one FAT sector and one
  // directory sector. Sectors are numbered from 0 after the header, so sector 25 is the last.
  ASSERT_EQ(doc.size(), 13824u);
  EXPECT_EQ(ReadU32(&doc[0]), 0xE011CFD0u);
  EXPECT_EQ(ReadU16(&doc[0x1A]), 3);      // major version
  EXPECT_EQ(ReadU16(&doc[0x1E]), 9);      // 512-byte sectors
  EXPECT_EQ(ReadU32(&doc[0x2C]), 1u);     // one FAT sector
  EXPECT_EQ(ReadU32(&doc[0x30]), 25u);    // directory in sector 25
  // Streams below this size would go into the mini stream. The three streams are exactly 4096
  // bytes, so they all use ordinary sectors.
  EXPECT_EQ(ReadU32(&doc[0x38]), 4096u);  // mini-stream cutoff
  EXPECT_EQ(TemplateResource(XlsEmptyWSheetName).size(), 243u);
  // An unknown name gives an empty resource and no exception.
  EXPECT_TRUE(TemplateResource("OTHER").empty());

  TTempDir dir;
  const std::string path = dir / "template.xls";
  xlstest::WriteFile(path, std::string(doc.begin(), doc.end()));
  EXPECT_EQ(List(dir, path),
            "^EDocumentSummaryInformation|stream|4096\n^ESummaryInformation|stream|4096\nWorkbook|stream|4096\n"
            "clsid|00020820-0000-0000-C000-000000000046\n");
  // olefile decodes the scalar properties; the two vectors are decoded here.
  auto props = xlstest::Python(dir, R"(import olefile, struct
o = olefile.OleFileIO(')" + path + R"(')
print(sorted(o.getproperties('\x05SummaryInformation', convert_time=True).items()))
print(sorted(o.getproperties('\x05DocumentSummaryInformation').items()))
d = o.openstream('\x05DocumentSummaryInformation').read()
sec = struct.unpack_from('<I', d, 44)[0]
n = struct.unpack_from('<I', d, sec + 4)[0]
table = dict(struct.unpack_from('<II', d, sec + 8 + 8 * i) for i in range(n))
def lpstr(p):
    k = struct.unpack_from('<I', d, p)[0]
    return d[p + 4:p + 3 + k].decode('cp1252'), p + 4 + (k + 3) // 4 * 4
p = sec + table[12]
typ, count = struct.unpack_from('<II', d, p)
name, p = lpstr(p + 12)
vt, value = struct.unpack_from('<II', d, p)
print(hex(typ), count, name, vt, value)
p = sec + table[13]
typ, count = struct.unpack_from('<II', d, p)
print(hex(typ), count, lpstr(p + 8)[0])
)");
  ASSERT_EQ(props.Status, 0) << props.Output;
  // Properties 12 and 13 come back from olefile as None, which is why the script unpacks them
  // itself. The first holds two elements for one heading, its name and its number of sheets, so
  // the count printed is 2.
  EXPECT_EQ(props.Output,
            "[(1, 1252), (4, b'Z'), (8, b'Z'), (12, datetime.datetime(2003, 8, 27, 16, 40, 13)), "
            "(13, datetime.datetime(2003, 8, 27, 16, 41, 24)), (18, b'Microsoft Excel'), (19, 0)]\n"
            "[(1, 1252), (11, False), (12, None), (13, None), (15, b'Z'), (16, False), (19, False), (22, False), "
            "(23, 725816)]\n"
            "0x100c 2 Worksheets 3 1\n0x101e 1 Sheet1\n");
}

// Saves an untouched new file and compares it with the template it came from. Only the Workbook
// stream is written anew, so its size is left open here.
TEST(XlsStorage, NewFileHoldsTheWorkbookAndBothPropertySetsOfTheTemplate) {
  TTempDir dir;
  TXLSFile file;
  file.NewFile();
  const std::string out = dir / "new.xls";
  file.SaveAs(out);
  const std::string listing = List(dir, out);
  EXPECT_NE(listing.find("^ESummaryInformation|stream|4096\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("^EDocumentSummaryInformation|stream|4096\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Workbook|stream|"), std::string::npos) << listing;
  // The property sets are the template's, byte for byte.
  auto tmpl = TOle2Storage::OpenMemory(TemplateResource(XlsEmptySheetName));
  auto written = TOle2Storage::OpenFile(out);
  // The second name is split in two because a hex escape takes in every hex digit that follows,
  // and the D would become part of it. The failure message uses name + 1 to leave out the control
  // character.
  for (const char* name : {"\x05SummaryInformation",
                           "\x05"
                           "DocumentSummaryInformation"})
    EXPECT_EQ(written->OpenStream(name)->ReadAll(), tmpl->OpenStream(name)->ReadAll()) << name + 1;
  // Saving never overwrites.
  EXPECT_EQ(ErrorOf([&] { file.SaveAs(out); }),
            "Can't write to file \"" + out + "\". Check it is not in use by another user");
}

// Builds a document with a workbook, nested macro storages and two empty elements, changes one
// cell and saves under a new name. The nested elements must survive with their sizes, and the
// empty ones must be gone.
TEST(XlsStorage, ExistingFileKeepsItsOtherElementsAndLosesEmptyOnes) {
  TTempDir dir;
  const std::string src = dir / "src.xls", out = dir / "out.xls";
  {
    TXLSFile seed;
    seed.NewFile();
    const auto workbook = seed.Workbook().SaveToStream();
    auto doc = TOle2Storage::CreateFile(src, false);
    auto wb = doc->CreateStream("Workbook");
    wb->Write(workbook.data(), workbook.size());
    wb->Close();
    // 5000 bytes is above the 4096 cutoff and the nested 10-byte stream is below it, so both ways
    // of storing a stream are copied.
    std::vector<uint8_t> macro(5000);
    for (size_t i = 0; i < macro.size(); ++i) macro[i] = static_cast<uint8_t>(i * 7);
    // A new storage becomes the current one, and what is created next goes inside it. Module1
    // therefore ends up two levels down, and two CloseStorage calls are needed to get back to the
    // top.
    doc->CreateStorage("_VBA_PROJECT_CUR");
    doc->CreateStorage("VBA");
    auto m = doc->CreateStream("Module1");
    m->Write(macro.data(), macro.size());
    m->Close();
    auto nested = doc->CreateStream("Workbook");  // only the top-level one is the workbook
    nested->Write(macro.data(), 10);
    nested->Close();
    doc->CloseStorage();
    doc->CloseStorage();
    doc->CreateStream("Empty")->Close();
    doc->CreateStorage("EmptyDir");
    doc->CloseStorage();
    doc->Close();
  }
  // Shows that the empty stream was in the source, so its absence later means that the save
  // dropped it.
  ASSERT_NE(List(dir, src).find("Empty|stream|0"), std::string::npos);

  TXLSFile file;
  file.OpenFile(src);
  file.ActiveWorkSheet().Cells().SetValue(0, 0, TCellValue::Str("kept"));
  file.SaveAs(out);
  // The expected size comes from serialising the same workbook again, so SaveToStream has to give
  // the same length each time. The class id is empty, unlike that of the template.
  EXPECT_EQ(List(dir, out),
            "Workbook|stream|" + std::to_string(file.Workbook().SaveToStream().size()) +
                "\n_VBA_PROJECT_CUR|dir|-\n_VBA_PROJECT_CUR/VBA|dir|-\n_VBA_PROJECT_CUR/VBA/Module1|stream|5000\n"
                "_VBA_PROJECT_CUR/VBA/Workbook|stream|10\nclsid|\n");
  auto storage = TOle2Storage::OpenFile(out);
  storage->OpenStorage("_VBA_PROJECT_CUR");
  storage->OpenStorage("VBA");
  const auto module = storage->OpenStream("Module1")->ReadAll();
  ASSERT_EQ(module.size(), 5000u);
  // The last byte follows the pattern i * 7 cut to 8 bits: 34993 becomes 177. A copy that was cut
  // short or filled up with zeros would differ.
  EXPECT_EQ(module[4999], static_cast<uint8_t>(4999 * 7));
}

// Separates three failures: a file that is there but is no compound document, a file that is not
// there, and a compound document without the expected stream.
TEST(XlsStorage, FilesThatCannotBeOpenedFailWithTheirMessages) {
  TTempDir dir;
  const std::string text = dir / "notes.xls";
  xlstest::WriteFile(text, "name;phone\r\nAda;123\r\n");
  EXPECT_EQ(ErrorOf([&] { TXLSFile().OpenFile(text); }), "The file \"" + text + "\" is invalid");
  EXPECT_EQ(ErrorOf([&] { TXLSFile().OpenFile(dir / "missing.xls"); }),
            "Can't find the file \"" + (dir / "missing.xls") + "\"");
  // A name without extension finds the .xls file.
  EXPECT_EQ(ErrorOf([&] { TXLSFile().OpenFile(dir / "notes"); }), "The file \"" + text + "\" is invalid");

  // A compound document without a "Workbook" stream (an Excel 5 file has "Book").
  const std::string book = dir / "excel5.xls";
  {
    auto doc = TOle2Storage::CreateFile(book, false);
    auto s = doc->CreateStream("Book");
    const uint8_t bytes[8] = {0x09, 0x08, 0x04, 0x00, 0x00, 0x05, 0x05, 0x00};
    s->Write(bytes, sizeof bytes);
    s->Close();
    doc->Close();
  }
  // The container itself is valid here, so the message is about the Excel records and not about
  // the file as a whole.
  EXPECT_EQ(ErrorOf([&] { TXLSFile().OpenFile(book); }), "Error reading Excel records. File invalid");
}

// One stream is far above the mini-stream cutoff and one, of 3 bytes, far below it, so both kinds
// of allocation are written and read back.
TEST(XlsStorage, DocumentsMadeInMemoryReadBack) {
  std::vector<uint8_t> doc;
  {
    // The document is written into doc itself, so doc has to outlive the storage. The inner block
    // closes the storage before the bytes are read.
    auto out = TOle2Storage::CreateMemory(doc);
    auto s = out->CreateStream("Data");
    std::vector<uint8_t> big(70000);
    // The pattern repeats every 251 bytes, which does not divide the sector size, so neighbouring
    // sectors differ and a swapped one would show.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i % 251);
    s->Write(big.data(), big.size());
    s->Close();
    out->CreateStorage("Inner");
    auto small = out->CreateStream("Small");
    const uint8_t three[3] = {1, 2, 3};
    small->Write(three, 3);
    small->Close();
    out->CloseStorage();
    out->Close();
  }
  ASSERT_GT(doc.size(), 70000u);
  auto in = TOle2Storage::OpenMemory(doc);
  auto elements = in->ReadElements("memory");
  ASSERT_EQ(elements.size(), 2u);
  // The order of the elements is not taken for granted; the two are told apart by name.
  const auto& data = elements[0]->Name == "Data" ? *elements[0] : *elements[1];
  const auto& inner = elements[0]->Name == "Data" ? *elements[1] : *elements[0];
  ASSERT_EQ(data.Data.size(), 70000u);
  EXPECT_EQ(data.Data[69999], 69999 % 251);
  ASSERT_TRUE(inner.IsStorage);
  ASSERT_EQ(inner.Children.size(), 1u);
  EXPECT_EQ(inner.Children[0]->Data, (std::vector<uint8_t>{1, 2, 3}));
  // A missing stream gives null and no exception, so callers have to check the pointer.
  EXPECT_EQ(in->OpenStream("Missing"), nullptr);
  ASSERT_NE(in->OpenStream("DATA"), nullptr) << "element names compare without regard to case";
  EXPECT_EQ(in->OpenStream("DATA")->Size(), 70000u);
  EXPECT_EQ(in->OpenStream("Inner"), nullptr) << "a storage is no stream";
}

// The second sheet stays visible, so the save is refused because of the selected sheet and not
// because every sheet is hidden.
TEST(XlsStorage, AFailingSaveLeavesNoFile) {
  TTempDir dir;
  TXLSFile file;
  file.NewFile(2);
  file.Workbook().Globals().BoundSheet(0).Data()[4] = 1;  // the selected sheet hidden
  const std::string out = dir / "refused.xls";
  EXPECT_EQ(ErrorOf([&] { file.SaveAs(out); }), "To save this file, you must select a visible sheet");
  // A leftover file would also block the next attempt under the same name, since SaveAs does not
  // overwrite.
  EXPECT_FALSE(std::filesystem::exists(out));
}
