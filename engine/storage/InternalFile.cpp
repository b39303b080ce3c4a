#include "engine/storage/InternalFile.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/common/Exception.h"
#include "engine/storage/DiskPageManager.h"
#include "engine/storage/PageHeader.h"
#include "platform/core/ByteOrder.h"

namespace engine {

namespace {
constexpr int kPageHeader = TTesPageHeader::kSize;
}

void TTesInternalFileHeader::Encode(uint8_t* data) const {
  data[kHeaderSize] = kSize;
  platform::WriteI32(data + kStoredSize, StoredSize);
  platform::WriteI32(data + kUncompressedSize, UncompressedSize);
  data[kAlgorithm] = Algorithm;
}

TTesInternalFileHeader TTesInternalFileHeader::Decode(const uint8_t* data) {
  TTesInternalFileHeader header;
  header.StoredSize = platform::ReadI32(data + kStoredSize);
  header.UncompressedSize = platform::ReadI32(data + kUncompressedSize);
  header.Algorithm = data[kAlgorithm];
  return header;
}

// With dataSize 4056, 4046 stored bytes plus the ten header bytes fit one page, while 4047 need
// two. A negative size counts as empty, and the 64-bit sum keeps sizes near the int32 limit from
// overflowing.
int32_t InternalFilePageCount(int64_t storedSize, int32_t dataSize) {
  int64_t bytes = std::max<int64_t>(storedSize, 0) + TTesInternalFileHeader::kSize;
  return static_cast<int32_t>(std::max<int64_t>(1, (bytes + dataSize - 1) / dataSize));
}

// ---- transacted ----

TTesInternalDBTransactedAccessFile::TTesInternalDBTransactedAccessFile(TTesPageManager& pages, uint16_t pageType,
                                                                       TTesContentCompressor compressor)
    : FPages(pages), FPageType(pageType), FCompressor(std::move(compressor)) {}

void TTesInternalDBTransactedAccessFile::RequireOpen(const char* operation) const {
  if (FStartPageNo == -1) RaiseTesError(native::N30389, operation);
}

void TTesInternalDBTransactedAccessFile::CreateInternalFile(int32_t session) {
  if (FStartPageNo != -1) RaiseTesError(native::N30383, FStartPageNo);
  TTesPageGuard page = FPages.NewPage(session, FPageType);
  TTesPageHeader::SetNextPage(page.Buffer(), -1);
  TTesInternalFileHeader{}.Encode(page.Buffer() + kPageHeader);
  page.MarkDirty();
  // Set last, so the object stays closed if getting the page raises an error.
  FStartPageNo = page->PageNo();
}

void TTesInternalDBTransactedAccessFile::DeleteInternalFile(int32_t session) {
  RequireOpen("DeleteInternalFile");
  // The numbers are collected before the first delete because each link is read from the page
  // itself. The limit ends the walk even when the links form a loop.
  std::vector<int32_t> chain = ChainPages(session, static_cast<size_t>(FPages.GetTotalPageCount()) + 1);
  for (int32_t pageNo : chain) FPages.DeletePage(session, pageNo);
  FStartPageNo = -1;
}

// Follows the links without looking at the stored size, so pages left over from a shrink are
// included. A closed file gives an empty list.
std::vector<int32_t> TTesInternalDBTransactedAccessFile::ChainPages(int32_t session, size_t limit) {
  std::vector<int32_t> chain;
  int32_t pageNo = FStartPageNo;
  while (pageNo != -1 && chain.size() < limit) {
    chain.push_back(pageNo);
    TTesPageGuard page = FPages.FetchPage(session, pageNo, FPageType);
    pageNo = TTesPageHeader::NextPage(page.Buffer());
  }
  return chain;
}

TTesInternalFileHeader TTesInternalDBTransactedAccessFile::GetSize(int32_t session, bool refresh) {
  RequireOpen("GetSize");
  TTesPageGuard page = FPages.FetchPage(session, FStartPageNo, FPageType, refresh);
  return TTesInternalFileHeader::Decode(page.Buffer() + kPageHeader);
}

void TTesInternalDBTransactedAccessFile::SetSize(int32_t session, int32_t storedSize, uint8_t algorithm,
                                                 int32_t uncompressedSize) {
  RequireOpen("SetSize");
  const int32_t dataSize = DataSize();
  TTesInternalFileHeader header = GetSize(session, false);
  // With a negative stored size the new size stands in for the old one; both counts are then equal
  // and the chain is not extended.
  int32_t oldPages = InternalFilePageCount(header.StoredSize < 0 ? storedSize : header.StoredSize, dataSize);
  int32_t newPages = InternalFilePageCount(storedSize, dataSize);
  if (newPages > oldPages) {
    // Pages a shrink left linked after the end of the content are reused before
    // new ones are added, so that no page of the chain is ever orphaned.
    int32_t pageNo = FStartPageNo;
    // Follows newPages - 1 links and adds a page where one is missing. If three pages are linked,
    // the content uses one and four are needed, two rounds follow existing links and the third
    // appends a page.
    for (int32_t index = 1; index < newPages; ++index) {
      TTesPageGuard page = FPages.FetchPage(session, pageNo, FPageType);
      int32_t next = TTesPageHeader::NextPage(page.Buffer());
      if (next == -1) {
        TTesPageGuard added = FPages.NewPage(session, FPageType);
        // The new page gets its end mark before the old last page points to it.
        TTesPageHeader::SetNextPage(added.Buffer(), -1);
        added.MarkDirty();
        TTesPageHeader::SetNextPage(page.Buffer(), added->PageNo());
        page.MarkDirty();
        next = added->PageNo();
      }
      pageNo = next;
    }
  }
  TTesPageGuard first = FPages.FetchPage(session, FStartPageNo, FPageType);
  header.StoredSize = storedSize;
  header.UncompressedSize = uncompressedSize;
  header.Algorithm = algorithm;
  // Written after the chain has grown, so an error while adding pages comes before the header is
  // changed.
  header.Encode(first.Buffer() + kPageHeader);
  first.MarkDirty();
}

// Copies from content position zero, in either direction. A chain that ends early is not an error
// here: done stays below count, and the callers compare the two.
void TTesInternalDBTransactedAccessFile::CopyAlongChain(int32_t session, uint8_t* buffer, int32_t count, bool write,
                                                        bool refresh, int32_t& done) {
  const int32_t dataSize = DataSize();
  done = 0;
  int32_t pageNo = FStartPageNo;
  int32_t offset = TTesInternalFileHeader::kSize;
  while (pageNo != -1 && done < count) {
    TTesPageGuard page = FPages.FetchPage(session, pageNo, FPageType, refresh);
    // With dataSize 4056 and count 5000, the first page takes 4056 - 10 = 4046 bytes and the
    // second the remaining 954.
    int32_t chunk = std::min(count - done, dataSize - offset);
    uint8_t* data = page.Buffer() + kPageHeader + offset;
    if (write) {
      std::memcpy(data, buffer + done, static_cast<size_t>(chunk));
      page.MarkDirty();
    } else {
      std::memcpy(buffer + done, data, static_cast<size_t>(chunk));
    }
    done += chunk;
    offset = 0;
    pageNo = TTesPageHeader::NextPage(page.Buffer());
  }
}

// Compression comes first, so a failure there is raised before the chain or its header has
// changed.
void TTesInternalDBTransactedAccessFile::WriteFile(int32_t session, const void* data, int compressionLevel,
                                                   uint8_t algorithm, int32_t count) {
  RequireOpen("WriteFile");
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  std::vector<uint8_t> packed;
  if (algorithm != 0) {
    if (!FCompressor.Compress ||
        !FCompressor.Compress(algorithm, compressionLevel, bytes, static_cast<size_t>(count), packed)) {
      RaiseTesError(native::N20187);
    }
    bytes = packed.data();
  }
  int32_t stored = algorithm != 0 ? static_cast<int32_t>(packed.size()) : count;
  // Must come before the copy, which follows existing links but adds no pages. count is recorded
  // as the uncompressed size even when nothing is compressed.
  SetSize(session, stored, algorithm, count);
  int32_t done = 0;
  CopyAlongChain(session, const_cast<uint8_t*>(bytes), stored, true, false, done);
  if (done != stored) RaiseTesError(native::N30388, stored, stored, done, count);
}

std::vector<uint8_t> TTesInternalDBTransactedAccessFile::ReadAlongChain(int32_t session, int32_t count, bool refresh) {
  const int32_t dataSize = DataSize();
  std::vector<uint8_t> bytes;
  std::unordered_set<int32_t> seen;
  int32_t pageNo = FStartPageNo;
  int32_t offset = TTesInternalFileHeader::kSize;
  while (pageNo != -1 && static_cast<int32_t>(bytes.size()) < count && seen.insert(pageNo).second) {
    TTesPageGuard page = FPages.FetchPage(session, pageNo, FPageType, refresh);
    const int32_t chunk = std::min(count - static_cast<int32_t>(bytes.size()), dataSize - offset);
    const uint8_t* data = page.Buffer() + kPageHeader + offset;
    bytes.insert(bytes.end(), data, data + chunk);
    offset = 0;
    pageNo = TTesPageHeader::NextPage(page.Buffer());
  }
  return bytes;
}

void TTesInternalDBTransactedAccessFile::ReadFile(int32_t session, void* buffer, bool refresh, int32_t count) {
  RequireOpen("ReadFile");
  TTesInternalFileHeader header = GetSize(session, refresh);
  int32_t plainSize = header.Algorithm != 0 ? header.UncompressedSize : header.StoredSize;
  if (plainSize < count) RaiseTesError(native::N30387, plainSize, count);
  if (count <= 0) return;
  if (header.Algorithm == 0) {
    int32_t done = 0;
    CopyAlongChain(session, static_cast<uint8_t*>(buffer), count, false, refresh, done);
    if (done < count) RaiseTesError(native::N30388, count, header.StoredSize, done, count);
    return;
  }
  const std::vector<uint8_t> packed = ReadAlongChain(session, header.StoredSize, refresh);
  const int32_t done = static_cast<int32_t>(packed.size());
  if (header.StoredSize < 0 || done < header.StoredSize) {
    RaiseTesError(native::N30388, header.StoredSize, header.StoredSize, done, count);
  }
  std::vector<uint8_t> plain;
  if (!FCompressor.Decompress ||
      !FCompressor.Decompress(header.Algorithm, packed.data(), packed.size(),
                              static_cast<size_t>(header.UncompressedSize), plain) ||
      plain.size() < static_cast<size_t>(count)) {
    RaiseTesError(native::N20189);
  }
  std::memcpy(buffer, plain.data(), static_cast<size_t>(count));
}

std::vector<uint8_t> TTesInternalDBTransactedAccessFile::ReadAll(int32_t session, bool refresh) {
  TTesInternalFileHeader header = GetSize(session, refresh);
  if (header.Algorithm == 0) {
    // The content is read as it is found, not sized by the header first.
    std::vector<uint8_t> content = ReadAlongChain(session, std::max(header.StoredSize, 0), refresh);
    const int32_t done = static_cast<int32_t>(content.size());
    if (done < header.StoredSize) {
      RaiseTesError(native::N30388, header.StoredSize, header.StoredSize, done, header.StoredSize);
    }
    return content;
  }
  std::vector<uint8_t> content;
  if (header.UncompressedSize <= 0) return content;
  // Made only once the stored bytes have been read and inflated to at least its size.
  const std::vector<uint8_t> packed = ReadAlongChain(session, std::max(header.StoredSize, 0), refresh);
  const int32_t done = static_cast<int32_t>(packed.size());
  if (header.StoredSize <= 0 || done < header.StoredSize) {
    RaiseTesError(native::N30388, header.StoredSize, header.StoredSize, done, header.UncompressedSize);
  }
  if (!FCompressor.Decompress ||
      !FCompressor.Decompress(header.Algorithm, packed.data(), packed.size(),
                              static_cast<size_t>(header.UncompressedSize), content) ||
      content.size() < static_cast<size_t>(header.UncompressedSize)) {
    RaiseTesError(native::N20189);
  }
  content.resize(static_cast<size_t>(header.UncompressedSize));
  return content;
}

// ---- direct access ----

TTesInternalDBDirectAccessFile::TTesInternalDBDirectAccessFile(TTesDiskPageManager& pages, uint16_t pageType)
    : FPages(pages), FPageType(pageType) {}

int32_t TTesInternalDBDirectAccessFile::DataSize() const { return static_cast<int32_t>(FPages.PageSize()) - 40; }

void TTesInternalDBDirectAccessFile::RequireOpen(const char* operation) const {
  if (FStartPageNo == -1) RaiseTesError(native::N20156, operation);
}

// Builds the whole chain at once. The members are set only after the last page is linked, so an
// error on the way leaves the object closed.
void TTesInternalDBDirectAccessFile::CreateInternalFile(int32_t size) {
  if (FStartPageNo != -1) RaiseTesError(native::N20157, FStartPageNo);
  const int32_t pageCount = InternalFilePageCount(size, DataSize());
  std::vector<int32_t> chain;
  {
    TTesPageGuard first = FPages.NewPage(kTesSystemSession, FPageType);
    first->SetEncrypt(false);
    TTesInternalFileHeader header;
    header.StoredSize = size;
    header.Encode(first.Buffer() + kPageHeader);
    TTesPageHeader::SetNextPage(first.Buffer(), -1);
    first.MarkDirty();
    chain.push_back(first->PageNo());
  }
  for (int32_t i = 1; i < pageCount; ++i) {
    TTesPageGuard page = FPages.NewPage(kTesSystemSession, FPageType);
    page->SetEncrypt(false);
    TTesPageHeader::SetNextPage(page.Buffer(), -1);
    page.MarkDirty();
    TTesPageGuard previous = FPages.FetchPage(kTesSystemSession, chain.back(), FPageType);
    TTesPageHeader::SetNextPage(previous.Buffer(), page->PageNo());
    previous.MarkDirty();
    chain.push_back(page->PageNo());
  }
  FStartPageNo = chain.front();
  FChain = std::move(chain);
  FSize = size;
}

// Reads page headers alone, plus the ten header bytes of the content, and caches the chain so that
// later access needs no links. The members are set at the end, so an error leaves the object as it
// was.
void TTesInternalDBDirectAccessFile::OpenInternalFile(int32_t startPageNo) {
  const int32_t dataSize = DataSize();
  uint8_t head[kPageHeader + TTesInternalFileHeader::kSize];
  FPages.ReadPagePart(head, startPageNo, sizeof head, 0);
  if (TTesPageHeader::Type(head) != FPageType) RaiseTesError(native::N20155, TTesPageHeader::Type(head), FPageType);
  int32_t size = TTesInternalFileHeader::Decode(head + kPageHeader).StoredSize;
  int32_t expected = InternalFilePageCount(size, dataSize);
  std::vector<int32_t> chain{startPageNo};
  int32_t next = TTesPageHeader::NextPage(head);
  if (next == -1 && expected > 1) size = dataSize - TTesInternalFileHeader::kSize;
  const int32_t total = FPages.GetTotalPageCount();
  while (next != -1 && static_cast<int32_t>(chain.size()) < expected) {
    // A link must lie between 0 and total - 1 and must not name a page already in the list, which
    // would mean that the links form a loop.
    if (next < 0 || next >= total || std::find(chain.begin(), chain.end(), next) != chain.end()) {
      RaiseTesError(native::N20155, 0, FPageType);
    }
    uint8_t header[kPageHeader];
    FPages.ReadPagePart(header, next, sizeof header, 0);
    if (TTesPageHeader::Type(header) != FPageType) {
      RaiseTesError(native::N20155, TTesPageHeader::Type(header), FPageType);
    }
    chain.push_back(next);
    next = TTesPageHeader::NextPage(header);
  }
  // A chain shorter than its size says holds only what its pages can.
  int32_t capacity = static_cast<int32_t>(chain.size()) * dataSize - TTesInternalFileHeader::kSize;
  // With dataSize 4056, a stored size of 10000 expects three pages; if only two are linked, the
  // capacity is 8112 - 10 = 8102, and that becomes the size.
  FSize = std::min(size, capacity);
  FChain = std::move(chain);
  FStartPageNo = startPageNo;
}

void TTesInternalDBDirectAccessFile::CloseInternalFile() {
  FStartPageNo = -1;
  FChain.clear();
  FSize = 0;
}

// Works from the cached list, so it closes last: closing empties that list.
void TTesInternalDBDirectAccessFile::DeleteInternalFile() {
  RequireOpen("DeleteInternalFile");
  for (int32_t pageNo : FChain) FPages.DeletePage(kTesSystemSession, pageNo);
  CloseInternalFile();
}

int32_t TTesInternalDBDirectAccessFile::GetSize() const {
  RequireOpen("GetSize");
  return FSize;
}

// With dataSize 4056, position 4045 is the last byte of the first page (offset 4095) and position
// 4046 the first data byte of the second (offset 40). A position past the chain makes at() throw.
void TTesInternalDBDirectAccessFile::Locate(int32_t position, int32_t& pageNo, uint32_t& offsetInPage) const {
  const int32_t dataSize = DataSize();
  int32_t index = (position + TTesInternalFileHeader::kSize) / dataSize;
  pageNo = FChain.at(static_cast<size_t>(index));
  offsetInPage = static_cast<uint32_t>(kPageHeader + (position + TTesInternalFileHeader::kSize) % dataSize);
}

// A position equal to FSize is accepted with a count of zero, and then nothing is read.
void TTesInternalDBDirectAccessFile::DirectReadBuffer(void* buffer, int32_t count, int32_t position) {
  RequireOpen("DirectReadBuffer");
  if (position < 0 || position > FSize) RaiseTesError(native::N20159, FSize, position);
  if (count < 0 || position + count > FSize) RaiseTesError(native::N20158, FSize, position, count);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  ForEachPagePart(count, position, [&](int32_t pageNo, uint32_t offset, int32_t chunk) {
    FPages.ReadPagePart(out, pageNo, static_cast<uint32_t>(chunk), offset);
    out += chunk;
  });
}

// The range must lie inside the existing size, so a write replaces content but does not extend the
// file.
void TTesInternalDBDirectAccessFile::DirectWriteBuffer(const void* buffer, int32_t count, int32_t position) {
  RequireOpen("DirectWriteBuffer");
  if (position < 0 || count < 0 || position + count > FSize) RaiseTesError(native::N20158, FSize, position, count);
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  ForEachPagePart(count, position, [&](int32_t pageNo, uint32_t offset, int32_t chunk) {
    FPages.WritePagePart(in, pageNo, static_cast<uint32_t>(chunk), offset);
    in += chunk;
  });
}

// Cuts the range at page ends and hands out the parts in ascending order without gaps, which lets
// the callers simply advance their buffer pointer. With dataSize 4056, ten bytes at position 4040
// become six at offset 4090 and four at offset 40 of the next page.
template <typename F>
void TTesInternalDBDirectAccessFile::ForEachPagePart(int32_t count, int32_t position, F&& part) {
  const int32_t dataSize = DataSize();
  while (count > 0) {
    int32_t pageNo = 0;
    uint32_t offset = 0;
    Locate(position, pageNo, offset);
    const int32_t chunk = std::min<int32_t>(count, kPageHeader + dataSize - static_cast<int32_t>(offset));
    part(pageNo, offset, chunk);
    position += chunk;
    count -= chunk;
  }
}

// Byte 0 lies in the page header, while Locate gives offsets of at least 40, so the whole-file
// lock and a byte lock do not meet on the same byte.
bool TTesInternalDBDirectAccessFile::LockFile() {
  RequireOpen("LockFile");
  return FPages.LockPageByte(FStartPageNo, 0);
}

bool TTesInternalDBDirectAccessFile::UnlockFile() {
  RequireOpen("UnlockFile");
  return FPages.UnlockPageByte(FStartPageNo, 0);
}

// Unlike an empty read, a lock needs a byte that exists, so position FSize itself is refused.
bool TTesInternalDBDirectAccessFile::LockByte(int32_t position) {
  RequireOpen("LockByte");
  if (position < 0 || position >= FSize) RaiseTesError(native::N20159, FSize, position);
  int32_t pageNo = 0;
  uint32_t offset = 0;
  Locate(position, pageNo, offset);
  return FPages.LockPageByte(pageNo, offset);
}

bool TTesInternalDBDirectAccessFile::UnlockByte(int32_t position) {
  RequireOpen("UnlockByte");
  if (position < 0 || position >= FSize) RaiseTesError(native::N20159, FSize, position);
  int32_t pageNo = 0;
  uint32_t offset = 0;
  Locate(position, pageNo, offset);
  return FPages.UnlockPageByte(pageNo, offset);
}

bool TTesInternalDBDirectAccessFile::LockRegion(int32_t position, int32_t length) {
  RequireOpen("LockRegion");
  if (position < 0 || length < 0 || position + length > FSize) RaiseTesError(native::N20159, FSize, position);
  int32_t taken = 0;
  bool ok = true;
  ForEachPagePart(length, position, [&](int32_t pageNo, uint32_t offset, int32_t chunk) {
    if (!ok) return;
    ok = FPages.LockPageByte(pageNo, offset, static_cast<uint32_t>(chunk));
    if (ok) taken += chunk;
  });
  if (!ok && taken > 0) UnlockRegion(position, taken);
  return ok;
}

bool TTesInternalDBDirectAccessFile::UnlockRegion(int32_t position, int32_t length) {
  RequireOpen("UnlockRegion");
  if (position < 0 || length < 0 || position + length > FSize) RaiseTesError(native::N20159, FSize, position);
  bool ok = true;
  ForEachPagePart(length, position, [&](int32_t pageNo, uint32_t offset, int32_t chunk) {
    ok = FPages.UnlockPageByte(pageNo, offset, static_cast<uint32_t>(chunk)) && ok;
  });
  return ok;
}

bool TTesInternalDBDirectAccessFile::IsByteLocked(int32_t position) { return IsRegionLocked(position, 1); }

// Has its own loop because it stops at the first part with a lock in it, and ForEachPagePart has
// no early exit. A length of zero inside the file gives false.
bool TTesInternalDBDirectAccessFile::IsRegionLocked(int32_t position, int32_t length) {
  RequireOpen("IsRegionLocked");
  if (position < 0 || length < 0 || position + length > FSize) RaiseTesError(native::N20159, FSize, position);
  const int32_t dataSize = DataSize();
  while (length > 0) {
    int32_t pageNo = 0;
    uint32_t offset = 0;
    Locate(position, pageNo, offset);
    int32_t chunk = std::min<int32_t>(length, kPageHeader + dataSize - static_cast<int32_t>(offset));
    if (FPages.IsPageRegionLocked(pageNo, offset, static_cast<uint32_t>(chunk))) return true;
    position += chunk;
    length -= chunk;
  }
  return false;
}

}  // namespace engine
