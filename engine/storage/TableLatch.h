// The latch of one table object and its busy flag.
//
// Every operation on a table's data takes its latch: an in-process critical
// section (recursive, so a table operation may call another) shared by the table
// object and the cursors on it. The busy flag is set while the table is being
// dropped or given a new name; an open that finds it set does not take the tables
// lock, which the drop or rename holds already.
//
// Lock order: the database data object's critical section, then this latch, then
// the page cache's.
#pragma once

#include <atomic>
#include <mutex>

namespace engine {

class TTesTableLatch {
 public:
  void Lock() { FMutex.lock(); }
  void Unlock() { FMutex.unlock(); }
  bool TryLock() { return FMutex.try_lock(); }
  // BasicLockable, so std::lock_guard and std::unique_lock take it.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

  bool Busy() const { return FBusy.load(); }
  void SetBusy(bool busy) { FBusy.store(busy); }

 private:
  std::recursive_mutex FMutex;
  std::atomic<bool> FBusy{false};
};

// Sets the busy flag for a scope (a drop or rename) and clears it on every path.
class TTesTableBusyScope {
 public:
  explicit TTesTableBusyScope(TTesTableLatch& latch) : FLatch(latch) { FLatch.SetBusy(true); }
  ~TTesTableBusyScope() { FLatch.SetBusy(false); }
  TTesTableBusyScope(const TTesTableBusyScope&) = delete;
  TTesTableBusyScope& operator=(const TTesTableBusyScope&) = delete;

 private:
  TTesTableLatch& FLatch;
};

}  // namespace engine
