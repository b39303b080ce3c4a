// The value functions of the expression nodes (see Functions.h).
#include "engine/sql/Functions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <random>

namespace engine {

namespace {

// Wildcard matching with one backtrack point: on a mismatch the last "%" takes
// one more character of the value and matching resumes after it.
template <typename TChar>
bool LikeMatch(std::basic_string_view<TChar> value, std::basic_string_view<TChar> pattern,
               std::optional<TChar> escape) {
  size_t v = 0;
  size_t p = 0;
  std::optional<size_t> starPattern;  // pattern index just after the last "%"
  size_t starValue = 0;               // value index that "%" has swallowed up to
  while (v < value.size()) {
    bool matched = false;
    if (p < pattern.size()) {
      const TChar c = pattern[p];
      // Tested before the wildcards, so an escaped one is compared literally: with escape '!', the
      // pattern "5!%" matches "5%" but not "50". If '%' itself is the escape character, it never
      // acts as a wildcard.
      if (escape && c == *escape) {
        // A trailing escape character stands for itself.
        const size_t literal = p + 1 < pattern.size() ? p + 1 : p;
        if (pattern[literal] == value[v]) {
          p = literal + 1;
          ++v;
          matched = true;
        }
      } else if (c == TChar('%')) {
        // No character of the value is used yet, so "%" can match nothing at all. A later "%"
        // replaces the earlier backtrack point, which is enough because the later one can absorb
        // whatever the earlier one could.
        starPattern = ++p;
        starValue = v;
        continue;
      } else if (c == TChar('_') || c == value[v]) {
        ++p;
        ++v;
        matched = true;
      }
    }
    if (matched) continue;
    if (!starPattern) return false;
    // Take "abcc" LIKE "a%c": after "a", the "%" sets starPattern 2 and starValue 1. "b" fails, so
    // v becomes 2; "c" matches, but the pattern ends with one character left, so v becomes 3 and
    // the last "c" completes the match.
    p = *starPattern;
    v = ++starValue;
  }
  // The value is used up: only "%" may be left of the pattern.
  while (p < pattern.size() && pattern[p] == TChar('%') && !(escape && *escape == TChar('%'))) ++p;
  return p == pattern.size();
}

template <typename TChar>
bool IsTrimmed(TChar c) {
  // Covers the space and all control characters below it. The unsigned cast keeps bytes from 0x80
  // up from turning negative and being trimmed.
  return static_cast<uint32_t>(static_cast<std::make_unsigned_t<TChar>>(c)) <= 0x20;
}

template <typename TChar>
std::basic_string<TChar> Trim(std::basic_string_view<TChar> text, TTesTrimSide side) {
  // The range is half open; a text of blanks alone ends with first equal to last and gives an
  // empty string.
  size_t first = 0;
  size_t last = text.size();
  if (side != TTesTrimSide::Right) {
    while (first < last && IsTrimmed(text[first])) ++first;
  }
  if (side != TTesTrimSide::Left) {
    while (last > first && IsTrimmed(text[last - 1])) --last;
  }
  return std::basic_string<TChar>(text.substr(first, last - first));
}

template <typename TChar>
std::basic_string<TChar> Substring(std::basic_string_view<TChar> text, int64_t start, std::optional<int64_t> count) {
  if (count && *count <= 0) return {};
  // Positions count from 1. A start below 1 means the first character and does not shorten the
  // count: start -2, count 3 of "Berlin" gives "Ber".
  const int64_t from = start < 1 ? 0 : start - 1;
  if (from >= static_cast<int64_t>(text.size())) return {};
  // The count is limited to what remains before it is converted, so a huge one is harmless: start
  // 5, count 10 of "Berlin" takes min(10, 2) and gives "in".
  const size_t length = count ? static_cast<size_t>(std::min<int64_t>(*count, static_cast<int64_t>(text.size()) - from))
                              : std::basic_string_view<TChar>::npos;
  return std::basic_string<TChar>(text.substr(static_cast<size_t>(from), length));
}

template <typename TChar>
int64_t Position(std::basic_string_view<TChar> sub, std::basic_string_view<TChar> text) {
  const size_t found = text.find(sub);
  // Counts from 1, leaving 0 for not found: "lin" in "Berlin" gives 4. An empty sub is found at
  // the start and gives 1.
  return found == std::basic_string_view<TChar>::npos ? 0 : static_cast<int64_t>(found) + 1;
}

}  // namespace

bool TesLikeMatch(std::string_view value, std::string_view pattern, std::optional<char> escape) {
  return LikeMatch<char>(value, pattern, escape);
}

bool TesLikeMatch(std::u16string_view value, std::u16string_view pattern, std::optional<char16_t> escape) {
  return LikeMatch<char16_t>(value, pattern, escape);
}

// Knows no escape character, so an escaped "%" or "_" counts as a wildcard too.
bool TesLikeHasWildcards(std::string_view pattern) { return pattern.find_first_of("%_") != std::string_view::npos; }

std::string TesTrim(std::string_view text, TTesTrimSide side) { return Trim<char>(text, side); }
std::u16string TesTrim(std::u16string_view text, TTesTrimSide side) { return Trim<char16_t>(text, side); }

std::string TesSubstring(std::string_view text, int64_t start, std::optional<int64_t> count) {
  return Substring<char>(text, start, count);
}
std::u16string TesSubstring(std::u16string_view text, int64_t start, std::optional<int64_t> count) {
  return Substring<char16_t>(text, start, count);
}

int64_t TesPosition(std::string_view sub, std::string_view text) { return Position<char>(sub, text); }
int64_t TesPosition(std::u16string_view sub, std::u16string_view text) { return Position<char16_t>(sub, text); }

long double TesRound(long double value, int digits, TTesRoundMode mode) {
  if (!std::isfinite(value)) return value;
  // The limit also keeps std::abs defined, as the smallest int has no positive counterpart.
  digits = std::clamp(digits, -4931, 4931);
  const long double scale = std::pow(10.0L, static_cast<long double>(std::abs(digits)));
  // Moves the digit to be rounded to the units place, and the return undoes it. 1250 with digits
  // -2 becomes 12.5; HalfEven gives 12 and so 1200, HalfUp gives 13 and so 1300.
  long double x = digits >= 0 ? value * scale : value / scale;
  // If scaling overflows, the value is returned unrounded.
  if (!std::isfinite(x)) return value;
  // Decimal inputs reach here with the error of their binary form; within that
  // error a number counts as whole or as an exact half.
  const long double tolerance = std::fabs(x) * 4 * DBL_EPSILON;
  const long double whole = std::roundl(x);
  // Matters for the directed modes: 1.1 scaled by 10 can land a hair above 11, and RndPos would
  // then raise it to 12.
  if (std::fabs(x - whole) <= tolerance) x = whole;
  const long double below = std::floor(x);
  // 1.005 with 2 digits scales to slightly less than 100.5; the tolerance still makes it a half,
  // so HalfUp gives 1.01.
  const bool half = std::fabs(x - below - 0.5L) <= tolerance;
  long double r = x;
  // below is the floor, also for negative numbers: -2.5 has below -3, so HalfDown takes below + 1
  // = -2 and HalfUp takes -3. Numbers that are not halves go to the nearest whole in all the Half
  // modes.
  switch (mode) {
    case TTesRoundMode::HalfEven: r = half ? (std::fmod(below, 2.0L) == 0 ? below : below + 1) : std::roundl(x); break;
    case TTesRoundMode::HalfPos: r = half ? below + 1 : std::roundl(x); break;
    case TTesRoundMode::HalfNeg: r = half ? below : std::roundl(x); break;
    case TTesRoundMode::HalfDown: r = half ? (x > 0 ? below : below + 1) : std::roundl(x); break;
    case TTesRoundMode::HalfUp: r = half ? (x > 0 ? below + 1 : below) : std::roundl(x); break;
    case TTesRoundMode::RndNeg: r = std::floor(x); break;
    case TTesRoundMode::RndPos: r = std::ceil(x); break;
    case TTesRoundMode::RndDown: r = std::trunc(x); break;
    case TTesRoundMode::RndUp: r = x >= 0 ? std::ceil(x) : std::floor(x); break;
  }
  return digits >= 0 ? r / scale : r * scale;
}

std::optional<std::vector<uint8_t>> TesDecodeBase64(std::string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3 + 3);
  uint32_t buffer = 0;
  int bits = 0;
  bool padding = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      // After the first "=" only white space and more "=" may follow. Their number is not checked,
      // so "QQ" and "QQ==" decode alike.
      padding = true;
      continue;
    }
    if (padding) return std::nullopt;  // data after the padding
    int sextet;
    if (c >= 'A' && c <= 'Z')
      sextet = c - 'A';
    else if (c >= 'a' && c <= 'z')
      sextet = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      sextet = c - '0' + 52;
    else if (c == '+')
      sextet = 62;
    else if (c == '/')
      sextet = 63;
    else
      return std::nullopt;
    // bits counts the low bits of buffer not yet written out; older ones shift off the top. "QUI="
    // brings 16, 20 and 8: 12 bits yield 0x41 and leave 4, then 10 bits yield 0x42 and leave 2,
    // which are dropped.
    buffer = (buffer << 6) | static_cast<uint32_t>(sextet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  // A lone sextet at the end cannot hold a byte.
  if (bits >= 6) return std::nullopt;
  return bytes;
}

int64_t TesRandom(int64_t range) {
  // The distribution needs its lower bound not above its upper one, so a range below 1 is answered
  // before it is built.
  if (range < 1) return 0;
  static std::mutex lock;
  static std::mt19937_64 generator{std::random_device{}()};
  // All threads share one generator, and drawing a number changes its state, so each draw holds
  // the lock.
  const std::lock_guard<std::mutex> guard(lock);
  // Both bounds are inclusive: range 6 gives 0 to 5.
  return std::uniform_int_distribution<int64_t>(0, range - 1)(generator);
}

}  // namespace engine
