// A file system for tests that stops writing after a number of writes.
//
// TFaultInjectingFileSystem passes every call to the file system below it and
// counts the calls that change what is stored: WriteAt, Truncate, Remove and the
// creation of a file. Once the budget is spent, each further such call fails with
// EIO and changes nothing, as if the process had been killed at that point; reads,
// syncs and locks keep working. All files opened through one instance share the
// one count, so the database file and its journal are cut at the same moment.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/File.h"

namespace platform {

class TFaultInjectingFileSystem final : public TFileSystem {
 public:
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
  int64_t WriteCount() const { return FWrites; }
  bool BudgetSpent() const { return FBudget >= 0 && FWrites >= FBudget; }
  // Called by the wrapped files: false when the write must fail.
  bool TakeWrite();

  int Open(const std::string& name, TFileAccess access, TFileDisposition disposition,
           std::unique_ptr<TFile>& file) override;
  int Remove(const std::string& name) override;
  bool Exists(const std::string& name) override { return FBelow.Exists(name); }
  bool IsDirectory(const std::string& name) override { return FBelow.IsDirectory(name); }
  bool IsWritable(const std::string& name) override { return FBelow.IsWritable(name); }
  int MakeWritable(const std::string& name) override { return FBelow.MakeWritable(name); }
  int SyncFolderOf(const std::string& name) override { return FBelow.SyncFolderOf(name); }

 private:
  TFileSystem& FBelow;
  int64_t FBudget = -1;
  int64_t FFailOnly = -1;
  int64_t FKillBefore = -1;
  int64_t FWrites = 0;
};

}  // namespace platform
