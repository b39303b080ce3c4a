#include "engine/storage/DiskPageManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

#include "engine/common/Exception.h"
#include "engine/storage/Ciphers.h"
#include "engine/storage/DatabaseFreeSpaceManager.h"
#include "engine/storage/PageHeader.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Crc32.h"

namespace engine {

using platform::TFileAccess;
using platform::TFileDisposition;

TTesDiskPageManager::TTesDiskPageManager(TTesDiskPageManagerSettings settings)
    : TTesPageManager(kTesDefaultPageSize, settings.CacheLimit, settings.RandomSeed),
      FSettings(std::move(settings)),
      FFileSystem(FSettings.FileSystem ? *FSettings.FileSystem : platform::TFileSystem::Native()),
      FCiphers(FSettings.Ciphers ? *FSettings.Ciphers : TTesCiphers::Standard()),
      FFile(std::make_unique<TTesDatabaseFile>(FFileSystem, FSettings.LockWait)) {}

TTesDiskPageManager::~TTesDiskPageManager() {
  // Uncommitted pages are dropped with the cache; nothing is written here.
  FJournal.reset();
  FFile->CloseQuietly();
  ForgetPassword();
}

void TTesDiskPageManager::ForgetPassword() {
  for (std::unique_ptr<TTesCipherKey>& key : FKeys) key.reset();
  TesWipePassword(FPassword.Password);
}

TTesCipherKey* TTesDiskPageManager::Key(uint8_t cipherNo) {
  std::unique_ptr<TTesCipherKey>& key = FKeys[cipherNo];
  if (!key) key = FCiphers.MakeKey(cipherNo, FPassword.Password);
  return key.get();
}

void TTesDiskPageManager::RequireOpen(const TTesNativeError& code) const {
  if (!FFile->Opened()) RaiseTesError(code);
}

void TTesDiskPageManager::SetPageGeometry(uint16_t pageSize) {
  // Never fewer than a few dozen pages: a single insert may change that many.
  constexpr uint64_t kFewestSpillPages = 64;
  SetSpillLimit(FSettings.SpillBytes == 0
                    ? 0
                    : static_cast<size_t>(std::max<uint64_t>(kFewestSpillPages, FSettings.SpillBytes / pageSize)));
  FPageSize = pageSize;
  FPageHeaderSize = kPageHeaderSize;
  FPageDataSize = static_cast<uint16_t>(pageSize - kPageHeaderSize);
  SetPageSize(pageSize);
}

// The regions lie back to back, so each offset is the previous one plus the size of the region
// before it. A lock header 100 bytes longer moves both the object-id counter and page 0 by 100.
// Page access is wrong until this has run with the sizes the file really uses.
void TTesDiskPageManager::SetOffsets(int64_t base, int64_t cryptoHeaderSize, int64_t lockHeaderSize) {
  FBaseOffset = base;
  FCryptoHeaderOffset = base + TTesFileHeader::kSize;
  FLockHeaderOffset = FCryptoHeaderOffset + cryptoHeaderSize;
  FObjectIdOffset = FLockHeaderOffset + lockHeaderSize;
  FPageZeroOffset = FObjectIdOffset + TTesFileLayout::kObjectIdSize;
}

// ---- create, open, close ----

void TTesDiskPageManager::CreateDatabaseFile(const std::string& name, const TTesPassword& password,
                                             uint16_t extentPageCount, uint16_t pageSize) {
  std::lock_guard lock(FLock);
  if (FFile->Opened()) RaiseTesError(native::N10461, name);
  if (pageSize < kMinPageSize || extentPageCount == 0) RaiseTesError(native::N10478, pageSize, extentPageCount);
  bool encrypted = !password.Password.empty();
  if (encrypted && !FCiphers.IsAvailable(password.CipherNo)) RaiseTesError(native::N30447, password.CipherNo);
  SetPageGeometry(pageSize);
  ForgetPassword();
  FPassword = password;
  FReadOnly = false;
  FMultiUser = false;
  FExclusive = false;
  FSoleOpener = false;
  FJournalPending = false;
  FJournalKept = false;
  FJournalFolderSynced = false;
  FHeaderStale = false;
  // Nobody else has a file that is being made.
  FAlone = true;
  FReturnFailed = false;
  FDeferredCode = 0;
  ResetAccesses(TTesFileSharing::Alone, TTesReadOnlyCause::None);
  FFile->CreateFile(name);
  try {
    SetOffsets(0, TTesCryptoHeader::kSize, TTesLockHeader::kSize);
    FFileHeader = TTesFileHeader::Fresh(pageSize, extentPageCount, encrypted);
    FCryptoHeader = TTesCryptoHeader{};
    if (encrypted) {
      FCryptoHeader.CipherNo = password.CipherNo;
      for (auto& b : FCryptoHeader.CheckBlock) b = static_cast<uint8_t>(Random(255));
      FCryptoHeader.CheckCrc = platform::Crc32(FCryptoHeader.CheckBlock.data(), FCryptoHeader.CheckBlock.size());
      if (!FCiphers.EncryptBuffer(password.CipherNo, FCryptoHeader.CheckBlock.data(), FCryptoHeader.CheckBlock.size(),
                                  password.Password)) {
        RaiseTesError(native::N30447, password.CipherNo);
      }
    }
    WriteFileHeader(true);
    WriteCryptoHeader();
    uint8_t lockHeader[TTesLockHeader::kSize];
    TTesLockHeader::Encode(lockHeader);
    WriteFile(lockHeader, native::N10462b, FLockHeaderOffset, sizeof lockHeader);
    const int64_t objectIdLock = FBaseOffset + TTesFileLayout::kObjectIdLockByte;
    if (!FSettings.LockWait.Retry([&] { return FFile->LockByte(objectIdLock); })) RaiseTesError(native::N30401);
    uint8_t zero[TTesFileLayout::kObjectIdSize] = {};
    try {
      WriteFile(zero, native::N10462b, FObjectIdOffset, sizeof zero);
    } catch (...) {
      FFile->UnlockByte(objectIdLock);
      throw;
    }
    FFile->UnlockByte(objectIdLock);
    FFreeSpace = std::make_unique<TTesDatabaseFreeSpaceManager>(*this, extentPageCount);
  } catch (...) {
    FFreeSpace.reset();
    FFile->CloseQuietly();
    throw;
  }
}

// Returns true when the file has to be treated as read-only. Permission bits alone don't settle
// it, so the first byte is read and written back unchanged, which leaves the content as it was. An
// empty file gives no byte to read and counts as read-only. The probe handle closes on return,
// before the real open.
bool TTesDiskPageManager::ProbeReadOnly(const std::string& name, bool multiUser) {
  (void)multiUser;  // sharing is kept by TTesDatabaseFile's share lock, not by the probe
  if (!FFileSystem.IsWritable(name)) return true;
  std::unique_ptr<platform::TFile> probe;
  if (FFileSystem.Open(name, TFileAccess::ReadWrite, TFileDisposition::OpenExisting, probe) != 0) return true;
  uint8_t first = 0;
  size_t done = 0;
  if (probe->ReadAt(&first, 1, 0, done) != 0 || done != 1) return true;
  return probe->WriteAt(&first, 1, 0) != 0;
}

bool TTesDiskPageManager::LockDatabaseAt(int64_t base) {
  // Recorded here so that the unlock addresses the same byte, even if FBaseOffset is changed in
  // between.
  FLockedBase = base;
  const int64_t position = base + TTesFileLayout::kDatabaseLockByte;
  return FSettings.LockWait.Retry([&] { return FFile->LockByte(position); });
}

void TTesDiskPageManager::RollBackHotJournal(bool readOnly) {
  TTesJournalState state = TTesRollbackJournal::Inspect(FFileSystem, FFile->FileName());
  if (state == TTesJournalState::None) return;
  if (readOnly) {
    if (state == TTesJournalState::Hot && !TTesRollbackJournal::IsStale(*FFile, FBaseOffset)) {
      RaiseTesError(native::N20903, TTesRollbackJournal::JournalName(FFile->FileName()));
    }
    return;  // cut short before the file was touched, or its commit finished: nothing to undo
  }
  TTesRollbackJournal::RollBackHot(*FFile, FSettings.Flush == TTesFlushMode::Full, FBaseOffset);
}

bool TTesDiskPageManager::OpenDatabaseFile(const std::string& name, const TTesPassword& password, bool& multiUser,
                                           bool exclusive, bool& readOnly) {
  std::lock_guard lock(FLock);
  if (FFile->Opened()) RaiseTesError(native::N10462, name);
  ForgetPassword();
  FPassword = password;
  TTesReadOnlyCause cause = readOnly ? TTesReadOnlyCause::Requested : TTesReadOnlyCause::None;
  if (!readOnly && FFileSystem.Exists(name) && !FFileSystem.IsDirectory(name)) {
    readOnly = ProbeReadOnly(name, multiUser);
    if (readOnly) cause = TTesReadOnlyCause::FileNotWritable;
  }
  int access = readOnly ? amReadOnly : amReadWrite;
  int share = smDenyNone;
  if (!readOnly && exclusive) {
    share = smExclusive;
    multiUser = false;
  }
  FReadOnly = readOnly;
  FMultiUser = multiUser;
  FExclusive = exclusive;
  FSoleOpener = share == smExclusive;
  FJournalPending = false;
  FJournalKept = false;
  FJournalFolderSynced = false;
  FHeaderStale = false;
  FAlone = false;
  FReturnFailed = false;
  FDeferredCode = 0;
  FLockNesting = 0;
  ResetAccesses(FSoleOpener ? TTesFileSharing::Alone : (readOnly ? TTesFileSharing::Reader : TTesFileSharing::Shared),
                cause);
  FFile->OpenFile(name, access, share);
  try {
    // The lock byte depends on where the database starts, which is only known
    // once the signature is found: look under the lock at offset 0, then move
    // to the lock of the database proper before touching anything.
    SetOffsets(0, TTesCryptoHeader::kSize, TTesLockHeader::kSize);
    if (!LockDatabaseAt(0)) RaiseTesError(native::N20230);
    FLockNesting = 1;
    try {
      int64_t base = FFile->FindSignature();
      if (base != 0) {
        if (!FFile->LockByte(base + TTesFileLayout::kDatabaseLockByte) &&
            !FSettings.LockWait.Retry([&] { return FFile->LockByte(base + TTesFileLayout::kDatabaseLockByte); })) {
          RaiseTesError(native::N20230);
        }
        FFile->UnlockByte(TTesFileLayout::kDatabaseLockByte);
        FLockedBase = base;
      }
      SetOffsets(base, TTesCryptoHeader::kSize, TTesLockHeader::kSize);
      RollBackHotJournal(readOnly);
      ReadFileHeader();
    } catch (...) {
      FLockNesting = 0;
      FFile->UnlockByte(FLockedBase + TTesFileLayout::kDatabaseLockByte);
      throw;
    }
    FLockNesting = 0;
    FFile->UnlockByte(FLockedBase + TTesFileLayout::kDatabaseLockByte);

    bool needsRepair = FFileHeader.State != kTesStateConsistent || !(FFileHeader.Version >= kTesOldestSoundVersion);
    if (!FFileHeader.SignatureMatches()) {
      RaiseTesError(native::N10470, FFileHeader.SignatureText(), std::string(kTesSignature));
    }
    if (FFileHeader.PageSize < kMinPageSize || FFileHeader.ExtentPageCount == 0) {
      RaiseTesError(native::N10479, FFileHeader.PageSize, FFileHeader.ExtentPageCount);
    }
    SetPageGeometry(FFileHeader.PageSize);
    SetOffsets(FBaseOffset, TTesCryptoHeader::kSize, TTesLockHeader::kSize);
    ReadCryptoHeader();
    if (FFileHeader.IsEncrypted()) {
      std::array<uint8_t, TTesCryptoHeader::kCheckBlockSize> block = FCryptoHeader.CheckBlock;
      FCiphers.DecryptBuffer(FCryptoHeader.CipherNo, block.data(), block.size(), password.Password);
      if (platform::Crc32(block.data(), block.size()) != FCryptoHeader.CheckCrc) RaiseTesError(native::N30445);
    }
    if (FCryptoHeaderOffset + FCryptoHeader.HeaderSize != FLockHeaderOffset) RaiseTesError(native::N20237);
    uint8_t lockSize[2];
    FFile->ReadBufferChecked(lockSize, native::N30442, FLockHeaderOffset, sizeof lockSize);
    SetOffsets(FBaseOffset, FCryptoHeader.HeaderSize, TTesLockHeader::DecodeSize(lockSize));
    FFreeSpace = std::make_unique<TTesDatabaseFreeSpaceManager>(*this, FFileHeader.ExtentPageCount);
    FSeenCommitCounter = FFileHeader.CommitCounter;
    return needsRepair;
  } catch (...) {
    FFreeSpace.reset();
    FFile->CloseQuietly();
    throw;
  }
}

void TTesDiskPageManager::RemoveKeptJournal() noexcept {
  if (!FJournalKept || !FFile->Opened() || !FFile->CanWrite() || FJournalPending) return;
  FJournalKept = false;
  // Tried once: a close does not wait for another opener's commit, which
  // uses the journal; left beside the file, the next commit or open takes care
  // of it.
  const int64_t lockByte = FBaseOffset + TTesFileLayout::kDatabaseLockByte;
  const bool held = FLockNesting > 0;
  if (!held && !FFile->LockByte(lockByte)) return;
  try {
    // Only a journal that is not hot goes, and its removal needs no flush
    // (should it come back it is as harmless as it is now).
    if (TTesRollbackJournal::Inspect(FFileSystem, FFile->FileName()) != TTesJournalState::Hot ||
        TTesRollbackJournal::IsStale(*FFile, FBaseOffset)) {
      FFileSystem.Remove(TTesRollbackJournal::JournalName(FFile->FileName()));
    }
  } catch (...) {
  }
  if (!held) FFile->UnlockByte(lockByte);
}

void TTesDiskPageManager::ClearPagesTaken() noexcept {
  std::lock_guard lock(FLock);
  if (!FFile->Opened() || !FFile->CanWrite() || FJournalPending) return;
  if (!MayClearPagesTaken(kTesInvalidSession) || (FFileHeader.Flags & TTesFileHeader::kFlagPagesTaken) == 0) return;
  WritePagesTakenCleared(FSettings.Flush == TTesFlushMode::Full);
}

void TTesDiskPageManager::WritePagesTakenCleared(bool flush) noexcept {
  try {
    TTesFileAccess write(*this, TTesAccessKind::FileWrite);
    if (!LockDatabase()) return;
    try {
      if (!HeaderIsCurrent()) ReadFileHeader();
      if ((FFileHeader.Flags & TTesFileHeader::kFlagPagesTaken) != 0) {
        FFileHeader.Flags &= static_cast<uint8_t>(~TTesFileHeader::kFlagPagesTaken);
        WriteFileHeader(true);
        if (flush) FFile->FlushFileBuffers();
      }
    } catch (...) {
      UnlockDatabase();
      throw;
    }
    UnlockDatabase();
  } catch (...) {
    // Left set, the flag only costs the next opener a look at the maps.
  }
}

void TTesDiskPageManager::CloseDatabaseFile() {
  std::lock_guard lock(FLock);
  CheckAllCommitted();
  if (FFreeSpace && FFreeSpace->HasDeferredWrites() && FFile->Opened() && FFile->CanWrite()) {
    try {
      TTesFileAccess write(*this, TTesAccessKind::FileWrite);
      FFreeSpace->WriteDeferred();
    } catch (const ETesException&) {
      // Only pages taken and not committed are missing: free on the file.
    }
  }
  ClearPagesTaken();
  RemoveKeptJournal();
  PurgeSharedCache();
  FFreeSpace.reset();
  FJournal.reset();
  // Closing the handle gives back every lock it held.
  FAccessHeld = THeld::None;
  ForgetPassword();
  if (FFile->Opened()) FFile->CloseFile();
}

// ---- accesses ----

void TTesDiskPageManager::ResetAccesses(TTesFileSharing sharing, TTesReadOnlyCause cause) {
  FSharing = sharing;
  FReadOnlyCause = cause;
  FReadAccesses = 0;
  FChangeAccesses = 0;
  FFileWrites = 0;
  FAccessHeld = THeld::None;
}

void TTesDiskPageManager::SetSharing(TTesFileSharing sharing) {
  std::lock_guard lock(FLock);
  if (sharing == FSharing) return;
  const bool owned = OwnsFileChanges();
  // Given up, the file's maps and header are the others' too from now on.
  if (owned && FFreeSpace) FFreeSpace->WriteDeferred();
  if (!owned && sharing == TTesFileSharing::Writer && FFile->Opened() && FFile->CanWrite()) {
    // From here on only this process changes the file: it catches up once (a
    // journal a writer left is played back under the lock) and then trusts its
    // own header and maps.
    if (!LockDatabase()) RaiseTesError(native::N20236);
    try {
      ReadFileHeader();
    } catch (...) {
      UnlockDatabase();
      throw;
    }
    UnlockDatabase();
    if (FFileHeader.CommitCounter != FSeenCommitCounter) PurgeSharedCache();
    if (FFreeSpace) FFreeSpace->ForgetCachedMaps();
    FSeenCommitCounter = FFileHeader.CommitCounter;
  }
  FSharing = sharing;
  AcquireAccess();
  ReleaseAccess();
}

void TTesDiskPageManager::RaiseReadOnly() const {
  switch (FReadOnlyCause) {
    case TTesReadOnlyCause::HeldByOtherProcess: RaiseTesError(native::N20920, FFile->FileName());
    case TTesReadOnlyCause::FileNotWritable: RaiseTesError(native::N20921, FFile->FileName());
    case TTesReadOnlyCause::Requested:
    case TTesReadOnlyCause::None: break;
  }
  RaiseTesError(native::N20922, FFile->FileName());
}

TTesDiskPageManager::THeld TTesDiskPageManager::AccessWanted() const {
  switch (FSharing) {
    case TTesFileSharing::Alone: return THeld::None;
    case TTesFileSharing::Writer: return FFileWrites > 0 ? THeld::Exclusive : THeld::None;
    case TTesFileSharing::Reader: return FReadAccesses > 0 ? THeld::Shared : THeld::None;
    case TTesFileSharing::Shared: break;
  }
  // Uncommitted pages were built on the file as it is: nobody may change it, nor
  // read it, before they are committed or rolled back.
  if (FChangeAccesses > 0 || FFileWrites > 0 || AnySessionHasChanges()) return THeld::Exclusive;
  return FReadAccesses > 0 ? THeld::Shared : THeld::None;
}

void TTesDiskPageManager::AcquireAccess() {
  const THeld wanted = AccessWanted();
  if (wanted <= FAccessHeld || !FFile->Opened()) return;
  using platform::TLockKind;
  const int64_t access = FBaseOffset + TTesFileLayout::kAccessLockByte;
  const int64_t pending = FBaseOffset + TTesFileLayout::kPendingLockByte;
  const THeld before = FAccessHeld;
  // Statements hold the byte for a millisecond or so: it is tried twenty times as
  // often as the other locks, for the same longest wait.
  TTesLockWait wait = FSettings.LockWait;
  wait.Attempts = std::max(wait.Attempts, 1) * 20;
  wait.DelayMs = std::max(wait.DelayMs / 20, 1);
  if (wanted == THeld::Shared) {
    // A writer waiting for the readers to go holds the pending byte: wait behind it.
    const bool got = wait.Retry([&] {
      if (!FFile->LockRange(pending, 1, TLockKind::Shared)) return false;
      const bool shared = FFile->LockRange(access, 1, TLockKind::Shared);
      FFile->UnlockByte(pending);
      return shared;
    });
    if (!got) RaiseTesError(native::N20923, FFile->FileName());
  } else {
    if (!wait.Retry([&] { return FFile->LockRange(pending, 1, TLockKind::Exclusive); })) {
      RaiseTesError(native::N20923, FFile->FileName());
    }
    if (!wait.Retry([&] { return FFile->LockRange(access, 1, TLockKind::Exclusive); })) {
      FFile->UnlockByte(pending);
      RaiseTesError(native::N20923, FFile->FileName());
    }
  }
  FAccessHeld = wanted;
  // Held shared before, nobody could have committed meanwhile; a writer that holds
  // the single-user hold is the only one that commits; a file write on its own
  // (outside any read or change) builds on nothing it read before.
  if (before != THeld::None || FSharing == TTesFileSharing::Writer) return;
  if (FReadAccesses == 0 && FChangeAccesses == 0) return;
  CatchUpWithFile();
}

void TTesDiskPageManager::ReleaseAccess() noexcept {
  const THeld wanted = AccessWanted();
  if (wanted >= FAccessHeld) return;
  const int64_t access = FBaseOffset + TTesFileLayout::kAccessLockByte;
  const int64_t pending = FBaseOffset + TTesFileLayout::kPendingLockByte;
  if (FFile->Opened()) {
    if (wanted == THeld::Shared) {
      // Turned shared in one step: no writer can come in between.
      FFile->LockRange(access, 1, platform::TLockKind::Shared);
    } else {
      FFile->UnlockByte(access);
    }
    if (FAccessHeld == THeld::Exclusive) FFile->UnlockByte(pending);
  }
  FAccessHeld = wanted;
}

void TTesDiskPageManager::CatchUpWithFile() {
  // The database lock also plays back a journal that a writer which died left.
  if (!LockDatabase()) RaiseTesError(native::N20236);
  try {
    ReadFileHeader();
  } catch (...) {
    UnlockDatabase();
    throw;
  }
  UnlockDatabase();
  if (FFileHeader.CommitCounter != FSeenCommitCounter) {
    PurgeSharedCache();
    if (FFreeSpace) FFreeSpace->ForgetCachedMaps();
    FSeenCommitCounter = FFileHeader.CommitCounter;
  }
}

void TTesDiskPageManager::BeginAccess(TTesAccessKind kind) {
  std::lock_guard lock(FLock);
  if (kind != TTesAccessKind::Read && FFile->Opened() && !FFile->CanWrite()) RaiseReadOnly();
  int& count =
      kind == TTesAccessKind::Read ? FReadAccesses : (kind == TTesAccessKind::Change ? FChangeAccesses : FFileWrites);
  ++count;
  try {
    AcquireAccess();
  } catch (...) {
    --count;
    ReleaseAccess();
    throw;
  }
}

void TTesDiskPageManager::EndAccess(TTesAccessKind kind) noexcept {
  std::lock_guard lock(FLock);
  int& count =
      kind == TTesAccessKind::Read ? FReadAccesses : (kind == TTesAccessKind::Change ? FChangeAccesses : FFileWrites);
  if (count > 0) --count;
  ReleaseAccess();
}

void TTesDiskPageManager::NotifySessionCommitted(int32_t) { ReleaseAccess(); }

// ---- headers ----

void TTesDiskPageManager::ReadFileHeader() {
  RequireOpen(native::N10459);
  // The counts in memory are ahead of the file while allocations wait for their
  // batch: the file catches up before it is read.
  if (FFreeSpace && FFreeSpace->HasDeferredWrites() && FFile->CanWrite()) FFreeSpace->WriteDeferred();
  uint8_t bytes[TTesFileHeader::kSize];
  FFile->ReadBufferChecked(bytes, native::N10464, FBaseOffset, sizeof bytes);
  FFileHeader = TTesFileHeader::Decode(bytes);
  FTotalOnFile = FFileHeader.TotalPageCount;
  FHeaderStale = false;
}

void TTesDiskPageManager::WriteFileHeader(bool /*checkExternal*/) {
  // The external-change check belongs to the close-between-operations mode,
  // which this engine does not run in: the file stays open and locked here.
  RequireOpen(native::N10460);
  // A header that covers map pages must follow them to the file.
  if (FFreeSpace && FFreeSpace->HasDeferredWrites()) {
    FFreeSpace->WriteDeferred(true);
    return;
  }
  WriteFileHeaderNow();
}

void TTesDiskPageManager::WriteFileHeaderNow() {
  RequireOpen(native::N10460);
  uint8_t bytes[TTesFileHeader::kSize];
  FFileHeader.Encode(bytes);
  WriteFile(bytes, native::N10462b, FBaseOffset, sizeof bytes);
  FTotalOnFile = FFileHeader.TotalPageCount;
}

void TTesDiskPageManager::ReadCryptoHeader() {
  RequireOpen(native::N30441);
  uint8_t bytes[TTesCryptoHeader::kSize];
  FFile->ReadBufferChecked(bytes, native::N30439, FCryptoHeaderOffset, sizeof bytes);
  FCryptoHeader = TTesCryptoHeader::Decode(bytes);
}

void TTesDiskPageManager::WriteCryptoHeader() {
  RequireOpen(native::N30443);
  uint8_t bytes[TTesCryptoHeader::kSize];
  FCryptoHeader.Encode(bytes);
  WriteFile(bytes, native::N10462b, FCryptoHeaderOffset, sizeof bytes);
}

// ---- page I/O ----

int64_t TTesDiskPageManager::PageOffset(int32_t pageNo) const {
  if (pageNo < 0) RaiseTesError(native::N10471, pageNo);
  // The cast comes before the multiplication because the product outgrows 32 bits: with 4096-byte
  // pages, page 524288 already lies 2147483648 bytes after page 0.
  return FPageZeroOffset + static_cast<int64_t>(pageNo) * FPageSize;
}

// Moves raw bytes with no decryption, so for an encrypted page just the 40-byte header is readable
// this way.
void TTesDiskPageManager::ReadPagePart(void* buffer, int32_t pageNo, uint32_t count, uint32_t offsetInPage) {
  std::lock_guard lock(FLock);
  RequireOpen(native::N30436);
  // The sum is formed in 64 bits so that a huge offset or count can't wrap around and pass. With
  // 4096-byte pages, offset 4000 and count 200 give 4200 and are refused.
  if (static_cast<uint64_t>(offsetInPage) + count > FPageSize) RaiseTesError(native::N10476, offsetInPage, FPageSize);
  FFile->ReadBufferChecked(buffer, native::N10476b, PageOffset(pageNo) + offsetInPage, count);
}

void TTesDiskPageManager::WritePagePart(const void* buffer, int32_t pageNo, uint32_t count, uint32_t offsetInPage) {
  std::lock_guard lock(FLock);
  RequireOpen(native::N30437);
  if (static_cast<uint64_t>(offsetInPage) + count > FPageSize) RaiseTesError(native::N10477, offsetInPage, FPageSize);
  // A map page written from outside the free-space manager is read again.
  if (FFreeSpace && FFreeSpace->IsMapPage(pageNo)) FFreeSpace->ForgetCachedMaps();
  WriteFile(buffer, native::N10477b, PageOffset(pageNo) + offsetInPage, count);
}

// The old bytes must be in the journal before they are overwritten, or a rollback would have
// nothing to restore. Outside a commit FJournal is null and the write goes straight to the file.
void TTesDiskPageManager::WriteFile(const void* buffer, const TTesNativeError& code, int64_t position, size_t count) {
  if (FJournal) FJournal->Protect(position, static_cast<int64_t>(count));
  FFile->WriteBuffer(buffer, code, position, count);
}

// Changes the length alone; the caller updates TotalPageCount and writes the header. Ten pages of
// 4096 bytes end 40960 bytes after page 0.
void TTesDiskPageManager::SetFilePageCount(int64_t pageCount) {
  // The journal of a running commit knows the old length and restores it.
  FFile->SetSize(FPageZeroOffset + pageCount * FPageSize);
}

// Map pages are moved by ReadMapPage and WriteMapPage without a cipher, so they have to be
// recognised here as plain even in an encrypted database.
bool TTesDiskPageManager::IsPlainPage(const TTesPage& page) const {
  return !IsEncrypted() || (FFreeSpace && FFreeSpace->IsMapPage(page.PageNo()));
}

bool TTesDiskPageManager::ReadPage(TTesPage& page) {
  std::lock_guard lock(FLock);
  uint8_t* buffer = page.Buffer();
  if (!FFile->Opened() || page.PageNo() < 0 || !FFile->ReadBuffer(buffer, PageOffset(page.PageNo()), FPageSize)) {
    TTesPageHeader::SetVersion(buffer, TTesPageHeader::kFreedVersion);
    return false;
  }
  FinishRead(page);
  if (!FSpilled.empty()) {
    if (auto spilled = FSpilled.find(page.PageNo()); spilled != FSpilled.end()) {
      // Written ahead of its commit: it is the session's again, to be written whole.
      TTesPageHeader::SetVersion(buffer, spilled->second.Version);
      FSpilled.erase(spilled);
      page.SetDirty(true);
    }
  }
  return true;
}

void TTesDiskPageManager::FinishRead(TTesPage& page) {
  uint8_t* buffer = page.Buffer();
  if (!IsPlainPage(page)) {
    uint8_t* data = buffer + FPageHeaderSize;
    // Without a key the data stays as read, and its CRC tells.
    if (TTesCipherKey* key = Key(TTesPageHeader::CipherNo(buffer))) key->Decrypt(data, FPageDataSize);
    if (platform::Crc32(data, FPageDataSize) != TTesPageHeader::DataCrc(buffer)) {
      RaiseTesError(native::N30446, page.PageNo());
    }
  }
  page.SetFresh(true);
}

void TTesDiskPageManager::ReadAhead(int32_t session, int32_t first, int32_t count, int expectedType) {
  std::lock_guard lock(FLock);
  constexpr int32_t kMostPages = 16;
  count = std::min({count, kMostPages, static_cast<int32_t>(CacheLimit() / 4)});
  if (!FFile->Opened() || first < 0 || count < 2 || FJournalPending) return;
  // The leading pages that the fetches would read from the file.
  int32_t run = 0;
  while (run < count && IsAbsent(session, first + run) && !(FFreeSpace && FFreeSpace->IsMapPage(first + run)) &&
         FSpilled.count(first + run) == 0) {
    ++run;
  }
  if (run < 2) return;
  const size_t size = static_cast<size_t>(run) * FPageSize;
  FReadAheadBuffer.resize(size);
  if (!FFile->ReadBuffer(FReadAheadBuffer.data(), PageOffset(first), size)) return;
  for (int32_t i = 0; i < run; ++i) {
    std::unique_ptr<TTesPage> page = PageForReadAhead(first + i);
    std::memcpy(page->Buffer(), FReadAheadBuffer.data() + static_cast<size_t>(i) * FPageSize, FPageSize);
    // The header is plain: a page of another type is left before it is decrypted.
    if (expectedType != kTesAnyPageType && TTesPageHeader::Type(page->Buffer()) != expectedType) continue;
    try {
      FinishRead(*page);
    } catch (const ETesException&) {
      continue;  // its own fetch reads it again and reports the failure
    }
    KeepReadAhead(session, std::move(page));
  }
}

void TTesDiskPageManager::WritePage(TTesPage& page) { WriteWholePage(page, false, kTesInvalidSession); }

size_t TTesDiskPageManager::SpillPages(int32_t session, const std::vector<TTesPage*>& pages) {
  std::lock_guard lock(FLock);
  if (!FFile->Opened() || FJournal || FJournalPending || !FFile->CanWrite()) return 0;
  TTesFileAccess write(*this, TTesAccessKind::FileWrite);
  size_t written = 0;
  try {
    for (TTesPage* page : pages) {
      if (FFreeSpace && FFreeSpace->IsMapPage(page->PageNo())) break;
      WriteWholePage(*page, true, session);
      ++written;
    }
  } catch (const ETesException&) {
    // The pages written so far are out; the rest stay for the commit.
  }
  return written;
}

void TTesDiskPageManager::WriteSpilledVersions(int32_t session) {
  if (FSpilled.empty()) return;
  const std::vector<int32_t> deletedList = SessionDeletedPageNumbers(session);
  const std::unordered_set<int32_t> deleted(deletedList.begin(), deletedList.end());
  std::vector<std::pair<int32_t, int32_t>> versions;
  for (const auto& [pageNo, spilled] : FSpilled) {
    if (spilled.Session == session && deleted.count(pageNo) == 0) versions.emplace_back(pageNo, spilled.Version);
  }
  std::sort(versions.begin(), versions.end());
  uint8_t bytes[4];
  for (const auto& [pageNo, version] : versions) {
    platform::WriteI32(bytes, version);
    WriteFile(bytes, native::N10469, PageOffset(pageNo) + TTesPageHeader::kVersion, sizeof bytes);
  }
}

void TTesDiskPageManager::ForgetSpilled(int32_t session) {
  for (auto it = FSpilled.begin(); it != FSpilled.end();) {
    it = it->second.Session == session ? FSpilled.erase(it) : std::next(it);
  }
}

void TTesDiskPageManager::WriteWholePage(TTesPage& page, bool spill, int32_t session) {
  std::lock_guard lock(FLock);
  uint8_t* buffer = page.Buffer();
  const int32_t version = TTesPageHeader::NextVersion(TTesPageHeader::Version(buffer));
  TTesPageHeader::SetVersion(buffer, spill ? TTesPageHeader::kFreedVersion : version);
  try {
    WriteOut(page);
  } catch (...) {
    if (spill) TTesPageHeader::SetVersion(buffer, version);
    throw;
  }
  if (spill) {
    TTesPageHeader::SetVersion(buffer, version);
    FSpilled[page.PageNo()] = TSpilled{session, version};
  }
}

void TTesDiskPageManager::WriteOut(TTesPage& page) {
  uint8_t* buffer = page.Buffer();
  if (IsPlainPage(page) || !page.Encrypt()) {
    WriteFile(buffer, native::N10469, PageOffset(page.PageNo()), FPageSize);
    return;
  }
  // The page is written from an encrypted copy: the cached page stays plain.
  uint8_t* data = buffer + FPageHeaderSize;
  TTesPageHeader::SetCipherNo(buffer, FCryptoHeader.CipherNo);
  TTesPageHeader::SetDataCrc(buffer, platform::Crc32(data, FPageDataSize));
  FWriteBuffer.resize(FPageSize);
  std::memcpy(FWriteBuffer.data(), buffer, FPageSize);
  uint8_t* copy = FWriteBuffer.data() + FPageHeaderSize;
  TTesCipherKey* key = Key(FCryptoHeader.CipherNo);
  if (!key || !key->Encrypt(copy, FPageDataSize)) {
    // Never the clear data in place of a page that could not be encrypted:
    // the page goes out as zeros, which its next read reports (30446).
    std::memset(copy, 0, FPageDataSize);
  }
  WriteFile(FWriteBuffer.data(), native::N10469, PageOffset(page.PageNo()), FPageSize);
}

void TTesDiskPageManager::ReadMapPage(int32_t pageNo, uint8_t* buffer) {
  if (!FFile->ReadBuffer(buffer, PageOffset(pageNo), FPageSize)) std::memset(buffer, 0, FPageSize);
}

void TTesDiskPageManager::WriteMapPage(int32_t pageNo, uint8_t* buffer) {
  // Map pages bypass WritePage, so the version step is repeated here.
  TTesPageHeader::SetVersion(buffer, TTesPageHeader::NextVersion(TTesPageHeader::Version(buffer)));
  WriteFile(buffer, native::N10469, PageOffset(pageNo), FPageSize);
}

// ---- locks ----

bool TTesDiskPageManager::LockDatabase() {
  std::lock_guard lock(FLock);
  if (FLockNesting > 0) {
    ++FLockNesting;
    return true;
  }
  if (!FFile->Opened() || !LockDatabaseAt(FBaseOffset)) return false;
  FLockNesting = 1;
  // A commit cut short here or in another process left its journal: the file
  // is played back before anybody builds on it. The sole opener, and the holder
  // of the single-user hold (which caught up when it took the hold), can only
  // meet a journal of its own, and that one they know of.
  if (FJournalPending ||
      (!OwnsFileChanges() && TTesRollbackJournal::Inspect(FFileSystem, FFile->FileName()) == TTesJournalState::Hot)) {
    try {
      if (!FFile->CanWrite()) RaiseTesError(native::N20903, TTesRollbackJournal::JournalName(FFile->FileName()));
      // A journal of this manager's own failed commit is played back whatever the
      // counter says: that commit was reported as failed.
      TTesRollbackJournal::RollBackHot(*FFile, FSettings.Flush == TTesFlushMode::Full, FBaseOffset, FJournalPending);
      FJournalPending = false;
      PurgeSharedCache();
      if (FFreeSpace) FFreeSpace->ForgetCachedMaps();
      ReadFileHeader();
    } catch (...) {
      UnlockDatabase();
      throw;
    }
  }
  return true;
}

void TTesDiskPageManager::UnlockDatabase() {
  std::lock_guard lock(FLock);
  // A call without a matching lock does nothing, so the count can't go negative.
  if (FLockNesting == 0) return;
  if (--FLockNesting == 0) FFile->UnlockByte(FLockedBase + TTesFileLayout::kDatabaseLockByte);
}

// Unlike the database lock this one isn't counted: each call goes to the file, and failure raises
// instead of returning false.
void TTesDiskPageManager::LockTables() {
  std::lock_guard lock(FLock);
  const int64_t position = FBaseOffset + TTesFileLayout::kTablesLockByte;
  if (!FSettings.LockWait.Retry([&] { return FFile->LockByte(position); })) RaiseTesError(native::N20210);
}

void TTesDiskPageManager::UnlockTables() {
  std::lock_guard lock(FLock);
  if (!FFile->UnlockByte(FBaseOffset + TTesFileLayout::kTablesLockByte)) RaiseTesError(native::N20211);
}

bool TTesDiskPageManager::LockPageByte(int32_t pageNo, uint32_t offsetInPage, uint32_t length) {
  std::lock_guard lock(FLock);
  return FFile->LockByte(PageOffset(pageNo) + offsetInPage, length);
}

bool TTesDiskPageManager::UnlockPageByte(int32_t pageNo, uint32_t offsetInPage, uint32_t length) {
  std::lock_guard lock(FLock);
  return FFile->UnlockByte(PageOffset(pageNo) + offsetInPage, length);
}

bool TTesDiskPageManager::IsPageByteLocked(int32_t pageNo, uint32_t offsetInPage) {
  std::lock_guard lock(FLock);
  return FFile->IsByteLocked(PageOffset(pageNo) + offsetInPage);
}

bool TTesDiskPageManager::IsPageRegionLocked(int32_t pageNo, uint32_t offsetInPage, uint32_t length) {
  std::lock_guard lock(FLock);
  return FFile->IsRegionLocked(PageOffset(pageNo) + offsetInPage, length);
}

// ---- object ids, truncation, page count ----

int32_t TTesDiskPageManager::NextObjectID() {
  std::lock_guard lock(FLock);
  RequireOpen(native::N30399);
  const int64_t lockByte = FBaseOffset + TTesFileLayout::kObjectIdLockByte;
  if (!FSettings.LockWait.Retry([&] { return FFile->LockByte(lockByte); })) RaiseTesError(native::N30401);
  int32_t value = 0;
  try {
    uint8_t bytes[TTesFileLayout::kObjectIdSize];
    FFile->ReadBufferChecked(bytes, native::N30400, FObjectIdOffset, sizeof bytes);
    value = platform::ReadI32(bytes) + 1;
    if (FFile->CanWrite()) {
      platform::WriteI32(bytes, value);
      WriteFile(bytes, native::N30404, FObjectIdOffset, sizeof bytes);
    } else {
      // Nothing may be written: a random offset keeps ids of readers apart.
      value += static_cast<int32_t>(Random(10000));
    }
  } catch (...) {
    FFile->UnlockByte(lockByte);
    throw;
  }
  FFile->UnlockByte(lockByte);
  return value;
}

// Takes no object-id lock, so another process may have moved the counter on by the time the caller
// uses the result.
int32_t TTesDiskPageManager::CurrentObjectID() {
  std::lock_guard lock(FLock);
  RequireOpen(native::N30399);
  uint8_t bytes[TTesFileLayout::kObjectIdSize];
  FFile->ReadBufferChecked(bytes, native::N30400, FObjectIdOffset, sizeof bytes);
  return platform::ReadI32(bytes);
}

void TTesDiskPageManager::TruncateFile() {
  std::lock_guard lock(FLock);
  TTesFileAccess write(*this, TTesAccessKind::FileWrite);
  if (!LockDatabase()) RaiseTesError(native::N20236);
  try {
    ReadFileHeader();
    int64_t excess = static_cast<int64_t>(FFileHeader.TotalPageCount) - 1 - FFileHeader.HighestPage;
    if (excess > 0) {
      FFileHeader.TotalPageCount -= static_cast<int32_t>(excess);
      // The header first: a file longer than its header says holds only free
      // pages.
      WriteFileHeader(true);
      SetFilePageCount(FFileHeader.TotalPageCount);
      if (FFreeSpace) FFreeSpace->ForgetCachedMaps();
    }
  } catch (...) {
    UnlockDatabase();
    throw;
  }
  UnlockDatabase();
}

int32_t TTesDiskPageManager::GetTotalPageCount() {
  std::lock_guard lock(FLock);
  // Nobody else changes the file of the sole opener: the header this manager
  // last wrote or read is the file's.
  if (FFreeSpace && HeaderIsCurrent()) return FFileHeader.TotalPageCount;
  if (!LockDatabase()) RaiseTesError(native::N20236);
  try {
    ReadFileHeader();
  } catch (...) {
    UnlockDatabase();
    throw;
  }
  UnlockDatabase();
  return FFileHeader.TotalPageCount;
}

// ---- cache slots ----

bool TTesDiskPageManager::IsCachedPageCurrent(int32_t, TTesPage&) { return !FMultiUser; }

// Nothing is recorded, because whether a page is current is decided from FMultiUser and the
// version stored in the file.
void TTesDiskPageManager::NoteCachedPageCurrent(int32_t, TTesPage&) {}

// Reads just the four version bytes and fetches the full page only when they differ, for example 7
// in the cache and 8 in the file. Pages in use or dirty are left alone, since a reload would
// change a buffer under its holder or drop unsaved changes.
void TTesDiskPageManager::RefreshCachedPage(int32_t, TTesPage& page) {
  if (!FMultiUser || page.UseCount() > 0 || page.Dirty()) return;
  uint8_t version[4];
  if (!FFile->ReadBuffer(version, PageOffset(page.PageNo()) + TTesPageHeader::kVersion, sizeof version)) return;
  if (platform::ReadI32(version) != TTesPageHeader::Version(page.Buffer())) ReadPage(page);
}

void TTesDiskPageManager::AllocatePageNo(TTesPage& page) {
  std::lock_guard lock(FLock);
  if (!FFreeSpace) RaiseTesError(native::N10459);
  // A page taken in memory only writes nothing that readers could meet half
  // written, once the pages-taken flag is on the device.
  std::optional<TTesFileAccess> write;
  if (!FFreeSpace->DefersWrites() || (FFileHeader.Flags & TTesFileHeader::kFlagPagesTaken) == 0) {
    write.emplace(*this, TTesAccessKind::FileWrite);
  }
  NoteTakingPages();
  int32_t pageNo = -1;
  try {
    pageNo = FFreeSpace->AllocatePage();
  } catch (...) {
    // The page it was taking may have stayed marked: the flag stays for the
    // next opener.
    FReturnFailed = true;
    throw;
  }
  page.SetPageNo(pageNo);
  page.ClearBuffer();
  TTesPageHeader::Initialise(page.Buffer(), ptUnknown, RandomPageVersion());
}

void TTesDiskPageManager::FreePageNo(int32_t pageNo) {
  std::lock_guard lock(FLock);
  if (!FFreeSpace) RaiseTesError(native::N10459);
  TTesFileAccess write(*this, TTesAccessKind::FileWrite);
  uint8_t freed[4];
  platform::WriteI32(freed, TTesPageHeader::kFreedVersion);
  WritePagePart(freed, pageNo, sizeof freed, TTesPageHeader::kVersion);
  FFreeSpace->FreePage(pageNo);
}

void TTesDiskPageManager::DeletePage(int32_t session, int32_t pageNo) {
  std::lock_guard lock(FLock);
  // Map pages are kept outside the cache and belong to the free-space manager, so they must not be
  // deleted as ordinary pages.
  if (FFreeSpace) FFreeSpace->CheckNotMapPage(pageNo);
  TTesPageManager::DeletePage(session, pageNo);
}

void TTesDiskPageManager::SettlePendingJournal() {
  // Until it is played back the file is half written: nothing is read from it.
  if (!LockDatabase()) RaiseTesError(native::N20236);
  UnlockDatabase();
}

TTesPage& TTesDiskPageManager::GetPage(int32_t session, int32_t pageNo, bool refresh, int expectedType) {
  std::lock_guard lock(FLock);
  if (FJournalPending) SettlePendingJournal();
  if (FFreeSpace) FFreeSpace->CheckNotMapPage(pageNo);
  return GetPageLocked(session, pageNo, refresh, expectedType);
}

// ---- commit ----

void TTesDiskPageManager::BeginJournal(int32_t session) {
  FJournal = std::make_unique<TTesRollbackJournal>(*FFile, FPageZeroOffset, FPageSize, FFileHeader.CommitCounter,
                                                   FSettings.Flush == TTesFlushMode::Full, FJournalFolderSynced);
  FJournalKept = true;
  // Everything the commit is known to overwrite goes in with a single flush;
  // anything else is saved on its first write.
  FJournal->MarkCreatedPages(SessionCreatedPageNumbers(session));
  std::vector<int32_t> units{-1};
  for (int32_t pageNo : SessionDirtyPageNumbers(session)) units.push_back(pageNo);
  for (int32_t pageNo : SessionDeletedPageNumbers(session)) {
    units.push_back(pageNo);
    units.push_back(static_cast<int32_t>(FFreeSpace->PfsPageOfInterval(pageNo / FFreeSpace->PfsSpan())));
    int64_t extent = pageNo / FFileHeader.ExtentPageCount;
    units.push_back(static_cast<int32_t>(FFreeSpace->EamPageOfInterval(extent / FFreeSpace->ExtentSpan())));
  }
  FJournal->ProtectUnits(units);
}

void TTesDiskPageManager::AbandonCommit() noexcept {
  // The playback below puts map pages back as they were before the commit.
  if (FFreeSpace) FFreeSpace->ForgetCachedMaps();
  FHeaderStale = true;
  if (FJournal) {
    try {
      FJournal->RollBack();
    } catch (...) {
      // The journal stays behind and is played back before the next change.
      FJournalPending = true;
    }
    FJournal.reset();
  }
  try {
    if (!FJournalPending) ReadFileHeader();
  } catch (...) {
    // Reported by the next operation that needs the header.
  }
}

bool TTesDiskPageManager::MayClearPagesTaken(int32_t committing) const {
  return FAlone && !FReturnFailed && !AnySessionHoldsCreatedPages(committing);
}

void TTesDiskPageManager::CommitSession(int32_t session) {
  std::lock_guard lock(FLock);
  if (!SessionHasChanges(session)) return;
  CheckSessionCommittable(session);
  TTesFileAccess write(*this, TTesAccessKind::FileWrite);
  if (!LockDatabase()) RaiseTesError(native::N20213);
  const bool flush = FSettings.Flush == TTesFlushMode::Full;
  try {
    if (!HeaderIsCurrent()) ReadFileHeader();
    // Pages taken since the last commit reach the maps before the journal
    // starts, as if each allocation had written them: a commit that fails is
    // played back to a file where the session's pages are still taken.
    FFreeSpace->WriteDeferred();
    BeginJournal(session);
    FFileHeader.State = kTesStateCommitting;
    WriteFileHeader(true);
    WriteSessionChanges(session);
    WriteSpilledVersions(session);
    // The pages are on the device before the header that says they are the file's.
    if (flush) FFile->FlushFileBuffers();
    FFileHeader.CommitCounter += 1;
    FFileHeader.State = kTesStateConsistent;
    // The pages-taken flag stays set until close (ClearPagesTaken): the
    // next commit that takes a page would otherwise set it again, with a flush
    // of its own.
    WriteFileHeader(false);
    if (flush) FFile->FlushFileBuffers();
    // Written with the file held: what the cache holds is the file after it.
    FSeenCommitCounter = FFileHeader.CommitCounter;
  } catch (...) {
    AbandonCommit();
    UnlockDatabase();
    throw;
  }
  // The commit has taken effect: a journal left behind from here on is stale.
  ForgetSpilled(session);
  EndSessionCommit(session);
  FJournalFolderSynced = FJournal->FolderSynced();
  FJournal->Finish();
  FJournal.reset();
  UnlockDatabase();
}

void TTesDiskPageManager::RaiseDeferredCommitError() {
  std::lock_guard lock(FLock);
  if (FDeferredCode == 0) return;
  const int code = FDeferredCode;
  FDeferredCode = 0;
  RaiseTesError(native::N20904, std::string(FDeferredFolderSync ? "the sync of the folder" : "the deletion"),
                TTesRollbackJournal::JournalName(FFile->FileName()), code, platform::OsErrorMessage(code));
}

// ---- pages taken from free space ----

void TTesDiskPageManager::NoteTakingPages() {
  // Only this manager clears the flag (when alone), so one it has seen set stays set.
  if ((FFileHeader.Flags & TTesFileHeader::kFlagPagesTaken) != 0 && (FAlone || HeaderIsCurrent())) return;
  if (!LockDatabase()) RaiseTesError(native::N20231);
  try {
    if (!HeaderIsCurrent()) ReadFileHeader();
    if ((FFileHeader.Flags & TTesFileHeader::kFlagPagesTaken) == 0) {
      FFileHeader.Flags |= TTesFileHeader::kFlagPagesTaken;
      WriteFileHeader(true);
      // On the device before any map page says a page is taken.
      if (FSettings.Flush == TTesFlushMode::Full) FFile->FlushFileBuffers();
    }
  } catch (...) {
    UnlockDatabase();
    throw;
  }
  UnlockDatabase();
}

bool TTesDiskPageManager::ReadsUnwritten(int32_t pageNo) {
  uint8_t header[TTesPageHeader::kVersion + 4];
  if (!FFile->ReadBuffer(header, PageOffset(pageNo), sizeof header)) return true;
  return !TTesPageHeader::HasMagic(header) || TTesPageHeader::Version(header) == TTesPageHeader::kFreedVersion;
}

void TTesDiskPageManager::ReturnCreatedPageNo(int32_t pageNo) {
  std::lock_guard lock(FLock);
  try {
    if (!FFreeSpace) RaiseTesError(native::N10459);
    TTesFileAccess write(*this, TTesAccessKind::FileWrite);
    // A page the transaction took was never written, unless a failed commit of it
    // wrote it and could not mark it again: only then does it need the freed
    // mark, and on a full disk a page never written has no block to hold one.
    if (!ReadsUnwritten(pageNo)) {
      uint8_t freed[4];
      platform::WriteI32(freed, TTesPageHeader::kFreedVersion);
      try {
        WritePagePart(freed, pageNo, sizeof freed, TTesPageHeader::kVersion);
      } catch (const ETesException&) {
        // The maps decide what is free; the mark only tells .pages.
      }
    }
    FFreeSpace->FreePage(pageNo);
  } catch (...) {
    // The page stays taken, and the flag with it: the next opener alone with the
    // file returns it.
    FReturnFailed = true;
    return;
  }
  FReturned = true;
}

void TTesDiskPageManager::NotifySessionRolledBack(int32_t session) {
  ReturnRolledBackPages(session);
  // Nothing of the session is uncommitted any more: its change lock can go.
  ReleaseAccess();
}

void TTesDiskPageManager::ReturnRolledBackPages(int32_t session) {
  std::lock_guard lock(FLock);
  ForgetSpilled(session);
  TTesPageManager::NotifySessionRolledBack(session);
  if (!FFile->Opened() || !FFile->CanWrite()) return;
  if (FReturned) {
    // Free space shrinks the file by whole growth steps, which a large
    // transaction makes large: what it took at the end of the file goes now.
    FReturned = false;
    try {
      TTesFileAccess write(*this, TTesAccessKind::FileWrite);
      TruncateFile();
    } catch (...) {
      // The pages are free; only the file stays longer.
    }
  }
  // Alone with the file, the header in memory tells what the flag is.
  if (!MayClearPagesTaken(kTesInvalidSession) || (FFileHeader.Flags & TTesFileHeader::kFlagPagesTaken) == 0) return;
  WritePagesTakenCleared(false);
}

int32_t TTesDiskPageManager::ReclaimUncommittedPages() {
  std::lock_guard lock(FLock);
  if (!FFreeSpace || FReadOnly || !FFile->Opened() || !FFile->CanWrite()) return 0;
  TTesFileAccess write(*this, TTesAccessKind::FileWrite);
  if (!LockDatabase()) RaiseTesError(native::N20236);
  int32_t returned = 0;
  try {
    ReadFileHeader();
    if ((FFileHeader.Flags & TTesFileHeader::kFlagPagesTaken) != 0) {
      // The used bits of every PFS page, then the header of each page they name.
      std::vector<int32_t> candidates;
      int64_t total = FFileHeader.TotalPageCount;
      const int64_t span = FFreeSpace->PfsSpan();
      std::vector<uint8_t> map(FPageSize);
      // A process stopped between a map write and the header write after it
      // may have left a bit set past T (older engines wrote them in that
      // order): the file is taken as long as its last PFS page's span, so that
      // such a page can be returned too.
      int64_t highestMarked = -1;
      for (int64_t first = 0; first < std::max<int64_t>(total, 1); first += span) {
        ReadMapPage(static_cast<int32_t>(first), map.data());
        if (TTesPageHeader::Type(map.data()) != ptPFS) {
          RaiseTesError(native::N30424, std::string(PageTypeName(TTesPageHeader::Type(map.data()))),
                        std::string(PageTypeName(ptPFS)));
        }
        for (int64_t bit = 0; bit < span; ++bit) {
          if (((map[static_cast<size_t>(FPageHeaderSize + bit / 8)] >> (bit % 8)) & 1) == 0) continue;
          if (!FFreeSpace->IsMapPage(first + bit)) highestMarked = std::max(highestMarked, first + bit);
        }
      }
      if (highestMarked >= total) {
        total = highestMarked + 1;
        SetFilePageCount(std::max<int64_t>(total, (FFile->GetSize() - FPageZeroOffset) / FPageSize));
        FFileHeader.TotalPageCount = static_cast<int32_t>(total);
        WriteFileHeader(true);
        FFreeSpace->ForgetCachedMaps();
      }
      for (int64_t first = 0; first < total; first += span) {
        ReadMapPage(static_cast<int32_t>(first), map.data());
        const int64_t last = std::min(total, first + span);
        for (int64_t pageNo = first; pageNo < last; ++pageNo) {
          const int64_t bit = pageNo - first;
          if (((map[static_cast<size_t>(FPageHeaderSize + bit / 8)] >> (bit % 8)) & 1) == 0) continue;
          if (FFreeSpace->IsMapPage(pageNo)) continue;
          if (ReadsUnwritten(static_cast<int32_t>(pageNo))) candidates.push_back(static_cast<int32_t>(pageNo));
        }
      }
      // From the top, so that the file shrinks as its tail falls free.
      for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        FFreeSpace->FreePage(*it);
        ++returned;
      }
      // A process stopped inside a batch of map writes may have left the
      // header's highest page above every page taken, and pages it took in
      // memory only are free on the file, which its growth left longer than
      // the header says: both tails go.
      const int32_t highest = FFreeSpace->HighestUsed();
      if (highest >= 0 && highest < FFileHeader.HighestPage) {
        FFileHeader.HighestPage = highest;
        WriteFileHeader(true);
      }
      TruncateFile();
      ReadFileHeader();
      if (FFile->GetSize() > PageOffset(FFileHeader.TotalPageCount)) {
        SetFilePageCount(FFileHeader.TotalPageCount);
        FFreeSpace->ForgetCachedMaps();
      }
      FFileHeader.Flags &= static_cast<uint8_t>(~TTesFileHeader::kFlagPagesTaken);
      WriteFileHeader(true);
      if (FSettings.Flush == TTesFlushMode::Full) FFile->FlushFileBuffers();
    }
    FReturnFailed = false;
  } catch (...) {
    UnlockDatabase();
    throw;
  }
  UnlockDatabase();
  return returned;
}

}  // namespace engine
