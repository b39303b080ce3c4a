// TTesCompressedBLOBStream: a seekable byte stream over the uncompressed value
// of a BLOB whose stored form is a sequence of compressed blocks
// (Compression.h: a 20-byte block header, then the compressed bytes; the next
// header at the previous one's position plus its block length).
//
// The value is cut into blocks of the field's block size, the last one shorter.
// Reading at a position decompresses only the block that holds it (one block
// stays decompressed); a write decompresses, changes and recompresses only the
// blocks it touches, and bytes written past the end fill the last block up to
// the block size before new blocks begin. Algorithm 0 keeps the value plain.
//
// Errors: 20149 a block size of 0; 20248 a negative or impossible uncompressed
// size; 10081 / 10082 a stored form shorter than a header or than the sizes its
// headers record; 10079 a seek before the start; the block errors 10085 and
// 10087-10089 of Compression.h.
//
// Not thread-safe; it belongs to one cursor.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/blobs/BlobPages.h"

namespace engine {

struct TTesCompressedStreamBlockHeader {
  uint64_t StoredPosition = 0;
  uint64_t UncompressedPosition = 0;
  uint32_t UncompressedSize = 0;
};
using TTesCompressedStreamBlockHeadersArray = std::vector<TTesCompressedStreamBlockHeader>;

class TTesCompressedBLOBStream {
 public:
  // Over a stored value (blockCount and uncompressedSize as its header records).
  TTesCompressedBLOBStream(uint8_t algorithm, uint8_t mode, uint32_t blockSize, TTesStoredBlob stored);

  uint64_t Size() const { return FSize; }
  uint64_t Position() const { return FPosition; }
  void Seek(int64_t position);
  // Up to count bytes from the position on; the number read.
  size_t Read(void* buffer, size_t count);
  void Write(const void* buffer, size_t count);
  void SetSize(uint64_t size);

  // The value in its stored form.
  TTesStoredBlob Stored() const;
  uint32_t BlockCount() const { return static_cast<uint32_t>(FBlocks.size()); }
  // (1 - stored / uncompressed) x 100; 0 for an empty value.
  double CompressionRatio() const;

  // The whole stored form of bytes under the settings, and back.
  static TTesStoredBlob Encode(uint8_t algorithm, uint8_t mode, uint32_t blockSize, const std::vector<uint8_t>& bytes);
  static std::vector<uint8_t> Decode(uint8_t algorithm, const TTesStoredBlob& stored);

 private:
  struct TBlock {
    std::vector<uint8_t> Stored;  // header and compressed bytes
    uint32_t UncompressedSize = 0;
  };
  std::vector<uint8_t> BlockBytes(size_t block);
  void PutBlock(size_t block, const std::vector<uint8_t>& bytes);

  uint8_t FAlgorithm;
  uint8_t FMode;
  uint32_t FBlockSize;
  uint64_t FSize = 0;
  uint64_t FPosition = 0;
  std::vector<uint8_t> FPlain;  // algorithm 0
  std::vector<TBlock> FBlocks;
  // The one decompressed block kept.
  size_t FCachedBlock = SIZE_MAX;
  std::vector<uint8_t> FCached;
};

}  // namespace engine
