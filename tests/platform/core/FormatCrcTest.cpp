#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "platform/core/ByteOrder.h"
#include "platform/core/Crc32.h"
#include "platform/core/Format.h"

namespace platform {
namespace {

TEST(Format, Specifiers) {
  // A number before a colon picks the argument, so "%1:s %0:s" swaps the two. The star in "%*d"
  // takes its width, 4, from the argument before the value. A precision pads integers with zeros
  // but cuts strings.
  struct Case {
    const char* format;
    TFormatArgs args;
    const char* expected;
  } cases[] = {
      {"%d", {-42}, "-42"},
      {"%.5d", {42}, "00042"},
      {"%5d|%-5d|", {42, 7}, "   42|7    |"},
      {"%s and %s", {"a", std::string("b")}, "a and b"},
      {"%.2s", {"abc"}, "ab"},
      {"%x %X", {255, 255}, "ff FF"},
      {"%1:s %0:s", {"x", "y"}, "y x"},
      {"%*d", {4, 1}, "   1"},
      {"100%%", {}, "100%"},
      {"%.2f", {3.14159}, "3.14"},
      {"%n", {1234567.5}, "1,234,567.50"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

TEST(Format, MisfitsThrow) {
  EXPECT_THROW(Format("%d", {}), EFormatError);
  EXPECT_THROW(Format("%d", {"text"}), EFormatError);
  // Numbers are not converted to fit: an integer is refused for %s and, below, for %f as well.
  EXPECT_THROW(Format("%s", {1}), EFormatError);
  EXPECT_THROW(Format("%f", {1}), EFormatError);
  EXPECT_THROW(Format("%q", {1}), EFormatError);
  EXPECT_THROW(Format("50%", {}), EFormatError);
}

TEST(Crc32, StartsAtZeroWithoutFinalInversion) {
  // The standard check value of this polynomial with init 0 and no final xor.
  const char* check = "123456789";
  EXPECT_EQ(Crc32(check, 9), 0x2DFD2D88u);
  EXPECT_EQ(Crc32(check, 0), 0u);
  EXPECT_EQ(Crc32Update(Crc32(check, 4), check + 4, 5), Crc32(check, 9));
  EXPECT_EQ(Crc32UpdateBytewise(0, check, 9), 0x2DFD2D88u);
  EXPECT_EQ(Crc32UpdateSliced(0, check, 9), 0x2DFD2D88u);
}

// The folding and the eight-byte tables against zlib's CRC, which is the same
// polynomial with the register inverted on the way in and out: every length
// around the 8-, 16- and 64-byte steps and a page's data area, at every
// alignment, from zero and from a running value.
TEST(Crc32, EveryFormAgreesWithZlibAtAnyLengthAndAlignment) {
  std::vector<uint8_t> bytes(4200);
  uint32_t seed = 12345;
  for (uint8_t& b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (size_t n : {255u, 256u, 257u, 1000u, 4055u, 4056u, 4057u, 4096u, 4180u}) lengths.push_back(n);
  for (uint32_t start : {0u, 0xFFFFFFFFu, 0x2DFD2D88u}) {
    for (size_t offset = 0; offset < 16; ++offset) {
      for (size_t n : lengths) {
        const uint8_t* p = bytes.data() + offset;
        const uint32_t expected =
            static_cast<uint32_t>(::crc32(start ^ 0xFFFFFFFFu, p, static_cast<unsigned>(n))) ^ 0xFFFFFFFFu;
        ASSERT_EQ(Crc32Update(start, p, n), expected) << "length " << n << " offset " << offset;
        ASSERT_EQ(Crc32UpdateSliced(start, p, n), expected) << "length " << n << " offset " << offset;
        ASSERT_EQ(Crc32UpdateBytewise(start, p, n), expected) << "length " << n << " offset " << offset;
      }
    }
  }
}

// Eight bytes at a time give what the polynomial gives bit by bit, whatever the
// length, the start and where the calls split the bytes.
TEST(Crc32, WordsAtATimeAgreeWithTheBitwiseDefinition) {
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  auto bitwise = [&](size_t from, size_t to) {
    uint32_t c = 0;
    for (size_t i = from; i < to; ++i) {
      c ^= bytes[i];
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c;
  };
  for (size_t from : {0, 1, 3, 7}) {
    for (size_t to = from; to <= bytes.size(); to += 13) {
      EXPECT_EQ(Crc32(bytes.data() + from, to - from), bitwise(from, to)) << from << ".." << to;
      const size_t cut = from + (to - from) / 3;
      EXPECT_EQ(Crc32Update(Crc32(bytes.data() + from, cut - from), bytes.data() + cut, to - cut), bitwise(from, to));
    }
  }
}

TEST(ByteOrder, LittleEndianRoundTrip) {
  unsigned char b[8];
  WriteU32(b, 0x11223344u);
  EXPECT_EQ(b[0], 0x44);
  EXPECT_EQ(b[3], 0x11);
  EXPECT_EQ(ReadU32(b), 0x11223344u);
  WriteI16(b + 1, -2);
  EXPECT_EQ(ReadI16(b + 1), -2);
  WriteF64(b, 1.5);
  EXPECT_EQ(ReadF64(b), 1.5);
}

}  // namespace
}  // namespace platform
