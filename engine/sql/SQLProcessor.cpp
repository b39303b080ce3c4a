/*
 * Picks a command object for each statement, has it parse itself, and passes it to a callback
 * before the next statement is read. A single lexer and parser serve the whole text, while each
 * subquery met inside an expression gets a parser of its own on the same lexer. They share one
 * nesting counter, so the depth limit holds across them. A parsed subquery cannot run until a
 * runner has been set on it.
 */
#include "engine/sql/SQLProcessor.h"

#include <stdexcept>

#include "engine/sql/Exception.h"
#include "engine/sql/SQLCommandDDL.h"
#include "engine/sql/SQLCommandModify.h"

namespace engine {

// For a set operation the width comes from the leftmost select, reached by following Left: "SELECT
// a, b ... UNION SELECT c, d ..." gives 2. Any item standing for all fields makes the width
// unknown, hence 0.
int TTesSQLSubquery::FieldCount() const {
  const TTesSQLSelect* select = FQuery->SingleSelect();
  const TTesSQLQueryNode* node = &FQuery->Root();
  while (select == nullptr && node->Left) {
    node = node->Left.get();
    select = node->Select.get();
  }
  if (select == nullptr || select->SelectAll()) return 0;
  for (const TTesSQLSelectItem& item : select->Items()) {
    if (item.AllFields) return 0;
  }
  return static_cast<int>(select->Items().size());
}

// Only a constant item of a single select has a type here; other items, and an index out of range,
// give atUnknown.
TTesAdvancedType TTesSQLSubquery::FieldType(int index) const {
  const TTesSQLSelect* select = FQuery->SingleSelect();
  if (select == nullptr || index < 0 || index >= FieldCount()) return atUnknown;
  const TTesSQLSelectItem& item = select->Items()[static_cast<size_t>(index)];
  // a field's type is known only once the query is bound to its tables
  if (!item.Expression || !item.Expression->Root().IsConstant()) return atUnknown;
  return item.Expression->Root().ResultType();
}

std::vector<TTesVariant> TTesSQLSubquery::Execute() {
  if (!FRunner) throw std::logic_error("subquery run before the query was built");
  return FRunner(*FQuery);
}

namespace {

// What follows CREATE, DROP or ALTER must be one of the object words.
void RequireObjectWord(TTesSQLParser& parser, const TTesNativeError& atEnd) {
  const TTesToken next = parser.Lexer().Peek();
  if (next.Kind == ttNone) {
    const TTesStatement& statement = parser.Lexer().Statement(parser.Lexer().StatementIndex());
    RaiseTesError(atEnd, statement.EndLine, statement.EndColumn);
  }
}

}  // namespace

// The choice rests on the first two tokens, and neither is consumed, so each command's Parse
// starts on its own first word. An opening parenthesis can only begin a query at this level.
std::unique_ptr<TTesSQLCommand> TTesSQLProcessor::ParseStatement(TTesSQLParser& parser) {
  const TTesToken first = parser.Current();
  const TTesToken second = parser.Lexer().Peek();
  std::unique_ptr<TTesSQLCommand> command;
  if (first.Kind == ttOpenParenthesis) {
    command = std::make_unique<TTesSQLUnion>();
  } else if (first.Kind != ttKeyword) {
    TTesSQLParser::Fail(native::N30154, first);
  } else {
    switch (first.KeywordCode) {
      case kwSelect: command = std::make_unique<TTesSQLUnion>(); break;
      case kwInsert: command = std::make_unique<TTesSQLInsert>(); break;
      case kwUpdate: command = std::make_unique<TTesSQLUpdate>(); break;
      case kwDelete: command = std::make_unique<TTesSQLDelete>(); break;
      case kwTruncate: command = std::make_unique<TTesDDLTruncateTable>(); break;
      case kwStart: command = std::make_unique<TTesSQLStartTransaction>(); break;
      case kwCommit: command = std::make_unique<TTesSQLCommit>(); break;
      case kwRollback: command = std::make_unique<TTesSQLRollback>(); break;
      case kwCreate:
        RequireObjectWord(parser, native::N30148);
        if (TTesLexer::IsKeyword(second, kwTable)) {
          command = std::make_unique<TTesDDLCreateTable>();
        } else if (TTesLexer::IsKeyword(second, kwIndex) || TTesLexer::IsKeyword(second, kwUnique)) {
          command = std::make_unique<TTesDDLCreateIndex>();
        } else {
          TTesSQLParser::Fail(native::N30147, second);
        }
        break;
      case kwDrop:
        RequireObjectWord(parser, native::N30150);
        if (TTesLexer::IsKeyword(second, kwTable)) {
          command = std::make_unique<TTesDDLDropTable>();
        } else if (TTesLexer::IsKeyword(second, kwIndex)) {
          command = std::make_unique<TTesDDLDropIndex>();
        } else {
          TTesSQLParser::Fail(native::N30149, second);
        }
        break;
      case kwAlter:
        RequireObjectWord(parser, native::N30152);
        if (!TTesLexer::IsKeyword(second, kwTable)) TTesSQLParser::Fail(native::N30151, second);
        command = std::make_unique<TTesDDLAlterTable>();
        break;
      // Only the presence of a following word is tested; which word it is gets left to the
      // command's Parse.
      case kwRename:
        RequireObjectWord(parser, native::N30353);
        command = std::make_unique<TTesDDLRenameTable>();
        break;
      default:
        TTesSQLParser::Fail(native::N30153, first);
    }
  }
  command->Parse(parser);
  // A command stops after the last token it understands, so anything left over means the statement
  // has a tail it could not use.
  if (!parser.AtEnd()) TTesSQLParser::Fail(native::N20260, parser.Current());
  return command;
}

std::unique_ptr<TTesLexer> TTesSQLProcessor::Tokenize() {
  auto lexer = std::make_unique<TTesLexer>(FText, FParams);
  if (lexer->StatementCount() == 0) RaiseTesError(native::N30145);
  return lexer;
}

// The old command and count are dropped before tokenizing, so a lexical error leaves no result of
// an earlier run. If a later statement raises, Command and RowsAffected still describe the
// statements that finished: after an insert of 3 rows and an update of 2, a failing third leaves
// 5.
void TTesSQLProcessor::Run(const TExecutor& execute) {
  FCommand.reset();
  FRowsAffected = 0;
  std::unique_ptr<TTesLexer> lexer = Tokenize();
  FQueryDepth = 0;
  TTesSQLParser parser(*lexer, this, &FQueryDepth);
  while (lexer->NextStatement()) {
    std::unique_ptr<TTesSQLCommand> command = ParseStatement(parser);
    if (execute) execute(*command);
    FRowsAffected += command->RowsAffected();
    // Stored only after it has run, so the previous statement's command stays alive while this one
    // executes.
    FCommand = std::move(command);
  }
}

// Leaves Command and RowsAffected untouched. An error in any statement discards the commands
// parsed so far.
std::vector<std::unique_ptr<TTesSQLCommand>> TTesSQLProcessor::ParseAll() {
  std::unique_ptr<TTesLexer> lexer = Tokenize();
  FQueryDepth = 0;
  TTesSQLParser parser(*lexer, this, &FQueryDepth);
  std::vector<std::unique_ptr<TTesSQLCommand>> commands;
  while (lexer->NextStatement()) commands.push_back(ParseStatement(parser));
  return commands;
}

// Ends on the closing parenthesis without consuming it; that is left to the caller. The guard
// holds its level until the return, so a subquery within a subquery adds a level, while two side
// by side use the same one in turn.
std::unique_ptr<TTesSubquery> TTesSQLProcessor::ParseSubquery(TTesLexer& lexer) {
  TTesSQLParser parser(lexer, this, &FQueryDepth);
  TTesToken at;
  lexer.CurrentToken(at);
  const TTesSQLParser::TDepthGuard guard(parser, at);
  auto query = std::make_unique<TTesSQLUnion>();
  query->Parse(parser);
  if (!parser.IsKind(ttCloseParenthesis)) TTesSQLParser::FailExpected(native::N30193, ")", parser.Current());
  return std::make_unique<TTesSQLSubquery>(std::move(query));
}

// The value comes from a callback that SetLastAutoInc must install before an expression using it
// is evaluated; its absence is a logic error, not an SQL error.
TTesVariant TTesSQLProcessor::LastAutoInc(std::string_view tableName, std::string_view fieldName, bool inMemory) {
  if (!FLastAutoInc) throw std::logic_error("LASTAUTOINC evaluated without a session");
  return FLastAutoInc(tableName, fieldName, inMemory);
}

}  // namespace engine
