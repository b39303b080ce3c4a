#include "engine/sql/SQLExecutor.h"

#include <stdexcept>

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "engine/sql/AOResult.h"
#include "engine/sql/BlobValues.h"
#include "engine/sql/PlanText.h"
#include "engine/sql/QueryPlan.h"
#include "engine/sql/StatementExecution.h"
#include "engine/storage/DiskDatabaseData.h"

namespace engine {

namespace {

// The file a statement of the context reads and changes, when its database is one.
TTesDiskPageManager* StatementPages(const TTesSQLContext& context) {
  auto* disk = dynamic_cast<TTesDiskDatabaseData*>(context.Database);
  return disk != nullptr && disk->IsOpen() ? &disk->Pages() : nullptr;
}

// A statement runs in one access of the file, so that what it reads and what it
// changes from that are one state even when other processes use the file. A
// query only reads (unless it makes a table with INTO); so do the transaction
// statements, whose commit takes the file for its writes.
TTesAccessKind StatementAccess(TTesSQLCommand& command) {
  if (auto* query = dynamic_cast<TTesSQLUnion*>(&command)) {
    return query->Into().Present ? TTesAccessKind::Change : TTesAccessKind::Read;
  }
  if (dynamic_cast<TTesSQLStartTransaction*>(&command) != nullptr ||
      dynamic_cast<TTesSQLCommit*>(&command) != nullptr || dynamic_cast<TTesSQLRollback*>(&command) != nullptr) {
    return TTesAccessKind::Read;
  }
  return TTesAccessKind::Change;
}

}  // namespace

struct TTesSQLExecutor::TState {
  TTesSQLContext Context;
  TTesSQLProcessor Processor;
  bool RequestLive = false;
  std::unique_ptr<TTesAO> Top;
  std::unique_ptr<TTesAOResult> Result;
  bool Live = false;
  int64_t RowsAffected = 0;

  // Result goes first because it refers to *Top. Top is emptied before the operator's own Close
  // runs, so a later call, such as the destructor's, does not close it twice.
  void Close() {
    Result.reset();
    if (Top) {
      std::unique_ptr<TTesAO> top = std::move(Top);
      top->Close();
    }
    Live = false;
  }

  void RunSelect(TTesSQLUnion& query) {
    TTesQueryPlan plan(Context);
    const bool wantLive = RequestLive && !query.Into().Present;
    std::unique_ptr<TTesAO> top = plan.Build(query, wantLive);
    TTesQueryPlan::Open(*top, Context);
    if (query.Into().Present) CopyInto(query.Into(), *top);
    Live = wantLive && TTesQueryPlan::IsLive(*top);
    Top = std::move(top);
    Result = std::make_unique<TTesAOResult>(*Top);
  }

  // SELECT ... INTO: a new table of the result's visible fields, holding its rows.
  void CopyInto(const TTesSQLIntoTarget& into, TTesAO& top) {
    TTesDatabaseData& database = into.InMemory ? *Context.Memory : *Context.Database;
    if (database.TableExists(into.TableName)) RaiseTesError(native::N30247, into.TableName);
    const std::vector<int> visible = top.VisibleFields();
    TTesFieldDefs fields;
    for (int index : visible) {
      const TTesAOField& field = top.Fields()[static_cast<size_t>(index)];
      TTesAdvancedType type = field.Type == atUnknown ? atString : field.Type;
      if (IsAutoIncType(type)) type = TesAdvancedTypeOfBase(BaseTypeOfAdvancedType(type));
      fields.AddNew(field.Name, type, IsStringType(type) ? std::max(field.Size, 1) : field.Size);
    }
    TTesTableCursor cursor;
    cursor.Session = Context.Session;
    TTesTableData& table = database.CreateTableData(into.TableName);
    table.CreateTable(cursor, std::move(fields), TTesConstraintDefs(), TTesIndexDefs());
    table.OpenTable(cursor);
    try {
      const TTesRecordLayout& layout = table.Layout();
      const std::vector<uint8_t> blank = table.NewBuffer();
      for (bool more = top.First(); more; more = top.Next()) {
        cursor.Buffer = blank;
        for (size_t i = 0; i < visible.size(); ++i) {
          TTesVariant value;
          top.GetFieldValue(visible[i], value);
          if (layout.Field(static_cast<int32_t>(i)).IsBlob()) {
            SetTableBlob(table, cursor, cursor.Buffer.data(), static_cast<int32_t>(i), value);
            continue;
          }
          if (value.IsNull()) {
            TTesRecordLayout::SetNull(cursor.Buffer.data(), static_cast<int32_t>(i), true);
            continue;
          }
          const TTesBaseType stored = layout.Field(static_cast<int32_t>(i)).BaseType;
          if (value.DataType() != stored) value.ConvertTo(stored);
          layout.SetFieldValue(cursor.Buffer.data(), static_cast<int32_t>(i), value);
        }
        if (!table.InsertRecord(cursor)) RaiseTesError(native::N10403, into.TableName);
      }
    } catch (const ETesException& e) {
      table.CloseTable(cursor);
      if (e.NativeErrorCode() == native::N10403.Number) throw;
      RaiseTesError(native::N10403, std::string(e.what()));
    }
    table.CloseTable(cursor);
  }

  void RunStatement(TTesSQLCommand& command) { TesExecuteStatement(command, Context); }

  // A nested query's materialised result, owning its plan.
  std::unique_ptr<TTesQueryResult> RunQuery(TTesSQLUnion& query) {
    TTesQueryPlan plan(Context);
    std::unique_ptr<TTesAO> top = plan.Build(query, false);
    TTesQueryPlan::Open(*top, Context);
    return std::make_unique<TTesAOOwnedResult>(std::move(top));
  }
};

namespace {

TTesSQLContext DatabasesOf(TTesLocalSession& session) {
  if (session.Data() == nullptr) throw std::invalid_argument("an executor needs an open session");
  TTesSQLContext context;
  context.Database = session.Data();
  context.Memory = &TTesDatabaseDataRegistry::Instance().MemoryData();
  context.Temp = &TTesDatabaseDataRegistry::Instance().TempData();
  context.Session = session.SessionNo;
  return context;
}

}  // namespace

TTesSQLExecutor::TTesSQLExecutor(TTesLocalSession& session) : TTesSQLExecutor(DatabasesOf(session)) {}

TTesSQLExecutor::TTesSQLExecutor(const TTesSQLContext& databases) : FState(std::make_unique<TState>()) {
  if (databases.Database == nullptr || databases.Memory == nullptr || databases.Temp == nullptr) {
    throw std::invalid_argument("an executor needs its database, MEMORY and TEMP");
  }
  FState->Context.Database = databases.Database;
  FState->Context.Memory = databases.Memory;
  FState->Context.Temp = databases.Temp;
  FState->Context.Session = databases.Session;
  FState->Context.LockWait = databases.LockWait;
  FState->Context.Processor = &FState->Processor;
  TState* state = FState.get();
  FState->Context.RunQuery = [state](TTesSQLUnion& query) { return state->RunQuery(query); };
  FState->Processor.SetLastAutoInc(TesLastAutoIncSource(FState->Context));
}

TTesSQLExecutor::~TTesSQLExecutor() {
  try {
    FState->Close();
  } catch (...) {
    // temporary tables left behind die with the process
  }
}

TTesSQLParams& TTesSQLExecutor::Params() { return FState->Processor.Params(); }
void TTesSQLExecutor::SetRequestLive(bool value) { FState->RequestLive = value; }

void TTesSQLExecutor::Execute(const std::string& text) {
  TState& state = *FState;
  state.RowsAffected = 0;
  state.Processor.SetRequestLive(state.RequestLive);
  state.Processor.Prepare(text);
  try {
    state.Processor.Run([&state](TTesSQLCommand& command) {
      TTesFileAccess access(StatementPages(state.Context), StatementAccess(command));
      // Only the last statement's result is kept. A query opens its plan before
      // the previous result is closed, so that the tables both read stay open in
      // between (the previous plan is only closed, never evaluated, once its
      // statement is gone); any other statement may change the tables the
      // previous result holds, so it goes first.
      if (auto* query = dynamic_cast<TTesSQLUnion*>(&command)) {
        std::unique_ptr<TTesAO> previous = std::move(state.Top);
        state.Result.reset();
        state.Live = false;
        state.RunSelect(*query);
        if (previous) previous->Close();
      } else {
        state.Close();
        state.RunStatement(command);
      }
      state.RowsAffected += command.RowsAffected();
    });
  } catch (...) {
    // a failing statement's command is gone; a result must not outlive it
    state.Close();
    throw;
  }
}

std::vector<std::string> TTesSQLExecutor::Explain(const std::string& text) {
  TState& state = *FState;
  std::vector<std::string> lines;
  // the last result borrows its statement, which the next parse replaces
  state.Close();
  state.Processor.SetRequestLive(state.RequestLive);
  state.Processor.Prepare(text);
  state.Processor.Run([&state, &lines](TTesSQLCommand& command) {
    auto* query = dynamic_cast<TTesSQLUnion*>(&command);
    if (query == nullptr) throw std::invalid_argument("only a query has a plan to show");
    TTesFileAccess access(StatementPages(state.Context), TTesAccessKind::Read);
    TTesQueryPlan plan(state.Context);
    std::unique_ptr<TTesAO> top = plan.Build(*query, state.RequestLive && !query->Into().Present);
    try {
      for (std::string& line : TesDescribePlan(*top)) lines.push_back(std::move(line));
    } catch (...) {
      top->Close();
      throw;
    }
    top->Close();
  });
  return lines;
}

void TTesSQLExecutor::Close() { FState->Close(); }
// Null before the first query, after Close, after a failed run, and when the last statement was
// not a query: SELECT followed by UPDATE in one text leaves no result.
TTesQueryResult* TTesSQLExecutor::Result() { return FState->Result.get(); }
TTesAO* TTesSQLExecutor::TopOperator() { return FState->Top.get(); }
bool TTesSQLExecutor::IsLive() const { return FState->Live; }
int64_t TTesSQLExecutor::RowsAffected() const { return FState->RowsAffected; }
const TTesSQLContext& TTesSQLExecutor::Context() const { return FState->Context; }

}  // namespace engine
