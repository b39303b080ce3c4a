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
// Parsed texts are kept, the most recently run first, up to CacheCapacity: a
// text run again is neither scanned nor parsed, its parameters are bound by name
// or position (30358 for a missing one, before any statement runs, as the scan
// would raise it) and each statement runs as a clone of its parse with the new
// values (TTesSQLCommand::Clone). A text is kept only when it has parameters,
// every statement of it parsed and can be cloned (no table definitions) and no
// parameter stood for a name or a count, whose parse holds only for those values. What is kept is the
// parse alone, bound to no table: every run plans against the tables as they are
// then, so table definitions changed by this or any other session need no notice.
//
// The processor is also the expression host: a subquery inside an expression is
// parsed here into a TTesSQLSubquery, which the execution layer runs through the
// runner it installs.
//
// Not thread-safe; a processor belongs to one query.
#pragma once

#include <optional>

#include <cstdint>
#include <functional>
#include <list>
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
  bool IsEmptyForEveryRow() const override;
  std::unique_ptr<TTesSubquery> Clone(const TTesParamValues& values) const override;
  void SetRunner(TRunner runner) { FRunner = std::move(runner); }
  void BindOuter(TTesFieldSource& source) override { FOuterSource = &source; }
  // The row of the enclosing expression; null until that expression is bound.
  TTesFieldSource* OuterSource() const { return FOuterSource; }

 private:
  std::unique_ptr<TTesSQLUnion> FQuery;
  TRunner FRunner;
  TTesFieldSource* FOuterSource = nullptr;
  mutable std::optional<bool> FEmptyForEveryRow;
};

class TTesSQLProcessor : public TTesExprHost {
 public:
  static constexpr size_t CacheCapacity = 24;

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
  // How many parsed texts are kept for another run.
  size_t CachedTextCount() const { return FCache.size(); }
  int64_t RowsAffected() const { return FRowsAffected; }

  // Creates the command the statement's first tokens name and parses it to the
  // statement's end.
  static std::unique_ptr<TTesSQLCommand> ParseStatement(TTesSQLParser& parser);

  std::unique_ptr<TTesSubquery> ParseSubquery(TTesLexer& lexer) override;
  TTesVariant LastAutoInc(std::string_view tableName, std::string_view fieldName, bool inMemory) override;
  void SetLastAutoInc(TLastAutoInc source) { FLastAutoInc = std::move(source); }

 private:
  // A text that parsed whole, ready to run again.
  struct TParsedText {
    std::string Text;
    std::vector<std::unique_ptr<TTesSQLCommand>> Commands;  // never run themselves
    std::vector<TTesParamRef> Params;                       // by slot
    // The parameter names the markers were last resolved against, and where each
    // marker found its parameter then; the same names resolve the same way.
    bool HasResolved = false;
    std::vector<std::string> ResolvedNames;
    std::vector<int> Resolved;
  };

  std::unique_ptr<TTesLexer> Tokenize();
  // The kept parse of the text, moved to the front; null when there is none.
  TParsedText* FindParsed(const std::string& text);
  void Remember(std::vector<std::unique_ptr<TTesSQLCommand>> commands, const std::vector<TTesParamRef>& params);
  TTesParamValues BindValues(TParsedText& parsed) const;
  void RunCommand(std::unique_ptr<TTesSQLCommand> command, const TExecutor& execute);

  std::string FText;
  TTesSQLParams FParams;
  bool FRequestLive = false;
  bool FInMemory = false;
  std::unique_ptr<TTesSQLCommand> FCommand;
  int64_t FRowsAffected = 0;
  TLastAutoInc FLastAutoInc;
  int FQueryDepth = 0;            // nesting of the text being parsed, across subqueries
  std::list<TParsedText> FCache;  // the most recently run first
};

}  // namespace engine
