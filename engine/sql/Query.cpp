// The query dataset (see Query.h).
#include "engine/sql/Query.h"

#include <cctype>

#include "engine/common/DataTypes.h"
#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "engine/sql/AO.h"
#include "engine/sql/AOTable.h"
#include "engine/sql/LocalSession.h"
#include "engine/sql/SQLExecutor.h"
#include "engine/sql/Session.h"
#include "framework/DataSource.h"
#include "framework/DateTime.h"
#include "framework/Field.h"
#include "framework/Names.h"

namespace engine {

namespace {

// The cast matters: isalnum is undefined for a negative char, which bytes above 127 can be.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// An empty text counts as blank too, so Run refuses both with the same error.
bool IsBlank(const std::string& text) {
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A parameter value as the engine takes it.
void ToEngine(const framework::TParam& param, TTesSQLParam& value) {
  // The type is taken before the null test because a NULL is also passed on with an engine type,
  // derived from the parameter's field type.
  const framework::TFieldType type = param.DataType();
  if (param.IsNull()) {
    value.SetNull(BaseTypeOfAdvancedType(AdvancedTypeOfFieldType(static_cast<TFrameworkFieldType>(type))));
    return;
  }
  switch (type) {
    case framework::ftDate:
    case framework::ftTime:
    case framework::ftDateTime:
    case framework::ftTimeStamp: {
      const framework::TTimeStamp stamp = framework::DateTimeToTimeStamp(param.AsDateTime());
      value.SetAsDateTime({stamp.Date, stamp.Time});
      return;
    }
    case framework::ftSmallint:
    case framework::ftInteger:
    case framework::ftWord:
    case framework::ftAutoInc: value.SetAsInteger(param.AsInteger()); return;
    case framework::ftLargeint: value.SetAsLargeInt(param.AsLargeInt()); return;
    case framework::ftFloat:
    case framework::ftBCD: value.SetAsDouble(param.AsFloat()); return;
    case framework::ftCurrency: value.SetAsCurrency(param.AsFloat()); return;
    case framework::ftBoolean: value.SetAsLogical(param.AsBoolean()); return;
    default:
      if (framework::IsBlobFieldType(type)) {
        // The string serves as a byte container here: the vector is built from its whole length,
        // so zero bytes inside a BLOB are kept.
        const std::string bytes = param.AsString();
        value.SetAsBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()), btBlob);
        return;
      }
      value.SetAsString(param.AsString());
      return;
  }
}

}  // namespace

// Scans the text once from left to right and collects each parameter name at its first appearance.
// For "a = :id AND b = ':x' OR c = :id" the result is just id: the quoted :x is jumped over and
// the second :id is already known.
std::vector<std::string> TesParamNames(const std::string& text) {
  std::vector<std::string> names;
  auto add = [&names](const std::string& name) {
    if (name.empty()) return;
    for (const std::string& known : names) {
      if (framework::SameName(known, name)) return;
    }
    names.push_back(name);
  };
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      // A quoted text or name: a colon in it is no parameter (doubled quotes
      // continue it).
      const size_t close = text.find(c, i + 1);
      // In 'it''s :x' the first part ends at the second quote and the third quote opens a new part
      // at once, so :x stays inside quoted text. A quote that is never closed ends the scan.
      i = close == std::string::npos ? n : close + 1;
      continue;
    }
    if (c != ':') {
      ++i;
      continue;
    }
    if (i + 1 < n && text[i + 1] == ':') {
      // A doubled colon is stepped over as a pair; otherwise the second colon would start a name.
      i += 2;
      continue;
    }
    if (i + 1 < n && text[i + 1] == '"') {
      const size_t close = text.find('"', i + 2);
      if (close == std::string::npos) break;
      add(text.substr(i + 2, close - i - 2));
      i = close + 1;
      continue;
    }
    // The end starts one past the colon, so the scan moves on even when no name character follows;
    // add then drops the empty name.
    size_t end = i + 1;
    while (end < n && IsNameChar(text[end])) ++end;
    add(text.substr(i + 1, end - i - 1));
    i = end;
  }
  return names;
}

TTesQuery::TTesQuery() { Usage().SetIsQuery(true); }

// Closes while FExecutor and this class's overrides still exist; in a base class destructor both
// would be gone.
TTesQuery::~TTesQuery() { DestroyClose(); }

void TTesQuery::SetSQL(std::vector<std::string> lines) {
  // Setting the same lines again changes nothing, so an open query stays open and the parameters
  // are not rebuilt.
  if (lines == FSQL) return;
  Close();
  ReleaseCursorSource();
  FSQL = std::move(lines);
  if (FParamCheck) RebuildParams();
}

std::string TTesQuery::SQLText() const {
  std::string text;
  for (size_t i = 0; i < FSQL.size(); ++i) {
    if (i > 0) text += "\n";
    text += FSQL[i];
  }
  return text;
}

// Splits at line feeds and drops a carriage return before each. "a\r\nb\n" first gives "a", "b"
// and an empty line; that last one comes from the closing line feed and is removed. An empty text
// gives no lines at all.
void TTesQuery::SetSQLText(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  if (!lines.empty() && lines.back().empty() && !text.empty() && text.back() == '\n') lines.pop_back();
  if (text.empty()) lines.clear();
  SetSQL(std::move(lines));
}

void TTesQuery::SetRequestLive(bool value) {
  CheckInactive();
  FRequestLive = value;
}

void TTesQuery::SetDataSource(framework::TDataSource* source) {
  CheckMasterSource(source);
  FMasterLink.SetDataSource(source);
}

// The new list is built apart because the old values are still needed, looked up by name, while it
// grows. Only then is FParams cleared and refilled. A name that left the text loses its value, and
// a new one starts as ftUnknown.
void TTesQuery::RebuildParams() {
  framework::TParams rebuilt;
  for (const std::string& name : TesParamNames(SQLText())) {
    framework::TParam& param = rebuilt.CreateParam(framework::ftUnknown, name);
    if (framework::TParam* old = FParams.FindParam(name)) param.AssignValue(*old);
  }
  FParams.Clear();
  for (int i = 0; i < rebuilt.Count(); ++i) {
    framework::TParam& param = FParams.CreateParam(rebuilt[i].DataType(), rebuilt[i].Name());
    param.AssignValue(rebuilt[i]);
  }
}

// Shared by ExecSQL and CreateCursor. The new executor is stored in FExecutor only after Execute
// has succeeded, so a failing statement leaves FExecutor and FRowsAffected as they were.
void TTesQuery::Run(TTesDatabase& database) {
  const std::string text = SQLText();
  if (IsBlank(text)) RaiseTesError(native::N20034);
  TTesLocalSession* local = database.LocalSession();
  if (!local) RaiseTesError(native::N20001);
  if (framework::TDataSource* master = FMasterLink.DataSource()) {
    framework::TDataSet* masterSet = master->DataSet();
    // Without an active master dataset the parameters keep the values they have, as does any
    // parameter that matches no master field.
    if (masterSet && masterSet->Active()) {
      for (int i = 0; i < FParams.Count(); ++i) {
        if (framework::TField* field = masterSet->FindField(FParams[i].Name())) FParams[i].AssignField(*field);
      }
    }
  }
  auto executor = std::make_unique<TTesSQLExecutor>(*local);
  executor->Params().Clear();
  for (int i = 0; i < FParams.Count(); ++i) ToEngine(FParams[i], executor->Params().Add(FParams[i].Name()));
  executor->SetRequestLive(FRequestLive);
  executor->Execute(text);
  FRowsAffected = executor->RowsAffected();
  FExecutor = std::move(executor);
}

void TTesQuery::ExecSQL() {
  CheckDatabaseName();
  if (Active()) CheckBrowseMode();
  TTesDatabase& database = Usage().Set(dubTransaction, SessionName(), DatabaseName());
  TTesDatabaseUsageScope scope(Usage(), dubTransaction);
  // An open query keeps its own result; the statement runs beside it.
  std::unique_ptr<TTesSQLExecutor> kept = std::move(FExecutor);
  const bool keptLive = FLive;
  // Puts the kept executor and live flag back on return and on an exception alike. Declared after
  // the usage scope, it is destroyed before it, so the statement's executor is closed while the
  // database is still in use.
  struct TRestore {
    TTesQuery& Query;
    std::unique_ptr<TTesSQLExecutor>& Kept;
    bool KeptLive;
    ~TRestore() {
      if (Query.FExecutor) Query.FExecutor->Close();
      Query.FExecutor = std::move(Kept);
      Query.FLive = KeptLive;
    }
  } restore{*this, kept, keptLive};
  Run(database);
}

std::unique_ptr<TTesLocalCursor> TTesQuery::CreateCursor(TTesDatabase& database) {
  Run(database);
  TTesAO* top = FExecutor->TopOperator();
  // A text that leaves no result table, and so nothing to show, cannot be opened.
  if (!top || !top->ResultTable() || !top->ResultCursor()) RaiseTesError(native::N20001);
  TTesLocalSession& local = *database.LocalSession();
  TTesCursorOptions options;
  options.TableName = top->ResultTable()->Name();
  // A live result also needs the table operator on top: with another operator above it, the rows
  // are not the base table's own.
  FLive = FExecutor->IsLive() && top->Kind() == TTesAOKind::Table;
  if (FLive) {
    auto& leaf = static_cast<TTesAOTable&>(*top);
    options.ReadOnly = database.ReadOnly() || local.ReadOnly;
    options.InMemory = leaf.Name().InMemory;
    TTesRowPredicate filter;
    // The filter holds a reference to the table operator, which belongs to FExecutor, so the
    // executor must outlive the cursor.
    if (!top->Conditions().empty()) filter = [&leaf](const uint8_t* record) { return leaf.Accepts(record); };
    return std::make_unique<TTesLocalCursor>(leaf.Table(), *top->ResultCursor(), CursorSessionOf(local), options,
                                             std::move(filter));
  }
  options.ReadOnly = true;
  options.Temporary = true;
  return std::make_unique<TTesLocalCursor>(*top->ResultTable(), *top->ResultCursor(), CursorSessionOf(local), options,
                                           nullptr);
}

void TTesQuery::ReadFieldDefs() {
  TTesAO* top = FExecutor->TopOperator();
  framework::TFieldDefs& defs = FieldDefs();
  defs.Clear();
  std::vector<int32_t> map;
  const TTesFieldDefs& stored = Cursor()->Metadata().FieldDefs();
  for (int index : top->VisibleFields()) {
    const TTesAOField& field = top->Fields()[static_cast<size_t>(index)];
    // A live cursor reads base table records, so the field's source position counts; otherwise its
    // position in the result table does. If a query shows only field 2 of a table, shown field 0
    // maps to 2 when live and to 0 in a result that holds just that field.
    const int32_t recordField = FLive ? field.SourceField : index;
    const TTesFieldDef& def = stored[recordField];
    const auto type = static_cast<framework::TFieldType>(FieldTypeOfAdvancedType(def.AdvancedType()));
    const bool sized =
        framework::IsStringFieldType(type) || type == framework::ftBytes || type == framework::ftVarBytes;
    defs.Add(field.Name, type, sized ? def.DeclaredSize() : 0);
    map.push_back(recordField);
  }
  SetFieldMap(std::move(map));
}

// Closes the executor before dropping it. It may be called again or with nothing open, as SetSQL
// does after Close.
void TTesQuery::ReleaseCursorSource() {
  if (FExecutor) FExecutor->Close();
  FExecutor.reset();
  FLive = false;
}

void TTesQuery::InternalRefresh() {
  // A live result is the table itself: the framework re-reads it. A copied
  // result is made again.
  if (!FLive) ReopenCursor();
}

}  // namespace engine
