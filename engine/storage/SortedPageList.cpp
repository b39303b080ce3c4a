#include "engine/storage/SortedPageList.h"

#include <algorithm>
#include <cassert>

#include "engine/sql/Exception.h"

namespace engine {

TTesSortedPageList::~TTesSortedPageList() {
  for (auto& item : FItems) item.Page->FList = nullptr;
}

std::vector<TTesSortedPageList::TItem>::iterator TTesSortedPageList::LowerBound(int32_t pageNo) {
  return std::lower_bound(FItems.begin(), FItems.end(), pageNo,
                          [](const TItem& item, int32_t n) { return item.PageNo < n; });
}

std::vector<TTesSortedPageList::TItem>::const_iterator TTesSortedPageList::LowerBound(int32_t pageNo) const {
  return std::lower_bound(FItems.begin(), FItems.end(), pageNo,
                          [](const TItem& item, int32_t n) { return item.PageNo < n; });
}

std::vector<TTesSortedPageList::TItem>::iterator TTesSortedPageList::Locate(int32_t pageNo) {
  if (FItems.empty()) RaiseTesError(native::N20165);
  auto it = LowerBound(pageNo);
  if (it == FItems.end() || it->PageNo != pageNo) {
    RaiseTesError(native::N20166, pageNo, static_cast<int64_t>(FItems.size()));
  }
  return it;
}

TTesPage* TTesSortedPageList::Find(int32_t pageNo) const {
  auto it = LowerBound(pageNo);
  return it != FItems.end() && it->PageNo == pageNo ? it->Page.get() : nullptr;
}

TTesPage& TTesSortedPageList::Insert(std::unique_ptr<TTesPage> page) {
  int32_t pageNo = page->PageNo();
  auto it = LowerBound(pageNo);
  assert(it == FItems.end() || it->PageNo != pageNo);
  uint64_t stamp = ++FNextStamp;
  page->FList = this;
  TTesPage& result = *page;
  FItems.insert(it, TItem{pageNo, stamp, std::move(page)});
  FByStamp.emplace(stamp, pageNo);
  return result;
}

std::unique_ptr<TTesPage> TTesSortedPageList::Extract(int32_t pageNo) {
  auto it = Locate(pageNo);
  FByStamp.erase(it->Stamp);
  std::unique_ptr<TTesPage> page = std::move(it->Page);
  FItems.erase(it);
  page->FList = nullptr;
  return page;
}

void TTesSortedPageList::Delete(int32_t pageNo) { Extract(pageNo); }

std::vector<std::unique_ptr<TTesPage>> TTesSortedPageList::ExtractAll() {
  std::vector<std::unique_ptr<TTesPage>> pages;
  pages.reserve(FItems.size());
  for (auto& item : FItems) {
    item.Page->FList = nullptr;
    pages.push_back(std::move(item.Page));
  }
  FItems.clear();
  FByStamp.clear();
  return pages;
}

void TTesSortedPageList::Touch(int32_t pageNo) {
  auto it = LowerBound(pageNo);
  if (it == FItems.end() || it->PageNo != pageNo) RaiseTesError(native::N20167);
  FByStamp.erase(it->Stamp);
  it->Stamp = ++FNextStamp;
  FByStamp.emplace(it->Stamp, pageNo);
}

std::vector<TTesPage*> TTesSortedPageList::Pages() const {
  std::vector<TTesPage*> pages;
  pages.reserve(FItems.size());
  for (const auto& item : FItems) pages.push_back(item.Page.get());
  return pages;
}

std::vector<TTesPage*> TTesSortedPageList::PagesLeastRecentFirst() const {
  std::vector<TTesPage*> pages;
  pages.reserve(FItems.size());
  for (const auto& [stamp, pageNo] : FByStamp) pages.push_back(Find(pageNo));
  return pages;
}

}  // namespace engine
