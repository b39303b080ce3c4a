// Which record pages a table has, with the count of records on each.
//
// The record manager asks only these questions of its index. A disk table's
// index is its page-number B-tree (BTreePageIndex.h), whose root the metadata
// file keeps, seen through TTesRecordPageTree; TTesMemoryRecordPageIndex stands
// in where no tree is wanted (tests, tables that are never stored).
//
// Contract: one entry per record page, {page number -> records on it, 1..N}; a
// count set to 0 removes the entry. NextPage / PriorPage answer for page numbers
// that have no entry too (the first page after / before it), so a cursor standing
// on a page that was just emptied can move on. -1 means none.
//
// Locking: under the table latch.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/storage/BTreePageIndex.h"

namespace engine {

class TTesRecordPageIndex {
 public:
  virtual ~TTesRecordPageIndex() = default;

  // A page whose count is below recordsPerPage: the entries of the last leaf from
  // its end backwards, then those of the first leaf from its start; -1 when none.
  virtual int32_t FindPageWithRoom(int32_t session, int32_t recordsPerPage) = 0;
  // Enters {page, delta} or adds delta to its count; 20106 when the count would
  // pass recordsPerPage.
  virtual void AddToPage(int32_t session, int32_t delta, int32_t pageNo, int32_t recordsPerPage) = 0;
  // 20111 for a page that has no entry.
  virtual void SetPageCount(int32_t session, int32_t pageNo, int32_t count) = 0;
  // -1 when the page has no entry.
  virtual int32_t PageCount(int32_t session, int32_t pageNo) = 0;
  virtual int32_t FirstPage(int32_t session) = 0;
  virtual int32_t LastPage(int32_t session) = 0;
  virtual int32_t NextPage(int32_t session, int32_t pageNo) = 0;
  virtual int32_t PriorPage(int32_t session, int32_t pageNo) = 0;
  // Removes every entry.
  virtual void Clear(int32_t session) = 0;
  // A run of the pages listed after pageNo (-1: from the first), in order, for
  // walks that visit every page: at least one while there is any, none at the
  // end. The default asks NextPage page by page, up to 256 of them.
  virtual void PagesAfter(int32_t session, int32_t pageNo, std::vector<int32_t>& pages);
};

// The index in a std::map. leafSize stands for the entries a tree leaf holds, so
// that the free-slot search looks as far as the tree's would.
class TTesMemoryRecordPageIndex final : public TTesRecordPageIndex {
 public:
  explicit TTesMemoryRecordPageIndex(int32_t leafSize = 400) : FLeafSize(leafSize) {}

  int32_t FindPageWithRoom(int32_t session, int32_t recordsPerPage) override;
  void AddToPage(int32_t session, int32_t delta, int32_t pageNo, int32_t recordsPerPage) override;
  void SetPageCount(int32_t session, int32_t pageNo, int32_t count) override;
  int32_t PageCount(int32_t session, int32_t pageNo) override;
  int32_t FirstPage(int32_t session) override;
  int32_t LastPage(int32_t session) override;
  int32_t NextPage(int32_t session, int32_t pageNo) override;
  int32_t PriorPage(int32_t session, int32_t pageNo) override;
  void Clear(int32_t) override { FCounts.clear(); }
  void PagesAfter(int32_t session, int32_t pageNo, std::vector<int32_t>& pages) override;

  const std::map<int32_t, int32_t>& Entries() const { return FCounts; }

 private:
  int32_t FLeafSize;
  std::map<int32_t, int32_t> FCounts;
};

// The table's page-number B-tree as the record manager's index. The tree knows N
// itself (it was made with the table's records per page), so the counts passed
// here are not needed by it.
class TTesRecordPageTree final : public TTesRecordPageIndex {
 public:
  explicit TTesRecordPageTree(TTesBTreeRecordPageIndex& tree) : FTree(tree) {}

  int32_t FindPageWithRoom(int32_t session, int32_t) override { return FTree.FindPageWithRoom(session, 1); }
  void AddToPage(int32_t session, int32_t delta, int32_t pageNo, int32_t) override {
    FTree.AddToPage(session, delta, pageNo);
  }
  void SetPageCount(int32_t session, int32_t pageNo, int32_t count) override {
    FTree.SetPageCount(session, pageNo, count);
  }
  int32_t PageCount(int32_t session, int32_t pageNo) override { return FTree.PageCount(session, pageNo); }
  int32_t FirstPage(int32_t session) override { return FTree.FirstPage(session); }
  int32_t LastPage(int32_t session) override { return FTree.LastPage(session); }
  int32_t NextPage(int32_t session, int32_t pageNo) override { return FTree.NextPage(session, pageNo); }
  int32_t PriorPage(int32_t session, int32_t pageNo) override { return FTree.PriorPage(session, pageNo); }
  // The rest of the leaf the next page is on: one descent per leaf.
  void PagesAfter(int32_t session, int32_t pageNo, std::vector<int32_t>& pages) override {
    FTree.LeafPagesAfter(session, pageNo, pages);
  }
  // Entry by entry: ClearTree copies from an empty entry list with a null pointer
  // (undefined behaviour the sanitizer stops at), so it is not used until mended.
  void Clear(int32_t session) override {
    for (int32_t pageNo = FTree.FirstPage(session); pageNo != -1; pageNo = FTree.FirstPage(session)) {
      FTree.SetPageCount(session, pageNo, 0);
    }
  }

  TTesBTreeRecordPageIndex& Tree() { return FTree; }

 private:
  TTesBTreeRecordPageIndex& FTree;
};

}  // namespace engine
