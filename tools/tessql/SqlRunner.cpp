#include "tools/tessql/SqlRunner.h"

#include "engine/common/Exception.h"
#include "engine/sql/LocalSession.h"
#include "engine/sql/SQLExecutor.h"
#include "engine/sql/SQLProcessor.h"
#include "tools/tessql/Shell.h"

namespace tools {

namespace {

class TExecutorRunner final : public TSqlRunner {
 public:
  explicit TExecutorRunner(const TShellOptions& options) {
    FSession.DatabaseName = "tessql";
    FSession.FileName = options.FileName;
    FSession.MaxConnections = options.MaxConnections;
    FSession.MultiUser = options.Shared;
    FSession.Encryption = options.Password;
    FSession.Storage.Flush = options.Flush;
    try {
      FSession.Open();
    } catch (const engine::ETesException& e) {
      // No session slot: the program holds the file single-user (or every slot is
      // taken). Opened single-user instead, the file can still be read; the shell
      // says that it is read-only and why.
      if (!options.Shared || e.NativeErrorCode() != engine::native::N20094.Number) throw;
      FSession.MultiUser = false;
      FSession.Open();
    }
    FExecutor = std::make_unique<engine::TTesSQLExecutor>(FSession);
    // a query the base table can answer is read from it, not copied first
    FExecutor->SetRequestLive(true);
  }
  ~TExecutorRunner() override {
    // The executor's result borrows tables of the session: it goes first.
    FExecutor.reset();
    FSession.Close();
  }

  void Execute(const std::string& text) override { FExecutor->Execute(text); }
  bool IsReadOnlyQuery(const std::string& text) override {
    // A processor of its own: the parse needs no database, and the executor's
    // kept parses stay as they are.
    engine::TTesSQLProcessor processor;
    processor.Prepare(text);
    processor.Params() = FExecutor->Params();
    const std::vector<std::unique_ptr<engine::TTesSQLCommand>> commands = processor.ParseAll();
    if (commands.size() != 1) return false;
    const auto* query = dynamic_cast<const engine::TTesSQLUnion*>(commands.front().get());
    return query != nullptr && !query->Into().Present;
  }
  engine::TTesQueryResult* Result() override { return FExecutor->Result(); }
  std::vector<std::string> Explain(const std::string& text) override { return FExecutor->Explain(text); }
  int64_t RowsAffected() const override { return FExecutor->RowsAffected(); }
  engine::TTesSQLParams& Params() override { return FExecutor->Params(); }
  engine::TTesDiskPageManager* Pages() override {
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
