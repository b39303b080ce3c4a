#include "engine/storage/RollbackJournal.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>

#include <zlib.h>
#include "engine/common/Exception.h"
#include "engine/storage/FileHeader.h"
#include "engine/storage/PageHeader.h"
#include "platform/core/ByteOrder.h"

namespace engine {

using namespace platform;

namespace {

constexpr char kMagic[] = "TESJRNL1";
constexpr int kMagicOffset = 0;
constexpr int kLayoutVersionOffset = 8;
constexpr int kPageSizeOffset = 12;
constexpr int kOriginalSizeOffset = 16;
constexpr int kPageZeroOffset = 24;
constexpr int kCounterOffset = 32;      // versions 2 and 3
constexpr int kSaltOffset = 36;         // version 3
constexpr int kHeaderCrcOffset = 44;    // version 3
constexpr int kHeaderCrcOffsetV2 = 36;  // version 2
constexpr int kHeaderCrcOffsetV1 = 32;  // version 1
constexpr uint32_t kLayoutVersion = 3;
constexpr uint32_t kLayoutVersionV2 = 2;
constexpr uint32_t kLayoutVersionV1 = 1;
constexpr int kHeaderSizeV2 = 40;  // versions 1 and 2

// A journal that grew past this in a large commit is cut back to nothing once the
// commit is done, instead of only having its header cleared.
constexpr int64_t kKeptJournalSize = int64_t{4} << 20;

// A record of this size is the freed mark of a page taken for the commit; every
// saved unit is larger.
constexpr uint32_t kFreedMarkSize = 4;
constexpr int kRecordOffset = 0;
constexpr int kRecordCount = 8;
// Doubles as the number of bytes the record's CRC covers in its header: offset and count, bytes 0
// to 11, lie before it.
constexpr int kRecordCrc = 12;

uint32_t Checksum(uint32_t crc, const uint8_t* data, size_t count) {
  return static_cast<uint32_t>(::crc32_z(crc, data, count));
}

struct THeader {
  uint32_t PageSize = 0;
  int64_t OriginalSize = 0;
  int64_t PageZeroOffset = 0;
  bool HasCounter = false;
  int32_t CommitCounter = 0;
  // Version 3: the seed of every record's CRC; older journals seed with 0.
  uint32_t Salt = 0;
  int Size = TTesRollbackJournal::kHeaderSize;  // where the records begin
};

void EncodeHeader(uint8_t* bytes, const THeader& header) {
  std::memset(bytes, 0, TTesRollbackJournal::kHeaderSize);
  std::memcpy(bytes + kMagicOffset, kMagic, 8);
  WriteU32(bytes + kLayoutVersionOffset, kLayoutVersion);
  WriteU32(bytes + kPageSizeOffset, header.PageSize);
  WriteI64(bytes + kOriginalSizeOffset, header.OriginalSize);
  WriteI64(bytes + kPageZeroOffset, header.PageZeroOffset);
  WriteI32(bytes + kCounterOffset, header.CommitCounter);
  WriteU32(bytes + kSaltOffset, header.Salt);
  WriteU32(bytes + kHeaderCrcOffset, Checksum(0, bytes, kHeaderCrcOffset));
}

// count: how many bytes of the header area could be read.
bool DecodeHeader(const uint8_t* bytes, size_t count, THeader& header) {
  if (count < static_cast<size_t>(kHeaderSizeV2) || std::memcmp(bytes + kMagicOffset, kMagic, 8) != 0) return false;
  const uint32_t version = ReadU32(bytes + kLayoutVersionOffset);
  header.Salt = 0;
  header.Size = kHeaderSizeV2;
  if (version == kLayoutVersion) {
    if (count < static_cast<size_t>(TTesRollbackJournal::kHeaderSize)) return false;
    if (ReadU32(bytes + kHeaderCrcOffset) != Checksum(0, bytes, kHeaderCrcOffset)) return false;
    header.HasCounter = true;
    header.CommitCounter = ReadI32(bytes + kCounterOffset);
    header.Salt = ReadU32(bytes + kSaltOffset);
    header.Size = TTesRollbackJournal::kHeaderSize;
  } else if (version == kLayoutVersionV2) {
    if (ReadU32(bytes + kHeaderCrcOffsetV2) != Checksum(0, bytes, kHeaderCrcOffsetV2)) return false;
    header.HasCounter = true;
    header.CommitCounter = ReadI32(bytes + kCounterOffset);
  } else if (version == kLayoutVersionV1) {
    if (ReadU32(bytes + kHeaderCrcOffsetV1) != Checksum(0, bytes, kHeaderCrcOffsetV1)) return false;
    header.HasCounter = false;
  } else {
    return false;
  }
  header.PageSize = ReadU32(bytes + kPageSizeOffset);
  header.OriginalSize = ReadI64(bytes + kOriginalSizeOffset);
  header.PageZeroOffset = ReadI64(bytes + kPageZeroOffset);
  return header.OriginalSize >= 0;
}

// True when the file's header says that the journal's commit finished: it
// carries a valid signature and a commit counter other than the one the journal
// was made at. A header that cannot be read is restored by the playback.
bool CommitFinished(TTesDatabaseFile& database, int64_t headerOffset, const THeader& journal) {
  if (!journal.HasCounter) return false;
  uint8_t bytes[TTesFileHeader::kSize];
  if (!database.ReadBuffer(bytes, headerOffset, sizeof bytes)) return false;
  const TTesFileHeader header = TTesFileHeader::Decode(bytes);
  return header.SignatureMatches() && header.CommitCounter != journal.CommitCounter;
}

uint32_t RecordCrc(uint32_t salt, const uint8_t* recordHeader, const uint8_t* data, size_t count) {
  return Checksum(Checksum(salt, recordHeader, kRecordCrc), data, count);
}

// A salt that differs from one commit to the next, so that the records a
// longer earlier commit left behind the current ones never check out.
uint32_t NewSalt(int32_t commitCounter) {
  static std::mt19937 generator{std::random_device{}()};
  static std::mutex lock;
  std::lock_guard guard(lock);
  return generator() ^ static_cast<uint32_t>(commitCounter);
}

[[noreturn]] void RaiseRollbackError(const std::string& name, int code) {
  RaiseTesError(native::N20902, name, code, OsErrorMessage(code));
}

}  // namespace

TTesRollbackJournal::TTesRollbackJournal(TTesDatabaseFile& database, int64_t pageZeroOffset, uint32_t pageSize,
                                         int32_t commitCounter, bool flush, bool folderKnown)
    : FDatabase(database),
      FName(JournalName(database.FileName())),
      FPageZeroOffset(pageZeroOffset),
      FPageSize(pageSize),
      FFlush(flush) {
  FOriginalSize = FDatabase.GetSize();
  TFileSystem& fileSystem = FDatabase.FileSystem();
  // The journal stays beside the file from one commit to the next, its header
  // cleared in between (or, left by a commit that took effect, stale): it is
  // written over. A hot one is played back at open or by the database lock this
  // commit holds, so none is met here.
  int code = ENOENT;
  if (fileSystem.Exists(FName)) {
    code = fileSystem.Open(FName, TFileAccess::ReadWrite, TFileDisposition::OpenExisting, FFile);
    if (code != 0 && code != ENOENT) {
      // Not ours to write (say, left by another user): made anew.
      if (int removed = fileSystem.Remove(FName); removed != 0) RaiseWriteError(removed);
      code = ENOENT;
    }
  }
  if (code == ENOENT) {
    code = fileSystem.Open(FName, TFileAccess::ReadWrite, TFileDisposition::CreateNew, FFile);
    FCreated = code == 0;
  }
  if (code != 0) RaiseWriteError(code);
  // A name this process did not see reach the device is synced with the first
  // records.
  FFolderSynced = folderKnown && !FCreated;
  THeader fields;
  fields.PageSize = FPageSize;
  fields.OriginalSize = FOriginalSize;
  fields.PageZeroOffset = FPageZeroOffset;
  fields.CommitCounter = commitCounter;
  fields.Salt = NewSalt(commitCounter);
  FSalt = fields.Salt;
  // Goes out with the first records, in the same write and the same flush:
  // nothing of the database is written before that flush, and a record whose
  // CRC does not carry this header's salt ends the playback.
  FPending.resize(kHeaderSize);
  EncodeHeader(FPending.data(), fields);
  FEnd = 0;
}

TTesRollbackJournal::~TTesRollbackJournal() = default;

void TTesRollbackJournal::RaiseWriteError(int code) const {
  RaiseTesError(native::N20901, FName, code, OsErrorMessage(code));
}

void TTesRollbackJournal::MakeDurable() {
  if (!FFlush) return;
  if (FUnsynced) {
    if (int code = FFile->Sync(); code != 0) RaiseWriteError(code);
    FUnsynced = false;
  }
  if (!FFolderSynced) {
    if (int code = FDatabase.FileSystem().SyncFolderOf(FName); code != 0) RaiseWriteError(code);
    FFolderSynced = true;
  }
}

// Maps a file position to its unit. With page 0 at 4096 and pages of 8192 bytes, position 4095
// gives -1 (the headers), 4096 gives 0 and 12288 gives 1.
int32_t TTesRollbackJournal::UnitOf(int64_t position) const {
  if (position < FPageZeroOffset) return -1;
  return static_cast<int32_t>((position - FPageZeroOffset) / FPageSize);
}

int64_t TTesRollbackJournal::UnitStart(int32_t unit) const {
  return unit < 0 ? 0 : FPageZeroOffset + static_cast<int64_t>(unit) * FPageSize;
}

int64_t TTesRollbackJournal::UnitSize(int32_t unit) const { return unit < 0 ? FPageZeroOffset : FPageSize; }

void TTesRollbackJournal::AppendUnits(const std::vector<int32_t>& units) {
  // Written in slices, so that a large commit does not hold all its old pages
  // in memory at once; one flush at the end covers them all.
  constexpr size_t kSlice = size_t{1} << 20;
  std::vector<uint8_t> out = std::move(FPending);
  FPending.clear();
  auto writeOut = [&] {
    if (out.empty()) return;
    if (int code = FFile->WriteAt(out.data(), out.size(), FEnd); code != 0) RaiseWriteError(code);
    FEnd += static_cast<int64_t>(out.size());
    out.clear();
    FUnsynced = true;
  };
  for (int32_t unit : units) {
    if (FSaved.count(unit)) continue;
    FSaved.insert(unit);
    int64_t start = UnitStart(unit);
    // Bytes past the old end need no saving: playback cuts the file back.
    if (start >= FOriginalSize) continue;
    int64_t count = std::min(UnitSize(unit), FOriginalSize - start);
    size_t at = out.size();
    out.resize(at + kRecordHeaderSize + static_cast<size_t>(count));
    uint8_t* record = out.data() + at;
    WriteI64(record + kRecordOffset, start);
    WriteU32(record + kRecordCount, static_cast<uint32_t>(count));
    uint8_t* data = record + kRecordHeaderSize;
    if (!FDatabase.ReadBuffer(data, start, static_cast<size_t>(count))) RaiseWriteError(EIO);
    WriteU32(record + kRecordCrc, RecordCrc(FSalt, record, data, static_cast<size_t>(count)));
    if (out.size() >= kSlice) writeOut();
  }
  writeOut();
  MakeDurable();
}

void TTesRollbackJournal::Protect(int64_t position, int64_t count) {
  std::vector<int32_t> units;
  if (count > 0 && position < FOriginalSize) {
    int64_t end = std::min(position + count, FOriginalSize);
    for (int64_t at = position; at < end;) {
      int32_t unit = UnitOf(at);
      if (!FSaved.count(unit)) units.push_back(unit);
      at = UnitStart(unit) + UnitSize(unit);
    }
  }
  if (units.empty() && FPending.empty() && !FUnsynced && (FFolderSynced || !FFlush)) return;
  AppendUnits(units);
}

void TTesRollbackJournal::ProtectUnits(const std::vector<int32_t>& units) { AppendUnits(units); }

void TTesRollbackJournal::MarkCreatedPages(const std::vector<int32_t>& pages) {
  uint8_t freed[kFreedMarkSize];
  WriteI32(freed, TTesPageHeader::kFreedVersion);
  for (int32_t pageNo : pages) {
    if (pageNo < 0 || FSaved.count(pageNo)) continue;
    FSaved.insert(pageNo);
    const int64_t position = UnitStart(pageNo) + TTesPageHeader::kVersion;
    if (position + static_cast<int64_t>(sizeof freed) > FOriginalSize) continue;
    size_t at = FPending.size();
    FPending.resize(at + kRecordHeaderSize + sizeof freed);
    uint8_t* record = FPending.data() + at;
    WriteI64(record + kRecordOffset, position);
    WriteU32(record + kRecordCount, sizeof freed);
    std::memcpy(record + kRecordHeaderSize, freed, sizeof freed);
    WriteU32(record + kRecordCrc, RecordCrc(FSalt, record, freed, sizeof freed));
  }
}

void TTesRollbackJournal::Finish() noexcept {
  if (FDone) return;
  FDone = true;
  // Not flushed: should the cleared header not reach the device, the journal
  // comes back stale (the file's counter has moved past it) and is never played
  // back. A write that fails leaves it stale all the same.
  if (FFile) {
    if (FEnd > kKeptJournalSize) {
      FFile->Truncate(0);
    } else {
      uint8_t cleared[kHeaderSize] = {};
      FFile->WriteAt(cleared, sizeof cleared, 0);
    }
  }
  FFile.reset();
}

void TTesRollbackJournal::RollBack() {
  if (FDone) return;
  if (FEnd == 0) {
    // Not even this commit's header went out, so neither did any byte of the
    // database; what the journal file holds belongs to an earlier commit.
    FFile.reset();
    FDone = true;
    return;
  }
  FFile.reset();
  RollBackHot(FDatabase, FFlush, 0, true);
  FDone = true;
}

TTesJournalState TTesRollbackJournal::Inspect(TFileSystem& fileSystem, const std::string& databaseName) {
  std::string name = JournalName(databaseName);
  if (!fileSystem.Exists(name)) return TTesJournalState::None;
  std::unique_ptr<TFile> file;
  if (fileSystem.Open(name, TFileAccess::ReadOnly, TFileDisposition::OpenExisting, file) != 0) {
    // Present but unreadable: it may well be hot, so nobody may ignore it.
    return TTesJournalState::Hot;
  }
  uint8_t bytes[kHeaderSize];
  size_t done = 0;
  THeader header;
  if (file->ReadAt(bytes, kHeaderSize, 0, done) != 0) return TTesJournalState::Hot;
  if (!DecodeHeader(bytes, done, header)) return TTesJournalState::Invalid;
  return TTesJournalState::Hot;
}

bool TTesRollbackJournal::IsStale(TTesDatabaseFile& database, int64_t headerOffset) {
  std::unique_ptr<TFile> file;
  if (database.FileSystem().Open(JournalName(database.FileName()), TFileAccess::ReadOnly,
                                 TFileDisposition::OpenExisting, file) != 0) {
    return false;
  }
  uint8_t bytes[kHeaderSize];
  size_t done = 0;
  THeader header;
  if (file->ReadAt(bytes, kHeaderSize, 0, done) != 0 || !DecodeHeader(bytes, done, header)) return false;
  return CommitFinished(database, headerOffset, header);
}

TTesJournalPlayback TTesRollbackJournal::RollBackHot(TTesDatabaseFile& database, bool flush, int64_t headerOffset,
                                                     bool force) {
  TFileSystem& fileSystem = database.FileSystem();
  std::string name = JournalName(database.FileName());
  std::unique_ptr<TFile> file;
  if (int code = fileSystem.Open(name, TFileAccess::ReadOnly, TFileDisposition::OpenExisting, file); code != 0) {
    if (code == ENOENT) return TTesJournalPlayback::None;
    RaiseRollbackError(name, code);
  }
  uint8_t bytes[kHeaderSize];
  size_t done = 0;
  THeader header;
  TTesJournalPlayback result = TTesJournalPlayback::Discarded;
  if (int code = file->ReadAt(bytes, kHeaderSize, 0, done); code != 0) RaiseRollbackError(name, code);
  if (DecodeHeader(bytes, done, header)) {
    result = !force && CommitFinished(database, headerOffset, header) ? TTesJournalPlayback::Stale
                                                                      : TTesJournalPlayback::PlayedBack;
  }
  if (result == TTesJournalPlayback::PlayedBack) {
    int64_t journalSize = 0;
    if (int code = file->GetSize(journalSize); code != 0) RaiseRollbackError(name, code);
    int64_t at = header.Size;
    std::vector<uint8_t> data;
    while (at + kRecordHeaderSize <= journalSize) {
      uint8_t record[kRecordHeaderSize];
      if (file->ReadAt(record, kRecordHeaderSize, at, done) != 0 || done != kRecordHeaderSize) break;
      int64_t offset = ReadI64(record + kRecordOffset);
      uint32_t count = ReadU32(record + kRecordCount);
      if (offset < 0 || count > journalSize - at - kRecordHeaderSize) break;
      data.resize(count);
      if (file->ReadAt(data.data(), count, at + kRecordHeaderSize, done) != 0 || done != count) break;
      if (RecordCrc(header.Salt, record, data.data(), count) != ReadU32(record + kRecordCrc)) break;
      try {
        database.WriteBuffer(data.data(), native::N10469, offset, count);
      } catch (const ETesException&) {
        // A freed mark that cannot be written falls in a page the cut commit
        // never gave a block (a full disk): it reads as never written anyway.
        if (count != kFreedMarkSize) RaiseRollbackError(name, EIO);
      }
      at += kRecordHeaderSize + count;
    }
    try {
      database.SetSize(header.OriginalSize);
      if (flush) database.FlushFileBuffers();
    } catch (const ETesException&) {
      RaiseRollbackError(name, EIO);
    }
  }
  file.reset();
  if (int code = fileSystem.Remove(name); code != 0 && code != ENOENT) RaiseRollbackError(name, code);
  // Should the removal not reach the device, the journal comes back: played
  // back again it restores the same bytes, and once a commit moved the counter
  // on it is stale.
  if (flush) fileSystem.SyncFolderOf(name);
  return result;
}

}  // namespace engine
