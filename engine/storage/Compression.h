// Buffer compression: the one-shot zlib and bzip2 coders under BLOB blocks and
// compressed internal files (the table metadata among them).
//
// Algorithms (the byte stored beside compressed data):
//   0 "NONE"  stored as is; CompressBuffer refuses it
//   1 "ZLIB"  zlib stream (deflate, zlib header, Adler-32 trailer); mode = level 0-9
//   2 "BZIP"  bzip2 stream; mode = block size in 100 000 bytes (1-9), work factor 0
//   3 "PPM"   PPMd variant H (blobs/PpmdCoder.h); mode 1-9 picks the model order
//             and memory (PpmParameters): 2/2, 3/3, 4/7, 5/16, 7/22, 8/25, 10/40,
//             13/100 and 16/100 (order / MiB). The compressed bytes are the order
//             (1 byte) and the memory in MiB (1 byte), then the raw PPMd H stream
//             of the input, which other PPMd H coders read at that order and
//             memory. The output grows as needed: incompressible input is stored
//             a little larger rather than refused.
//
// Output buffer sizing, kept as the stored files were written:
//   compress      starts at round-up-to-256(n + n / 10 + 12), grows by 256 bytes
//   decompress    zlib: grows by the expected size when that is 1..10000, else by
//                 the input size rounded up to 256; its first buffer is the
//                 expected size when one is given (at most 16 MiB), else the step;
//                 bzip2: the expected size when non-zero (at most 16 MiB), else as
//                 zlib. DecompressBlockAppend inflates a block of a plausible size
//                 straight into its place and checks its length and CRC.
//
// A compressed block (the stored form of a block of a compressed BLOB value) is a
// 20-byte header followed by the compressed bytes:
//   offset 0   4 bytes  compressed size
//   offset 4   4 bytes  uncompressed size
//   offset 8   4 bytes  engine CRC-32 (Crc32.h) of the uncompressed bytes
//   offset 12  8 bytes  block length = compressed size + 20
//
// Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

enum TTesCompressionAlgorithm : uint8_t {
  caNone = 0,
  caZlib = 1,
  caBzip = 2,
  caPPM = 3,
};

struct TTesPpmParameters {
  int Order = 0;
  uint32_t MemoryMiB = 0;
};
// The order and memory of a PPM mode 0-9 (mode 0: none, {0, 0}).
TTesPpmParameters PpmParameters(uint8_t mode);

// Compresses inputSize bytes into output (replaced). False when the algorithm is
// none, unknown or not built, the mode does not suit it, the input is empty or the
// library fails; output is then empty.
bool CompressBuffer(uint8_t algorithm, uint8_t mode, const void* input, size_t inputSize, std::vector<uint8_t>& output);

// Decompresses one whole stream into output (replaced). expectedSize only sizes
// the first buffer (0 = unknown). False on a damaged or cut stream, an unknown or
// unbuilt algorithm, or when nothing comes out.
bool DecompressBuffer(uint8_t algorithm, const void* input, size_t inputSize, size_t expectedSize,
                      std::vector<uint8_t>& output);

struct TTesCompressedBlockHeader {
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint32_t Crc32 = 0;
  uint64_t BlockLength = 0;

  static constexpr size_t Size = 20;
  void Encode(uint8_t* bytes) const;
  static TTesCompressedBlockHeader Decode(const uint8_t* bytes);
};

// Header and compressed bytes of one block; a failed compression raises 10085.
std::vector<uint8_t> CompressBlock(uint8_t algorithm, uint8_t mode, const void* data, size_t size);

// The uncompressed bytes of a block starting at block (size bytes available).
// A block shorter than its header or its compressed size fails with 10081, a
// failed decompression with 10087, a length other than the header's with 10088,
// a CRC other than the header's with 10089.
std::vector<uint8_t> DecompressBlock(uint8_t algorithm, const void* block, size_t size);
// The same, appended to output; the failures are DecompressBlock's, and output
// is then as it was.
void DecompressBlockAppend(uint8_t algorithm, const void* block, size_t size, std::vector<uint8_t>& output);

}  // namespace engine
