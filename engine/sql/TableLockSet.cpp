/*
 * Takes a statement's table locks as one unit. Acquire goes over the collected tables, marks the
 * entries it locks itself and, when one refuses, releases the marked ones before pausing and
 * starting over. Release and the destructor give back the marked entries alone. Tables have to be
 * added before Acquire.
 */
#include "engine/sql/TableLockSet.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/common/Exception.h"
#include "platform/core/Collation.h"

namespace engine {

TTesTableLockSet::TTesTableLockSet(int32_t session, int mode, TWait wait)
    : FSession(session), FMode(mode), FWait(std::move(wait)) {}

TTesTableLockSet::~TTesTableLockSet() {
  if (FHeld) ReleaseFirst(FTables.size());
}

int32_t TTesTableLockSet::Slot() const { return std::max(FSession, 0); }

void TTesTableLockSet::Add(TTesDatabaseData& database, const std::string& table) {
  auto* disk = dynamic_cast<TTesDiskDatabaseData*>(&database);
  if (disk == nullptr || !disk->MultiUser()) return;
  const bool known = std::any_of(FTables.begin(), FTables.end(), [&](const TEntry& entry) {
    return entry.Database == disk && platform::SameName(entry.Table, table);
  });
  if (!known) FTables.push_back({disk, table, false});
}

bool TTesTableLockSet::ReleaseFirst(size_t count) noexcept {
  bool ok = true;
  for (size_t i = 0; i < count; ++i) {
    if (!FTables[i].Taken) continue;
    // Cleared before the unlock, so a lock whose release fails is not tried a second time.
    FTables[i].Taken = false;
    try {
      FTables[i].Database->UnlockTable(FTables[i].Table, Slot(), FMode);
    } catch (...) {
      ok = false;
    }
  }
  return ok;
}

void TTesTableLockSet::Acquire(TTesTableLockRetry retry, const TTesNativeError& locked) {
  // With no tables to lock, the set counts as held at once.
  if (FHeld || FTables.empty()) {
    FHeld = true;
    return;
  }
  for (int attempt = 0; attempt < std::max(retry.Count, 1); ++attempt) {
    if (attempt > 0) {
      if (FWait) {
        FWait(retry.DelayMs);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(retry.DelayMs));
      }
    }
    size_t got = 0;
    for (; got < FTables.size(); ++got) {
      TEntry& entry = FTables[got];
      TTesDatabaseTableLockManager* held = entry.Database->LockManager();
      // Taken stays false here, so the release leaves this lock to its holder.
      if (held != nullptr && held->Holds(entry.Table, Slot(), FMode)) continue;
      // {0, 1} asks for one immediate try; the pauses belong to the outer loop.
      if (!entry.Database->LockTable(entry.Table, Slot(), FMode, {0, 1})) break;
      entry.Taken = true;
    }
    if (got == FTables.size()) {
      FHeld = true;
      return;
    }
    if (!ReleaseFirst(got)) RaiseTesError(native::N20226);
  }
  RaiseTesError(locked);
}

void TTesTableLockSet::Release() {
  if (!FHeld) return;
  FHeld = false;
  if (!ReleaseFirst(FTables.size())) RaiseTesError(native::N20227);
}

}  // namespace engine
