// The rollback journal that makes a commit all or nothing.
//
// Before a commit overwrites any byte of the database file that existed when the
// commit began, the original bytes of the whole unit holding it (the fixed
// headers before page 0, or one page) go to "<database file>-journal", and the
// journal (its bytes and, when it was just made, its name in the folder) is on
// the device before the first overwrite: the header and the records go out
// together and take one flush. The commit then writes its pages, flushes the
// file, writes the file header with the commit counter moved on and flushes
// again: once that header is on the device the commit has taken effect. The
// journal file then stays where it is, only its header cleared, unflushed, and
// the next commit writes over it: its name changes only when it is first made
// (and at close, when it goes), so its folder is synced only then.
//
// A journal found at open (a "hot" journal) is played back under the database
// lock, which restores every saved unit and the old file length, so the file
// holds exactly the state before the commit; unless the file's commit counter
// is no longer the one the journal was made at: then the commit it belonged to
// had finished (the clearing of its header was lost, say by a power loss), and
// playing it back would undo an acknowledged commit and every one after it, so
// it is only deleted.
//
// Journal layout (little-endian; its checksums are zlib's CRC-32, which is fast
// enough to checksum every saved page, not the database file's own CRC):
//   header, 48 bytes (40 in versions 1 and 2)
//     0   8  magic "TESJRNL1"
//     8   4  layout version: 3 (1 and 2 in journals of older engines)
//     12  4  page size of the database
//     16  8  length of the database file when the commit began
//     24  8  file offset of page 0
//     32  4  versions 2, 3: the file header's commit counter when the commit began
//              version 1: CRC of bytes 0..31
//     36  4  version 3: salt, a random value new with every commit
//              version 2: CRC of bytes 0..35; version 1: zero
//     40  4  version 3: zero
//     44  4  version 3: CRC of bytes 0..43
//   records, one per saved unit, back to back
//     0   8  file offset of the unit
//     8   4  byte count n
//     12  4  CRC of bytes 0..11 and the n data bytes, started at the salt
//              (at 0 in versions 1 and 2)
//     16  n  the unit's original bytes (cut at the old file length)
// A version 1 journal carries no counter and is always played back. Behind the
// records of a commit may lie those of an earlier, longer one: their CRCs were
// started at another salt, so they end the playback like any record that does
// not check out.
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
// A journal whose header does not check out (the cleared header of a finished
// commit, or one cut short before any page of the database was touched) is
// ignored (deleted on a writable open). Playback stops at the first record that
// does not check out: no database write happened after it. Playing back twice is
// harmless, so a crash during playback is mended by the next open.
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
  static constexpr int kHeaderSize = 48;
  static constexpr int kRecordHeaderSize = 16;

  static std::string JournalName(const std::string& databaseName) { return databaseName + "-journal"; }

  // Opens (or makes) the journal of a commit that is about to begin at the given
  // commit counter; 20901 on failure. Nothing is written or flushed until the
  // first Protect. folderKnown: the journal's name is known to be on the device
  // already (this manager made it and synced its folder).
  TTesRollbackJournal(TTesDatabaseFile& database, int64_t pageZeroOffset, uint32_t pageSize, int32_t commitCounter,
                      bool flush, bool folderKnown);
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
  // The commit has taken effect (the file flushed with its new header): clears
  // the journal's header, without a flush (a large journal is cut to nothing).
  void Finish() noexcept;
  // The journal's name reached the device (its folder synced) in this commit or
  // an earlier one of this manager.
  bool FolderSynced() const { return FFolderSynced; }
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
  bool FCreated = false;
  uint32_t FSalt = 0;
  std::set<int32_t> FSaved;
  std::vector<uint8_t> FPending;  // records not yet written
};

}  // namespace engine
