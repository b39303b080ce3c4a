// Little-endian byte helpers.
//
// Every integer the database file and the workbook records hold is little-endian;
// all access to such bytes goes through these helpers, so that no unit does its own
// shifting. The helpers use memcpy and work at any alignment.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace platform {

// The helpers are plain copies on the machines this runs on.
static_assert(std::endian::native == std::endian::little, "byte helpers assume a little-endian machine");

template <typename T>
inline T ReadLE(const void* src) {
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  std::memcpy(&value, src, sizeof(T));
  return value;
}

template <typename T>
inline void WriteLE(void* dst, T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(dst, &value, sizeof(T));
}

inline uint8_t ReadU8(const void* p) { return *static_cast<const uint8_t*>(p); }
inline uint16_t ReadU16(const void* p) { return ReadLE<uint16_t>(p); }
inline int16_t ReadI16(const void* p) { return ReadLE<int16_t>(p); }
inline uint32_t ReadU32(const void* p) { return ReadLE<uint32_t>(p); }
inline int32_t ReadI32(const void* p) { return ReadLE<int32_t>(p); }
inline uint64_t ReadU64(const void* p) { return ReadLE<uint64_t>(p); }
inline int64_t ReadI64(const void* p) { return ReadLE<int64_t>(p); }
inline double ReadF64(const void* p) { return std::bit_cast<double>(ReadLE<uint64_t>(p)); }

inline void WriteU8(void* p, uint8_t v) { *static_cast<uint8_t*>(p) = v; }
inline void WriteU16(void* p, uint16_t v) { WriteLE(p, v); }
inline void WriteI16(void* p, int16_t v) { WriteLE(p, v); }
inline void WriteU32(void* p, uint32_t v) { WriteLE(p, v); }
inline void WriteI32(void* p, int32_t v) { WriteLE(p, v); }
inline void WriteU64(void* p, uint64_t v) { WriteLE(p, v); }
inline void WriteI64(void* p, int64_t v) { WriteLE(p, v); }
inline void WriteF64(void* p, double v) { WriteLE(p, std::bit_cast<uint64_t>(v)); }

}  // namespace platform
