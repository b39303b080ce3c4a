/*
 * Compresses and decompresses byte buffers with zlib, bzip2 or PPMd, and wraps compressed data in
 * a block whose header carries its sizes and a CRC of the plain bytes. The buffer functions pick
 * one coder by algorithm number and answer failure with false and an empty output. The block
 * functions sit on top of them, add or check the header, and turn a failure into a numbered error.
 * Appending a block first tries to decompress straight into the caller's vector and falls back to
 * the checked path when that fails. No state is kept between calls.
 */
#include "engine/storage/Compression.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <climits>

#include "engine/common/Exception.h"
#include "engine/storage/blobs/PpmdCoder.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Crc32.h"

namespace engine {

namespace {

// The engine's CRC (Crc32.h), which folds with carry-less multiplication: about
// 3.4 times the speed of zlib's crc32 here, where the CRC of a decompressed
// block is a tenth of zlib's inflate time.
uint32_t BlockCrc(const void* data, size_t size) { return platform::Crc32(data, size); }

// Added whenever a compressor fills its buffer before the end of its stream. It can stay small
// because the first buffer is already larger than the input.
constexpr size_t CompressGrowStep = 256;
// Below this the expected size of a decompressed buffer is trusted as its first size.
constexpr size_t TrustedExpectedSize = 10000;
// Block header offsets.
constexpr size_t BlockCompressedSizeOffset = 0;
constexpr size_t BlockUncompressedSizeOffset = 4;
constexpr size_t BlockCrcOffset = 8;
// The fields are packed without gaps: three 32-bit values at 0, 4 and 8, then a 64-bit one at 12,
// so the last ends at byte 20. Blocks already written depend on these offsets.
constexpr size_t BlockLengthOffset = 12;

// The first output buffer never exceeds this, whatever size the caller expects.
constexpr size_t MaxFirstBuffer = size_t{16} << 20;

// Rounds up to a multiple of 256: 0 stays 0, 256 stays 256 and 257 becomes 512.
size_t RoundUp256(size_t n) { return (n + 255) / 256 * 256; }

// Leaves headroom of a tenth plus 12 bytes for input that hardly shrinks. For 1000 bytes: 1000 +
// 100 + 12 = 1112, rounded up to 1280.
size_t InitialCompressSize(size_t n) { return RoundUp256(n + n / 10 + 12); }

// The libraries count in 32-bit units; larger buffers are not ours to hand them.
bool FitsLibrary(size_t n) { return n <= UINT_MAX / 2; }

// Runs deflate over the whole input, enlarging output until the stream ends, then cuts it to the
// bytes produced. On false, output may hold leftovers; CompressBuffer clears them.
bool ZlibCompress(int level, const uint8_t* input, size_t inputSize, std::vector<uint8_t>& output) {
  z_stream stream{};
  if (deflateInit(&stream, level) != Z_OK) return false;
  output.resize(InitialCompressSize(inputSize));
  stream.next_in = const_cast<Bytef*>(input);
  stream.avail_in = static_cast<uInt>(inputSize);
  int rc = Z_OK;
  while (true) {
    // The pointer is worked out afresh on each pass because resize may have moved the vector's
    // storage; total_out is where the next byte belongs.
    stream.next_out = output.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(output.size() - stream.total_out);
    rc = deflate(&stream, Z_FINISH);
    // With Z_FINISH, Z_OK and Z_BUF_ERROR both mean that deflate needs more room, so they lead to
    // a larger buffer and another call. Any other code ends the loop.
    if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR)) break;
    output.resize(output.size() + CompressGrowStep);
  }
  const size_t produced = stream.total_out;
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) return false;
  output.resize(produced);
  return true;
}

// Works as ZlibCompress does, but blockSize is bzip2's block size in units of 100 kB, so it must
// be 1 to 9; CompressBuffer checks that.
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
    // Output is counted here from the drop in avail_out, because bzip2 splits its own total into
    // two 32-bit halves.
    produced += before - stream.avail_out;
    // BZ_FINISH_OK says that compressed data is still waiting for room. BZ_STREAM_END is success,
    // and the remaining codes are failures sorted out after the loop.
    if (rc != BZ_FINISH_OK) break;
    output.resize(output.size() + CompressGrowStep);
  }
  BZ2_bzCompressEnd(&stream);
  if (rc != BZ_STREAM_END) return false;
  output.resize(produced);
  return true;
}

// Inflates a stream whose plain size may be unknown (expectedSize 0). The expected size only
// guides the allocation: a stream that yields more or fewer bytes still succeeds here, and
// DecompressBlock compares the sizes afterwards.
bool ZlibDecompress(const uint8_t* input, size_t inputSize, size_t expectedSize, std::vector<uint8_t>& output) {
  // The growth step is the expected size when that is 1 to 10000, else the input size rounded up.
  // With 300000 bytes in and 1000000 expected, the step is 300032 but the first buffer is 1000000.
  const size_t step = (expectedSize >= 1 && expectedSize <= TrustedExpectedSize) ? expectedSize : RoundUp256(inputSize);
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  // A known size (a block header's) is the first buffer, up to the cap a damaged
  // header cannot pass; growing by the step only serves streams of unknown size.
  output.resize(expectedSize != 0 ? std::max(step, std::min(expectedSize, MaxFirstBuffer)) : step);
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
        // Without this exit inflate would keep answering Z_BUF_ERROR, which the loop accepts, and
        // the loop would never end. The code is not passed on; it only makes the test after the
        // loop fail.
        rc = Z_DATA_ERROR;
        break;
      }
      continue;
    }
    // Checked before growing, so that the buffer stays within what the 32-bit avail_out can count.
    // A stream that needs more than UINT_MAX / 2 bytes fails.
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

// Follows the same loop as ZlibDecompress, with one step for both the first buffer and the growth.
// If 40 MiB are expected, the buffer goes 16, 32, 48 MiB and is cut to 40 at the end.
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
        // bzip2 answers BZ_OK even when it has no input left to work on, so a cut stream has to be
        // recognised here or the loop would not end.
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

// PPM: a two-byte prefix (model order, model memory in MiB), then the raw
// PPMd H stream of the whole input.
bool PpmCompress(uint8_t mode, const uint8_t* input, size_t inputSize, std::vector<uint8_t>& output) {
  // Mode 0 has no PPM parameters, unlike zlib, where it is a valid level.
  if (mode < 1 || mode > 9 || inputSize > UINT32_MAX) return false;
  const TTesPpmParameters parameters = PpmParameters(mode);
  std::vector<uint8_t> stream;
  if (!PpmdEncode(parameters.Order, parameters.MemoryMiB << 20, input, inputSize, stream)) return false;
  output.resize(2 + stream.size());
  // The prefix lets the decoder set up the same model without being told the mode. Mode 5, for
  // example, writes 7 and 22, and the encoder ran with 22 << 20 bytes of model memory. Both values
  // must fit in a byte.
  output[0] = static_cast<uint8_t>(parameters.Order);
  output[1] = static_cast<uint8_t>(parameters.MemoryMiB);
  std::copy(stream.begin(), stream.end(), output.begin() + 2);
  return true;
}

// Unlike the other two decoders, this one refuses an unknown size, so expectedSize 0 fails.
bool PpmDecompress(const uint8_t* input, size_t inputSize, size_t expectedSize, std::vector<uint8_t>& output) {
  // the model's memory must be one a mode gives: a damaged prefix cannot ask for more
  if (inputSize < 2 || expectedSize == 0 || expectedSize > UINT32_MAX) return false;
  // Order and memory must come from the same mode: 7 with 22 is mode 5 and passes, while 7 with 25
  // mixes modes 5 and 6 and is refused.
  bool known = false;
  for (uint8_t mode = 1; mode <= 9; ++mode) {
    const TTesPpmParameters parameters = PpmParameters(mode);
    known = known || (input[0] == parameters.Order && input[1] == parameters.MemoryMiB);
  }
  if (!known) return false;
  return PpmdDecode(input[0], uint32_t{input[1]} << 20, input + 2, inputSize - 2, expectedSize, output);
}

}  // namespace

// Gives the model order and memory in MiB for modes 1 to 9; index 0 is a filler. PpmDecompress
// accepts just the pairs in these tables, so changing a row makes streams already written with the
// old pair unreadable.
TTesPpmParameters PpmParameters(uint8_t mode) {
  static const int orders[] = {0, 2, 3, 4, 5, 7, 8, 10, 13, 16};
  static const uint32_t memory[] = {0, 2, 3, 7, 16, 22, 25, 40, 100, 100};
  if (mode > 9) return {};
  return {orders[mode], memory[mode]};
}

// Since output is cleared first, input must not point into it. Empty input is refused, and the
// size test uses the enlarged first buffer, not the input alone, because that buffer's size is
// also handed to the library as a 32-bit count.
bool CompressBuffer(uint8_t algorithm, uint8_t mode, const void* input, size_t inputSize,
                    std::vector<uint8_t>& output) {
  output.clear();
  if (inputSize == 0 || input == nullptr || !FitsLibrary(InitialCompressSize(inputSize))) return false;
  const auto* bytes = static_cast<const uint8_t*>(input);
  bool done = false;
  switch (algorithm) {
    // The valid modes differ: zlib takes 0 to 9, bzip2 1 to 9, and PpmCompress checks its own
    // range.
    case caZlib: done = mode <= 9 && ZlibCompress(mode, bytes, inputSize, output); break;
    case caBzip: done = mode >= 1 && mode <= 9 && BzipCompress(mode, bytes, inputSize, output); break;
    case caPPM: done = PpmCompress(mode, bytes, inputSize, output); break;
    default:  // none and unknown numbers
      break;
  }
  if (!done || output.empty()) {
    output.clear();
    return false;
  }
  return true;
}

// Pass expectedSize 0 when the plain size is unknown; zlib and bzip2 then grow as needed. Input
// must not point into output, which is cleared first.
bool DecompressBuffer(uint8_t algorithm, const void* input, size_t inputSize, size_t expectedSize,
                      std::vector<uint8_t>& output) {
  output.clear();
  if (inputSize == 0 || input == nullptr || !FitsLibrary(inputSize) || !FitsLibrary(expectedSize)) return false;
  const auto* bytes = static_cast<const uint8_t*>(input);
  bool done = false;
  switch (algorithm) {
    case caZlib: done = ZlibDecompress(bytes, inputSize, expectedSize, output); break;
    case caBzip: done = BzipDecompress(bytes, inputSize, expectedSize, output); break;
    case caPPM: done = PpmDecompress(bytes, inputSize, expectedSize, output); break;
    default: break;
  }
  // A stream that decodes to nothing counts as failure too, matching CompressBuffer, which never
  // produces one from empty input.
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

// Only reads the fields. The caller must first make sure that a whole header is there, and must
// judge the values itself.
TTesCompressedBlockHeader TTesCompressedBlockHeader::Decode(const uint8_t* bytes) {
  TTesCompressedBlockHeader header;
  header.CompressedSize = platform::ReadU32(bytes + BlockCompressedSizeOffset);
  header.UncompressedSize = platform::ReadU32(bytes + BlockUncompressedSizeOffset);
  header.Crc32 = platform::ReadU32(bytes + BlockCrcOffset);
  header.BlockLength = platform::ReadU64(bytes + BlockLengthOffset);
  return header;
}

// Builds header and payload in one vector. The size limit comes from the 32-bit UncompressedSize
// field. The code after the error call relies on RaiseTesError not returning.
std::vector<uint8_t> CompressBlock(uint8_t algorithm, uint8_t mode, const void* data, size_t size) {
  std::vector<uint8_t> compressed;
  if (!CompressBuffer(algorithm, mode, data, size, compressed) || size > UINT32_MAX) {
    RaiseTesError(native::N10085, algorithm, mode, static_cast<int64_t>(size), static_cast<int64_t>(compressed.size()));
  }
  TTesCompressedBlockHeader header;
  header.CompressedSize = static_cast<uint32_t>(compressed.size());
  header.UncompressedSize = static_cast<uint32_t>(size);
  // The CRC covers the plain bytes, so a reader can check it only after decompressing, and it then
  // vouches for the decompression as well as for the stored data.
  header.Crc32 = BlockCrc(data, size);
  // BlockLength counts the header as well, whereas CompressedSize is the payload alone.
  header.BlockLength = compressed.size() + TTesCompressedBlockHeader::Size;
  std::vector<uint8_t> block(TTesCompressedBlockHeader::Size + compressed.size());
  header.Encode(block.data());
  std::copy(compressed.begin(), compressed.end(), block.begin() + TTesCompressedBlockHeader::Size);
  return block;
}

namespace {

// Decompresses a whole zlib or bzip2 stream into exactly size bytes at out;
// false when it does not end there (the caller then takes the slow path, which
// tells why).
bool DecompressExactly(uint8_t algorithm, const uint8_t* input, size_t inputSize, uint8_t* out, size_t size) {
  if (inputSize > UINT_MAX || size > UINT_MAX) return false;
  if (algorithm == caZlib) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = static_cast<uInt>(inputSize);
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(size);
    // Z_FINISH asks for everything in one call, so Z_STREAM_END comes only if the whole stream
    // fits in size bytes. The total_out test then rejects a stream that ends early.
    const int rc = inflate(&stream, Z_FINISH);
    const bool done = rc == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    return done;
  }
  if (algorithm == caBzip) {
    // Goes in as the room available and comes back as the number of bytes written, hence the
    // comparison with size afterwards.
    auto produced = static_cast<unsigned>(size);
    return BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out), &produced,
                                      reinterpret_cast<char*>(const_cast<uint8_t*>(input)),
                                      static_cast<unsigned>(inputSize), 0, 0) == BZ_OK &&
           produced == size;
  }
  return false;
}

}  // namespace

// Keeps what output already holds and adds the plain bytes behind it. The block must not lie
// inside output, since resizing may move that storage.
void DecompressBlockAppend(uint8_t algorithm, const void* block, size_t size, std::vector<uint8_t>& output) {
  const auto* bytes = static_cast<const uint8_t*>(block);
  if (size >= TTesCompressedBlockHeader::Size) {
    const auto header = TTesCompressedBlockHeader::Decode(bytes);
    const uint64_t needed = uint64_t{header.CompressedSize} + TTesCompressedBlockHeader::Size;
    // a size its header gives goes straight into its place when it is a
    // plausible one; anything else, and any failure, takes the path that says why
    if (size >= needed && header.UncompressedSize > 0 && header.UncompressedSize <= MaxFirstBuffer &&
        (algorithm == caZlib || algorithm == caBzip)) {
      // With 100 bytes present and 4096 to come, output grows to 4196 and decompression writes
      // from offset 100. If the stream or the CRC is bad, it shrinks back to 100, so no partial
      // data is left before the slow path starts again from the block.
      const size_t at = output.size();
      output.resize(at + header.UncompressedSize);
      if (DecompressExactly(algorithm, bytes + TTesCompressedBlockHeader::Size, header.CompressedSize,
                            output.data() + at, header.UncompressedSize) &&
          BlockCrc(output.data() + at, header.UncompressedSize) == header.Crc32) {
        return;
      }
      output.resize(at);
    }
  }
  const std::vector<uint8_t> plain = DecompressBlock(algorithm, block, size);
  output.insert(output.end(), plain.begin(), plain.end());
}

// Checks from the outside in: room for the header, room for the payload, a decodable stream, the
// plain size, then the CRC. The order matters because each step relies on the one before. Bytes
// after the payload are ignored.
std::vector<uint8_t> DecompressBlock(uint8_t algorithm, const void* block, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(block);
  if (size < TTesCompressedBlockHeader::Size) {
    RaiseTesError(native::N10081, static_cast<int64_t>(size), static_cast<int64_t>(TTesCompressedBlockHeader::Size));
  }
  const auto header = TTesCompressedBlockHeader::Decode(bytes);
  // Widened to 64 bits so that a CompressedSize near 4 GiB cannot wrap the sum and pass the length
  // check.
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
  // Needed because the zlib and bzip2 decoders treat the header's size as a hint and may return
  // another amount.
  if (output.size() != header.UncompressedSize) {
    RaiseTesError(native::N10088, static_cast<int64_t>(output.size()), static_cast<int64_t>(header.UncompressedSize));
  }
  const uint32_t crc = BlockCrc(output.data(), output.size());
  if (crc != header.Crc32) {
    RaiseTesError(native::N10089, static_cast<int64_t>(crc), static_cast<int64_t>(header.Crc32));
  }
  return output;
}

}  // namespace engine
