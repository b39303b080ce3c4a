#include "engine/sql/ExecuteModify.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "engine/sql/BlobValues.h"
#include "engine/sql/ExecuteTransaction.h"
#include "engine/sql/QueryPlan.h"
#include "engine/sql/ReservedWords.h"
#include "engine/sql/SQLProcessor.h"
#include "engine/sql/StatementCursor.h"
#include "engine/sql/TableLockSet.h"
#include "engine/sql/TableRowSource.h"
#include "platform/core/Collation.h"

namespace engine {

namespace {

// INSERT's values name no field: a reference to one fails when it is bound.
class TNoFields : public TTesFieldSource {
 public:
  int FieldCount() const override { return 0; }
  std::string FieldName(int) const override { return {}; }
  std::string TableName(int) const override { return {}; }
  TTesAdvancedType FieldType(int) const override { return atUnknown; }
  void GetFieldValue(int, TTesVariant& value) override { value.SetNull(); }
  int64_t RowNumber() const override { return 0; }
};

// A missing runner is an error in the calling program, not in the statement, so it is raised as
// logic_error and not as an engine error with a native code.
std::unique_ptr<TTesQueryResult> RunQuery(TTesSQLContext& context, TTesSQLUnion& query) {
  if (!context.RunQuery) throw std::logic_error("statement with a query run without a query runner");
  return context.RunQuery(query);
}

// The first SELECT block's first item, for errors about a query's width.
std::pair<int32_t, int32_t> QueryPosition(const TTesSQLUnion& query) {
  // In a UNION the walk follows the left branches down to the first SELECT. If no item is found
  // there the position is given as 0, 0.
  const TTesSQLQueryNode* node = &query.Root();
  while (node->Select == nullptr && node->Left != nullptr) node = node->Left.get();
  if (node->Select != nullptr && !node->Select->Items().empty()) {
    const TTesSQLSelectItem& item = node->Select->Items().front();
    return {item.Line, item.Column};
  }
  return {0, 0};
}

// Whether a query's rows can be added while it is read: it reads no table of
// the target's name (in any database) and holds no subquery, whose tables are
// not looked into here, and no ORDER BY, whose keys may be expressions.
bool ExprReadsNoTable(TTesExpression* expression) {
  if (expression == nullptr) return true;
  if (!expression->IsParsed()) return false;
  bool subquery = false;
  expression->Root().ForEach([&subquery](TTesExprNode& node) { subquery = subquery || node.Operator() == eoSubquery; });
  return !subquery;
}

bool QueryAvoidsTable(const TTesSQLUnion& query, const std::string& target);

bool RefAvoidsTable(const TTesSQLTableRef& ref, const std::string& target) {
  switch (ref.RefKind) {
    case TTesSQLTableRef::TRefKind::Table: return !platform::SameName(ref.Table.TableName, target);
    case TTesSQLTableRef::TRefKind::Derived: return ref.Query != nullptr && QueryAvoidsTable(*ref.Query, target);
    case TTesSQLTableRef::TRefKind::Join:
      return ref.Left != nullptr && ref.Right != nullptr && RefAvoidsTable(*ref.Left, target) &&
             RefAvoidsTable(*ref.Right, target) && ExprReadsNoTable(ref.On.get());
  }
  return false;
}

bool NodeAvoidsTable(const TTesSQLQueryNode& node, const std::string& target) {
  if (node.Select != nullptr) {
    const TTesSQLSelect& select = *node.Select;
    for (const auto& ref : select.Tables()) {
      if (ref == nullptr || !RefAvoidsTable(*ref, target)) return false;
    }
    for (const TTesSQLSelectItem& item : select.Items()) {
      if (!ExprReadsNoTable(item.Expression.get())) return false;
    }
    return ExprReadsNoTable(select.Where()) && ExprReadsNoTable(select.Having());
  }
  return (node.Left == nullptr || NodeAvoidsTable(*node.Left, target)) &&
         (node.Right == nullptr || NodeAvoidsTable(*node.Right, target));
}

bool QueryAvoidsTable(const TTesSQLUnion& query, const std::string& target) {
  return query.OrderBy().empty() && NodeAvoidsTable(query.Root(), target);
}

int32_t FieldNumber(const TTesFieldDefs& fields, const std::string& name) {
  const TTesFieldDef* field = fields.Find(name);
  if (field == nullptr) RaiseTesError(native::N30115, name);
  return field->FieldNo();
}

// Stores one value in the cursor's buffer; a BLOB field's goes to the table's
// BLOB store with the record.
void StoreValue(TTesTableData& table, TTesTableCursor& cursor, int32_t fieldNo, const TTesVariant& value) {
  const TTesRecordLayout& layout = table.Layout();
  if (layout.Field(fieldNo).IsBlob()) {
    SetTableBlob(table, cursor, cursor.Buffer.data(), fieldNo, value);
    return;
  }
  layout.SetFieldValue(cursor.Buffer.data(), fieldNo, value);
}

const TTesVariant& ValueOf(const TTesVariant& value) { return value; }
const TTesVariant& ValueOf(const TTesVariant* value) { return *value; }

// No row raises 20249 and a second row raises 20247. The values are copied out before Next is
// called, since moving on leaves the first row.
std::vector<TTesVariant> SingleRow(TTesQueryResult& result) {
  std::vector<TTesVariant> row;
  if (!result.First()) RaiseTesError(native::N20249);
  for (int i = 0; i < result.ColumnCount(); ++i) {
    TTesVariant value;
    result.GetValue(i, value);
    row.push_back(std::move(value));
  }
  if (result.Next()) RaiseTesError(native::N20247);
  return row;
}

// Binds an expression of UPDATE or DELETE to the statement's row.
void Prepare(TTesExpression& expression, TTesSQLContext& context, TTesTableRowSource& row) {
  InstallSubqueryRunners(expression, context);
  expression.Bind(row);
}

// The rows WHERE names, found before any is changed.
std::vector<TTesRecordID> MatchingRows(TTesStatementCursor& table, TTesTableRowSource& row, TTesExpression* where) {
  std::vector<TTesRecordID> rows;
  TTesTableCursor& cursor = table.Cursor();
  int64_t rowNumber = 0;
  TTesNavigateDirection direction = TTesNavigateDirection::First;
  while (table.Table().GetRecord(cursor, direction) == grFound) {
    direction = TTesNavigateDirection::Next;
    row.SetBuffer(cursor.Buffer.data());
    // Counts every record scanned, from 1, and not only those that match. Without a WHERE all
    // records are taken.
    row.SetRowNumber(++rowNumber);
    if (where == nullptr || where->EvaluateCondition()) rows.push_back(cursor.Current);
  }
  return rows;
}

std::string RowSourceName(const TTesSQLTableName& name) { return name.Alias.empty() ? name.TableName : name.Alias; }

}  // namespace

bool IsClockDefault(std::string_view text) {
  // The whole text must equal one of these five words; a longer text that merely contains one is
  // an ordinary value.
  for (uint16_t code : {kwCurrentTimestamp, kwCurrentDate, kwCurrentTime, kwNow, kwSysdate}) {
    if (platform::SameName(text, TesReservedWord(code))) return true;
  }
  return false;
}

// The buffer must be a new one laid out by layout, and fields must be in field number order, as i
// serves as both. BLOB fields and fields without a default keep what the new buffer holds.
void FillRecordDefaults(const TTesFieldDefs& fields, const TTesRecordLayout& layout, uint8_t* buffer,
                        const TTesDateTime& now) {
  for (int32_t i = 0; i < fields.Count(); ++i) {
    const TTesFieldDef& field = fields[i];
    if (field.IsBlob() || field.DefaultValue().IsNull()) continue;
    const TTesVariant& stored = field.DefaultValue();
    // All three tests are needed: a string column whose default happens to be the text of a clock
    // word must keep it as text, and a fixed date default is not of a text type.
    if (IsTextBase(stored.DataType()) && IsDateTimeType(field.AdvancedType()) && IsClockDefault(stored.AsString())) {
      const std::string word = stored.AsString();
      TTesVariant value;
      if (platform::SameName(word, TesReservedWord(kwCurrentDate))) {
        value.SetAsDate(now.Date);
      } else if (platform::SameName(word, TesReservedWord(kwCurrentTime))) {
        value.SetAsTime(now.Time);
      } else {
        // The words for the current timestamp, now and sysdate all end here with both date and
        // time.
        value.SetAsDateTime(now);
      }
      layout.SetFieldValue(buffer, i, value);
    } else {
      layout.SetFieldValue(buffer, i, stored);
    }
  }
}

void InstallSubqueryRunners(TTesExpression& expression, TTesSQLContext& context) {
  if (!expression.IsParsed()) return;
  expression.Root().ForEach([&context](TTesExprNode& node) {
    if (node.Operator() != eoSubquery) return;
    auto* subquery = dynamic_cast<TTesSQLSubquery*>(&static_cast<TTesExprNodeSubquery&>(node).Subquery());
    if (subquery == nullptr) return;
    auto cache = std::make_shared<std::optional<std::vector<TTesVariant>>>();
    auto correlated = std::make_shared<bool>(false);
    subquery->SetRunner([&context, cache, correlated, subquery](TTesSQLUnion& query) {
      // The first run tells whether the subquery reads the statement's row: then
      // it is planned against that row every time; else its rows serve the
      // whole statement.
      if (!cache->has_value() && subquery->OuterSource() != nullptr) {
        bool reads = false;
        try {
          std::vector<TTesVariant> values =
              TTesQueryPlan::RunSubquery(query, context, {{subquery->OuterSource(), nullptr}}, reads);
          if (reads || *correlated) {
            *correlated = true;
            return values;
          }
          *cache = std::move(values);
        } catch (const ETesException& e) {
          // a table the plan cannot open is for the query runner to report
          if (*correlated || e.NativeErrorCode() != native::N10303.Number) throw;
        }
      }
      if (!cache->has_value()) {
        std::unique_ptr<TTesQueryResult> result = RunQuery(context, query);
        std::vector<TTesVariant> values;
        if (result->ColumnCount() > 0 && result->First()) {
          do {
            TTesVariant value;
            result->GetValue(0, value);
            values.push_back(std::move(value));
          } while (result->Next());
        }
        *cache = std::move(values);
      }
      return **cache;
    });
  });
}

int64_t ExecuteInsert(TTesSQLInsert& command, TTesSQLContext& context) {
  const TTesSQLTableName& name = command.Table();
  TTesDatabaseData& database = StatementDatabase(context, name);
  TTesStatementCursor table(database, name.TableName, context.Session);
  const TTesFieldDefs& fields = table.Fields();
  const TTesRecordLayout& layout = table.Layout();

  std::vector<int32_t> targets;
  if (command.Fields().empty()) {
    for (int32_t i = 0; i < fields.Count(); ++i) targets.push_back(i);
  } else {
    for (const std::string& field : command.Fields()) targets.push_back(FieldNumber(fields, field));
  }
  const int64_t targetCount = static_cast<int64_t>(targets.size());

  TNoFields noFields;
  for (size_t r = 0; r < command.Rows().size(); ++r) {
    const auto& row = command.Rows()[r];
    if (static_cast<int64_t>(row.size()) != targetCount) {
      const TTesToken at = r < command.RowStarts().size() ? command.RowStarts()[r] : TTesToken();
      RaiseTesError(native::N20259, targetCount, static_cast<int64_t>(row.size()), at.Line, at.Column);
    }
    for (const auto& value : row) {
      InstallSubqueryRunners(*value, context);
      value->Bind(noFields);
    }
  }

  // The clock is read once, before the rows, and only for a table whose
  // defaults name it.
  bool clockDefaults = false;
  for (int32_t i = 0; i < fields.Count() && !clockDefaults; ++i) {
    const TTesVariant& stored = fields[i].DefaultValue();
    clockDefaults = !fields[i].IsBlob() && !stored.IsNull() && IsTextBase(stored.DataType()) &&
                    IsDateTimeType(fields[i].AdvancedType()) && IsClockDefault(stored.AsString());
  }
  const TTesDateTime now = clockDefaults ? TesLocalNow() : TTesDateTime{};
  TTesTableCursor& cursor = table.Cursor();
  int64_t inserted = 0;
  // values: TTesVariant or pointers to the results of the row's expressions
  auto insertRow = [&](const auto& values) {
    cursor.Buffer = table.Table().NewBuffer();
    FillRecordDefaults(fields, layout, cursor.Buffer.data(), now);
    for (size_t i = 0; i < values.size(); ++i) StoreValue(table.Table(), cursor, targets[i], ValueOf(values[i]));
    if (!table.Table().InsertRecord(cursor)) CheckRecordResult(trrAddError);
    ++inserted;
  };

  TTesTableLockSet writeLock(context.Session, tlmChanges, context.LockWait);
  writeLock.Add(database, name.TableName);
  writeLock.Acquire(kTesStatementWriteLockRetry, native::N20214);
  TTesInternalTransaction transaction(database, context.Session);
  if (command.Query() != nullptr) {
    std::unique_ptr<TTesQueryResult> result = RunQuery(context, *command.Query());
    if (result->ColumnCount() != targetCount) {
      const auto [line, column] = QueryPosition(*command.Query());
      RaiseTesError(native::N20259, targetCount, static_cast<int64_t>(result->ColumnCount()), line, column);
    }
    // A query over the target table reads its whole source before the first
    // row is added, so that it does not meet the rows this statement adds; any
    // other is added as it is read, in the memory of one row.
    if (QueryAvoidsTable(*command.Query(), name.TableName)) {
      std::vector<TTesVariant> values(targets.size());
      if (result->First()) {
        do {
          for (int i = 0; i < result->ColumnCount(); ++i) result->GetValue(i, values[static_cast<size_t>(i)]);
          insertRow(values);
        } while (result->Next());
      }
    } else {
      std::vector<std::vector<TTesVariant>> rows;
      if (result->First()) {
        do {
          std::vector<TTesVariant> values(targets.size());
          for (int i = 0; i < result->ColumnCount(); ++i) result->GetValue(i, values[static_cast<size_t>(i)]);
          rows.push_back(std::move(values));
        } while (result->Next());
      }
      result.reset();
      for (const auto& values : rows) insertRow(values);
    }
  } else {
    for (size_t r = 0; r < command.Rows().size(); ++r) {
      const auto& row = command.Rows()[r];
      // Each expression of the row is a tree of its own: its result stays put
      // while the others are evaluated, and is stored from where it lies.
      std::vector<const TTesVariant*> values;
      values.reserve(row.size());
      for (const auto& value : row) values.push_back(&value->Evaluate());
      // a parameter nobody gave a value or type would silently store NULL
      const std::vector<bool>* parameters =
          r < command.ParameterValues().size() ? &command.ParameterValues()[r] : nullptr;
      for (size_t i = 0; parameters != nullptr && i < values.size() && i < parameters->size(); ++i) {
        if ((*parameters)[i] && values[i]->IsNull() && values[i]->DataType() == btUnknown) {
          RaiseTesError(native::N30356, fields[targets[i]].Name(), std::string(BaseTypeName(btUnknown)));
        }
      }
      insertRow(values);
    }
  }
  transaction.Commit();
  writeLock.Release();
  return inserted;
}

int64_t ExecuteUpdate(TTesSQLUpdate& command, TTesSQLContext& context) {
  const TTesSQLTableName& name = command.Table();
  TTesDatabaseData& database = StatementDatabase(context, name);
  TTesStatementCursor table(database, name.TableName, context.Session);
  TTesTableRowSource row(table.Table(), RowSourceName(name));
  row.SetSession(context.Session);

  std::vector<int32_t> targets;
  for (const TTesSQLSetItem& item : command.SetItems()) {
    targets.push_back(FieldNumber(table.Fields(), item.FieldName));
    if (item.Value != nullptr) Prepare(*item.Value, context, row);
  }
  if (command.Where() != nullptr) Prepare(*command.Where(), context, row);

  TTesTableLockSet writeLock(context.Session, tlmChanges, context.LockWait);
  writeLock.Add(database, name.TableName);
  writeLock.Acquire(kTesStatementWriteLockRetry, native::N20214);
  TTesInternalTransaction transaction(database, context.Session);
  const std::vector<TTesRecordID> rows = MatchingRows(table, row, command.Where());

  // The row form's query gives one row for every updated record.
  std::vector<TTesVariant> queryRow;
  if (command.RowQuery() != nullptr && !rows.empty()) {
    std::unique_ptr<TTesQueryResult> result = RunQuery(context, *command.RowQuery());
    if (result->ColumnCount() != static_cast<int>(targets.size())) {
      const auto [line, column] = QueryPosition(*command.RowQuery());
      RaiseTesError(native::N20259, static_cast<int64_t>(targets.size()), static_cast<int64_t>(result->ColumnCount()),
                    line, column);
    }
    queryRow = SingleRow(*result);
  }

  TTesTableCursor& cursor = table.Cursor();
  int64_t updated = 0;
  std::vector<TTesVariant> values(targets.size());
  for (const TTesRecordID& id : rows) {
    if (!table.Table().GotoRecord(cursor, id)) continue;
    row.SetBuffer(cursor.Buffer.data());
    for (size_t i = 0; i < targets.size(); ++i) {
      const TTesExpression* value = command.SetItems()[i].Value.get();
      values[i] = value != nullptr ? command.SetItems()[i].Value->Evaluate() : queryRow[i];
    }
    for (size_t i = 0; i < targets.size(); ++i) StoreValue(table.Table(), cursor, targets[i], values[i]);
    if (table.Table().UpdateRecord(cursor)) ++updated;
  }
  transaction.Commit();
  writeLock.Release();
  return updated;
}

int64_t ExecuteDelete(TTesSQLDelete& command, TTesSQLContext& context) {
  const TTesSQLTableName& name = command.Table();
  TTesDatabaseData& database = StatementDatabase(context, name);
  TTesStatementCursor table(database, name.TableName, context.Session);
  TTesTableRowSource row(table.Table(), RowSourceName(name));
  row.SetSession(context.Session);
  if (command.Where() != nullptr) Prepare(*command.Where(), context, row);

  TTesTableLockSet writeLock(context.Session, tlmChanges, context.LockWait);
  writeLock.Add(database, name.TableName);
  writeLock.Acquire(kTesStatementWriteLockRetry, native::N20214);
  TTesInternalTransaction transaction(database, context.Session);
  const std::vector<TTesRecordID> rows = MatchingRows(table, row, command.Where());
  TTesTableCursor& cursor = table.Cursor();
  int64_t deleted = 0;
  for (const TTesRecordID& id : rows) {
    if (!table.Table().GotoRecord(cursor, id)) continue;
    if (table.Table().DeleteRecord(cursor)) ++deleted;
  }
  transaction.Commit();
  writeLock.Release();
  return deleted;
}

}  // namespace engine
