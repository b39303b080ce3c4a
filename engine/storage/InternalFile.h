// Internal files: chains of pages inside the database that hold the engine's own
// data (system directory, sessions file, table list, locks files, metadata).
//
// The first page's data area (after the 40-byte page header) starts with:
//   0  1  header size, 10
//   1  4  stored size: content bytes kept in the chain (after compression)
//   5  4  uncompressed size (transacted files; zero in direct-access files)
//   9  1  compression algorithm of the content, 0 = stored as is
// Content starts at data offset 10 of the first page and continues at data
// offset 0 of each following page; pages are linked through the page header's
// next-page field, -1 ending the chain. s stored bytes need
// max(1, ceil((s + 10) / D)) pages, D = PageSize - 40. Every page of a file
// carries the file's page type.
//
// Transacted files go through a session of the page cache, so their changes
// become visible to others with the session's commit. A shrinking transacted file
// keeps its chain; the pages past the content stay linked and are reused when
// it grows again. Direct-access files are created once, in the system session,
// unencrypted, and are then read, written and byte-locked straight in the
// database file; their size never changes and their bytes mostly serve as lock
// targets.
//
// Locking: callers hold the database data object's critical section.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/PageManager.h"

namespace engine {

class TTesDiskPageManager;

struct TTesInternalFileHeader {
  static constexpr int kSize = 10;
  static constexpr int kHeaderSize = 0;
  static constexpr int kStoredSize = 1;
  static constexpr int kUncompressedSize = 5;
  static constexpr int kAlgorithm = 9;

  int32_t StoredSize = 0;
  int32_t UncompressedSize = 0;
  uint8_t Algorithm = 0;

  void Encode(uint8_t* data) const;  // data area of the first page
  static TTesInternalFileHeader Decode(const uint8_t* data);
};

// Pages needed for s stored bytes with a data area of d bytes per page.
int32_t InternalFilePageCount(int64_t storedSize, int32_t dataSize);

// Compression of whole contents. An empty function means the algorithm is not
// available here, which fails as a compression (20187) or decompression (20189)
// error instead of storing something unreadable.
struct TTesContentCompressor {
  std::function<bool(uint8_t algorithm, int level, const uint8_t* data, size_t count, std::vector<uint8_t>& out)>
      Compress;
  std::function<bool(uint8_t algorithm, const uint8_t* data, size_t count, size_t uncompressed,
                     std::vector<uint8_t>& out)>
      Decompress;
};

class TTesInternalDBTransactedAccessFile {
 public:
  TTesInternalDBTransactedAccessFile(TTesPageManager& pages, uint16_t pageType, TTesContentCompressor compressor = {});

  // 30383 when open already.
  void CreateInternalFile(int32_t session);
  void OpenInternalFile(int32_t startPageNo) { FStartPageNo = startPageNo; }
  void CloseInternalFile() { FStartPageNo = -1; }
  void DeleteInternalFile(int32_t session);
  bool IsOpen() const { return FStartPageNo != -1; }
  int32_t StartPageNo() const { return FStartPageNo; }
  uint16_t PageType() const { return FPageType; }

  TTesInternalFileHeader GetSize(int32_t session, bool refresh);
  void SetSize(int32_t session, int32_t storedSize, uint8_t algorithm, int32_t uncompressedSize);
  void ReadFile(int32_t session, void* buffer, bool refresh, int32_t count);
  void WriteFile(int32_t session, const void* data, int compressionLevel, uint8_t algorithm, int32_t count);
  // The whole content, uncompressed.
  std::vector<uint8_t> ReadAll(int32_t session, bool refresh);
  // The chain as it is linked (for checks), up to limit pages.
  std::vector<int32_t> ChainPages(int32_t session, size_t limit);

 private:
  void RequireOpen(const char* operation) const;
  int32_t DataSize() const { return static_cast<int32_t>(FPages.PageSize()) - 40; }
  void CopyAlongChain(int32_t session, uint8_t* buffer, int32_t count, bool write, bool refresh, int32_t& done);
  // Up to count stored bytes, read page by page: a size field that claims more
  // than the chain holds never makes room for more than the chain's pages, and a
  // chain that comes back to one of its pages ends there.
  std::vector<uint8_t> ReadAlongChain(int32_t session, int32_t count, bool refresh);

  TTesPageManager& FPages;
  uint16_t FPageType;
  TTesContentCompressor FCompressor;
  int32_t FStartPageNo = -1;
};

class TTesInternalDBDirectAccessFile {
 public:
  TTesInternalDBDirectAccessFile(TTesDiskPageManager& pages, uint16_t pageType);

  // 20157 when open already. The pages are committed by the caller's commit of
  // the system session.
  void CreateInternalFile(int32_t size);
  // 20155 on a page of another type.
  void OpenInternalFile(int32_t startPageNo);
  void CloseInternalFile();
  void DeleteInternalFile();
  bool IsOpen() const { return FStartPageNo != -1; }
  int32_t StartPageNo() const { return FStartPageNo; }
  const std::vector<int32_t>& Chain() const { return FChain; }

  int32_t GetSize() const;
  void DirectReadBuffer(void* buffer, int32_t count, int32_t position);
  void DirectWriteBuffer(const void* buffer, int32_t count, int32_t position);
  // The whole-file lock: lock byte 0 of the first page (the page magic).
  bool LockFile();
  bool UnlockFile();
  bool LockByte(int32_t position);
  bool UnlockByte(int32_t position);
  bool IsByteLocked(int32_t position);
  // Every byte of [position, position + length), one lock call per page: all
  // or none (what a page took is given back when a later page refuses).
  bool LockRegion(int32_t position, int32_t length);
  bool UnlockRegion(int32_t position, int32_t length);
  bool IsRegionLocked(int32_t position, int32_t length);

  // Chain page and offset inside the page of content position p.
  void Locate(int32_t position, int32_t& pageNo, uint32_t& offsetInPage) const;

 private:
  void RequireOpen(const char* operation) const;
  int32_t DataSize() const;
  // Calls part(pageNo, offset, count) for each page's share of a byte range.
  template <typename F>
  void ForEachPagePart(int32_t count, int32_t position, F&& part);

  TTesDiskPageManager& FPages;
  uint16_t FPageType;
  int32_t FStartPageNo = -1;
  int32_t FSize = 0;
  std::vector<int32_t> FChain;
};

}  // namespace engine
