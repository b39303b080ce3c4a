// The value functions behind the expression nodes: pattern matching for LIKE,
// trimming, substrings, rounding with its rounding words, the mathematical
// functions and base64 decoding for MIMETOBIN.
//
// They work on plain C++ values so that the nodes only pick the operands' form
// (8-bit or wide text, integer or float) and the rules live here, testable on
// their own.
//
// Pattern matching: "%" matches any run of characters (also none), "_" exactly
// one; the escape character, when given, makes the next pattern character
// literal. The matcher backtracks only to the last "%", so its time is bounded by
// value length x pattern length whatever the pattern; a recursive matcher that
// retried every "%" would be exponential on patterns such as "%a%a%a%a%b".
//
// Stateless and thread-safe, except TesRandom, which draws from one process-wide
// generator under a lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// LIKE on 8-bit text (bytes) and on wide text (UTF-16 units). The texts are
// compared as given: a case-insensitive caller folds both first.
bool TesLikeMatch(std::string_view value, std::string_view pattern, std::optional<char> escape);
bool TesLikeMatch(std::u16string_view value, std::u16string_view pattern, std::optional<char16_t> escape);

// True when the pattern holds "%" or "_" (a pattern without them is a plain
// equality test).
bool TesLikeHasWildcards(std::string_view pattern);

// Blanks and control characters (every character up to the space) removed.
enum class TTesTrimSide { Both, Left, Right };
std::string TesTrim(std::string_view text, TTesTrimSide side);
std::u16string TesTrim(std::u16string_view text, TTesTrimSide side);

// The characters from start (1-based; below 1 counts as 1) on, at most count of
// them (none when negative); no count means to the end.
std::string TesSubstring(std::string_view text, int64_t start, std::optional<int64_t> count);
std::u16string TesSubstring(std::u16string_view text, int64_t start, std::optional<int64_t> count);

// 1-based position of the first occurrence of sub in text, 0 when there is none;
// an empty sub is found at 1.
int64_t TesPosition(std::string_view sub, std::string_view text);
int64_t TesPosition(std::u16string_view sub, std::u16string_view text);

// The rounding words of ROUND, in the order of their keywords HALFEVEN ... RNDUP.
// The HALF words round to the nearest and differ only at exact halves; the RND
// words always round in their direction.
enum class TTesRoundMode { HalfEven, HalfPos, HalfNeg, HalfDown, HalfUp, RndNeg, RndPos, RndDown, RndUp };
// Used when ROUND names no word: halves away from zero, the schoolbook rule.
inline constexpr TTesRoundMode DefaultRoundMode = TTesRoundMode::HalfUp;

// value rounded to digits decimal places (negative digits round to tens,
// hundreds ...). The scaling is done in long double and an exact half is
// recognised within the rounding error of the decimal input, so that
// ROUND(2.675, 2) is 2.68 by HALFUP although 2.675 is stored below the half.
long double TesRound(long double value, int digits, TTesRoundMode mode);

// Base64 text to bytes; white space is skipped, "=" padding is optional at the
// end. Anything else that is not of the base64 alphabet gives none.
std::optional<std::vector<uint8_t>> TesDecodeBase64(std::string_view text);

// A pseudo-random integer in 0 .. range-1 (0 when range < 1).
int64_t TesRandom(int64_t range);

}  // namespace engine
