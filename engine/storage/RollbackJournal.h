// The rollback journal that makes a commit all or nothing.
//
// Before a commit overwrites any byte of the database file that existed when the
// commit began, the original bytes of the whole unit holding it (the fixed
// headers before page 0, or one page) go to "<database file>-journal", and the
// journal is on the device before the first overwrite. When the commit has been
// written and the database file flushed, the journal is deleted: that deletion is
// the moment the commit takes effect. A journal found at open (a "hot" journal)
// is played back under the database lock, which restores every saved unit and the
// old file length, so the file holds exactly the state before the commit.
//
// Journal layout (little-endian; its checksums are zlib's CRC-32, which is fast
// enough to checksum every saved page, not the database file's own CRC):
//   header, 40 bytes
//     0   8  magic "TESJRNL1"
//     8   4  layout version, 1
//     12  4  page size of the database
//     16  8  length of the database file when the commit began
//     24  8  file offset of page 0
//     32  4  CRC of bytes 0..31
//     36  4  zero
//   records, one per saved unit, back to back
//     0   8  file offset of the unit
//     8   4  byte count n
//     12  4  CRC of bytes 0..11 and the n data bytes
//     16  n  the unit's original bytes (cut at the old file length)
//
// Pages taken from free space for the commit are not saved: before the commit
// they were free, and after a playback nothing refers to them, so their bytes do
// not matter (the map pages that mark them are saved like any other page).
//
// A journal whose header does not check out was cut short before any page of the
// database was touched and is ignored (deleted on a writable open). Playback stops
// at the first record that does not check out: no database write happened after
// it. Playing back twice is harmless, so a crash during playback is mended by the
// next open.
//
// Without flushing (a setting for benchmarks) the order of writes still protects
// against a killed process, but not against a machine losing power.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/DatabaseFile.h"
#include "platform/core/File.h"

namespace engine {

enum class TTesJournalState { None, Invalid, Hot };

class TTesRollbackJournal {
 public:
  static constexpr int kHeaderSize = 40;
  static constexpr int kRecordHeaderSize = 16;

  static std::string JournalName(const std::string& databaseName) { return databaseName + "-journal"; }

  // Creates the journal of a commit that is about to begin; 20901 on failure.
  TTesRollbackJournal(TTesDatabaseFile& database, int64_t pageZeroOffset, uint32_t pageSize, bool flush);
  ~TTesRollbackJournal();
  TTesRollbackJournal(const TTesRollbackJournal&) = delete;
  TTesRollbackJournal& operator=(const TTesRollbackJournal&) = delete;

  // Saves the units that the file range [position, position + count) touches and
  // that are not saved yet, then flushes the journal.
  void Protect(int64_t position, int64_t count);
  // Saves all the named units (page numbers; -1 is the headers) with one flush.
  void ProtectUnits(const std::vector<int32_t>& units);
  // Pages whose old bytes are worthless (taken from free space for this commit):
  // they are never saved, which halves the writes of a commit of new pages.
  void SkipPages(const std::vector<int32_t>& pages);
  // The commit is written: flushes the database file, then deletes the journal.
  void Finish();
  // Puts the saved bytes back and deletes the journal; 20902 on failure.
  void RollBack();

  static TTesJournalState Inspect(platform::TFileSystem& fileSystem, const std::string& databaseName);
  // Plays a hot journal back into database (open for writing) and deletes it; an
  // invalid one is only deleted. 20902 on failure.
  static void RollBackHot(TTesDatabaseFile& database, bool flush);

 private:
  int32_t UnitOf(int64_t position) const;
  int64_t UnitStart(int32_t unit) const;
  int64_t UnitSize(int32_t unit) const;
  void AppendUnits(const std::vector<int32_t>& units);
  void SyncJournal();
  [[noreturn]] void RaiseWriteError(int code) const;

  TTesDatabaseFile& FDatabase;
  std::string FName;
  std::unique_ptr<platform::TFile> FFile;
  int64_t FPageZeroOffset;
  uint32_t FPageSize;
  int64_t FOriginalSize = 0;
  int64_t FEnd = 0;
  bool FFlush;
  bool FDone = false;
  std::set<int32_t> FSaved;
};

}  // namespace engine
