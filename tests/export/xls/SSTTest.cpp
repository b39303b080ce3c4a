// Shared strings: sharing, the 8-bit/16-bit choice per piece, CONTINUE splitting and
// EXTSST, and reading a split table back.
#include <gtest/gtest.h>

#include "RecordTestTools.h"
#include "export/xls/BaseRecords.h"
#include "export/xls/SST.h"
#include "platform/core/ByteOrder.h"

using namespace exporter;
using platform::ReadU16;
using platform::ReadU32;
using xlstest::Records;

namespace {

// Drops unused entries first, since they would otherwise count in the computed size, and then
// compares that size with what Save writes. The prefix puts the table further into the stream; it
// is part of the result, so callers pass the same prefix on to Records.
std::vector<uint8_t> Saved(TSST& sst, size_t prefix = 0) {
  TByteSink sink;
  std::vector<uint8_t> pad(prefix, 0xAA);
  sink.Append(pad.data(), pad.size());
  sst.RemoveUnused();
  const uint64_t expected = sst.TotalSize();
  sst.Save(sink);
  EXPECT_EQ(sink.Position() - prefix, expected) << "the computed size is what is written";
  return sink.Bytes();
}

}  // namespace

// The record opens with two 32-bit numbers: how many references there are in all, then how many
// different texts. Adding a text twice must give 2 and 1.
TEST(XlsSST, EqualTextsShareOneEntry) {
  TSST sst;
  const uint32_t a = sst.AddString(u"Amsterdam");
  const uint32_t b = sst.AddString(u"Amsterdam");
  EXPECT_EQ(a, b);
  EXPECT_EQ(sst.RefCount(a), 2u);
  EXPECT_EQ(sst.Count(), 1u);
  auto recs = Records(Saved(sst));
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].Id, rid::SST);
  EXPECT_EQ(ReadU32(&recs[0].Data[0]), 2u);  // references
  EXPECT_EQ(ReadU32(&recs[0].Data[4]), 1u);  // entries
  EXPECT_EQ(recs[1].Id, rid::ExtSST);
  // Far more references than 16 bits can count stay counted.
  for (int i = 0; i < 70000; ++i) sst.AddRef(a);
  EXPECT_EQ(sst.RefCount(a), 70002u);
  // 2 + 70000 references. A 16-bit counter would have wrapped to 4466.
  EXPECT_EQ(ReadU32(&Records(Saved(sst))[0].Data[0]), 70002u);
}

TEST(XlsSST, UnusedEntriesAreDroppedBeforeSaving) {
  TSST sst;
  const uint32_t gone = sst.AddString(u"gone");
  sst.AddString(u"kept");
  sst.Release(gone);
  auto recs = Records(Saved(sst));
  EXPECT_EQ(sst.Count(), 1u);
  EXPECT_EQ(ReadU32(&recs[0].Data[0]), 1u);
  EXPECT_EQ(ReadU32(&recs[0].Data[4]), 1u);
  // The dropped entry leaves no gap: the text that was added second is saved as number 0.
  EXPECT_EQ(sst.SavedIndex(sst.AddString(u"kept")), 0u);
}

TEST(XlsSST, CharactersAreStoredNarrowUnlessOneIsAbove255) {
  struct TCase {
    std::u16string text;
    uint8_t options;
    size_t bytes;
  } cases[] = {
      {u"Caf\u00e9 \u00ff", 0x00, 6},
      {u"\u20ac 5", 0x01, 6},
      {u"", 0x00, 0},
  };
  for (const auto& c : cases) {
    TSST sst;
    sst.AddString(c.text);
    auto recs = Records(Saved(sst));
    // The 8 bytes are the two counts at the start, the 3 are the string's header: a 16-bit length
    // and the option byte.
    ASSERT_EQ(recs[0].Data.size(), 8 + 3 + c.bytes);
    // The length counts characters, not bytes: the text with the euro sign has 3 characters in 6
    // bytes.
    EXPECT_EQ(ReadU16(&recs[0].Data[8]), c.text.size());
    EXPECT_EQ(recs[0].Data[10], c.options);
  }
}

// After 8 bytes of counts and a 3-byte header, 8213 of the 8224 bytes are left. That is 8213
// narrow characters, or 4106 wide ones with one byte unused. The mixed text breaks at 8200, where
// the first wide character comes, although 13 bytes are still free. Each continuation starts with
// one option byte of its own.
TEST(XlsSST, LongStringsGoOnInContinueRecordsWithTheirOwnOptionByte) {
  struct TCase {
    const char* what;
    std::u16string text;
    size_t firstChars;
    uint8_t firstOptions;
    uint8_t continueOptions;
    size_t continueSize;
  } cases[] = {
      {"10,000 Latin-1", std::u16string(10000, u'x'), 8213, 0x00, 0x00, 1 + 1787},
      {"narrow piece, then wide", std::u16string(8200, u'a') + std::u16string(100, u'\u20ac'), 8200, 0x00, 0x01,
       1 + 200},
      {"all wide", std::u16string(5000, u'\u20ac'), 4106, 0x01, 0x01, 1 + 2 * 894},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TSST sst;
    sst.AddString(c.text);
    auto recs = Records(Saved(sst));
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].Id, rid::SST);
    EXPECT_EQ(recs[0].Data[10], c.firstOptions);
    EXPECT_EQ(recs[0].Data.size(), 11 + c.firstChars * (c.firstOptions ? 2 : 1));
    EXPECT_EQ(recs[1].Id, rid::Continue);
    EXPECT_EQ(recs[1].Data[0], c.continueOptions);
    EXPECT_EQ(recs[1].Data.size(), c.continueSize);
    EXPECT_EQ(recs[2].Id, rid::ExtSST);

    // Read back through the loader: the same text.
    TBaseRecord sstRecord(rid::SST, recs[0].Data);
    // The continuation is attached as a separate record because the loader has to see where the
    // break is: the byte after it is an option byte and not text.
    sstRecord.AddContinue(std::make_unique<TContinueRecord>(rid::Continue, recs[1].Data));
    TSST loaded;
    loaded.Load(sstRecord);
    EXPECT_EQ(loaded.Text(loaded.LoadedEntry(0)), c.text);
  }
}

// With 32 bytes left, the second string puts its 3-byte header and 29 characters into the first
// record and carries on behind an option byte. With 31 left, the record ends early at 8193 bytes
// and the whole string, header included, moves to the CONTINUE.
TEST(XlsSST, AStringStartsInANewContinueWhenFewerThan32BytesAreLeft) {
  struct TCase {
    size_t left;          // bytes left in the SST record after the first string
    size_t sstSize;       // data bytes of the SST record
    size_t continueSize;  // data bytes of the CONTINUE
    bool continueStartsWithHeader;
  } cases[] = {
      {20, 8204, 3 + 8193, true},
      {31, 8193, 3 + 8182, true},
      {32, 8224, 1 + (8181 - 29), false},
      {40, 8224, 1 + (8173 - 37), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    // Chosen so that the first string fills the record up to exactly the wanted rest: for 32 bytes
    // left, 8181 characters.
    const size_t length = 8224 - 8 - 3 - c.left;
    TSST sst;
    sst.AddString(std::u16string(length, u'a'));
    sst.AddString(std::u16string(length, u'b'));  // same size, sorts after the a's
    auto recs = Records(Saved(sst));
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].Data.size(), c.sstSize);
    ASSERT_EQ(recs[1].Id, rid::Continue);
    EXPECT_EQ(recs[1].Data.size(), c.continueSize);
    if (c.continueStartsWithHeader) {
      EXPECT_EQ(ReadU16(&recs[1].Data[0]), length);
      EXPECT_EQ(recs[1].Data[2], 0x00);
      EXPECT_EQ(recs[1].Data[3], 'b');
    } else {
      EXPECT_EQ(recs[1].Data[0], 0x00) << "the option byte of the carried characters";
      EXPECT_EQ(recs[1].Data[1], 'b');
    }
  }
}

TEST(XlsSST, ExtSSTPointsAtTheFirstStringOfEveryBucket) {
  struct TCase {
    int strings;
    uint16_t bucket;
  } cases[] = {{0, 8}, {5, 8}, {2000, 16}, {1100, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strings);
    TSST sst;
    // The last three characters spell out i, so every text is different. The shortest is 5 + 3 = 8
    // characters, which is the lower bound checked below.
    for (int i = 0; i < c.strings; ++i)
      sst.AddString(u"text " + std::u16string(static_cast<size_t>(i % 700), u'z') + char16_t(u'A' + i % 26) +
                    char16_t(u'a' + i / 26 % 26) + char16_t(u'0' + i / 676));
    ASSERT_EQ(sst.Count(), static_cast<size_t>(c.strings));
    // Positions count from the start of the stream. With no prefix, a position counted from the
    // table itself would look right too.
    const size_t prefix = 100;
    const auto bytes = Saved(sst, prefix);
    const auto recs = Records(bytes, prefix);
    const auto& ext = recs.back();
    ASSERT_EQ(ext.Id, rid::ExtSST);
    EXPECT_EQ(ReadU16(&ext.Data[0]), c.bucket);
    // Rounds up, so a last bucket that is only partly full still gets its entry: 1100 strings in
    // nines make 123 buckets, and no strings make none.
    const size_t buckets = (static_cast<size_t>(c.strings) + c.bucket - 1) / c.bucket;
    ASSERT_EQ(ext.Data.size(), 2 + 8 * buckets);
    for (size_t b = 0; b < buckets; ++b) {
      const uint32_t pos = ReadU32(&ext.Data[2 + 8 * b]);
      const uint16_t inRecord = ReadU16(&ext.Data[6 + 8 * b]);
      // The position is that of the string's count, from the start of the stream; the
      // offset is counted from its record's header.
      size_t r = 0;
      while (r + 1 < recs.size() && recs[r + 1].Offset <= pos) ++r;
      // r is the last record that starts at or before the position, so the string may lie in the
      // SST record or in a later CONTINUE.
      EXPECT_EQ(recs[r].Offset + inRecord, pos);
      ASSERT_LT(pos + 1u, bytes.size());
      const size_t entryIndex = b * c.bucket;
      EXPECT_GE(ReadU16(&bytes[pos]), 8u) << "bucket " << b << " entry " << entryIndex;
      // Skips the length and the option byte. These texts are narrow, so a character is one byte,
      // and a string starts only where at least 32 bytes are left, so the five letters are never
      // split.
      EXPECT_EQ(std::string(bytes.begin() + pos + 3, bytes.begin() + pos + 8), "text ");
    }
  }
}
