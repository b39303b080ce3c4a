/*
 * Strings are interned as bytes in one growing pool, and callers hold pool offsets instead of
 * pointers, so the pool may move when it grows. AddString and Load both end in Append and then
 * Keep: the new bytes go to the end of the pool first, because the hash set compares entries by
 * reading them there, and are cut off again if an equal entry exists. Save refuses a table with
 * unreferenced entries, so RemoveUnused has to run before it, and SavedIndex has meaning only
 * after it. Save and TotalSize share Write, so the counted size follows the same splitting rules
 * as the saved bytes.
 */
#include "export/xls/SST.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

#include "export/xls/BaseRecords.h"
#include "export/xls/XlsError.h"
#include "export/xls/XlsText.h"
#include "platform/core/ByteOrder.h"

namespace exporter {

using platform::ReadU16;
using platform::ReadU32;
using platform::WriteU16;
using platform::WriteU32;

namespace entry {
constexpr size_t Refs = 0, StreamPos = 4, RecordOffset = 8, Index = 10, Header = 14;
// Offsets inside the BIFF8 string.
constexpr size_t Count = 0, Options = 2, Rest = 3;
constexpr uint8_t Wide = 0x01, FarEast = 0x04, Runs = 0x08;
}  // namespace entry

namespace {

// The parts of a BIFF8 string in the pool.
struct TStringParts {
  size_t count;
  uint8_t options;
  size_t headerSize;  // count, options, run count, far-east size
  // Points into the pool, so it dangles once the pool is reallocated; take the parts again after
  // an Append.
  const uint8_t* chars;
  size_t runBytes;
  size_t farEastBytes;
  bool Wide() const { return options & entry::Wide; }
  char16_t Char(size_t i) const {
    return Wide() ? static_cast<char16_t>(ReadU16(chars + 2 * i)) : static_cast<char16_t>(chars[i]);
  }
  const uint8_t* Runs() const { return chars + count * (Wide() ? 2 : 1); }
  const uint8_t* FarEastData() const { return Runs() + runBytes; }
};

// The optional fields shift what follows: the header is 3 bytes for a plain string and 3 + 2 + 4 =
// 9 with both runs and far-east data. The pointer must be at a complete string, since the sizes
// are taken from the bytes themselves.
TStringParts Parts(const uint8_t* s) {
  TStringParts p{};
  p.count = ReadU16(s + entry::Count);
  p.options = s[entry::Options];
  size_t pos = entry::Rest;
  if (p.options & entry::Runs) {
    p.runBytes = 4u * ReadU16(s + pos);
    pos += 2;
  }
  if (p.options & entry::FarEast) {
    p.farEastBytes = ReadU32(s + pos);
    pos += 4;
  }
  p.headerSize = pos;
  p.chars = s + pos;
  return p;
}

// Builds the canonical form that equality depends on: a text IsCompressible accepts is stored
// narrow even if the source file had it wide, so both spellings intern to one entry. The length of
// runs must be a multiple of 4, because the run count is the length divided by 4 while all the
// bytes are appended.
std::vector<uint8_t> BiffForm(std::u16string_view text, const std::vector<uint8_t>& runs,
                              const std::vector<uint8_t>& farEast) {
  if (text.size() > 0xFFFF) RaiseXls(msg::InvalidStringRecord);
  const bool wide = !IsCompressible(text);
  std::vector<uint8_t> b(entry::Rest);
  WriteU16(&b[entry::Count], static_cast<uint16_t>(text.size()));
  uint8_t options = wide ? entry::Wide : 0;
  if (!runs.empty()) options |= entry::Runs;
  if (!farEast.empty()) options |= entry::FarEast;
  b[entry::Options] = options;
  if (!runs.empty()) {
    b.resize(b.size() + 2);
    WriteU16(&b[b.size() - 2], static_cast<uint16_t>(runs.size() / 4));
  }
  if (!farEast.empty()) {
    b.resize(b.size() + 4);
    WriteU32(&b[b.size() - 4], static_cast<uint32_t>(farEast.size()));
  }
  for (char16_t c : text) {
    b.push_back(static_cast<uint8_t>(c & 0xFF));
    if (wide) b.push_back(static_cast<uint8_t>(c >> 8));
  }
  b.insert(b.end(), runs.begin(), runs.end());
  b.insert(b.end(), farEast.begin(), farEast.end());
  return b;
}

// Reads bytes over a record and its continuations; characters switch width at
// every boundary through the option byte the next piece begins with.
class TSegmentCursor {
 public:
  // Keeps pointers to the records' data, so the record must outlive the cursor.
  explicit TSegmentCursor(const TBaseRecord& r) {
    FSegments.push_back(&r.Data());
    for (size_t i = 0; i < r.ContinueCount(); ++i) FSegments.push_back(&r.ContinueAt(i).Data());
  }
  bool AtEnd() {
    SkipEmpty();
    return FSeg >= FSegments.size();
  }
  // Looks without moving. The caller needs this before reading a character, because U8 steps into
  // the next piece silently and would return its option byte as text.
  bool AtBoundary() const { return FSeg < FSegments.size() && FPos == FSegments[FSeg]->size(); }
  void NextSegment() {
    ++FSeg;
    FPos = 0;
  }
  uint8_t U8() {
    SkipEmpty();
    if (FSeg >= FSegments.size()) RaiseXls(msg::ErrorReading);
    return (*FSegments[FSeg])[FPos++];
  }
  uint16_t U16() {
    // The low byte gets its own statement because the operands of | have no fixed evaluation
    // order.
    const uint8_t lo = U8();
    return static_cast<uint16_t>(lo | (U8() << 8));
  }
  uint32_t U32() {
    const uint32_t lo = U16();
    return lo | (static_cast<uint32_t>(U16()) << 16);
  }
  void Bytes(std::vector<uint8_t>& out, size_t n) {
    for (size_t i = 0; i < n; ++i) out.push_back(U8());
  }

 private:
  // A loop, since several empty continuations may follow one another.
  void SkipEmpty() {
    while (FSeg < FSegments.size() && FPos >= FSegments[FSeg]->size()) NextSegment();
  }
  std::vector<const std::vector<uint8_t>*> FSegments;
  size_t FSeg = 0;
  size_t FPos = 0;
};

// Builds the SST and its CONTINUE records piece by piece.
class TSSTRecordWriter {
 public:
  explicit TSSTRecordWriter(TByteSink& sink) : FSink(sink) {}
  void Begin(uint16_t id) {
    FId = id;
    FStart = FSink.Position();
    FData.clear();
  }
  void Flush() { FSink.WriteRecord(FId, FData.data(), FData.size()); }
  void NewContinue() {
    Flush();
    Begin(rid::Continue);
  }
  // The Put methods do not check the room, so callers ask here first; data beyond MaxRecordData
  // would make this unsigned difference wrap.
  size_t Left() const { return MaxRecordData - FData.size(); }
  // Where the next byte will land in the stream, although the record is still buffered; the 4 is
  // the record header of id and length.
  uint64_t StreamPosition() const { return FStart + 4 + FData.size(); }
  size_t RecordOffset() const { return 4 + FData.size(); }
  void Put(const uint8_t* p, size_t n) { FData.insert(FData.end(), p, p + n); }
  void PutU8(uint8_t v) { FData.push_back(v); }
  void PutU16(uint16_t v) {
    PutU8(static_cast<uint8_t>(v & 0xFF));
    PutU8(static_cast<uint8_t>(v >> 8));
  }
  void PutU32(uint32_t v) {
    PutU16(static_cast<uint16_t>(v & 0xFFFF));
    PutU16(static_cast<uint16_t>(v >> 16));
  }
  // Bytes that may only be split at multiples of 4 (formatting runs, far-east data).
  void PutBlocks(const uint8_t* p, size_t n) {
    while (n > 0) {
      // With 10 bytes left and 12 to write, 8 go here; then 2 are left for the remaining 4, which
      // rounds down to 0 and starts a CONTINUE. No option byte is put in front, matching how Load
      // reads runs.
      size_t take = n <= Left() ? n : Left() / 4 * 4;
      if (take == 0) {
        NewContinue();
        continue;
      }
      Put(p, take);
      p += take;
      n -= take;
    }
  }

 private:
  TByteSink& FSink;
  uint16_t FId = rid::SST;
  uint64_t FStart = 0;
  std::vector<uint8_t> FData;
};

}  // namespace

// The 14 header bytes stay out of the hash and the comparison, so changing a reference count or a
// saved position does not disturb the set.
size_t TSST::TEntryHash::operator()(uint32_t e) const {
  const size_t size = FOwner->EntrySize(e) - entry::Header;
  const uint8_t* bytes = FOwner->FPool.data() + e + entry::Header;
  return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

bool TSST::TEntryEqual::operator()(uint32_t a, uint32_t b) const {
  const size_t sa = FOwner->EntrySize(a), sb = FOwner->EntrySize(b);
  if (sa != sb) return false;
  const uint8_t* p = FOwner->FPool.data();
  return std::memcmp(p + a + entry::Header, p + b + entry::Header, sa - entry::Header) == 0;
}

// The set's functors hold this object's address, which is why a copy of the table could not work.
TSST::TSST() : FEntries(0, TEntryHash{this}, TEntryEqual{this}) { FPool.reserve(PoolStep); }

// The length is not stored but derived from the string's own header, so the string bytes must be
// in place before an entry is hashed or compared.
size_t TSST::EntrySize(uint32_t e) const {
  const TStringParts p = Parts(FPool.data() + e + entry::Header);
  return entry::Header + p.headerSize + p.count * (p.Wide() ? 2 : 1) + p.runBytes + p.farEastBytes;
}

uint32_t TSST::Intern(const std::vector<uint8_t>& biff) {
  const uint32_t e = Append(biff.size());
  std::memcpy(FPool.data() + e + entry::Header, biff.data(), biff.size());
  return Keep(e);
}

uint32_t TSST::Append(size_t biffSize) {
  // Entries are 32-bit offsets, so the pool may not grow past what they can address.
  if (FPool.size() + entry::Header + biffSize > 0xFFFFFFFFu) RaiseXls(msg::InvalidStringRecord);
  if (FPool.capacity() < FPool.size() + entry::Header + biffSize)
    FPool.reserve(FPool.capacity() + std::max(PoolStep, entry::Header + biffSize));
  const auto e = static_cast<uint32_t>(FPool.size());
  // The zero fill gives a new entry no references and no saved position.
  FPool.resize(FPool.size() + entry::Header + biffSize, 0);
  return e;
}

// Must be given the entry appended last, as cutting the pool at e drops everything behind it.
// Adding "A" twice: the first takes 14 + 3 + 1 = 18 bytes at 0, the second lands at 18, matches
// entry 0, and the pool shrinks back to 18.
uint32_t TSST::Keep(uint32_t e) {
  auto found = FEntries.find(e);
  if (found != FEntries.end()) {
    FPool.resize(e);
    return *found;
  }
  FEntries.insert(e);
  FOrder.push_back(e);
  return e;
}

uint32_t TSST::AddString(std::u16string_view text) {
  // Straight into the pool, in the form BiffForm gives a string without runs.
  if (text.size() > 0xFFFF) RaiseXls(msg::InvalidStringRecord);
  const bool wide = !IsCompressible(text);
  const uint32_t e = Append(entry::Rest + text.size() * (wide ? 2 : 1));
  uint8_t* b = FPool.data() + e + entry::Header;
  WriteU16(b + entry::Count, static_cast<uint16_t>(text.size()));
  b[entry::Options] = wide ? entry::Wide : 0;
  uint8_t* out = b + entry::Rest;
  for (char16_t c : text) {
    *out++ = static_cast<uint8_t>(c & 0xFF);
    if (wide) *out++ = static_cast<uint8_t>(c >> 8);
  }
  const uint32_t kept = Keep(e);
  // The reference goes to the kept entry; e may already have been cut from the pool.
  AddRef(kept);
  return kept;
}

void TSST::AddRef(uint32_t e) { WriteU32(&FPool[e + entry::Refs], RefCount(e) + 1); }

// Stops at zero and leaves the entry in the table, so the same text can be taken up again until
// RemoveUnused runs.
void TSST::Release(uint32_t e) {
  const uint32_t refs = RefCount(e);
  if (refs > 0) WriteU32(&FPool[e + entry::Refs], refs - 1);
}

uint32_t TSST::RefCount(uint32_t e) const { return ReadU32(&FPool[e + entry::Refs]); }

uint32_t TSST::SavedIndex(uint32_t e) const { return ReadU32(&FPool[e + entry::Index]); }

std::u16string TSST::Text(uint32_t e) const {
  const TStringParts p = Parts(FPool.data() + e + entry::Header);
  std::u16string text(p.count, u'\0');
  for (size_t i = 0; i < p.count; ++i) text[i] = p.Char(i);
  return text;
}

uint64_t TSST::TotalRefs() const {
  uint64_t total = 0;
  for (uint32_t e : FOrder) total += RefCount(e);
  return total;
}

// The set and both lists hold offsets into the pool and have to go with it. Entries still held by
// callers are void afterwards.
void TSST::Clear() {
  FEntries.clear();
  FOrder.clear();
  FLoaded.clear();
  FPool.clear();
}

void TSST::Load(const TBaseRecord& record) {
  TSegmentCursor cur(record);
  cur.U32();  // total references: recounted from the cells
  const uint32_t unique = cur.U32();
  // Summed over the record's continuations once: asked per string, a table of
  // many strings took time in the square of their number.
  const uint64_t recordSize = record.TotalSizeNoHeaders();
  // The count comes from the file, so running out of data ends the loop too.
  for (uint32_t i = 0; i < unique && !cur.AtEnd(); ++i) {
    const uint16_t count = cur.U16();
    const uint8_t options = cur.U8();
    const uint16_t runs = (options & entry::Runs) ? cur.U16() : 0;
    const uint32_t farEastSize = (options & entry::FarEast) ? cur.U32() : 0;
    std::u16string text(count, u'\0');
    bool wide = options & entry::Wide;
    // The boundary is tested before each character, so a string that ends exactly with its record
    // consumes no option byte; its runs then continue directly in the next piece.
    for (size_t k = 0; k < count; ++k) {
      if (cur.AtBoundary()) {
        cur.NextSegment();
        wide = cur.U8() & entry::Wide;
      }
      text[k] = wide ? static_cast<char16_t>(cur.U16()) : static_cast<char16_t>(cur.U8());
    }
    std::vector<uint8_t> runBytes, farEast;
    cur.Bytes(runBytes, 4u * runs);
    // A 32-bit size larger than the whole record cannot be met, so it fails before any byte is
    // copied.
    if (farEastSize > recordSize) RaiseXls(msg::ErrorReading);
    cur.Bytes(farEast, farEastSize);
    // Equal strings in the file share an entry, yet each adds its own element to FLoaded, which
    // keeps the file's indexes intact. Intern takes no reference; that is left to the cells.
    FLoaded.push_back(Intern(BiffForm(text, runBytes, farEast)));
  }
}

uint32_t TSST::LoadedEntry(uint32_t index) const {
  if (index >= FLoaded.size()) RaiseXls(msg::ErrorReading);
  return FLoaded[index];
}

void TSST::EndLoad() { FLoaded.clear(); }

// Run it after loaded cells have taken their references, or it drops their strings. The bytes stay
// in the pool, so the offsets of the other entries do not move.
void TSST::RemoveUnused() {
  std::vector<uint32_t> kept;
  kept.reserve(FOrder.size());
  for (uint32_t e : FOrder) {
    if (RefCount(e) == 0) {
      FEntries.erase(e);
    } else {
      kept.push_back(e);
    }
  }
  FOrder = std::move(kept);
}

// With notePositions false nothing is written into the pool, which lets TotalSize call this on a
// const table, and unreferenced entries are tolerated and counted.
void TSST::Write(TByteSink& sink, bool notePositions) {
  // One walk over the tree; the rest works on the entries in order.
  const std::vector<uint32_t>& order = FOrder;
  uint64_t refs = 0;
  for (uint32_t e : order) refs += RefCount(e);
  TSSTRecordWriter w(sink);
  w.Begin(rid::SST);
  w.PutU32(static_cast<uint32_t>(refs));
  w.PutU32(static_cast<uint32_t>(order.size()));
  uint32_t index = 0;
  for (uint32_t e : order) {
    if (notePositions && RefCount(e) == 0) RaiseXls(msg::InternalSST);
    const uint8_t* s = FPool.data() + e + entry::Header;
    const TStringParts p = Parts(s);
    // A string's header is never split: with little room left it starts anew.
    if (w.Left() < NewRecordBelow) w.NewContinue();
    // Noted after a possible NewContinue, so the position names the record the string really
    // starts in.
    if (notePositions) {
      WriteU32(&FPool[e + entry::StreamPos], static_cast<uint32_t>(w.StreamPosition()));
      WriteU16(&FPool[e + entry::RecordOffset], static_cast<uint16_t>(w.RecordOffset()));
      WriteU32(&FPool[e + entry::Index], index);
    }
    ++index;
    size_t done = 0;
    bool first = true;
    while (true) {
      const size_t left = p.count - done;
      // The first piece has at least 32 bytes left and a header of at most 9, so this cannot go
      // below zero.
      const size_t room = w.Left() - (first ? p.headerSize : 1);
      // A string stored narrow is narrow throughout; a wide one may still have
      // a narrow stretch.
      size_t narrow = p.Wide() ? 0 : std::min(left, room);
      if (p.Wide())
        while (narrow < left && narrow < room && p.Char(done + narrow) < 256) ++narrow;
      const size_t wideFit = std::min(left, room / 2);
      // Picks the width that carries more characters. For a wide string whose first 6 of 20
      // characters are below 256: with 10 bytes of room, 6 narrow beat 5 wide; with 100, all 20 go
      // wide. The width can change only at a new record, so a narrow piece may leave room unused.
      const bool wide = narrow < wideFit;
      const size_t n = wide ? wideFit : narrow;
      if (first) {
        // The piece's option byte says how its characters are stored.
        uint8_t header[entry::Rest + 6];
        std::memcpy(header, s, p.headerSize);
        // The flags for runs and far-east data stay as they are; the width bit describes this
        // piece alone.
        header[entry::Options] = static_cast<uint8_t>((p.options & ~entry::Wide) | (wide ? entry::Wide : 0));
        w.Put(header, p.headerSize);
      } else {
        w.PutU8(wide ? entry::Wide : 0);
      }
      if (!wide && !p.Wide()) {
        w.Put(p.chars + done, n);
      } else {
        for (size_t k = 0; k < n; ++k) {
          const char16_t c = p.Char(done + k);
          if (wide)
            w.PutU16(c);
          else
            w.PutU8(static_cast<uint8_t>(c));
        }
      }
      done += n;
      first = false;
      if (done >= p.count) break;
      w.NewContinue();
    }
    w.PutBlocks(p.Runs(), p.runBytes);
    w.PutBlocks(p.FarEastData(), p.farEastBytes);
  }
  // Also writes the SST of an empty table, holding just the two zero counts.
  w.Flush();

  // EXTSST: where the first string of every bucket starts, for readers that seek.
  const size_t n = order.size();
  // Larger tables get larger buckets: 1000 strings give 1000 / 128 + 1 = 8, and 2000 give 16, so
  // both need 125 items.
  const uint16_t bucket = static_cast<uint16_t>(std::max<size_t>(8, n / 128 + 1));
  std::vector<uint8_t> ext(2);
  WriteU16(&ext[0], bucket);
  for (size_t i = 0; i < n; i += bucket) {
    const uint32_t e = order[i];
    uint8_t item[8] = {};
    // In a counting run these are old or zero positions; only the item's fixed 8 bytes matter
    // then.
    WriteU32(item, ReadU32(&FPool[e + entry::StreamPos]));
    WriteU16(item + 4, ReadU16(&FPool[e + entry::RecordOffset]));
    ext.insert(ext.end(), item, item + 8);
  }
  sink.WriteRecord(rid::ExtSST, ext.data(), ext.size());
}

void TSST::Save(TByteSink& sink) { Write(sink, true); }

uint64_t TSST::TotalSize() const {
  TByteSink counter(true);
  const_cast<TSST*>(this)->Write(counter, false);
  return counter.Position();
}

}  // namespace exporter
