// Table indexes: keys built from record fields, each leaf entry naming a record.
//
// Key of an index with columns c1..cn, the parts back to back (K = their sum):
//   0  1  NULL marker: 1 when the field is NULL (the rest of the part stays zero)
//   1  .  prefix part, when L < the field's memory size: the first L bytes of the
//         value and 2 zero bytes (L + 3 bytes with the marker); otherwise the
//         whole value in its memory form (memory size + 1 bytes)
// Leaf data: the RecordID, page number (4 bytes) and slot (2 bytes).
//
// Order, column by column: NULL first; text by the user's collation (with or
// without case as the column says), other types by value; a descending column
// reverses its result; prefix parts that tie are settled by the full field
// values when both records are at hand. Entries with equal keys order by RecordID
// (page, then slot), so every entry is unique.
//
// Records are handed over as their field values (TTesRecordValues, in field
// order); the table's record reader fetches the values of a stored record when a
// tie needs them.
//
// Locking: under the table latch.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/Variant.h"
#include "engine/storage/BTree.h"
#include "engine/storage/RecordID.h"
#include "platform/core/Collation.h"

namespace engine {

using TTesRecordValues = std::vector<TTesVariant>;

// The text of an 8-bit key part: up to its first zero, at most limit bytes (all
// size bytes when limit is 0).
std::string_view AnsiKeyText(const uint8_t* value, int32_t size, int32_t limit);

// A field of the table as an index sees it.
struct TTesIndexField {
  std::string Name;
  TTesBaseType DataType = btUnknown;
  int32_t MemorySize = 0;  // bytes of the value in a record (text: size + 1)
};

struct TTesIndexColumnDef {
  std::string FieldName;
  bool Descending = false;
  bool CaseInsensitive = false;
  int32_t Length = 20;
};

struct TTesIndexDefinition {
  std::string Name;
  int32_t IndexID = 0;
  std::vector<TTesIndexColumnDef> Columns;
  int32_t RootPageNo = -1;
  bool Unique = false;
  bool Primary = false;
  bool Temporary = false;
  int32_t OwnerSession = kTesInvalidSession;
  int64_t ChangeCounter = 0;
};

// Reads the field values of a stored record.
using TTesRecordReader = std::function<void(int32_t session, const TTesRecordID& id, TTesRecordValues& values)>;

class TTesRecordKeyRef final : public TTesBTreeKeyRef {
 public:
  struct TColumn {
    int FieldNo = 0;
    TTesBaseType DataType = btUnknown;
    int32_t MemorySize = 0;
    bool Descending = false;
    bool CaseInsensitive = false;
    bool Prefix = false;
    int32_t ValueSize = 0;  // bytes after the marker: L + 2 or the memory size
    int32_t Offset = 0;     // of the marker in the key
    // How ComparePart orders the values, settled once from DataType.
    enum class TKind : uint8_t { Ansi, Wide, Integer, Other } Kind = TKind::Other;
  };

  // 20043 for a column naming no field, 20295 for a BLOB field.
  TTesRecordKeyRef(const std::vector<TTesIndexColumnDef>& columns, const std::vector<TTesIndexField>& fields,
                   TTesRecordReader reader = {}, int32_t session = kTesSystemSession);

  uint16_t KeySize() const override { return FKeySize; }
  uint16_t LeafDataSize() const override { return TTesRecordID::kSize; }
  int Compare(const TTesSearchEntry& search, const uint8_t* key, const uint8_t* data) const override;
  int CompareEntries(const uint8_t* keyA, const uint8_t* dataA, const uint8_t* keyB,
                     const uint8_t* dataB) const override;

  std::vector<uint8_t> BuildKey(const TTesRecordValues& values) const;
  // A built key readied for the many comparisons of one descent: the text of
  // each 8-bit part with a value is cut and looked up in the collation's tables
  // once. Handed over as TTesSearchEntry::Prepared of a search on the whole key
  // (it views key, which must outlive it); comparisons answer as without it.
  struct TPreparedPart {
    bool Ready = false;
    platform::TCollation::TAnsiProbe Probe;
  };
  class TPreparedKey {
   public:
    explicit TPreparedKey(size_t columns) : FCount(columns) {
      if (columns > FInline.size()) FMore.resize(columns);
    }
    TPreparedPart& operator[](size_t column) { return FCount > FInline.size() ? FMore[column] : FInline[column]; }
    const TPreparedPart& operator[](size_t column) const {
      return FCount > FInline.size() ? FMore[column] : FInline[column];
    }
    const platform::TCollation* Collation = nullptr;

   private:
    // per column; most indexes have few, kept without touching the heap
    size_t FCount;
    std::array<TPreparedPart, 4> FInline{};
    std::vector<TPreparedPart> FMore;
  };
  TPreparedKey PrepareKey(const uint8_t* key) const;
  // Compares the keys two versions of a record would have, by the index's rules
  // including full values: 0 when the index need not change.
  int CompareRecords(const TTesRecordValues& a, const TTesRecordValues& b) const;
  // The same over keys already built from a and b.
  int CompareBuiltKeys(const uint8_t* keyA, const TTesRecordValues& a, const uint8_t* keyB,
                       const TTesRecordValues& b) const;
  const std::vector<TColumn>& Columns() const { return FColumns; }
  void SetSession(int32_t session) { FSession = session; }

 private:
  int ComparePart(const TColumn& column, const uint8_t* a, const uint8_t* b, int32_t partial) const;
  int CompareFull(const TColumn& column, const TTesVariant& a, const TTesVariant& b) const;
  static bool Saturated(const TColumn& column, const uint8_t* part);
  int CompareImpl(const uint8_t* keyA, const TTesRecordValues* valuesA, const uint8_t* dataA,
                  const std::vector<int32_t>* partial, const uint8_t* keyB, const uint8_t* dataB, bool fetchA,
                  const TPreparedKey* prepared = nullptr) const;

  std::vector<TColumn> FColumns;
  uint16_t FKeySize = 0;
  TTesRecordReader FReader;
  int32_t FSession;
};

class TTesBTreeRecordIndex : public TTesBTree {
 public:
  TTesBTreeRecordIndex(TTesPageManager& pages, TTesIndexDefinition& definition,
                       const std::vector<TTesIndexField>& fields, TTesRecordReader reader = {});

  void CreateRoot(int32_t session);
  void InsertKey(int32_t session, const TTesRecordValues& record, const TTesRecordID& id);
  // Fills the empty index with the records at once: sorted in memory by the
  // index's rules (full values, then RecordID), then loaded bottom-up. values
  // need hold only the index's fields.
  void BuildFromRecords(int32_t session, std::vector<std::pair<TTesRecordID, TTesRecordValues>>& records);
  // The same for the records a scan hands over, holding about memoryBudget bytes
  // of them at a time: beyond that, each batch is sorted and written as a run to
  // an unlinked temporary file in folder ($TMPDIR or /tmp when empty), and the
  // runs are merged into the load. spill as for LoadSorted. 10104 when the
  // temporary file cannot be made, 10097 / 10117 when its I/O fails.
  using TRecordSink = std::function<void(const TTesRecordID& id, TTesRecordValues&& values)>;
  using TRecordScan = std::function<void(const TRecordSink& sink)>;
  static constexpr size_t kSortMemoryBudget = 512 * 1024;
  void BuildFromScan(int32_t session, const TRecordScan& scan, size_t memoryBudget = kSortMemoryBudget,
                     const std::function<void()>& spill = {}, const std::string& folder = {});
  // 20250 on an empty index, 20027 when the entry is not there.
  void DeleteKey(int32_t session, const TTesRecordValues& record, const TTesRecordID& id);
  // First (or last) entry equal to the search values, else the nearest after
  // (before); false when there is no such entry. partialLengths: per column,
  // characters of the search value to compare (0 = whole, -1 = the column is
  // left out, for a search on the leading columns).
  bool FindKey(int32_t session, const TTesRecordValues& search, const std::vector<int32_t>& partialLengths,
               TTesSearchDirection direction, TTesRecordID& id, TTesKeyPath& path);
  // The path on the entry of record id with the given values, or where it would
  // be (the nearest entry after it).
  TTesSearchResult FindEntry(int32_t session, const TTesRecordValues& record, const TTesRecordID& id,
                             TTesKeyPath& path);
  // Whether the entry at the path equals the search on its compared columns.
  bool EntryMatches(int32_t session, const TTesRecordValues& search, const std::vector<int32_t>& partialLengths,
                    const TTesKeyPath& path);
  TTesRecordID RecordIDAt(int32_t session, const TTesKeyPath& path);
  // 20074 on an empty index, 20075 past the end; ordinals from 0.
  TTesRecordID RecordAtPosition(int32_t session, int64_t ordinal);
  int64_t PositionOfRecord(int32_t session, const TTesKeyPath& path);
  // The path of an ordinal (20074 on an empty index, 20075 past the end), walking
  // from the last position asked for when the tree has not changed since.
  void PathOfPosition(int32_t session, int64_t ordinal, TTesKeyPath& path);
  // Another record than except has a key equal to record's (full values).
  bool KeyExists(int32_t session, const TTesRecordValues& record, const TTesRecordID& except);

  TTesIndexDefinition& Definition() { return FDefinition; }
  const TTesRecordKeyRef& RecordKeyRef() const { return FRecordKeyRef; }

 private:
  TTesIndexDefinition& FDefinition;
  TTesRecordKeyRef FRecordKeyRef;
  TTesIndexPositionCache FPositionCache;
};

}  // namespace engine
