// TTesSQLProcessor: the text of a query, split into statements and parsed into
// command objects one statement at a time.
//
// Run tokenizes the whole text (so lexical errors come before any statement
// runs), then for each statement creates the command its first tokens name,
// parses it, checks that nothing is left, and hands it to the executor before
// the next statement is parsed; so an error in statement n leaves statements 1
// to n-1 done. The affected-row counts of all commands are summed. The last
// command stays alive (its result belongs to the query) until the next run.
//
// The processor is also the expression host: a subquery inside an expression is
// parsed here into a TTesSQLSubquery, which the execution layer runs through the
// runner it installs.
//
// Not thread-safe; a processor belongs to one query.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/SQLCommandSelect.h"

namespace engine {

// A subquery of an expression: its parsed query, run by whoever executes it.
class TTesSQLSubquery : public TTesSubquery {
 public:
  using TRunner = std::function<std::vector<TTesVariant>(TTesSQLUnion&)>;

  explicit TTesSQLSubquery(std::unique_ptr<TTesSQLUnion> query) : FQuery(std::move(query)) {}
  TTesSQLUnion& Query() const { return *FQuery; }
  // The select list's width when the parse tells it (no "*"); 0 until then.
  int FieldCount() const override;
  TTesAdvancedType FieldType(int index) const override;
  std::vector<TTesVariant> Execute() override;
  void SetRunner(TRunner runner) { FRunner = std::move(runner); }
  void BindOuter(TTesFieldSource& source) override { FOuterSource = &source; }
  // The row of the enclosing expression; null until that expression is bound.
  TTesFieldSource* OuterSource() const { return FOuterSource; }

 private:
  std::unique_ptr<TTesSQLUnion> FQuery;
  TRunner FRunner;
  TTesFieldSource* FOuterSource = nullptr;
};

class TTesSQLProcessor : public TTesExprHost {
 public:
  using TExecutor = std::function<void(TTesSQLCommand&)>;
  using TLastAutoInc = std::function<TTesVariant(std::string_view, std::string_view, bool)>;

  void Prepare(std::string text) { FText = std::move(text); }
  const std::string& SQL() const { return FText; }
  TTesSQLParams& Params() { return FParams; }

  bool RequestLive() const { return FRequestLive; }
  void SetRequestLive(bool value) { FRequestLive = value; }
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool value) { FInMemory = value; }

  // Parses every statement in turn and gives each command to execute before the
  // next one is parsed. Raises 30145 for a text without a statement.
  void Run(const TExecutor& execute);
  // The parsed commands of the whole text, none executed.
  std::vector<std::unique_ptr<TTesSQLCommand>> ParseAll();

  // The command of the last statement run; null before a run.
  TTesSQLCommand* Command() const { return FCommand.get(); }
  int64_t RowsAffected() const { return FRowsAffected; }

  // Creates the command the statement's first tokens name and parses it to the
  // statement's end.
  static std::unique_ptr<TTesSQLCommand> ParseStatement(TTesSQLParser& parser);

  std::unique_ptr<TTesSubquery> ParseSubquery(TTesLexer& lexer) override;
  TTesVariant LastAutoInc(std::string_view tableName, std::string_view fieldName, bool inMemory) override;
  void SetLastAutoInc(TLastAutoInc source) { FLastAutoInc = std::move(source); }

 private:
  std::unique_ptr<TTesLexer> Tokenize();

  std::string FText;
  TTesSQLParams FParams;
  bool FRequestLive = false;
  bool FInMemory = false;
  std::unique_ptr<TTesSQLCommand> FCommand;
  int64_t FRowsAffected = 0;
  TLastAutoInc FLastAutoInc;
  int FQueryDepth = 0;  // nesting of the text being parsed, across subqueries
};

}  // namespace engine
