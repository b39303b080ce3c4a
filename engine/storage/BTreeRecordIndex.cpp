// The keys of a table index and its keyed operations (see BTreeRecordIndex.h):
// building a key from field values, comparing keys part by part (settling tied
// prefixes with the full values), inserting, deleting and finding entries. The
// bottom-up build of a whole index is in BTreeRecordIndexSort.cpp.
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

namespace engine {

namespace {

// Keeps a comparison result to -1, 0 or 1, so that negating it for a descending column cannot
// overflow.
int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// limit counts 16-bit units while size counts bytes, and a limit of 0 or less means no limit: size
// 22 with limit 3 reads at most 3 of the 11 units. The first zero unit ends the text earlier.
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

// Widens to 64 bits so that signed and unsigned types can share one comparison: the btCardinal
// bytes FF FF FF FF become 4294967295, not -1. A type classed as Integer needs its own case here,
// because the default gives 0 and all its values would tie.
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

// The result points into value and copies nothing, so the buffer must outlive it. The search for a
// zero stops at the bound, so text that fills its part needs no terminator, and a limit above size
// is cut to size.
std::string_view AnsiKeyText(const uint8_t* value, int32_t size, int32_t limit) {
  const char* text = reinterpret_cast<const char*>(value);
  const size_t bound = static_cast<size_t>(limit > 0 ? std::min(size, limit) : size);
  const void* end = std::memchr(text, 0, bound);
  return {text, end ? static_cast<size_t>(static_cast<const char*>(end) - text) : bound};
}

// Lays the parts out in column order. A text field of memory size 51 with Length 20 becomes a
// prefix part of 1 + 22 bytes at offset 0; a 4-byte integer after it is kept whole in 1 + 4 bytes
// at offset 23, and the key size is 28.
TTesRecordKeyRef::TTesRecordKeyRef(const std::vector<TTesIndexColumnDef>& columns,
                                   const std::vector<TTesIndexField>& fields, TTesRecordReader reader, int32_t session)
    : FReader(std::move(reader)), FSession(session) {
  int32_t offset = 0;
  for (const TTesIndexColumnDef& def : columns) {
    auto field = std::find_if(fields.begin(), fields.end(),
                              [&](const TTesIndexField& f) { return platform::SameName(f.Name, def.FieldName); });
    if (field == fields.end()) RaiseTesError(native::N20043, def.FieldName);
    if (field->DataType == btBlob || IsMemoBase(field->DataType)) RaiseTesError(native::N20295, def.FieldName);
    TColumn column;
    // The position in fields is also used to index TTesRecordValues, so records must list their
    // values in the same order as fields.
    column.FieldNo = static_cast<int>(field - fields.begin());
    column.DataType = field->DataType;
    column.MemorySize = field->MemorySize;
    column.Descending = def.Descending;
    column.CaseInsensitive = def.CaseInsensitive;
    column.Prefix = def.Length < field->MemorySize;
    // The two extra bytes stay zero in a built key, which ends a full prefix for 8-bit text as
    // well as for 16-bit text.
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

// The key starts out all zero, so short values, NULL parts and prefix terminators need no padding
// step. A record with fewer values than a column's FieldNo makes at() throw.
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
      // Only the copy is converted, so the caller's record keeps its type. The copy lives to the
      // end of this pass of the loop, as long as stored points to it.
      converted.ConvertTo(column.DataType);
      stored = &converted;
    }
    const std::vector<uint8_t>& data = stored->Data();
    // A prefix part leaves its last two bytes out of the copy: with Length 20, ValueSize is 22 and
    // at most 20 bytes of the value are taken.
    int32_t room = column.Prefix ? column.ValueSize - 2 : column.ValueSize;
    std::memcpy(part + 1, data.data(), std::min<size_t>(data.size(), static_cast<size_t>(room)));
  }
  return key;
}

// Only 8-bit text parts that are not NULL become Ready; CompareImpl sends the others through
// ComparePart. The probe covers the whole part, which is why CompareImpl uses it only when the
// partial length is 0.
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
    prepared[i].Probe = collation.PrepareAnsi(AnsiKeyText(part + 1, column.ValueSize, 0), codePage);
  }
  return prepared;
}

// Tells whether the value may go on beyond its prefix. With a prefix length of 5, "abcde" fills it
// and "abcd" does not. Types other than text have no terminator to look for, so they count as
// filled. Valid only for Prefix columns, since it takes 2 off ValueSize.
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

// Gives the ascending order of one part; CompareImpl and CompareBuiltKeys apply Descending
// afterwards. Two NULLs tie, and a NULL comes before a value. A partial of 0 compares the whole
// part; otherwise it limits 8-bit text in bytes and wide text in 16-bit units.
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
      const std::string_view x = AnsiKeyText(valueA, size, partial);
      const std::string_view y = AnsiKeyText(valueB, size, partial);
      // Identical text is identical under any collation; low-cardinality
      // columns compare equal values most of the time.
      if (x == y) return 0;
      return Sign(platform::UserCollation().CompareAnsi(x, y, column.CaseInsensitive));
    }
    case TColumn::TKind::Wide:
      // Identical bytes settle equality without building two strings. Different bytes prove
      // nothing, as the collation may still call the texts equal.
      if (std::memcmp(valueA, valueB, static_cast<size_t>(size)) == 0) return 0;
      return Sign(platform::UserCollation().CompareWide(WideText(valueA, size, partial),
                                                        WideText(valueB, size, partial), column.CaseInsensitive));
    case TColumn::TKind::Integer: {
      const int64_t x = SignedValue(type, valueA);
      const int64_t y = SignedValue(type, valueB);
      // Compared rather than subtracted, because the difference of two 64-bit values can overflow
      // and would not fit an int.
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case TColumn::TKind::Other: break;
  }
  TTesVariant x;
  TTesVariant y;
  // The two zero bytes that end a prefix part are not part of the value and are left out.
  int32_t valueSize = column.Prefix ? size - 2 : size;
  x.SetFromBuffer(type, valueA, valueSize);
  y.SetFromBuffer(type, valueB, valueSize);
  return OrderOf(x.Compare(y, column.CaseInsensitive, partial));
}

int TTesRecordKeyRef::CompareFull(const TColumn& column, const TTesVariant& a, const TTesVariant& b) const {
  return OrderOf(a.Compare(b, column.CaseInsensitive));
}

// The first column that differs decides; when all tie, the RecordIDs do. Side A is a search or a
// stored entry, side B a stored entry. valuesA holds A's full values when the caller has them,
// while fetchA allows them to be read through dataA, which must then not be null. kNeedsLeafData
// is returned when the answer depends on B's RecordID and dataB is null.
int TTesRecordKeyRef::CompareImpl(const uint8_t* keyA, const TTesRecordValues* valuesA, const uint8_t* dataA,
                                  const std::vector<int32_t>* partial, const uint8_t* keyB, const uint8_t* dataB,
                                  bool fetchA, const TPreparedKey* prepared) const {
  TTesRecordValues fetched;
  // B's record is read at most once per comparison, however many prefix columns tie.
  bool haveFetched = false;
  TTesRecordValues fetchedA;
  for (size_t i = 0; i < FColumns.size(); ++i) {
    const TColumn& column = FColumns[i];
    // Columns beyond the end of the partial list are compared whole.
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
        // A Ready part is never NULL, so a NULL on the other side sorts before it.
        c = 1;
      } else {
        const platform::TCollation::TAnsiProbe& probe = (*prepared)[i].Probe;
        const std::string_view y = AnsiKeyText(partB + 1, column.ValueSize, 0);
        c = probe.Text() == y ? 0 : Sign(prepared->Collation->CompareAnsi(probe, y, column.CaseInsensitive));
        // A part fills its prefix when no zero byte ends its text before the prefix length.
        const size_t length = static_cast<size_t>(column.ValueSize - 2);
        // Worked out only on a tie, from text lengths already known, which spares the scans in
        // Saturated. With ValueSize 22, a text of 20 bytes or more fills the prefix.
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
      // Without B's RecordID its record cannot be read, and reporting a tie here would let later
      // columns decide wrongly.
      if (!dataB) return kNeedsLeafData;
      // Without a reader the tied prefixes count as equal and the next column is compared.
      if (FReader) {
        if (!valuesA) {
          FReader(FSession, TTesRecordID::Decode(dataA), fetchedA);
          // Later tied columns find valuesA set and do not read A's record again.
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
    // The reversal comes after the full values have been compared, so it covers prefix and full
    // results alike. It also puts NULLs last in a descending column.
    if (c != 0) return column.Descending ? -c : c;
  }
  // A search without a RecordID matches every entry with an equal key; FindKey and KeyExists
  // depend on this.
  if (!dataA) return 0;
  if (!dataB) return kNeedsLeafData;
  // RecordIDs order upwards even when the columns are descending.
  TTesRecordID x = TTesRecordID::Decode(dataA);
  TTesRecordID y = TTesRecordID::Decode(dataB);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The casts are unchecked: Values must point to a TTesRecordValues and Prepared to a TPreparedKey
// made from the same key. A's record is never fetched here, so a search without Values leaves tied
// prefixes as ties.
int TTesRecordKeyRef::Compare(const TTesSearchEntry& search, const uint8_t* key, const uint8_t* data) const {
  return CompareImpl(search.Key, static_cast<const TTesRecordValues*>(search.Values), search.Data,
                     search.PartialLengths, key, data, false, static_cast<const TPreparedKey*>(search.Prepared));
}

// Neither entry comes with its values, so a tie of filled prefixes reads both records through the
// reader. Without a reader or dataA, the prefixes alone are compared.
int TTesRecordKeyRef::CompareEntries(const uint8_t* keyA, const uint8_t* dataA, const uint8_t* keyB,
                                     const uint8_t* dataB) const {
  return CompareImpl(keyA, nullptr, dataA, nullptr, keyB, dataB, FReader && dataA);
}

int TTesRecordKeyRef::CompareRecords(const TTesRecordValues& a, const TTesRecordValues& b) const {
  std::vector<uint8_t> keyA = BuildKey(a);
  std::vector<uint8_t> keyB = BuildKey(b);
  return CompareBuiltKeys(keyA.data(), a, keyB.data(), b);
}

// Both records are at hand, so every prefix tie goes straight to the full values with no test for
// a filled prefix. RecordIDs take no part, so two records with equal fields give 0.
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

// FDefinition is a reference, so the new root page number lands in the caller's definition, which
// must outlive the index.
void TTesBTreeRecordIndex::CreateRoot(int32_t session) { FDefinition.RootPageNo = CreateTree(session); }

// The session is set first because comparisons during the descent may read records under it. The
// entry only points to key, data, record and prepared, so they must all stay alive until Insert
// returns. Uniqueness is not checked here; a caller that needs it asks KeyExists beforehand.
void TTesBTreeRecordIndex::InsertKey(int32_t session, const TTesRecordValues& record, const TTesRecordID& id) {
  FRecordKeyRef.SetSession(session);
  std::vector<uint8_t> key = FRecordKeyRef.BuildKey(record);
  uint8_t data[TTesRecordID::kSize];
  id.Encode(data);
  const TTesRecordKeyRef::TPreparedKey prepared = FRecordKeyRef.PrepareKey(key.data());
  TTesSearchEntry entry{key.data(), data, &record, nullptr, &prepared};
  Insert(session, entry);
}

// record must hold the values the entry was inserted with, since the key is rebuilt from them;
// after an update that means the old version.
void TTesBTreeRecordIndex::DeleteKey(int32_t session, const TTesRecordValues& record, const TTesRecordID& id) {
  FRecordKeyRef.SetSession(session);
  std::vector<uint8_t> key = FRecordKeyRef.BuildKey(record);
  uint8_t data[TTesRecordID::kSize];
  id.Encode(data);
  const TTesRecordKeyRef::TPreparedKey prepared = FRecordKeyRef.PrepareKey(key.data());
  TTesSearchEntry entry{key.data(), data, &record, nullptr, &prepared};
  TTesKeyPath probe;
  // Probing for a first entry serves only to tell an empty index (20250) from a missing entry
  // (20027).
  if (!First(session, probe)) RaiseTesError(native::N20250);
  if (!Delete(session, entry)) RaiseTesError(native::N20027);
}

bool TTesBTreeRecordIndex::FindKey(int32_t session, const TTesRecordValues& search,
                                   const std::vector<int32_t>& partialLengths, TTesSearchDirection direction,
                                   TTesRecordID& id, TTesKeyPath& path) {
  FRecordKeyRef.SetSession(session);
  std::vector<uint8_t> key = FRecordKeyRef.BuildKey(search);
  // With no RecordID in the entry, all records with an equal key tie, and direction picks the
  // first or last of them.
  TTesSearchEntry entry{key.data(), nullptr, &search, partialLengths.empty() ? nullptr : &partialLengths};
  TTesSearchResult result = Find(session, entry, direction, path);
  if (result == TTesSearchResult::EmptyPage) return false;
  const TTesKeyPathLevel& leaf = path.Leaf();
  // A position outside the leaf means there is no nearest entry on the wanted side.
  if (leaf.Position < 0 || leaf.Position >= leaf.Count) return false;
  if (direction == TTesSearchDirection::Last && result == TTesSearchResult::NotFound) {
    // Standing on the last entry not after the search, or before the first one.
    std::vector<uint8_t> entryKey;
    std::vector<uint8_t> data;
    ReadEntry(session, path, entryKey, data);
    // With keys 10, 20 and 30, a Last search for 25 stands on 20, compares above it and succeeds.
    // A search for 5 compares below the entry it stands on, so nothing lies before it.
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

// PositionOfRecord passes the same FPositionCache, so the two share the remembered position.
void TTesBTreeRecordIndex::PathOfPosition(int32_t session, int64_t ordinal, TTesKeyPath& path) {
  if (!First(session, path)) RaiseTesError(native::N20074);
  PathAtPosition(session, ordinal, path, &FPositionCache);
}

int64_t TTesBTreeRecordIndex::PositionOfRecord(int32_t session, const TTesKeyPath& path) {
  return PositionOfPath(session, path, &FPositionCache);
}

// Finds the first entry with an equal key and walks the run of equals. For entries (7, A), (7, B),
// (9, C) and except A, it passes A and returns true at B; without B it stops at 9 and returns
// false. NULLs tie in ComparePart, so two records with NULL keys count as equal.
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

// The entry carries the RecordID, so among equal keys only that record's own entry is Found. An
// empty index is reported through the result, not raised as in DeleteKey.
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

// Applies the comparison FindKey searches with, so given the same search and partialLengths it can
// tell whether FindKey hit an equal entry or only the nearest one. The path must stand on an
// entry.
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
