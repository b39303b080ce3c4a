// The page form of BLOB values and the block stream over a compressed value.
#include <gtest/gtest.h>

#include <random>

#include "engine/storage/Compression.h"
#include "engine/storage/MemoryPageManager.h"
#include "engine/storage/PageHeader.h"
#include "engine/storage/blobs/BlobPages.h"
#include "engine/storage/blobs/CompressedBlobStream.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Crc32.h"
#include "tests/support/TesErrors.h"

namespace engine {
namespace {

using testing::NativeOf;

std::vector<uint8_t> Bytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  // runs of a few symbols: compressible, yet not trivially
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>('a' + random() % 6);
  return bytes;
}

TTesStoredBlob Plain(const std::vector<uint8_t>& bytes) { return TTesStoredBlob{0, bytes.size(), bytes}; }

class BlobPagesTest : public ::testing::Test {
 protected:
  BlobPagesTest() : FIndex(FPages), FBlobs(FPages, FIndex) { FIndex.CreateTree(0); }

  TTesMemoryPageManager FPages;
  TTesBTreeBlobPageIndex FIndex;
  TTesBlobPages FBlobs;
};

// With 4096-byte pages (data area 4056) 4031 stored bytes are small and 4032
// large; a large value whose data ends at a page end puts its list on a page of
// its own, one that ends four bytes earlier puts it after the data.
TEST_F(BlobPagesTest, SizesAtTheLimitsLandWhereTheLayoutSays) {
  struct TCase {
    size_t Size;
    bool Small;
    size_t Pages;
  } cases[] = {
      {1, true, 1},
      {4031, true, 1},
      {4032, false, 2},
      {4024 + 4056 - 8, false, 2},  // room for the two list entries after the data
      {4024 + 4056 - 4, false, 3},  // room for one: the list goes on in a page of its own
      {4024 + 4056, false, 3},      // data ends exactly at the page end
      {300000, false, 75},
  };
  for (const TCase& c : cases) {
    const std::vector<uint8_t> bytes = Bytes(c.Size, static_cast<uint32_t>(c.Size));
    const TTesBlobReference reference = FBlobs.Store(0, Plain(bytes));
    EXPECT_EQ(reference.Id != -1, c.Small) << c.Size;
    EXPECT_EQ(FBlobs.PagesOf(0, reference).size(), c.Pages) << c.Size;
    const TTesStoredBlob loaded = FBlobs.Load(0, reference);
    EXPECT_EQ(loaded.Bytes, bytes) << c.Size;
    EXPECT_EQ(loaded.UncompressedSize, c.Size);
    EXPECT_TRUE(FBlobs.Check(0, "t", {reference}, nullptr).empty()) << c.Size;
    FBlobs.Delete(0, reference);
  }
  EXPECT_EQ(FIndex.FirstPage(0), -1);
}

TEST_F(BlobPagesTest, SmallValuesShareAPageUntilTheLastOneGoes) {
  const TTesBlobReference a = FBlobs.Store(0, Plain(Bytes(100, 1)));
  const TTesBlobReference b = FBlobs.Store(0, Plain(Bytes(200, 2)));
  const TTesBlobReference c = FBlobs.Store(0, Plain(Bytes(300, 3)));
  ASSERT_EQ(a.PageNo, b.PageNo);
  ASSERT_EQ(a.PageNo, c.PageNo);
  EXPECT_EQ(FIndex.PageCount(0, a.PageNo), 100 + 200 + 300 + 3 * 22);
  // deleting the middle one shifts the last one down; ids stay
  FBlobs.Delete(0, b);
  EXPECT_EQ(FBlobs.Load(0, c).Bytes, Bytes(300, 3));
  EXPECT_EQ(FBlobs.Load(0, a).Bytes, Bytes(100, 1));
  EXPECT_EQ(NativeOf([&] { FBlobs.Load(0, b); }), 20171);
  EXPECT_EQ(FIndex.PageCount(0, a.PageNo), 100 + 300 + 2 * 22);
  // a new value takes an id no other entry of the page has
  const TTesBlobReference d = FBlobs.Store(0, Plain(Bytes(50, 4)));
  EXPECT_EQ(d.PageNo, a.PageNo);
  EXPECT_NE(d.Id, a.Id);
  EXPECT_NE(d.Id, c.Id);
  EXPECT_TRUE(FBlobs.Check(0, "t", {a, c, d}, nullptr).empty());
  // a value no record names is reported
  EXPECT_EQ(FBlobs.Check(0, "t", {a, c}, nullptr).size(), 1u);
  FBlobs.Delete(0, a);
  FBlobs.Delete(0, c);
  FBlobs.Delete(0, d);
  EXPECT_EQ(FIndex.PageCount(0, a.PageNo), -1);
  EXPECT_EQ(FIndex.FirstPage(0), -1);
}

TEST_F(BlobPagesTest, FullPagesMakeNewOnes) {
  std::vector<TTesBlobReference> references;
  for (int i = 0; i < 10; ++i) references.push_back(FBlobs.Store(0, Plain(Bytes(1500, static_cast<uint32_t>(i)))));
  std::set<int32_t> pages;
  for (const TTesBlobReference& r : references) pages.insert(r.PageNo);
  EXPECT_EQ(pages.size(), 5u);  // two of 1522 bytes fit a page, three do not
  for (int i = 0; i < 10; ++i) EXPECT_EQ(FBlobs.Load(0, references[i]).Bytes, Bytes(1500, static_cast<uint32_t>(i)));
  EXPECT_TRUE(FBlobs.Check(0, "t", references, nullptr).empty());
}

// Id 255 was once given to large values: the page decides which reading comes
// first, and the other one is tried when it fails.
TEST_F(BlobPagesTest, Id255ReadsAsLargeOrSmallByWhatThePageHolds) {
  const std::vector<uint8_t> large = Bytes(9000, 7);
  const TTesBlobReference stored = FBlobs.Store(0, Plain(large));
  EXPECT_EQ(FBlobs.Load(0, TTesBlobReference{stored.PageNo, 255}).Bytes, large);

  const std::vector<uint8_t> small = Bytes(40, 8);
  const TTesBlobReference entry = FBlobs.Store(0, Plain(small));
  {
    TTesPageGuard page = FPages.FetchPage(0, entry.PageNo, kTesAnyPageType);
    platform::WriteLE<int16_t>(page.Buffer() + TTesPageHeader::kSize + 2, 255);
    page.MarkDirty();
  }
  EXPECT_EQ(FBlobs.Load(0, TTesBlobReference{entry.PageNo, 255}).Bytes, small);
}

// A large value's header that claims more than its pages hold is refused
// before anything of its size is allocated.
TEST_F(BlobPagesTest, ADamagedLargeHeaderIsRefused) {
  const TTesBlobReference stored = FBlobs.Store(0, Plain(Bytes(9000, 9)));
  {
    TTesPageGuard page = FPages.FetchPage(0, stored.PageNo, kTesAnyPageType);
    platform::WriteU64(page.Buffer() + TTesPageHeader::kSize + 6, uint64_t{1} << 40);
    page.MarkDirty();
  }
  EXPECT_EQ(NativeOf([&] { FBlobs.Load(0, stored); }), 20248);
  EXPECT_EQ(FBlobs.Check(0, "t", {stored}, nullptr).size(), 1u);
}

// ---- the block stream ------------------------------------------------------------------------

struct TAlgorithm {
  uint8_t Algorithm;
  uint8_t Mode;
};
const TAlgorithm kAlgorithms[] = {{caNone, 0}, {caZlib, 1}, {caZlib, 9}, {caBzip, 1}, {caBzip, 9}};

// Random writes, reads and size changes against a plain copy; the stored form
// read again gives the same value, and only whole blocks of the block size but
// the last.
TEST(CompressedBlobStreamTest, BehavesAsAPlainCopyUnderEveryAlgorithm) {
  for (const TAlgorithm& a : kAlgorithms) {
    std::mt19937 random(a.Algorithm * 10 + a.Mode);
    constexpr uint32_t kBlock = 4096;
    TTesCompressedBLOBStream stream(a.Algorithm, a.Mode, kBlock, TTesStoredBlob{});
    std::vector<uint8_t> model;
    for (int step = 0; step < 60; ++step) {
      const uint32_t dice = random() % 10;
      if (dice < 6) {
        const size_t at = random() % (model.size() + 2000);
        const std::vector<uint8_t> bytes = Bytes(random() % 9000, random());
        stream.Seek(static_cast<int64_t>(at));
        stream.Write(bytes.data(), bytes.size());
        if (model.size() < at + bytes.size()) model.resize(at + bytes.size());
        std::copy(bytes.begin(), bytes.end(), model.begin() + static_cast<ptrdiff_t>(at));
      } else if (dice < 8) {
        const size_t size = random() % (model.size() + 5000);
        stream.SetSize(size);
        model.resize(size);
      } else {
        const size_t at = model.empty() ? 0 : random() % model.size();
        std::vector<uint8_t> read(random() % 10000);
        stream.Seek(static_cast<int64_t>(at));
        read.resize(stream.Read(read.data(), read.size()));
        const size_t expected = std::min(read.capacity(), model.size() - std::min(at, model.size()));
        ASSERT_EQ(read.size(), std::min(expected, read.size()));
        ASSERT_TRUE(std::equal(read.begin(), read.end(), model.begin() + static_cast<ptrdiff_t>(at)))
            << int(a.Algorithm) << " step " << step;
      }
      ASSERT_EQ(stream.Size(), model.size());
    }
    const TTesStoredBlob stored = stream.Stored();
    EXPECT_EQ(stored.UncompressedSize, model.size());
    EXPECT_EQ(TTesCompressedBLOBStream::Decode(a.Algorithm, stored), model) << int(a.Algorithm);
    if (a.Algorithm != caNone) {
      EXPECT_EQ(stored.BlockCount, (model.size() + kBlock - 1) / kBlock);
      EXPECT_GT(stream.CompressionRatio(), 30.0) << int(a.Algorithm);
    }
    TTesCompressedBLOBStream again(a.Algorithm, a.Mode, kBlock, stored);
    std::vector<uint8_t> all(model.size());
    EXPECT_EQ(again.Read(all.data(), all.size()), model.size());
    EXPECT_EQ(all, model);
  }
}

// A damaged block fails with its own number and nothing of it is returned.
TEST(CompressedBlobStreamTest, ADamagedBlockFailsWithItsNumber) {
  const std::vector<uint8_t> value = Bytes(20000, 11);
  const TTesStoredBlob good = TTesCompressedBLOBStream::Encode(caZlib, 6, 8192, value);
  ASSERT_EQ(good.BlockCount, 3u);
  struct TCase {
    const char* What;
    std::function<void(TTesStoredBlob&)> Damage;
    int32_t Native;
  } cases[] = {
      {"compressed bytes", [](TTesStoredBlob& s) { s.Bytes[30] ^= 0x55; }, 10087},
      {"uncompressed size", [](TTesStoredBlob& s) { platform::WriteU32(s.Bytes.data() + 4, 8000); }, 10088},
      {"checksum", [](TTesStoredBlob& s) { platform::WriteU32(s.Bytes.data() + 8, 1234); }, 10089},
      {"cut short", [](TTesStoredBlob& s) { s.Bytes.resize(s.Bytes.size() - 5); }, 10082},
      {"block count", [](TTesStoredBlob& s) { s.BlockCount = 9; }, 10081},
  };
  for (const TCase& c : cases) {
    TTesStoredBlob damaged = good;
    c.Damage(damaged);
    EXPECT_EQ(NativeOf([&] { TTesCompressedBLOBStream::Decode(caZlib, damaged); }), c.Native) << c.What;
  }
  EXPECT_EQ(NativeOf([&] { TTesCompressedBLOBStream(caZlib, 6, 0, good); }), 20149);
}

// The block header carries the engine's CRC of the plain bytes, block by block.
TEST(CompressedBlobStreamTest, BlockHeadersCarryTheEngineCrc) {
  const std::vector<uint8_t> value = Bytes(20001, 12);
  const TTesStoredBlob stored = TTesCompressedBLOBStream::Encode(caBzip, 1, 8192, value);
  size_t at = 0;
  for (uint32_t b = 0; b < stored.BlockCount; ++b) {
    const auto header = TTesCompressedBlockHeader::Decode(stored.Bytes.data() + at);
    EXPECT_EQ(header.Crc32, platform::Crc32(value.data() + b * 8192, header.UncompressedSize)) << b;
    EXPECT_EQ(header.BlockLength, header.CompressedSize + 20u);
    at += header.BlockLength;
  }
  EXPECT_EQ(at, stored.Bytes.size());
}

}  // namespace
}  // namespace engine
