#include "engine/sql/SQLCommand.h"

#include "engine/common/Exception.h"

namespace engine {

namespace {

// Nothing may follow the words of a transaction statement.
void ExpectEnd(TTesSQLParser& parser, const TTesNativeError& error, std::string_view expected) {
  if (!parser.AtEnd()) TTesSQLParser::FailExpected(error, expected, parser.Current());
}

}  // namespace

TTesSQLTableName TTesSQLCommand::ParseTableName(TTesSQLParser& parser, bool withAlias, bool withPassword,
                                                const TTesNativeError& nameError,
                                                const TTesNativeError& passwordError) {
  TTesSQLTableName name;
  // MEMORY alone is a table called "memory", not the in-memory marker.
  if (parser.IsKeyword(kwMemory) && TTesSQLParser::IsName(parser.Lexer().Peek())) {
    name.InMemory = true;
    parser.Next();
  }
  name.TableName = parser.ParseName(nameError);
  if (parser.IsKind(ttPoint)) {
    parser.Next();
    name.DatabaseFile = name.TableName;
    name.TableName = parser.ParseName(nameError);
  } else {
    SplitQuotedFile(name);
  }
  if (withAlias) {
    if (parser.AcceptKeyword(kwAs)) {
      name.Alias = parser.ParseName(nameError);
    } else if (TTesSQLParser::IsPlainName(parser.Current())) {
      name.Alias = parser.NameText(parser.Current());
      parser.Next();
    }
  }
  if (withPassword && parser.AcceptKeyword(kwPassword)) {
    const TTesToken token = parser.Current();
    if (token.Kind != ttString && token.Kind != ttParameter) TTesSQLParser::Fail(passwordError, token);
    name.Password = parser.NameText(token);
    name.HasPassword = true;
    parser.Next();
  }
  return name;
}

void TTesSQLCommand::SplitQuotedFile(TTesSQLTableName& name) {
  const std::string& text = name.TableName;
  // For "a.db".t the closing quote is at 5, so the file is a.db and the rest, .t, loses its point
  // and becomes t. A name without an opening or a closing quote stays as it is.
  if (text.size() < 2 || text[0] != '"') return;
  const size_t close = text.find('"', 1);
  if (close == std::string::npos) return;
  std::string file = text.substr(1, close - 1);
  std::string table = text.substr(close + 1);
  if (!table.empty() && table[0] == '.') table.erase(0, 1);
  // text refers to name.TableName, so both parts must be cut out before that field is overwritten.
  name.DatabaseFile = std::move(file);
  name.TableName = std::move(table);
}

std::unique_ptr<TTesSQLCommand> TTesSQLCommand::Clone(const TTesParamValues&) const { return nullptr; }

std::unique_ptr<TTesSQLCommand> TTesSQLStartTransaction::Clone(const TTesParamValues&) const {
  return std::make_unique<TTesSQLStartTransaction>();
}

std::unique_ptr<TTesSQLCommand> TTesSQLCommit::Clone(const TTesParamValues&) const {
  auto copy = std::make_unique<TTesSQLCommit>();
  copy->FFlush = FFlush;
  return copy;
}

std::unique_ptr<TTesSQLCommand> TTesSQLRollback::Clone(const TTesParamValues&) const {
  return std::make_unique<TTesSQLRollback>();
}

void TTesSQLStartTransaction::Parse(TTesSQLParser& parser) {
  parser.ExpectKeyword(kwStart, native::N30153, "START");
  parser.ExpectKeyword(kwTransaction, native::N30222, "TRANSACTION");
  ExpectEnd(parser, native::N30223, ";");
}

void TTesSQLCommit::Parse(TTesSQLParser& parser) {
  parser.ExpectKeyword(kwCommit, native::N30153, "COMMIT");
  FFlush = parser.AcceptKeyword(kwFlush);
  ExpectEnd(parser, native::N30224, ";");
}

void TTesSQLRollback::Parse(TTesSQLParser& parser) {
  parser.ExpectKeyword(kwRollback, native::N30153, "ROLLBACK");
  ExpectEnd(parser, native::N30225, ";");
}

}  // namespace engine
