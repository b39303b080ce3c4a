// Pages by page number, with least-recently-used order beside it.
//
// Find, insert, delete and Touch are hash look-ups plus a few pointer moves: the
// entries are chained from the least to the most recently used, an insert or a
// Touch moving the entry to the recent end, so a fetch of a cached page costs
// neither an allocation nor a shift of other entries. The page-number order is
// made on demand (Pages, ExtractAll), which happens only per commit, rollback or
// purge. The list owns its pages: Extract hands one over to another list, Delete
// frees it.
//
// The entry found last is remembered, since fetches come in runs on the same page
// (a tree's root and leaf, a record page read slot after slot); whatever removes
// an entry forgets it.
//
// Invariants: page numbers are unique; every page's FList points to the list that
// holds it and its FEntry to its entry there; the chain holds every entry exactly once; FLastFound is null or an
// entry of the list. Locking: the page manager's critical section.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/storage/Page.h"

namespace engine {

// One page of a list and its place in the use order.
struct TTesPageListEntry {
  std::unique_ptr<TTesPage> Page;
  TTesPageListEntry* Older = nullptr;
  TTesPageListEntry* Newer = nullptr;
};

class TTesSortedPageList {
 public:
  TTesSortedPageList() = default;
  TTesSortedPageList(const TTesSortedPageList&) = delete;
  TTesSortedPageList& operator=(const TTesSortedPageList&) = delete;
  ~TTesSortedPageList();

  size_t Count() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }

  TTesPage* Find(int32_t pageNo) const {
    if (FLastFound != nullptr && FLastFound->PageNo() == pageNo) return FLastFound;
    return FindSlow(pageNo);
  }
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
  // The same for a page of this list, through its entry, without a look-up.
  void Touch(TTesPage& page);

  // Pages by page number, and by increasing use stamp.
  std::vector<TTesPage*> Pages() const;
  std::vector<TTesPage*> PagesLeastRecentFirst() const;
  // Every page, in no particular order, for checks that need none.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const auto& entry : FItems) visit(*entry.second.Page);
  }
  // The least recently used page that satisfies accept, or nullptr; walks from
  // the oldest stamp and stops at the first match, so trimming a full cache costs
  // a few steps rather than a copy of the whole list.
  template <typename Accept>
  TTesPage* LeastRecent(Accept accept) const {
    for (const TItem* item = FOldest; item != nullptr; item = item->Newer) {
      if (accept(*item->Page)) return item->Page.get();
    }
    return nullptr;
  }

 private:
  using TItem = TTesPageListEntry;
  using TItems = std::unordered_map<int32_t, TItem>;

  TTesPage* FindSlow(int32_t pageNo) const;
  TItems::iterator Locate(int32_t pageNo);
  void LinkNewest(TItem& item);
  void Unlink(TItem& item);

  // Map nodes never move, so the chain may point into them.
  TItems FItems;
  TItem* FOldest = nullptr;
  TItem* FNewest = nullptr;
  mutable TTesPage* FLastFound = nullptr;
};

}  // namespace engine
