// What every table engine's record manager answers: the record operations the
// table data calls for its cursors.
//
// Records go in and come out as memory record buffers (RecordLayout.h); where
// they live is the derived manager's business. Results are told by value where
// the callers expect them (insert, update, delete, navigation) and by exception
// elsewhere.
//
// Locking: the callers hold the table latch (TableLatch.h).
#pragma once

#include <cstdint>

#include "engine/storage/RecordID.h"

namespace engine {

enum class TTesNavigateDirection : uint8_t {
  Current = 0,  // the given record
  Next = 1,
  Prior = 2,
  First = 3,
  Last = 4,
};

enum TTesNavigateResult : int32_t {
  nrFound = 0,
  nrBeforeFirst = 1,
  nrPastLast = 2,  // also: the table has no records at all
  nrNotFound = 3,
};

struct TTesNavigateRequest {
  TTesNavigateDirection Direction = TTesNavigateDirection::First;
  // The record to start from (Current, Next, Prior); receives the record found.
  // Next from none starts before the first record, Prior from none after the last.
  TTesRecordID RecordID;
  // Memory record buffer that receives the record found; may be null.
  uint8_t* Buffer = nullptr;
};

class TTesBaseRecordManager {
 public:
  virtual ~TTesBaseRecordManager() = default;

  virtual void DeleteAllRecords(int32_t session) = 0;
  // False when the record could not be stored; nothing of it is left behind then.
  virtual bool InsertRecord(int32_t session, const uint8_t* buffer, TTesRecordID& recordID) = 0;
  // False when no record has that identifier.
  virtual bool UpdateRecord(int32_t session, const uint8_t* buffer, const TTesRecordID& recordID) = 0;
  virtual bool DeleteRecord(int32_t session, const TTesRecordID& recordID) = 0;
  virtual TTesNavigateResult NavigateRecord(int32_t session, TTesNavigateRequest& request) = 0;
  virtual int CompareRecordIDs(const TTesRecordID& a, const TTesRecordID& b) const {
    return engine::CompareRecordIDs(a, b);
  }
  virtual int64_t ApproximatePosition() const { return RecordCount() / 2; }

  virtual int64_t RecordCount() const = 0;
  virtual uint32_t ChangeStamp() const = 0;
};

}  // namespace engine
