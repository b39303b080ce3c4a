#include "engine/sql/AO.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "engine/sql/BlobValues.h"
#include "engine/sql/Expression.h"
#include "engine/storage/FieldDef.h"
#include "engine/storage/IndexDef.h"
#include "platform/core/CodePage.h"
#include "platform/core/Collation.h"

namespace engine {

namespace {

constexpr const char* kTempTablePrefix = "TEMPORARY_TABLE_";
constexpr const char* kTempIndexPrefix = "TEMPORARY_INDEX_";

// Suffixes of temporary names, shared by every statement of the process.
std::atomic<int64_t> GTempSuffix{0};

// name with the first suffix "_<n>" that is not taken yet.
std::string SuffixedName(const platform::TNameSet& taken, const std::string& name) {
  for (int n = 1;; ++n) {
    std::string candidate = name + "_" + std::to_string(n);
    if (!taken.Contains(candidate)) return candidate;
  }
}

std::string UniqueName(const platform::TNameSet& taken, const std::string& name) {
  return taken.Contains(name) ? SuffixedName(taken, name) : name;
}

// The type a result table stores a field in: auto-increment fields become plain
// integers (a copy must keep its values, not draw new ones).
TTesAdvancedType StoredType(TTesAdvancedType type) {
  if (IsAutoIncType(type)) return TesAdvancedTypeOfBase(BaseTypeOfAdvancedType(type));
  // A column that never revealed a type, such as one holding only NULLs, still needs one that can
  // be stored.
  if (type == atUnknown) return atString;
  return type;
}

}  // namespace

int TesCompareValues(const TTesVariant& a, const TTesVariant& b, bool caseInsensitive) {
  return OrderOf(a.Compare(b, caseInsensitive));
}

// The first field that differs decides, later ones only break ties. Descending flips the sign,
// which also moves NULLs from the front to the end. With no fields, two rows count as equal.
int TesCompareRows(const TTesRow& a, const TTesRow& b, const std::vector<TTesAOSortField>& fields) {
  for (const TTesAOSortField& field : fields) {
    const size_t i = static_cast<size_t>(field.Field);
    int order = TesCompareValues(a[i], b[i], field.CaseInsensitive);
    if (order != 0) return field.Descending ? -order : order;
  }
  return 0;
}

namespace {

// The collation sort keys of one sort column whose values are all 8-bit text of
// one base type (or NULL): memcmp of two keys orders their texts as Compare
// does, and equal keys mean equal texts. The column's keys share one form: the
// rank form when every text has ranks, else the collator's.
class TColumnSortKeys {
 public:
  // False (and nothing kept) when the column holds anything but such text.
  bool Build(const std::vector<TTesRow>& rows, const TTesAOSortField& field) {
    const auto column = static_cast<size_t>(field.Field);
    TTesBaseType type = btUnknown;
    for (const TTesRow& row : rows) {
      const TTesVariant& value = row[column];
      if (value.IsNull()) continue;
      if (type == btUnknown) type = value.DataType();
      if (value.DataType() != type) return false;
    }
    if (!IsAnsiTextBase(type)) return false;
    using TForm = platform::TCollation::TSortKeyForm;
    const platform::TCollation& collation = platform::UserCollation();
    const platform::TCodePage& codePage = platform::AnsiCodePage();
    for (const TForm form : {TForm::Ranks, TForm::Collator}) {
      FBytes.clear();
      FStarts.clear();
      FEnds.clear();
      FStarts.reserve(rows.size());
      FEnds.reserve(rows.size());
      bool complete = true;
      for (size_t i = 0; i < rows.size() && complete; ++i) {
        const TTesVariant& value = rows[i][column];
        FStarts.push_back(value.IsNull() ? kNull : FBytes.size());
        if (!value.IsNull()) {
          const char* text = reinterpret_cast<const char*>(value.Data().data());
          complete = collation.AppendSortKey(form, std::string_view(text, strnlen(text, value.Data().size())),
                                             field.CaseInsensitive, codePage, FBytes);
        }
        FEnds.push_back(FBytes.size());
      }
      if (complete) return true;
    }
    return false;
  }

  // As TesCompareValues on the column's values of rows a and b.
  int Compare(size_t a, size_t b) const {
    const bool nullA = FStarts[a] == kNull;
    const bool nullB = FStarts[b] == kNull;
    if (nullA || nullB) return nullA == nullB ? 0 : (nullA ? -1 : 1);
    const int c = Key(a).compare(Key(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }

 private:
  static constexpr size_t kNull = static_cast<size_t>(-1);

  std::string_view Key(size_t i) const { return std::string_view(FBytes).substr(FStarts[i], FEnds[i] - FStarts[i]); }

  std::string FBytes;
  // where each row's key starts and ends in FBytes; a NULL value starts at kNull
  std::vector<size_t> FStarts;
  std::vector<size_t> FEnds;
};

}  // namespace

void TesSortRows(std::vector<TTesRow>& rows, const std::vector<TTesAOSortField>& fields) {
  if (rows.size() < 2 || fields.empty()) return;
  // Text columns are compared on their sort keys, made once per value; the rows
  // themselves are put in order once, by an order of their numbers in which
  // equal rows keep their places.
  std::vector<std::unique_ptr<TColumnSortKeys>> keys(fields.size());
  for (size_t f = 0; f < fields.size(); ++f) {
    auto column = std::make_unique<TColumnSortKeys>();
    if (column->Build(rows, fields[f])) keys[f] = std::move(column);
  }
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    for (size_t f = 0; f < fields.size(); ++f) {
      const TTesAOSortField& field = fields[f];
      const auto column = static_cast<size_t>(field.Field);
      const int c =
          keys[f] ? keys[f]->Compare(a, b) : TesCompareValues(rows[a][column], rows[b][column], field.CaseInsensitive);
      if (c != 0) return field.Descending ? c > 0 : c < 0;
    }
    return a < b;
  });
  std::vector<TTesRow> sorted;
  sorted.reserve(rows.size());
  for (const size_t i : order) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

// ---- row field source -----------------------------------------------------------------

std::string TTesRowFieldSource::FieldName(int index) const { return FFields.at(static_cast<size_t>(index)).Name; }

std::string TTesRowFieldSource::TableName(int index) const { return FFields.at(static_cast<size_t>(index)).TableName; }

TTesAdvancedType TTesRowFieldSource::FieldType(int index) const { return FFields.at(static_cast<size_t>(index)).Type; }

void TTesRowFieldSource::GetFieldValue(int index, TTesVariant& value) {
  if (FRow == nullptr) {
    value = TTesVariant();
    return;
  }
  if (FPositions != nullptr) {
    const int at = (*FPositions)[static_cast<size_t>(index)];
    if (at < 0 || static_cast<size_t>(at) >= FRow->size()) {
      value = TTesVariant();
    } else {
      value = (*FRow)[static_cast<size_t>(at)];
    }
    return;
  }
  value = (*FRow)[static_cast<size_t>(index)];
}

// ---- operator base ----------------------------------------------------------------------

TTesAO::~TTesAO() = default;

std::vector<int> TTesAO::VisibleFields() const {
  std::vector<int> visible;
  visible.reserve(FFields.size());
  for (size_t i = 0; i < FFields.size(); ++i) {
    if (FFields[i].Visible) visible.push_back(static_cast<int>(i));
  }
  return visible;
}

// Without a qualifier the fields of all inputs compete: a second hit from another table is an
// error, while a second hit from the same table is ignored and the lowest index wins. Hidden
// fields are searched as well.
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
  platform::TNameSet taken;
  taken.Reserve(FFields.size());
  for (TTesAOField& field : FFields) {
    if (!field.Visible) continue;
    if (taken.Contains(field.Name)) field.Name = SuffixedName(taken, field.Name);
    taken.Add(field.Name);
  }
}

// Replaces any earlier order. A number of 0 or more is a position among the visible fields, so 0
// is refused, and with fields 0 and 3 visible the number 2 selects field 3. A negative number
// means that the item is looked up by name.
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
      // Output names go first and this search covers only what they lack: after SELECT x AS y,
      // ORDER BY x reaches the field shown as y through its FieldName x. The first fit is taken.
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

// Takes the full width, hidden fields included, so a position in the row equals a position in
// Fields().
void TesReadRow(TTesAO& source, TTesRow& row) {
  row.resize(static_cast<size_t>(source.FieldCount()));
  for (int i = 0; i < source.FieldCount(); ++i) source.GetFieldValue(i, row[static_cast<size_t>(i)]);
}

// Stops at the first conjunct that does not hold; an empty list passes. The conditions must
// already be bound to a field source that holds the row to test.
bool TesPassesConditions(const std::vector<TTesExprNode*>& conditions) {
  for (TTesExprNode* condition : conditions) {
    if (!TTesExpression::EvaluateConjunct(*condition)) return false;
  }
  return true;
}

void TesCheapConditionsFirst(std::vector<TTesExprNode*>& conditions) {
  auto readsSubquery = [](TTesExprNode* condition) {
    bool found = false;
    condition->ForEach([&found](TTesExprNode& node) { found = found || node.Operator() == eoSubquery; });
    return found;
  };
  std::stable_partition(conditions.begin(), conditions.end(),
                        [&](TTesExprNode* condition) { return !readsSubquery(condition); });
}

void TTesAO::AddCondition(TTesExprNode& condition) {
  FConditions.push_back(&condition);
  TesCheapConditionsFirst(FConditions);
}

void TesSettleFieldType(TTesAOField& field, const std::vector<TTesRow>& rows, size_t column) {
  // Only an untyped field learns its type from the values, and only a text
  // field its size: a field of another known type needs no look at them.
  const bool typeKnown = field.Type != atUnknown;
  if (typeKnown) {
    const TTesAdvancedType stored = StoredType(field.Type);
    if (!IsStringType(stored) && !IsByteStringType(stored)) {
      field.Type = stored;
      field.Size = 0;
      // integer arithmetic that overflows gives 64-bit values: the column
      // widens to hold them rather than failing to store them
      if (IsIntegerType(stored) && stored != atLargeInt) {
        const bool wider = std::any_of(rows.begin(), rows.end(), [column](const TTesRow& row) {
          return !row[column].IsNull() && row[column].DataType() == btLargeInt;
        });
        if (wider) field.Type = atLargeInt;
      }
      return;
    }
  }
  TTesBaseType seen = btUnknown;
  int32_t longest = 0;
  for (const TTesRow& row : rows) {
    const TTesVariant& value = row[column];
    if (value.IsNull()) continue;
    const TTesBaseType type = value.DataType();
    if (seen == btUnknown) {
      seen = type;
    } else if (type != seen && !typeKnown) {
      // values of several types (CASE branches, arithmetic over fields of
      // different types) share their common type, so that none is rounded
      if (const auto common = CommonBaseType(seen, type, false)) seen = *common;
    }
    if (IsAnsiTextBase(type)) {
      // the text's own length, as AsString would give it, without the copy
      const char* text = reinterpret_cast<const char*>(value.Data().data());
      longest = std::max(longest, static_cast<int32_t>(strnlen(text, value.Data().size())));
    } else if (IsTextBase(type) || IsMemoBase(type)) {
      longest = std::max(longest, static_cast<int32_t>(value.AsString().size()));
    }
  }
  if (!typeKnown && seen != btUnknown) field.Type = TesAdvancedTypeOfBase(seen);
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
    // Derived parts are already gone at this point, so the call is pinned to this class's Close.
    // An exception leaving the destructor would end the process.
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
    // Drops a partly filled table and closes the inputs before the error goes on to the caller.
    Close();
    throw;
  }
  // The rows now live in the result table, so the inputs can release their own results before the
  // parent reads anything. A later Close reaches the inputs a second time, so closing twice must
  // be harmless.
  if (FLeft) FLeft->Close();
  if (FRight) FRight->Close();
}

void TTesAOMaterialized::OpenStreaming(const TTesSQLContext& context) {
  OpenInputs(context);
  CreateResult(context, {});
  if (FHolding && FConditions.empty() && StreamRecords()) {
    FinishResult();
    return;
  }
  TTesRowFieldSource source(FFields);
  for (TTesExprNode* condition : FConditions) condition->Bind(source);
  int64_t number = 0;
  if (!FSort.empty()) {
    // A sorted copy: the rows go into the table as they come, none held in
    // memory, and the table loads its index once they are all in. Its order is
    // the sort's, and rows of equal keys keep their input order, as the index
    // orders them by their record identifiers, which follow the insertion.
    TTesRow row;
    bool first = true;
    const bool stored = FResultTable->InsertRecords(*FResultCursor, [&](std::vector<uint8_t>& buffer) {
      while (ProduceNext(row, first)) {
        first = false;
        if (!FConditions.empty()) {
          source.SetRow(&row);
          source.SetRowNumber(++number);
          if (!TesPassesConditions(FConditions)) continue;
        }
        buffer = FBlank;
        EncodeRow(row, FResultTable->Layout(), buffer.data());
        ++FRowCountWritten;
        return true;
      }
      first = false;
      return false;
    });
    if (!stored) RaiseTesError(native::N10403, FResultTable->Name());
    FinishResult();
    return;
  }
  ProduceEach([&](TTesRow& row) {
    if (!FConditions.empty()) {
      source.SetRow(&row);
      source.SetRowNumber(++number);
      if (!TesPassesConditions(FConditions)) return;
    }
    if (FHolding) {
      if (HoldRow(row)) return;
      StopHolding();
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
      TesSortRows(rows, visible);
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
      TesSortRows(rows, FSort);
    }
    Limit(rows);
    CreateResult(context, rows);
    // in one go, so that the table may load its index once, from sorted rows
    size_t next = 0;
    const bool stored = FResultTable->InsertRecords(*FResultCursor, [&](std::vector<uint8_t>& buffer) {
      if (next == rows.size()) return false;
      buffer = FBlank;
      EncodeRow(rows[next], FResultTable->Layout(), buffer.data());
      ++next;
      return true;
    });
    if (!stored) RaiseTesError(native::N10403, FResultTable->Name());
    FRowCountWritten = rows.size();
    FinishResult();
  }
}

void TTesAOMaterialized::CreateResult(const TTesSQLContext& context, const std::vector<TTesRow>& rows) {
  if (context.Temp == nullptr) throw std::logic_error("query executed without a temporary database");
  FTempDatabase = context.Temp;
  FSession = context.Session;
  FRowCountWritten = 0;
  SettleFieldTypes(rows);
  // a streamed result waits in memory for its first rows; a result held in
  // memory already (sorted or computed) goes into its table at once
  if (!CanStream() || !FSort.empty() || !StartHolding()) MakeResultTable();
}

void TTesAOMaterialized::SettleFieldTypes(const std::vector<TTesRow>& rows) {
  static const std::vector<TTesRow> none;
  for (size_t i = 0; i < FFields.size(); ++i) {
    // a field that takes its source's type and size settles as a streamed one
    TesSettleFieldType(FFields[i], TypeFromSource(i) ? none : rows, i);
  }
}

bool TTesAOMaterialized::StartHolding() {
  std::vector<TTesFieldShape> shapes;
  shapes.reserve(FFields.size());
  for (const TTesAOField& field : FFields) {
    const TTesBaseType base = BaseTypeOfAdvancedType(field.Type);
    // a type or size the table would refuse is refused by making the table
    if (base == btUnknown || field.Size < 0 || field.Size > MaxDeclaredSize) return false;
    if (base == btBlob || base == btMemo || base == btWideMemo) return false;
    shapes.push_back({base, field.Size});
  }
  FHeldLayout = TTesRecordLayout(shapes);
  if (FHeldLayout.MemoryRecordSize() == 0) return false;
  FBlank.assign(static_cast<size_t>(FHeldLayout.MemoryRecordSize()), 0);
  FHeldLayout.InitMemoryRecord(FBlank.data());
  FHeld.clear();
  FHeldPosition = 0;
  FOnHeldRow = false;
  FHolding = true;
  return true;
}

uint8_t* TTesAOMaterialized::NewHeldRecord() {
  const size_t size = FBlank.size();
  if (FHeld.size() + size > kHeldBytes) return nullptr;
  FHeld.insert(FHeld.end(), FBlank.begin(), FBlank.end());
  return FHeld.data() + FHeld.size() - size;
}

bool TTesAOMaterialized::HoldRow(TTesRow& row) {
  uint8_t* record = NewHeldRecord();
  if (record == nullptr) return false;
  EncodeRow(row, FHeldLayout, record);
  ++FRowCountWritten;
  return true;
}

void TTesAOMaterialized::StopHolding() {
  WriteHeldRows();
  FHolding = false;
  FHeld = std::vector<uint8_t>();
}

bool TTesAOMaterialized::StreamRecords() {
  std::vector<int32_t> fields;
  TTesAO* input = RecordInput(fields);
  if (input == nullptr || fields.size() != FFields.size()) return false;
  const TTesRecordLayout* from = nullptr;
  input->CurrentRecord(from);
  if (from == nullptr) return false;
  for (size_t i = 0; i < fields.size(); ++i) {
    const TTesRecordField& source = from->Field(fields[i]);
    const TTesRecordField& target = FHeldLayout.Field(static_cast<int32_t>(i));
    if (source.IsBlob() || source.BaseType != target.BaseType || source.DeclaredSize != target.DeclaredSize ||
        source.MemorySize != target.MemorySize) {
      return false;
    }
  }
  for (bool more = input->First(); more; more = input->Next()) {
    const uint8_t* record = input->CurrentRecord(from);
    if (FHolding) {
      if (uint8_t* held = NewHeldRecord()) {
        CopyRecord(record, *from, fields, held, FHeldLayout);
        ++FRowCountWritten;
        continue;
      }
      StopHolding();
    }
    // the table's layout is the held one
    FResultCursor->Buffer = FBlank;
    CopyRecord(record, *from, fields, FResultCursor->Buffer.data(), FResultTable->Layout());
    if (!FResultTable->InsertRecord(*FResultCursor)) RaiseTesError(native::N10403, FResultTable->Name());
    ++FRowCountWritten;
  }
  return true;
}

void TTesAOMaterialized::CopyRecord(const uint8_t* from, const TTesRecordLayout& fromLayout,
                                    const std::vector<int32_t>& fields, uint8_t* to, const TTesRecordLayout& toLayout) {
  for (size_t i = 0; i < fields.size(); ++i) {
    const auto target = static_cast<int32_t>(i);
    if (TTesRecordLayout::IsNull(from, fields[i])) {
      TTesRecordLayout::SetNull(to, target, true);
      continue;
    }
    const TTesRecordField& source = fromLayout.Field(fields[i]);
    std::memcpy(to + toLayout.Field(target).MemoryOffset, from + source.MemoryOffset,
                static_cast<size_t>(source.MemorySize));
    TTesRecordLayout::SetNull(to, target, false);
  }
}

void TTesAOMaterialized::WriteHeldRows() {
  if (FResultTable != nullptr) return;
  MakeResultTable();
  const auto size = static_cast<size_t>(FHeldLayout.MemoryRecordSize());
  for (size_t offset = 0; offset + size <= FHeld.size(); offset += size) {
    FResultCursor->Buffer.assign(FHeld.begin() + static_cast<std::ptrdiff_t>(offset),
                                 FHeld.begin() + static_cast<std::ptrdiff_t>(offset + size));
    if (!FResultTable->InsertRecord(*FResultCursor)) RaiseTesError(native::N10403, FResultTable->Name());
  }
}

void TTesAOMaterialized::ProvideResultTable() {
  if (!FHolding || FResultTable != nullptr) return;
  WriteHeldRows();
  if (!FResultIndex.empty()) FResultTable->SetCurrentIndex(*FResultCursor, FResultIndex);
}

void TTesAOMaterialized::MakeResultTable() {
  TTesFieldDefs fieldDefs;
  // the table's names must be unique: visible fields keep theirs (the top
  // operator's are unique already), inner results and hidden fields get suffixes
  std::vector<std::string> storedNames(FFields.size());
  platform::TNameSet taken;
  for (const bool visiblePass : {true, false}) {
    for (size_t i = 0; i < FFields.size(); ++i) {
      if (FFields[i].Visible != visiblePass) continue;
      storedNames[i] = UniqueName(taken, FFields[i].Name);
      taken.Add(storedNames[i]);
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
  FResultCursor->Session = FSession;
  TTesTableData& table = FTempDatabase->CreateTableData(tableName);
  table.CreateTable(*FResultCursor, std::move(fieldDefs), TTesConstraintDefs(), std::move(indexDefs));
  table.OpenTable(*FResultCursor);
  FResultTable = &table;
  FBlank = table.NewBuffer();
}

void TTesAOMaterialized::EncodeRow(TTesRow& row, const TTesRecordLayout& layout, uint8_t* record) {
  for (size_t i = 0; i < row.size(); ++i) {
    TTesVariant& value = row[i];
    if (value.IsNull()) {
      TTesRecordLayout::SetNull(record, static_cast<int32_t>(i), true);
      continue;
    }
    const TTesBaseType stored = layout.Field(static_cast<int32_t>(i)).BaseType;
    if (layout.Field(static_cast<int32_t>(i)).IsBlob()) {
      // the result table's own store keeps the value (a held row has no BLOBs)
      SetTableBlob(*FResultTable, *FResultCursor, record, static_cast<int32_t>(i), value);
      continue;
    }
    if (value.DataType() != stored) value.ConvertTo(stored);
    layout.SetFieldValue(record, static_cast<int32_t>(i), value);
  }
}

void TTesAOMaterialized::InsertResultRow(TTesRow& row) {
  FResultCursor->Buffer = FBlank;
  EncodeRow(row, FResultTable->Layout(), FResultCursor->Buffer.data());
  if (!FResultTable->InsertRecord(*FResultCursor)) RaiseTesError(native::N10403, FResultTable->Name());
  ++FRowCountWritten;
}

void TTesAOMaterialized::FinishResult() {
  if (!FResultIndex.empty() && FResultTable != nullptr) FResultTable->SetCurrentIndex(*FResultCursor, FResultIndex);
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
  FHolding = false;
  FOnHeldRow = false;
  FHeld = std::vector<uint8_t>();
  FCurrent.clear();
  TTesAO::Close();
}

bool TTesAOMaterialized::ReadCurrent(TTesGetRecordResult result) {
  if (result != grFound) {
    FCurrent.clear();
    return false;
  }
  // read into the current row's values, whose buffers serve row after row; a
  // BLOB field reads from the result table's BLOB store
  const TTesRecordLayout& layout = FResultTable->Layout();
  const uint8_t* record = FResultCursor->Buffer.data();
  FCurrent.resize(static_cast<size_t>(layout.FieldCount()));
  for (int32_t i = 0; i < layout.FieldCount(); ++i) {
    TTesVariant& value = FCurrent[static_cast<size_t>(i)];
    if (layout.Field(i).IsBlob()) {
      ReadTableBlob(*FResultTable, FSession, record, i, value);
    } else {
      layout.ReadFieldValue(record, i, value);
    }
  }
  ++FRowNumber;
  return true;
}

bool TTesAOMaterialized::ReadHeld() {
  // the values are read from the held record when asked for
  FCurrent.clear();
  const auto size = static_cast<size_t>(FHeldLayout.MemoryRecordSize());
  if ((FHeldPosition + 1) * size > FHeld.size()) {
    FHeldPosition = FHeld.size() / size;
    FOnHeldRow = false;
    return false;
  }
  FOnHeldRow = true;
  ++FRowNumber;
  return true;
}

bool TTesAOMaterialized::First() {
  FRowNumber = 0;
  if (FHolding) {
    FHeldPosition = 0;
    return ReadHeld();
  }
  if (FResultTable == nullptr) return false;
  return ReadCurrent(FResultTable->GetRecord(*FResultCursor, TTesNavigateDirection::First));
}

bool TTesAOMaterialized::Next() {
  if (FHolding) {
    ++FHeldPosition;
    return ReadHeld();
  }
  if (FResultTable == nullptr) return false;
  return ReadCurrent(FResultTable->GetRecord(*FResultCursor, TTesNavigateDirection::Next));
}

void TTesAOMaterialized::GetFieldValue(int index, TTesVariant& value) {
  if (FHolding) {
    if (!FOnHeldRow || index < 0 || index >= FHeldLayout.FieldCount()) {
      value = TTesVariant();
      return;
    }
    const size_t size = static_cast<size_t>(FHeldLayout.MemoryRecordSize());
    FHeldLayout.ReadFieldValue(FHeld.data() + FHeldPosition * size, index, value);
    return;
  }
  if (static_cast<size_t>(index) >= FCurrent.size()) {
    value = TTesVariant();
    return;
  }
  value = FCurrent[static_cast<size_t>(index)];
}

}  // namespace engine
