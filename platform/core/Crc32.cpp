#include "platform/core/Crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZINDO_CRC_CLMUL 1
#endif

namespace platform {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// kTables[0] is the byte table; kTables[k][n] is the CRC of byte n followed by k
// zero bytes, so that eight bytes can be looked up at once.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeTables() {
  std::array<std::array<uint32_t, 256>, 8> tables{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? kPolynomial ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n) {
    for (int k = 1; k < 8; ++k) tables[k][n] = tables[0][tables[k - 1][n] & 0xFF] ^ (tables[k - 1][n] >> 8);
  }
  return tables;
}

constexpr std::array<std::array<uint32_t, 256>, 8> kTables = MakeTables();

uint32_t Bytewise(uint32_t crc, const uint8_t* p, size_t size) {
  for (size_t i = 0; i < size; ++i) crc = kTables[0][(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Eight bytes per step (little-endian loads).
uint32_t Sliced(uint32_t crc, const uint8_t* p, size_t size) {
  while (size >= 8) {
    uint32_t low, high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + 4, 4);
    low ^= crc;
    crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
          kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
          kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
    p += 8;
    size -= 8;
  }
  return Bytewise(crc, p, size);
}

#ifdef ZINDO_CRC_CLMUL

// Folding with carry-less multiplication: four 128-bit lanes are folded
// forward 512 bits at a time, then into one lane, then to 64 and 32 bits, and
// a Barrett reduction gives the remainder. The constants are x^k mod P for the
// bit-reflected polynomial (shifted one bit, as the reflected form needs):
//   fold by 512: x^(4*128+32), x^(4*128-32)    fold by 128: x^(128+32), x^(128-32)
//   64 to 32 bits: x^64    Barrett: P itself and floor(x^64 / P).
// One lane moved forward by the distance the constants k stand for, plus the
// next 16 bytes of input.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i lane, __m128i k, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(lane, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// Needs size >= 64; returns the register after the whole multiple of 16 bytes
// and leaves the rest (size % 16) to the caller through consumed.
__attribute__((target("pclmul,sse4.1"))) uint32_t Folded(uint32_t crc, const uint8_t* p, size_t size,
                                                         size_t& consumed) {
  const __m128i fold512 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
  const __m128i fold128 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
  const __m128i fold64 = _mm_set_epi64x(0, 0x0163cd6124LL);
  const __m128i barrett = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  const uint8_t* start = p;

  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
  a = _mm_xor_si128(a, _mm_cvtsi32_si128(static_cast<int>(crc)));
  p += 64;
  size -= 64;
  while (size >= 64) {
    a = Fold(a, fold512, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    b = Fold(b, fold512, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    c = Fold(c, fold512, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
    d = Fold(d, fold512, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
    p += 64;
    size -= 64;
  }
  a = Fold(a, fold128, b);
  a = Fold(a, fold128, c);
  a = Fold(a, fold128, d);
  while (size >= 16) {
    a = Fold(a, fold128, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    size -= 16;
  }
  // 128 bits to 64: the low half times x^(128-32) joins the high half.
  __m128i x = _mm_xor_si128(_mm_clmulepi64_si128(a, fold128, 0x10), _mm_srli_si128(a, 8));
  // 64 bits to 32: the low 32 bits times x^64 join the rest.
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), fold64, 0x00), _mm_srli_si128(x, 4));
  // Barrett reduction: q = floor(x / P) by the reciprocal, remainder x - q*P.
  __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
  q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), barrett, 0x00);
  x = _mm_xor_si128(x, q);
  consumed = static_cast<size_t>(p - start);
  return static_cast<uint32_t>(_mm_extract_epi32(x, 1));
}

bool HasClmul() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

#endif

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
#ifdef ZINDO_CRC_CLMUL
  if (size >= 64 && HasClmul()) {
    size_t consumed = 0;
    crc = Folded(crc, p, size, consumed);
    p += consumed;
    size -= consumed;
  }
#endif
  return Sliced(crc, p, size);
}

uint32_t Crc32UpdateBytewise(uint32_t crc, const void* data, size_t size) {
  return Bytewise(crc, static_cast<const uint8_t*>(data), size);
}

uint32_t Crc32UpdateSliced(uint32_t crc, const void* data, size_t size) {
  return Sliced(crc, static_cast<const uint8_t*>(data), size);
}

}  // namespace platform
