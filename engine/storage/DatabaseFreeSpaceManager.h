// Which page numbers of a database file are in use.
//
// One bit per page lives in PFS pages (type 3) and a two-bit state per extent of
// ExtentPageCount pages in EAM pages (type 2). With D = PageSize - 40 and
// E = ExtentPageCount:
//
//   PFS span P = 8 x D pages      PFS page of interval j: page j x P
//   EAM span X = 4 x D extents    EAM page of interval k: page k x A, or
//   EAM page span A = X x E pages   k x A + 1 when k x A is a PFS page too
//
// PFS data: bit n mod P in byte (n mod P) div 8, bit (n mod P) mod 8; 1 = used.
// EAM data: entry x mod X in byte (x mod X) div 4, bits 2 x ((x mod X) mod 4) and
// the one above; 0 never updated, 1 some page free, 3 all used (only the upper
// "full" bit is searched). Both kinds are created with data byte 0 = 1.
//
// The map pages are written directly in the file, outside any session, as soon
// as an operation changes them. When other processes share the file, every
// operation re-reads the total page count T and the highest used page H from the
// file header and the map pages it needs, under the database lock, each map page
// once per operation. A file opened exclusively keeps its map pages in memory
// after their first read (a PFS page covers 8 x D pages, so that is a few pages
// per gigabyte) and trusts the header it holds: an allocation then costs the
// writes of the changed map page and header, and neither a read nor a file lock.
// The copies are forgotten whenever the file changes behind them (a journal
// played back, a map page written from outside, the file truncated). The same
// holds while this process holds the single-user hold: the others only read.
//
// Deferred writes. Where the maps are kept, an allocation outside a commit
// changes only the copies and the header in memory; they reach the file in one
// batch (WriteDeferred) before the next commit starts its journal, before the
// header is read or written for any other reason, before a page is freed and
// at close. A process stopped in between leaves the file as the last batch
// wrote it: the pages taken since are free there, and only the file's length
// (grown ahead) exceeds what its header says. Between batches a bulk load
// costs no write, read or lock of the file per new page.
// Allocation grows the file by max(E, T div 10) pages (6 for an empty file);
// freeing shrinks it by whole growth steps when its tail is free.
//
// Order of writes, so that a process stopped anywhere leaves no page taken that
// the header does not know of: a growth writes its new map pages past the
// header's end first; an allocation then writes the header (T, H covering the
// page) before the maps mark the page used; freeing clears the maps first and
// writes the header before the file is shortened. Stopped in between, the file
// is at most longer than its header says, or H higher than the highest page
// used; both only hold free pages. A failed allocation gives back a page it
// marked.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "engine/common/ErrorCatalogue.h"

namespace engine {

class TTesDiskPageManager;

class TTesDatabaseFreeSpaceManager {
 public:
  TTesDatabaseFreeSpaceManager(TTesDiskPageManager& owner, uint16_t extentPageCount);

  int32_t AllocatePage();
  void FreePage(int32_t pageNo);
  void CheckNotMapPage(int32_t pageNo) const;  // 30434
  bool IsMapPage(int64_t pageNo) const;

  int64_t PfsSpan() const { return FPfsSpan; }
  int64_t ExtentSpan() const { return FExtentSpan; }
  int64_t EamSpan() const { return FEamSpan; }
  int64_t PfsPageOfInterval(int64_t interval) const { return interval * FPfsSpan; }
  int64_t EamPageOfInterval(int64_t interval) const;
  // Marks one page used or free in its PFS page (30425 / 27 when it already is)
  // and updates its extent's entry; the caller holds the database lock and the
  // header values are those of the last operation.
  void Mark(int32_t pageNo, bool used);
  // The PFS bit of pageNo as the file holds it now (for checks and tests).
  bool IsPageUsed(int32_t pageNo);
  // The highest page the maps mark used (not a map page), -1 for none.
  int32_t HighestUsed();
  // Drops the in-memory map pages; the next operation reads them again.
  void ForgetCachedMaps() { DropMaps(); }
  // True when map pages and header values are kept between operations (the
  // file is opened exclusively).
  bool KeepsMapsInMemory() const { return KeepMaps(); }
  // Whether allocations now change the maps and header in memory only.
  bool DefersWrites() const;
  bool HasDeferredWrites() const { return FHeaderDirty || !FDirtyMaps.empty(); }
  // Writes the changed map pages and the header: first the map pages past the
  // end the file's header knows, then the header, then the others, so that a
  // process stopped in between leaves only free pages the header does not know.
  // withHeader writes the header even when its counts did not change.
  void WriteDeferred(bool withHeader = false);
  size_t CachedMapCount() const { return FMaps.size(); }

 private:
  bool KeepMaps() const;
  int64_t GrowthStep() const;
  int64_t LastPfsInterval() const;
  int64_t LastEamInterval() const;
  void StoreHeaderIfChanged();
  int32_t SearchEamInterval(int64_t interval);
  int32_t Grow();
  void UpdateExtentEntry(int32_t pageNo, const TTesNativeError& eamCode);
  bool CountsAsUsed(int64_t pageNo);
  // The map page's bytes (read on first use), checked to be of the type.
  uint8_t* MapPage(int64_t pageNo, uint16_t type, const TTesNativeError& code);
  // Writes a changed map page through to the file.
  void StoreMapPage(int64_t pageNo);
  // 10480 when the header's total page count or highest page cannot be true.
  void CheckCounts() const;
  // Starts an operation: the lock (where others share the file), header values.
  bool BeginOperation(const TTesNativeError& lockCode);
  void EndOperation(bool locked);
  int32_t FindHighestUsed();
  // Forgets every map page, keeping the buffers for the next reads.
  void DropMaps();

  TTesDiskPageManager& FOwner;
  int64_t FExtentPageCount;
  int64_t FPfsSpan;
  int64_t FExtentSpan;
  int64_t FEamSpan;
  int64_t FHighest = -1;
  int64_t FTotal = 0;
  // Map pages by page number; between operations only while KeepMaps().
  std::map<int64_t, std::vector<uint8_t>> FMaps;
  // Buffers of dropped map pages: a file shared with others has its maps read
  // again by every operation, and a read fills the whole buffer.
  std::vector<std::vector<uint8_t>> FSpareMaps;
  // Map pages changed in memory only, and whether the header's counts are.
  std::set<int64_t> FDirtyMaps;
  bool FHeaderDirty = false;
  // Set while an operation writes through (freeing pages).
  bool FWriteThrough = false;
};

}  // namespace engine
