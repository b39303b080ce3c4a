// The PPM coder of BLOB blocks: prediction by partial matching of variant H
// (binary contexts with their own escape estimation, secondary escape
// estimation for the others, information inheritance for new contexts, the
// model started again when its memory is full), with the range coder of the
// 7z format. The byte stream it writes and reads is the raw PPMd H stream 7z
// archives carry for their PPMd method: 7-Zip and other readers of that method
// read it at the same order and memory size, and it reads theirs. No end marker
// is written; the reader is told how many bytes to decode.
//
// Memory is allocated whole when a coder is made (memorySize bytes of model plus
// a unit); orders 2..64, memory 2 KiB .. 4 GiB - 36 bytes.
//
// Not thread-safe; one coder per stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class TTesPpmdModel;

// The whole input as one stream; false when the order or memory is out of range.
bool PpmdEncode(int order, uint32_t memorySize, const uint8_t* input, size_t size, std::vector<uint8_t>& output);
// size bytes out of the stream; false when the stream is damaged or too short.
bool PpmdDecode(int order, uint32_t memorySize, const uint8_t* input, size_t inputSize, size_t size,
                std::vector<uint8_t>& output);

}  // namespace engine
