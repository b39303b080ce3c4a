// The base of every parsed SQL statement, the table naming they share, and the
// transaction statements.
//
// A command object holds what its statement says, in the form execution reads:
// names as written (case kept; they are compared without case later), expression
// trees ready to bind, definitions ready to become table metadata. Parse starts
// on the statement's first token and must consume the whole statement; the
// processor checks that nothing is left.
//
// Running a statement binds and marks its trees, so a parsed command that is to
// run again is kept unrun and each run gets a Clone: the statement as parsed, with
// that run's parameter values. Clone copies every member a parse fills; a member
// added to a command must be added to its Clone too.
//
// Not thread-safe; a command belongs to one processor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/sql/SQLParser.h"

namespace engine {

class TTesSQLCommand;
struct TTesSQLContext;
// Runs a parsed statement other than a query (StatementExecution.h).
bool TesExecuteStatement(TTesSQLCommand& command, TTesSQLContext& context);

enum class TTesSQLCommandKind {
  Select,
  Insert,
  Update,
  Delete,
  CreateTable,
  DropTable,
  TruncateTable,
  AlterTable,
  RenameTable,
  CreateIndex,
  DropIndex,
  StartTransaction,
  Commit,
  Rollback,
};

// [MEMORY] [database file .] table [[AS] alias] [PASSWORD 'text']
struct TTesSQLTableName {
  bool InMemory = false;
  std::string DatabaseFile;  // empty: the query's own database
  std::string TableName;
  std::string Alias;
  std::string Password;
  bool HasPassword = false;
};

class TTesSQLCommand {
 public:
  virtual ~TTesSQLCommand() = default;
  virtual TTesSQLCommandKind Kind() const = 0;
  virtual void Parse(TTesSQLParser& parser) = 0;
  // The statement as parsed, for another run with those parameter values; null
  // for the table definitions, which are parsed anew each time they run (they run
  // seldom, and their parse keeps parameter values as definitions).
  virtual std::unique_ptr<TTesSQLCommand> Clone(const TTesParamValues& values) const;
  // Rows inserted, changed or removed by the last execution.
  int64_t RowsAffected() const { return FRowsAffected; }

  // The pieces of a table name; alias and password only where allowed. Errors:
  // nameError for a missing name, passwordError for an unquoted password.
  static TTesSQLTableName ParseTableName(TTesSQLParser& parser, bool withAlias, bool withPassword,
                                         const TTesNativeError& nameError, const TTesNativeError& passwordError);
  // A string whose text starts with a double quote carries "file"table.
  static void SplitQuotedFile(TTesSQLTableName& name);

 protected:
  // The statement runner records the count of each execution.
  friend bool TesExecuteStatement(TTesSQLCommand& command, TTesSQLContext& context);
  int64_t FRowsAffected = 0;
};

class TTesSQLStartTransaction : public TTesSQLCommand {
 public:
  TTesSQLCommandKind Kind() const override { return TTesSQLCommandKind::StartTransaction; }
  void Parse(TTesSQLParser& parser) override;
  std::unique_ptr<TTesSQLCommand> Clone(const TTesParamValues& values) const override;
};

class TTesSQLCommit : public TTesSQLCommand {
 public:
  TTesSQLCommandKind Kind() const override { return TTesSQLCommandKind::Commit; }
  void Parse(TTesSQLParser& parser) override;
  std::unique_ptr<TTesSQLCommand> Clone(const TTesParamValues& values) const override;
  bool Flush() const { return FFlush; }

 private:
  bool FFlush = false;
};

class TTesSQLRollback : public TTesSQLCommand {
 public:
  TTesSQLCommandKind Kind() const override { return TTesSQLCommandKind::Rollback; }
  void Parse(TTesSQLParser& parser) override;
  std::unique_ptr<TTesSQLCommand> Clone(const TTesParamValues& values) const override;
};

}  // namespace engine
