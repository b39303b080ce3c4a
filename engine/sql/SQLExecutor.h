// TTesSQLExecutor: runs the text of a query against one open database and keeps
// the result of its last statement.
//
// Each statement is parsed (SQLProcessor.h) and run before the next one is
// parsed; rows affected are summed over the statements. A query statement is
// planned into relational operators and opened; its result stays until the next
// Execute, Close or the executor's end. With RequestLive, a single-table query
// that qualifies gives a live result: a cursor on the base table itself.
//
// Not thread-safe; one executor belongs to one query or shell.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/LocalSession.h"
#include "engine/sql/QueryResult.h"
#include "engine/sql/SQLContext.h"
#include "engine/sql/SQLProcessor.h"

namespace engine {

class TTesAO;

class TTesSQLExecutor {
 public:
  // session must be open; it gives the query's database and session number.
  explicit TTesSQLExecutor(TTesLocalSession& session);
  // Runs against the databases and session of a context (Database, Memory and
  // Temp set; Processor and RunQuery are the executor's own).
  explicit TTesSQLExecutor(const TTesSQLContext& databases);
  ~TTesSQLExecutor();
  TTesSQLExecutor(const TTesSQLExecutor&) = delete;
  TTesSQLExecutor& operator=(const TTesSQLExecutor&) = delete;

  TTesSQLParams& Params();
  void SetRequestLive(bool value);

  // Runs every statement of the text; the first failing statement raises its
  // error and leaves the earlier ones done.
  void Execute(const std::string& text);
  // The plan of each query of the text, one line per operator (PlanText.h),
  // the queries planned as Execute would plan them but neither opened nor
  // run; the last result is dropped. A statement that is no query fails.
  std::vector<std::string> Explain(const std::string& text);
  // Drops the last result (its temporary tables and indexes).
  void Close();

  // The result of the last statement when it was a query, else null.
  TTesQueryResult* Result();
  // The top operator of that query (for the query dataset), else null.
  TTesAO* TopOperator();
  // Whether that result is a cursor on the base table.
  bool IsLive() const;
  int64_t RowsAffected() const;
  // The context statements run in (the executor's processor and nested-query
  // runner filled in).
  const TTesSQLContext& Context() const;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace engine
