/*
 * Lets a test cut, fail or kill the work at a chosen write to another file system. Open returns
 * wrappers that refer back to the file system that made them; their WriteAt and Truncate ask its
 * TakeWrite first, as Remove and file creation do. TakeWrite moves the shared count and picks the
 * outcome.
 */
#include "platform/core/FileFaultInjection.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

class TFaultInjectingFile final : public TFile {
 public:
  // The wrapper keeps a reference to owner, so the file system must outlive the files it opens.
  TFaultInjectingFile(TFaultInjectingFileSystem& owner, std::unique_ptr<TFile> below)
      : FOwner(owner), FBelow(std::move(below)) {}

  int ReadAt(void* buffer, size_t count, int64_t position, size_t& done) override {
    return FBelow->ReadAt(buffer, count, position, done);
  }
  int WriteAt(const void* buffer, size_t count, int64_t position) override {
    return FOwner.TakeWrite() ? FBelow->WriteAt(buffer, count, position) : EIO;
  }
  int Sync() override { return FBelow->Sync(); }
  int Truncate(int64_t size) override { return FOwner.TakeWrite() ? FBelow->Truncate(size) : EIO; }
  int GetSize(int64_t& size) override { return FBelow->GetSize(size); }
  int Lock(int64_t position, int64_t length, TLockKind kind) override {
    return FBelow->Lock(position, length, kind);
  }
  int Unlock(int64_t position, int64_t length) override { return FBelow->Unlock(position, length); }
  int TestLock(int64_t position, int64_t length, TLockKind kind, bool& lockedByOther) override {
    return FBelow->TestLock(position, length, kind, lockedByOther);
  }
  bool CanWrite() const override { return FBelow->CanWrite(); }

 private:
  TFaultInjectingFileSystem& FOwner;
  std::unique_ptr<TFile> FBelow;
};

}  // namespace

bool TFaultInjectingFileSystem::TakeWrite() {
  // FWrites holds the writes already counted: with FKillBefore 3, two writes pass and the process
  // dies before the third goes down.
  if (FKillBefore >= 0 && FWrites + 1 >= FKillBefore) ::kill(::getpid(), SIGKILL);
  if (BudgetSpent()) return false;
  // A write refused by the budget is not counted, but the one failed through FFailOnly is, so the
  // next write moves past that number.
  ++FWrites;
  return FWrites != FFailOnly;
}

int TFaultInjectingFileSystem::Open(const std::string& name, TFileAccess access, TFileDisposition disposition,
                                    std::unique_ptr<TFile>& file) {
  // Creation is charged before the call below, so it uses up a write even when that call fails
  // with EEXIST.
  if (disposition == TFileDisposition::CreateNew && !TakeWrite()) return EIO;
  std::unique_ptr<TFile> below;
  int code = FBelow.Open(name, access, disposition, below);
  if (code != 0) return code;
  file = std::make_unique<TFaultInjectingFile>(*this, std::move(below));
  return 0;
}

int TFaultInjectingFileSystem::Remove(const std::string& name) { return TakeWrite() ? FBelow.Remove(name) : EIO; }

}  // namespace platform
