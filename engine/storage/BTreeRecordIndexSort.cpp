// The bottom-up build of a table index (BuildFromRecords, BuildFromScan; see
// BTreeRecordIndex.h): the records' leaf entries are sorted and loaded into a
// new tree in one pass. A scan that outgrows the memory budget writes sorted
// runs to a temporary file (platform/core/TempFile.h) and merges them into the
// load; within a run, and in the merge when every run allows it, records
// order by sort strings of their leading text columns (TSortKeys) instead of
// the index's own comparison.
#include "engine/storage/BTreeRecordIndex.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "engine/common/Exception.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/CodePage.h"
#include "platform/core/Collation.h"
#include "platform/core/TempFile.h"

namespace engine {

namespace {

// Sort keys of a bottom-up build, one byte string per record over the index's
// leading 8-bit text columns: memcmp of two records' strings orders them as
// CompareBuiltKeys orders those columns, and equal strings mean those columns
// tie. Per column: a NULL marker byte (0 NULL, 1 a value), then the collation
// sort key of the key part's text and, for a prefix column, of the full value
// (which settles equal prefixes); a descending column has its bytes inverted.
// A column's collation keys share one form: the rank form when every text of
// the column has ranks, else the collator's. No column string is a proper prefix
// of another, so the columns line up.
class TSortKeys {
 public:
  TSortKeys(const TTesRecordKeyRef& keyRef, const uint8_t* keys,
            const std::vector<std::pair<TTesRecordID, TTesRecordValues>>& records) {
    const std::vector<TTesRecordKeyRef::TColumn>& columns = keyRef.Columns();
    const size_t keySize = keyRef.KeySize();
    while (FCovered < columns.size() && Encodable(columns[FCovered], records)) ++FCovered;
    if (FCovered == 0) return;
    using TForm = platform::TCollation::TSortKeyForm;
    std::vector<TForm> forms(FCovered, TForm::Ranks);
    const platform::TCollation& collation = platform::UserCollation();
    const platform::TCodePage& codePage = platform::AnsiCodePage();
    // A column whose texts are not all in the rank tables starts over in the
    // collator's form.
    for (bool complete = false; !complete;) {
      complete = true;
      FBytes.clear();
      FEnds.assign(records.size(), 0);
      for (size_t i = 0; i < records.size() && complete; ++i) {
        for (size_t c = 0; c < FCovered && complete; ++c) {
          const TTesRecordKeyRef::TColumn& column = columns[c];
          const uint8_t* part = keys + i * keySize + column.Offset;
          const size_t from = FBytes.size();
          FBytes.push_back(part[0] != 0 ? '\0' : '\1');
          if (part[0] == 0) {
            complete = collation.AppendSortKey(forms[c], AnsiKeyText(part + 1, column.ValueSize, 0),
                                               column.CaseInsensitive, codePage, FBytes);
            if (complete && column.Prefix) {
              const TTesVariant& value = records[i].second.at(static_cast<size_t>(column.FieldNo));
              const char* text = reinterpret_cast<const char*>(value.Data().data());
              const size_t size = value.DataSize() > 0 ? static_cast<size_t>(value.DataSize()) : 0;
              complete = collation.AppendSortKey(forms[c], std::string_view(text, strnlen(text, size)),
                                                 column.CaseInsensitive, codePage, FBytes);
            }
            if (!complete) forms[c] = TForm::Collator;
          }
          if (column.Descending) {
            for (size_t k = from; k < FBytes.size(); ++k) FBytes[k] = static_cast<char>(~FBytes[k]);
          }
        }
        FEnds[i] = FBytes.size();
      }
    }
    FComplete = FCovered == columns.size();
    FForms = forms;
  }

  bool Used() const { return FCovered > 0; }
  // Every column of the index is covered: equal strings tie on the whole key.
  bool Complete() const { return FComplete; }
  int Compare(size_t a, size_t b) const {
    const int c = Key(a).compare(Key(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // The forms the covered columns' collation keys took: strings of two batches
  // compare by memcmp only when both took the same.
  const std::vector<platform::TCollation::TSortKeyForm>& Forms() const { return FForms; }
  std::string_view Key(size_t i) const {
    const size_t from = i == 0 ? 0 : FEnds[i - 1];
    return std::string_view(FBytes).substr(from, FEnds[i] - from);
  }
  // The first four bytes of record i's string as a big-endian number, zeros
  // past its end: of two records whose heads differ, the smaller head has the
  // smaller string, so a sort settles most comparisons without visiting the
  // strings (equal heads say nothing).
  uint32_t Head(size_t i) const {
    const std::string_view key = Key(i);
    uint32_t head = 0;
    for (size_t k = 0; k < 4; ++k) {
      head = (head << 8) | (k < key.size() ? static_cast<uint8_t>(key[k]) : 0u);
    }
    return head;
  }

 private:
  // The full value of a prefix column takes part only when it is text of the
  // column's own type, as the comparison of full values then reads it.
  static bool Encodable(const TTesRecordKeyRef::TColumn& column,
                        const std::vector<std::pair<TTesRecordID, TTesRecordValues>>& records) {
    if (!IsAnsiTextBase(column.DataType)) return false;
    if (!column.Prefix) return true;
    return std::all_of(records.begin(), records.end(), [&](const auto& record) {
      const TTesVariant& value = record.second.at(static_cast<size_t>(column.FieldNo));
      return value.IsNull() || value.DataType() == column.DataType;
    });
  }
  size_t FCovered = 0;
  std::vector<platform::TCollation::TSortKeyForm> FForms;
  bool FComplete = false;
  std::string FBytes;
  std::vector<size_t> FEnds;
};

// One batch of records in the index's order: its leaf entries back to back and,
// when the sort strings covered every column, each entry's string, so that
// batches sorted apart can be merged by memcmp.
struct TSortedBatch {
  std::vector<uint8_t> Entries;
  size_t Count = 0;
  bool Ordered = false;
  std::vector<platform::TCollation::TSortKeyForm> Forms;
  std::unique_ptr<TSortKeys> SortKeys;  // while Ordered
  std::vector<size_t> Order;            // while Ordered: the records in entry order

  std::string_view Key(size_t i) const { return SortKeys->Key(Order[i]); }
};

TSortedBatch SortBatch(const TTesRecordKeyRef& keyRef, size_t entrySize,
                       const std::vector<std::pair<TTesRecordID, TTesRecordValues>>& records, bool keepKeys) {
  // Keys are built once; the sort moves only row numbers.
  const size_t keySize = keyRef.KeySize();
  std::vector<uint8_t> keys(records.size() * keySize);
  for (size_t i = 0; i < records.size(); ++i) {
    const std::vector<uint8_t> key = keyRef.BuildKey(records[i].second);
    std::memcpy(keys.data() + i * keySize, key.data(), keySize);
  }
  auto compareBuilt = [&](size_t a, size_t b) {
    return keyRef.CompareBuiltKeys(keys.data() + a * keySize, records[a].second, keys.data() + b * keySize,
                                   records[b].second);
  };
  TSortedBatch batch;
  auto sortKeys = std::make_unique<TSortKeys>(keyRef, keys.data(), records);
  // Sorted with each record's head beside its number, so that most comparisons
  // read only the array being sorted (no larger than an array of row numbers: a
  // table has fewer than 2^32 records, its count being 32 bits on disk).
  struct TSlot {
    uint32_t Head;
    uint32_t Row;
  };
  // Rows that come in identifier order (a walk of the table) settle ties by
  // their numbers, without reading the records.
  const bool inIdOrder =
      std::is_sorted(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TSlot> slots(records.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    slots[i] = {sortKeys->Used() ? sortKeys->Head(i) : 0u, static_cast<uint32_t>(i)};
  }
  std::sort(slots.begin(), slots.end(), [&](const TSlot& x, const TSlot& y) {
    if (x.Head != y.Head) return x.Head < y.Head;
    const size_t a = x.Row;
    const size_t b = y.Row;
    int c = sortKeys->Used() ? sortKeys->Compare(a, b) : 0;
    if (c == 0 && !sortKeys->Complete()) c = compareBuilt(a, b);
    if (c != 0) return c < 0;
    return inIdOrder ? a < b : records[a].first < records[b].first;
  });
  std::vector<size_t> order(slots.size());
  for (size_t i = 0; i < slots.size(); ++i) order[i] = slots[i].Row;
  slots = {};
  batch.Ordered = keepKeys && sortKeys->Complete();
  if (batch.Ordered) {
    batch.Forms = sortKeys->Forms();
    batch.SortKeys = std::move(sortKeys);
  } else {
    sortKeys.reset();
  }
  batch.Count = records.size();
  batch.Entries.resize(records.size() * entrySize);
  for (size_t i = 0; i < order.size(); ++i) {
    std::memcpy(batch.Entries.data() + i * entrySize, keys.data() + order[i] * keySize, keySize);
    records[order[i]].first.Encode(batch.Entries.data() + i * entrySize + keySize);
  }
  if (batch.Ordered) batch.Order = std::move(order);
  return batch;
}

// What one record of a batch holds in memory, roughly: the pair and its values,
// their bytes, and its key, entry and sort string while the batch is sorted.
size_t RecordFootprint(const TTesRecordValues& values, size_t entrySize) {
  size_t bytes = sizeof(std::pair<TTesRecordID, TTesRecordValues>) + values.capacity() * sizeof(TTesVariant) +
                 2 * entrySize + 2 * sizeof(size_t);
  for (const TTesVariant& value : values) {
    if (!value.IsNull() && value.DataSize() > 0) bytes += 4 * static_cast<size_t>(value.DataSize());
  }
  return bytes;
}

// The sorted runs of a build, back to back in one unlinked temporary file. Per
// entry: the sort string's length (4 bytes), the string, the leaf entry.
class TRunFile {
 public:
  struct TRun {
    int64_t Begin = 0;
    int64_t End = 0;
    bool Ordered = false;
    std::vector<platform::TCollation::TSortKeyForm> Forms;
  };

  explicit TRunFile(const std::string& folder) : FFolder(folder) {}

  void Write(const TSortedBatch& batch, size_t entrySize) {
    if (!FFile && (platform::CreateTempFile(FFile, FFolder) != 0 || !FFile)) {
      FFile.reset();
      RaiseTesError(native::N10104, FFolder.empty() ? std::string("temporary file") : FFolder);
    }
    TRun run{FSize, FSize, batch.Ordered, batch.Forms};
    std::vector<uint8_t> buffer;
    auto flush = [&] {
      if (buffer.empty()) return;
      if (FFile->WriteAt(buffer.data(), buffer.size(), FSize) != 0) {
        RaiseTesError(native::N10097, FSize, FSize, static_cast<int64_t>(buffer.size()), 0);
      }
      FSize += static_cast<int64_t>(buffer.size());
      buffer.clear();
    };
    for (size_t i = 0; i < batch.Count; ++i) {
      const std::string_view key = batch.Ordered ? batch.Key(i) : std::string_view();
      uint8_t length[4];
      platform::WriteU32(length, static_cast<uint32_t>(key.size()));
      buffer.insert(buffer.end(), length, length + 4);
      buffer.insert(buffer.end(), key.begin(), key.end());
      const uint8_t* entry = batch.Entries.data() + i * entrySize;
      buffer.insert(buffer.end(), entry, entry + entrySize);
      if (buffer.size() >= kBlockSize) flush();
    }
    flush();
    run.End = FSize;
    FRuns.push_back(std::move(run));
  }

  const std::vector<TRun>& Runs() const { return FRuns; }
  platform::TFile& File() { return *FFile; }

  static constexpr size_t kBlockSize = 64 * 1024;

 private:
  std::string FFolder;
  std::unique_ptr<platform::TFile> FFile;
  int64_t FSize = 0;
  std::vector<TRun> FRuns;
};

// Reads one run back an entry at a time through a small buffer.
class TRunReader {
 public:
  TRunReader(platform::TFile& file, const TRunFile::TRun& run, size_t entrySize)
      : FFile(&file), FPosition(run.Begin), FEnd(run.End), FEntry(entrySize) {}

  // False at the end of the run.
  bool Next() {
    if (FPosition >= FEnd && FAt == FBuffer.size()) return false;
    uint8_t length[4];
    Read(length, 4);
    FKey.resize(platform::ReadU32(length));
    Read(reinterpret_cast<uint8_t*>(FKey.data()), FKey.size());
    Read(FEntry.data(), FEntry.size());
    return true;
  }
  const std::string& Key() const { return FKey; }
  const uint8_t* Entry() const { return FEntry.data(); }

 private:
  static constexpr size_t kBufferSize = 4 * 1024;

  void Read(uint8_t* to, size_t count) {
    while (count > 0) {
      if (FAt == FBuffer.size()) Fill();
      const size_t take = std::min(count, FBuffer.size() - FAt);
      std::memcpy(to, FBuffer.data() + FAt, take);
      FAt += take;
      to += take;
      count -= take;
    }
  }
  void Fill() {
    const size_t want = static_cast<size_t>(std::min<int64_t>(kBufferSize, FEnd - FPosition));
    FBuffer.resize(want);
    size_t done = 0;
    if (want == 0 || FFile->ReadAt(FBuffer.data(), want, FPosition, done) != 0 || done != want) {
      RaiseTesError(native::N10117, FPosition, FEnd, static_cast<int64_t>(want), static_cast<int64_t>(done));
    }
    FPosition += static_cast<int64_t>(want);
    FAt = 0;
  }

  platform::TFile* FFile;
  int64_t FPosition;
  int64_t FEnd;
  std::vector<uint8_t> FBuffer;
  size_t FAt = 0;
  std::string FKey;
  std::vector<uint8_t> FEntry;
};

}  // namespace

void TTesBTreeRecordIndex::BuildFromRecords(int32_t session,
                                            std::vector<std::pair<TTesRecordID, TTesRecordValues>>& records) {
  FRecordKeyRef.SetSession(session);
  const size_t entrySize = static_cast<size_t>(LeafEntrySize());
  const TSortedBatch batch = SortBatch(FRecordKeyRef, entrySize, records, false);
  LoadSorted(session, batch.Entries, static_cast<int64_t>(batch.Count));
}

void TTesBTreeRecordIndex::BuildFromScan(int32_t session, const TRecordScan& scan, size_t memoryBudget,
                                         const std::function<void()>& spill, const std::string& folder) {
  FRecordKeyRef.SetSession(session);
  const size_t entrySize = static_cast<size_t>(LeafEntrySize());
  const size_t keySize = FRecordKeyRef.KeySize();
  std::vector<std::pair<TTesRecordID, TTesRecordValues>> records;
  size_t held = 0;
  int64_t total = 0;
  TRunFile runs(folder);
  auto writeRun = [&] {
    runs.Write(SortBatch(FRecordKeyRef, entrySize, records, true), entrySize);
    records.clear();
    records.shrink_to_fit();
    held = 0;
  };
  scan([&](const TTesRecordID& id, TTesRecordValues&& values) {
    held += RecordFootprint(values, entrySize);
    records.emplace_back(id, std::move(values));
    ++total;
    if (held >= memoryBudget) writeRun();
  });
  if (runs.Runs().empty()) {
    // Everything fitted: sorted and loaded in memory, as BuildFromRecords does.
    const TSortedBatch batch = SortBatch(FRecordKeyRef, entrySize, records, false);
    records = {};
    LoadSorted(
        session, static_cast<int64_t>(batch.Count),
        [&, at = size_t{0}](uint8_t* entry) mutable {
          std::memcpy(entry, batch.Entries.data() + at, entrySize);
          at += entrySize;
        },
        spill);
    return;
  }
  if (!records.empty()) writeRun();
  // The runs merge by their sort strings when all of them have the same kind;
  // otherwise by the index's own comparison, which reads the records on ties.
  const std::vector<TRunFile::TRun>& list = runs.Runs();
  const bool byStrings = std::all_of(list.begin(), list.end(), [&](const TRunFile::TRun& run) {
    return run.Ordered && run.Forms == list.front().Forms;
  });
  std::vector<TRunReader> readers;
  readers.reserve(list.size());
  for (const TRunFile::TRun& run : list) readers.emplace_back(runs.File(), run, entrySize);
  auto after = [&](size_t a, size_t b) {
    const uint8_t* entryA = readers[a].Entry();
    const uint8_t* entryB = readers[b].Entry();
    int c = 0;
    if (byStrings) {
      c = readers[a].Key().compare(readers[b].Key());
      if (c == 0) {
        const TTesRecordID x = TTesRecordID::Decode(entryA + keySize);
        const TTesRecordID y = TTesRecordID::Decode(entryB + keySize);
        c = x < y ? -1 : (x > y ? 1 : 0);
      }
    } else {
      c = FRecordKeyRef.CompareEntries(entryA, entryA + keySize, entryB, entryB + keySize);
    }
    return c > 0;
  };
  std::vector<size_t> heap;
  for (size_t i = 0; i < readers.size(); ++i) {
    if (readers[i].Next()) heap.push_back(i);
  }
  std::make_heap(heap.begin(), heap.end(), after);
  LoadSorted(
      session, total,
      [&](uint8_t* entry) {
        std::pop_heap(heap.begin(), heap.end(), after);
        const size_t i = heap.back();
        std::memcpy(entry, readers[i].Entry(), entrySize);
        if (readers[i].Next()) {
          std::push_heap(heap.begin(), heap.end(), after);
        } else {
          heap.pop_back();
        }
      },
      spill);
}

}  // namespace engine
