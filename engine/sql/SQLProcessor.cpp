/*
 * Turns the text into commands and passes them one at a time to the caller's executor, adding up
 * the rows they affect. A new text is parsed statement by statement, each running before the next
 * is parsed. Commands normally run as clones with the parameter values bound, which leaves the
 * parse unchanged for another run. Parses of texts with parameters can be kept in a list ordered
 * by last use, and a later Run of the same text then skips lexer and parser. Subqueries are parsed
 * through the same processor and share its nesting count.
 */
#include "engine/sql/SQLProcessor.h"

#include <stdexcept>

#include "engine/common/Exception.h"
#include "engine/sql/SQLCommandDDL.h"
#include "engine/sql/SQLCommandModify.h"

namespace engine {

// The leftmost SELECT stands for a set operation: "(SELECT a, b) UNION (SELECT c, d)" gives 2.
// With a "*" the count depends on the tables, and 0 means not known.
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

TTesAdvancedType TTesSQLSubquery::FieldType(int index) const {
  const TTesSQLSelect* select = FQuery->SingleSelect();
  // Unlike FieldCount this does not go down to the leftmost SELECT, so a set operation gives
  // atUnknown. A count of 0 puts every index out of range, which covers "*" too.
  if (select == nullptr || index < 0 || index >= FieldCount()) return atUnknown;
  const TTesSQLSelectItem& item = select->Items()[static_cast<size_t>(index)];
  // a field's type is known only once the query is bound to its tables
  if (!item.Expression || !item.Expression->Root().IsConstant()) return atUnknown;
  return item.Expression->Root().ResultType();
}

namespace {

// True means proven empty; false only means not proven. The WHERE is split at its ANDs, since one
// constant part that does not hold rejects every row: in "1 = 0 AND a = b" the first part decides,
// whatever a and b are. An OR is not split, so "1 = 0 OR a = b" is no constant and gives false.
bool FindsNoRowForAnyRow(const TTesSQLUnion& query) {
  const TTesSQLSelect* select = query.SingleSelect();
  if (select == nullptr || select->Where() == nullptr || !select->GroupBy().empty()) return false;
  // an aggregate without GROUP BY gives its one row over no rows as well
  for (const TTesSQLSelectItem& item : select->Items()) {
    if (item.Expression && item.Expression->IsAggregate()) return false;
  }
  if (select->Having() != nullptr) return false;
  std::vector<TTesExprNode*> pending{&select->Where()->Root()};
  while (!pending.empty()) {
    TTesExprNode* node = pending.back();
    pending.pop_back();
    if (node->Operator() == eoAnd) {
      for (int i = 0; i < node->OperandCount(); ++i) pending.push_back(&node->Operand(i));
      continue;
    }
    if (!node->IsConstant()) continue;
    // a parameter holds its value only in the copy made for a run
    bool hasParameter = false;
    node->ForEach([&](TTesExprNode& n) { hasParameter = hasParameter || dynamic_cast<TTesExprNodeParam*>(&n); });
    if (hasParameter) continue;
    try {
      if (!TTesExpression::EvaluateConjunct(*node)) return true;
    } catch (const ETesException&) {
      // a failing constant fails when the rows are read, as it would have
    }
  }
  return false;
}

}  // namespace

bool TTesSQLSubquery::IsEmptyForEveryRow() const {
  // Worked out on the first call and kept, so the query must not change afterwards.
  if (!FEmptyForEveryRow) FEmptyForEveryRow = FindsNoRowForAnyRow(*FQuery);
  return *FEmptyForEveryRow;
}

std::unique_ptr<TTesSubquery> TTesSQLSubquery::Clone(const TTesParamValues& values) const {
  // The clone is a new object around a copied query: it takes over neither the runner nor the kept
  // emptiness answer, and needs a runner of its own before Execute.
  return std::make_unique<TTesSQLSubquery>(FQuery->CloneQuery(values));
}

std::vector<TTesVariant> TTesSQLSubquery::Execute() {
  if (!FRunner) throw std::logic_error("subquery run before the query was built");
  return FRunner(*FQuery);
}

namespace {

// What follows CREATE, DROP or ALTER must be one of the object words.
void RequireObjectWord(TTesSQLParser& parser, const TTesNativeError& atEnd) {
  // Only checks that some token follows the verb, without consuming it; which word it is remains
  // for the code after the call.
  const TTesToken next = parser.Lexer().Peek();
  if (next.Kind == ttNone) {
    const TTesStatement& statement = parser.Lexer().Statement(parser.Lexer().StatementIndex());
    RaiseTesError(atEnd, statement.EndLine, statement.EndColumn);
  }
}

}  // namespace

// Picks the command from the first token, and from the second where the verb needs it, but
// consumes neither: the command's own Parse starts on the verb. Every branch that sets no command
// ends in Fail, which does not return, so command is set when Parse is called.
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
        // Must come before the tests of second: for a bare CREATE, Fail would raise its default
        // end error, 30161, instead of 30148.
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
      case kwRename:
        RequireObjectWord(parser, native::N30353);
        command = std::make_unique<TTesDDLRenameTable>();
        break;
      default: TTesSQLParser::Fail(native::N30153, first);
    }
  }
  command->Parse(parser);
  // Parse stops at the first token it does not take, so anything left over fails the statement
  // instead of being dropped silently.
  if (!parser.AtEnd()) TTesSQLParser::Fail(native::N20260, parser.Current());
  return command;
}

std::unique_ptr<TTesLexer> TTesSQLProcessor::Tokenize() {
  auto lexer = std::make_unique<TTesLexer>(FText, FParams);
  if (lexer->StatementCount() == 0) RaiseTesError(native::N30145);
  return lexer;
}

// Texts must match exactly, so a different space or letter case is another entry. A hit is moved
// to the front, which keeps the least recently used entry last for Remember to drop. Splicing
// moves the list node without copying it; the pointer holds until that entry is removed.
TTesSQLProcessor::TParsedText* TTesSQLProcessor::FindParsed(const std::string& text) {
  for (auto it = FCache.begin(); it != FCache.end(); ++it) {
    if (it->Text != text) continue;
    FCache.splice(FCache.begin(), FCache, it);
    return &FCache.front();
  }
  return nullptr;
}

// FText must still be the text the commands were parsed from, as it becomes the key.
void TTesSQLProcessor::Remember(std::vector<std::unique_ptr<TTesSQLCommand>> commands,
                                const std::vector<TTesParamRef>& params) {
  TParsedText parsed;
  parsed.Text = FText;
  parsed.Params = params;
  // Kept without this run's values: a large parameter value is not held on to.
  const TTesParamValues none;
  for (const auto& command : commands) parsed.Commands.push_back(command->Clone(none));
  FCache.push_front(std::move(parsed));
  if (FCache.size() > CacheCapacity) FCache.pop_back();
}

// Resolved holds indexes into FParams and is reused while the parameter names are the same in the
// same order; otherwise an old index could pick another parameter's value. The values are read
// anew for each run: indexes 1, 0, 1 give the current values of parameters 1, 0 and 1.
TTesParamValues TTesSQLProcessor::BindValues(TParsedText& parsed) const {
  bool sameNames = parsed.HasResolved && parsed.ResolvedNames.size() == static_cast<size_t>(FParams.Count());
  for (size_t i = 0; sameNames && i < parsed.ResolvedNames.size(); ++i) {
    sameNames = parsed.ResolvedNames[i] == FParams[static_cast<int>(i)].Name();
  }
  if (!sameNames) {
    parsed.Resolved = TesResolveParams(parsed.Params, FParams);
    parsed.HasResolved = true;
    parsed.ResolvedNames.clear();
    for (int i = 0; i < FParams.Count(); ++i) parsed.ResolvedNames.push_back(FParams[i].Name());
  }
  TTesParamValues values;
  values.reserve(parsed.Resolved.size());
  for (int index : parsed.Resolved) values.emplace_back(FParams[index]);
  return values;
}

void TTesSQLProcessor::RunCommand(std::unique_ptr<TTesSQLCommand> command, const TExecutor& execute) {
  if (execute) execute(*command);
  FRowsAffected += command->RowsAffected();
  // Stored only after execute returns, so the previous command stays alive while this one runs;
  // TTesSQLExecutor may still hold a result that borrows from it. If execute throws, the new
  // command is destroyed and its rows are not added.
  FCommand = std::move(command);
}

void TTesSQLProcessor::Run(const TExecutor& execute) {
  // Ends the life of the last run's command, so a result that borrows from it may from here on
  // only be closed, not read.
  FCommand.reset();
  FRowsAffected = 0;
  if (TParsedText* parsed = FindParsed(FText)) {
    const TTesParamValues values = BindValues(*parsed);
    // every statement is copied before the first runs, so that nothing a
    // statement does can reach the kept parse
    std::vector<std::unique_ptr<TTesSQLCommand>> commands;
    commands.reserve(parsed->Commands.size());
    for (const auto& command : parsed->Commands) commands.push_back(command->Clone(values));
    for (auto& command : commands) RunCommand(std::move(command), execute);
    return;
  }

  std::unique_ptr<TTesLexer> lexer = Tokenize();
  TTesParamValues values;
  values.reserve(lexer->ParamRefs().size());
  for (int index : TesResolveParams(lexer->ParamRefs(), FParams)) values.emplace_back(FParams[index]);
  FQueryDepth = 0;
  TTesSQLParser parser(*lexer, this, &FQueryDepth);
  // Each statement runs as a clone of its parse, also the first time, so that a
  // text runs the same way whether its parse was kept or not.
  std::vector<std::unique_ptr<TTesSQLCommand>> parsed;
  bool reusable = true;
  while (lexer->NextStatement()) {
    // Parsing waits until the earlier statements have run, so a syntax error in the third
    // statement comes after the first two have taken effect.
    std::unique_ptr<TTesSQLCommand> command = ParseStatement(parser);
    std::unique_ptr<TTesSQLCommand> run = command->Clone(values);
    if (run) {
      parsed.push_back(std::move(command));
    } else {
      reusable = false;
      // A command that gives no clone runs as the parse itself; the run may change it, so the text
      // is not kept.
      run = std::move(command);
    }
    RunCommand(std::move(run), execute);
  }
  // A text without parameters is kept by no one: a program that runs one text
  // many times binds its values, and a script of literal statements (a load of
  // INSERTs) would only push the texts that are run again out of the list.
  if (reusable && !lexer->ParamValuesUsed() && !lexer->ParamRefs().empty()) {
    // Reached only when every statement has run without an exception. A parse that used a
    // parameter's value is left out: with a TOP count of 5 taken from a parameter, a later run
    // with 10 would still give 5 rows.
    Remember(std::move(parsed), lexer->ParamRefs());
  }
}

// Parses without running or binding values; one faulty statement raises its error and no commands
// are returned.
std::vector<std::unique_ptr<TTesSQLCommand>> TTesSQLProcessor::ParseAll() {
  std::unique_ptr<TTesLexer> lexer = Tokenize();
  FQueryDepth = 0;
  TTesSQLParser parser(*lexer, this, &FQueryDepth);
  std::vector<std::unique_ptr<TTesSQLCommand>> commands;
  while (lexer->NextStatement()) commands.push_back(ParseStatement(parser));
  return commands;
}

// Uses the caller's lexer with a new parser, so the outer parse goes on where this one stops. The
// closing parenthesis is checked but not consumed; it stays the current token for the caller.
std::unique_ptr<TTesSubquery> TTesSQLProcessor::ParseSubquery(TTesLexer& lexer) {
  TTesSQLParser parser(lexer, this, &FQueryDepth);
  TTesToken at;
  lexer.CurrentToken(at);
  // Counted before Parse goes deeper, and given back when the function ends, also by an exception.
  const TTesSQLParser::TDepthGuard guard(parser, at);
  auto query = std::make_unique<TTesSQLUnion>();
  query->Parse(parser);
  if (!parser.IsKind(ttCloseParenthesis)) TTesSQLParser::FailExpected(native::N30193, ")", parser.Current());
  return std::make_unique<TTesSQLSubquery>(std::move(query));
}

TTesVariant TTesSQLProcessor::LastAutoInc(std::string_view tableName, std::string_view fieldName, bool inMemory) {
  // A missing source is a mistake in the program's setup, hence logic_error and not an SQL error.
  if (!FLastAutoInc) throw std::logic_error("LASTAUTOINC evaluated without a session");
  return FLastAutoInc(tableName, fieldName, inMemory);
}

}  // namespace engine
