/*
 * Keeps BLOB values in the pages of one table, taking and returning them in stored form, so that
 * nothing is compressed or unpacked here. Store picks the layout by stored length and returns a
 * reference, whose id later sends Load, Delete and PagesOf down the small or the large path. The
 * small path parses the whole shared page before it copies or changes an entry, and keeps the
 * index's byte count in step with the page. The large path finds its pages through the page list,
 * which LoadLarge walks for reading, deleting and listing alike. Check compares pages, index and
 * the records' references, and changes nothing.
 */
#include "engine/storage/blobs/BlobPages.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "engine/common/Exception.h"
#include "engine/storage/PageHeader.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Format.h"

namespace engine {

namespace {

constexpr int32_t kData = TTesPageHeader::kSize;
// The locator fills the 10 bytes between the BLOB header and kLargeDataOffset: 22 + 4 + 2 + 4 =
// 32. A change to one of these sizes moves the others, and with them the layout of stored files.
constexpr int32_t kLocatorOffset = 22;
constexpr int16_t kLargeId = -1;
constexpr int16_t kAmbiguousId = 255;

// The fields are packed on the page at 0, 2, 6 and 14, unlike in this struct, where the compiler
// pads for alignment. They are therefore written and read one by one, and Encode and Decode must
// use the same offsets.
struct TBlobHeader {
  int16_t Id = 0;
  uint32_t BlockCount = 0;
  uint64_t StoredLength = 0;
  uint64_t UncompressedLength = 0;

  void Encode(uint8_t* p) const {
    platform::WriteLE<int16_t>(p, Id);
    platform::WriteU32(p + 2, BlockCount);
    platform::WriteU64(p + 6, StoredLength);
    platform::WriteU64(p + 14, UncompressedLength);
  }
  static TBlobHeader Decode(const uint8_t* p) {
    TBlobHeader h;
    h.Id = platform::ReadI16(p);
    h.BlockCount = platform::ReadU32(p + 2);
    h.StoredLength = platform::ReadU64(p + 6);
    h.UncompressedLength = platform::ReadU64(p + 14);
    return h;
  }
};

// The entries of a small-BLOB page: offset of each header in the data area.
struct TSmallEntry {
  int32_t Offset = 0;
  TBlobHeader Header;
  // The narrowing of the 64-bit length holds only once SmallEntries has checked it against the
  // data area, so Size must not be called on an unchecked header.
  int32_t Size() const { return TTesBlobPages::kHeaderSize + static_cast<int32_t>(Header.StoredLength); }
};

// Reads the entries; a count or a length that runs past the data area fails
// with 20248, so that a damaged page is refused before anything is copied.
std::vector<TSmallEntry> SmallEntries(const uint8_t* data, int32_t dataSize, int32_t* end = nullptr) {
  std::vector<TSmallEntry> entries;
  const int count = platform::ReadU16(data);
  int32_t offset = 2;
  for (int i = 0; i < count; ++i) {
    if (offset + TTesBlobPages::kHeaderSize > dataSize) RaiseTesError(native::N20248);
    TSmallEntry entry{offset, TBlobHeader::Decode(data + offset)};
    // The comparison subtracts on the side of the page instead of adding to the length, so that a
    // huge 64-bit length cannot wrap around. The check before it keeps the right side from being
    // negative.
    if (entry.Header.StoredLength > static_cast<uint64_t>(dataSize - offset - TTesBlobPages::kHeaderSize)) {
      RaiseTesError(native::N20248);
    }
    offset += entry.Size();
    entries.push_back(entry);
  }
  // The first free byte, where StoreSmall puts the next entry; 2 for a page without entries, just
  // after the count.
  if (end) *end = offset;
  return entries;
}

}  // namespace

void TTesBlobReference::Encode(uint8_t* bytes) const {
  platform::WriteI32(bytes, PageNo);
  platform::WriteLE<int16_t>(bytes + 4, Id);
}

TTesBlobReference TTesBlobReference::Decode(const uint8_t* bytes) {
  return TTesBlobReference{platform::ReadI32(bytes), platform::ReadI16(bytes + 4)};
}

// Only references to the page manager and the index are kept, so both must outlive this object.
TTesBlobPages::TTesBlobPages(TTesPageManager& pages, TTesBTreeBlobPageIndex& index)
    : FPages(pages), FIndex(index), FDataSize(static_cast<int32_t>(pages.PageSize()) - kData) {}

// The first page holds 32 bytes less than the others. With 4096-byte pages D is 4056 and the first
// page takes 4024, so 10000 stored bytes leave 5976, which need 2 more pages, 3 in all. LoadLarge
// and LooksLarge compare this result with the count on the page, so it must match the way
// StoreLarge fills pages.
int32_t TTesBlobPages::DataPagesFor(uint64_t storedLength) const {
  const uint64_t first = static_cast<uint64_t>(FDataSize - kLargeDataOffset);
  if (storedLength <= first) return 1;
  const uint64_t rest = storedLength - first;
  const uint64_t more = (rest + static_cast<uint64_t>(FDataSize) - 1) / static_cast<uint64_t>(FDataSize);
  if (more >= INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(1 + more);
}

// The stored length decides, not the uncompressed one, so a long value that compresses well can
// still share a page. With 4096-byte pages 4031 bytes are small and 4032 are large.
TTesBlobReference TTesBlobPages::Store(int32_t session, const TTesStoredBlob& blob) {
  if (IsSmall(blob.Bytes.size())) return StoreSmall(session, blob);
  return StoreLarge(session, blob);
}

TTesBlobReference TTesBlobPages::StoreSmall(int32_t session, const TTesStoredBlob& blob) {
  const int32_t size = static_cast<int32_t>(blob.Bytes.size());
  const int32_t needed = size + kHeaderSize;
  int32_t pageNo = FIndex.FindPageWithRoom(session, needed);
  TTesPageGuard page;
  if (pageNo == -1) {
    page = FPages.NewPage(session, ptTableBlob);
    TTesPageHeader::SetNextPage(page.Buffer(), -1);
    pageNo = page->PageNo();
  } else {
    page = FPages.FetchPage(session, pageNo, ptTableBlob);
  }
  uint8_t* data = page.Buffer() + kData;
  int32_t end = 2;
  // A new page goes through the same reading as a used one, which relies on NewPage giving a data
  // area whose entry count reads 0.
  const std::vector<TSmallEntry> entries = SmallEntries(data, FDataSize, &end);
  // Used for the error report alone. Whether the entry fits is decided by the entries on the page
  // itself, and 20290 shows both figures when the index promised room that is not there.
  const int32_t listed = std::max(0, FIndex.PageCount(session, pageNo));
  if (end + needed > FDataSize) {
    RaiseTesError(native::N20290, static_cast<int64_t>(entries.size()), end, size, FDataSize, listed);
  }
  // the first id from the entry count on that no other entry has; -1 is the
  // large values' and is never given
  std::set<int16_t> used;
  for (const TSmallEntry& entry : entries) used.insert(entry.Header.Id);
  auto id = static_cast<int16_t>(entries.size());
  // Ids are not positions: after id 1 is deleted from 0, 1, 2 the count is 2, id 2 is taken, and
  // the new entry gets 3. The search goes past 32767 to the negative ids and from -2 back to 0,
  // which leaves out -1.
  for (int tries = 0; used.count(id) != 0 || id == kLargeId; ++tries) {
    if (tries > 65536) RaiseTesError(native::N20172);
    id = id == -2 ? 0 : static_cast<int16_t>(id + 1);
  }
  TBlobHeader header{id, blob.BlockCount, blob.Bytes.size(), blob.UncompressedSize};
  header.Encode(data + end);
  if (size > 0) std::memcpy(data + end + kHeaderSize, blob.Bytes.data(), static_cast<size_t>(size));
  platform::WriteLE<uint16_t>(data, static_cast<uint16_t>(entries.size() + 1));
  page.MarkDirty();
  page.Release();
  // The amount includes the 22-byte header, as DeleteSmall gives back the same sum. For a new page
  // this is also the call that makes it known to the index, so without it later values would not
  // find the page.
  FIndex.AddToPage(session, needed, pageNo);
  return TTesBlobReference{pageNo, id};
}

// Writes the data pages first, then the page list, and the locator last, because the place of the
// list is known only when the last data page is filled. A value that Store sends here always needs
// at least two data pages, since it has D - 24 bytes or more and the first page takes D - 32.
TTesBlobReference TTesBlobPages::StoreLarge(int32_t session, const TTesStoredBlob& blob) {
  const uint64_t length = blob.Bytes.size();
  const int32_t count = DataPagesFor(length);
  std::vector<int32_t> dataPages;
  dataPages.reserve(static_cast<size_t>(count));
  size_t written = 0;
  int32_t lastUsed = 0;
  int32_t firstPage = -1;
  for (int32_t i = 0; i < count; ++i) {
    TTesPageGuard page = FPages.NewPage(session, ptTableBlob);
    TTesPageHeader::SetNextPage(page.Buffer(), -1);
    uint8_t* data = page.Buffer() + kData;
    int32_t from = 0;
    if (i == 0) {
      firstPage = page->PageNo();
      TBlobHeader{0, blob.BlockCount, length, blob.UncompressedSize}.Encode(data);
      from = kLargeDataOffset;
    }
    const size_t take = std::min<size_t>(length - written, static_cast<size_t>(FDataSize - from));
    if (take > 0) std::memcpy(data + from, blob.Bytes.data() + written, take);
    written += take;
    // After the loop this is the fill of the last data page, where the page list may begin. With
    // 4096-byte pages a value of 4032 bytes puts 4024 on the first page and 8 on the second, so
    // the list starts at offset 8 of the second.
    lastUsed = from + static_cast<int32_t>(take);
    dataPages.push_back(page->PageNo());
    page.MarkDirty();
  }
  // the page list: after the data when an entry fits there, else on new pages
  int32_t listPage = dataPages.back();
  int32_t listOffset = lastUsed;
  TTesPageGuard page;
  if (FDataSize - lastUsed >= 4) {
    page = FPages.FetchPage(session, listPage, ptTableBlob);
  } else {
    page = FPages.NewPage(session, ptTableBlob);
    TTesPageHeader::SetNextPage(page.Buffer(), -1);
    listPage = page->PageNo();
    listOffset = 0;
  }
  int32_t offset = listOffset;
  for (int32_t number : dataPages) {
    if (offset + 4 > FDataSize) {
      TTesPageGuard next = FPages.NewPage(session, ptTableBlob);
      TTesPageHeader::SetNextPage(next.Buffer(), -1);
      // The full page has to be linked and marked dirty before its guard is replaced by the next
      // one's, or the chain would end here and LoadLarge would miss the remaining numbers.
      TTesPageHeader::SetNextPage(page.Buffer(), next->PageNo());
      page.MarkDirty();
      page = std::move(next);
      offset = 0;
    }
    platform::WriteI32(page.Buffer() + kData + offset, number);
    offset += 4;
  }
  page.MarkDirty();
  page.Release();
  TTesPageGuard first = FPages.FetchPage(session, firstPage, ptTableBlob);
  uint8_t* data = first.Buffer() + kData;
  platform::WriteI32(data + kLocatorOffset, listPage);
  platform::WriteLE<uint16_t>(data + kLocatorOffset + 4, static_cast<uint16_t>(listOffset));
  platform::WriteI32(data + kLocatorOffset + 6, count);
  first.MarkDirty();
  return TTesBlobReference{firstPage, kLargeId};
}

// A guess for id 255 only. On a small page the same offsets fall on other things: the length read
// at 6 straddles the first entry's block count and stored length, and the count at 28 lies beyond
// that entry's header. The two agree there only by chance, which is why Load and Delete can still
// turn to the small reading.
bool TTesBlobPages::LooksLarge(int32_t session, int32_t pageNo) {
  TTesPageGuard page = FPages.FetchPage(session, pageNo, ptTableBlob);
  const uint8_t* data = page.Buffer() + kData;
  const TBlobHeader header = TBlobHeader::Decode(data);
  const int32_t count = platform::ReadI32(data + kLocatorOffset + 6);
  return count > 0 && DataPagesFor(header.StoredLength) == count;
}

TTesStoredBlob TTesBlobPages::Load(int32_t session, const TTesBlobReference& reference) {
  if (!reference.HasValue()) RaiseTesError(native::N20162);
  if (reference.Id == kLargeId) return LoadLarge(session, reference.PageNo, true, nullptr);
  if (reference.Id == kAmbiguousId) {
    const bool large = LooksLarge(session, reference.PageNo);
    // Any ETesException from the likelier reading leads to the other one, and if that fails too,
    // its error is the one the caller sees. LooksLarge stands outside the try, so a page it cannot
    // fetch ends the load at once.
    try {
      return large ? LoadLarge(session, reference.PageNo, true, nullptr) : LoadSmall(session, reference);
    } catch (const ETesException&) {
      return large ? LoadSmall(session, reference) : LoadLarge(session, reference.PageNo, true, nullptr);
    }
  }
  return LoadSmall(session, reference);
}

TTesStoredBlob TTesBlobPages::LoadSmall(int32_t session, const TTesBlobReference& reference) {
  TTesPageGuard page = FPages.FetchPage(session, reference.PageNo, ptTableBlob);
  const uint8_t* data = page.Buffer() + kData;
  for (const TSmallEntry& entry : SmallEntries(data, FDataSize)) {
    if (entry.Header.Id != reference.Id) continue;
    TTesStoredBlob blob;
    blob.BlockCount = entry.Header.BlockCount;
    blob.UncompressedSize = entry.Header.UncompressedLength;
    const uint8_t* bytes = data + entry.Offset + kHeaderSize;
    blob.Bytes.assign(bytes, bytes + entry.Header.StoredLength);
    return blob;
  }
  RaiseTesError(native::N20171);
}

// Reads the header and the page list and, when readBytes is true, the value. Without it the result
// has an empty Bytes, and the caller takes the page numbers from layout, which may be null when
// they are not wanted.
TTesStoredBlob TTesBlobPages::LoadLarge(int32_t session, int32_t firstPage, bool readBytes, TLarge* layout) {
  TLarge large;
  int32_t listPage = -1;
  int32_t listOffset = 0;
  {
    TTesPageGuard page = FPages.FetchPage(session, firstPage, ptTableBlob);
    const uint8_t* data = page.Buffer() + kData;
    const TBlobHeader header = TBlobHeader::Decode(data);
    large.BlockCount = header.BlockCount;
    large.StoredLength = header.StoredLength;
    large.UncompressedLength = header.UncompressedLength;
    listPage = platform::ReadI32(data + kLocatorOffset);
    listOffset = platform::ReadU16(data + kLocatorOffset + 4);
    const int32_t count = platform::ReadI32(data + kLocatorOffset + 6);
    // the header's length must need exactly the pages the locator counts, and no
    // more than the store has: a damaged header is refused before its pages
    if (count <= 0 || DataPagesFor(large.StoredLength) != count || count > FPages.GetTotalPageCount() ||
        listOffset > FDataSize - 4 || static_cast<int64_t>(large.UncompressedLength) < 0) {
      RaiseTesError(native::N20248);
    }
    large.DataPages.reserve(static_cast<size_t>(count));
    // the list pages
    int32_t pageNo = listPage;
    int32_t offset = listOffset;
    int32_t hops = 0;
    while (static_cast<int32_t>(large.DataPages.size()) < count) {
      // Page 0 or a negative number means the chain ended before count numbers were read. Each
      // list page gives at least one number, because the starting offset was checked to leave four
      // bytes, so even a chain that runs in a circle comes to an end.
      if (pageNo <= 0 || ++hops > count + 1) RaiseTesError(native::N20162);
      TTesPageGuard list = FPages.FetchPage(session, pageNo, ptTableBlob);
      large.ListPages.push_back(pageNo);
      const uint8_t* listData = list.Buffer() + kData;
      while (offset + 4 <= FDataSize && static_cast<int32_t>(large.DataPages.size()) < count) {
        large.DataPages.push_back(platform::ReadI32(listData + offset));
        offset += 4;
      }
      pageNo = TTesPageHeader::NextPage(list.Buffer());
      offset = 0;
    }
  }
  // The list names the first page too, so its first number must lead back to the page the
  // reference gave. A list that belongs to another value is refused here before any data is
  // copied.
  if (large.DataPages.front() != firstPage) RaiseTesError(native::N20162);
  TTesStoredBlob blob;
  blob.BlockCount = large.BlockCount;
  blob.UncompressedSize = large.UncompressedLength;
  if (readBytes) {
    blob.Bytes.resize(large.StoredLength);
    size_t done = 0;
    for (size_t i = 0; i < large.DataPages.size(); ++i) {
      if (large.DataPages[i] <= 0) RaiseTesError(native::N20162);
      TTesPageGuard page = FPages.FetchPage(session, large.DataPages[i], ptTableBlob);
      const int32_t from = i == 0 ? kLargeDataOffset : 0;
      const size_t take = std::min<size_t>(blob.Bytes.size() - done, static_cast<size_t>(FDataSize - from));
      if (take > 0) std::memcpy(blob.Bytes.data() + done, page.Buffer() + kData + from, take);
      done += take;
    }
  }
  if (layout) *layout = std::move(large);
  return blob;
}

// A reference without a value is accepted and ignored, where Load raises 20162, so callers can
// pass a record's references without testing them. An id 255 that does not look large is deleted
// as a small entry, with no second attempt.
void TTesBlobPages::Delete(int32_t session, const TTesBlobReference& reference) {
  if (!reference.HasValue()) return;
  if (reference.Id == kLargeId) {
    DeleteLarge(session, reference.PageNo);
  } else if (reference.Id == kAmbiguousId && LooksLarge(session, reference.PageNo)) {
    try {
      DeleteLarge(session, reference.PageNo);
    } catch (const ETesException&) {
      DeleteSmall(session, reference);
    }
  } else {
    DeleteSmall(session, reference);
  }
}

void TTesBlobPages::DeleteSmall(int32_t session, const TTesBlobReference& reference) {
  TTesPageGuard page = FPages.FetchPage(session, reference.PageNo, ptTableBlob);
  uint8_t* data = page.Buffer() + kData;
  int32_t end = 2;
  const std::vector<TSmallEntry> entries = SmallEntries(data, FDataSize, &end);
  auto found = std::find_if(entries.begin(), entries.end(),
                            [&](const TSmallEntry& entry) { return entry.Header.Id == reference.Id; });
  if (found == entries.end()) RaiseTesError(native::N20171);
  const int32_t size = found->Size();
  const int32_t after = found->Offset + size;
  // Entries must stay back to back, as SmallEntries finds each one from the length of the one
  // before. With entries of 30, 50 and 40 bytes at 2, 32 and 82, deleting the second moves 40
  // bytes from 82 to 32 and clears 72 to 121. The ids of the others stay, so their references
  // still hold.
  std::memmove(data + found->Offset, data + after, static_cast<size_t>(end - after));
  std::memset(data + end - size, 0, static_cast<size_t>(size));
  const auto remaining = static_cast<uint16_t>(entries.size() - 1);
  platform::WriteLE<uint16_t>(data, remaining);
  page.MarkDirty();
  page.Release();
  if (remaining == 0) FPages.DeletePage(session, reference.PageNo);
  // The size was taken from the decoded copy of the entry, header included, and so matches what
  // AddToPage was given. The index is corrected even when the page itself has just been deleted.
  FIndex.SubtractFromPage(session, size, reference.PageNo);
}

// The whole layout is read and checked before the first page is deleted, so a damaged list is
// refused with nothing changed.
void TTesBlobPages::DeleteLarge(int32_t session, int32_t firstPage) {
  TLarge large;
  LoadLarge(session, firstPage, false, &large);
  // The last data page is often the first list page as well; the set makes sure that it is deleted
  // once.
  std::set<int32_t> pages(large.DataPages.begin(), large.DataPages.end());
  pages.insert(large.ListPages.begin(), large.ListPages.end());
  for (int32_t pageNo : pages) FPages.DeletePage(session, pageNo);
}

std::vector<int32_t> TTesBlobPages::PagesOf(int32_t session, const TTesBlobReference& reference) {
  if (!reference.HasValue()) return {};
  const bool large =
      reference.Id == kLargeId || (reference.Id == kAmbiguousId && LooksLarge(session, reference.PageNo));
  if (!large) {
    // Called for its checks alone: it throws when the page cannot be read or has no entry with
    // this id.
    LoadSmall(session, reference);
    return {reference.PageNo};
  }
  TLarge layout;
  LoadLarge(session, reference.PageNo, false, &layout);
  std::set<int32_t> pages(layout.DataPages.begin(), layout.DataPages.end());
  pages.insert(layout.ListPages.begin(), layout.ListPages.end());
  return {pages.begin(), pages.end()};
}

// Works in three passes: the pages the index lists, then the records' references, then the small
// values no reference has touched. A page that fails to read becomes a problem in the result, and
// the check goes on with the next one.
std::vector<std::string> TTesBlobPages::Check(int32_t session, const std::string& tableName,
                                              const std::vector<TTesBlobReference>& references,
                                              std::vector<int32_t>* reached) {
  std::vector<std::string> problems;
  auto problem = [&](const std::string& text) {
    // Problems beyond the twentieth are dropped, so a result of 20 may stand for more.
    if (problems.size() < 20) problems.push_back("table " + tableName + ": " + text);
  };
  for (const std::string& text : FIndex.CheckIntegrity(session, reached)) problem("BLOB page index: " + text);
  // small pages: what the index says each holds, against the entries
  std::map<int32_t, std::map<int16_t, int>> smallIds;
  for (int32_t pageNo = FIndex.FirstPage(session); pageNo != -1; pageNo = FIndex.NextPage(session, pageNo)) {
    const int32_t listed = FIndex.PageCount(session, pageNo);
    if (reached) reached->push_back(pageNo);
    try {
      TTesPageGuard page = FPages.FetchPage(session, pageNo, ptTableBlob);
      int32_t sum = 0;
      // Each id starts with 0 uses, counted up by the references below. The map is made before the
      // entries are parsed, so a page whose entries are damaged stays listed with no ids, and each
      // small reference to it is then reported as naming a missing BLOB.
      auto& ids = smallIds[pageNo];
      for (const TSmallEntry& entry : SmallEntries(page.Buffer() + kData, FDataSize)) {
        sum += entry.Size();
        if (!ids.emplace(entry.Header.Id, 0).second) {
          problem(platform::Format("BLOB page %d holds id %d twice", {pageNo, entry.Header.Id}));
        }
      }
      if (sum != listed) {
        problem(
            platform::Format("BLOB page %d holds %d bytes of values, its index entry says %d", {pageNo, sum, listed}));
      }
    } catch (const std::exception& e) {
      problem(platform::Format("BLOB page %d cannot be read: %s", {pageNo, std::string(e.what())}));
    }
  }
  std::set<int32_t> largePages;
  for (const TTesBlobReference& reference : references) {
    if (!reference.HasValue()) continue;
    auto small = smallIds.find(reference.PageNo);
    // Here the index settles how id 255 is meant: a page it lists is a small one, so LooksLarge is
    // not asked.
    if (reference.Id != kLargeId && small != smallIds.end()) {
      auto id = small->second.find(reference.Id);
      if (id == small->second.end()) {
        problem(platform::Format("a record names BLOB %d of page %d, which is not there",
                                 {reference.Id, reference.PageNo}));
      } else if (++id->second > 1) {
        problem(platform::Format("BLOB %d of page %d is named by two records", {reference.Id, reference.PageNo}));
      }
      continue;
    }
    try {
      // PagesOf gives each page once per value, so a number that is already in the set was reached
      // through an earlier reference.
      for (int32_t pageNo : PagesOf(session, reference)) {
        if (!largePages.insert(pageNo).second) {
          problem(platform::Format("BLOB page %d belongs to two values", {pageNo}));
        }
        if (reached) reached->push_back(pageNo);
      }
    } catch (const std::exception& e) {
      problem(platform::Format("the BLOB at page %d cannot be read: %s", {reference.PageNo, std::string(e.what())}));
    }
  }
  // Only small values can turn up here, since the pages of large ones are found through references
  // alone. The caller has to compare reached with the pages in use to find the others.
  for (const auto& [pageNo, ids] : smallIds) {
    for (const auto& [id, uses] : ids) {
      if (uses == 0) problem(platform::Format("BLOB %d of page %d is named by no record", {id, pageNo}));
    }
  }
  return problems;
}

}  // namespace engine
