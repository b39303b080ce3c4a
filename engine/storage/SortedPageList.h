// Pages kept in page-number order, with least-recently-used order beside it.
//
// Find, insert and delete are binary searches over the page numbers. Every insert
// and every Touch gives the entry a new 64-bit use stamp from a counter of the
// list; walking the entries by increasing stamp is least-recently-used first,
// without moving entries around. The list owns its pages: Extract hands one over
// to another list, Delete frees it.
//
// Invariants: page numbers are unique; every page's FList points to the list that
// holds it. Locking: the page manager's critical section.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/storage/Page.h"

namespace engine {

class TTesSortedPageList {
 public:
  TTesSortedPageList() = default;
  TTesSortedPageList(const TTesSortedPageList&) = delete;
  TTesSortedPageList& operator=(const TTesSortedPageList&) = delete;
  ~TTesSortedPageList();

  size_t Count() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }

  TTesPage* Find(int32_t pageNo) const;
  // Takes ownership; the page number must not be in the list yet.
  TTesPage& Insert(std::unique_ptr<TTesPage> page);
  // Removes and frees; 20165 on an empty list, 20166 for a number not there.
  void Delete(int32_t pageNo);
  // Removes and hands the page over (same errors as Delete).
  std::unique_ptr<TTesPage> Extract(int32_t pageNo);
  // Removes every page and hands them over in page-number order.
  std::vector<std::unique_ptr<TTesPage>> ExtractAll();
  // Renews the use stamp; 20167 for a number not there.
  void Touch(int32_t pageNo);

  // Pages by page number, and by increasing use stamp.
  std::vector<TTesPage*> Pages() const;
  std::vector<TTesPage*> PagesLeastRecentFirst() const;
  // The least recently used page that satisfies accept, or nullptr; walks from
  // the oldest stamp and stops at the first match, so trimming a full cache costs
  // a few steps rather than a copy of the whole list.
  template <typename Accept>
  TTesPage* LeastRecent(Accept accept) const {
    for (const auto& entry : FByStamp) {
      TTesPage* page = Find(entry.second);
      if (page != nullptr && accept(*page)) return page;
    }
    return nullptr;
  }

 private:
  struct TItem {
    int32_t PageNo;
    uint64_t Stamp;
    std::unique_ptr<TTesPage> Page;
  };

  std::vector<TItem>::iterator LowerBound(int32_t pageNo);
  std::vector<TItem>::const_iterator LowerBound(int32_t pageNo) const;
  std::vector<TItem>::iterator Locate(int32_t pageNo);

  std::vector<TItem> FItems;
  std::map<uint64_t, int32_t> FByStamp;  // use stamp -> page number
  uint64_t FNextStamp = 0;
};

}  // namespace engine
