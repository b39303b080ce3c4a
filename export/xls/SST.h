// The shared string table: the SST record with its CONTINUE records, and EXTSST.
//
// Strings live one after another in one byte pool; an entry is a pool offset:
//   offset 0   reference count (32 bit)
//   offset 4   stream position of the string's character count (32 bit, set on save)
//   offset 8   offset of the string inside its record, from the record header (16 bit)
//   offset 10  index of the entry in the saved table (32 bit, set on save)
//   offset 14  the string in BIFF8 form: count (16 bit), option byte (0x01 16-bit
//              characters, 0x04 far-east data, 0x08 formatting runs), run count (16 bit,
//              with 0x08), far-east size (32 bit, with 0x04), characters, runs, far-east data
// The entries are a hash set over the string bytes, so adding a string is one
// lookup and an equal string is never stored twice through AddString; the table is
// saved in the order the strings were first added (as Excel writes it), which a
// list of the entries keeps. The reference count is 32-bit so that one text shared by every row of a
// full sheet cannot wrap. The pool is allocated in large steps and never gives bytes
// back while the table lives; entries stay valid until Clear. Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace exporter {

class TBaseRecord;
class TByteSink;

class TSST {
 public:
  static constexpr size_t PoolStep = 8290304;
  static constexpr size_t MaxRecordSize = 8228;  // header included
  static constexpr size_t NewRecordBelow = 32;   // bytes left at which a string starts a new CONTINUE

  TSST();
  TSST(const TSST&) = delete;
  TSST& operator=(const TSST&) = delete;

  // Entry of the text, with one reference taken on it.
  uint32_t AddString(std::u16string_view text);
  void AddRef(uint32_t entry);
  void Release(uint32_t entry);
  uint32_t RefCount(uint32_t entry) const;
  uint32_t SavedIndex(uint32_t entry) const;
  std::u16string Text(uint32_t entry) const;
  // Number of entries in the table.
  size_t Count() const { return FEntries.size(); }
  uint64_t TotalRefs() const;
  void Clear();

  // Loading: the strings of an SST record (and its continuations) in file order, with
  // no references; LoadedEntry resolves a LABELSST's index among them.
  void Load(const TBaseRecord& record);
  uint32_t LoadedEntry(uint32_t index) const;
  void EndLoad();

  // Drops the entries that no cell uses any more.
  void RemoveUnused();
  // SST and EXTSST records; the sink's position is the stream position.
  void Save(TByteSink& sink);
  uint64_t TotalSize() const;

 private:
  struct TEntryHash {
    const TSST* FOwner;
    size_t operator()(uint32_t entry) const;
  };
  struct TEntryEqual {
    const TSST* FOwner;
    bool operator()(uint32_t a, uint32_t b) const;
  };
  size_t EntrySize(uint32_t entry) const;
  // Puts a string in BIFF8 form at the end of the pool and returns the entry of it
  // or of the equal one already present (the new bytes are then given back).
  uint32_t Intern(const std::vector<uint8_t>& biff);
  // Room for a string of biffSize bytes at the end of the pool: its entry.
  uint32_t Append(size_t biffSize);
  // The entry appended last, or the equal one already kept (the new bytes are
  // then given back).
  uint32_t Keep(uint32_t entry);
  void Write(TByteSink& sink, bool notePositions);

  std::vector<uint8_t> FPool;
  std::unordered_set<uint32_t, TEntryHash, TEntryEqual> FEntries;
  std::vector<uint32_t> FOrder;  // the entries in saved order
  std::vector<uint32_t> FLoaded;
};

}  // namespace exporter
