#include "engine/storage/BTreeRecordIndex.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "engine/sql/Exception.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/CodePage.h"
#include "platform/core/Collation.h"
#include "platform/core/TempFile.h"

namespace engine {

namespace {

int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// The text of an 8-bit part: up to its first zero, at most limit bytes.
std::string_view AnsiText(const uint8_t* value, int32_t size, int32_t limit) {
  const char* text = reinterpret_cast<const char*>(value);
  const size_t bound = static_cast<size_t>(limit > 0 ? std::min(size, limit) : size);
  const void* end = std::memchr(text, 0, bound);
  return {text, end ? static_cast<size_t>(static_cast<const char*>(end) - text) : bound};
}

std::u16string WideText(const uint8_t* value, int32_t size, int32_t limit) {
  std::u16string text;
  int32_t units = size / 2;
  if (limit > 0) units = std::min(units, limit);
  for (int32_t i = 0; i < units; ++i) {
    char16_t unit = static_cast<char16_t>(platform::ReadU16(value + 2 * i));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

int64_t SignedValue(TTesBaseType type, const uint8_t* value) {
  switch (type) {
    case btShortInt: return static_cast<int8_t>(value[0]);
    case btSmallInt: return platform::ReadLE<int16_t>(value);
    case btInteger: return platform::ReadI32(value);
    case btLargeInt: return platform::ReadLE<int64_t>(value);
    case btByte: return value[0];
    case btWord: return platform::ReadU16(value);
    case btCardinal: return platform::ReadLE<uint32_t>(value);
    default: return 0;
  }
}

}  // namespace

TTesRecordKeyRef::TTesRecordKeyRef(const std::vector<TTesIndexColumnDef>& columns,
                                   const std::vector<TTesIndexField>& fields, TTesRecordReader reader,
                                   int32_t session)
    : FReader(std::move(reader)), FSession(session) {
  int32_t offset = 0;
  for (const TTesIndexColumnDef& def : columns) {
    auto field = std::find_if(fields.begin(), fields.end(),
                              [&](const TTesIndexField& f) { return platform::SameName(f.Name, def.FieldName); });
    if (field == fields.end()) RaiseTesError(native::N20043, def.FieldName);
    if (field->DataType == btBlob || IsMemoBase(field->DataType)) RaiseTesError(native::N20295, def.FieldName);
    TColumn column;
    column.FieldNo = static_cast<int>(field - fields.begin());
    column.DataType = field->DataType;
    column.MemorySize = field->MemorySize;
    column.Descending = def.Descending;
    column.CaseInsensitive = def.CaseInsensitive;
    column.Prefix = def.Length < field->MemorySize;
    column.ValueSize = column.Prefix ? def.Length + 2 : field->MemorySize;
    column.Offset = offset;
    column.Kind = IsAnsiTextBase(column.DataType)   ? TColumn::TKind::Ansi
                  : IsWideTextBase(column.DataType) ? TColumn::TKind::Wide
                  : IsIntegerBase(column.DataType)  ? TColumn::TKind::Integer
                                                    : TColumn::TKind::Other;
    offset += 1 + column.ValueSize;
    FColumns.push_back(column);
  }
  FKeySize = static_cast<uint16_t>(offset);
}

std::vector<uint8_t> TTesRecordKeyRef::BuildKey(const TTesRecordValues& values) const {
  std::vector<uint8_t> key(FKeySize, 0);
  for (const TColumn& column : FColumns) {
    uint8_t* part = key.data() + column.Offset;
    const TTesVariant& value = values.at(static_cast<size_t>(column.FieldNo));
    if (value.IsNull()) {
      part[0] = 1;
      continue;
    }
    // A value of the column's own type is read where it is, without a copy.
    TTesVariant converted;
    const TTesVariant* stored = &value;
    if (value.DataType() != column.DataType) {
      converted = value;
      converted.ConvertTo(column.DataType);
      stored = &converted;
    }
    const std::vector<uint8_t>& data = stored->Data();
    int32_t room = column.Prefix ? column.ValueSize - 2 : column.ValueSize;
    std::memcpy(part + 1, data.data(), std::min<size_t>(data.size(), static_cast<size_t>(room)));
  }
  return key;
}

TTesRecordKeyRef::TPreparedKey TTesRecordKeyRef::PrepareKey(const uint8_t* key) const {
  TPreparedKey prepared(FColumns.size());
  const platform::TCollation& collation = platform::UserCollation();
  prepared.Collation = &collation;
  const platform::TCodePage& codePage = platform::AnsiCodePage();
  for (size_t i = 0; i < FColumns.size(); ++i) {
    const TColumn& column = FColumns[i];
    const uint8_t* part = key + column.Offset;
    if (column.Kind != TColumn::TKind::Ansi || part[0] != 0) continue;
    prepared[i].Ready = true;
    prepared[i].Probe = collation.PrepareAnsi(AnsiText(part + 1, column.ValueSize, 0), codePage);
  }
  return prepared;
}

bool TTesRecordKeyRef::Saturated(const TColumn& column, const uint8_t* part) {
  const uint8_t* value = part + 1;
  const int32_t length = column.ValueSize - 2;
  if (IsAnsiTextBase(column.DataType)) return std::memchr(value, 0, static_cast<size_t>(length)) == nullptr;
  if (IsWideTextBase(column.DataType)) {
    for (int32_t i = 0; i + 1 < length; i += 2) {
      if (platform::ReadU16(value + i) == 0) return false;
    }
    return true;
  }
  return true;
}

int TTesRecordKeyRef::ComparePart(const TColumn& column, const uint8_t* a, const uint8_t* b, int32_t partial) const {
  const bool nullA = a[0] != 0;
  const bool nullB = b[0] != 0;
  if (nullA || nullB) return nullA == nullB ? 0 : (nullA ? -1 : 1);
  const uint8_t* valueA = a + 1;
  const uint8_t* valueB = b + 1;
  const int32_t size = column.ValueSize;
  const TTesBaseType type = column.DataType;
  switch (column.Kind) {
    case TColumn::TKind::Ansi: {
      const std::string_view x = AnsiText(valueA, size, partial);
      const std::string_view y = AnsiText(valueB, size, partial);
      // Identical text is identical under any collation; low-cardinality
      // columns compare equal values most of the time.
      if (x == y) return 0;
      return Sign(platform::UserCollation().CompareAnsi(x, y, column.CaseInsensitive));
    }
    case TColumn::TKind::Wide:
      if (std::memcmp(valueA, valueB, static_cast<size_t>(size)) == 0) return 0;
      return Sign(platform::UserCollation().CompareWide(WideText(valueA, size, partial), WideText(valueB, size, partial),
                                                        column.CaseInsensitive));
    case TColumn::TKind::Integer: {
      const int64_t x = SignedValue(type, valueA);
      const int64_t y = SignedValue(type, valueB);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case TColumn::TKind::Other: break;
  }
  TTesVariant x;
  TTesVariant y;
  int32_t valueSize = column.Prefix ? size - 2 : size;
  x.SetFromBuffer(type, valueA, valueSize);
  y.SetFromBuffer(type, valueB, valueSize);
  return OrderOf(x.Compare(y, column.CaseInsensitive, partial));
}

int TTesRecordKeyRef::CompareFull(const TColumn& column, const TTesVariant& a, const TTesVariant& b) const {
  return OrderOf(a.Compare(b, column.CaseInsensitive));
}

int TTesRecordKeyRef::CompareImpl(const uint8_t* keyA, const TTesRecordValues* valuesA, const uint8_t* dataA,
                                  const std::vector<int32_t>* partial, const uint8_t* keyB, const uint8_t* dataB,
                                  bool fetchA, const TPreparedKey* prepared) const {
  TTesRecordValues fetched;
  bool haveFetched = false;
  TTesRecordValues fetchedA;
  for (size_t i = 0; i < FColumns.size(); ++i) {
    const TColumn& column = FColumns[i];
    int32_t partialLength = partial && i < partial->size() ? (*partial)[i] : 0;
    // A search on the leading columns leaves the others out.
    if (partialLength < 0) continue;
    const uint8_t* partA = keyA + column.Offset;
    const uint8_t* partB = keyB + column.Offset;
    int c = 0;
    // For tying prefixes: whether either part fills its prefix, -1 when not yet known.
    int saturated = -1;
    if (prepared && partialLength == 0 && (*prepared)[i].Ready) {
      // As ComparePart compares a part with a value against another part.
      if (partB[0] != 0) {
        c = 1;
      } else {
        const platform::TCollation::TAnsiProbe& probe = (*prepared)[i].Probe;
        const std::string_view y = AnsiText(partB + 1, column.ValueSize, 0);
        c = probe.Text() == y ? 0 : Sign(prepared->Collation->CompareAnsi(probe, y, column.CaseInsensitive));
        // A part fills its prefix when no zero byte ends its text before the prefix length.
        const size_t length = static_cast<size_t>(column.ValueSize - 2);
        if (c == 0 && column.Prefix) saturated = probe.Text().size() >= length || y.size() >= length;
      }
    } else {
      c = ComparePart(column, partA, partB, partialLength);
    }
    // Equal prefixes: the full values decide. A part with room to spare holds its
    // whole value, so two such parts tie for good; but one may still tie with the
    // prefix of a longer value (an ignorable character or an expansion such as
    // "\xDF" against "ss"), and then the full values must decide here as they do
    // in CompareBuiltKeys, or the order would depend on which records meet.
    if (c == 0 && column.Prefix && partialLength == 0 && (valuesA || fetchA) && partA[0] == 0 && partB[0] == 0 &&
        (saturated >= 0 ? saturated == 1 : Saturated(column, partA) || Saturated(column, partB))) {
      if (!dataB) return kNeedsLeafData;
      if (FReader) {
        if (!valuesA) {
          FReader(FSession, TTesRecordID::Decode(dataA), fetchedA);
          valuesA = &fetchedA;
        }
        if (!haveFetched) {
          FReader(FSession, TTesRecordID::Decode(dataB), fetched);
          haveFetched = true;
        }
        c = CompareFull(column, valuesA->at(static_cast<size_t>(column.FieldNo)),
                        fetched.at(static_cast<size_t>(column.FieldNo)));
      }
    }
    if (c != 0) return column.Descending ? -c : c;
  }
  if (!dataA) return 0;
  if (!dataB) return kNeedsLeafData;
  TTesRecordID x = TTesRecordID::Decode(dataA);
  TTesRecordID y = TTesRecordID::Decode(dataB);
  return x < y ? -1 : (x > y ? 1 : 0);
}

int TTesRecordKeyRef::Compare(const TTesSearchEntry& search, const uint8_t* key, const uint8_t* data) const {
  return CompareImpl(search.Key, static_cast<const TTesRecordValues*>(search.Values), search.Data,
                     search.PartialLengths, key, data, false, static_cast<const TPreparedKey*>(search.Prepared));
}

int TTesRecordKeyRef::CompareEntries(const uint8_t* keyA, const uint8_t* dataA, const uint8_t* keyB,
                                     const uint8_t* dataB) const {
  return CompareImpl(keyA, nullptr, dataA, nullptr, keyB, dataB, FReader && dataA);
}

int TTesRecordKeyRef::CompareRecords(const TTesRecordValues& a, const TTesRecordValues& b) const {
  std::vector<uint8_t> keyA = BuildKey(a);
  std::vector<uint8_t> keyB = BuildKey(b);
  return CompareBuiltKeys(keyA.data(), a, keyB.data(), b);
}

int TTesRecordKeyRef::CompareBuiltKeys(const uint8_t* keyA, const TTesRecordValues& a, const uint8_t* keyB,
                                       const TTesRecordValues& b) const {
  for (const TColumn& column : FColumns) {
    const uint8_t* partA = keyA + column.Offset;
    const uint8_t* partB = keyB + column.Offset;
    int c = ComparePart(column, partA, partB, 0);
    if (c == 0 && column.Prefix && partA[0] == 0 && partB[0] == 0) {
      c = CompareFull(column, a.at(static_cast<size_t>(column.FieldNo)), b.at(static_cast<size_t>(column.FieldNo)));
    }
    if (c != 0) return column.Descending ? -c : c;
  }
  return 0;
}

// ---- the index ----

TTesBTreeRecordIndex::TTesBTreeRecordIndex(TTesPageManager& pages, TTesIndexDefinition& definition,
                                           const std::vector<TTesIndexField>& fields, TTesRecordReader reader)
    : TTesBTree(pages, FRecordKeyRef, definition.RootPageNo),
      FDefinition(definition),
      FRecordKeyRef(definition.Columns, fields, std::move(reader)) {}

void TTesBTreeRecordIndex::CreateRoot(int32_t session) {
  FDefinition.RootPageNo = CreateTree(session);
}

void TTesBTreeRecordIndex::InsertKey(int32_t session, const TTesRecordValues& record, const TTesRecordID& id) {
  FRecordKeyRef.SetSession(session);
  std::vector<uint8_t> key = FRecordKeyRef.BuildKey(record);
  uint8_t data[TTesRecordID::kSize];
  id.Encode(data);
  const TTesRecordKeyRef::TPreparedKey prepared = FRecordKeyRef.PrepareKey(key.data());
  TTesSearchEntry entry{key.data(), data, &record, nullptr, &prepared};
  Insert(session, entry);
}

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
            complete = collation.AppendSortKey(forms[c], AnsiText(part + 1, column.ValueSize, 0),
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
  const bool inIdOrder = std::is_sorted(records.begin(), records.end(),
                                        [](const auto& a, const auto& b) { return a.first < b.first; });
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
    LoadSorted(session, static_cast<int64_t>(batch.Count),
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

void TTesBTreeRecordIndex::DeleteKey(int32_t session, const TTesRecordValues& record, const TTesRecordID& id) {
  FRecordKeyRef.SetSession(session);
  std::vector<uint8_t> key = FRecordKeyRef.BuildKey(record);
  uint8_t data[TTesRecordID::kSize];
  id.Encode(data);
  const TTesRecordKeyRef::TPreparedKey prepared = FRecordKeyRef.PrepareKey(key.data());
  TTesSearchEntry entry{key.data(), data, &record, nullptr, &prepared};
  TTesKeyPath probe;
  if (!First(session, probe)) RaiseTesError(native::N20250);
  if (!Delete(session, entry)) RaiseTesError(native::N20027);
}

bool TTesBTreeRecordIndex::FindKey(int32_t session, const TTesRecordValues& search,
                                   const std::vector<int32_t>& partialLengths, TTesSearchDirection direction,
                                   TTesRecordID& id, TTesKeyPath& path) {
  FRecordKeyRef.SetSession(session);
  std::vector<uint8_t> key = FRecordKeyRef.BuildKey(search);
  TTesSearchEntry entry{key.data(), nullptr, &search, partialLengths.empty() ? nullptr : &partialLengths};
  TTesSearchResult result = Find(session, entry, direction, path);
  if (result == TTesSearchResult::EmptyPage) return false;
  const TTesKeyPathLevel& leaf = path.Leaf();
  if (leaf.Position < 0 || leaf.Position >= leaf.Count) return false;
  if (direction == TTesSearchDirection::Last && result == TTesSearchResult::NotFound) {
    // Standing on the last entry not after the search, or before the first one.
    std::vector<uint8_t> entryKey;
    std::vector<uint8_t> data;
    ReadEntry(session, path, entryKey, data);
    if (FRecordKeyRef.Compare(entry, entryKey.data(), data.data()) < 0) return false;
  }
  id = RecordIDAt(session, path);
  return true;
}

TTesRecordID TTesBTreeRecordIndex::RecordIDAt(int32_t session, const TTesKeyPath& path) {
  uint8_t data[TTesRecordID::kSize];  // the record key reference's leaf data
  ReadEntryData(session, path, data);
  return TTesRecordID::Decode(data);
}

TTesRecordID TTesBTreeRecordIndex::RecordAtPosition(int32_t session, int64_t ordinal) {
  TTesKeyPath path;
  PathOfPosition(session, ordinal, path);
  return RecordIDAt(session, path);
}

void TTesBTreeRecordIndex::PathOfPosition(int32_t session, int64_t ordinal, TTesKeyPath& path) {
  if (!First(session, path)) RaiseTesError(native::N20074);
  PathAtPosition(session, ordinal, path, &FPositionCache);
}

int64_t TTesBTreeRecordIndex::PositionOfRecord(int32_t session, const TTesKeyPath& path) {
  return PositionOfPath(session, path, &FPositionCache);
}

bool TTesBTreeRecordIndex::KeyExists(int32_t session, const TTesRecordValues& record, const TTesRecordID& except) {
  FRecordKeyRef.SetSession(session);
  std::vector<uint8_t> key = FRecordKeyRef.BuildKey(record);
  const TTesRecordKeyRef::TPreparedKey prepared = FRecordKeyRef.PrepareKey(key.data());
  TTesSearchEntry search{key.data(), nullptr, &record, nullptr, &prepared};
  TTesKeyPath path;
  if (Find(session, search, TTesSearchDirection::First, path) != TTesSearchResult::Found) return false;
  do {
    std::vector<uint8_t> entryKey;
    std::vector<uint8_t> data;
    ReadEntry(session, path, entryKey, data);
    if (FRecordKeyRef.Compare(search, entryKey.data(), data.data()) != 0) return false;
    if (TTesRecordID::Decode(data.data()) != except) return true;
  } while (Next(session, path));
  return false;
}

TTesSearchResult TTesBTreeRecordIndex::FindEntry(int32_t session, const TTesRecordValues& record,
                                                 const TTesRecordID& id, TTesKeyPath& path) {
  FRecordKeyRef.SetSession(session);
  std::vector<uint8_t> key = FRecordKeyRef.BuildKey(record);
  uint8_t data[TTesRecordID::kSize];
  id.Encode(data);
  const TTesRecordKeyRef::TPreparedKey prepared = FRecordKeyRef.PrepareKey(key.data());
  TTesSearchEntry entry{key.data(), data, &record, nullptr, &prepared};
  return Find(session, entry, TTesSearchDirection::First, path);
}

bool TTesBTreeRecordIndex::EntryMatches(int32_t session, const TTesRecordValues& search,
                                        const std::vector<int32_t>& partialLengths, const TTesKeyPath& path) {
  FRecordKeyRef.SetSession(session);
  std::vector<uint8_t> key = FRecordKeyRef.BuildKey(search);
  TTesSearchEntry entry{key.data(), nullptr, &search, partialLengths.empty() ? nullptr : &partialLengths};
  std::vector<uint8_t> entryKey;
  std::vector<uint8_t> data;
  ReadEntry(session, path, entryKey, data);
  return FRecordKeyRef.Compare(entry, entryKey.data(), data.data()) == 0;
}

}  // namespace engine
