// The engine's CRC-32: table-driven, reflected polynomial 0xEDB88320, started at 0
// and not inverted at the end. It is NOT the zlib/PNG CRC (which starts at
// 0xFFFFFFFF and inverts); stored checksums depend on this exact variant.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Continues a CRC over more bytes; start with crc = 0. The same value as zlib's
// crc32(crc ^ 0xFFFFFFFF, data, size) ^ 0xFFFFFFFF. Folds 64 bytes at a time
// with carry-less multiplication where the processor has it, else eight bytes
// at a time through tables.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);
// The table forms alone, one byte or eight bytes at a time (for the tests).
uint32_t Crc32UpdateBytewise(uint32_t crc, const void* data, size_t size);
uint32_t Crc32UpdateSliced(uint32_t crc, const void* data, size_t size);

inline uint32_t Crc32(const void* data, size_t size) { return Crc32Update(0, data, size); }

}  // namespace platform
