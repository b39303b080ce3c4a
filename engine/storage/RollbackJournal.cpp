#include "engine/storage/RollbackJournal.h"

#include <cerrno>
#include <cstring>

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
constexpr int kCounterOffset = 32;      // version 2
constexpr int kHeaderCrcOffset = 36;    // version 2
constexpr int kHeaderCrcOffsetV1 = 32;  // version 1
constexpr uint32_t kLayoutVersion = 2;
constexpr uint32_t kLayoutVersionV1 = 1;

// A record of this size is the freed mark of a page taken for the commit; every
// saved unit is larger.
constexpr uint32_t kFreedMarkSize = 4;
constexpr int kRecordOffset = 0;
constexpr int kRecordCount = 8;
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
};

void EncodeHeader(uint8_t* bytes, const THeader& header) {
  std::memset(bytes, 0, TTesRollbackJournal::kHeaderSize);
  std::memcpy(bytes + kMagicOffset, kMagic, 8);
  WriteU32(bytes + kLayoutVersionOffset, kLayoutVersion);
  WriteU32(bytes + kPageSizeOffset, header.PageSize);
  WriteI64(bytes + kOriginalSizeOffset, header.OriginalSize);
  WriteI64(bytes + kPageZeroOffset, header.PageZeroOffset);
  WriteI32(bytes + kCounterOffset, header.CommitCounter);
  WriteU32(bytes + kHeaderCrcOffset, Checksum(0, bytes, kHeaderCrcOffset));
}

bool DecodeHeader(const uint8_t* bytes, THeader& header) {
  if (std::memcmp(bytes + kMagicOffset, kMagic, 8) != 0) return false;
  const uint32_t version = ReadU32(bytes + kLayoutVersionOffset);
  if (version == kLayoutVersion) {
    if (ReadU32(bytes + kHeaderCrcOffset) != Checksum(0, bytes, kHeaderCrcOffset)) return false;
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

uint32_t RecordCrc(const uint8_t* recordHeader, const uint8_t* data, size_t count) {
  return Checksum(Checksum(0, recordHeader, kRecordCrc), data, count);
}

[[noreturn]] void RaiseRollbackError(const std::string& name, int code) {
  RaiseTesError(native::N20902, name, code, OsErrorMessage(code));
}

}  // namespace

TTesRollbackJournal::TTesRollbackJournal(TTesDatabaseFile& database, int64_t pageZeroOffset, uint32_t pageSize,
                                         int32_t commitCounter, bool flush)
    : FDatabase(database),
      FName(JournalName(database.FileName())),
      FPageZeroOffset(pageZeroOffset),
      FPageSize(pageSize),
      FFlush(flush) {
  FOriginalSize = FDatabase.GetSize();
  TFileSystem& fileSystem = FDatabase.FileSystem();
  // A journal left here is invalid or stale (a hot one is played back at open,
  // under the same lock this commit holds), so it is replaced. The usual commit
  // finds none: it is looked for only when the new one cannot be made.
  int code = fileSystem.Open(FName, TFileAccess::ReadWrite, TFileDisposition::CreateNew, FFile);
  if (code != 0 && fileSystem.Exists(FName)) {
    if (int removed = fileSystem.Remove(FName); removed != 0) RaiseWriteError(removed);
    code = fileSystem.Open(FName, TFileAccess::ReadWrite, TFileDisposition::CreateNew, FFile);
  }
  if (code != 0) RaiseWriteError(code);
  uint8_t header[kHeaderSize];
  THeader fields;
  fields.PageSize = FPageSize;
  fields.OriginalSize = FOriginalSize;
  fields.PageZeroOffset = FPageZeroOffset;
  fields.CommitCounter = commitCounter;
  EncodeHeader(header, fields);
  if (int code = FFile->WriteAt(header, kHeaderSize, 0); code != 0) RaiseWriteError(code);
  FEnd = kHeaderSize;
  // Flushed with the first records: nothing of the database is written before.
  FUnsynced = true;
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
    WriteU32(record + kRecordCrc, RecordCrc(record, data, static_cast<size_t>(count)));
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
    WriteU32(record + kRecordCrc, RecordCrc(record, freed, sizeof freed));
  }
}

int TTesRollbackJournal::Delete(bool& folderSync) {
  folderSync = false;
  FFile.reset();
  FDone = true;
  TFileSystem& fileSystem = FDatabase.FileSystem();
  if (int code = fileSystem.Remove(FName); code != 0) return code;
  if (FFlush) {
    folderSync = true;
    if (int code = fileSystem.SyncFolderOf(FName); code != 0) return code;
  }
  return 0;
}

void TTesRollbackJournal::RollBack() {
  if (FDone) return;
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
  if (done != kHeaderSize || !DecodeHeader(bytes, header)) return TTesJournalState::Invalid;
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
  if (file->ReadAt(bytes, kHeaderSize, 0, done) != 0 || done != kHeaderSize || !DecodeHeader(bytes, header)) {
    return false;
  }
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
  if (done == kHeaderSize && DecodeHeader(bytes, header)) {
    result = !force && CommitFinished(database, headerOffset, header) ? TTesJournalPlayback::Stale
                                                                      : TTesJournalPlayback::PlayedBack;
  }
  if (result == TTesJournalPlayback::PlayedBack) {
    int64_t journalSize = 0;
    if (int code = file->GetSize(journalSize); code != 0) RaiseRollbackError(name, code);
    int64_t at = kHeaderSize;
    std::vector<uint8_t> data;
    while (at + kRecordHeaderSize <= journalSize) {
      uint8_t record[kRecordHeaderSize];
      if (file->ReadAt(record, kRecordHeaderSize, at, done) != 0 || done != kRecordHeaderSize) break;
      int64_t offset = ReadI64(record + kRecordOffset);
      uint32_t count = ReadU32(record + kRecordCount);
      if (offset < 0 || count > journalSize - at - kRecordHeaderSize) break;
      data.resize(count);
      if (file->ReadAt(data.data(), count, at + kRecordHeaderSize, done) != 0 || done != count) break;
      if (RecordCrc(record, data.data(), count) != ReadU32(record + kRecordCrc)) break;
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
