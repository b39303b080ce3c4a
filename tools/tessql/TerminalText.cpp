#include "tools/tessql/TerminalText.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/core/CodePage.h"

namespace tools {

namespace {

// The value decides the length, from one byte to four. U+00E9 takes two: 0xC0 | 3 gives C3, and
// 0x80 | 0x29 gives A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

[[noreturn]] void NotInCodePage(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  std::string shown;
  // A surrogate has no valid UTF-8 form, so the message shows U+FFFD in its place and still gives
  // the real number.
  AppendUtf8(shown, c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c);
  throw ETerminalTextError("the character \"" + shown + "\" (" + code + ") is not in the code page " +
                           platform::AnsiCodePage().Name());
}

[[noreturn]] void NotUtf8(uint8_t byte, size_t offset) {
  char text[64];
  std::snprintf(text, sizeof text, "the byte 0x%02X at offset %zu is not UTF-8 text", byte, offset);
  throw ETerminalTextError(text);
}

uint8_t EncodeOne(const platform::TCodePage& page, char32_t c) {
  // The range test must come first: the cast to 16 bits would turn U+1F600 into U+F600 and test
  // the wrong character.
  if (c > 0xFFFF || !page.CanEncode(static_cast<char16_t>(c))) NotInCodePage(c);
  return page.Encode(static_cast<char16_t>(c));
}

}  // namespace

std::string AnsiFromTerminal(std::string_view utf8, size_t offsetBase) {
  const platform::TCodePage& page = platform::AnsiCodePage();
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    int extra = 0;
    char32_t c = 0;
    char32_t lowest = 0;
    if ((lead & 0xE0) == 0xC0) {
      extra = 1, c = lead & 0x1F, lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F, lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07, lowest = 0x10000;
    } else {
      NotUtf8(lead, offsetBase + i);
    }
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= utf8.size()) NotUtf8(lead, offsetBase + i);
      const auto next = static_cast<uint8_t>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) NotUtf8(lead, offsetBase + i);  // the sequence that starts here is broken
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) NotUtf8(lead, offsetBase + i);
    out += static_cast<char>(EncodeOne(page, c));
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::string AnsiFromWide(std::u16string_view text) {
  const platform::TCodePage& page = platform::AnsiCodePage();
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. EncodeOne refuses such values, but
      // joining the pair lets the error name the real character.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    out += static_cast<char>(EncodeOne(page, c));
  }
  return out;
}

std::string TerminalFromAnsi(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  AppendTerminalFromAnsi(out, ansi);
  return out;
}

void AppendTerminalFromAnsi(std::string& out, std::string_view ansi) {
  // the UTF-8 bytes of each code page byte, made once
  struct TTable {
    char Bytes[256][4];
    uint8_t Length[256];
    bool Same[256];         // the byte stands for itself
    bool AsciiSame = true;  // so does every byte below 0x80
  };
  static const TTable table = [] {
    TTable t{};
    const platform::TCodePage& page = platform::AnsiCodePage();
    for (int b = 0; b < 256; ++b) {
      std::string utf8;
      AppendUtf8(utf8, page.Decode(static_cast<uint8_t>(b)));
      t.Length[b] = static_cast<uint8_t>(utf8.size());
      for (size_t i = 0; i < utf8.size() && i < 4; ++i) t.Bytes[b][i] = utf8[i];
      t.Same[b] = b < 0x80 && utf8.size() == 1 && utf8[0] == static_cast<char>(b);
      if (b < 0x80 && !t.Same[b]) t.AsciiSame = false;
    }
    return t;
  }();
  const char* data = ansi.data();
  const size_t size = ansi.size();
  size_t start = 0;
  size_t i = 0;
  while (i < size) {
    // eight plain ASCII bytes at a time pass unchanged
    if (table.AsciiSame && i + 8 <= size) {
      uint64_t word = 0;
      std::memcpy(&word, data + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const auto byte = static_cast<uint8_t>(data[i]);
    if (table.Same[byte]) {
      ++i;
      continue;
    }
    out.append(data + start, i - start);
    out.append(table.Bytes[byte], table.Length[byte]);
    start = ++i;
  }
  out.append(data + start, size - start);
}

std::string TerminalFromWide(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner would make the output invalid UTF-8.
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace tools
