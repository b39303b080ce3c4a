// Buffer compression with zlib and bzip2, checked against Python's zlib and bz2
// modules as independent readers and writers of both formats.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "MetadataTestSupport.h"
#include "engine/storage/Compression.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Crc32.h"

namespace engine::test {
namespace {

// The standard fixes the output of mt19937 for a given seed, so a failing case comes back with the
// same bytes on each run. The cast keeps the low eight bits of each 32-bit draw.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(generator());
  return bytes;
}

// Repeats one line of text and stops at exactly size bytes, in mid-line if need be. The line has
// 63 characters, so a size of 100 gives one whole line and the first 37 characters of the next.
// The repetition is what lets the callers expect a strong reduction.
std::vector<uint8_t> TextBytes(size_t size) {
  const std::string line = "Marvane Office Supplies, 12 Harbour Street, 1012 AB Amsterdam\r\n";
  std::vector<uint8_t> bytes;
  while (bytes.size() < size) bytes.push_back(static_cast<uint8_t>(line[bytes.size() % line.size()]));
  return bytes;
}

// Random picks the input: RandomBytes, which hardly compresses, or TextBytes, which must shrink to
// less than a quarter once it is large enough.
struct TRoundTripCase {
  uint8_t Algorithm;
  uint8_t Mode;
  size_t Size;
  bool Random;
};

// Builds 43 cases: 18 from the modes, 24 from the sizes and one for zlib level 0. Each is packed
// once and unpacked three times with different expected sizes.
TEST(Compression, RoundTripsBothLibrariesAtEveryModeAndSize) {
  std::vector<TRoundTripCase> cases;
  for (uint8_t mode = 1; mode <= 9; ++mode) {
    cases.push_back({caZlib, mode, 70000, false});
    cases.push_back({caBzip, mode, 70000, false});
  }
  // Random data goes through the lowest of these modes and text through the highest, so both
  // libraries meet input that grows as well as input that collapses, from one byte up.
  for (uint8_t algorithm : {caZlib, caBzip}) {
    for (size_t size : {size_t{1}, size_t{255}, size_t{256}, size_t{10000}, size_t{10001}, size_t{300000}}) {
      cases.push_back({algorithm, 1, size, true});
      cases.push_back({algorithm, 9, size, false});
    }
  }
  // Mode 0 is added for zlib alone, because bzip2 has no such level and CompressBuffer refuses it
  // there.
  cases.push_back({caZlib, 0, 5000, true});  // level 0: stored deflate blocks
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "alg " << int(c.Algorithm) << " mode " << int(c.Mode) << " size " << c.Size
                                      << (c.Random ? " random" : " text"));
    // The size doubles as the seed, so both algorithms get identical random bytes at a given size.
    const auto input = c.Random ? RandomBytes(c.Size, static_cast<uint32_t>(c.Size)) : TextBytes(c.Size);
    std::vector<uint8_t> packed;
    ASSERT_TRUE(CompressBuffer(c.Algorithm, c.Mode, input.data(), input.size(), packed));
    // Small inputs are left out because the stream's header and trailer outweigh the gain: a
    // single byte grows when packed. At 10000 bytes the text must come out below 2500.
    if (!c.Random && c.Size >= 10000) {
      EXPECT_LT(packed.size(), input.size() / 4);
    }
    // The expected size is a hint, not a limit. The true size, 0 for unknown and a far too small 1
    // must all give the full output, so with 300000 bytes and a hint of 1 the output has to grow
    // well past the hint.
    for (size_t expected : {c.Size, size_t{0}, size_t{1}}) {
      std::vector<uint8_t> unpacked;
      ASSERT_TRUE(DecompressBuffer(c.Algorithm, packed.data(), packed.size(), expected, unpacked));
      EXPECT_EQ(unpacked, input);
    }
  }
}

TEST(Compression, StreamsCarryTheirLibraryHeaders) {
  const auto input = TextBytes(1000);
  std::vector<uint8_t> packed;
  ASSERT_TRUE(CompressBuffer(caZlib, 1, input.data(), input.size(), packed));
  EXPECT_EQ(packed[0], 0x78);  // deflate, 32K window
  EXPECT_EQ(packed[1], 0x01);  // fastest level, header check bits
  // Packs into the vector that still holds the zlib stream. The check of the first four bytes
  // below passes only if the old content is replaced, not appended to.
  ASSERT_TRUE(CompressBuffer(caBzip, 7, input.data(), input.size(), packed));
  // A bzip2 stream starts with "BZh" and the block size digit, so mode 7 must show up as '7'.
  EXPECT_EQ(std::string(packed.begin(), packed.begin() + 4), "BZh7");
}

TEST(Compression, RefusesWhatItCannotCompress) {
  const auto input = TextBytes(100);
  struct TCase {
    uint8_t Algorithm;
    uint8_t Mode;
    size_t Size;
  };
  // Covers no algorithm, unknown algorithm numbers, empty input and modes just outside 1 to 9.
  // Zlib with mode 0 is missing on purpose, as that pair is valid and is round-tripped above.
  const TCase cases[] = {
      {caNone, 1, 100}, {caZlib, 1, 0},   {caBzip, 1, 0}, {caZlib, 10, 100}, {caBzip, 0, 100}, {caBzip, 10, 100},
      {caPPM, 0, 100},  {caPPM, 10, 100}, {caPPM, 1, 0},  {4, 1, 100},       {255, 1, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "alg " << int(c.Algorithm) << " mode " << int(c.Mode) << " size " << c.Size);
    // Starts with three bytes in it, so that the check for an empty vector proves a refusal clears
    // the output.
    std::vector<uint8_t> packed{1, 2, 3};
    // The pointer is valid even where the size is 0, so those refusals come from the size and not
    // from a null pointer.
    EXPECT_FALSE(CompressBuffer(c.Algorithm, c.Mode, input.data(), c.Size, packed));
    EXPECT_TRUE(packed.empty());
  }
}

TEST(Compression, RefusesDamagedCutAndForeignStreams) {
  // Random input keeps the packed stream near 5000 bytes, so its middle lies in the compressed
  // data and not in a header or trailer.
  const auto input = RandomBytes(5000, 7);
  for (uint8_t algorithm : {caZlib, caBzip}) {
    SCOPED_TRACE(int(algorithm));
    std::vector<uint8_t> packed;
    ASSERT_TRUE(CompressBuffer(algorithm, 5, input.data(), input.size(), packed));
    std::vector<uint8_t> out;
    // Every cut short of the end, and the empty stream.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{4}, packed.size() / 2, packed.size() - 1}) {
      // A cut of 4 leaves bzip2 with just its "BZh5" header. A cut one byte short costs zlib the
      // last byte of its checksum, so data that is otherwise complete must still be refused.
      EXPECT_FALSE(DecompressBuffer(algorithm, packed.data(), cut, input.size(), out)) << "cut " << cut;
      EXPECT_TRUE(out.empty());
    }
    auto damaged = packed;
    damaged[damaged.size() / 2] ^= 0x5A;
    damaged[damaged.size() - 2] ^= 0xFF;  // inside the checksum trailer
    EXPECT_FALSE(DecompressBuffer(algorithm, damaged.data(), damaged.size(), input.size(), out));
    // The other library's stream, and none at all.
    const uint8_t other = algorithm == caZlib ? caBzip : caZlib;
    // The two formats begin with different header bytes, so the wrong library must fail at the
    // start of the stream.
    EXPECT_FALSE(DecompressBuffer(other, packed.data(), packed.size(), input.size(), out));
    EXPECT_FALSE(DecompressBuffer(caPPM, packed.data(), packed.size(), input.size(), out));
    EXPECT_FALSE(DecompressBuffer(caNone, packed.data(), packed.size(), input.size(), out));
  }
}

// The bytes at the other end of a pipe through /usr/bin/python3 running script on
// the input file named by argv[1].
std::vector<uint8_t> ThroughPython(const std::string& script, const std::vector<uint8_t>& input) {
  // The process id keeps two test runs at once (two build trees) apart.
  const std::string stem = ::testing::TempDir() + "compression_" + std::to_string(::getpid());
  // Each call in a process uses the same two paths, so calls must not overlap. Both files are
  // removed before returning, which keeps a later failed run from reading old output.
  const std::string inPath = stem + "_in.bin";
  const std::string outPath = stem + "_out.bin";
  {
    // The inner scope closes the stream, and so flushes it to disk, before Python opens the file.
    std::ofstream file(inPath, std::ios::binary);
    file.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  }
  // The script finds the input in d and must write its result to sys.argv[2]. It sits inside
  // double quotes for the shell, so it may use only single quotes itself. The paths are not
  // quoted, so the temporary folder's name must hold no spaces.
  const std::string command = "/usr/bin/python3 -c \"import sys, zlib, bz2; d = open(sys.argv[1], 'rb').read(); " +
                              script + "\" " + inPath + " " + outPath;
  // ASSERT_EQ cannot be used in a function that returns a value. After a failure the code goes on,
  // and a missing output file yields an empty vector.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream file(outPath, std::ios::binary);
  // istreambuf_iterator reads raw bytes without skipping whitespace. The extra parentheses keep
  // the line from being parsed as a function declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::remove(inPath.c_str());
  std::remove(outPath.c_str());
  return bytes;
}

TEST(Compression, PeerReadsOurStreamsAndWeReadThePeers) {
  const auto input = TextBytes(120000);
  std::vector<uint8_t> packed;
  ASSERT_TRUE(CompressBuffer(caZlib, 6, input.data(), input.size(), packed));
  EXPECT_EQ(ThroughPython("open(sys.argv[2], 'wb').write(zlib.decompress(d))", packed), input);
  ASSERT_TRUE(CompressBuffer(caBzip, 3, input.data(), input.size(), packed));
  EXPECT_EQ(ThroughPython("open(sys.argv[2], 'wb').write(bz2.decompress(d))", packed), input);

  std::vector<uint8_t> unpacked;
  const auto fromZlib = ThroughPython("open(sys.argv[2], 'wb').write(zlib.compress(d, 9))", input);
  // Unpacks with no size hint, while the bzip2 stream below is given the true size.
  ASSERT_TRUE(DecompressBuffer(caZlib, fromZlib.data(), fromZlib.size(), 0, unpacked));
  EXPECT_EQ(unpacked, input);
  const auto fromBz2 = ThroughPython("open(sys.argv[2], 'wb').write(bz2.compress(d, 9))", input);
  ASSERT_TRUE(DecompressBuffer(caBzip, fromBz2.data(), fromBz2.size(), input.size(), unpacked));
  EXPECT_EQ(unpacked, input);
}

TEST(CompressedBlock, HeaderHoldsSizesCrcAndLength) {
  const auto input = TextBytes(3000);
  const auto block = CompressBlock(caZlib, 6, input.data(), input.size());
  ASSERT_GT(block.size(), TTesCompressedBlockHeader::Size);
  // The header's 20 bytes are the packed size at 0, the unpacked size at 4, the CRC of the
  // unpacked data at 8 and a 64-bit length at 12. The first size leaves the header out, the last
  // one counts it.
  const uint32_t compressedSize = platform::ReadU32(block.data());
  EXPECT_EQ(compressedSize + TTesCompressedBlockHeader::Size, block.size());
  EXPECT_EQ(platform::ReadU32(block.data() + 4), input.size());
  EXPECT_EQ(platform::ReadU32(block.data() + 8), platform::Crc32(input.data(), input.size()));
  EXPECT_EQ(platform::ReadU64(block.data() + 12), block.size());
  for (uint8_t algorithm : {caZlib, caBzip}) {
    const auto packed = CompressBlock(algorithm, 9, input.data(), input.size());
    EXPECT_EQ(DecompressBlock(algorithm, packed.data(), packed.size()), input);
  }
}

TEST(CompressedBlock, FailuresNameTheirCause) {
  const auto input = TextBytes(3000);
  const auto block = CompressBlock(caBzip, 2, input.data(), input.size());
  const uint32_t crc = platform::Crc32(input.data(), input.size());

  auto wrongCrc = block;
  // Flipping one bit of the stored CRC leaves the data intact, so decompression succeeds and only
  // the comparison afterwards can fail.
  platform::WriteU32(wrongCrc.data() + 8, crc ^ 1);
  auto wrongSize = block;
  platform::WriteU32(wrongSize.data() + 4, 2999);
  auto damaged = block;
  // Byte 30 is byte 10 of the stream behind the 20-byte header. It follows "BZh2" and the six-byte
  // block mark, so it belongs to the block's own checksum. The library itself therefore reports
  // the damage, giving 10087 and not the header's 10089.
  damaged[30] ^= 0xFF;
  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    uint8_t Algorithm;
    int32_t Number;
    std::string Message;
  };
  // An empty message means that only the number is compared. The 19-byte case lacks one byte of
  // the header, and the short data case has a whole header that promises one byte more than
  // follows; both give 10081.
  const std::vector<TCase> cases = {
      {"crc", wrongCrc, caBzip, 10089,
       "Decompress buffer failed. CheckSum = " + std::to_string(crc) + ", Header.Crc32 = " + std::to_string(crc ^ 1) +
           " - Native error: 10089"},
      {"size", wrongSize, caBzip, 10088,
       "Decompress buffer failed. UncompSize = 3000, Header.UncompSize = 2999 - Native error: 10088"},
      {"damaged", damaged, caBzip, 10087, ""},
      {"ppm", block, caPPM, 10087,
       "Decompress buffer failed. CompAlg = 3, InSize = " + std::to_string(block.size() - 20) +
           ", OutSize = 3000 - Native error: 10087"},
      {"short header", std::vector<uint8_t>(block.begin(), block.begin() + 19), caBzip, 10081,
       "Stream size = 19 too small. Should be at least = 20 - Native error: 10081"},
      {"short data", std::vector<uint8_t>(block.begin(), block.end() - 1), caBzip, 10081, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const TRaised raised = Raised([&] { DecompressBlock(c.Algorithm, c.Bytes.data(), c.Bytes.size()); });
    EXPECT_EQ(raised.Number, c.Number);
    if (!c.Message.empty()) {
      EXPECT_EQ(raised.Message, c.Message);
    }
  }
  // PPM has no mode 0 (order 0, no memory)
  const TRaised ppm = Raised([&] { CompressBlock(caPPM, 0, input.data(), input.size()); });
  EXPECT_EQ(ppm.Message,
            "Compress buffer failed. CompAlg = 3, CompMode = 0, InSize = 3000, OutSize = 0 - Native error: 10085");
  // Empty input is an error for a block too, raised with the same number as a refused mode.
  EXPECT_EQ(Raised([&] { CompressBlock(caZlib, 1, input.data(), 0); }).Number, 10085);
}

}  // namespace
}  // namespace engine::test
