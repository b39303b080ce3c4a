#include "engine/storage/Compression.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <climits>

#include "engine/common/Exception.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Crc32.h"

namespace engine {

namespace {

constexpr size_t CompressGrowStep = 256;
// Below this the expected size of a decompressed buffer is trusted as its first size.
constexpr size_t TrustedExpectedSize = 10000;

// Block header offsets.
constexpr size_t BlockCompressedSizeOffset = 0;
constexpr size_t BlockUncompressedSizeOffset = 4;
constexpr size_t BlockCrcOffset = 8;
constexpr size_t BlockLengthOffset = 12;

// The first output buffer never exceeds this, whatever size the caller expects.
constexpr size_t MaxFirstBuffer = size_t{16} << 20;

size_t RoundUp256(size_t n) { return (n + 255) / 256 * 256; }

size_t InitialCompressSize(size_t n) { return RoundUp256(n + n / 10 + 12); }

// The libraries count in 32-bit units; larger buffers are not ours to hand them.
bool FitsLibrary(size_t n) { return n <= UINT_MAX / 2; }

bool ZlibCompress(int level, const uint8_t* input, size_t inputSize, std::vector<uint8_t>& output) {
  z_stream stream{};
  if (deflateInit(&stream, level) != Z_OK) return false;
  output.resize(InitialCompressSize(inputSize));
  stream.next_in = const_cast<Bytef*>(input);
  stream.avail_in = static_cast<uInt>(inputSize);
  int rc = Z_OK;
  while (true) {
    stream.next_out = output.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(output.size() - stream.total_out);
    rc = deflate(&stream, Z_FINISH);
    if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR)) break;
    output.resize(output.size() + CompressGrowStep);
  }
  const size_t produced = stream.total_out;
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) return false;
  output.resize(produced);
  return true;
}

bool BzipCompress(int blockSize, const uint8_t* input, size_t inputSize, std::vector<uint8_t>& output) {
  bz_stream stream{};
  if (BZ2_bzCompressInit(&stream, blockSize, 0, 0) != BZ_OK) return false;
  output.resize(InitialCompressSize(inputSize));
  stream.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(input));
  stream.avail_in = static_cast<unsigned>(inputSize);
  size_t produced = 0;
  int rc = BZ_FINISH_OK;
  while (true) {
    stream.next_out = reinterpret_cast<char*>(output.data() + produced);
    stream.avail_out = static_cast<unsigned>(output.size() - produced);
    const unsigned before = stream.avail_out;
    rc = BZ2_bzCompress(&stream, BZ_FINISH);
    produced += before - stream.avail_out;
    if (rc != BZ_FINISH_OK) break;
    output.resize(output.size() + CompressGrowStep);
  }
  BZ2_bzCompressEnd(&stream);
  if (rc != BZ_STREAM_END) return false;
  output.resize(produced);
  return true;
}

bool ZlibDecompress(const uint8_t* input, size_t inputSize, size_t expectedSize, std::vector<uint8_t>& output) {
  const size_t step = (expectedSize >= 1 && expectedSize <= TrustedExpectedSize) ? expectedSize : RoundUp256(inputSize);
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  output.resize(step);
  stream.next_in = const_cast<Bytef*>(input);
  stream.avail_in = static_cast<uInt>(inputSize);
  int rc = Z_OK;
  while (true) {
    stream.next_out = output.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(output.size() - stream.total_out);
    rc = inflate(&stream, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    if (stream.avail_out != 0) {
      // Out of input before the end of the stream: a cut stream, not a full buffer.
      if (stream.avail_in == 0) {
        rc = Z_DATA_ERROR;
        break;
      }
      continue;
    }
    if (!FitsLibrary(output.size() + step)) {
      rc = Z_MEM_ERROR;
      break;
    }
    output.resize(output.size() + step);
  }
  const size_t produced = stream.total_out;
  inflateEnd(&stream);
  if (rc != Z_STREAM_END) return false;
  output.resize(produced);
  return true;
}

bool BzipDecompress(const uint8_t* input, size_t inputSize, size_t expectedSize, std::vector<uint8_t>& output) {
  // A damaged block header may claim gigabytes; the buffer grows when it is true.
  const size_t step = expectedSize != 0 ? std::min(expectedSize, MaxFirstBuffer) : RoundUp256(inputSize);
  bz_stream stream{};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return false;
  output.resize(step);
  stream.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(input));
  stream.avail_in = static_cast<unsigned>(inputSize);
  size_t produced = 0;
  int rc = BZ_OK;
  while (true) {
    stream.next_out = reinterpret_cast<char*>(output.data() + produced);
    stream.avail_out = static_cast<unsigned>(output.size() - produced);
    const unsigned before = stream.avail_out;
    rc = BZ2_bzDecompress(&stream);
    produced += before - stream.avail_out;
    if (rc != BZ_OK) break;
    if (stream.avail_out != 0) {
      // All input taken and room left, yet no end of stream: the stream is cut.
      if (stream.avail_in == 0) {
        rc = BZ_UNEXPECTED_EOF;
        break;
      }
      continue;
    }
    if (!FitsLibrary(output.size() + step)) {
      rc = BZ_MEM_ERROR;
      break;
    }
    output.resize(output.size() + step);
  }
  BZ2_bzDecompressEnd(&stream);
  if (rc != BZ_STREAM_END) return false;
  output.resize(produced);
  return true;
}

}  // namespace

bool CompressBuffer(uint8_t algorithm, uint8_t mode, const void* input, size_t inputSize,
                    std::vector<uint8_t>& output) {
  output.clear();
  if (inputSize == 0 || input == nullptr || !FitsLibrary(InitialCompressSize(inputSize))) return false;
  const auto* bytes = static_cast<const uint8_t*>(input);
  bool done = false;
  switch (algorithm) {
    case caZlib: done = mode <= 9 && ZlibCompress(mode, bytes, inputSize, output); break;
    case caBzip: done = mode >= 1 && mode <= 9 && BzipCompress(mode, bytes, inputSize, output); break;
    default:  // none, PPM (not built) and unknown numbers
      break;
  }
  if (!done || output.empty()) {
    output.clear();
    return false;
  }
  return true;
}

bool DecompressBuffer(uint8_t algorithm, const void* input, size_t inputSize, size_t expectedSize,
                      std::vector<uint8_t>& output) {
  output.clear();
  if (inputSize == 0 || input == nullptr || !FitsLibrary(inputSize) || !FitsLibrary(expectedSize)) return false;
  const auto* bytes = static_cast<const uint8_t*>(input);
  bool done = false;
  switch (algorithm) {
    case caZlib: done = ZlibDecompress(bytes, inputSize, expectedSize, output); break;
    case caBzip: done = BzipDecompress(bytes, inputSize, expectedSize, output); break;
    default: break;
  }
  if (!done || output.empty()) {
    output.clear();
    return false;
  }
  return true;
}

void TTesCompressedBlockHeader::Encode(uint8_t* bytes) const {
  platform::WriteU32(bytes + BlockCompressedSizeOffset, CompressedSize);
  platform::WriteU32(bytes + BlockUncompressedSizeOffset, UncompressedSize);
  platform::WriteU32(bytes + BlockCrcOffset, Crc32);
  platform::WriteU64(bytes + BlockLengthOffset, BlockLength);
}

TTesCompressedBlockHeader TTesCompressedBlockHeader::Decode(const uint8_t* bytes) {
  TTesCompressedBlockHeader header;
  header.CompressedSize = platform::ReadU32(bytes + BlockCompressedSizeOffset);
  header.UncompressedSize = platform::ReadU32(bytes + BlockUncompressedSizeOffset);
  header.Crc32 = platform::ReadU32(bytes + BlockCrcOffset);
  header.BlockLength = platform::ReadU64(bytes + BlockLengthOffset);
  return header;
}

std::vector<uint8_t> CompressBlock(uint8_t algorithm, uint8_t mode, const void* data, size_t size) {
  std::vector<uint8_t> compressed;
  if (!CompressBuffer(algorithm, mode, data, size, compressed) || size > UINT32_MAX) {
    RaiseTesError(native::N10085, algorithm, mode, static_cast<int64_t>(size), static_cast<int64_t>(compressed.size()));
  }
  TTesCompressedBlockHeader header;
  header.CompressedSize = static_cast<uint32_t>(compressed.size());
  header.UncompressedSize = static_cast<uint32_t>(size);
  header.Crc32 = platform::Crc32(data, size);
  header.BlockLength = compressed.size() + TTesCompressedBlockHeader::Size;
  std::vector<uint8_t> block(TTesCompressedBlockHeader::Size + compressed.size());
  header.Encode(block.data());
  std::copy(compressed.begin(), compressed.end(), block.begin() + TTesCompressedBlockHeader::Size);
  return block;
}

std::vector<uint8_t> DecompressBlock(uint8_t algorithm, const void* block, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(block);
  if (size < TTesCompressedBlockHeader::Size) {
    RaiseTesError(native::N10081, static_cast<int64_t>(size), static_cast<int64_t>(TTesCompressedBlockHeader::Size));
  }
  const auto header = TTesCompressedBlockHeader::Decode(bytes);
  const uint64_t needed = uint64_t{header.CompressedSize} + TTesCompressedBlockHeader::Size;
  if (size < needed) {
    RaiseTesError(native::N10081, static_cast<int64_t>(size), static_cast<int64_t>(needed));
  }
  std::vector<uint8_t> output;
  if (!DecompressBuffer(algorithm, bytes + TTesCompressedBlockHeader::Size, header.CompressedSize,
                        header.UncompressedSize, output)) {
    RaiseTesError(native::N10087, algorithm, static_cast<int64_t>(header.CompressedSize),
                  static_cast<int64_t>(header.UncompressedSize));
  }
  if (output.size() != header.UncompressedSize) {
    RaiseTesError(native::N10088, static_cast<int64_t>(output.size()), static_cast<int64_t>(header.UncompressedSize));
  }
  const uint32_t crc = platform::Crc32(output.data(), output.size());
  if (crc != header.Crc32) {
    RaiseTesError(native::N10089, static_cast<int64_t>(crc), static_cast<int64_t>(header.Crc32));
  }
  return output;
}

}  // namespace engine
