// The stored form of a table's BLOB values in BLOB pages ("TableBlob Page",
// type 11): small values packed into shared pages listed by the BLOB page
// index, large values spread over pages of their own.
//
// Offsets are in the page's data area, which begins after the 40-byte page
// header (stores without a header keep the same 40 bytes unused but for the
// next-page field at offset 10, so that one layout serves every store);
// D = PageSize - 40.
//
// BLOB reference (the 6 bytes a BLOB field takes in a disk record):
//   0 4 page number (signed); 0 or -1: no stored value
//   4 2 BLOB id (signed); -1: a large value whose first page is the page;
//       else the id of an entry of a small-BLOB page. Id 255 is read both ways
//       (older files gave it to large values): the large reading first when the
//       page's stored length agrees with its page list's count, the other after.
//
// BLOB header (22 bytes, before each small value and at data offset 0 of a
// large value's first page):
//   0  2 BLOB id (small values only)
//   2  4 number of compressed blocks (0: stored as is)
//   6  8 stored length s (the bytes that follow, in their stored form)
//   14 8 uncompressed length
//
// Small-BLOB page: 0 2 entry count, then the entries back to back, each a BLOB
// header and its s bytes. A value is small when s + 24 < PageSize - 40; the
// BLOB page index holds {page -> bytes used by its entries (s + 22 each)}, and
// a page takes n more bytes when used + n < PageSize - 42.
//
// Large BLOB: first page: header at 0, the page-list locator at 22
//   22 4 first page of the page list
//   26 2 offset of the list in that page
//   28 4 number of data pages
// and stored bytes from 32 to D; further data pages hold the rest from 0. The
// page list (32-bit page numbers of every data page in order, the first one
// included) starts right after the stored bytes in the last data page when four
// bytes are left there, else at 0 of a new page, and goes on at 0 of further
// pages chained through the page header's next-page field.
//
// Errors: 20290 a small page without room for the entry, 20172 no free id,
// 20171 no entry with the reference's id, 20248 a header whose lengths cannot
// be (negative, or beyond what the pages hold), 20162 a reference without value
// or a large value whose pages are not its own.
//
// Locking: under the table latch, in the caller's session.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/BTreePageIndex.h"
#include "engine/storage/PageManager.h"

namespace engine {

struct TTesBlobReference {
  int32_t PageNo = -1;
  int16_t Id = -1;

  static constexpr size_t Size = 6;
  bool HasValue() const { return PageNo != 0 && PageNo != -1; }
  void Encode(uint8_t* bytes) const;
  static TTesBlobReference Decode(const uint8_t* bytes);
};

// A value in its stored form: the bytes as they lie in the pages (the block
// sequence when compressed), the block count and the uncompressed length.
struct TTesStoredBlob {
  uint32_t BlockCount = 0;
  uint64_t UncompressedSize = 0;
  std::vector<uint8_t> Bytes;
};

class TTesBlobPages {
 public:
  static constexpr int32_t kHeaderSize = 22;
  static constexpr int32_t kLargeDataOffset = 32;

  TTesBlobPages(TTesPageManager& pages, TTesBTreeBlobPageIndex& index);

  int32_t DataSize() const { return FDataSize; }
  // Whether a stored length goes into a shared page.
  bool IsSmall(uint64_t storedLength) const { return storedLength + 24 < static_cast<uint64_t>(FDataSize); }

  TTesBlobReference Store(int32_t session, const TTesStoredBlob& blob);
  TTesStoredBlob Load(int32_t session, const TTesBlobReference& reference);
  void Delete(int32_t session, const TTesBlobReference& reference);

  // The pages a large value occupies (data pages and page-list pages) and, for
  // a small one, its page. Throws as Load does.
  std::vector<int32_t> PagesOf(int32_t session, const TTesBlobReference& reference);

  // Problems of the small pages against the index and against the references
  // the records hold; reached receives every BLOB page and index page found.
  std::vector<std::string> Check(int32_t session, const std::string& tableName,
                                 const std::vector<TTesBlobReference>& references, std::vector<int32_t>* reached);

 private:
  struct TLarge {
    uint32_t BlockCount = 0;
    uint64_t StoredLength = 0;
    uint64_t UncompressedLength = 0;
    std::vector<int32_t> DataPages;
    std::vector<int32_t> ListPages;
  };
  TTesBlobReference StoreSmall(int32_t session, const TTesStoredBlob& blob);
  TTesBlobReference StoreLarge(int32_t session, const TTesStoredBlob& blob);
  TTesStoredBlob LoadSmall(int32_t session, const TTesBlobReference& reference);
  TTesStoredBlob LoadLarge(int32_t session, int32_t firstPage, bool readBytes, TLarge* layout);
  void DeleteSmall(int32_t session, const TTesBlobReference& reference);
  void DeleteLarge(int32_t session, int32_t firstPage);
  // Whether the page reads as the first page of a large value (id 255).
  bool LooksLarge(int32_t session, int32_t pageNo);
  int32_t DataPagesFor(uint64_t storedLength) const;

  TTesPageManager& FPages;
  TTesBTreeBlobPageIndex& FIndex;
  int32_t FDataSize;
};

}  // namespace engine
