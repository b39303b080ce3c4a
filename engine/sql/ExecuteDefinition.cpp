/*
 * Carries out the SQL statements that change a database's definition: creating, dropping,
 * emptying, renaming and altering tables, and creating and dropping indexes. Each statement finds
 * its database through the context, and all but truncation refuse to run inside the session's own
 * transaction. CREATE TABLE and ALTER TABLE share ColumnFieldDef, which turns a parsed column into
 * a field definition plus its constraints. ALTER TABLE first edits a private copy of the
 * definition in TRestructure, then has the rows converted one by one with ConvertRow, either in
 * place or into a temporary table that takes over the old name. Cursors on a table must be gone
 * before its table data object is forgotten, which fixes the order of many steps.
 */
#include "engine/sql/ExecuteDefinition.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "engine/sql/BlobValues.h"
#include "engine/sql/ExecuteModify.h"
#include "engine/sql/ExecuteTransaction.h"
#include "engine/sql/ReservedWords.h"
#include "engine/sql/StatementCursor.h"
#include "engine/storage/Compression.h"
#include "engine/storage/DiskTableData.h"
#include "platform/core/Collation.h"

namespace engine {

namespace {

// Both prefixes build names in FieldConstraintName and recognise them in
// IsGeneratedFieldConstraintName. They must stay equal to what the metadata generates, or a
// generated name would be kept as if a user had chosen it.
constexpr const char* NotNullNamePrefix = "$C_NotNull$";
constexpr const char* CheckNamePrefix = "$C_Check$";

// Looks only at the given session, so a transaction of another session does not stop the statement
// here. The operation name becomes the argument of the error.
void RefuseInTransaction(TTesDatabaseData& database, int32_t session, const TTesNativeError& error,
                         const char* operation) {
  if (database.InTransaction(session)) RaiseTesError(error, operation);
}

// AUTOINC(SMALLINT) and its kin: the auto-increment type of that width.
TTesAdvancedType AutoIncTypeOfWidth(TTesAdvancedType declared, TTesAdvancedType width) {
  // A declared atAutoInc with an integer width stays atAutoInc, while another declared type
  // becomes atAutoIncInteger. A width outside the list leaves the declared type as it is.
  switch (width) {
    case atShortInt: return atAutoIncShortInt;
    case atSmallInt: return atAutoIncSmallInt;
    case atInteger: return declared == atAutoInc ? atAutoInc : atAutoIncInteger;
    case atLargeInt: return atAutoIncLargeInt;
    case atByte: return atAutoIncByte;
    case atWord: return atAutoIncWord;
    case atCardinal: return atAutoIncCardinal;
    default: return declared;
  }
}

// Names are compared without regard to case, so zlib and ZLIB give the same algorithm. An unknown
// name raises 30248 naming the column; an empty name must be handled by the caller, as
// ColumnFieldDef does.
uint8_t CompressionAlgorithmOf(const std::string& name, const std::string& column) {
  static const struct {
    const char* Name;
    uint8_t Algorithm;
  } algorithms[] = {{"NONE", caNone}, {"ZLIB", caZlib}, {"BZIP", caBzip}, {"PPM", caPPM}};
  for (const auto& entry : algorithms) {
    if (platform::SameName(name, entry.Name)) return entry.Algorithm;
  }
  RaiseTesError(native::N30248, "unknown BLOB compression algorithm '" + name + "' for column '" + column + "'");
}

// Returns a converted copy and leaves the parsed value alone. NULL stays NULL without conversion,
// which lets an absent bound or default pass through.
TTesVariant InFieldType(const TTesVariant& value, const TTesFieldDef& field) {
  TTesVariant converted = value;
  if (!converted.IsNull() && converted.DataType() != field.BaseType()) converted.ConvertTo(field.BaseType());
  return converted;
}

bool IsGeneratedFieldConstraintName(const std::string& name) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test and
  // a prefix in the middle of a name does not count.
  return name.rfind(NotNullNamePrefix, 0) == 0 || name.rfind(CheckNamePrefix, 0) == 0;
}

// The name the metadata would give a not-null or check constraint of the table,
// fixed here because a restructured table is created under another name first.
std::string FieldConstraintName(const TTesConstraintDef& constraint, const std::string& tableName) {
  // For table Orders and column Id a not-null constraint becomes $C_NotNull$Orders$Id. Every other
  // type gets the check prefix, so callers must pass only not-null and check constraints.
  return std::string(constraint.ConstraintType() == ctNotNull ? NotNullNamePrefix : CheckNamePrefix) + tableName + "$" +
         constraint.Subject().Name;
}

TTesIndexDef IndexOfItem(const TTesSQLIndexItem& item) {
  // An index made by a named constraint has no name of its own and takes the constraint's. A
  // primary index is made unique as well, whether or not the item says so.
  TTesIndexDef index(item.Name.empty() ? item.ConstraintName : item.Name);
  index.SetPrimary(item.Primary);
  index.SetUnique(item.Unique || item.Primary);
  index.Columns() = item.Columns;
  return index;
}

// A definition change the engine wraps in its own message.
template <typename F>
void Wrapped(const TTesNativeError& error, F&& work) {
  // Only engine exceptions are converted: their text becomes the argument of the new error.
  // Anything else, such as a failed memory allocation, passes through unchanged.
  try {
    work();
  } catch (const ETesException& e) {
    RaiseTesError(error, std::string(e.what()));
  }
}

// Drops a table by name (the dropping cursor must be the only one).
void DropByName(TTesDatabaseData& database, const std::string& name, int32_t session) {
  {
    // The inner scope ends the cursor before RemoveTableData, since the cursor works on the very
    // object being forgotten. Detached is reached only when the drop succeeded; if DropTable
    // throws, the object stays registered.
    TTesStatementCursor table(database, name, session);
    table.Table().DropTable(table.Cursor());
    table.Detached();
  }
  database.RemoveTableData(name);
}

void RenameByName(TTesDatabaseData& database, const std::string& name, const std::string& newName, int32_t session) {
  {
    // The cursor lives in its own scope for the same reason as in DropByName: it must be gone
    // before the object behind it is forgotten.
    TTesStatementCursor table(database, name, session);
    table.Table().RenameTable(table.Cursor(), newName);
  }
  // The object was found under the old name: the next use must read the table
  // afresh under its new one.
  database.RemoveTableData(name);
}

}  // namespace

// Builds the field and appends the column's not-null and check constraints to the caller's list,
// with only the subject's column name filled in. The type is settled first because the default and
// the bounds are converted to the field's base type. It raises on a bad definition, so callers
// should call it before changing anything of their own.
std::unique_ptr<TTesFieldDef> ColumnFieldDef(const TTesSQLColumnDef& column, const std::string& tableName,
                                             TTesConstraintDefs& constraints) {
  TTesAdvancedType type = column.Type;
  if (IsAutoIncType(type) && column.AutoIncWidth != atUnknown) type = AutoIncTypeOfWidth(type, column.AutoIncWidth);
  // A size given for any type other than a string or byte string is dropped, and the field is made
  // with size 0.
  const bool sized = IsStringType(type) || IsByteStringType(type);
  auto field = std::make_unique<TTesFieldDef>(column.Name, type, sized ? column.Size : 0);

  if (column.HasDefault) {
    // A default function is stored as its reserved word in text form, not as a value worked out
    // now, so it can be evaluated when a row is filled. An explicit DEFAULT NULL falls through
    // both branches and sets no default.
    if (column.DefaultFunction != kwNone) {
      if (!IsDateTimeType(type)) {
        RaiseTesError(native::N30248, "default " + std::string(TesReservedWord(column.DefaultFunction)) +
                                          " needs a date or time column, not '" + column.Name + "'");
      }
      TTesVariant word;
      word.SetAsString(TesReservedWord(column.DefaultFunction));
      field->SetDefaultValue(word);
    } else if (!column.DefaultValue.IsNull()) {
      field->SetDefaultValue(InFieldType(column.DefaultValue, *field));
    }
  }

  if (field->IsAutoInc()) {
    // The explicit "no minimum" and "no maximum" options win over a given bound. With nothing
    // specified the counter starts at 0, steps by 1, runs from 0 to DefaultAutoIncMaximum and does
    // not cycle.
    const int64_t minimum = column.NoAutoIncMinValue ? 0 : column.AutoIncMinValue.value_or(0);
    const int64_t maximum =
        column.NoAutoIncMaxValue ? DefaultAutoIncMaximum : column.AutoIncMaxValue.value_or(DefaultAutoIncMaximum);
    field->SetAutoInc(column.Increment.value_or(1), column.InitialValue.value_or(0), minimum, maximum,
                      column.Cycled.value_or(false));
  }

  if (field->IsBlob()) {
    const uint8_t algorithm = column.BlobCompressionAlgorithm.empty()
                                  ? static_cast<uint8_t>(caNone)
                                  : CompressionAlgorithmOf(column.BlobCompressionAlgorithm, column.Name);
    // A negative mode means none was given: it becomes 0 without compression and 1 with it. With
    // an algorithm the mode must lie in 1 to 9, so ZLIB without a mode stores 1, while ZLIB with
    // mode 0 raises 20257.
    int32_t mode = column.BlobCompressionMode;
    if (mode < 0) mode = algorithm == caNone ? 0 : 1;
    if (algorithm != caNone && (mode < 1 || mode > 9)) RaiseTesError(native::N20257, column.Name, tableName);
    field->SetBlobCompression(algorithm, static_cast<uint8_t>(mode),
                              column.BlobBlockSize < 0 ? DefaultBlobBlockSize : column.BlobBlockSize);
  }

  if (column.NotNull) {
    auto constraint = std::make_unique<TTesConstraintDefNotNull>();
    constraint->Subject().Name = column.Name;
    constraints.Add(std::move(constraint));
  }
  // One check constraint holds both bounds, and a missing one is passed as NULL. A column with
  // only a minimum of 5 gets the range 5 to NULL.
  if (column.HasMinValue || column.HasMaxValue) {
    auto constraint = std::make_unique<TTesConstraintDefCheck>();
    constraint->Subject().Name = column.Name;
    TTesVariant none;
    constraint->SetRange(column.HasMinValue ? InFieldType(column.MinValue, *field) : none,
                         column.HasMaxValue ? InFieldType(column.MaxValue, *field) : none);
    constraints.Add(std::move(constraint));
  }
  return field;
}

// IF NOT EXISTS returns before the transaction test, so the statement does nothing even inside a
// transaction when the table is there. An existing table raises 30247 unwrapped, while errors of
// the creation itself come out as 30248.
void ExecuteCreateTable(TTesDDLCreateTable& command, TTesSQLContext& context) {
  const std::string& name = command.Table().TableName;
  TTesDatabaseData& database = StatementDatabase(context, command.Table());
  if (database.TableExists(name)) {
    if (command.IfNotExists()) return;
    RaiseTesError(native::N30247, name);
  }
  RefuseInTransaction(database, context.Session, native::N20182, "CreateTable");
  Wrapped(native::N30248, [&] {
    TTesFieldDefs fields;
    TTesConstraintDefs constraints;
    // Object ids tell the definitions of one table apart (the session's
    // auto-increment values are kept by field id).
    int32_t id = 0;
    for (const TTesSQLColumnDef& column : command.Columns()) {
      // Ids follow the order of the columns and start at 1. Indexes are numbered separately, also
      // from 1.
      fields.Add(ColumnFieldDef(column, name, constraints)).SetObjectID(++id);
    }
    TTesIndexDefs indexes;
    id = 0;
    for (const TTesSQLIndexItem& item : command.Indexes()) {
      indexes.Add(std::make_unique<TTesIndexDef>(IndexOfItem(item))).SetObjectID(++id);
    }
    // There is no table to open yet, so a bare cursor serves only to carry the session into
    // CreateTable.
    TTesTableCursor cursor;
    cursor.Session = context.Session;
    try {
      database.CreateTableData(name).CreateTable(cursor, std::move(fields), std::move(constraints), std::move(indexes));
    } catch (...) {
      // CreateTableData has already registered an object under this name. Forgetting it after a
      // failure keeps a later statement from finding an object whose table was never made.
      database.RemoveTableData(name);
      throw;
    }
  });
}

void ExecuteDropTable(TTesDDLDropTable& command, TTesSQLContext& context) {
  const std::string& name = command.Table().TableName;
  TTesDatabaseData& database = StatementDatabase(context, command.Table());
  // With IF EXISTS a missing table ends the statement quietly, before the transaction test can
  // raise an error.
  if (command.IfExists() && !database.TableExists(name)) return;
  RefuseInTransaction(database, context.Session, native::N20183, "DeleteTable");
  Wrapped(native::N30250, [&] { DropByName(database, name, context.Session); });
}

void ExecuteTruncateTable(TTesDDLTruncateTable& command, TTesSQLContext& context) {
  const std::string& name = command.Table().TableName;
  TTesDatabaseData& database = StatementDatabase(context, command.Table());
  // No transaction test is made here, unlike for the other statements; what the engine raises, on
  // opening the table or on emptying it, is reported as 30491.
  Wrapped(native::N30491, [&] {
    TTesStatementCursor table(database, name, context.Session);
    table.Table().EmptyTable(table.Cursor());
  });
}

void ExecuteRenameTable(TTesDDLRenameTable& command, TTesSQLContext& context) {
  const std::string& name = command.Table().TableName;
  const std::string& newName = command.NewName();
  TTesDatabaseData& database = StatementDatabase(context, command.Table());
  RefuseInTransaction(database, context.Session, native::N20181, "RenameTable");
  if (!database.TableExists(name)) RaiseTesError(native::N20134, name);
  // This test comes before the one on the new name, because a table renamed to itself would
  // otherwise be reported as a clash with another table. As the comparison ignores case, a change
  // of case alone is refused too.
  if (platform::SameName(name, newName)) RaiseTesError(native::N30452, name);
  if (database.TableExists(newName)) RaiseTesError(native::N30451, newName);
  RenameByName(database, name, newName, context.Session);
}

void ExecuteCreateIndex(TTesDDLCreateIndex& command, TTesSQLContext& context) {
  TTesDatabaseData& database = StatementDatabase(context, command.Table());
  // Index statements are not wrapped, so an error of the table data reaches the caller with its
  // own code.
  RefuseInTransaction(database, context.Session, native::N20177, "AddIndex");
  TTesStatementCursor table(database, command.Table().TableName, context.Session);
  table.Table().CreateIndex(table.Cursor(), IndexOfItem(command.Index()));
}

void ExecuteDropIndex(TTesDDLDropIndex& command, TTesSQLContext& context) {
  // The command holds just a table name, so a table reference with its other parts at their
  // defaults is made for StatementDatabase to choose the database by.
  TTesSQLTableName tableName;
  tableName.TableName = command.TableName();
  TTesDatabaseData& database = StatementDatabase(context, tableName);
  RefuseInTransaction(database, context.Session, native::N20177, "DeleteIndex");
  TTesStatementCursor table(database, command.TableName(), context.Session);
  table.Table().DropIndex(table.Cursor(), command.IndexName());
}

// ---- ALTER TABLE ---------------------------------------------------------------

namespace {

// One column of the table being restructured.
struct TColumn {
  // An owned copy, so that edits never touch the metadata of the table still in use.
  std::unique_ptr<TTesFieldDef> Field;
  int32_t OldFieldNo = -1;  // the column's field in the old table, -1 for an added one
  // Used by FieldDefs to let numbering go on where the old table stopped.
  int64_t Counter = 0;      // the old table's auto-increment counter
};

// An editable copy of one table's definition. The constructor takes the copy, Apply changes it,
// and FieldDefs, IndexDefs and ConstraintDefs build new lists from it without altering it, so each
// may be called more than once. A column's position in FColumns is its field number in the new
// table, which ConvertRow relies on.
class TRestructure {
 public:
  TRestructure(const std::string& tableName, const TTesTableMetadata& old) : FTableName(tableName) {
    const TTesFieldDefs& fields = old.FieldDefs();
    for (int32_t i = 0; i < fields.Count(); ++i) {
      FColumns.push_back({std::make_unique<TTesFieldDef>(fields[i]), i, old.AutoIncCounter(i)});
    }
    for (int i = 0; i < old.IndexDefs().Count(); ++i) {
      const TTesIndexDef& index = old.IndexDefs()[i];
      // Temporary indexes are not carried into the restructured table. The root page of a copied
      // index belongs to the old index's storage, so it is cleared to -1.
      if (index.Temporary()) continue;
      FIndexes.push_back(index);
      FIndexes.back().SetRootPage(-1);
    }
    // Key constraints are made again from their indexes.
    for (int i = 0; i < old.ConstraintDefs().Count(); ++i) {
      const TTesConstraintDef& constraint = old.ConstraintDefs()[i];
      if (constraint.ConstraintType() == ctNotNull || constraint.ConstraintType() == ctCheck) {
        FConstraints.push_back(constraint.Clone());
      }
    }
  }

  // Items work on the result of those before them: after RENAME A TO B, a DROP B in the same
  // statement removes the former column A.
  void Apply(const TTesSQLAlterItem& item) {
    switch (item.Action) {
      case TTesAlterAction::Add: Add(item); break;
      case TTesAlterAction::Drop: Drop(item.Name); break;
      case TTesAlterAction::Modify: Modify(item.Definition); break;
      case TTesAlterAction::Rename: Rename(item.Name, item.NewName); break;
    }
  }

  const std::vector<TColumn>& Columns() const { return FColumns; }

  TTesFieldDefs FieldDefs() const {
    TTesFieldDefs fields;
    int32_t lastID = 0;
    // The highest id in use is found before any is given out, so a new id cannot collide with a
    // column further along. Kept ids 1, 2 and 5 give two added columns 6 and 7.
    for (const TColumn& column : FColumns) lastID = std::max(lastID, column.Field->ObjectID());
    for (const TColumn& column : FColumns) {
      auto field = std::make_unique<TTesFieldDef>(*column.Field);
      // A kept or redefined column keeps its id; an added one gets the next free one.
      if (field->ObjectID() < 0) field->SetObjectID(++lastID);
      // The old counter becomes the new initial value when it is ahead. With a counter of 57 and
      // an initial value of 0 the new table starts from 57, while a MODIFY that sets 100 keeps its
      // 100.
      if (field->IsAutoInc() && column.OldFieldNo >= 0 && column.Counter > field->InitialValue()) {
        field->SetAutoInc(field->Increment(), column.Counter, field->MinValue(), field->MaxValue(), field->Cycled());
      }
      fields.Add(std::move(field));
    }
    return fields;
  }
  TTesIndexDefs IndexDefs() const {
    TTesIndexDefs indexes;
    int32_t lastID = 0;
    for (const TTesIndexDef& index : FIndexes) lastID = std::max(lastID, index.ObjectID());
    for (const TTesIndexDef& index : FIndexes) {
      TTesIndexDef& added = indexes.Add(std::make_unique<TTesIndexDef>(index));
      if (added.ObjectID() < 0) added.SetObjectID(++lastID);
    }
    return indexes;
  }
  TTesConstraintDefs ConstraintDefs() const {
    TTesConstraintDefs constraints;
    for (const auto& constraint : FConstraints) {
      auto copy = constraint->Clone();
      // Generated names contain the column name, so they are built again after a possible rename:
      // $C_NotNull$Orders$Id becomes $C_NotNull$Orders$Code when Id is renamed to Code. Names of
      // other forms are kept.
      if (copy->Name().empty() || IsGeneratedFieldConstraintName(copy->Name())) {
        copy->SetName(FieldConstraintName(*copy, FTableName));
      }
      // Ids copied from the old definition are cleared, leaving the names to tie the constraint to
      // its table and column.
      copy->TableName() = {FTableName, -1};
      copy->Subject().ObjectID = -1;
      constraints.Add(std::move(copy));
    }
    return constraints;
  }

 private:
  int Find(const std::string& name) const {
    for (size_t i = 0; i < FColumns.size(); ++i) {
      if (platform::SameName(FColumns[i].Field->Name(), name)) return static_cast<int>(i);
    }
    return -1;
  }
  int Require(const std::string& name) const {
    // Raises 30343 for an unknown column, so callers may use the result as an index without
    // checking. They call it before changing anything.
    const int at = Find(name);
    if (at < 0) RaiseTesError(native::N30343, name);
    return at;
  }

  void DropFieldConstraints(const std::string& name) {
    std::erase_if(FConstraints, [&](const auto& c) { return platform::SameName(c->Subject().Name, name); });
  }
  // Makes a single-column index for PRIMARY KEY and another for UNIQUE; a column declared with
  // both gets two.
  void AddColumnKeys(const TTesSQLColumnDef& definition) {
    for (bool primary : {true, false}) {
      if (primary ? !definition.PrimaryKey : !definition.Unique) continue;
      const std::string base = primary ? "C_PK_" : "C_Unique_";
      std::string name;
      // The empty name forces a first pass, and the loop then counts up until the name is free. If
      // C_Unique_1 exists, the second pass settles on C_Unique_2.
      for (int n = 1; name.empty() || HasIndex(name); ++n) name = base + std::to_string(n);
      TTesIndexDef index(name);
      index.SetPrimary(primary);
      index.SetUnique(true);
      index.AddColumn(definition.Name);
      FIndexes.push_back(index);
    }
  }
  bool HasIndex(const std::string& name) const {
    return std::any_of(FIndexes.begin(), FIndexes.end(),
                       [&](const TTesIndexDef& index) { return platform::SameName(index.Name(), name); });
  }

  void Add(const TTesSQLAlterItem& item) {
    const TTesSQLColumnDef& definition = item.Definition;
    if (Find(definition.Name) >= 0) {
      if (item.IfNotExists) return;
      RaiseTesError(native::N30351, definition.Name);
    }
    TTesConstraintDefs made;
    // The old field number -1 marks the column as new, so ConvertRow leaves its default in every
    // row. A bad definition raises here, before any list has changed.
    TColumn column{ColumnFieldDef(definition, FTableName, made), -1, 0};
    for (int i = 0; i < made.Count(); ++i) FConstraints.push_back(made[i].Clone());
    FColumns.push_back(std::move(column));
    AddColumnKeys(definition);
  }

  void Drop(const std::string& name) {
    const int at = Require(name);
    FColumns.erase(FColumns.begin() + at);
    DropFieldConstraints(name);
    // An index goes as a whole when any of its columns is dropped: dropping A also removes an
    // index on A and B, not just its A part.
    std::erase_if(FIndexes, [&](const TTesIndexDef& index) {
      return std::any_of(index.Columns().begin(), index.Columns().end(),
                         [&](const TTesIndexColumn& c) { return platform::SameName(c.FieldName, name); });
    });
  }

  // Replaces the field but keeps the column's position, old field number and counter, so its data
  // and numbering carry over. Constraints come entirely from the new definition: a MODIFY without
  // NOT NULL removes the old not-null constraint. Existing indexes stay.
  void Modify(const TTesSQLColumnDef& definition) {
    const int at = Require(definition.Name);
    TTesConstraintDefs made;
    auto field = ColumnFieldDef(definition, FTableName, made);
    // The column keeps the name it is stored under; the statement may spell it
    // in another case.
    field->SetName(FColumns[static_cast<size_t>(at)].Field->Name());
    field->SetObjectID(FColumns[static_cast<size_t>(at)].Field->ObjectID());
    DropFieldConstraints(definition.Name);
    for (int i = 0; i < made.Count(); ++i) {
      auto constraint = made[i].Clone();
      constraint->Subject().Name = field->Name();
      FConstraints.push_back(std::move(constraint));
    }
    FColumns[static_cast<size_t>(at)].Field = std::move(field);
    AddColumnKeys(definition);
  }

  void Rename(const std::string& name, const std::string& newName) {
    const int at = Require(name);
    const int taken = Find(newName);
    // Finding the column itself under the new name is allowed, so a rename may change just the
    // case of the letters.
    if (taken >= 0 && taken != at) RaiseTesError(native::N30344, name, newName);
    // A copy is needed, because SetName changes the string and the loops below still search for
    // the old name in indexes and constraints.
    const std::string oldName = FColumns[static_cast<size_t>(at)].Field->Name();
    FColumns[static_cast<size_t>(at)].Field->SetName(newName);
    for (TTesIndexDef& index : FIndexes) {
      for (TTesIndexColumn& column : index.Columns()) {
        if (platform::SameName(column.FieldName, oldName)) column.FieldName = newName;
      }
    }
    for (auto& constraint : FConstraints) {
      if (platform::SameName(constraint->Subject().Name, oldName)) constraint->Subject().Name = newName;
    }
  }

  std::string FTableName;
  std::vector<TColumn> FColumns;
  std::vector<TTesIndexDef> FIndexes;
  // Holds only not-null and check constraints; primary and unique keys live in FIndexes.
  std::vector<std::unique_ptr<TTesConstraintDef>> FConstraints;
};

std::string FreeTemporaryName(TTesDatabaseData& database, const std::string& name) {
  std::string candidate = name + "$restructure";
  // A name counts as free only when neither a table nor a table data object uses it. For Orders
  // the candidates are Orders$restructure, Orders$restructure1, Orders$restructure2 and so on.
  for (int n = 1; database.TableExists(candidate) || database.FindTableData(candidate) != nullptr; ++n) {
    candidate = name + "$restructure" + std::to_string(n);
  }
  return candidate;
}

// One row of the old table as a row of the new: added columns take their
// defaults, kept ones their values converted to the new types. A BLOB value of
// a table of the file carries its reference when its column keeps its kind
// (sameStore: the old field definitions), and the restructure stores it again
// when the column's compression changed. Any other value that leaves or enters
// a BLOB field goes through blobs: read as the old field's value, converted,
// and stored as the new field's (a text column that becomes a memo, a memo that
// becomes a wide memo or a VARCHAR, which must then hold it).
struct TBlobAccess {
  std::function<void(int32_t oldNo, TTesVariant& value)> ReadOld;
  // The buffer is the new row being built; a callback that stores the value elsewhere may ignore
  // it.
  std::function<void(int32_t newNo, uint8_t* buffer, const TTesVariant& value)> SetNew;
};
void ConvertRow(const std::vector<TColumn>& columns, const TTesFieldDefs& targetFields, const TTesRecordLayout& from,
                const TTesRecordLayout& to, const uint8_t* row, uint8_t* buffer, const TTesDateTime& now,
                const TBlobAccess& blobs, bool carryReferences) {
  // Defaults go in first for the whole row. Added columns keep them, and every kept column is
  // overwritten below.
  FillRecordDefaults(targetFields, to, buffer, now);
  for (size_t i = 0; i < columns.size(); ++i) {
    const int32_t oldNo = columns[i].OldFieldNo;
    if (oldNo < 0) continue;
    const int32_t newNo = static_cast<int32_t>(i);
    const bool oldBlob = from.Field(oldNo).IsBlob();
    const bool newBlob = to.Field(newNo).IsBlob();
    if (!oldBlob && !newBlob) {
      to.SetFieldValue(buffer, newNo, from.FieldValue(row, oldNo));
      continue;
    }
    // Clears the default put in above, so that a NULL in the old row stays NULL in a BLOB
    // conversion instead of turning into the column's default.
    TTesRecordLayout::SetNull(buffer, newNo, true);
    if (TTesRecordLayout::IsNull(row, oldNo)) continue;
    // The reference is copied without reading the value, which needs both the caller's consent and
    // equal base types. A memo that becomes a wide memo fails the second test and is read,
    // converted and stored again.
    if (oldBlob && newBlob && carryReferences && from.Field(oldNo).BaseType == to.Field(newNo).BaseType) {
      uint8_t reference[TTesRecordLayout::kBlobReferenceSize];
      from.BlobReference(row, oldNo, reference);
      to.SetBlobReference(buffer, newNo, reference);
      TTesRecordLayout::SetNull(buffer, newNo, false);
      continue;
    }
    TTesVariant value;
    if (oldBlob) {
      blobs.ReadOld(oldNo, value);
    } else {
      value = from.FieldValue(row, oldNo);
    }
    // a memo's text goes on as a text value, which the new type converts
    if (value.DataType() == btMemo) {
      const std::string text = value.AsString();
      value.SetAsString(text);
    } else if (value.DataType() == btWideMemo) {
      const std::u16string text = value.AsWideString();
      value.SetAsWideString(text);
    }
    if (newBlob) {
      blobs.SetNew(newNo, buffer, value);
    } else {
      to.SetFieldValue(buffer, newNo, value);
    }
  }
}

// Copies every row of source into the new table, in one transaction.
void CopyRows(TTesDatabaseData& database, int32_t session, TTesStatementCursor& source, TTesStatementCursor& target,
              const std::vector<TColumn>& columns) {
  const TTesRecordLayout& from = source.Layout();
  const TTesRecordLayout& to = target.Layout();
  const TTesFieldDefs& targetFields = target.Fields();
  // Taken once, so that time-dependent defaults have the same value in every copied row.
  const TTesDateTime now = TesLocalNow();
  TTesInternalTransaction transaction(database, session);
  TTesNavigateDirection direction = TTesNavigateDirection::First;
  TTesTableCursor& cursor = target.Cursor();
  while (source.Table().GetRecord(source.Cursor(), direction) == grFound) {
    direction = TTesNavigateDirection::Next;
    // A fresh buffer for each row keeps values and null flags of the previous one from showing
    // through.
    cursor.Buffer = target.Table().NewBuffer();
    TBlobAccess blobs;
    blobs.ReadOld = [&](int32_t oldNo, TTesVariant& value) {
      ReadTableBlob(source.Table(), session, source.Buffer(), oldNo, value);
    };
    blobs.SetNew = [&](int32_t newNo, uint8_t* buffer, const TTesVariant& value) {
      SetTableBlob(target.Table(), cursor, buffer, newNo, value);
    };
    // References are not carried, since the rows go into a different table; each BLOB value is
    // read from the source and stored in the target.
    ConvertRow(columns, targetFields, from, to, source.Buffer(), cursor.Buffer.data(), now, blobs, false);
    if (!target.Table().InsertRecord(cursor)) CheckRecordResult(trrAddError);
  }
  // Reached only after the last row, so an error on the way leaves by exception without committing
  // the copy.
  transaction.Commit();
}

}  // namespace

void ExecuteAlterTable(TTesDDLAlterTable& command, TTesSQLContext& context) {
  const std::string& name = command.Table().TableName;
  TTesDatabaseData& database = StatementDatabase(context, command.Table());
  RefuseInTransaction(database, context.Session, native::N20177, "RestructureTable");
  auto source = std::make_unique<TTesStatementCursor>(database, name, context.Session);
  // The cursor just opened counts as one, so any higher count means the table is open elsewhere
  // too and raises 20017.
  if (source->Table().CursorCount() > 1) RaiseTesError(native::N20017, name);

  TRestructure restructure(name, source->Table().Metadata());
  // All items are applied to the copy before any data is touched, so a mistake in the last item
  // leaves the table as it was. Errors raised here keep their own codes, being outside the
  // wrapper.
  for (const TTesSQLAlterItem& item : command.Items()) restructure.Apply(item);

  if (auto* disk = dynamic_cast<TTesDiskTableData*>(&source->Table())) {
    // A table of the file is rebuilt in place with one commit (DiskTableData.h).
    Wrapped(native::N30347, [&] {
      // A second set of the same definitions, because RestructureTable gets its own while the row
      // callback still needs the fields for their defaults.
      const TTesFieldDefs targetFields = restructure.FieldDefs();
      const TTesRecordLayout& from = source->Layout();
      const TTesDateTime now = TesLocalNow();
      disk->RestructureTable(source->Cursor(), restructure.FieldDefs(), restructure.ConstraintDefs(),
                             restructure.IndexDefs(),
                             [&](const uint8_t* row, const TTesRecordLayout& to, uint8_t* buffer,
                                 const TTesDiskTableData::TRestructureBlobs& store) {
                               TBlobAccess blobs;
                               blobs.ReadOld = [&](int32_t oldNo, TTesVariant& value) {
                                 BlobFieldValue(from.Field(oldNo).BaseType, store.ReadOld(oldNo), value);
                               };
                               // The converted bytes go to the store by field number, so the
                               // buffer argument is not used here.
                               blobs.SetNew = [&](int32_t newNo, uint8_t*, const TTesVariant& value) {
                                 store.StoreNew(newNo, BlobFieldBytes(to.Field(newNo).BaseType, value));
                               };
                               ConvertRow(restructure.Columns(), targetFields, from, to, row, buffer, now, blobs, true);
                             });
    });
    return;
  }

  // The engines of the process: a copy under a temporary name, then a drop and a rename.
  Wrapped(native::N30347, [&] {
    const std::string temporary = FreeTemporaryName(database, name);
    // Tells the outer handler whether a temporary table exists to be dropped. When CreateTable
    // itself fails, the inner handler has already forgotten the object and the flag is still
    // false.
    bool created = false;
    try {
      TTesTableCursor creating;
      creating.Session = context.Session;
      TTesTableData& table = database.CreateTableData(temporary);
      try {
        table.CreateTable(creating, restructure.FieldDefs(), restructure.ConstraintDefs(), restructure.IndexDefs());
      } catch (...) {
        database.RemoveTableData(temporary);
        throw;
      }
      created = true;
      {
        // The scope closes the target cursor before the later steps, as both dropping and renaming
        // the temporary table open a cursor of their own.
        TTesStatementCursor target(database, temporary, context.Session);
        CopyRows(database, context.Session, *source, target, restructure.Columns());
      }
      // The old table goes only after CopyRows has committed, so until then a failure costs no
      // more than the temporary copy.
      source->Table().DropTable(source->Cursor());
      source->Detached();
    } catch (...) {
      source.reset();
      if (created) {
        try {
          DropByName(database, temporary, context.Session);
        } catch (...) {
          // The old table is untouched; the error that stopped the restructure is
          // the one to report.
        }
      }
      throw;
    }
    // The source cursor is released before its object is forgotten, and the old name must be free
    // before the temporary table can take it.
    source.reset();
    database.RemoveTableData(name);
    RenameByName(database, temporary, name, context.Session);
  });
}

}  // namespace engine
