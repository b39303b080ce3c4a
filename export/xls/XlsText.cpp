/*
 * Converts text between UTF-8 and UTF-16 and packs it into, or reads it from, counted BIFF
 * strings. Counts are in UTF-16 units, and an options byte after the count tells whether each unit
 * takes one byte or two. The conversions replace malformed text and go on, whereas the BIFF
 * functions raise an error for a short string that is too long or for data that ends early.
 */
#include "export/xls/XlsText.h"

#include <unicode/uchar.h>

#include "export/xls/XlsError.h"
#include "platform/core/ByteOrder.h"

namespace exporter {

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<uint8_t>(text[i]);
    uint32_t cp = b0;
    size_t len = 1;
    if (b0 >= 0xC2 && b0 <= 0xDF)
      len = 2, cp = b0 & 0x1F;
    else if (b0 >= 0xE0 && b0 <= 0xEF)
      len = 3, cp = b0 & 0x0F;
    else if (b0 >= 0xF0 && b0 <= 0xF4)
      len = 4, cp = b0 & 0x07;
    // Bytes 0x80 to 0xC1 and 0xF5 up match no lead range, so they keep length 1 and fail here. For
    // longer sequences this check keeps the loop below inside the text.
    bool ok = len == 1 ? b0 < 0x80 : i + len <= text.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<uint8_t>(text[i + k]);
      if ((b & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms and encoded surrogates; E2 82 AC passes as 0x20AC.
    if (ok && len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok && len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ok = false;
    if (!ok) {
      out.push_back(static_cast<char16_t>(b0));  // a stray byte counts as Latin-1
      // Only the lead byte is consumed, so the bytes after it are examined afresh.
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which gives the pair D83D DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

bool IsCompressible(std::u16string_view text) {
  for (char16_t c : text)
    if (c >= 256) return false;
  return true;
}

std::u16string UpperCase(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    // Simple one-to-one mapping, so that the text keeps its length.
    const UChar32 upper = u_toupper(c);
    // Surrogate halves and results beyond 16 bits keep the original unit, since one unit cannot
    // hold them.
    if (upper <= 0xFFFF && !(c >= 0xD800 && c <= 0xDFFF)) c = static_cast<char16_t>(upper);
  }
  return out;
}

static void AppendChars(std::vector<uint8_t>& out, std::u16string_view text, bool wide) {
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    if (wide) out.push_back(static_cast<uint8_t>(c >> 8));
  }
}

// The count is a single byte, so 255 units is the longest text accepted. alwaysWide forces two
// bytes per unit even where one would do.
void AppendShortString(std::vector<uint8_t>& out, std::u16string_view text, bool alwaysWide) {
  if (text.size() >= 256) RaiseXls(msg::InvalidStringRecord);
  const bool wide = alwaysWide || !IsCompressible(text);
  out.push_back(static_cast<uint8_t>(text.size()));
  out.push_back(wide ? 1 : 0);
  AppendChars(out, text, wide);
}

void AppendLongString(std::vector<uint8_t>& out, std::u16string_view text) {
  const bool wide = !IsCompressible(text);
  // The count field has 16 bits, so longer text is cut to 65535 units rather than refused.
  const size_t n = std::min<size_t>(text.size(), 0xFFFF);
  out.push_back(static_cast<uint8_t>(n & 0xFF));
  out.push_back(static_cast<uint8_t>(n >> 8));
  out.push_back(wide ? 1 : 0);
  AppendChars(out, text.substr(0, n), wide);
}

// Leaves pos just past the whole string, including its trailing blocks, so that the caller can
// read on from there. A countBytes of 1 reads a one-byte count, and callers pass 2 for a 16-bit
// one.
std::u16string ReadBiffString(const std::vector<uint8_t>& data, size_t& pos, int countBytes) {
  auto need = [&](size_t n) {
    if (pos + n > data.size()) RaiseXls(msg::ErrorReading);
  };
  need(static_cast<size_t>(countBytes) + 1);
  const size_t count = countBytes == 1 ? data[pos] : platform::ReadU16(&data[pos]);
  pos += countBytes;
  const uint8_t options = data[pos++];
  size_t runs = 0, farEast = 0;
  if (options & 0x08) {
    need(2);
    runs = platform::ReadU16(&data[pos]);
    pos += 2;
  }
  if (options & 0x04) {
    need(4);
    farEast = platform::ReadU32(&data[pos]);
    pos += 4;
  }
  const bool wide = options & 0x01;
  need(count * (wide ? 2 : 1));
  std::u16string text(count, u'\0');
  for (size_t i = 0; i < count; ++i) {
    text[i] =
        wide ? static_cast<char16_t>(platform::ReadU16(&data[pos + 2 * i])) : static_cast<char16_t>(data[pos + i]);
  }
  pos += count * (wide ? 2 : 1);
  // The sizes of these blocks stand before the characters but their contents follow them: first 4
  // bytes per run, then the far-east data. Both are skipped, not returned. With a 16-bit count, 2
  // narrow characters and 1 run, pos advances 2 + 1 + 2 + 2 + 4 = 11 bytes.
  need(runs * 4);
  pos += runs * 4;
  need(farEast);
  pos += farEast;
  return text;
}

}  // namespace exporter
