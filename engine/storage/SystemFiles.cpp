/*
 * Reads and writes the system directory and the table list, answers lock-mode questions and
 * returns pages left by killed transactions. Both files work alike: Open decodes the whole file
 * into FEntries, look-ups and changes touch only that copy, and Write encodes all of it back under
 * the system session. A change therefore reaches the file only when the caller follows it with
 * Write. The directory sits at a fixed page and leads to the other files through their start
 * pages, which is how the reclaiming function finds the sessions file.
 */
#include "engine/storage/SystemFiles.h"

#include <cstring>

#include "engine/common/Exception.h"
#include "engine/storage/DiskPageManager.h"
#include "engine/storage/PageHeader.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/CaseMapping.h"

namespace engine {

// ---- system directory ----

TTesSystemDirectory::TTesSystemDirectory(TTesPageManager& pages) : FFile(pages, ptFileSystemDirectory) {}

// Open goes straight to the fixed page, so a directory that starts elsewhere could not be found
// again; hence the check right after creation.
void TTesSystemDirectory::Create() {
  FFile.CreateInternalFile(kTesSystemSession);
  if (FFile.StartPageNo() != kTesSystemDirectoryPageNo) {
    RaiseTesError(native::N30392, kTesSystemDirectoryPageNo, FFile.StartPageNo());
  }
  FEntries.clear();
}

void TTesSystemDirectory::Open() {
  FFile.OpenInternalFile(kTesSystemDirectoryPageNo);
  Read();
}

void TTesSystemDirectory::Close() {
  FFile.CloseInternalFile();
  FEntries.clear();
}

int32_t TTesSystemDirectory::StartPage(uint8_t fileId) const {
  for (const TEntry& entry : FEntries) {
    if (entry.FileId == fileId) return entry.StartPage;
  }
  return -1;
}

// Replaces the start page of a known id or appends a new entry, so ids set through here stay
// unique.
void TTesSystemDirectory::SetStartPage(uint8_t fileId, int32_t pageNo) {
  for (TEntry& entry : FEntries) {
    if (entry.FileId == fileId) {
      entry.StartPage = pageNo;
      return;
    }
  }
  FEntries.push_back({fileId, pageNo});
}

void TTesSystemDirectory::Write() {
  std::vector<uint8_t> bytes = Encode(FEntries);
  FFile.WriteFile(kTesSystemSession, bytes.data(), 0, 0, static_cast<int32_t>(bytes.size()));
}

void TTesSystemDirectory::Read() { FEntries = Decode(FFile.ReadAll(kTesSystemSession, true)); }

// Entries are packed without padding: the second one has its id at byte 5 and its start page in
// bytes 6 to 9.
std::vector<uint8_t> TTesSystemDirectory::Encode(const std::vector<TEntry>& entries) {
  std::vector<uint8_t> bytes(entries.size() * kEntrySize);
  for (size_t i = 0; i < entries.size(); ++i) {
    bytes[i * kEntrySize] = entries[i].FileId;
    platform::WriteI32(bytes.data() + i * kEntrySize + 1, entries[i].StartPage);
  }
  return bytes;
}

std::vector<TTesSystemDirectory::TEntry> TTesSystemDirectory::Decode(const std::vector<uint8_t>& bytes) {
  std::vector<TEntry> entries;
  // An incomplete entry at the end is ignored: 12 bytes give two entries and the last 2 bytes are
  // passed over.
  for (size_t at = 0; at + kEntrySize <= bytes.size(); at += kEntrySize) {
    entries.push_back({bytes[at], platform::ReadI32(bytes.data() + at + 1)});
  }
  return entries;
}

// ---- table list ----

TTesTableList::TTesTableList(TTesPageManager& pages) : FFile(pages, ptTableList) {}

void TTesTableList::Create() {
  FFile.CreateInternalFile(kTesSystemSession);
  FEntries.clear();
}

void TTesTableList::Open(int32_t startPageNo) {
  FFile.OpenInternalFile(startPageNo);
  Read();
}

void TTesTableList::Close() {
  FFile.CloseInternalFile();
  FEntries.clear();
}

void TTesTableList::Read() { FEntries = Decode(FFile.ReadAll(kTesSystemSession, true)); }

void TTesTableList::Write() {
  std::vector<uint8_t> bytes = Encode(FEntries);
  FFile.WriteFile(kTesSystemSession, bytes.data(), 0, 0, static_cast<int32_t>(bytes.size()));
}

// Both names are cut before they are compared, so an overlong name still matches the shortened
// form kept in the list.
bool TTesTableList::SameName(const std::string& a, const std::string& b) {
  return platform::AnsiUpperCase(a.substr(0, kMaxNameLength)) == platform::AnsiUpperCase(b.substr(0, kMaxNameLength));
}

int TTesTableList::Find(const std::string& name) const {
  for (size_t i = 0; i < FEntries.size(); ++i) {
    if (SameName(FEntries[i].Name, name)) return static_cast<int>(i);
  }
  return -1;
}

// The duplicate check may run on the uncut name because SameName cuts it; two names that differ
// only after character 255 count as the same.
void TTesTableList::Add(const TTesTableEntry& entry) {
  if (Find(entry.Name) >= 0) RaiseTesError(native::N30395, entry.Name);
  TTesTableEntry kept = entry;
  if (kept.Name.size() > kMaxNameLength) kept.Name.resize(kMaxNameLength);
  FEntries.push_back(kept);
}

TTesTableEntry TTesTableList::Get(const std::string& name) const {
  int at = Find(name);
  if (at < 0) RaiseTesError(native::N30396, name);
  return FEntries[static_cast<size_t>(at)];
}

// Later entries move down by one, so an index obtained from Find before this call no longer holds.
void TTesTableList::Delete(const std::string& name) {
  int at = Find(name);
  if (at < 0) RaiseTesError(native::N30405, name);
  FEntries.erase(FEntries.begin() + at);
}

void TTesTableList::Rename(const std::string& oldName, const std::string& newName) {
  int at = Find(oldName);
  if (at < 0) RaiseTesError(native::N30397, oldName);
  // A clash with the entry itself is allowed, so a table can change only the case of its name, say
  // from "orders" to "Orders".
  int clash = Find(newName);
  // Renaming into the name of another table would make both unreachable by name.
  if (clash >= 0 && clash != at) RaiseTesError(native::N30395, newName);
  std::string name = newName.substr(0, kMaxNameLength);
  FEntries[static_cast<size_t>(at)].Name = name;
}

std::vector<uint8_t> TTesTableList::Encode(const std::vector<TTesTableEntry>& entries) {
  // The buffer starts zeroed, so the bytes behind a short name are written as zeros.
  std::vector<uint8_t> bytes(entries.size() * kEntrySize);
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* at = bytes.data() + i * kEntrySize;
    const std::string& name = entries[i].Name;
    // The limit keeps the length within its single byte and the characters within the name field.
    size_t length = std::min(name.size(), kMaxNameLength);
    at[kName] = static_cast<uint8_t>(length);
    std::memcpy(at + kName + 1, name.data(), length);
    platform::WriteI32(at + kTableId, entries[i].TableId);
    platform::WriteI32(at + kMetadataPage, entries[i].MetadataPage);
    platform::WriteI32(at + kStatePage, entries[i].StatePage);
    platform::WriteI32(at + kLocksPage, entries[i].LocksPage);
  }
  return bytes;
}

std::vector<TTesTableEntry> TTesTableList::Decode(const std::vector<uint8_t>& bytes) {
  std::vector<TTesTableEntry> entries;
  for (size_t offset = 0; offset + kEntrySize <= bytes.size(); offset += kEntrySize) {
    const uint8_t* at = bytes.data() + offset;
    TTesTableEntry entry;
    // A length byte is at most 255, so the name read here ends before the table id at offset 256,
    // whatever the file holds.
    entry.Name.assign(reinterpret_cast<const char*>(at + kName + 1), at[kName]);
    entry.TableId = platform::ReadI32(at + kTableId);
    entry.MetadataPage = platform::ReadI32(at + kMetadataPage);
    entry.StatePage = platform::ReadI32(at + kStatePage);
    entry.LocksPage = platform::ReadI32(at + kLocksPage);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// ---- lock modes ----

bool TableLockModesCompatible(int held, int requested) {
  // Rows are the held mode and columns the requested one, in enum order. Held tlmChanges (3)
  // against requested tlmCommit (4) gives 0, a refusal, while tlmKeepRecordLocks (2) against
  // tlmCommit gives 1. The matrix is symmetric, and tlmExclusive goes with no mode, not even
  // tlmOpen.
  static constexpr bool kMatrix[kTesTableLockModeCount][kTesTableLockModeCount] = {
      {1, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 0, 1, 0}, {1, 1, 1, 0, 1, 1, 0}, {1, 1, 0, 0, 0, 1, 0},
      {1, 0, 1, 0, 0, 1, 0}, {1, 1, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 0},
  };
  // A mode outside the matrix is refused before it can be used as an index.
  if (held < 0 || held >= kTesTableLockModeCount || requested < 0 || requested >= kTesTableLockModeCount) return false;
  return kMatrix[held][requested];
}

int32_t ReclaimUncommittedPagesWhenUnused(TTesDiskPageManager& pages) {
  if (pages.ReadOnly() || !pages.File().CanWrite()) return 0;
  // Under the database lock nobody takes a page between the look and the return.
  if (!pages.LockDatabase()) return 0;
  int32_t returned = 0;
  try {
    TTesSystemDirectory directory(pages);
    directory.Open();
    const int32_t start = directory.StartPage(sfSessions);
    // The start page is already copied out, so the system session's work on the directory can be
    // ended before any page is reclaimed.
    pages.RollbackSession(kTesSystemSession);
    // Without a sessions file in the directory (start is -1) there are no lock bytes to judge by,
    // so nothing is reclaimed.
    if (start >= 0) {
      TTesInternalDBDirectAccessFile sessions(pages, ptActiveSessionList);
      sessions.OpenInternalFile(start);
      // The test spans the whole sessions file, so one locked byte anywhere leaves the result at
      // 0.
      if (!sessions.IsRegionLocked(0, sessions.GetSize())) returned = pages.ReclaimUncommittedPages();
    }
  } catch (...) {
    // A failure must not leave the database lock held, so both steps are undone before the
    // exception goes on to the caller.
    pages.RollbackSession(kTesSystemSession);
    pages.UnlockDatabase();
    throw;
  }
  pages.UnlockDatabase();
  return returned;
}

}  // namespace engine
