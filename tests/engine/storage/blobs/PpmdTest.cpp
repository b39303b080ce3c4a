// The PPM coder against python3-ppmd (Debian's binding of a PPMd H coder,
// ppmd.Ppmd7Encoder / Ppmd7Decoder) both ways, at several orders and memory
// sizes, on text, binary and incompressible data, and with memory so small that
// the model starts again many times; and the coder as the block layer's
// algorithm 3.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "engine/storage/Compression.h"
#include "engine/storage/blobs/CompressedBlobStream.h"
#include "engine/storage/blobs/PpmdCoder.h"
#include "tests/engine/storage/TestFolder.h"
#include "tests/support/TesErrors.h"

namespace engine {
namespace {

using testing::ReadAll;
using testing::TTestFolder;
using testing::WriteAll;

// Repeats a small vocabulary, so contexts recur and compress well. The 14 in the remainder is the
// number of words and must change with the list; the final resize may cut the last word.
std::vector<uint8_t> Text(size_t size, uint32_t seed) {
  static const char* words[] = {"the ",   "contact ", "address ", "book ",  "keeps ", "street ", "Bern\n",
                                "Zindo ", "of ",      "and ",     "place ", "42, ",   "mobile ", "e-mail "};
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes;
  while (bytes.size() < size) {
    const char* word = words[random() % 14];
    bytes.insert(bytes.end(), word, word + std::strlen(word));
  }
  bytes.resize(size);
  return bytes;
}

// Every seventh byte is random, the others are the low byte of i * i / 8: at i = 50, 2500 / 8
// gives 312, stored as 56.
std::vector<uint8_t> Binary(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i % 7 == 0 ? random() : (i * i) >> 3);
  return bytes;
}

std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

constexpr const char* kPython = "/usr/bin/python3";

// Asks the interpreter itself whether it can import the module; the shell's exit status is zero
// only if it can.
bool HavePeer() { return std::system((std::string(kPython) + " -c 'import ppmd' >/dev/null 2>&1").c_str()) == 0; }

// The peer encodes in to out, or decodes size bytes of in to out.
int Peer(bool encode, int order, uint32_t memory, const std::string& in, const std::string& out, size_t size) {
  // The script stands in double quotes on the shell's command line, so it may use only single
  // quotes itself, and the file paths, put in single quotes, must not contain one. The size is
  // read only when decoding, where the decoder has to be told how many bytes to produce; encoding
  // callers pass 0.
  const std::string script = encode ? "import ppmd,sys\n"
                                      "data=open(sys.argv[1],'rb').read()\n"
                                      "f=open(sys.argv[2],'wb')\n"
                                      "e=ppmd.Ppmd7Encoder(f,int(sys.argv[3]),int(sys.argv[4]))\n"
                                      "e.encode(data)\ne.flush()\nf.close()\n"
                                    : "import ppmd,sys\n"
                                      "f=open(sys.argv[1],'rb')\n"
                                      "d=ppmd.Ppmd7Decoder(f,int(sys.argv[3]),int(sys.argv[4]))\n"
                                      "open(sys.argv[2],'wb').write(d.decode(int(sys.argv[5])))\n";
  const std::string command = std::string(kPython) + " -c \"" + script + "\" '" + in + "' '" + out + "' " +
                              std::to_string(order) + " " + std::to_string(memory) + " " + std::to_string(size);
  const int raw = std::system(command.c_str());
  // std::system returns a wait status, not an exit code. A shell ended by a signal gives -1, so 0
  // means that the script ran to its end; an uncaught Python exception gives a nonzero code.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Both coders must get the same order and memory size: they shape the model and decide when it
// starts again, and a decoder with other values would drift away from the encoder.
struct TCase {
  const char* What;
  std::vector<uint8_t> Data;
  int Order;
  uint32_t Memory;
};

TEST(Ppmd, ThePeerReadsOurStreamsAndWeReadItsOwn) {
  // A missing peer fails the test instead of skipping it, so the comparison cannot quietly stop
  // being made.
  ASSERT_TRUE(HavePeer()) << "python3-ppmd is not installed (scripts/setup installs it)";
  TTestFolder folder;
  const TCase cases[] = {
      {"text, order 6, 16 MiB", Text(300000, 1), 6, 16u << 20},
      {"text, order 2, 2 MiB", Text(100000, 2), 2, 2u << 20},
      {"text, order 16, 100 MiB", Text(100000, 3), 16, 100u << 20},
      {"binary, order 4, 7 MiB", Binary(200000, 4), 4, 7u << 20},
      {"noise, order 8, 25 MiB", Noise(100000, 5), 8, 25u << 20},
      // memory for a few thousand contexts only: the model starts again often
      {"text, order 10, 64 KiB", Text(400000, 6), 10, 1u << 16},
      {"noise, order 3, 16 KiB", Noise(60000, 7), 3, 1u << 14},
      {"one byte", {'z'}, 6, 1u << 20},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> ours;
    ASSERT_TRUE(PpmdEncode(c.Order, c.Memory, c.Data.data(), c.Data.size(), ours)) << c.What;
    WriteAll(folder.File("ours"), ours);
    ASSERT_EQ(Peer(false, c.Order, c.Memory, folder.File("ours"), folder.File("peer-decoded"), c.Data.size()), 0)
        << c.What;
    EXPECT_TRUE(ReadAll(folder.File("peer-decoded")) == c.Data) << c.What << ": the peer reads ours differently";

    WriteAll(folder.File("data"), c.Data);
    ASSERT_EQ(Peer(true, c.Order, c.Memory, folder.File("data"), folder.File("theirs"), 0), 0) << c.What;
    const std::vector<uint8_t> theirs = ReadAll(folder.File("theirs"));
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(PpmdDecode(c.Order, c.Memory, theirs.data(), theirs.size(), c.Data.size(), decoded)) << c.What;
    EXPECT_TRUE(decoded == c.Data) << c.What << ": we read the peer's stream differently";
    // Stricter than the two round trips: it also catches streams that differ although each side
    // can decode both.
    EXPECT_TRUE(theirs == ours) << c.What << ": the two coders wrote different streams";
  }
}

TEST(Ppmd, BlocksOfTheLayerUnderEveryModeGiveTheirBytesBack) {
  // With blocks of 32768 bytes the value makes three: two full ones and a last one of 4464. Each
  // mode must bring them below a third of the value, 23333 bytes.
  const std::vector<uint8_t> value = Text(70000, 9);
  for (uint8_t mode = 1; mode <= 9; ++mode) {
    const TTesStoredBlob stored = TTesCompressedBLOBStream::Encode(caPPM, mode, 32768, value);
    EXPECT_EQ(stored.BlockCount, 3u);
    EXPECT_LT(stored.Bytes.size(), value.size() / 3) << int(mode);
    EXPECT_EQ(TTesCompressedBLOBStream::Decode(caPPM, stored), value) << int(mode);
  }
  // incompressible bytes are stored, a little larger
  const std::vector<uint8_t> noise = Noise(5000, 10);
  const TTesStoredBlob stored = TTesCompressedBLOBStream::Encode(caPPM, 4, 65536, noise);
  EXPECT_EQ(TTesCompressedBLOBStream::Decode(caPPM, stored), noise);
}

TEST(Ppmd, DamagedStreamsFailAndDoNotRunAway) {
  const std::vector<uint8_t> value = Text(20000, 11);
  std::vector<uint8_t> block;
  ASSERT_TRUE(CompressBuffer(caPPM, 3, value.data(), value.size(), block));
  std::vector<uint8_t> out;
  // a prefix no mode gives, a cut stream, and flipped bytes
  std::vector<uint8_t> prefix = block;
  prefix[1] = 200;
  EXPECT_FALSE(DecompressBuffer(caPPM, prefix.data(), prefix.size(), value.size(), out));
  EXPECT_FALSE(DecompressBuffer(caPPM, block.data(), block.size() / 2, value.size(), out));
  std::vector<uint8_t> flipped = block;
  for (size_t i = 10; i < flipped.size(); i += 97) flipped[i] ^= 0x5A;
  // The coder alone has no checksum, so altered input may still decode to the full length. That is
  // accepted here as long as the bytes differ from the value; noticing it is the block layer's
  // job, tested next.
  if (DecompressBuffer(caPPM, flipped.data(), flipped.size(), value.size(), out)) {
    EXPECT_NE(out, value);
  }
  const TTesStoredBlob stored = TTesCompressedBLOBStream::Encode(caPPM, 3, 8192, value);
  TTesStoredBlob damaged = stored;
  // Byte 40 lies behind the 20-byte header of the first block, so compressed data is hit. Either
  // the coder gives up (10087) or it yields wrong bytes that the block's CRC refuses (10089);
  // which one depends on the data, so both pass.
  damaged.Bytes[40] ^= 0xFF;
  const int32_t native = testing::NativeOf([&] { TTesCompressedBLOBStream::Decode(caPPM, damaged); });
  EXPECT_TRUE(native == 10087 || native == 10089) << native;
}

}  // namespace
}  // namespace engine
