/*
 * Puts the engine's local session and SQL executor behind the TSqlRunner interface. The session is
 * opened first, the executor is built on it, and statements, results and parameters then pass
 * straight through to the executor.
 */
#include "tools/tessql/SqlRunner.h"

#include "engine/sql/LocalSession.h"
#include "engine/sql/SQLExecutor.h"
#include "tools/tessql/Shell.h"

namespace tools {

namespace {

class TExecutorRunner final : public TSqlRunner {
 public:
  explicit TExecutorRunner(const TShellOptions& options) {
    FSession.DatabaseName = "tessql";
    FSession.FileName = options.FileName;
    FSession.MaxConnections = options.MaxConnections;
    FSession.Open();
    // Built only once the session is open; if Open throws, no executor exists.
    FExecutor = std::make_unique<engine::TTesSQLExecutor>(FSession);
  }
  ~TExecutorRunner() override {
    // The executor's result borrows tables of the session: it goes first.
    FExecutor.reset();
    // Close runs before the members are destroyed, which is why the executor is reset by hand
    // above.
    FSession.Close();
  }

  void Execute(const std::string& text) override { FExecutor->Execute(text); }
  engine::TTesQueryResult* Result() override { return FExecutor->Result(); }
  int64_t RowsAffected() const override { return FExecutor->RowsAffected(); }
  engine::TTesSQLParams& Params() override { return FExecutor->Params(); }
  engine::TTesDiskPageManager* Pages() override {
    // A session without disk data gives null, so callers must test the result.
    engine::TTesDiskDatabaseData* data = FSession.DiskData();
    return data ? &data->Pages() : nullptr;
  }

 private:
  engine::TTesLocalSession FSession;
  std::unique_ptr<engine::TTesSQLExecutor> FExecutor;
};

}  // namespace

std::unique_ptr<TSqlRunner> MakeSqlRunner(const TShellOptions& options) {
  return std::make_unique<TExecutorRunner>(options);
}

}  // namespace tools
