/*
 * Keeps pages in a hash map by page number and threads a doubly linked chain through the map's
 * entries to record use order. Insert and Touch put an entry at the newest end through LinkNewest,
 * and Extract takes it out through Unlink before the entry dies. Each page also carries pointers
 * back to its list and entry, which change in step with the map because Touch relies on them to
 * skip the look-up.
 */
#include "engine/storage/SortedPageList.h"

#include <algorithm>

#include "engine/common/Assert.h"
#include "engine/common/Exception.h"

namespace engine {

// The map frees its pages only after this body has run, so none is destroyed while still pointing
// at the dying list.
TTesSortedPageList::~TTesSortedPageList() {
  for (auto& entry : FItems) {
    entry.second.Page->FList = nullptr;
    entry.second.Page->FEntry = nullptr;
  }
}

void TTesSortedPageList::LinkNewest(TItem& item) {
  item.Older = FNewest;
  item.Newer = nullptr;
  if (FNewest != nullptr) {
    FNewest->Newer = &item;
  } else {
    FOldest = &item;
  }
  FNewest = &item;
}

// A missing neighbour means the item stands at that end, so the list's own end pointer moves
// instead; unlinking the sole entry leaves both ends null.
void TTesSortedPageList::Unlink(TItem& item) {
  if (item.Older != nullptr) {
    item.Older->Newer = item.Newer;
  } else {
    FOldest = item.Newer;
  }
  if (item.Newer != nullptr) {
    item.Newer->Older = item.Older;
  } else {
    FNewest = item.Older;
  }
  item.Older = nullptr;
  item.Newer = nullptr;
}

TTesSortedPageList::TItems::iterator TTesSortedPageList::Locate(int32_t pageNo) {
  if (FItems.empty()) RaiseTesError(native::N20165);
  auto it = FItems.find(pageNo);
  if (it == FItems.end()) RaiseTesError(native::N20166, pageNo, static_cast<int64_t>(FItems.size()));
  return it;
}

TTesPage* TTesSortedPageList::FindSlow(int32_t pageNo) const {
  // A session's dirty pages are mostly none: spare the hashing for them.
  if (FItems.empty()) return nullptr;
  auto it = FItems.find(pageNo);
  if (it == FItems.end()) return nullptr;
  FLastFound = it->second.Page.get();
  return FLastFound;
}

TTesPage& TTesSortedPageList::Insert(std::unique_ptr<TTesPage> page) {
  const int32_t pageNo = page->PageNo();
  // One list per page: a page moves by Extract from one list to the next.
  TES_ASSERT(page->FList == nullptr && page->FEntry == nullptr);
  page->FList = this;
  TTesPage& result = *page;
  // The reference was taken above because page is null once moved into the entry.
  auto [it, inserted] = FItems.try_emplace(pageNo);
  TES_ASSERT(inserted);
  it->second.Page = std::move(page);
  result.FEntry = &it->second;
  LinkNewest(it->second);
  return result;
}

std::unique_ptr<TTesPage> TTesSortedPageList::Extract(int32_t pageNo) {
  auto it = Locate(pageNo);
  Unlink(it->second);
  std::unique_ptr<TTesPage> page = std::move(it->second.Page);
  // Find reads through this pointer, so it must not outlive the page's stay in the list.
  if (FLastFound == page.get()) FLastFound = nullptr;
  FItems.erase(it);
  page->FList = nullptr;
  page->FEntry = nullptr;
  return page;
}

void TTesSortedPageList::Delete(int32_t pageNo) {
  // The page leaves memory here, so a write past its buffer shows now, while the
  // list still holds it, rather than as a damaged heap later.
  if (const TTesPage* page = Find(pageNo)) page->CheckBuffer();
  // The returned owner is dropped at once, which frees the page; a missing number raises Locate's
  // errors here.
  Extract(pageNo);
}

std::vector<TTesPage*> TTesSortedPageList::Pages() const {
  std::vector<TTesPage*> pages;
  pages.reserve(FItems.size());
  for (const auto& entry : FItems) pages.push_back(entry.second.Page.get());
  std::sort(pages.begin(), pages.end(), [](const TTesPage* x, const TTesPage* y) { return x->PageNo() < y->PageNo(); });
  return pages;
}

std::vector<std::unique_ptr<TTesPage>> TTesSortedPageList::ExtractAll() {
  std::vector<std::unique_ptr<TTesPage>> pages;
  pages.reserve(FItems.size());
  // Pages gives a separate sorted snapshot, so ownership can leave the map one by one; the emptied
  // entries go together below.
  for (TTesPage* page : Pages()) {
    page->FList = nullptr;
    page->FEntry = nullptr;
    pages.push_back(std::move(FItems.find(page->PageNo())->second.Page));
  }
  FItems.clear();
  FOldest = nullptr;
  FNewest = nullptr;
  FLastFound = nullptr;
  return pages;
}

void TTesSortedPageList::Touch(int32_t pageNo) {
  auto it = FItems.find(pageNo);
  if (it == FItems.end()) RaiseTesError(native::N20167);
  Unlink(it->second);
  LinkNewest(it->second);
}

void TTesSortedPageList::Touch(TTesPage& page) {
  // Without a valid entry in this list the page number decides, and an unknown one raises 20167.
  if (page.FList != this || page.FEntry == nullptr) {
    Touch(page.PageNo());
    return;
  }
  TItem& item = *page.FEntry;
  if (&item == FNewest) return;
  Unlink(item);
  LinkNewest(item);
}

std::vector<TTesPage*> TTesSortedPageList::PagesLeastRecentFirst() const {
  std::vector<TTesPage*> pages;
  pages.reserve(FItems.size());
  for (const TItem* item = FOldest; item != nullptr; item = item->Newer) pages.push_back(item->Page.get());
  return pages;
}

}  // namespace engine
