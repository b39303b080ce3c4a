// The table dataset (see Table.h).
#include "engine/sql/Table.h"

#include "engine/common/DataTypes.h"
#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "engine/sql/LocalSession.h"
#include "engine/sql/Session.h"
#include "framework/DatabaseError.h"
#include "framework/Field.h"
#include "framework/Names.h"

namespace engine {

namespace {

// A table cursor of the database's session that is closed however the caller leaves.
class TOpenedTable {
 public:
  TOpenedTable(TTesTableData& table, int32_t session) : FTable(table) {
    FCursor.Session = session;
    FTable.OpenTable(FCursor);
    FOpen = true;
  }
  // Runs also while an exception unwinds, where a second one would end the process, so a failing
  // close is swallowed. After Detached there is nothing to close.
  ~TOpenedTable() {
    if (!FOpen) return;
    try {
      FTable.CloseTable(FCursor);
    } catch (...) {
    }
  }
  TOpenedTable(const TOpenedTable&) = delete;
  TOpenedTable& operator=(const TOpenedTable&) = delete;
  TTesTableCursor& Cursor() { return FCursor; }
  // The table let go of the cursor itself (drop).
  void Detached() { FOpen = false; }

 private:
  TTesTableData& FTable;
  TTesTableCursor FCursor;
  bool FOpen = false;
};

// Joins the names of the columns that pick accepts with semicolons, in index order. For columns A
// and B with B descending, picking everything gives "A;B" and picking the descending ones gives
// "B".
std::string JoinNames(const std::vector<TTesIndexColumn>& columns, bool (*pick)(const TTesIndexColumn&)) {
  std::string names;
  for (const TTesIndexColumn& column : columns) {
    if (!pick(column)) continue;
    if (!names.empty()) names += ';';
    names += column.FieldName;
  }
  return names;
}

// Number and order both count: an index on A;B is matched neither by A nor by B;A.
bool SameFieldList(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!framework::SameName(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace

TTesTable::TTesTable() = default;

// Closes while the filter still exists, because RecordPasses uses it, and frees the filter while
// the dataset it was built on is still whole.
TTesTable::~TTesTable() {
  DestroyClose();
  FFilter.reset();
}

void TTesTable::SetTableName(const std::string& name) {
  if (name == FTableName) return;
  CheckInactive();
  FTableName = name;
}

void TTesTable::SetExclusive(bool value) {
  CheckInactive();
  FExclusive = value;
}

// Switching the flag on also moves the table to the temporary database; switching it off leaves
// the database name as it then is.
void TTesTable::SetTemporary(bool value) {
  CheckInactive();
  FTemporary = value;
  if (value) SetDatabaseName(kTesTempDatabaseName);
}

void TTesTable::CheckTableName() const {
  if (FTableName.empty()) framework::DatabaseError(framework::messages::SMissingTableName);
}

TTesDatabaseData& TTesTable::DataOf(TTesDatabase& database) const {
  TTesDatabaseData* data = database.Data();
  if (!data) RaiseTesError(native::N20001);
  return *data;
}

// ---- open ----

std::unique_ptr<TTesLocalCursor> TTesTable::CreateCursor(TTesDatabase& database) {
  CheckTableName();
  TTesDatabaseData& data = DataOf(database);
  TTesLocalSession& local = *database.LocalSession();
  TTesTableData* table = nullptr;
  // Only 20132, the unknown table, is translated: 10028 for an in-memory or temporary table, 10027
  // for others. Any other engine error passes on with its own number.
  try {
    table = &data.GetTableData(FTableName);
  } catch (const ETesException& error) {
    if (error.NativeErrorCode() != 20132) throw;
    if (InMemory() || FTemporary) RaiseTesError(native::N10028, FTableName);
    RaiseTesError(native::N10027, FTableName);
  }
  TTesCursorOptions options;
  options.TableName = FTableName;
  options.Exclusive = FExclusive;
  options.ReadOnly = ReadOnlyRequested() || database.ReadOnly() || local.ReadOnly;
  options.InMemory = InMemory();
  options.Temporary = FTemporary;
  return std::make_unique<TTesLocalCursor>(*table, CursorSessionOf(local), options);
}

void TTesTable::CursorOpened() {
  ReadIndexDefs();
  // A name that no longer fits the table stops the open, as setting it would.
  Cursor()->SetIndexName(ResolveIndex(FIndexName, FIndexFieldNames));
}

// Replaces the dataset's index definitions with those of the open cursor, without temporary
// indexes. An option for a whole index is set only when every column has the property; the field
// lists record it column by column. With A descending and B ascending, ixDescending stays off and
// DescFields is "A".
void TTesTable::ReadIndexDefs() {
  framework::TIndexDefs& defs = IndexDefs();
  defs.Clear();
  for (const TTesIndexDef& index : Cursor()->IndexDefs()) {
    if (index.Temporary()) continue;
    framework::TIndexOptions options = 0;
    if (index.Primary()) options |= framework::ixPrimary;
    if (index.Unique()) options |= framework::ixUnique;
    // Starting from false for an index without columns keeps the two flags from being true merely
    // because no column contradicts them.
    bool allCaseInsensitive = !index.Columns().empty();
    bool allDescending = !index.Columns().empty();
    for (const TTesIndexColumn& column : index.Columns()) {
      allCaseInsensitive = allCaseInsensitive && column.CaseInsensitive;
      allDescending = allDescending && column.Descending;
    }
    if (allCaseInsensitive) options |= framework::ixCaseInsensitive;
    if (allDescending) options |= framework::ixDescending;
    framework::TIndexDef& def =
        defs.Add(index.Name(), JoinNames(index.Columns(), [](const TTesIndexColumn&) { return true; }), options);
    def.SetDescFields(JoinNames(index.Columns(), [](const TTesIndexColumn& c) { return c.Descending; }));
    def.SetCaseInsFields(JoinNames(index.Columns(), [](const TTesIndexColumn& c) { return c.CaseInsensitive; }));
  }
}

// ---- indexes ----

std::string TTesTable::ResolveIndex(const std::string& indexName, const std::string& fieldNames) {
  // Without a cursor there is nothing to check against, so the name goes back unverified;
  // CursorOpened resolves it again on opening.
  if (!Cursor()) return indexName;
  const std::vector<TTesIndexDef> indexes = Cursor()->IndexDefs();
  // A field list takes precedence over the name and must match an index's columns completely; the
  // first such index wins.
  if (!fieldNames.empty()) {
    const std::vector<std::string> wanted = framework::SplitFieldNames(fieldNames);
    for (const TTesIndexDef& index : indexes) {
      std::vector<std::string> columns;
      for (const TTesIndexColumn& column : index.Columns()) columns.push_back(column.FieldName);
      if (SameFieldList(columns, wanted)) return index.Name();
    }
    RaiseTesError(native::N10325, fieldNames);
  }
  // No name and no fields select no index, which is an empty result and not an error.
  if (indexName.empty()) return {};
  for (const TTesIndexDef& index : indexes) {
    if (framework::SameName(index.Name(), indexName)) return index.Name();
  }
  RaiseTesError(native::N10325, indexName);
}

// Does nothing on a closed table, where the stored names wait for CursorOpened. On an open one,
// CheckBrowseMode has to pass before the index changes, and Resync follows so that the dataset
// takes up the new order.
void TTesTable::ApplyIndex() {
  if (!Active()) return;
  CheckBrowseMode();
  Cursor()->SetIndexName(ResolveIndex(FIndexName, FIndexFieldNames));
  Resync(true);
}

void TTesTable::SetIndexName(const std::string& name) {
  // Resolved once just for the check: an unknown name raises 10325 before either member changes,
  // so the previous choice survives. Name and field list exclude each other, hence the clear
  // below.
  if (Active()) ResolveIndex(name, {});
  FIndexName = name;
  FIndexFieldNames.clear();
  ApplyIndex();
}

void TTesTable::SetIndexFieldNames(const std::string& names) {
  if (Active()) ResolveIndex({}, names);
  FIndexFieldNames = names;
  FIndexName.clear();
  ApplyIndex();
}

std::string TTesTable::GetIndexFieldNames() {
  // Answers from the index the cursor uses now, so an index chosen by name also gives its column
  // list.
  if (!Cursor() || Cursor()->IndexName().empty()) return {};
  for (const TTesIndexDef& index : Cursor()->IndexDefs()) {
    if (framework::SameName(index.Name(), Cursor()->IndexName()))
      return JoinNames(index.Columns(), [](const TTesIndexColumn&) { return true; });
  }
  return {};
}

// ---- filter ----

void TTesTable::FilterChanged() {
  // The filter object is made for the first text that is not empty and then kept; clearing the
  // text later passes the empty text to it.
  if (!FFilter) {
    if (Filter().empty()) return;
    // The filter takes the dataset's event for itself; the program keeps it.
    TFilterRecordEvent own = std::move(OnFilterRecord);
    FFilter = std::make_unique<TTesDataSetFilter>(*this);
    OnFilterRecord = std::move(own);
  }
  TTesFilterOptions options;
  options.CaseInsensitive = (FilterOptions() & framework::foCaseInsensitive) != 0;
  options.PartialCompare = (FilterOptions() & framework::foNoPartialCompare) == 0;
  FFilter->SetFilterOptions(options);
  FFilter->SetFilter(Filter());
}

// Without a filter object, or with Filtered off, the base class tests the record alone. Otherwise
// OnFilterRecord is replaced for this one call by a handler that combines the text with the
// program's own.
bool TTesTable::RecordPasses(TTesRecordBuffer& buffer) {
  if (!FFilter || !Filtered()) return TTesDataSet::RecordPasses(buffer);
  // The text is asked first, then the program's handler, with the record under
  // test shown by the fields in both.
  TFilterRecordEvent own = std::move(OnFilterRecord);
  // Puts the program's handler back on every way out, exceptions included. It is declared after
  // own and so destroyed before it, while the reference is still valid.
  struct TRestore {
    TFilterRecordEvent& Slot;
    TFilterRecordEvent& Own;
    ~TRestore() { Slot = std::move(Own); }
  } restore{OnFilterRecord, own};
  OnFilterRecord = [this, &own](framework::TDataSet& dataSet, bool& accept) {
    accept = FFilter->Accepts();
    if (accept && own) own(dataSet, accept);
  };
  return TTesDataSet::RecordPasses(buffer);
}

// ---- table operations ----

bool TTesTable::Exists() {
  if (DatabaseName().empty() || FTableName.empty()) return false;
  try {
    TTesDatabase& database = Usage().Set(dubTableChange, SessionName(), DatabaseName());
    TTesDatabaseUsageScope scope(Usage(), dubTableChange);
    TTesDatabaseData* data = database.Data();
    return data && data->TableExists(FTableName);
  } catch (...) {
    return false;
  }
}

// Builds and validates the definitions before it touches storage, so a bad field or a running
// transaction is reported while an older table of the same name is still there.
void TTesTable::CreateTable() {
  CheckInactive();
  CheckTableName();
  CheckDatabaseName();
  TTesDatabase& database = Usage().Set(dubTableChange, SessionName(), DatabaseName());
  TTesDatabaseUsageScope scope(Usage(), dubTableChange);
  TTesDatabaseData& data = DataOf(database);

  // Persistent fields that have no definition bring their own.
  framework::TFieldDefs& defs = FieldDefs();
  for (int i = 0; i < FieldCount(); ++i) {
    framework::TField& field = Fields(i);
    if (field.FieldKind() != framework::fkData || defs.FindDef(field.FieldName())) continue;
    defs.Add(field.FieldName(), field.DataType(), field.Size(), field.Required());
  }
  if (defs.Count() == 0) RaiseTesError(native::N10025);

  TTesFieldDefs fields;
  TTesConstraintDefs constraints;
  // One counter numbers fields and then indexes: three fields get 1 to 3 and the first index gets
  // 4.
  int32_t objectID = 1;
  for (int i = 0; i < defs.Count(); ++i) {
    framework::TFieldDef& def = defs[i];
    if (def.Name().empty()) RaiseTesError(native::N30499, i + 1, FTableName);
    const TTesAdvancedType type = AdvancedTypeOfFieldType(static_cast<TFrameworkFieldType>(def.DataType()));
    if (type == atUnknown) RaiseTesError(native::N30289, std::string(framework::FieldTypeName(def.DataType())));
    int32_t size = def.Size();
    // A GUID's declared size is ignored, so it passes the size check below. Types without a length
    // are created with size 0.
    if (type == atGuid) size = GuidStringLength;
    const bool sized = IsStringType(type) || type == atGuid || IsByteStringType(type);
    if (sized && size <= 0)
      RaiseTesError(native::N30453, FTableName, def.Name(), std::string(SqlNameOfAdvancedType(type)), size);
    TTesFieldDef& field = fields.AddNew(def.Name(), type, sized ? size : 0);
    field.SetObjectID(objectID++);
    if (def.Required()) {
      auto& notNull = constraints.AddNew<TTesConstraintDefNotNull>();
      notNull.SetName(def.Name());
      notNull.Subject() = {def.Name(), field.ObjectID()};
    }
  }

  TTesIndexDefs indexes;
  framework::TIndexDefs& indexDefs = IndexDefs();
  for (int i = 0; i < indexDefs.Count(); ++i) {
    const framework::TIndexDef& def = indexDefs[i];
    TTesIndexDef& index = indexes.AddNew(def.Name());
    index.SetObjectID(objectID++);
    index.SetPrimary(def.HasOption(framework::ixPrimary));
    // A primary index is unique even when only ixPrimary was given.
    index.SetUnique(def.HasOption(framework::ixUnique) || def.HasOption(framework::ixPrimary));
    for (const std::string& name : framework::SplitFieldNames(def.Fields())) {
      const bool descending = def.HasOption(framework::ixDescending) || def.IsDescending(name);
      const bool caseInsensitive = def.HasOption(framework::ixCaseInsensitive) || def.IsCaseInsensitive(name);
      // No sizes come with the framework's definitions: every column keeps the default.
      index.AddColumn(name, descending, caseInsensitive, DefaultIndexLengthLimit);
    }
  }

  if (database.InTransaction()) RaiseTesError(native::N20182, "CreateTable");
  TTesLocalSession& local = *database.LocalSession();
  if (data.TableExists(FTableName)) {
    TTesTableData& old = data.GetTableData(FTableName);
    {
      // If DropTable throws, opened still closes the cursor and the table object stays registered.
      // After a successful drop, Detached must come before the scope ends so that the dropped
      // cursor is not closed again.
      TOpenedTable opened(old, local.SessionNo);
      old.DropTable(opened.Cursor());
      opened.Detached();
    }
    data.RemoveTableData(FTableName);
  }
  TTesTableCursor cursor;
  cursor.Session = local.SessionNo;
  try {
    data.CreateTableData(FTableName).CreateTable(cursor, std::move(fields), std::move(constraints), std::move(indexes));
  } catch (...) {
    // The object of a table that never came to be must not stand for one.
    data.RemoveTableData(FTableName);
    throw;
  }
}

void TTesTable::DeleteTable() {
  CheckTableName();
  Close();
  CheckDatabaseName();
  TTesDatabase& database = Usage().Set(dubTableChange, SessionName(), DatabaseName());
  TTesDatabaseUsageScope scope(Usage(), dubTableChange);
  TTesDatabaseData& data = DataOf(database);
  if (database.InTransaction()) RaiseTesError(native::N20183, "DeleteTable");
  if (!data.TableExists(FTableName)) RaiseTesError(native::N20132, FTableName);
  TTesTableData& table = data.GetTableData(FTableName);
  {
    TOpenedTable opened(table, database.LocalSession()->SessionNo);
    table.DropTable(opened.Cursor());
    opened.Detached();
  }
  data.RemoveTableData(FTableName);
}

void TTesTable::RenameTable(const std::string& newName) {
  CheckInactive();
  CheckTableName();
  CheckDatabaseName();
  TTesDatabase& database = Usage().Set(dubTableChange, SessionName(), DatabaseName());
  TTesDatabaseUsageScope scope(Usage(), dubTableChange);
  TTesDatabaseData& data = DataOf(database);
  if (database.InTransaction()) RaiseTesError(native::N20181, "RenameTable");
  if (!data.TableExists(FTableName)) RaiseTesError(native::N20134, FTableName);
  // Renaming a table to its own name is refused separately, before the next check would report the
  // name as taken.
  if (framework::SameName(newName, FTableName)) RaiseTesError(native::N30452, FTableName);
  if (data.TableExists(newName)) RaiseTesError(native::N30451, newName);
  TTesTableData& table = data.GetTableData(FTableName);
  {
    // Open, so that the table refuses while another dataset has it open.
    TOpenedTable opened(table, database.LocalSession()->SessionNo);
    table.RenameTable(opened.Cursor(), newName);
  }
  // The inner scope has closed the cursor by now, before the object it refers to is removed. The
  // dataset takes the new name last and keeps the old one when an earlier step fails.
  data.RemoveTableData(FTableName);
  FTableName = newName;
}

}  // namespace engine
