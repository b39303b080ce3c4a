// The rows of a disk table, in fixed-size slots of record pages (RecordPage.h).
//
// TTesDiskRecordManager turns memory record buffers into disk records
// (RecordLayout.h) and keeps them in the record pages of its table, which the
// record page index (RecordPageIndex.h) lists with their counts. It borrows the
// page manager, the index and the table latch from the table object and owns the
// layout, a scratch record of R bytes, the record count (64-bit here, its low 32
// bits in the state file) and the change stamp, which every insert, update and
// delete moves on so that cursors see that the table changed under them.
//
// A record never moves: an update overwrites its slot. A free slot is looked for
// only in the first and last leaf of the index, so inserts stay cheap and fill the
// pages at the end of the table first. A page whose last record goes is deleted
// and leaves the index.
//
// Pages read for navigation are accepted only when they are live record pages of
// this table (not freed, type 10, header offset 22 = table id); files written
// before version 2.99 did not keep the owner and accept every page.
//
// Invariants: the index holds one entry per record page with the number of set
// bits in its slot bitmap; the record count is the sum of those counts.
//
// A record fetch by identifier asks the index whether the page is the table's.
// The pages it said yes to are remembered for one session while nothing could
// have taken them out of the index: no page left it through this manager, and
// the page manager's change generation stayed put (no commit, rollback or purge).
// Reading a table in the order of some other index then asks once per page
// rather than once per record, and not at all after a whole-table walk, which
// remembers every page it was given. Files shared with other processes never
// keep it.
//
// Locking: every operation takes the table latch, then the page manager's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/PageManager.h"
#include "engine/storage/RecordLayout.h"
#include "engine/storage/RecordManager.h"
#include "engine/storage/RecordPageIndex.h"
#include "engine/storage/TableLatch.h"

namespace engine {

class TTesDiskRecordManager final : public TTesBaseRecordManager {
 public:
  // checkPageOwner false for files older than 2.99.
  TTesDiskRecordManager(TTesPageManager& pages, TTesRecordPageIndex& index, TTesTableLatch& latch, int32_t tableId,
                        bool checkPageOwner = true);

  // Takes the table's layout, computes N and zeroes the counters; a record that
  // does not fit on a page fails with 20174.
  void SetLayout(const TTesRecordLayout& layout);
  const TTesRecordLayout& Layout() const { return FLayout; }
  int32_t RecordsPerPage() const { return FRecordsPerPage; }
  int32_t RecordSize() const { return FLayout.DiskRecordSize(); }
  int32_t PageDataSize() const { return FPageDataSize; }
  int32_t TableId() const { return FTableId; }

  // The counters as the state file keeps them.
  void SetState(int64_t recordCount, uint32_t changeStamp);
  int64_t RecordCount() const override { return FRecordCount; }
  uint32_t ChangeStamp() const override { return FChangeStamp; }

  void DeleteAllRecords(int32_t session) override;
  bool InsertRecord(int32_t session, const uint8_t* buffer, TTesRecordID& recordID) override;
  bool UpdateRecord(int32_t session, const uint8_t* buffer, const TTesRecordID& recordID) override;
  bool DeleteRecord(int32_t session, const TTesRecordID& recordID) override;
  TTesNavigateResult NavigateRecord(int32_t session, TTesNavigateRequest& request) override;

  // Every record in identifier order: each is copied into buffer (a memory
  // record) and visit is called with its identifier. The page index is asked
  // once per leaf and every page is fetched once, so a full read costs far less
  // than record-by-record navigation. visit must not change this table.
  void ForEachRecord(int32_t session, uint8_t* buffer, const std::function<void(const TTesRecordID&)>& visit);
  // The record into a memory buffer; a slot not in use fails with 20143.
  void ReadRecord(int32_t session, const TTesRecordID& recordID, uint8_t* buffer);
  bool RecordExists(int32_t session, const TTesRecordID& recordID);

  // Ordinal positions, 0-based, in identifier order. An ordinal at or past the
  // record count fails with 20113; a record not in use with 20144.
  TTesRecordID RecordByOrdinal(int32_t session, int64_t ordinal);
  int64_t OrdinalOfRecord(int32_t session, const TTesRecordID& recordID);
  // The highest record number + 1 of the table, to size record bitmaps.
  int64_t RecordNumberLimit(int32_t session);

  // 20292 when the index's counts do not add up to the record count.
  void VerifyRecordCount(int32_t session);
  // Refills the index from the pages themselves: every page 1 .. total - 1 that
  // can be read, is a live record page of this table and is in use by
  // isPageInUse, with its count of used slots; the record count becomes their
  // sum. Only for records smaller than the data area (10512 otherwise, naming
  // tableName).
  void RebuildPageIndex(int32_t session, const std::function<bool(int32_t)>& isPageInUse, const std::string& tableName);

 private:
  // The page, when the index lists it and it is a live page of this table; listed
  // when the number came from the index itself, which need not be asked again.
  TTesPageGuard FetchRecordPage(int32_t session, int32_t pageNo, bool listed = false);
  bool Accepts(const uint8_t* page) const;
  // Whether the index lists pageNo for session, from the memo when it holds.
  bool IsListed(int32_t session, int32_t pageNo);
  // Remembers that the index lists pageNo for session (it just said so).
  void NoteListed(int32_t session, int32_t pageNo);
  void ForgetListedPages() { FListedSession = kTesInvalidSession; }
  // The first (forward) or last used slot at or beyond the start of pageNo and
  // the pages after (before) it.
  bool ScanFrom(int32_t session, int32_t pageNo, int32_t slot, bool forward, bool listed, TTesNavigateRequest& request);
  void Deliver(const uint8_t* slotData, TTesNavigateRequest& request) const;
  void RequireLayout() const;

  TTesPageManager& FPages;
  TTesRecordPageIndex& FIndex;
  TTesTableLatch& FLatch;
  int32_t FTableId;
  bool FCheckPageOwner;
  int32_t FPageDataSize;
  TTesRecordLayout FLayout;
  int32_t FRecordsPerPage = 0;
  std::vector<uint8_t> FScratch;
  int64_t FRecordCount = 0;
  uint32_t FChangeStamp = 0;
  // The memo of listed pages: by page number, valid for FListedSession at
  // FListedGeneration.
  std::vector<bool> FListed;
  int32_t FListedSession = kTesInvalidSession;
  uint64_t FListedGeneration = 0;
};

}  // namespace engine
