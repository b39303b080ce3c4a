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
// The map pages are read and written directly in the file, outside any session,
// and every operation re-reads the total page count T and the highest used page
// H from the file header under the database lock, so processes can share them.
// Allocation grows the file by max(E, T div 10) pages (6 for an empty file);
// freeing shrinks it by whole growth steps when its tail is free.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/sql/ErrorCatalogue.h"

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

 private:
  int64_t GrowthStep() const;
  int64_t LastPfsInterval() const;
  int64_t LastEamInterval() const;
  void LoadHeader();
  void StoreHeaderIfChanged();
  int32_t SearchEamInterval(int64_t interval);
  int32_t Grow();
  void UpdateExtentEntry(int32_t pageNo, const TTesNativeError& eamCode);
  bool CountsAsUsed(int64_t pageNo, std::vector<uint8_t>& pfs, int64_t& pfsLoaded);
  void ReadTyped(int64_t pageNo, uint8_t* buffer, uint16_t type, const TTesNativeError& code);
  int32_t FindHighestUsed();

  TTesDiskPageManager& FOwner;
  int64_t FExtentPageCount;
  int64_t FPfsSpan;
  int64_t FExtentSpan;
  int64_t FEamSpan;
  int64_t FHighest = -1;
  int64_t FTotal = 0;
};

}  // namespace engine
