/*
 * Wraps another file system so that chosen writes or syncs fail, the process dies before a chosen
 * write, or the disk appears full. Each opened file passes its calls to the file below, but first
 * asks the owning file system whether a write, truncation or sync may go on. Write and sync counts
 * and the block accounts, kept by name, live in that owner, so they span its open files and
 * outlast closing and reopening.
 */
#include "platform/core/FileFaultInjection.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

class TFaultInjectingFile final : public TFile {
 public:
  TFaultInjectingFile(TFaultInjectingFileSystem& owner, std::string name, std::unique_ptr<TFile> below)
      : FOwner(owner), FName(std::move(name)), FBelow(std::move(below)) {}

  int ReadAt(void* buffer, size_t count, int64_t position, size_t& done) override {
    return FBelow->ReadAt(buffer, count, position, done);
  }
  // The write is counted before space is asked for, so one refused with ENOSPC still uses up a
  // write number.
  int WriteAt(const void* buffer, size_t count, int64_t position) override {
    if (!FOwner.TakeWrite()) return EIO;
    if (!FOwner.TakeSpace(FName, position, static_cast<int64_t>(count))) return ENOSPC;
    return FBelow->WriteAt(buffer, count, position);
  }
  int Sync() override { return FOwner.TakeSync() ? FBelow->Sync() : EIO; }
  // Counts as a write. The old size is read first because only shrinking gives blocks back;
  // growing takes none.
  int Truncate(int64_t size) override {
    if (!FOwner.TakeWrite()) return EIO;
    int64_t before = 0;
    if (int code = FBelow->GetSize(before); code != 0) return code;
    int code = FBelow->Truncate(size);
    if (code == 0 && size < before) FOwner.CutSpace(FName, size);
    return code;
  }
  int GetSize(int64_t& size) override { return FBelow->GetSize(size); }
  int Lock(int64_t position, int64_t length, TLockKind kind) override { return FBelow->Lock(position, length, kind); }
  int Unlock(int64_t position, int64_t length) override { return FBelow->Unlock(position, length); }
  int TestLock(int64_t position, int64_t length, TLockKind kind, bool& lockedByOther) override {
    return FBelow->TestLock(position, length, kind, lockedByOther);
  }
  bool CanWrite() const override { return FBelow->CanWrite(); }

 private:
  // Held by reference, so the file system must outlive the files it opened.
  TFaultInjectingFileSystem& FOwner;
  std::string FName;
  std::unique_ptr<TFile> FBelow;
};

}  // namespace

bool TFaultInjectingFileSystem::TakeWrite() {
  // With FKillBefore = 3, two writes pass and SIGKILL comes before the third reaches the file; no
  // destructors or buffered flushes run.
  if (FKillBefore >= 0 && FWrites + 1 >= FKillBefore) ::kill(::getpid(), SIGKILL);
  if (BudgetSpent()) return false;
  ++FWrites;
  // Numbers start at 1, and later writes pass again after the one that fails.
  return FWrites != FFailOnly;
}

bool TFaultInjectingFileSystem::TakeSync() {
  ++FSyncs;
  return FSyncs != FFailSync;
}

// All or nothing: when too few blocks are free, none is taken. A negative FFreeBlocks means no
// limit.
bool TFaultInjectingFileSystem::TakeSpace(const std::string& name, int64_t position, int64_t count) {
  if (FFreeBlocks < 0 || count <= 0) return true;
  TBlocks& blocks = FBlocks[name];
  std::set<int64_t> needed;
  // Both ends are inclusive: two bytes starting at kBlockSize - 1 touch blocks 0 and 1.
  for (int64_t block = position / kBlockSize; block <= (position + count - 1) / kBlockSize; ++block) {
    if (block * kBlockSize >= blocks.Solid && blocks.Extra.count(block) == 0) needed.insert(block);
  }
  if (static_cast<int64_t>(needed.size()) > FFreeBlocks) return false;
  FFreeBlocks -= static_cast<int64_t>(needed.size());
  blocks.Extra.insert(needed.begin(), needed.end());
  return true;
}

void TFaultInjectingFileSystem::CutSpace(const std::string& name, int64_t size) {
  auto found = FBlocks.find(name);
  if (found == FBlocks.end()) return;
  TBlocks& blocks = found->second;
  // Rounded up: a size of kBlockSize + 1 keeps blocks 0 and 1, and erasing starts at 2.
  const int64_t keep = (size + kBlockSize - 1) / kBlockSize;  // blocks still (partly) inside
  blocks.Solid = std::min(blocks.Solid, keep * kBlockSize);
  for (auto it = blocks.Extra.lower_bound(keep); it != blocks.Extra.end();) {
    it = blocks.Extra.erase(it);
    if (FFreeBlocks >= 0) ++FFreeBlocks;
  }
}

int TFaultInjectingFileSystem::Open(const std::string& name, TFileAccess access, TFileDisposition disposition,
                                    std::unique_ptr<TFile>& file) {
  // Creating a file changes the disk, so it takes a write number; opening an existing one does
  // not.
  if (disposition == TFileDisposition::CreateNew && !TakeWrite()) return EIO;
  std::unique_ptr<TFile> below;
  int code = FBelow.Open(name, access, disposition, below);
  if (code != 0) return code;
  // Only at first sight, or reopening would turn blocks taken from the limit into the file's own.
  if (FBlocks.count(name) == 0) {
    // What the file holds when first seen counts as its own.
    int64_t size = 0;
    below->GetSize(size);
    FBlocks[name].Solid = (size + kBlockSize - 1) / kBlockSize * kBlockSize;
  }
  file = std::make_unique<TFaultInjectingFile>(*this, name, std::move(below));
  return 0;
}

int TFaultInjectingFileSystem::Remove(const std::string& name) {
  if (!TakeWrite()) return EIO;
  int code = FBelow.Remove(name);
  if (code == 0) {
    auto found = FBlocks.find(name);
    if (found != FBlocks.end()) {
      // The blocks of a file first seen at open were never taken from the limit.
      if (FFreeBlocks >= 0) FFreeBlocks += static_cast<int64_t>(found->second.Extra.size());
      FBlocks.erase(found);
    }
  }
  return code;
}

}  // namespace platform
