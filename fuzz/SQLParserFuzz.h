// The statement parser's fuzz entry, shared by the libFuzzer target and the test
// that replays the seed corpus without libFuzzer.
//
// Any bytes are given to a processor with a few parameters and every statement
// is parsed into its command. Every failure must be an ETesException whose
// message ends in its number; anything else escapes and is reported as a crash,
// as are broken invariants (std::logic_error): a parsed statement must have been
// consumed to its end, and the row statement that UPDATE and DELETE build must
// parse back into a single SELECT block over one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/Exception.h"
#include "engine/sql/SQLCommandModify.h"
#include "engine/sql/SQLProcessor.h"

namespace fuzz {

namespace sqlparser_detail {

using namespace engine;

inline void Require(bool condition, const char* what) {
  if (!condition) throw std::logic_error(std::string("parser invariant broken: ") + what);
}

inline void CheckMessage(const ETesException& e, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return;  // what() is cut at a NUL of the text
  const std::string message = e.what();
  const std::string number = std::to_string(e.NativeErrorCode());
  Require(message.size() >= number.size() && message.ends_with(number), "message without its number");
}

inline void CheckRowSelect(const std::vector<TTesToken>& tokens) {
  TTesLexer lexer(tokens);
  Require(lexer.NextStatement(), "row statement without tokens");
  TTesSQLParser parser(lexer, nullptr);
  TTesSQLUnion select;
  try {
    select.Parse(parser);
  } catch (const ETesException&) {
    // a WHERE with a subquery needs a host; the rest must parse
    for (const TTesToken& token : tokens) {
      if (TTesLexer::IsKeyword(token, kwSelect) && &token != &tokens.front()) return;
    }
    throw std::logic_error("row statement of UPDATE or DELETE does not parse");
  }
  Require(parser.AtEnd(), "row statement not consumed");
  Require(select.SingleSelect() != nullptr && select.SingleSelect()->Tables().size() == 1,
          "row statement is not one block over one table");
}

}  // namespace sqlparser_detail

// Returns how many statements parsed, or -1 when the text failed.
inline int64_t SQLParserFuzzOne(const uint8_t* data, size_t size) {
  using namespace engine;
  using namespace sqlparser_detail;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TTesSQLProcessor processor;
  processor.Params().Add("P1").SetAsInteger(3);
  processor.Params().Add("Name").SetAsString("contacts");
  processor.Prepare(std::string(text));
  int64_t parsed = 0;
  try {
    processor.Run([&](TTesSQLCommand& command) {
      ++parsed;
      if (auto* update = dynamic_cast<TTesSQLUpdate*>(&command)) CheckRowSelect(update->SelectTokens());
      if (auto* remove = dynamic_cast<TTesSQLDelete*>(&command)) CheckRowSelect(remove->SelectTokens());
    });
  } catch (const ETesException& e) {
    CheckMessage(e, text);
    return -1;
  }
  return parsed;
}

}  // namespace fuzz
