/*
 * Keeps the record count of each page in a map ordered by page number, so walking the pages is
 * walking the map. AddToPage creates entries, and both it and SetPageCount drop an entry whose
 * count falls to 0. The default PagesAfter is built on FirstPage and NextPage alone and so serves
 * any derived index.
 */
#include "engine/storage/RecordPageIndex.h"

#include <iterator>

#include "engine/common/Exception.h"

namespace engine {

void TTesRecordPageIndex::PagesAfter(int32_t session, int32_t pageNo, std::vector<int32_t>& pages) {
  pages.clear();
  int32_t next = pageNo < 0 ? FirstPage(session) : NextPage(session, pageNo);
  while (next != -1) {
    pages.push_back(next);
    // A full run is not the end: the caller goes on from its last page until a run comes back
    // empty.
    if (pages.size() >= 256) break;
    next = NextPage(session, next);
  }
}

void TTesMemoryRecordPageIndex::PagesAfter(int32_t, int32_t pageNo, std::vector<int32_t>& pages) {
  pages.clear();
  for (auto it = pageNo < 0 ? FCounts.begin() : FCounts.upper_bound(pageNo); it != FCounts.end(); ++it) {
    pages.push_back(it->first);
    if (pages.size() >= 256) break;
  }
}

// Pages between the two stretches are not looked at: with a leaf size of 2 and pages 1 to 6, room
// on page 3 alone still gives -1.
int32_t TTesMemoryRecordPageIndex::FindPageWithRoom(int32_t, int32_t recordsPerPage) {
  int32_t looked = 0;
  for (auto it = FCounts.rbegin(); it != FCounts.rend() && looked < FLeafSize; ++it, ++looked) {
    if (it->second < recordsPerPage) return it->first;
  }
  looked = 0;
  for (auto it = FCounts.begin(); it != FCounts.end() && looked < FLeafSize; ++it, ++looked) {
    if (it->second < recordsPerPage) return it->first;
  }
  return -1;
}

void TTesMemoryRecordPageIndex::AddToPage(int32_t, int32_t delta, int32_t pageNo, int32_t recordsPerPage) {
  auto it = FCounts.find(pageNo);
  const int32_t count = (it == FCounts.end() ? 0 : it->second) + delta;
  // Checked before the map is touched, so a refused addition leaves the old count.
  if (count > recordsPerPage) RaiseTesError(native::N20106);
  if (count <= 0) {
    if (it != FCounts.end()) FCounts.erase(it);
    return;
  }
  FCounts[pageNo] = count;
}

// Unlike AddToPage, this needs an existing entry even when the count is 0.
void TTesMemoryRecordPageIndex::SetPageCount(int32_t, int32_t pageNo, int32_t count) {
  if (FCounts.find(pageNo) == FCounts.end()) RaiseTesError(native::N20111);
  if (count <= 0) {
    FCounts.erase(pageNo);
  } else {
    FCounts[pageNo] = count;
  }
}

int32_t TTesMemoryRecordPageIndex::PageCount(int32_t, int32_t pageNo) {
  auto it = FCounts.find(pageNo);
  return it == FCounts.end() ? -1 : it->second;
}

int32_t TTesMemoryRecordPageIndex::FirstPage(int32_t) { return FCounts.empty() ? -1 : FCounts.begin()->first; }

int32_t TTesMemoryRecordPageIndex::LastPage(int32_t) { return FCounts.empty() ? -1 : FCounts.rbegin()->first; }

int32_t TTesMemoryRecordPageIndex::NextPage(int32_t, int32_t pageNo) {
  auto it = FCounts.upper_bound(pageNo);
  return it == FCounts.end() ? -1 : it->first;
}

int32_t TTesMemoryRecordPageIndex::PriorPage(int32_t, int32_t pageNo) {
  // The first page at or after pageNo, then one step back: with pages 3 and 7, 5 gives 3, while 3
  // gives -1. The test against begin also covers an empty map.
  auto it = FCounts.lower_bound(pageNo);
  return it == FCounts.begin() ? -1 : std::prev(it)->first;
}

}  // namespace engine
