/*
 * Keeps a count of entries for each page number in a B+-tree, so that a page with room can be
 * found and the pages can be walked in number order. The page number is the key and a 16-bit count
 * is the leaf data, so changing a count never moves an entry. Lookups go through Locate, which
 * leaves a key path for the in-place write that follows; that path is good only until the tree
 * changes. FEntryKey and FEntryData are shared scratch buffers, overwritten by each Locate that
 * finds its page and by each PageAt.
 */
#include "engine/storage/BTreePageIndex.h"

#include <algorithm>

#include "engine/common/Exception.h"
#include "platform/core/ByteOrder.h"

namespace engine {

// Orders by signed page number alone and never answers kNeedsLeafData, so a page number can have
// one entry at most as long as inserts look for it first, as AddToPage does.
int TTesPageKeyRef::Compare(const TTesSearchEntry& search, const uint8_t* key, const uint8_t*) const {
  int32_t a = platform::ReadI32(search.Key);
  int32_t b = platform::ReadI32(key);
  return a < b ? -1 : (a > b ? 1 : 0);
}

TTesBTreePageIndex::TTesBTreePageIndex(TTesPageManager& pages, int32_t rootPageNo)
    : TTesBTree(pages, FKeyRefObject, rootPageNo) {}

// When the page is absent, count is left untouched and path stands on a neighbour, so callers must
// test the result before using either.
bool TTesBTreePageIndex::Locate(int32_t session, int32_t pageNo, TTesKeyPath& path, int32_t& count) {
  uint8_t key[4];
  platform::WriteI32(key, pageNo);
  TTesSearchEntry search;
  search.Key = key;
  if (Find(session, search, TTesSearchDirection::First, path) != TTesSearchResult::Found) return false;
  ReadEntry(session, path, FEntryKey, FEntryData);
  count = platform::ReadU16(FEntryData.data());
  return true;
}

int32_t TTesBTreePageIndex::PageAt(int32_t session, const TTesKeyPath& path) {
  ReadEntry(session, path, FEntryKey, FEntryData);
  return platform::ReadI32(FEntryKey.data());
}

// Each leaf is read once and scanned in memory: a full table scans both leaves
// on every insert that needs a new page.
int32_t TTesBTreePageIndex::FindPageWithRoom(int32_t session, int32_t needed) {
  TTesKeyPath path;
  if (!Last(session, path)) return -1;
  // Taken now because First below reuses path.
  const int32_t lastLeaf = path.Leaf().PageNo;
  const int32_t limit = RoomLimit(needed);
  // Only the last and the first leaf are tried, so -1 does not mean that every page in between is
  // full.
  if (int32_t found = ScanLeafForRoom(session, lastLeaf, limit, true); found >= 0) return found;
  First(session, path);
  if (path.Leaf().PageNo == lastLeaf) return -1;
  return ScanLeafForRoom(session, path.Leaf().PageNo, limit, false);
}

int32_t TTesBTreePageIndex::ScanLeafForRoom(int32_t session, int32_t pageNo, int32_t limit, bool backwards) {
  if (pageNo < 0) RaiseTesError(native::N20071);
  // Scanned where the leaf lies: copying it out cost more than the scan.
  TTesPageGuard guard = Pages().FetchPage(session, pageNo, ptTableIndex);
  TTesIndexPage page(guard.Buffer(), Pages().PageSize());
  const size_t entrySize = static_cast<size_t>(LeafEntrySize());
  // The count comes from the page itself; checking it against the capacity keeps the scan below
  // inside the buffer.
  if (!page.IsLeaf() || page.Count() > page.Capacity(static_cast<int>(entrySize))) {
    RaiseTesError(native::N20028, pageNo, page.Count());
  }
  const size_t keySize = KeyRef().KeySize();
  const uint8_t* first = page.Entries();
  const uint8_t* end = first + static_cast<size_t>(page.Count()) * entrySize;
  if (backwards) {
    // Steps back before reading, since end lies one past the last entry; an empty leaf has end
    // equal to first and falls through to -1.
    for (const uint8_t* entry = end; entry != first;) {
      entry -= entrySize;
      if (platform::ReadU16(entry + keySize) < limit) return platform::ReadI32(entry);
    }
  } else {
    for (const uint8_t* entry = first; entry != end; entry += entrySize) {
      if (platform::ReadU16(entry + keySize) < limit) return platform::ReadI32(entry);
    }
  }
  return -1;
}

void TTesBTreePageIndex::AddToPage(int32_t session, int32_t delta, int32_t pageNo) {
  TTesKeyPath path;
  int32_t count = 0;
  bool present = Locate(session, pageNo, path, count);
  int32_t before = present ? count : 0;
  // The sum must fit the 16-bit count: 65530 plus 10 is refused with 20106 instead of being stored
  // as 4.
  if (!HasRoom(before, delta) || before + delta > 0xFFFF || before + delta < 0) RaiseTesError(native::N20106);
  uint8_t data[2];
  platform::WriteU16(data, static_cast<uint16_t>(before + delta));
  if (present) {
    WriteEntryData(session, path, data);
    return;
  }
  uint8_t key[4];
  platform::WriteI32(key, pageNo);
  TTesSearchEntry entry;
  entry.Key = key;
  entry.Data = data;
  Insert(session, entry);
}

void TTesBTreePageIndex::SetPageCount(int32_t session, int32_t pageNo, int32_t count) {
  TTesKeyPath path;
  int32_t current = 0;
  if (!Locate(session, pageNo, path, current)) RaiseTesError(native::N20111);
  uint8_t key[4];
  platform::WriteI32(key, pageNo);
  // A page with nothing left loses its entry, so PageCount then answers -1 for it, not 0.
  if (count <= 0) {
    TTesSearchEntry search;
    search.Key = key;
    Delete(session, search);
    return;
  }
  uint8_t data[2];
  platform::WriteU16(data, static_cast<uint16_t>(count));
  WriteEntryData(session, path, data);
}

void TTesBTreePageIndex::SubtractFromPage(int32_t session, int32_t delta, int32_t pageNo) {
  TTesKeyPath path;
  int32_t current = 0;
  if (!Locate(session, pageNo, path, current)) RaiseTesError(native::N20111);
  // A count that would go below zero means the tree and the pages disagree.
  if (current == 0 || current < delta) RaiseTesError(native::N20112);
  // With current 5, a delta of 2 stores 3, while a delta of 5 passes 0 and removes the entry.
  SetPageCount(session, pageNo, current - delta);
}

int32_t TTesBTreePageIndex::PageCount(int32_t session, int32_t pageNo) {
  TTesKeyPath path;
  int32_t count = 0;
  return Locate(session, pageNo, path, count) ? count : -1;
}

int32_t TTesBTreePageIndex::FirstPage(int32_t session) {
  TTesKeyPath path;
  return First(session, path) ? PageAt(session, path) : -1;
}

int32_t TTesBTreePageIndex::LastPage(int32_t session) {
  TTesKeyPath path;
  return Last(session, path) ? PageAt(session, path) : -1;
}

bool TTesBTreePageIndex::PathAfter(int32_t session, int32_t pageNo, TTesKeyPath& path) {
  uint8_t key[4];
  platform::WriteI32(key, pageNo);
  TTesSearchEntry search;
  search.Key = key;
  TTesSearchResult result = Find(session, search, TTesSearchDirection::Last, path);
  if (result == TTesSearchResult::EmptyPage) return false;
  // Find(Last) stands on the last page not after pageNo, or before the first.
  if (result == TTesSearchResult::NotFound && path.Leaf().Position == 0 && PageAt(session, path) > pageNo) {
    return true;
  }
  return Next(session, path);
}

int32_t TTesBTreePageIndex::NextPage(int32_t session, int32_t pageNo) {
  TTesKeyPath path;
  return PathAfter(session, pageNo, path) ? PageAt(session, path) : -1;
}

// Hands over the rest of one leaf only, with a single fetch for its entries; a caller goes on by
// passing the last number received, and an empty result means the end. If a leaf holds 2, 4 and 7,
// asking after 4 gives 7, and asking after 7 starts on the next leaf.
void TTesBTreePageIndex::LeafPagesAfter(int32_t session, int32_t pageNo, std::vector<int32_t>& pages) {
  pages.clear();
  TTesKeyPath path;
  if (!PathAfter(session, pageNo, path)) return;
  std::vector<uint8_t> entries;
  int32_t count = 0;
  ReadLeafEntries(session, path.Leaf().PageNo, entries, count);
  const size_t entrySize = static_cast<size_t>(LeafEntrySize());
  for (int32_t i = std::max(path.Leaf().Position, 0); i < count; ++i) {
    pages.push_back(platform::ReadI32(entries.data() + static_cast<size_t>(i) * entrySize));
  }
}

int32_t TTesBTreePageIndex::PriorPage(int32_t session, int32_t pageNo) {
  uint8_t key[4];
  platform::WriteI32(key, pageNo);
  TTesSearchEntry search;
  search.Key = key;
  TTesKeyPath path;
  TTesSearchResult result = Find(session, search, TTesSearchDirection::First, path);
  if (result == TTesSearchResult::EmptyPage) return -1;
  if (result == TTesSearchResult::NotFound) {
    // On the first page after pageNo, or at the end when there is none.
    TTesKeyPath probe = path;
    if (probe.Leaf().Position >= probe.Leaf().Count) return LastPage(session);
  }
  // The path stands on pageNo or the first page after it, so one step back is right for both: with
  // 5 and 9, 9 and 7 each give 5, and 5 gives -1.
  return Prior(session, path) ? PageAt(session, path) : -1;
}

}  // namespace engine
