/*
 * Offers a BLOB value held in memory as a stream of plain bytes, and converts whole values between
 * plain and stored form. Without an algorithm the bytes lie in one buffer; with one they lie in
 * separately compressed blocks, and the position divided by the block size tells which block to
 * unpack. The block last unpacked or written is cached, so short steps through one block do not
 * unpack it again. Changes stay in the object until the caller takes the new stored form with
 * Stored.
 */
#include "engine/storage/blobs/CompressedBlobStream.h"

#include <algorithm>
#include <cstring>

#include "engine/common/Exception.h"
#include "engine/storage/Compression.h"

namespace engine {

// The block size must be the one the value was written with, because Read and Write find a block
// by division and do not look at the sizes of the blocks before it.
TTesCompressedBLOBStream::TTesCompressedBLOBStream(uint8_t algorithm, uint8_t mode, uint32_t blockSize,
                                                   TTesStoredBlob stored)
    : FAlgorithm(algorithm), FMode(mode), FBlockSize(blockSize) {
  // Read, Write and SetSize divide by the block size.
  if (FBlockSize == 0) RaiseTesError(native::N20149);
  if (static_cast<int64_t>(stored.UncompressedSize) < 0) RaiseTesError(native::N20248);
  if (FAlgorithm == caNone || stored.BlockCount == 0) {
    // a plain value; a compressed field may hold one written before it was
    if (stored.Bytes.size() < stored.UncompressedSize) {
      RaiseTesError(native::N10081, static_cast<int64_t>(stored.Bytes.size()),
                    static_cast<int64_t>(stored.UncompressedSize));
    }
    stored.Bytes.resize(stored.UncompressedSize);
    if (FAlgorithm == caNone) {
      FPlain = std::move(stored.Bytes);
      FSize = FPlain.size();
      return;
    }
    // The plain bytes go through Write, which cuts them into compressed blocks, so Stored later
    // returns the value in the block form of the field. The position then goes back to the start
    // for the caller.
    FSize = 0;
    Write(stored.Bytes.data(), stored.Bytes.size());
    FPosition = 0;
    return;
  }
  uint64_t position = 0;
  uint64_t total = 0;
  for (uint32_t i = 0; i < stored.BlockCount; ++i) {
    if (stored.Bytes.size() < position + TTesCompressedBlockHeader::Size) {
      RaiseTesError(native::N10081, static_cast<int64_t>(stored.Bytes.size()),
                    static_cast<int64_t>(position + TTesCompressedBlockHeader::Size));
    }
    const auto header = TTesCompressedBlockHeader::Decode(stored.Bytes.data() + position);
    // BlockLength counts the block's own header as well, so the two lengths must agree. The sum is
    // made in 64 bits so that a large CompressedSize cannot wrap around and pass.
    if (header.BlockLength != uint64_t{header.CompressedSize} + TTesCompressedBlockHeader::Size ||
        stored.Bytes.size() < position + header.BlockLength) {
      RaiseTesError(native::N10082, static_cast<int64_t>(stored.Bytes.size()),
                    static_cast<int64_t>(position + header.BlockLength));
    }
    TBlock block;
    block.UncompressedSize = header.UncompressedSize;
    // Each block keeps its header, which lets Stored rebuild the sequence by simple joining.
    block.Stored.assign(stored.Bytes.begin() + static_cast<ptrdiff_t>(position),
                        stored.Bytes.begin() + static_cast<ptrdiff_t>(position + header.BlockLength));
    FBlocks.push_back(std::move(block));
    position += header.BlockLength;
    total += header.UncompressedSize;
  }
  if (total != stored.UncompressedSize) RaiseTesError(native::N20248);
  FSize = total;
}

// A position past the end is allowed: Read then returns 0, and Write first fills the gap with
// zeros.
void TTesCompressedBLOBStream::Seek(int64_t position) {
  if (position < 0)
    RaiseTesError(native::N10079, position, static_cast<int64_t>(FPosition), static_cast<int64_t>(FSize));
  FPosition = static_cast<uint64_t>(position);
}

std::vector<uint8_t> TTesCompressedBLOBStream::BlockBytes(size_t block) {
  if (block != FCachedBlock) {
    FCached = DecompressBlock(FAlgorithm, FBlocks[block].Stored.data(), FBlocks[block].Stored.size());
    FCachedBlock = block;
  }
  return FCached;
}

// The block may be an existing one or the next new one, but not one further on, since a single
// element is appended. The cache takes the plain bytes, so the next write to the same block need
// not unpack it.
void TTesCompressedBLOBStream::PutBlock(size_t block, const std::vector<uint8_t>& bytes) {
  if (block == FBlocks.size()) FBlocks.emplace_back();
  FBlocks[block].Stored = CompressBlock(FAlgorithm, FMode, bytes.data(), bytes.size());
  FBlocks[block].UncompressedSize = static_cast<uint32_t>(bytes.size());
  FCachedBlock = block;
  FCached = bytes;
}

size_t TTesCompressedBLOBStream::Read(void* buffer, size_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  if (FPosition >= FSize) return 0;
  // With 100-byte blocks, a size of 300 and position 150, a request for 200 is cut to 150: 50
  // bytes come from block 1 and 100 from block 2.
  count = static_cast<size_t>(std::min<uint64_t>(count, FSize - FPosition));
  if (FAlgorithm == caNone) {
    std::memcpy(out, FPlain.data() + FPosition, count);
    FPosition += count;
    return count;
  }
  size_t done = 0;
  while (done < count) {
    // every block but the last holds exactly the block size
    const size_t block = static_cast<size_t>(FPosition / FBlockSize);
    const size_t within = static_cast<size_t>(FPosition % FBlockSize);
    if (block >= FBlocks.size()) break;
    // BlockBytes is called to fill the cache, and the reference is bound to the cache itself, so
    // it holds only until the next call.
    const std::vector<uint8_t>& bytes = (BlockBytes(block), FCached);
    if (within >= bytes.size()) break;
    const size_t take = std::min(count - done, bytes.size() - within);
    std::memcpy(out + done, bytes.data() + within, take);
    done += take;
    FPosition += take;
  }
  return done;
}

void TTesCompressedBLOBStream::Write(const void* buffer, size_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  if (count == 0) return;
  // Blocks have to be filled in order, so the gap left by a Seek past the end is written first.
  // SetSize calls Write in turn, but from the end of the value, so this line does not start it
  // again.
  if (FPosition > FSize) SetSize(FPosition);
  if (FAlgorithm == caNone) {
    if (FPosition + count > FPlain.size()) FPlain.resize(FPosition + count);
    std::memcpy(FPlain.data() + FPosition, in, count);
    FPosition += count;
    FSize = FPlain.size();
    return;
  }
  size_t done = 0;
  while (done < count) {
    const size_t block = static_cast<size_t>(FPosition / FBlockSize);
    const size_t within = static_cast<size_t>(FPosition % FBlockSize);
    // A compressed block cannot be changed in place, so it is unpacked, changed and compressed
    // again. With 100-byte blocks and a size of 250, writing 80 bytes at 230 grows block 2 from 50
    // to 100 bytes and starts block 3 with 10.
    std::vector<uint8_t> bytes = block < FBlocks.size() ? BlockBytes(block) : std::vector<uint8_t>();
    const size_t take = std::min<size_t>(count - done, FBlockSize - within);
    if (bytes.size() < within + take) bytes.resize(within + take);
    std::memcpy(bytes.data() + within, in + done, take);
    PutBlock(block, bytes);
    done += take;
    FPosition += take;
  }
  FSize = std::max(FSize, FPosition);
}

// The position is left as it was, even when the value becomes shorter than it.
void TTesCompressedBLOBStream::SetSize(uint64_t size) {
  if (static_cast<int64_t>(size) < 0)
    RaiseTesError(native::N10093, static_cast<int64_t>(size), static_cast<int64_t>(FSize));
  if (FAlgorithm == caNone) {
    FPlain.resize(size);
    FSize = size;
    return;
  }
  if (size < FSize) {
    // Rounds up to whole blocks: with 100-byte blocks, size 250 keeps 3 and leaves 50 bytes in the
    // last, which is compressed again if it held more. Size 200 keeps 2 full blocks and rewrites
    // nothing; size 0 keeps none.
    const size_t keep = static_cast<size_t>((size + FBlockSize - 1) / FBlockSize);
    FBlocks.resize(keep);
    // The cache must not go on naming a block that has just been removed.
    if (FCachedBlock >= keep) FCachedBlock = SIZE_MAX;
    const size_t lastSize = static_cast<size_t>(size - (keep == 0 ? 0 : uint64_t{keep - 1} * FBlockSize));
    if (keep > 0 && FBlocks.back().UncompressedSize != lastSize) {
      std::vector<uint8_t> bytes = BlockBytes(keep - 1);
      bytes.resize(lastSize);
      PutBlock(keep - 1, bytes);
    }
    FSize = size;
  } else if (size > FSize) {
    // zeros, block by block
    const uint64_t saved = FPosition;
    FPosition = FSize;
    std::vector<uint8_t> zeros(static_cast<size_t>(std::min<uint64_t>(size - FSize, FBlockSize)));
    // Write moves FSize forward, which ends the loop. It moves FPosition too, so the caller's
    // position is put back afterwards.
    while (FSize < size) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(zeros.size(), size - FSize));
      Write(zeros.data(), take);
    }
    FPosition = saved;
  }
}

TTesStoredBlob TTesCompressedBLOBStream::Stored() const {
  TTesStoredBlob stored;
  stored.UncompressedSize = FSize;
  if (FAlgorithm == caNone) {
    stored.Bytes = FPlain;
    return stored;
  }
  // An empty value gives a block count of 0, which the constructor and Decode read as a plain
  // value of no bytes.
  stored.BlockCount = static_cast<uint32_t>(FBlocks.size());
  size_t total = 0;
  for (const TBlock& block : FBlocks) total += block.Stored.size();
  stored.Bytes.reserve(total);
  for (const TBlock& block : FBlocks) stored.Bytes.insert(stored.Bytes.end(), block.Stored.begin(), block.Stored.end());
  return stored;
}

// The share saved, in percent: 1000 bytes stored in 250 give 75. Block headers count as stored, so
// a value that does not compress can give a negative figure.
double TTesCompressedBLOBStream::CompressionRatio() const {
  if (FSize == 0) return 0;
  size_t stored = FPlain.size();
  if (FAlgorithm != caNone) {
    stored = 0;
    for (const TBlock& block : FBlocks) stored += block.Stored.size();
  }
  return (1.0 - static_cast<double>(stored) / static_cast<double>(FSize)) * 100.0;
}

TTesStoredBlob TTesCompressedBLOBStream::Encode(uint8_t algorithm, uint8_t mode, uint32_t blockSize,
                                                const std::vector<uint8_t>& bytes) {
  if (algorithm == caNone) return TTesStoredBlob{0, bytes.size(), bytes};
  TTesCompressedBLOBStream stream(algorithm, mode, blockSize, TTesStoredBlob{});
  stream.Write(bytes.data(), bytes.size());
  return stream.Stored();
}

// Needs no block size, as it unpacks the blocks in order from their own headers. A block count of
// 0 means plain bytes even when the field has an algorithm.
std::vector<uint8_t> TTesCompressedBLOBStream::Decode(uint8_t algorithm, const TTesStoredBlob& stored) {
  if (algorithm == caNone || stored.BlockCount == 0) {
    if (stored.Bytes.size() < stored.UncompressedSize) {
      RaiseTesError(native::N10081, static_cast<int64_t>(stored.Bytes.size()),
                    static_cast<int64_t>(stored.UncompressedSize));
    }
    return {stored.Bytes.begin(), stored.Bytes.begin() + static_cast<ptrdiff_t>(stored.UncompressedSize)};
  }
  std::vector<uint8_t> out;
  // room for the whole value when the stored bytes can account for it
  if (stored.UncompressedSize <= uint64_t{64} * stored.Bytes.size()) out.reserve(stored.UncompressedSize);
  uint64_t position = 0;
  for (uint32_t i = 0; i < stored.BlockCount; ++i) {
    if (stored.Bytes.size() < position + TTesCompressedBlockHeader::Size) {
      RaiseTesError(native::N10081, static_cast<int64_t>(stored.Bytes.size()),
                    static_cast<int64_t>(position + TTesCompressedBlockHeader::Size));
    }
    const auto header = TTesCompressedBlockHeader::Decode(stored.Bytes.data() + position);
    if (header.BlockLength != uint64_t{header.CompressedSize} + TTesCompressedBlockHeader::Size ||
        stored.Bytes.size() < position + header.BlockLength ||
        out.size() + header.UncompressedSize > stored.UncompressedSize) {
      RaiseTesError(native::N10082, static_cast<int64_t>(stored.Bytes.size()),
                    static_cast<int64_t>(position + header.BlockLength));
    }
    DecompressBlockAppend(algorithm, stored.Bytes.data() + position, static_cast<size_t>(header.BlockLength), out);
    position += header.BlockLength;
  }
  // Compares the bytes really unpacked, so blocks that end short of the promised size are refused
  // too.
  if (out.size() != stored.UncompressedSize) RaiseTesError(native::N20248);
  return out;
}

}  // namespace engine
