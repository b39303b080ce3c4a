// The system files of a database: the system directory, the table list and the
// layout of the per-table locks file, with the table lock-mode matrix.
//
// System directory (transacted, type 4, always at page 2): 5-byte entries
//   0 1 file id (1 table list, 2 sessions file)   1 4 start page
// Table list (transacted, type 6): 272-byte entries in creation order
//   0   256 name: length byte, then up to 255 characters
//   256 4   table id            260 4 metadata file start page
//   264 4   state file page     268 4 locks file start page
// Both are read and written whole and never compressed. Table names compare
// without case (both sides upper-cased in the ANSI code page); a name longer
// than 255 characters is cut to 255.
//
// Table locks file (direct access, type 7) of N = MaxConnections slots, 12 x N
// bytes: byte t x N + s is slot s's lock byte for mode t (0..5; mode 5 also marks
// a record lock), and bytes 6 x N + 6 x s hold the record id slot s has locked.
//
// Locking: callers hold the database data object's critical section.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/InternalFile.h"

namespace engine {

enum TTesSystemFileId : uint8_t { sfTableList = 1, sfSessions = 2 };

inline constexpr int32_t kTesSystemDirectoryPageNo = 2;

class TTesSystemDirectory {
 public:
  static constexpr int kEntrySize = 5;

  explicit TTesSystemDirectory(TTesPageManager& pages);

  // 30392 when the first page is not page 2.
  void Create();
  void Open();
  void Close();
  bool IsOpen() const { return FFile.IsOpen(); }
  // -1 for an id that is not there.
  int32_t StartPage(uint8_t fileId) const;
  void SetStartPage(uint8_t fileId, int32_t pageNo);
  void Write();
  void Read();

  struct TEntry {
    uint8_t FileId = 0;
    int32_t StartPage = -1;
  };
  const std::vector<TEntry>& Entries() const { return FEntries; }
  TTesInternalDBTransactedAccessFile& File() { return FFile; }

  static std::vector<uint8_t> Encode(const std::vector<TEntry>& entries);
  static std::vector<TEntry> Decode(const std::vector<uint8_t>& bytes);

 private:
  TTesInternalDBTransactedAccessFile FFile;
  std::vector<TEntry> FEntries;
};

struct TTesTableEntry {
  std::string Name;
  int32_t TableId = 0;
  int32_t MetadataPage = -1;
  int32_t StatePage = -1;
  int32_t LocksPage = -1;
};

class TTesTableList {
 public:
  static constexpr int kEntrySize = 272;
  static constexpr int kName = 0;
  static constexpr int kNameSize = 256;
  static constexpr int kTableId = 256;
  static constexpr int kMetadataPage = 260;
  static constexpr int kStatePage = 264;
  static constexpr int kLocksPage = 268;
  static constexpr size_t kMaxNameLength = 255;

  explicit TTesTableList(TTesPageManager& pages);

  void Create();
  void Open(int32_t startPageNo);
  void Close();
  bool IsOpen() const { return FFile.IsOpen(); }
  int32_t StartPageNo() const { return FFile.StartPageNo(); }
  // Re-reads the entries from the file as the system session sees it.
  void Read();
  void Write();

  const std::vector<TTesTableEntry>& Entries() const { return FEntries; }
  // -1 when missing.
  int Find(const std::string& name) const;
  void Add(const TTesTableEntry& entry);                                // 30395
  TTesTableEntry Get(const std::string& name) const;                    // 30396
  void Delete(const std::string& name);                                 // 30405
  void Rename(const std::string& oldName, const std::string& newName);  // 30397, 30395
  TTesInternalDBTransactedAccessFile& File() { return FFile; }

  static bool SameName(const std::string& a, const std::string& b);
  static std::vector<uint8_t> Encode(const std::vector<TTesTableEntry>& entries);
  static std::vector<TTesTableEntry> Decode(const std::vector<uint8_t>& bytes);

 private:
  TTesInternalDBTransactedAccessFile FFile;
  std::vector<TTesTableEntry> FEntries;
};

// Table lock modes and whether a held mode lets another session take a requested one.
enum TTesTableLockMode : int {
  tlmOpen = 0,
  tlmReadState = 1,
  tlmKeepRecordLocks = 2,
  tlmChanges = 3,
  tlmCommit = 4,
  tlmRecord = 5,
  tlmExclusive = 6,
};
inline constexpr int kTesTableLockModeCount = 7;
bool TableLockModesCompatible(int held, int requested);

class TTesDiskPageManager;

// For an opener without a session of its own (the shell's storage commands):
// when no process holds a byte of the sessions file, so that no transaction can
// hold pages it took, returns the pages a killed transaction left taken
// (TTesDiskPageManager::ReclaimUncommittedPages); the number returned, 0 when
// others use the file or it cannot be written.
int32_t ReclaimUncommittedPagesWhenUnused(TTesDiskPageManager& pages);

struct TTesTableLocksLayout {
  int32_t Slots = 0;  // MaxConnections
  int32_t FileSize() const { return 12 * Slots; }
  int32_t LockByte(int mode, int32_t slot) const { return mode * Slots + slot; }
  int32_t RecordIdPosition(int32_t slot) const { return 6 * Slots + 6 * slot; }
};

}  // namespace engine
