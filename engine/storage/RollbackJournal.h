// The rollback journal that makes a commit all or nothing.
//
// Before a commit overwrites any byte of the database file that existed when the
// commit began, the original bytes of the whole unit holding it (the fixed
// headers before page 0, or one page) go to "<database file>-journal", and the
// journal (its bytes and its name in the folder) is on the device before the
// first overwrite. The commit then writes its pages, flushes the file, writes the
// file header with the commit counter moved on and flushes again: once that
// header is on the device the commit has taken effect, and the journal is only
// deleted. A journal found at open (a "hot" journal) is played back under the
// database lock, which restores every saved unit and the old file length, so the
// file holds exactly the state before the commit; unless the file's commit
// counter is no longer the one the journal was made at: then the commit it
// belonged to had finished (its deletion was cut short or lost, say by a power
// loss before the folder reached the device), and playing it back would undo an
// acknowledged commit and every one after it, so it is only deleted.
//
// Journal layout (little-endian; its checksums are zlib's CRC-32, which is fast
// enough to checksum every saved page, not the database file's own CRC):
//   header, 40 bytes
//     0   8  magic "TESJRNL1"
//     8   4  layout version: 2 (1 in journals of older engines)
//     12  4  page size of the database
//     16  8  length of the database file when the commit began
//     24  8  file offset of page 0
//     32  4  version 2: the file header's commit counter when the commit began
//              version 1: CRC of bytes 0..31
//     36  4  version 2: CRC of bytes 0..35
//              version 1: zero
//   records, one per saved unit, back to back
//     0   8  file offset of the unit
//     8   4  byte count n
//     12  4  CRC of bytes 0..11 and the n data bytes
//     16  n  the unit's original bytes (cut at the old file length)
// A version 1 journal carries no counter and is always played back.
//
// Pages taken from free space for the commit are not saved: before the commit
// they were free, and after a playback nothing refers to them, so their bytes do
// not matter. Each gets a 4-byte record instead (no saved unit is that small)
// that puts the freed mark
// (0x7FFFFFFF) back into its page version, so that a page the cut commit wrote
// reads as never written again, as it did before the commit; the opener that
// returns uncommitted pages to free space (FileHeader.h, the pages-taken flag)
// recognises them by that mark. A mark that cannot be written is passed over:
// on a full disk it falls in a page the cut commit never gave a block, which
// reads as never written all the same.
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
// What RollBackHot did with the journal it found.
enum class TTesJournalPlayback { None, Discarded, Stale, PlayedBack };

class TTesRollbackJournal {
 public:
  static constexpr int kHeaderSize = 40;
  static constexpr int kRecordHeaderSize = 16;

  static std::string JournalName(const std::string& databaseName) { return databaseName + "-journal"; }

  // Creates the journal of a commit that is about to begin at the given commit
  // counter; 20901 on failure. Nothing is flushed until the first Protect.
  TTesRollbackJournal(TTesDatabaseFile& database, int64_t pageZeroOffset, uint32_t pageSize, int32_t commitCounter,
                      bool flush);
  ~TTesRollbackJournal();
  TTesRollbackJournal(const TTesRollbackJournal&) = delete;
  TTesRollbackJournal& operator=(const TTesRollbackJournal&) = delete;

  // Saves the units that the file range [position, position + count) touches and
  // that are not saved yet; on return the journal is on the device.
  void Protect(int64_t position, int64_t count);
  // Saves all the named units (page numbers; -1 is the headers) with one flush.
  void ProtectUnits(const std::vector<int32_t>& units);
  // Pages taken from free space for this commit: never saved whole, each gets
  // the record that marks it freed again (written with the next Protect).
  void MarkCreatedPages(const std::vector<int32_t>& pages);
  // The commit has taken effect (the file flushed with its new header): deletes
  // the journal and syncs its folder. 0, or the error of the removal or of the
  // folder sync; folderSync tells which.
  int Delete(bool& folderSync);
  // Puts the saved bytes back and deletes the journal, whatever the file's
  // counter says (the commit is known not to have taken effect); 20902 on failure.
  void RollBack();

  static TTesJournalState Inspect(platform::TFileSystem& fileSystem, const std::string& databaseName);
  // True when the journal beside database checks out and the file (its header at
  // headerOffset) has moved past its commit counter: nothing to play back.
  static bool IsStale(TTesDatabaseFile& database, int64_t headerOffset);
  // Plays a hot journal back into database (open for writing, its file header
  // at headerOffset) and deletes it; an invalid one is only deleted, and so is
  // one whose commit counter the file has moved past (unless force). 20902 on
  // failure.
  static TTesJournalPlayback RollBackHot(TTesDatabaseFile& database, bool flush, int64_t headerOffset,
                                         bool force = false);

 private:
  int32_t UnitOf(int64_t position) const;
  int64_t UnitStart(int32_t unit) const;
  int64_t UnitSize(int32_t unit) const;
  void AppendUnits(const std::vector<int32_t>& units);
  // Makes what was written so far durable: the journal's bytes and, the first
  // time, its name in the folder.
  void MakeDurable();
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
  bool FUnsynced = false;
  bool FFolderSynced = false;
  std::set<int32_t> FSaved;
  std::vector<uint8_t> FPending;  // records not yet written
};

}  // namespace engine
