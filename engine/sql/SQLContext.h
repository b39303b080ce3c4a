// TTesSQLContext: what running one statement needs of the query that runs it:
// the databases it may name, the session it acts for, its parameters, and a way
// to run a nested query.
//
// The context is built by the executor (SQLExecutor.h) for each text it runs and
// borrowed by the statement code; every pointer outlives the statement.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/sql/QueryResult.h"
#include "engine/sql/SQLCommand.h"
#include "engine/storage/DatabaseData.h"

namespace engine {

class TTesSQLProcessor;
class TTesSQLUnion;

struct TTesSQLContext {
  // The query's own database, "MEMORY" and "TEMP".
  TTesDatabaseData* Database = nullptr;
  TTesDatabaseData* Memory = nullptr;
  TTesDatabaseData* Temp = nullptr;
  // The session number the statements act in.
  int32_t Session = 0;
  // Parameters and the LASTAUTOINC source of the text being run.
  TTesSQLProcessor* Processor = nullptr;
  // Runs a query expression into a materialised result (INSERT ... SELECT,
  // subqueries).
  std::function<std::unique_ptr<TTesQueryResult>(TTesSQLUnion& query)> RunQuery;

  // The wait between two tries of a table lock (milliseconds); empty: the
  // thread sleeps.
  std::function<void(int ms)> LockWait;
  // The database a table name refers to: MEMORY for an in-memory name, else the
  // query's database. (Other database files are not reachable from SQL here.)
  TTesDatabaseData& DatabaseOf(const TTesSQLTableName& name) const { return name.InMemory ? *Memory : *Database; }
};

}  // namespace engine
