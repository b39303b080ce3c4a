#include "engine/sql/AO.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/sql/ErrorCatalogue.h"
#include "engine/sql/Expression.h"
#include "engine/sql/Exception.h"
#include "engine/storage/FieldDef.h"
#include "engine/storage/IndexDef.h"
#include "platform/core/Collation.h"

namespace engine {

namespace {

constexpr const char* kTempTablePrefix = "TEMPORARY_TABLE_";
constexpr const char* kTempIndexPrefix = "TEMPORARY_INDEX_";

// Suffixes of temporary names, shared by every statement of the process.
std::atomic<int64_t> GTempSuffix{0};

bool NameTaken(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return platform::SameName(n, name); });
}

std::string UniqueName(const std::vector<std::string>& taken, const std::string& name) {
  if (!NameTaken(taken, name)) return name;
  for (int n = 1;; ++n) {
    std::string candidate = name + "_" + std::to_string(n);
    if (!NameTaken(taken, candidate)) return candidate;
  }
}

// The type a result table stores a field in: auto-increment fields become plain
// integers (a copy must keep its values, not draw new ones).
TTesAdvancedType StoredType(TTesAdvancedType type) {
  if (IsAutoIncType(type)) return TesAdvancedTypeOfBase(BaseTypeOfAdvancedType(type));
  if (type == atUnknown) return atString;
  return type;
}

}  // namespace

int TesCompareValues(const TTesVariant& a, const TTesVariant& b, bool caseInsensitive) {
  return OrderOf(a.Compare(b, caseInsensitive));
}

int TesCompareRows(const TTesRow& a, const TTesRow& b, const std::vector<TTesAOSortField>& fields) {
  for (const TTesAOSortField& field : fields) {
    const size_t i = static_cast<size_t>(field.Field);
    int order = TesCompareValues(a[i], b[i], field.CaseInsensitive);
    if (order != 0) return field.Descending ? -order : order;
  }
  return 0;
}

// ---- row field source -----------------------------------------------------------------

std::string TTesRowFieldSource::FieldName(int index) const { return FFields.at(static_cast<size_t>(index)).Name; }

std::string TTesRowFieldSource::TableName(int index) const {
  return FFields.at(static_cast<size_t>(index)).TableName;
}

TTesAdvancedType TTesRowFieldSource::FieldType(int index) const {
  return FFields.at(static_cast<size_t>(index)).Type;
}

void TTesRowFieldSource::GetFieldValue(int index, TTesVariant& value) {
  if (FRow == nullptr) {
    value = TTesVariant();
    return;
  }
  value = (*FRow)[static_cast<size_t>(index)];
}

// ---- operator base ----------------------------------------------------------------------

TTesAO::~TTesAO() = default;

std::vector<int> TTesAO::VisibleFields() const {
  std::vector<int> visible;
  for (size_t i = 0; i < FFields.size(); ++i) {
    if (FFields[i].Visible) visible.push_back(static_cast<int>(i));
  }
  return visible;
}

int TTesAO::FindField(const std::string& tableName, const std::string& name) const {
  int found = -1;
  for (size_t i = 0; i < FFields.size(); ++i) {
    const TTesAOField& field = FFields[i];
    if (!tableName.empty() && !platform::SameName(field.TableName, tableName)) continue;
    if (!platform::SameName(field.Name, name)) continue;
    if (found >= 0 && !platform::SameName(FFields[static_cast<size_t>(found)].TableName, field.TableName)) {
      RaiseTesError(native::N10405, name);
    }
    if (found < 0) found = static_cast<int>(i);
  }
  return found;
}

void TTesAO::MakeNamesUnique() {
  std::vector<std::string> taken;
  for (TTesAOField& field : FFields) {
    if (!field.Visible) continue;
    field.Name = UniqueName(taken, field.Name);
    taken.push_back(field.Name);
  }
}

void TTesAO::SetOrder(const std::vector<TOrderItem>& order) {
  FSort.clear();
  const std::vector<int> visible = VisibleFields();
  for (const TOrderItem& item : order) {
    int field = -1;
    if (item.Number >= 0) {
      if (item.Number < 1 || item.Number > static_cast<int32_t>(visible.size())) {
        RaiseTesError(native::N20243, item.Number);
      }
      field = visible[static_cast<size_t>(item.Number - 1)];
    } else {
      field = FindField(item.TableName, item.Name);
      if (field < 0) {
        // a qualified name may name a field of the source under its own name
        for (size_t i = 0; i < FFields.size() && field < 0; ++i) {
          if (!FFields[i].FieldName.empty() && platform::SameName(FFields[i].FieldName, item.Name) &&
              (item.TableName.empty() || platform::SameName(FFields[i].TableName, item.TableName))) {
            field = static_cast<int>(i);
          }
        }
      }
      if (field < 0) {
        RaiseTesError(native::N30195, item.TableName.empty() ? item.Name : item.TableName + "." + item.Name);
      }
    }
    FSort.push_back({field, item.Descending, false});
  }
}

void TTesAO::Close() {
  if (FLeft) FLeft->Close();
  if (FRight) FRight->Close();
}

std::string TTesAO::FieldName(int index) const { return FFields.at(static_cast<size_t>(index)).Name; }
std::string TTesAO::TableName(int index) const { return FFields.at(static_cast<size_t>(index)).TableName; }
TTesAdvancedType TTesAO::FieldType(int index) const { return FFields.at(static_cast<size_t>(index)).Type; }

void TesReadRow(TTesAO& source, TTesRow& row) {
  row.resize(static_cast<size_t>(source.FieldCount()));
  for (int i = 0; i < source.FieldCount(); ++i) source.GetFieldValue(i, row[static_cast<size_t>(i)]);
}

bool TesPassesConditions(const std::vector<TTesExprNode*>& conditions) {
  for (TTesExprNode* condition : conditions) {
    if (!TTesExpression::EvaluateConjunct(*condition)) return false;
  }
  return true;
}

void TesSettleFieldType(TTesAOField& field, const std::vector<TTesRow>& rows, size_t column) {
  TTesBaseType seen = btUnknown;
  int32_t longest = 0;
  for (const TTesRow& row : rows) {
    const TTesVariant& value = row[column];
    if (value.IsNull()) continue;
    if (seen == btUnknown) seen = value.DataType();
    if (value.DataType() == btString) {
      // The text's length as AsString gives it (up to its zero), without a copy.
      const auto* text = reinterpret_cast<const char*>(value.Data().data());
      longest = std::max(longest, static_cast<int32_t>(strnlen(text, value.Data().size())));
    } else if (IsTextBase(value.DataType()) || IsMemoBase(value.DataType())) {
      longest = std::max(longest, static_cast<int32_t>(value.AsString().size()));
    }
  }
  if (field.Type == atUnknown && seen != btUnknown) field.Type = TesAdvancedTypeOfBase(seen);
  field.Type = StoredType(field.Type);
  if (IsStringType(field.Type) || IsByteStringType(field.Type)) {
    // a copied field may receive longer texts than its source declares (set
    // operations, CASE), so the size follows the longest value as well
    field.Size = std::max({field.Size, longest, 1});
  } else {
    field.Size = 0;
  }
}

// ---- materialised operators -------------------------------------------------------------

TTesAOMaterialized::~TTesAOMaterialized() {
  try {
    TTesAOMaterialized::Close();
  } catch (...) {
    // a failed drop leaves only a table of TEMP, which dies with the process
  }
}

void TTesAOMaterialized::Open(const TTesSQLContext& context) {
  try {
    if (CanStream()) {
      OpenStreaming(context);
    } else {
      OpenInMemory(context);
    }
  } catch (...) {
    Close();
    throw;
  }
  if (FLeft) FLeft->Close();
  if (FRight) FRight->Close();
}

void TTesAOMaterialized::OpenStreaming(const TTesSQLContext& context) {
  OpenInputs(context);
  CreateResult(context, {});
  TTesRowFieldSource source(FFields);
  for (TTesExprNode* condition : FConditions) condition->Bind(source);
  int64_t number = 0;
  ProduceEach([&](TTesRow& row) {
    if (!FConditions.empty()) {
      source.SetRow(&row);
      source.SetRowNumber(++number);
      if (!TesPassesConditions(FConditions)) return;
    }
    InsertResultRow(row);
  });
  FinishResult();
}

void TTesAOMaterialized::OpenInMemory(const TTesSQLContext& context) {
  std::vector<TTesRow> rows;
  {
    Produce(context, rows);
    if (!FConditions.empty() && !AppliesConditions()) {
      TTesRowFieldSource source(FFields);
      for (TTesExprNode* condition : FConditions) condition->Bind(source);
      std::vector<TTesRow> kept;
      int64_t number = 0;
      for (TTesRow& row : rows) {
        source.SetRow(&row);
        source.SetRowNumber(++number);
        if (TesPassesConditions(FConditions)) kept.push_back(std::move(row));
      }
      rows = std::move(kept);
    }
    if (FDistinct) {
      // equal visible values become neighbours first, so that a hidden ORDER BY
      // field cannot keep two copies apart
      std::vector<TTesAOSortField> visible;
      for (int field : VisibleFields()) visible.push_back({field, false, false});
      std::stable_sort(rows.begin(), rows.end(),
                       [&](const TTesRow& a, const TTesRow& b) { return TesCompareRows(a, b, visible) < 0; });
      auto last = std::unique(rows.begin(), rows.end(),
                              [&](const TTesRow& a, const TTesRow& b) { return TesCompareRows(a, b, visible) == 0; });
      rows.erase(last, rows.end());
      // and every visible field joins the sort, so the result is ordered on them
      for (const TTesAOSortField& field : visible) {
        const bool inSort =
            std::any_of(FSort.begin(), FSort.end(), [&](const TTesAOSortField& s) { return s.Field == field.Field; });
        if (!inSort) FSort.push_back(field);
      }
    }
    if (!FSort.empty()) {
      std::stable_sort(rows.begin(), rows.end(),
                       [&](const TTesRow& a, const TTesRow& b) { return TesCompareRows(a, b, FSort) < 0; });
    }
    Limit(rows);
    CreateResult(context, rows);
    for (TTesRow& row : rows) InsertResultRow(row);
    FinishResult();
  }
}

void TTesAOMaterialized::CreateResult(const TTesSQLContext& context, const std::vector<TTesRow>& rows) {
  if (context.Temp == nullptr) throw std::logic_error("query executed without a temporary database");
  FTempDatabase = context.Temp;

  TTesFieldDefs fieldDefs;
  for (size_t i = 0; i < FFields.size(); ++i) TesSettleFieldType(FFields[i], rows, i);
  // the table's names must be unique: visible fields keep theirs (the top
  // operator's are unique already), inner results and hidden fields get suffixes
  std::vector<std::string> storedNames(FFields.size());
  std::vector<std::string> taken;
  for (const bool visiblePass : {true, false}) {
    for (size_t i = 0; i < FFields.size(); ++i) {
      if (FFields[i].Visible != visiblePass) continue;
      storedNames[i] = UniqueName(taken, FFields[i].Name);
      taken.push_back(storedNames[i]);
    }
  }
  for (size_t i = 0; i < FFields.size(); ++i) fieldDefs.AddNew(storedNames[i], FFields[i].Type, FFields[i].Size);

  std::string tableName;
  int64_t suffix = 0;
  do {
    suffix = ++GTempSuffix;
    tableName = kTempTablePrefix + std::to_string(suffix);
  } while (FTempDatabase->TableExists(tableName));

  TTesIndexDefs indexDefs;
  if (!FSort.empty()) {
    FResultIndex = kTempIndexPrefix + std::to_string(suffix);
    TTesIndexDef& index = indexDefs.AddNew(FResultIndex);
    index.SetTemporary(false);
    for (const TTesAOSortField& sort : FSort) {
      const TTesAOField& field = FFields[static_cast<size_t>(sort.Field)];
      TTesIndexColumn& column =
          index.AddColumn(storedNames[static_cast<size_t>(sort.Field)], sort.Descending, sort.CaseInsensitive);
      column.LengthLimit = std::max(field.Size, DefaultIndexLengthLimit);
    }
  }

  FResultCursor = std::make_unique<TTesTableCursor>();
  FResultCursor->Session = context.Session;
  TTesTableData& table = FTempDatabase->CreateTableData(tableName);
  table.CreateTable(*FResultCursor, std::move(fieldDefs), TTesConstraintDefs(), std::move(indexDefs));
  table.OpenTable(*FResultCursor);
  FResultTable = &table;
  FBlank = table.NewBuffer();
  FRowCountWritten = 0;
}

void TTesAOMaterialized::InsertResultRow(TTesRow& row) {
  const TTesRecordLayout& layout = FResultTable->Layout();
  FResultCursor->Buffer = FBlank;
  for (size_t i = 0; i < row.size(); ++i) {
    TTesVariant& value = row[i];
    if (value.IsNull()) {
      TTesRecordLayout::SetNull(FResultCursor->Buffer.data(), static_cast<int32_t>(i), true);
      continue;
    }
    const TTesBaseType stored = layout.Field(static_cast<int32_t>(i)).BaseType;
    if (value.DataType() != stored) value.ConvertTo(stored);
    layout.SetFieldValue(FResultCursor->Buffer.data(), static_cast<int32_t>(i), value);
  }
  if (!FResultTable->InsertRecord(*FResultCursor)) RaiseTesError(native::N10403, FResultTable->Name());
  ++FRowCountWritten;
}

void TTesAOMaterialized::FinishResult() {
  if (!FResultIndex.empty()) FResultTable->SetCurrentIndex(*FResultCursor, FResultIndex);
  FRowNumber = 0;
}

void TTesAOMaterialized::Close() {
  if (FResultTable != nullptr && FResultCursor) {
    TTesTableData* table = FResultTable;
    const std::string name = table->Name();
    FResultTable = nullptr;
    table->DropTable(*FResultCursor);
    FTempDatabase->RemoveTableData(name);
  }
  FResultCursor.reset();
  FResultIndex.clear();
  TTesAO::Close();
}

bool TTesAOMaterialized::ReadCurrent(TTesGetRecordResult result) {
  if (result != grFound) {
    FCurrent.clear();
    return false;
  }
  FCurrent = FResultTable->Values(FResultCursor->Buffer.data());
  ++FRowNumber;
  return true;
}

bool TTesAOMaterialized::First() {
  if (FResultTable == nullptr) return false;
  FRowNumber = 0;
  return ReadCurrent(FResultTable->GetRecord(*FResultCursor, TTesNavigateDirection::First));
}

bool TTesAOMaterialized::Next() {
  if (FResultTable == nullptr) return false;
  return ReadCurrent(FResultTable->GetRecord(*FResultCursor, TTesNavigateDirection::Next));
}

void TTesAOMaterialized::GetFieldValue(int index, TTesVariant& value) {
  if (static_cast<size_t>(index) >= FCurrent.size()) {
    value = TTesVariant();
    return;
  }
  value = FCurrent[static_cast<size_t>(index)];
}

}  // namespace engine
