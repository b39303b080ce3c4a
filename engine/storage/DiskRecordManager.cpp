/*
 * Stores, finds, changes and removes the rows of one table in the slots of its record pages,
 * keeping in step the slot bitmap of a page, its count in the index and the running record count.
 * For a given identifier, FetchRecordPage checks the page against the index and the owner, a
 * TTesRecordPage view finds the slot, and FLayout converts between memory and disk form. Writes
 * pass through FScratch, which is shared by inserts and updates and so is used under the latch.
 * SetLayout must come before record operations, and SetState after SetLayout, which zeroes the
 * counters.
 */
#include "engine/storage/DiskRecordManager.h"

#include <cstring>
#include <mutex>

#include "engine/common/Assert.h"
#include "engine/common/Exception.h"
#include "engine/storage/PageHeader.h"
#include "engine/storage/RecordPage.h"

namespace engine {

TTesDiskRecordManager::TTesDiskRecordManager(TTesPageManager& pages, TTesRecordPageIndex& index, TTesTableLatch& latch,
                                             int32_t tableId, bool checkPageOwner)
    : FPages(pages),
      FIndex(index),
      FLatch(latch),
      FTableId(tableId),
      FCheckPageOwner(checkPageOwner),
      FPageDataSize(static_cast<int32_t>(pages.PageSize()) - TTesPageHeader::kSize) {}

void TTesDiskRecordManager::SetLayout(const TTesRecordLayout& layout) {
  std::lock_guard lock(FLatch);
  // Computed and checked before any member changes, so a record too large for a page leaves the
  // earlier layout and counters as they were.
  const int32_t recordsPerPage = TTesRecordPage::RecordsPerPage(FPageDataSize, layout.DiskRecordSize());
  if (recordsPerPage == 0) RaiseTesError(native::N20174);
  FLayout = layout;
  FRecordsPerPage = recordsPerPage;
  // Sized to exactly one disk record, because inserts and updates copy FScratch.size() bytes into
  // a slot.
  FScratch.assign(static_cast<size_t>(layout.DiskRecordSize()), 0);
  FRecordCount = 0;
  FChangeStamp = 0;
}

void TTesDiskRecordManager::SetState(int64_t recordCount, uint32_t changeStamp) {
  std::lock_guard lock(FLatch);
  FRecordCount = recordCount;
  FChangeStamp = changeStamp;
}

void TTesDiskRecordManager::RequireLayout() const {
  // Zero doubles as the mark for no layout, since SetLayout refuses a layout that gives zero
  // records per page.
  if (FRecordsPerPage == 0) RaiseTesError(native::N10011);
}

bool TTesDiskRecordManager::Accepts(const uint8_t* page) const {
  return !FCheckPageOwner || TTesRecordPage::IsLiveRecordPage(page, FTableId);
}

// Answers from the memo when session, generation and page number all match, otherwise from the
// index, where a negative count means not listed. A yes is remembered; a no is not, so it is asked
// again next time.
bool TTesDiskRecordManager::IsListed(int32_t session, int32_t pageNo) {
  const uint64_t generation = FPages.ChangeGeneration();
  const size_t index = static_cast<size_t>(pageNo);
  if (FListedSession == session && FListedGeneration == generation && index < FListed.size() && FListed[index]) {
    return true;
  }
  if (FIndex.PageCount(session, pageNo) < 0) return false;
  NoteListed(session, pageNo);
  return true;
}

void TTesDiskRecordManager::NoteListed(int32_t session, int32_t pageNo) {
  if (FPages.SharedWithOtherProcesses() || pageNo < 0) return;
  const uint64_t generation = FPages.ChangeGeneration();
  if (FListedSession != session || FListedGeneration != generation) {
    // Clears the marks but keeps the vector's length. Marks of another session or generation must
    // go before the new pair is stored, or they would pass as current.
    FListed.assign(FListed.size(), false);
    FListedSession = session;
    FListedGeneration = generation;
  }
  const size_t index = static_cast<size_t>(pageNo);
  // Grows just far enough: noting page 40 with 10 entries present makes 41, the new ones false.
  if (index >= FListed.size()) FListed.resize(index + 1, false);
  FListed[index] = true;
}

TTesPageGuard TTesDiskRecordManager::FetchRecordPage(int32_t session, int32_t pageNo, bool listed) {
  // Negative numbers are turned away first, because IsListed casts the number to an unsigned
  // index. An empty guard means the page is not usable for this table, and callers test for it.
  if (pageNo < 0 || (!listed && !IsListed(session, pageNo))) return {};
  // The page type is left open here; Accepts judges the page from its content.
  TTesPageGuard page = FPages.FetchPage(session, pageNo, kTesAnyPageType);
  if (!Accepts(page.Buffer())) return {};
  return page;
}

// Walks the index to delete each page and clears the index only afterwards, as NextPage needs the
// entries to go on. The layout stays, so inserts can follow at once.
void TTesDiskRecordManager::DeleteAllRecords(int32_t session) {
  std::lock_guard lock(FLatch);
  for (int32_t pageNo = FIndex.FirstPage(session); pageNo != -1; pageNo = FIndex.NextPage(session, pageNo)) {
    FPages.DeletePage(session, pageNo);
  }
  FIndex.Clear(session);
  ForgetListedPages();
  FRecordCount = 0;
  FChangeStamp = 0;
}

// Fills a free slot on a page the index offers, or on a new page when it offers none. The slot bit
// is set before the index is told, and undone if the index fails. recordID and the counters change
// only after both agree.
bool TTesDiskRecordManager::InsertRecord(int32_t session, const uint8_t* buffer, TTesRecordID& recordID) {
  std::lock_guard lock(FLatch);
  try {
    RequireLayout();
    int32_t pageNo = FIndex.FindPageWithRoom(session, FRecordsPerPage);
    const bool newPage = pageNo == -1;
    TTesPageGuard page;
    if (newPage) {
      page = FPages.NewPage(session, ptTableRecord);
      // The owner is written before the page is used, since later fetches by identifier may refuse
      // a page that does not carry this table's id.
      TTesRecordPage::SetOwner(page.Buffer(), FTableId);
      pageNo = page->PageNo();
    } else {
      page = FPages.FetchPage(session, pageNo, ptTableRecord);
    }
    TTesRecordPage view(page.Buffer(), FPageDataSize, FRecordsPerPage, RecordSize());
    const int32_t slot = view.FirstFreeSlot();
    // The index promised room but the bitmap has none. The error ends in the outer catch, so the
    // caller sees false.
    if (slot < 0) RaiseTesError(native::N20141);
    FLayout.MemoryToDisk(buffer, FScratch.data());
    std::memcpy(view.Slot(slot), FScratch.data(), FScratch.size());
    view.SetSlotUsed(slot, true);
    page.MarkDirty();
    try {
      FIndex.AddToPage(session, 1, pageNo, FRecordsPerPage);
    } catch (...) {
      // The page must not claim a record the index does not count.
      view.SetSlotUsed(slot, false);
      page.Release();
      // A page made for this insert holds no other record, so it goes too; an existing page stays
      // with its other records.
      if (newPage) FPages.DeletePage(session, pageNo);
      throw;
    }
    // The page index counts the set bits of the page's slot bitmap.
    TES_ASSERT(FIndex.PageCount(session, pageNo) == view.UsedCount());
    FRecordCount += 1;
    FChangeStamp += 1;
    recordID = {pageNo, static_cast<uint16_t>(slot)};
    return true;
  } catch (...) {
    // The caller reports the failed insert as its own error code.
    return false;
  }
}

// Overwrites the slot in place, so the identifier, the index and the record count stay as they are
// and only the change stamp moves. An identifier that names no used slot gives false, while a
// missing layout raises.
bool TTesDiskRecordManager::UpdateRecord(int32_t session, const uint8_t* buffer, const TTesRecordID& recordID) {
  std::lock_guard lock(FLatch);
  RequireLayout();
  if (recordID.Slot >= FRecordsPerPage) return false;
  TTesPageGuard page = FetchRecordPage(session, recordID.PageNo);
  if (!page) return false;
  TTesRecordPage view(page.Buffer(), FPageDataSize, FRecordsPerPage, RecordSize());
  if (!view.IsSlotUsed(recordID.Slot)) return false;
  FLayout.MemoryToDisk(buffer, FScratch.data());
  std::memcpy(view.Slot(recordID.Slot), FScratch.data(), FScratch.size());
  page.MarkDirty();
  FChangeStamp += 1;
  return true;
}

// Clears the slot bit, lowers the page's count in the index, then drops the page if that was its
// last record. The counters move last, so a failure in an earlier step leaves them unchanged.
bool TTesDiskRecordManager::DeleteRecord(int32_t session, const TTesRecordID& recordID) {
  std::lock_guard lock(FLatch);
  RequireLayout();
  if (recordID.Slot >= FRecordsPerPage) return false;
  TTesPageGuard page = FetchRecordPage(session, recordID.PageNo);
  if (!page) return false;
  TTesRecordPage view(page.Buffer(), FPageDataSize, FRecordsPerPage, RecordSize());
  if (!view.IsSlotUsed(recordID.Slot)) return false;
  view.SetSlotUsed(recordID.Slot, false);
  page.MarkDirty();
  const int32_t remaining = view.UsedCount();
  // The page index counted the record; the table's count holds it too.
  TES_ASSERT(FIndex.PageCount(session, recordID.PageNo) == remaining + 1);
  TES_ASSERT(FRecordCount > 0);
  // Forgotten before the index loses the page, since a remembered yes would let a later fetch skip
  // the index and read a deleted page.
  if (remaining == 0) ForgetListedPages();
  try {
    FIndex.SetPageCount(session, recordID.PageNo, remaining);
  } catch (...) {
    // Puts the bit back so that bitmap and index agree again. The record's bytes were not touched,
    // so the record is whole.
    view.SetSlotUsed(recordID.Slot, true);
    throw;
  }
  // The guard lets go of the page before the page is deleted.
  page.Release();
  if (remaining == 0) FPages.DeletePage(session, recordID.PageNo);
  FRecordCount -= 1;
  FChangeStamp += 1;
  return true;
}

void TTesDiskRecordManager::Deliver(const uint8_t* slotData, TTesNavigateRequest& request) const {
  // A null buffer asks only whether and where a record is, as RecordExists does.
  if (request.Buffer) FLayout.DiskToMemory(slotData, request.Buffer);
}

// Looks for a used slot from the given start, then page by page along the index until -1. A page
// that FetchRecordPage refuses is passed over. request is written only on a hit, so after a miss
// it still holds the caller's position.
bool TTesDiskRecordManager::ScanFrom(int32_t session, int32_t pageNo, int32_t slot, bool forward, bool listed,
                                     TTesNavigateRequest& request) {
  while (pageNo != -1) {
    if (TTesPageGuard page = FetchRecordPage(session, pageNo, listed)) {
      TTesRecordPage view(page.Buffer(), FPageDataSize, FRecordsPerPage, RecordSize());
      const int32_t found = forward ? view.NextUsed(slot) : view.PriorUsed(slot);
      if (found >= 0) {
        request.RecordID = {pageNo, static_cast<uint16_t>(found)};
        Deliver(view.Slot(found), request);
        return true;
      }
    }
    pageNo = forward ? FIndex.NextPage(session, pageNo) : FIndex.PriorPage(session, pageNo);
    // Later pages are searched from their near end: slot 0 going forward, the last slot going
    // backward.
    slot = forward ? 0 : FRecordsPerPage - 1;
    // Only the first page number can come from the caller; the following ones come from the index
    // and need no second lookup.
    listed = true;
  }
  return false;
}

TTesNavigateResult TTesDiskRecordManager::NavigateRecord(int32_t session, TTesNavigateRequest& request) {
  std::lock_guard lock(FLatch);
  RequireLayout();
  // Copied because a successful scan overwrites request.RecordID.
  const TTesRecordID from = request.RecordID;
  if (request.Direction == TTesNavigateDirection::Current) {
    // A record found is on a page the index lists, so the index is not empty;
    // only a miss needs to ask which of the two answers it is.
    if (from.Slot < FRecordsPerPage) {
      if (TTesPageGuard page = FetchRecordPage(session, from.PageNo)) {
        TTesRecordPage view(page.Buffer(), FPageDataSize, FRecordsPerPage, RecordSize());
        if (view.IsSlotUsed(from.Slot)) {
          Deliver(view.Slot(from.Slot), request);
          return nrFound;
        }
      }
    }
    // A miss on Current gives nrPastLast for an empty table and nrNotFound when the table has
    // pages.
    return FIndex.FirstPage(session) == -1 ? nrPastLast : nrNotFound;
  }
  // Forwards, an empty index ends the scan at once with the same answer; only
  // the backward directions need to tell it apart.
  if (request.Direction == TTesNavigateDirection::First ||
      (request.Direction == TTesNavigateDirection::Next && from.IsNone())) {
    return ScanFrom(session, FIndex.FirstPage(session), 0, true, true, request) ? nrFound : nrPastLast;
  }
  if (request.Direction == TTesNavigateDirection::Next) {
    // Starting one slot further keeps the current record from being returned again. The page
    // number is the caller's, so it is checked against the index.
    return ScanFrom(session, from.PageNo, from.Slot + 1, true, false, request) ? nrFound : nrPastLast;
  }
  if (FIndex.FirstPage(session) == -1) return nrPastLast;
  switch (request.Direction) {
    case TTesNavigateDirection::Current:
    case TTesNavigateDirection::First:
    case TTesNavigateDirection::Next: break;  // answered above
    case TTesNavigateDirection::Last:
      return ScanFrom(session, FIndex.LastPage(session), FRecordsPerPage - 1, false, true, request) ? nrFound
                                                                                                    : nrBeforeFirst;
    case TTesNavigateDirection::Prior:
      if (from.IsNone()) {
        return ScanFrom(session, FIndex.LastPage(session), FRecordsPerPage - 1, false, true, request) ? nrFound
                                                                                                      : nrBeforeFirst;
      }
      // From slot 0 the start becomes -1, ahead of the page's first slot; the subtraction is done
      // in signed arithmetic for this reason.
      if (ScanFrom(session, from.PageNo, static_cast<int32_t>(from.Slot) - 1, false, false, request)) return nrFound;
      return nrBeforeFirst;
  }
  return nrNotFound;
}

void TTesDiskRecordManager::ForEachRecord(int32_t session, uint8_t* buffer,
                                          const std::function<void(const TTesRecordID&)>& visit) {
  std::lock_guard lock(FLatch);
  RequireLayout();
  std::vector<int32_t> pages;
  // Takes page numbers in batches, each starting after the last page of the one before; an empty
  // batch ends the walk. The latch is held throughout, including during visit.
  for (int32_t last = -1;;) {
    FIndex.PagesAfter(session, last, pages);
    if (pages.empty()) return;
    size_t aheadUntil = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
      const int32_t pageNo = pages[i];
      // Set before the page is checked, so a page that is passed over still moves the walk on.
      last = pageNo;
      // Starts a new read-ahead once the previous run is used up, with at most 16 pages a run. For
      // pages 5, 6, 7, 9 the first request covers 5 to 7 and sets aheadUntil to 3; page 9 then
      // gets a run of one.
      if (i >= aheadUntil) {
        // The run of consecutive page numbers from here, read with one request.
        size_t run = 1;
        while (i + run < pages.size() && run < 16 && pages[i + run] == pageNo + static_cast<int32_t>(run)) ++run;
        FPages.ReadAhead(session, pageNo, static_cast<int32_t>(run), ptTableRecord);
        aheadUntil = i + run;
      }
      // Straight from the index: a read in another order that follows (the
      // records of a temporary index) need not ask it again.
      NoteListed(session, pageNo);
      // Pages the index lists but that are not this table's are passed over, as
      // navigation does.
      TTesPageGuard page = FetchRecordPage(session, pageNo, true);
      if (!page) continue;
      TTesRecordPage view(page.Buffer(), FPageDataSize, FRecordsPerPage, RecordSize());
      for (int32_t slot = view.NextUsed(0); slot >= 0; slot = view.NextUsed(slot + 1)) {
        FLayout.DiskToMemory(view.Slot(slot), buffer);
        visit(TTesRecordID{pageNo, static_cast<uint16_t>(slot)});
      }
    }
  }
}

void TTesDiskRecordManager::ReadRecord(int32_t session, const TTesRecordID& recordID, uint8_t* buffer) {
  std::lock_guard lock(FLatch);
  RequireLayout();
  TTesPageGuard page = FetchRecordPage(session, recordID.PageNo);
  if (!page) RaiseTesError(native::N20143, recordID.PageNo, 0);
  TTesRecordPage view(page.Buffer(), FPageDataSize, FRecordsPerPage, RecordSize());
  // The range test comes first so that the bitmap is not asked about a slot beyond the page. The
  // error carries the page's used count, or 0 above, where no page was accepted.
  if (recordID.Slot >= FRecordsPerPage || !view.IsSlotUsed(recordID.Slot)) {
    RaiseTesError(native::N20143, recordID.PageNo, view.UsedCount());
  }
  FLayout.DiskToMemory(view.Slot(recordID.Slot), buffer);
}

bool TTesDiskRecordManager::RecordExists(int32_t session, const TTesRecordID& recordID) {
  TTesNavigateRequest request{TTesNavigateDirection::Current, recordID, nullptr};
  return NavigateRecord(session, request) == nrFound;
}

// Skips whole pages by their index counts and opens only the one holding the ordinal. With counts
// 3 and 5, ordinal 4 passes the first page, leaving before at 3, and asks the second for its used
// slot number 1, counted from 0.
TTesRecordID TTesDiskRecordManager::RecordByOrdinal(int32_t session, int64_t ordinal) {
  std::lock_guard lock(FLatch);
  RequireLayout();
  if (ordinal < 0 || ordinal >= FRecordCount) RaiseTesError(native::N20113);
  int64_t before = 0;
  for (int32_t pageNo = FIndex.FirstPage(session); pageNo != -1; pageNo = FIndex.NextPage(session, pageNo)) {
    const int32_t count = FIndex.PageCount(session, pageNo);
    if (ordinal < before + count) {
      TTesPageGuard page = FetchRecordPage(session, pageNo, true);
      if (!page) break;
      TTesRecordPage view(page.Buffer(), FPageDataSize, FRecordsPerPage, RecordSize());
      const int32_t slot = view.UsedSlotAt(static_cast<int32_t>(ordinal - before));
      if (slot < 0) break;
      return {pageNo, static_cast<uint16_t>(slot)};
    }
    before += count;
  }
  // The index promised more records than the pages hold.
  RaiseTesError(native::N20145);
}

// The reverse of RecordByOrdinal: used slots ahead of the record on its own page, plus the counts
// of the pages before it. With counts 3 and 5, the second record of the second page gives 1 + 3 =
// 4.
int64_t TTesDiskRecordManager::OrdinalOfRecord(int32_t session, const TTesRecordID& recordID) {
  std::lock_guard lock(FLatch);
  RequireLayout();
  TTesPageGuard page = FetchRecordPage(session, recordID.PageNo);
  if (!page) RaiseTesError(native::N20144);
  TTesRecordPage view(page.Buffer(), FPageDataSize, FRecordsPerPage, RecordSize());
  if (recordID.Slot >= FRecordsPerPage || !view.IsSlotUsed(recordID.Slot)) RaiseTesError(native::N20144);
  int64_t before = view.UsedBefore(recordID.Slot);
  for (int32_t pageNo = FIndex.PriorPage(session, recordID.PageNo); pageNo != -1;
       pageNo = FIndex.PriorPage(session, pageNo)) {
    before += FIndex.PageCount(session, pageNo);
  }
  return before;
}

int64_t TTesDiskRecordManager::RecordNumberLimit(int32_t session) {
  std::lock_guard lock(FLatch);
  const int32_t last = FIndex.LastPage(session);
  // Counts slots, used or not, up to the end of the last page: last page 9 with 20 records per
  // page gives 200. A last page of -1 gives 0.
  return static_cast<int64_t>(last + 1) * FRecordsPerPage;
}

// Compares index counts with the record count without opening a page, so it does not test the slot
// bitmaps themselves.
void TTesDiskRecordManager::VerifyRecordCount(int32_t session) {
  std::lock_guard lock(FLatch);
  int64_t sum = 0;
  for (int32_t pageNo = FIndex.FirstPage(session); pageNo != -1; pageNo = FIndex.NextPage(session, pageNo)) {
    sum += FIndex.PageCount(session, pageNo);
  }
  if (sum != FRecordCount) RaiseTesError(native::N20292, sum, FRecordCount);
}

void TTesDiskRecordManager::RebuildPageIndex(int32_t session, const std::function<bool(int32_t)>& isPageInUse,
                                             const std::string& tableName) {
  std::lock_guard lock(FLatch);
  RequireLayout();
  if (RecordSize() >= FPageDataSize) RaiseTesError(native::N10512, tableName);
  // The memo goes before the index is emptied, as its answers were about the old entries.
  ForgetListedPages();
  FIndex.Clear(session);
  int64_t recordCount = 0;
  const int32_t total = FPages.GetTotalPageCount();
  for (int32_t pageNo = 1; pageNo < total; ++pageNo) {
    // Asked before the page is read, so pages not in use cost no fetch.
    if (!isPageInUse(pageNo)) continue;
    TTesPageGuard page;
    try {
      page = FPages.FetchPage(session, pageNo, kTesAnyPageType);
    } catch (const ETesException&) {
      continue;  // a page that cannot be read holds nothing to save
    }
    // The owner is always checked here: without it any page would pass.
    if (!TTesRecordPage::IsLiveRecordPage(page.Buffer(), FTableId)) continue;
    TTesRecordPage view(page.Buffer(), FPageDataSize, FRecordsPerPage, RecordSize());
    const int32_t count = view.UsedCount();
    // Pages without records stay out of the index, matching DeleteRecord, which removes a page
    // when its last record goes.
    if (count == 0) continue;
    FIndex.AddToPage(session, count, pageNo, FRecordsPerPage);
    recordCount += count;
  }
  // Set from the same counts that went into the index, so the two agree when the rebuild
  // completes.
  FRecordCount = recordCount;
}

}  // namespace engine
