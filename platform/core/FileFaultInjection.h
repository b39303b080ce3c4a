// A file system for tests that stops writing after a number of writes.
//
// TFaultInjectingFileSystem passes every call to the file system below it and
// counts the calls that change what is stored: WriteAt, Truncate, Remove and the
// creation of a file. Once the budget is spent, each further such call fails with
// EIO and changes nothing, as if the process had been killed at that point; reads,
// syncs and locks keep working. All files opened through one instance share the
// one count, so the database file and its journal are cut at the same moment.
//
// Flush points are counted apart: Sync of a file and SyncFolderOf. One of them
// can be made to fail (FailOnlySync), as a device error reported by fsync.
//
// A full disk: with a space limit, every write that needs blocks the file does
// not have yet (past the length it had when opened, or past a point it was cut
// back to, in 4096-byte blocks; a file lengthened by Truncate gets no blocks, as
// a sparse file) takes them from the limit, and a write for which too few are
// left fails with ENOSPC and writes nothing. Removing a file gives its blocks
// back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/core/File.h"

namespace platform {

class TFaultInjectingFileSystem final : public TFileSystem {
 public:
  static constexpr int64_t kBlockSize = 4096;

  explicit TFaultInjectingFileSystem(TFileSystem& below = TFileSystem::Native()) : FBelow(below) {}

  // budget < 0: unlimited. Counting restarts at 0.
  void SetWriteBudget(int64_t budget) {
    FBudget = budget;
    FFailOnly = -1;
    FWrites = 0;
  }
  // Only the write numbered n (counted from 1) fails; the ones after it work,
  // like a transient device error.
  void FailOnlyWrite(int64_t n) {
    FBudget = -1;
    FFailOnly = n;
    FWrites = 0;
  }
  // The process kills itself with SIGKILL just before the write numbered n
  // (counted from 1 after this call): a real kill at an exact moment, for tests
  // that run the work in a child process. n < 0: never.
  void SetKillBeforeWrite(int64_t n) {
    FKillBefore = n;
    FWrites = 0;
  }
  // Only the flush numbered n (counted from 1 after this call) fails, with EIO;
  // n < 0: none.
  void FailOnlySync(int64_t n) {
    FFailSync = n;
    FSyncs = 0;
  }
  // Blocks of 4096 bytes that writes may still take; < 0: no limit.
  void SetSpaceLimit(int64_t blocks) { FFreeBlocks = blocks; }
  int64_t FreeBlocks() const { return FFreeBlocks; }

  int64_t WriteCount() const { return FWrites; }
  int64_t SyncCount() const { return FSyncs; }
  bool BudgetSpent() const { return FBudget >= 0 && FWrites >= FBudget; }
  // Called by the wrapped files: false when the write must fail.
  bool TakeWrite();
  // Called by the wrapped files and SyncFolderOf: false when the flush must fail.
  bool TakeSync();
  // Called by the wrapped files before a write of [position, position + count)
  // to name: false (nothing taken) when the disk is too full for it.
  bool TakeSpace(const std::string& name, int64_t position, int64_t count);
  // The file was cut to size: its blocks past it go back.
  void CutSpace(const std::string& name, int64_t size);

  int Open(const std::string& name, TFileAccess access, TFileDisposition disposition,
           std::unique_ptr<TFile>& file) override;
  int Remove(const std::string& name) override;
  bool Exists(const std::string& name) override { return FBelow.Exists(name); }
  bool IsDirectory(const std::string& name) override { return FBelow.IsDirectory(name); }
  bool IsWritable(const std::string& name) override { return FBelow.IsWritable(name); }
  int MakeWritable(const std::string& name) override { return FBelow.MakeWritable(name); }
  int SyncFolderOf(const std::string& name) override { return TakeSync() ? FBelow.SyncFolderOf(name) : EIO; }

 private:
  // The blocks a file holds: all below Solid, and those named in Extra.
  struct TBlocks {
    int64_t Solid = 0;
    std::set<int64_t> Extra;
  };

  TFileSystem& FBelow;
  int64_t FBudget = -1;
  int64_t FFailOnly = -1;
  int64_t FKillBefore = -1;
  int64_t FWrites = 0;
  int64_t FFailSync = -1;
  int64_t FSyncs = 0;
  int64_t FFreeBlocks = -1;
  std::map<std::string, TBlocks> FBlocks;
};

}  // namespace platform
