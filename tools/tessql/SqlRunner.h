// TSqlRunner: what tessql needs of the SQL layer, behind one small interface.
//
// The shell runs one statement at a time (it splits the text itself, so that
// every statement's rows are printed), reads the rows of the last query and the
// rows affected. The real runner (MakeSqlRunner) holds a local session on the
// shell's file and an executor over it; the shell's tests put a scripted runner
// in its place, so that printing, .import and .export are driven without an
// engine behind them.
//
// Texts handed to Execute are in the ANSI code page, as the engine keeps them.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/common/Variant.h"
#include "engine/sql/QueryResult.h"
#include "engine/sql/SQLParams.h"

namespace engine {
class TTesDiskPageManager;
}

namespace tools {

class TSqlRunner {
 public:
  virtual ~TSqlRunner() = default;

  // Runs one statement; the engine's error reaches the caller.
  virtual void Execute(const std::string& text) = 0;
  // Whether the text is one query that changes nothing (no INTO), known from its
  // parse alone: nothing runs. A text that does not parse raises its error.
  virtual bool IsReadOnlyQuery(const std::string& text) = 0;
  // The rows of the last statement when it was a query, else null. Valid until
  // the next Execute.
  virtual engine::TTesQueryResult* Result() = 0;
  virtual int64_t RowsAffected() const = 0;
  // The plan of one query, a line per operator, without running it.
  virtual std::vector<std::string> Explain(const std::string& text) {
    (void)text;
    throw std::runtime_error("this runner shows no plans");
  }
  // Parameters of the next Execute (":name" in the text).
  virtual engine::TTesSQLParams& Params() = 0;
  // The page manager of the open file, for the storage commands; null when the
  // runner has none.
  virtual engine::TTesDiskPageManager* Pages() = 0;
};

struct TShellOptions;

// A runner on a local session of options.FileName; the file must exist.
std::unique_ptr<TSqlRunner> MakeSqlRunner(const TShellOptions& options);

}  // namespace tools
