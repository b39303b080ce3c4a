#include "engine/sql/SQLCommandModify.h"

#include "engine/common/Exception.h"

namespace engine {

namespace {

bool IsEquals(const TTesToken& token) { return token.Kind == ttWord && token.Text == "="; }

// Made-up tokens take the position of a real one, so they carry a place in the user's text.
TTesToken MakeToken(TTesTokenKind kind, std::string text, const TTesToken& at, uint16_t keyword = kwNone) {
  TTesToken token;
  token.Kind = kind;
  token.KeywordCode = keyword;
  token.Text = std::move(text);
  token.Line = at.Line;
  token.Column = at.Column;
  return token;
}

// SELECT * FROM [MEMORY] ["file" .] table [alias] [PASSWORD 'text'] [WHERE ...]
std::vector<TTesToken> BuildRowSelect(const TTesSQLTableName& table, const TTesToken& at, const TTesLexer& lexer,
                                      int32_t whereStart, int32_t whereEnd) {
  // The parts must follow the order in which ParseTableName reads them. DELETE FROM Orders O WHERE
  // Id = 5 becomes SELECT * FROM [Orders] [O] WHERE Id = 5.
  std::vector<TTesToken> tokens;
  tokens.push_back(MakeToken(ttKeyword, "SELECT", at, kwSelect));
  tokens.push_back(MakeToken(ttWord, "*", at));
  tokens.push_back(MakeToken(ttKeyword, "FROM", at, kwFrom));
  if (table.InMemory) tokens.push_back(MakeToken(ttKeyword, "MEMORY", at, kwMemory));
  if (!table.DatabaseFile.empty()) {
    tokens.push_back(MakeToken(ttString, table.DatabaseFile, at));
    tokens.push_back(MakeToken(ttPoint, ".", at));
  }
  // Bracketed so that a table or alias spelled like a reserved word is still a name.
  tokens.push_back(MakeToken(ttBracketedName, table.TableName, at));
  if (!table.Alias.empty()) tokens.push_back(MakeToken(ttBracketedName, table.Alias, at));
  if (table.HasPassword) {
    tokens.push_back(MakeToken(ttKeyword, "PASSWORD", at, kwPassword));
    tokens.push_back(MakeToken(ttString, table.Password, at));
  }
  if (whereStart >= 0) {
    const TTesStatement& statement = lexer.Statement(lexer.StatementIndex());
    // The clause is copied from the statement being parsed, so its tokens keep their own
    // positions. whereEnd is exclusive.
    for (int32_t i = whereStart; i < whereEnd; ++i) tokens.push_back(statement.Tokens[static_cast<size_t>(i)]);
  }
  return tokens;
}

// [WHERE condition] at the end of UPDATE and DELETE; gives the token range of
// the clause (from WHERE on), or -1 without one.
std::pair<int32_t, int32_t> ParseWhere(TTesSQLParser& parser, std::unique_ptr<TTesExpression>& where) {
  if (!parser.IsKeyword(kwWhere)) return {-1, -1};
  // Taken before WHERE is skipped so that the range includes it. In DELETE FROM T WHERE A = 1,
  // WHERE is token 3 and the result is 3 and 7, the end being one past the last token.
  const int32_t start = parser.Lexer().GetPosition();
  parser.Next();
  where = parser.ParseCondition();
  return {start, parser.Lexer().GetPosition()};
}

// parameters, when given, tells for each value whether it is a parameter alone.
std::vector<std::unique_ptr<TTesExpression>> ParseValueList(TTesSQLParser& parser, const TTesNativeError& openError,
                                                            const TTesNativeError& closeError,
                                                            std::vector<bool>* parameters = nullptr) {
  parser.ExpectKind(ttOpenParenthesis, openError, "(");
  std::vector<std::unique_ptr<TTesExpression>> values;
  do {
    const bool startsWithParameter = parser.Current().Kind == ttParameter;
    values.push_back(parser.ParseValue());
    if (parameters != nullptr) {
      const TTesExpression& value = *values.back();
      parameters->push_back(startsWithParameter && value.IsParsed() && value.Root().Operator() == eoConst);
    }
  } while (parser.AcceptKind(ttComma));
  parser.ExpectKind(ttCloseParenthesis, closeError, ")");
  return values;
}

}  // namespace

void TTesSQLInsert::Parse(TTesSQLParser& parser) {
  parser.ExpectKeyword(kwInsert, native::N30153, "INSERT");
  parser.ExpectKeyword(kwInto, native::N30206, "INTO");
  FTable = ParseTableName(parser, false, true, native::N30211, native::N30178);
  if (parser.IsKind(ttOpenParenthesis) && !parser.StartsQueryInParentheses()) {
    parser.Next();
    do {
      FFields.push_back(parser.ParseName(native::N02156));
    } while (parser.AcceptKind(ttComma));
    parser.ExpectKind(ttCloseParenthesis, native::N20256, ")");
  }
  if (parser.AcceptKeyword(kwValues)) {
    do {
      const TTesToken start = parser.Current();
      FRowStarts.push_back(start);
      std::vector<bool> parameters;
      FRows.push_back(ParseValueList(parser, native::N30207, native::N20256, &parameters));
      FParameterValues.push_back(std::move(parameters));
      const size_t count = FRows.back().size();
      if (!FFields.empty() && count != FFields.size()) {
        RaiseTesError(native::N20259, static_cast<int64_t>(FFields.size()), static_cast<int64_t>(count), start.Line,
                      start.Column);
      }
    } while (parser.AcceptKind(ttComma));
  } else if (parser.IsKeyword(kwSelect) || parser.StartsQueryInParentheses()) {
    FQuery = std::make_unique<TTesSQLUnion>();
    FQuery->Parse(parser);
  } else {
    TTesSQLParser::FailExpected(native::N30208, "VALUES", parser.Current());
  }
}

void TTesSQLUpdate::Parse(TTesSQLParser& parser) {
  parser.ExpectKeyword(kwUpdate, native::N30153, "UPDATE");
  const TTesToken at = parser.Current();
  FTable = ParseTableName(parser, true, true, native::N30211, native::N30178);
  parser.ExpectKeyword(kwSet, native::N30220, "SET");
  if (parser.AcceptKind(ttOpenParenthesis)) {
    FRowForm = true;
    do {
      // The row form lists the fields before the values, so each starts with a null value. A value
      // list fills them in below; with a row query they stay null and FRowQuery supplies the
      // values.
      FSetItems.push_back({parser.ParseName(native::N30221), nullptr});
    } while (parser.AcceptKind(ttComma));
    parser.ExpectKind(ttCloseParenthesis, native::N30495, ")");
    if (!IsEquals(parser.Current())) TTesSQLParser::FailExpected(native::N30494, "=", parser.Current());
    parser.Next();
    if (parser.StartsQueryInParentheses()) {
      parser.Next();
      FRowQuery = std::make_unique<TTesSQLUnion>();
      FRowQuery->Parse(parser);
      parser.ExpectKind(ttCloseParenthesis, native::N30495, ")");
    } else {
      const TTesToken start = parser.Current();
      std::vector<std::unique_ptr<TTesExpression>> values = ParseValueList(parser, native::N30495, native::N30495);
      // Must come before the loop below, which pairs fields and values by position and relies on
      // equal counts.
      if (values.size() != FSetItems.size()) {
        RaiseTesError(native::N20259, static_cast<int64_t>(FSetItems.size()), static_cast<int64_t>(values.size()),
                      start.Line, start.Column);
      }
      for (size_t i = 0; i < values.size(); ++i) FSetItems[i].Value = std::move(values[i]);
    }
  } else {
    do {
      TTesSQLSetItem item;
      item.FieldName = parser.ParseName(native::N30221);
      if (!IsEquals(parser.Current())) TTesSQLParser::FailExpected(native::N30494, "=", parser.Current());
      parser.Next();
      item.Value = parser.ParseValue();
      FSetItems.push_back(std::move(item));
    } while (parser.AcceptKind(ttComma));
  }
  // Without WHERE both positions are -1, FWhere is left unset and the SELECT covers the whole
  // table.
  const auto [start, end] = ParseWhere(parser, FWhere);
  FSelectTokens = BuildRowSelect(FTable, at, parser.Lexer(), start, end);
}

void TTesSQLDelete::Parse(TTesSQLParser& parser) {
  parser.ExpectKeyword(kwDelete, native::N30153, "DELETE");
  parser.ExpectKeyword(kwFrom, native::N30210, "FROM");
  // Saved before the table name is consumed; it gives the built SELECT its position.
  const TTesToken at = parser.Current();
  FTable = ParseTableName(parser, true, true, native::N30211, native::N30178);
  const auto [start, end] = ParseWhere(parser, FWhere);
  FSelectTokens = BuildRowSelect(FTable, at, parser.Lexer(), start, end);
}

// ---- copies for another run ------------------------------------------------------

namespace {

std::unique_ptr<TTesExpression> CloneExpression(const std::unique_ptr<TTesExpression>& expression,
                                                const TTesParamValues& values) {
  return expression ? expression->Clone(values) : nullptr;
}

// The internal statement's tokens, its parameters carrying the run's values.
std::vector<TTesToken> CloneTokens(const std::vector<TTesToken>& tokens, const TTesParamValues& values) {
  std::vector<TTesToken> copy = tokens;
  for (TTesToken& token : copy) {
    if (token.Kind != ttParameter) continue;
    const auto slot = static_cast<size_t>(token.ParamSlot);
    token.Value = slot < values.size() ? values[slot] : TTesParamValue();
  }
  return copy;
}

}  // namespace

std::unique_ptr<TTesSQLCommand> TTesSQLInsert::Clone(const TTesParamValues& values) const {
  auto copy = std::make_unique<TTesSQLInsert>();
  copy->FTable = FTable;
  copy->FFields = FFields;
  copy->FRows.reserve(FRows.size());
  for (const auto& row : FRows) {
    std::vector<std::unique_ptr<TTesExpression>>& target = copy->FRows.emplace_back();
    target.reserve(row.size());
    for (const auto& value : row) target.push_back(CloneExpression(value, values));
  }
  copy->FRowStarts = FRowStarts;
  copy->FParameterValues = FParameterValues;
  if (FQuery) copy->FQuery = FQuery->CloneQuery(values);
  return copy;
}

std::unique_ptr<TTesSQLCommand> TTesSQLUpdate::Clone(const TTesParamValues& values) const {
  auto copy = std::make_unique<TTesSQLUpdate>();
  copy->FTable = FTable;
  copy->FSetItems.reserve(FSetItems.size());
  for (const TTesSQLSetItem& item : FSetItems)
    copy->FSetItems.push_back({item.FieldName, CloneExpression(item.Value, values)});
  copy->FRowForm = FRowForm;
  if (FRowQuery) copy->FRowQuery = FRowQuery->CloneQuery(values);
  copy->FWhere = CloneExpression(FWhere, values);
  copy->FSelectTokens = CloneTokens(FSelectTokens, values);
  return copy;
}

std::unique_ptr<TTesSQLCommand> TTesSQLDelete::Clone(const TTesParamValues& values) const {
  auto copy = std::make_unique<TTesSQLDelete>();
  copy->FTable = FTable;
  copy->FWhere = CloneExpression(FWhere, values);
  copy->FSelectTokens = CloneTokens(FSelectTokens, values);
  return copy;
}

}  // namespace engine
