#include "engine/sql/SQLCommandDDL.h"

#include "engine/common/Exception.h"

namespace engine {

namespace {

bool IsMinus(const TTesToken& token) { return token.Kind == ttWord && token.Text == "-"; }

// [-] integer
int64_t ParseSignedInteger(TTesSQLParser& parser) {
  // The sign is a token of its own ahead of the number, so it is remembered first and applied
  // after the integer is read.
  const bool negative = IsMinus(parser.Current());
  if (negative) parser.Next();
  const int64_t value = parser.ParseInteger(native::N30238);
  return negative ? -value : value;
}

// A constant value: a literal, a parameter or a constant expression of them.
TTesVariant ParseConstant(TTesSQLParser& parser) {
  // Copied before parsing so that the error for a non-constant expression points at its start and
  // not at the token after it.
  const TTesToken token = parser.Current();
  std::unique_ptr<TTesExpression> expression = parser.ParseValue();
  if (!expression->IsConstant()) TTesSQLParser::Fail(native::N30244, token);
  return expression->Evaluate();
}

bool IsDefaultFunction(const TTesToken& token) {
  return TTesLexer::IsKeyword(token, kwCurrentTimestamp) || TTesLexer::IsKeyword(token, kwCurrentTime) ||
         TTesLexer::IsKeyword(token, kwCurrentDate) || TTesLexer::IsKeyword(token, kwNow) ||
         TTesLexer::IsKeyword(token, kwSysdate);
}

bool IsWideType(TTesAdvancedType type) { return type == atFixedWideChar || type == atWideString; }

// "(" INCREMENT n, INITIALVALUE n, ... ")" after an auto-increment type.
void ParseAutoIncOptions(TTesSQLParser& parser, TTesSQLColumnDef& column) {
  // The caller has already seen the opening parenthesis, so it is skipped without a test.
  parser.Next();
  // Options may come in any order, and a repeated one overwrites the earlier. An empty pair of
  // parentheses is accepted and changes nothing.
  while (!parser.IsKind(ttCloseParenthesis)) {
    const TTesToken token = parser.Current();
    if (TTesLexer::IsKeyword(token, kwIncrement)) {
      parser.Next();
      column.Increment = ParseSignedInteger(parser);
    } else if (TTesLexer::IsKeyword(token, kwInitialvalue) || TTesLexer::IsKeyword(token, kwStartvalue)) {
      parser.Next();
      column.InitialValue = ParseSignedInteger(parser);
    } else if (TTesLexer::IsKeyword(token, kwMinvalue)) {
      parser.Next();
      column.AutoIncMinValue = ParseSignedInteger(parser);
      // The value and its "no" flag are kept opposite, so the last option wins: MINVALUE 5,
      // NOMINVALUE ends with no value and the flag set. The maximum works the same way.
      column.NoAutoIncMinValue = false;
    } else if (TTesLexer::IsKeyword(token, kwNominvalue)) {
      parser.Next();
      column.AutoIncMinValue.reset();
      column.NoAutoIncMinValue = true;
    } else if (TTesLexer::IsKeyword(token, kwMaxvalue)) {
      parser.Next();
      column.AutoIncMaxValue = ParseSignedInteger(parser);
      column.NoAutoIncMaxValue = false;
    } else if (TTesLexer::IsKeyword(token, kwNomaxvalue)) {
      parser.Next();
      column.AutoIncMaxValue.reset();
      column.NoAutoIncMaxValue = true;
    } else if (TTesLexer::IsKeyword(token, kwCycled)) {
      parser.Next();
      column.Cycled = true;
    } else if (TTesLexer::IsKeyword(token, kwNocycled)) {
      parser.Next();
      // Cycled is optional, so an explicit NOCYCLED stays distinct from saying nothing, which
      // leaves it empty.
      column.Cycled = false;
    } else {
      if (token.Kind == ttNone) TTesSQLParser::Fail(native::N30161, token);
      // What is no option must be the name of an integer type, as in AUTOINC(SMALLINT), and
      // becomes the counter's width.
      const std::optional<TTesAdvancedType> width = AdvancedTypeOfSqlName(token.Text);
      if (!width || !IsIntegerType(*width) || !TTesSQLParser::IsName(token)) {
        RaiseTesError(native::N30295, token.Text, token.Line, token.Column);
      }
      column.AutoIncWidth = *width;
      parser.Next();
    }
    // The result is ignored, so commas between options are optional: INCREMENT 2 INITIALVALUE 10
    // reads the same with or without one.
    parser.AcceptKind(ttComma);
  }
  parser.Next();
}

void ParseSize(TTesSQLParser& parser, TTesSQLColumnDef& column) {
  // This only picks the error codes. Byte strings share those of the wide types, and the size rule
  // is the same for each.
  const bool ansi = IsStringType(column.Type) && !IsWideType(column.Type);
  const TTesNativeError& openError = ansi ? native::N30233 : native::N30235;
  const TTesNativeError& sizeError = ansi ? native::N30234 : native::N30236;
  if (!parser.IsKind(ttOpenParenthesis)) TTesSQLParser::Fail(openError, parser.Current());
  parser.Next();
  const TTesToken token = parser.Current();
  const int64_t size = parser.ParseInteger(sizeError);
  // The range makes the cast to 32 bits lossless: 1 and 2147483647 pass, while 0 and 2147483648
  // fail. The saved token puts the error on the number itself.
  if (size < 1 || size > INT32_MAX) TTesSQLParser::Fail(sizeError, token);
  column.Size = static_cast<int32_t>(size);
  parser.ExpectKind(ttCloseParenthesis, native::N30237, ")");
}

// The end of the statement counts too, because a definition in ALTER TABLE has no enclosing
// parentheses to stop at.
bool EndsItem(const TTesSQLParser& parser) {
  return parser.IsKind(ttComma) || parser.IsKind(ttCloseParenthesis) || parser.AtEnd();
}

}  // namespace

TTesSQLColumnDef TTesDDLTableManipulation::ParseColumnDefinition(TTesSQLParser& parser) {
  TTesSQLColumnDef column;
  const TTesToken nameToken = parser.Current();
  column.Line = nameToken.Line;
  column.Column = nameToken.Column;
  column.Name = parser.ParseStoredName(native::N30230);
  const TTesToken typeToken = parser.Current();
  if (typeToken.Kind == ttNone) TTesSQLParser::Fail(native::N30161, typeToken);
  const std::optional<TTesAdvancedType> type =
      (typeToken.Kind == ttWord || typeToken.Kind == ttKeyword) ? AdvancedTypeOfSqlName(typeToken.Text) : std::nullopt;
  if (!type) RaiseTesError(native::N30232, typeToken.Text, typeToken.Line, typeToken.Column);
  column.Type = *type;
  parser.Next();
  if (IsStringType(column.Type) || IsByteStringType(column.Type)) {
    ParseSize(parser, column);
  } else if (IsAutoIncType(column.Type) && parser.IsKind(ttOpenParenthesis)) {
    ParseAutoIncOptions(parser, column);
  }
  while (!EndsItem(parser)) {
    const TTesToken token = parser.Current();
    if (parser.AcceptKeyword(kwNot)) {
      if (!parser.AcceptKeyword(kwNull)) TTesSQLParser::Fail(native::N02011, parser.Current());
      column.NotNull = true;
    } else if (parser.AcceptKeyword(kwNull)) {
      column.NotNull = false;
    } else if (parser.AcceptKeyword(kwDefault)) {
      if (column.HasDefault) RaiseTesError(native::N30299, column.Name);
      column.HasDefault = true;
      if (IsDefaultFunction(parser.Current())) {
        column.DefaultFunction = parser.Current().KeywordCode;
        parser.Next();
      } else {
        column.DefaultValue = ParseConstant(parser);
      }
    } else if (parser.AcceptKeyword(kwMinvalue)) {
      column.HasMinValue = true;
      column.MinValue = ParseConstant(parser);
    } else if (parser.AcceptKeyword(kwNominvalue)) {
      column.HasMinValue = false;
      column.MinValue = TTesVariant();
    } else if (parser.AcceptKeyword(kwMaxvalue)) {
      column.HasMaxValue = true;
      column.MaxValue = ParseConstant(parser);
    } else if (parser.AcceptKeyword(kwNomaxvalue)) {
      column.HasMaxValue = false;
      column.MaxValue = TTesVariant();
    } else if (parser.AcceptKeyword(kwPrimary)) {
      parser.ExpectKeyword(kwKey, native::N30239, "KEY");
      column.PrimaryKey = true;
    } else if (parser.AcceptKeyword(kwUnique)) {
      column.Unique = true;
    } else if (parser.AcceptKeyword(kwBlobblocksize)) {
      const TTesToken at = parser.Current();
      const int64_t size = parser.ParseInteger(native::N30238);
      if (size < 1 || size > INT32_MAX) TTesSQLParser::Fail(native::N30238, at);
      column.BlobBlockSize = static_cast<int32_t>(size);
    } else if (parser.AcceptKeyword(kwBlobcompressionalgorithm)) {
      column.BlobCompressionAlgorithm = parser.ParseName(native::N30230);
    } else if (parser.AcceptKeyword(kwBlobcompressionmode)) {
      const TTesToken at = parser.Current();
      const int64_t mode = parser.ParseInteger(native::N30238);
      if (mode < 0 || mode > 9) TTesSQLParser::Fail(native::N30238, at);
      column.BlobCompressionMode = static_cast<int32_t>(mode);
    } else {
      TTesSQLParser::FailExpected(native::N30227, ")", token);
    }
  }
  return column;
}

std::vector<TTesIndexColumn> TTesDDLTableManipulation::ParseIndexColumns(TTesSQLParser& parser,
                                                                         const TTesNativeError& openError) {
  if (!parser.IsKind(ttOpenParenthesis)) TTesSQLParser::Fail(openError, parser.Current());
  parser.Next();
  std::vector<TTesIndexColumn> columns;
  do {
    TTesIndexColumn column;
    column.FieldName = parser.ParseName(native::N30230);
    if (parser.AcceptKeyword(kwDesc)) {
      column.Descending = true;
    } else {
      parser.AcceptKeyword(kwAsc);
    }
    if (parser.AcceptKeyword(kwNocase)) {
      column.CaseInsensitive = true;
    } else {
      parser.AcceptKeyword(kwCase);
    }
    columns.push_back(std::move(column));
  } while (parser.AcceptKind(ttComma));
  parser.ExpectKind(ttCloseParenthesis, native::N30227, ")");
  return columns;
}

void TTesDDLTableManipulation::ParseTable(TTesSQLParser& parser, bool withPassword) {
  FTable = ParseTableName(parser, false, withPassword, native::N30229, native::N30178);
}

void TTesDDLCreateTable::AddKey(bool primary, std::string name, std::vector<TTesIndexColumn> columns) {
  TTesSQLIndexItem item;
  item.Name = std::move(name);
  item.Primary = primary;
  item.Unique = true;
  item.ConstraintName =
      primary ? platform::Format("C_PK_%d", {++FPrimaryKeys}) : platform::Format("C_Unique_%d", {++FUniqueKeys});
  item.Columns = std::move(columns);
  FIndexes.push_back(std::move(item));
}

void TTesDDLCreateTable::Parse(TTesSQLParser& parser) {
  parser.ExpectKeyword(kwCreate, native::N30153, "CREATE");
  parser.ExpectKeyword(kwTable, native::N30147, "TABLE");
  if (parser.AcceptKeyword(kwIf)) {
    parser.ExpectKeyword(kwNot, native::N30228, "NOT");
    parser.ExpectKeyword(kwExists, native::N30228, "EXISTS");
    FIfNotExists = true;
  }
  const TTesToken tableToken = parser.Current();
  ParseTable(parser, true);
  TTesSQLParser::CheckStoredName(FTable.TableName, tableToken);
  parser.ExpectKind(ttOpenParenthesis, native::N30226, "(");
  do {
    if (parser.AcceptKeyword(kwPrimary)) {
      parser.ExpectKeyword(kwKey, native::N30239, "KEY");
      std::string name;
      if (!parser.IsKind(ttOpenParenthesis)) name = parser.ParseStoredName(native::N30231);
      AddKey(true, std::move(name), ParseIndexColumns(parser, native::N30226));
    } else if (parser.IsKeyword(kwIndex) ||
               (parser.IsKeyword(kwUnique) && TTesLexer::IsKeyword(parser.Lexer().Peek(), kwIndex))) {
      TTesSQLIndexItem item;
      item.Unique = parser.AcceptKeyword(kwUnique);
      parser.Next();
      item.Name = parser.ParseStoredName(native::N30231);
      item.Columns = ParseIndexColumns(parser, native::N30226);
      FIndexes.push_back(std::move(item));
    } else {
      FColumns.push_back(ParseColumnDefinition(parser));
      const TTesSQLColumnDef& column = FColumns.back();
      if (column.PrimaryKey) AddKey(true, {}, {TTesIndexColumn{column.Name}});
      if (column.Unique) AddKey(false, {}, {TTesIndexColumn{column.Name}});
    }
  } while (parser.AcceptKind(ttComma));
  parser.ExpectKind(ttCloseParenthesis, native::N30227, ")");
}

void TTesDDLDropTable::Parse(TTesSQLParser& parser) {
  parser.ExpectKeyword(kwDrop, native::N30153, "DROP");
  parser.ExpectKeyword(kwTable, native::N30149, "TABLE");
  if (parser.AcceptKeyword(kwIf)) {
    parser.ExpectKeyword(kwExists, native::N30228, "EXISTS");
    FIfExists = true;
  }
  ParseTable(parser, true);
}

void TTesDDLTruncateTable::Parse(TTesSQLParser& parser) {
  parser.ExpectKeyword(kwTruncate, native::N30153, "TRUNCATE");
  parser.AcceptKeyword(kwTable);
  ParseTable(parser, true);
}

void TTesDDLAlterTable::Parse(TTesSQLParser& parser) {
  parser.ExpectKeyword(kwAlter, native::N30153, "ALTER");
  parser.ExpectKeyword(kwTable, native::N30151, "TABLE");
  ParseTable(parser, true);
  do {
    TTesSQLAlterItem item;
    const TTesToken token = parser.Current();
    if (parser.AcceptKeyword(kwAdd)) {
      item.Action = TTesAlterAction::Add;
      parser.AcceptKeyword(kwColumn);
      if (parser.AcceptKeyword(kwIf)) {
        parser.ExpectKeyword(kwNot, native::N30228, "NOT");
        parser.ExpectKeyword(kwExists, native::N30228, "EXISTS");
        item.IfNotExists = true;
      }
      item.Definition = ParseColumnDefinition(parser);
    } else if (parser.AcceptKeyword(kwDrop)) {
      item.Action = TTesAlterAction::Drop;
      parser.AcceptKeyword(kwColumn);
      item.Name = parser.ParseName(native::N30230);
    } else if (parser.AcceptKeyword(kwModify)) {
      item.Action = TTesAlterAction::Modify;
      parser.AcceptKeyword(kwColumn);
      item.Definition = ParseColumnDefinition(parser);
    } else if (parser.AcceptKeyword(kwRename)) {
      item.Action = TTesAlterAction::Rename;
      parser.AcceptKeyword(kwColumn);
      item.Name = parser.ParseName(native::N30230);
      parser.ExpectKeyword(kwTo, native::N30255, "TO");
      item.NewName = parser.ParseStoredName(native::N30230);
    } else {
      TTesSQLParser::Fail(native::N30254, token);
    }
    FItems.push_back(std::move(item));
  } while (parser.AcceptKind(ttComma));
}

void TTesDDLRenameTable::Parse(TTesSQLParser& parser) {
  parser.ExpectKeyword(kwRename, native::N30153, "RENAME");
  parser.AcceptKeyword(kwTable);
  ParseTable(parser, false);
  parser.ExpectKeyword(kwTo, native::N30253, "TO");
  FNewName = parser.ParseStoredName(native::N30229);
}

void TTesDDLCreateIndex::Parse(TTesSQLParser& parser) {
  parser.ExpectKeyword(kwCreate, native::N30153, "CREATE");
  FIndex.Unique = parser.AcceptKeyword(kwUnique);
  if (!parser.AcceptKeyword(kwIndex)) TTesSQLParser::Fail(native::N30240, parser.Current());
  if (!TTesSQLParser::IsName(parser.Current()) || parser.IsKeyword(kwOn)) {
    TTesSQLParser::Fail(native::N30241, parser.Current());
  }
  FIndex.Name = parser.ParseStoredName(native::N30241);
  if (!parser.AcceptKeyword(kwOn)) TTesSQLParser::Fail(native::N30242, parser.Current());
  FTable = ParseTableName(parser, false, true, native::N30229, native::N30178);
  FIndex.Columns = TTesDDLTableManipulation::ParseIndexColumns(parser, native::N30243);
}

// The index is addressed through its table: DROP INDEX T.I gives table T and index I. There is no
// database file or password part.
void TTesDDLDropIndex::Parse(TTesSQLParser& parser) {
  parser.ExpectKeyword(kwDrop, native::N30153, "DROP");
  parser.ExpectKeyword(kwIndex, native::N30149, "INDEX");
  FTableName = parser.ParseName(native::N30229);
  parser.ExpectKind(ttPoint, native::N30251, ".");
  FIndexName = parser.ParseName(native::N30252);
}

}  // namespace engine
