// Arbitrary bytes as the BLOB pages of a table, or as the stored blocks of a
// compressed BLOB value: no crash, no hang, and every failure an ETesException.
//
// The first byte picks the reading. Even: up to six 4096-byte pages of the rest
// become BLOB pages, each listed in the BLOB page index with the bytes its
// entries claim, and references to them (small ids 0-3 and 255, and -1 for a
// large value) are loaded, measured and checked. Odd: bits 1-2 pick the
// algorithm (none, zlib, bzip2, PPM), the next byte the block count, the next
// three bytes the uncompressed size, and the rest is the stored form; it is
// decoded whole and read through the block stream at a few positions.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/common/Exception.h"
#include "engine/storage/MemoryPageManager.h"
#include "engine/storage/PageHeader.h"
#include "engine/storage/blobs/BlobPages.h"
#include "engine/storage/blobs/CompressedBlobStream.h"
#include "platform/core/ByteOrder.h"

namespace {

using namespace engine;

void ReadPages(const uint8_t* data, size_t size) {
  TTesMemoryPageManager pages(2);
  TTesBTreeBlobPageIndex index(pages);
  index.CreateTree(0);
  TTesBlobPages blobs(pages, index);
  const size_t pageSize = pages.PageSize();
  const size_t pageCount = std::min<size_t>(6, (size + pageSize - 1) / pageSize);
  std::vector<int32_t> numbers;
  for (size_t p = 0; p < pageCount; ++p) {
    TTesPageGuard page = pages.NewPage(0, ptTableBlob);
    const size_t offset = p * pageSize;
    if (offset < size) std::memcpy(page.Buffer(), data + offset, std::min(pageSize, size - offset));
    page.MarkDirty();
    numbers.push_back(page->PageNo());
    const int32_t used = platform::ReadU16(page.Buffer() + TTesPageHeader::kSize + 2) % 4000 + 1;
    page.Release();
    if (p % 2 == 0) {
      try {
        index.AddToPage(0, used, numbers.back());
      } catch (const ETesException&) {
      }
    }
  }
  std::vector<TTesBlobReference> references;
  for (int32_t number : numbers) {
    for (int16_t id : {int16_t{-1}, int16_t{0}, int16_t{1}, int16_t{3}, int16_t{255}}) {
      const TTesBlobReference reference{number, id};
      references.push_back(reference);
      try {
        const TTesStoredBlob blob = blobs.Load(0, reference);
        (void)blob.Bytes.size();
      } catch (const ETesException&) {
      }
      try {
        (void)blobs.PagesOf(0, reference);
      } catch (const ETesException&) {
      }
    }
  }
  try {
    (void)blobs.Check(0, "fuzz", references, nullptr);
  } catch (const ETesException&) {
  }
}

void ReadBlocks(const uint8_t* data, size_t size) {
  if (size < 5) return;
  const uint8_t algorithm = (data[0] >> 1) & 3;
  TTesStoredBlob stored;
  stored.BlockCount = data[1];
  stored.UncompressedSize = data[2] | (data[3] << 8) | (data[4] << 16);
  stored.Bytes.assign(data + 5, data + size);
  try {
    (void)TTesCompressedBLOBStream::Decode(algorithm, stored).size();
  } catch (const ETesException&) {
  }
  try {
    TTesCompressedBLOBStream stream(algorithm, 6, 4096, stored);
    std::vector<uint8_t> buffer(5000);
    for (int64_t at : {int64_t{0}, int64_t{4095}, int64_t{10000}}) {
      stream.Seek(at);
      (void)stream.Read(buffer.data(), buffer.size());
    }
  } catch (const ETesException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    ReadPages(data + 1, size - 1);
  } else {
    ReadBlocks(data, size);
  }
  return 0;
}
