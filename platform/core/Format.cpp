/*
 * Expands a format string in one pass from left to right. For each specifier, Format reads the
 * optional index, minus sign, width and precision, fetches the value, renders it by type and pads
 * the result. A single running argument index serves both '*' and the values, so a '*' width takes
 * the argument that stands just before its value. Errors are thrown as EFormatError from wherever
 * they are found, and the text built so far is lost with them.
 */
#include "platform/core/Format.h"

#include <cstdio>

namespace platform {

namespace {

// The width is a minimum counted in bytes: longer text passes through uncut, and a width of zero
// or less adds nothing, which covers the -1 that ReadNumber returns for "not given".
std::string Pad(std::string text, int width, bool left) {
  if (width > 0 && static_cast<int>(text.size()) < width) {
    std::string fill(static_cast<size_t>(width) - text.size(), ' ');
    text = left ? text + fill : fill + text;
  }
  return text;
}

// Digits come out lowest first, so each one is put in front of the others. The loop tests at its
// end so that 0 gives "0" and not an empty text.
std::string Digits(uint64_t magnitude, unsigned base, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), set[magnitude % base]);
    magnitude /= base;
  } while (magnitude != 0);
  return out;
}

// Puts a comma after a digit when the number of integer digits still to come is a multiple of
// three. For "-1234567.89" the integer part ends at index 8; after '1' six digits remain and after
// '4' three, giving "-1,234,567.89". The sign and the decimals are copied unchanged.
std::string GroupThousands(const std::string& fixed) {
  size_t start = (fixed[0] == '-') ? 1 : 0;
  size_t dot = fixed.find('.');
  size_t intEnd = dot == std::string::npos ? fixed.size() : dot;
  std::string out = fixed.substr(0, start);
  for (size_t i = start; i < intEnd; ++i) {
    out += fixed[i];
    size_t left = intEnd - i - 1;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  return out + fixed.substr(intEnd);
}

const TFormatArg& Take(const TFormatArgs& args, size_t index) {
  if (index >= args.size()) throw EFormatError("Format: argument missing");
  return args[index];
}

// Returns -1 when there is neither a digit nor '*', and leaves i on the first character it did not
// use.
int ReadNumber(std::string_view f, size_t& i, const TFormatArgs& args, size_t& argIndex) {
  if (i < f.size() && f[i] == '*') {
    ++i;
    const auto& v = Take(args, argIndex++).Value();
    if (!std::holds_alternative<int64_t>(v)) throw EFormatError("Format: '*' needs an integer");
    return static_cast<int>(std::get<int64_t>(v));
  }
  int n = -1;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    n = (n < 0 ? 0 : n) * 10 + (f[i] - '0');
    // Checked after each digit, so n is at most 100000 before the next multiplication and cannot
    // overflow an int.
    if (n > 100000) throw EFormatError("Format: width too large");
    ++i;
  }
  return n;
}

}  // namespace

std::string Format(std::string_view f, const TFormatArgs& args) {
  std::string out;
  size_t argIndex = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      out += f[i];
      continue;
    }
    if (++i >= f.size()) throw EFormatError("Format: '%' at end of format");
    if (f[i] == '%') {
      out += '%';
      continue;
    }
    // Optional "index:" selects the argument explicitly.
    size_t probe = i;
    // The digits are read ahead with probe because they may be an index or a width. Without a ':'
    // after them i stays put and ReadNumber reads them again as the width: "%1:5d" has index 1 and
    // width 5, "%5d" only a width.
    size_t index = 0;
    while (probe < f.size() && f[probe] >= '0' && f[probe] <= '9' && index < 100000) {
      index = index * 10 + static_cast<size_t>(f[probe++] - '0');
    }
    if (probe > i && probe < f.size() && f[probe] == ':') {
      // The running index itself moves, so later specifiers go on from here: "%1:s %s" uses
      // arguments 1 and 2.
      argIndex = index;
      i = probe + 1;
    }
    bool left = false;
    if (i < f.size() && f[i] == '-') {
      left = true;
      ++i;
    }
    int width = ReadNumber(f, i, args, argIndex);
    int precision = -1;
    if (i < f.size() && f[i] == '.') {
      ++i;
      precision = ReadNumber(f, i, args, argIndex);
      // A point without digits means precision 0, not the type's default.
      if (precision < 0) precision = 0;
    }
    if (i >= f.size()) throw EFormatError("Format: incomplete specifier");
    // Setting bit 0x20 makes letters lower case, so 'D' works like 'd'. The original character is
    // still needed below to tell 'X' from 'x'.
    char type = static_cast<char>(f[i] | 0x20);
    const auto& value = Take(args, argIndex++).Value();
    std::string text;
    switch (type) {
      case 'd':
      case 'u':
      case 'x': {
        if (!std::holds_alternative<int64_t>(value)) throw EFormatError("Format: integer expected");
        int64_t v = std::get<int64_t>(value);
        bool negative = v < 0 && type == 'd';
        // Subtracting in unsigned arithmetic also gives the right magnitude for the lowest
        // int64_t, which has no positive counterpart. For -1, 'u' keeps the low 32 bits and gives
        // 4294967295, while 'x' shows all 64 bits as sixteen f's.
        uint64_t magnitude = negative      ? 0 - static_cast<uint64_t>(v)
                             : type == 'u' ? static_cast<uint64_t>(static_cast<uint32_t>(v))
                                           : static_cast<uint64_t>(v);
        text = Digits(magnitude, type == 'x' ? 16 : 10, f[i] == 'X');
        if (precision > 0 && static_cast<int>(text.size()) < precision) {
          text.insert(0, static_cast<size_t>(precision) - text.size(), '0');
        }
        // Added after the zeros, because precision counts digits only: -5 with "%.3d" becomes
        // "-005".
        if (negative) text.insert(0, 1, '-');
        break;
      }
      case 'f':
      case 'e':
      case 'g':
      case 'n':
      case 'm': {
        double v;
        if (std::holds_alternative<double>(value)) {
          v = std::get<double>(value);
        } else if (std::holds_alternative<int64_t>(value)) {
          throw EFormatError("Format: floating-point value expected");
        } else {
          throw EFormatError("Format: floating-point value expected");
        }
        char buf[512];
        // The cap of 100 keeps the longest fixed result, a sign, 309 digits, a point and 100
        // decimals, within buf.
        int prec = precision < 0 ? (type == 'g' ? 15 : 2) : (precision > 100 ? 100 : precision);
        const char* spec = type == 'e' ? "%.*E" : type == 'g' ? "%.*G" : "%.*f";
        std::snprintf(buf, sizeof buf, spec, prec, v);
        text = buf;
        if (type == 'n' || type == 'm') text = GroupThousands(text);
        break;
      }
      case 's': {
        if (!std::holds_alternative<std::string>(value)) throw EFormatError("Format: text expected");
        text = std::get<std::string>(value);
        if (precision >= 0 && static_cast<int>(text.size()) > precision) text.resize(static_cast<size_t>(precision));
        break;
      }
      default: throw EFormatError("Format: unknown specifier");
    }
    out += Pad(std::move(text), width, left);
  }
  return out;
}

}  // namespace platform
