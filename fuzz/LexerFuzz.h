// The lexer's fuzz entry, shared by the libFuzzer target and the test that replays
// the seed corpus without libFuzzer.
//
// Any bytes must give either a complete token list or an ETesException with one of
// the lexer's own numbers. Whatever the lexer returns is walked and checked against
// its invariants; a broken invariant throws std::logic_error, which the fuzzer
// reports as a crash and the replay test as a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/common/Exception.h"
#include "engine/sql/Lexer.h"

namespace fuzz {

namespace detail {

inline void Require(bool condition, const char* what) {
  if (!condition) throw std::logic_error(std::string("lexer invariant broken: ") + what);
}

inline bool IsLexerErrorNumber(int32_t number) {
  return number == 30059 || number == 30060 || number == 30061 || number == 30062 || number == 30358;
}

}  // namespace detail

// Returns the number of tokens scanned, or -1 when the text was rejected.
inline int64_t LexerFuzzOne(const uint8_t* data, size_t size) {
  using namespace engine;
  using detail::Require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TTesSQLParams params;
  params.Add("P1").SetAsInteger(1);
  params.Add("Name").SetAsString("x");

  std::unique_ptr<TTesLexer> lexer;
  try {
    lexer = std::make_unique<TTesLexer>(text, params);
  } catch (const ETesException& e) {
    Require(detail::IsLexerErrorNumber(e.NativeErrorCode()), "unexpected error number");
    // what() is a C string: a NUL byte of the text quoted in the message cuts it short.
    if (text.find('\0') == std::string_view::npos) {
      const std::string message = e.what();
      Require(message.ends_with(" - Native error: " + std::to_string(e.NativeErrorCode())),
              "message without its number");
    }
    return -1;
  }

  int64_t tokenCount = 0;
  while (lexer->NextStatement()) {
    const TTesStatement& statement = lexer->Statement(lexer->StatementIndex());
    Require(statement.TokenCount() > 0, "empty statement kept");
    int64_t previousLine = 0;
    int64_t previousColumn = 0;
    TTesToken token;
    Require(lexer->CurrentToken(token), "statement does not start on a token");
    for (int32_t i = 0; i < statement.TokenCount(); ++i) {
      const TTesToken& expected = statement.Tokens[static_cast<size_t>(i)];
      Require(lexer->GetPosition() == i, "position out of step");
      Require(token.Kind == expected.Kind && token.Text == expected.Text, "current token differs");
      Require(expected.Kind >= ttWord && expected.Kind <= ttPoint, "token kind out of range");
      Require(expected.Line >= 1 && expected.Column >= 1, "position before the text");
      Require(expected.Line > previousLine || (expected.Line == previousLine && expected.Column > previousColumn),
              "tokens out of text order");
      previousLine = expected.Line;
      previousColumn = expected.Column;
      if (expected.Kind == ttKeyword) {
        Require(expected.KeywordCode >= 1 && expected.KeywordCode < TesReservedWordCount, "keyword code out of range");
        Require(TesLookupKeyword(expected.Text) == expected.KeywordCode, "keyword code does not match its text");
      } else {
        Require(expected.KeywordCode == kwNone, "non-keyword with a keyword code");
      }
      Require((expected.Kind == ttParameter) == !expected.Value.IsNull(), "value on a non-parameter");
      if (expected.Kind == ttInteger || expected.Kind == ttReal) {
        Require(!expected.Text.empty(), "empty number");
      }
      const TTesToken peeked = lexer->Peek();
      token = lexer->Advance();
      Require(peeked.Kind == token.Kind && peeked.Text == token.Text, "peek differs from advance");
      ++tokenCount;
    }
    Require(token.Kind == ttNone && token.Text.empty(), "token past the end");
    Require(!lexer->CurrentToken(token), "current token past the end");
    lexer->SetPosition(0);
    Require(lexer->GetPosition() == 0, "set position");
  }
  return tokenCount;
}

}  // namespace fuzz
