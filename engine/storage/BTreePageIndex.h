// The page-number trees of a table: which record pages (TTesBTreeRecordPageIndex)
// and which small-BLOB pages (TTesBTreeBlobPageIndex) it has, with a 16-bit count
// per page (records on it, or bytes used by small BLOBs).
//
// Leaf entry: 0 4 page number (the key, ordered as a signed integer)
//             4 2 count
// A page's entry disappears when its count drops to zero.
//
// Locking: under the table latch.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/BTree.h"

namespace engine {

class TTesPageKeyRef final : public TTesBTreeKeyRef {
 public:
  uint16_t KeySize() const override { return 4; }
  uint16_t LeafDataSize() const override { return 2; }
  int Compare(const TTesSearchEntry& search, const uint8_t* key, const uint8_t* data) const override;
};

class TTesBTreePageIndex : public TTesBTree {
 public:
  TTesBTreePageIndex(TTesPageManager& pages, int32_t rootPageNo = -1);

  // Page whose count passes the room test: the last leaf scanned from its end
  // backwards, then the first leaf from its start; -1 when none.
  int32_t FindPageWithRoom(int32_t session, int32_t needed);
  // Inserts {page, delta} or adds delta to its count; 20106 when the result
  // fails the room test.
  void AddToPage(int32_t session, int32_t delta, int32_t pageNo);
  // 20111 for a page not in the tree; a zero count removes the entry.
  void SetPageCount(int32_t session, int32_t pageNo, int32_t count);
  // 20111 as above; 20112 when the count is already 0 or would drop below it.
  void SubtractFromPage(int32_t session, int32_t delta, int32_t pageNo);
  // -1 when there is none.
  int32_t PageCount(int32_t session, int32_t pageNo);
  int32_t FirstPage(int32_t session);
  int32_t LastPage(int32_t session);
  int32_t NextPage(int32_t session, int32_t pageNo);
  int32_t PriorPage(int32_t session, int32_t pageNo);
  // The pages after pageNo (-1: from the first) up to the end of the leaf the
  // first of them is on, in order; empty when there is none.
  void LeafPagesAfter(int32_t session, int32_t pageNo, std::vector<int32_t>& pages);

 protected:
  // The count below which a page can take needed more: the room test is
  // count < RoomLimit(needed), one comparison per entry of a scanned leaf.
  virtual int32_t RoomLimit(int32_t needed) const = 0;
  bool HasRoom(int32_t count, int32_t needed) const { return count < RoomLimit(needed); }

 private:
  bool Locate(int32_t session, int32_t pageNo, TTesKeyPath& path, int32_t& count);
  // The path on the first entry after pageNo; false when there is none.
  bool PathAfter(int32_t session, int32_t pageNo, TTesKeyPath& path);
  int32_t PageAt(int32_t session, const TTesKeyPath& path);
  // The first page with a count below limit among one leaf's entries, from
  // its end or its start; -1 when none.
  int32_t ScanLeafForRoom(int32_t session, int32_t pageNo, int32_t limit, bool backwards);
  TTesPageKeyRef FKeyRefObject;
  // Locate's and PageAt's copies of an entry, kept for their buffers.
  std::vector<uint8_t> FEntryKey;
  std::vector<uint8_t> FEntryData;
};

class TTesBTreeRecordPageIndex final : public TTesBTreePageIndex {
 public:
  TTesBTreeRecordPageIndex(TTesPageManager& pages, int32_t recordsPerPage, int32_t rootPageNo = -1)
      : TTesBTreePageIndex(pages, rootPageNo), FRecordsPerPage(recordsPerPage) {}

 protected:
  int32_t RoomLimit(int32_t) const override { return FRecordsPerPage; }

 private:
  int32_t FRecordsPerPage;
};

class TTesBTreeBlobPageIndex final : public TTesBTreePageIndex {
 public:
  TTesBTreeBlobPageIndex(TTesPageManager& pages, int32_t rootPageNo = -1)
      : TTesBTreePageIndex(pages, rootPageNo), FPageSize(static_cast<int32_t>(pages.PageSize())) {}

 protected:
  // used + needed < PageSize - 42
  int32_t RoomLimit(int32_t needed) const override { return FPageSize - 42 - needed; }

 private:
  int32_t FPageSize;
};

}  // namespace engine
