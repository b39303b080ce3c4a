// Arbitrary bytes as the record pages of a table: no crash, no hang, and every
// failure an ETesException. The first byte picks the layout and whether page
// owners are checked; the rest fills up to four 4096-byte pages, which are
// entered in the record page index with the counts their slot bitmaps give and
// then walked forwards, backwards and by ordinal, every found record decoded
// field by field.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/common/Exception.h"
#include "engine/storage/DiskRecordManager.h"
#include "engine/storage/MemoryPageManager.h"
#include "engine/storage/RecordPage.h"

namespace {

using namespace engine;

const std::vector<std::vector<TTesFieldShape>>& Layouts() {
  static const std::vector<std::vector<TTesFieldShape>> layouts = {
      {{btInteger}, {btString, 50}, {btWideString, 10}, {btDateTime}},
      {{btShortInt}},
      {{btBytes, 3}, {btVarBytes, 5}, {btExtended}, {btSingle}, {btDouble}, {btCurrency}, {btLogical}},
      {{btFixedChar, 1}, {btFixedWideChar, 1}, {btLargeInt}, {btWord}, {btCardinal}, {btDate}, {btTime}, {btMemo}},
  };
  return layouts;
}

void Decode(const TTesRecordLayout& layout, const uint8_t* memory) {
  for (int32_t i = 0; i < layout.FieldCount(); ++i) {
    if (layout.Field(i).IsBlob()) {
      uint8_t reference[TTesRecordLayout::kBlobReferenceSize];
      layout.BlobReference(memory, i, reference);
      continue;
    }
    TTesVariant value = layout.FieldValue(memory, i);
    if (!value.IsNull()) (void)value.DataSize();
  }
}

void Exercise(const uint8_t* data, size_t size) {
  const uint8_t control = size > 0 ? data[0] : 0;
  const TTesRecordLayout layout(Layouts()[control % Layouts().size()]);
  const bool checkOwner = (control & 0x80) != 0;
  TTesMemoryPageManager pages(2);
  TTesMemoryRecordPageIndex index(2);
  TTesTableLatch latch;
  const int32_t tableId = 5;
  TTesDiskRecordManager records(pages, index, latch, tableId, checkOwner);
  records.SetLayout(layout);

  const size_t pageSize = pages.PageSize();
  const size_t pageCount = std::min<size_t>(4, (size + pageSize - 2) / pageSize);
  int64_t total = 0;
  for (size_t p = 0; p < pageCount; ++p) {
    TTesPageGuard page = pages.NewPage(0, ptTableRecord);
    const size_t offset = 1 + p * pageSize;
    if (offset < size) std::memcpy(page.Buffer(), data + offset, std::min(pageSize, size - offset));
    page.MarkDirty();
    TTesRecordPage view(page.Buffer(), records.PageDataSize(), records.RecordsPerPage(), records.RecordSize());
    if (int32_t used = view.UsedCount(); used > 0) {
      index.AddToPage(0, used, page->PageNo(), records.RecordsPerPage());
      total += used;
    }
  }
  pages.CommitSession(0);
  records.SetState(total, 0);

  std::vector<uint8_t> memory(static_cast<size_t>(layout.MemoryRecordSize()));
  for (auto direction : {TTesNavigateDirection::Next, TTesNavigateDirection::Prior}) {
    TTesNavigateRequest request{direction, {}, memory.data()};
    for (int steps = 0; steps < 100000 && records.NavigateRecord(0, request) == nrFound; ++steps) {
      Decode(layout, memory.data());
    }
  }
  for (int64_t ordinal = 0; ordinal < std::min<int64_t>(total, 64); ++ordinal) {
    const TTesRecordID id = records.RecordByOrdinal(0, ordinal);
    records.ReadRecord(0, id, memory.data());
    Decode(layout, memory.data());
    (void)records.OrdinalOfRecord(0, id);
  }
  records.VerifyRecordCount(0);
  // Inserting and deleting on pages of unknown content must keep the counts.
  TTesRecordID id;
  layout.InitMemoryRecord(memory.data());
  if (records.InsertRecord(0, memory.data(), id)) (void)records.DeleteRecord(0, id);
  pages.CommitSession(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    Exercise(data, size);
  } catch (const engine::ETesException&) {
    // Refused input is fine; anything else escapes and is reported.
  }
  return 0;
}
