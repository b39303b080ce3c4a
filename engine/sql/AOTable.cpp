/*
 * Opens a cursor on one named table and turns the conditions, sort and DISTINCT into an index
 * choice and a scan. The constructor opens the table and lists its fields; Open binds the
 * conditions, finds or builds the sort's index, then looks for an equality key, each step using
 * what the one before it set. First and Next move the cursor and pass the outcome to Settle, which
 * skips refused and repeated rows. Fields are read through FSource, which must point at the
 * cursor's buffer first. Close is final, because the table is opened in the constructor and not in
 * Open.
 */
#include "engine/sql/AOTable.h"

#include <algorithm>
#include <atomic>

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "engine/sql/Expression.h"
#include "platform/core/Collation.h"

namespace engine {

namespace {

// Shared by the operators of the whole process; atomic, so that two threads building indexes at
// once draw different numbers.
std::atomic<int64_t> GIndexSuffix{0};

// Column i is held against names[i] and sort[i], so both lists must run in parallel. The counts
// must be equal: an index on (A, B) is refused for a sort on A alone, although its order would
// serve.
bool IndexMatches(const TTesIndexDef& index, const std::vector<std::string>& names,
                  const std::vector<TTesAOSortField>& sort) {
  if (index.Columns().size() != sort.size()) return false;
  for (size_t i = 0; i < sort.size(); ++i) {
    const TTesIndexColumn& column = index.Columns()[i];
    if (!platform::SameName(column.FieldName, names[i])) return false;
    if (column.Descending != sort[i].Descending || column.CaseInsensitive != sort[i].CaseInsensitive) return false;
  }
  return true;
}

}  // namespace

TTesAOTable::TTesAOTable(const TTesSQLContext& context, const TTesSQLTableName& name)
    : FName(name), FQualifier(name.Alias.empty() ? name.TableName : name.Alias) {
  FResultCursor = std::make_unique<TTesTableCursor>();
  FResultCursor->Session = context.Session;
  try {
    TTesTableData& table = context.DatabaseOf(name).GetTableData(name.TableName);
    table.OpenTable(*FResultCursor);
    // Set after OpenTable has succeeded, so a non-null FTable means there is an open cursor for
    // Close to give back.
    FTable = &table;
  } catch (const ETesException& e) {
    FResultCursor.reset();
    RaiseTesError(native::N10303, name.TableName, name.InMemory ? 1 : 0, std::string(e.what()));
  }
  FResultTable = FTable;
  FSource = std::make_unique<TTesTableRowSource>(*FTable, FQualifier);
  FSource->SetBuffer(FResultCursor->Buffer.data());
  FSource->SetSession(FResultCursor->Session);
  const TTesFieldDefs& defs = FTable->Metadata().FieldDefs();
  FFields.reserve(static_cast<size_t>(defs.Count()));
  // Here a field's position equals its SourceField. Code that uses FFields later still goes
  // through SourceField, because the select list may put the fields in another order.
  for (int i = 0; i < defs.Count(); ++i) {
    TTesAOField field;
    field.Name = defs[i].Name();
    field.FieldName = defs[i].Name();
    field.TableName = FQualifier;
    field.Type = defs[i].AdvancedType();
    field.Size = defs[i].DeclaredSize();
    field.SourceField = i;
    FFields.push_back(std::move(field));
  }
}

TTesAOTable::~TTesAOTable() {
  try {
    TTesAOTable::Close();
  } catch (...) {
    // closing a cursor of a table that is gone has nothing left to release
  }
}

int64_t TTesAOTable::BaseRecordCount() { return FTable->GetRecordCount(*FResultCursor); }

// Conditions are bound first, since the index and range choices inspect the bound fields. DISTINCT
// must extend the sort before ChooseIndex sees it, and ChooseRange needs the index that
// ChooseIndex settled on.
void TTesAOTable::Open(const TTesSQLContext&) {
  for (TTesExprNode* condition : FConditions) condition->Bind(*FSource);
  FDistinctFields.clear();
  if (FDistinct) {
    for (int field : VisibleFields()) {
      // FDistinctFields holds table field numbers, while FSort holds positions in FFields; the two
      // must not be mixed.
      FDistinctFields.push_back(FFields[static_cast<size_t>(field)].SourceField);
      const bool inSort =
          std::any_of(FSort.begin(), FSort.end(), [&](const TTesAOSortField& s) { return s.Field == field; });
      // Added behind the requested sort, so that order stays in front and equal rows still become
      // neighbours: with fields 0 and 1 visible and a sort on 1 descending, the sort becomes 1
      // descending, 0 ascending. The inSort test keeps a second Open from adding them again.
      if (!inSort) FSort.push_back({field, false, false});
    }
  }
  ChooseIndex();
  ChooseRange();
  FRowNumber = 0;
}

// Makes the same search as ChooseIndex but passes over temporary indexes and leaves the cursor as
// it is, so a plan can ask before Open.
std::string TTesAOTable::StoredSortIndex() const {
  if (FSort.empty()) return {};
  std::vector<std::string> names;
  for (const TTesAOSortField& sort : FSort) names.push_back(FFields[static_cast<size_t>(sort.Field)].FieldName);
  for (const TTesIndexDef& index : FTable->CursorIndexDefs(*FResultCursor)) {
    if (!index.Temporary() && IndexMatches(index, names, FSort)) return index.Name();
  }
  return {};
}

// Takes the first index of the cursor that matches the sort exactly, or builds a temporary one and
// makes it current. Without a sort it leaves the index open for ChooseRange to pick.
void TTesAOTable::ChooseIndex() {
  FJudgedByTable = false;
  if (FSort.empty()) return;
  std::vector<std::string> names;
  for (const TTesAOSortField& sort : FSort) names.push_back(FFields[static_cast<size_t>(sort.Field)].FieldName);
  for (const TTesIndexDef& index : FTable->CursorIndexDefs(*FResultCursor)) {
    if (IndexMatches(index, names, FSort)) {
      FResultIndex = index.Name();
      FTable->SetCurrentIndex(*FResultCursor, FResultIndex);
      return;
    }
  }
  std::string name;
  do {
    // The counter keeps temporary names apart from each other; the loop condition also steps over
    // a number that an index in the table's metadata already uses.
    name = "TEMPORARY_INDEX_" + std::to_string(++GIndexSuffix);
  } while (FTable->Metadata().IndexDefs().IndexOf(name) >= 0);
  TTesIndexDef index(name);
  index.SetTemporary(true);
  index.SetOwnerSession(FResultCursor->Session);
  for (size_t i = 0; i < FSort.size(); ++i) {
    const TTesAOField& field = FFields[static_cast<size_t>(FSort[i].Field)];
    TTesIndexColumn& column = index.AddColumn(names[i], FSort[i].Descending, FSort[i].CaseInsensitive);
    // ORDER BY sorts on the whole text, not on a key prefix
    column.LengthLimit = std::max(field.Size, DefaultIndexLengthLimit);
  }
  // While the index is built the table may note the records the conditions
  // refuse, when nothing but the record decides that.
  if (!FConditions.empty() && ConditionsReadOnlyTheRow()) {
    // The callback captures this and is meant for the build alone, so it is cleared both after a
    // failure and after success.
    FResultCursor->Accepts = [this](const uint8_t* buffer) { return Accepts(buffer); };
    FJudgedByTable = true;
  }
  try {
    FTable->AddTemporaryIndex(*FResultCursor, index);
  } catch (...) {
    FResultCursor->Accepts = nullptr;
    throw;
  }
  FResultCursor->Accepts = nullptr;
  FTemporaryIndexes.push_back(name);
  FResultIndex = name;
  FTable->SetCurrentIndex(*FResultCursor, FResultIndex);
}

// True when every condition is a function of this table's current row alone:
// fields of its own (no BLOB, none of an enclosing query), constants and
// parameters, and operators whose result depends on nothing else (no
// subqueries, row numbers, clocks, random numbers or auto-increment values).
bool TTesAOTable::ConditionsReadOnlyTheRow() const {
  const TTesFieldDefs& defs = FTable->Metadata().FieldDefs();
  bool pure = true;
  for (TTesExprNode* condition : FConditions) {
    condition->ForEach([&](TTesExprNode& node) {
      switch (node.Operator()) {
        case eoField: {
          const auto& field = static_cast<const TTesExprNodeField&>(node);
          const int fieldNo = field.FieldIndex();
          // The value must come from this operator's own row source. A BLOB is excluded even then,
          // as is a field number outside the table.
          if (field.IsOuter() || field.Source() != FSource.get() || fieldNo < 0 || fieldNo >= defs.Count() ||
              defs[fieldNo].IsBlob()) {
            pure = false;
          }
          break;
        }
        case eoConst:
        case eoEqual:
        case eoNotEqual:
        case eoGreater:
        case eoLess:
        case eoGreaterEqual:
        case eoLessEqual:
        case eoNot:
        case eoAnd:
        case eoOr:
        case eoLike:
        case eoNotLike:
        case eoIsNull:
        case eoIsNotNull:
        case eoAdd:
        case eoSubtract:
        case eoMultiply:
        case eoDivide:
        case eoNegate:
        case eoConcat:
        case eoUpper:
        case eoLower:
        case eoTrim:
        case eoLTrim:
        case eoRTrim:
        case eoLength:
        case eoPos:
        case eoSubstring:
        case eoBetween:
        case eoNotBetween:
        case eoIn:
        case eoNotIn:
        case eoIsTrue:
        case eoIsNotTrue:
        case eoIsFalse:
        case eoIsNotFalse:
        case eoIsUnknown:
        case eoIsNotUnknown:
        case eoBooleanValue:
        case eoCase:
        case eoSearchedCase:
        case eoCoalesce: break;
        // Operators count as impure until they are listed above. Leaving one out merely costs a
        // second evaluation per row, while listing one that depends on more than the row would let
        // a stale verdict stand.
        default: pure = false;
      }
    });
  }
  return pure;
}

// Walks the conditions in order and stops at the first that yields a usable key; the others are
// left to the row test. With an ascending index on Id, the condition Id = 5 gives the key {5}, and
// the scan starts at the first 5 and ends at the first other value.
void TTesAOTable::ChooseRange() {
  FRangeKey.clear();
  FRangeField = -1;
  FRangeUnique = false;
  const TTesFieldDefs& defs = FTable->Metadata().FieldDefs();
  for (TTesExprNode* condition : FConditions) {
    if (condition->Operator() != eoEqual || condition->OperandCount() != 2) continue;
    auto* comparison = dynamic_cast<TTesExprNodeComparison*>(condition);
    // A quantified comparison has a set of values on one side, so it gives no single key.
    if (comparison == nullptr || comparison->Quantifier() != TTesQuantifier::None) continue;
    TTesExprNode* fieldNode = &condition->Operand(0);
    TTesExprNode* constNode = &condition->Operand(1);
    // a field of an enclosing query's row is fixed while this operator is open
    auto isOuter = [](const TTesExprNode& node) {
      return node.Operator() == eoField && static_cast<const TTesExprNodeField&>(node).IsOuter();
    };
    // Lets 5 = Id work like Id = 5, and an enclosing query's field stand on either side. The next
    // line tests again, because after the swap there may still be no field of this table.
    if (fieldNode->Operator() != eoField || isOuter(*fieldNode)) std::swap(fieldNode, constNode);
    if (fieldNode->Operator() != eoField || isOuter(*fieldNode)) continue;
    if (!constNode->IsConstant() && !isOuter(*constNode)) continue;
    const int fieldNo = static_cast<TTesExprNodeField*>(fieldNode)->FieldIndex();
    if (fieldNo < 0 || defs[fieldNo].IsBlob()) continue;

    // the index to scan: the sort's when there is one, else any stored index led by
    // the field in ascending order
    const TTesIndexDef* chosen = nullptr;
    auto choose = [&](const TTesIndexDef& index) {
      // When a sort has chosen an index, no other may be taken, or the rows would come out in the
      // wrong order.
      const bool usable = FResultIndex.empty() ? !index.Temporary() : platform::SameName(index.Name(), FResultIndex);
      if (!usable || index.Columns().empty()) return false;
      const TTesIndexColumn& lead = index.Columns().front();
      if (lead.Descending || !platform::SameName(lead.FieldName, defs[fieldNo].Name())) return false;
      chosen = &index;
      return true;
    };
    // without a sort only the stored indexes serve, and those the metadata holds
    std::vector<TTesIndexDef> cursorIndexes;
    if (FResultIndex.empty()) {
      const TTesIndexDefs& stored = FTable->Metadata().IndexDefs();
      for (int i = 0; i < stored.Count() && !choose(stored[i]); ++i) {
      }
    } else {
      // Kept in a vector declared outside this block, because chosen points into it and is read
      // further down.
      cursorIndexes = FTable->CursorIndexDefs(*FResultCursor);
      for (size_t i = 0; i < cursorIndexes.size() && !choose(cursorIndexes[i]); ++i) {
      }
    }
    if (chosen == nullptr) continue;

    // The key is evaluated once per Open. When it comes from an enclosing row, the operator has to
    // be opened again before the range follows a new outer value.
    TTesVariant key = constNode->Evaluate();
    if (key.IsNull()) continue;  // "= NULL" holds for no row; the condition says so
    try {
      if (key.DataType() != defs[fieldNo].BaseType()) key.ConvertTo(defs[fieldNo].BaseType());
    } catch (const ETesException&) {
      continue;  // no key of the field's type: scan and let the condition decide
    }
    if (FResultIndex.empty()) {
      FResultIndex = chosen->Name();
      FTable->SetCurrentIndex(*FResultCursor, FResultIndex);
    }
    // InRange must compare by the index's own case rule, or it would end the scan inside a run
    // such as abc, ABC that the index treats as one key.
    FRangeCaseInsensitive = chosen->Columns().front().CaseInsensitive;
    // (an exact type: a text or a floating value could match the key in the
    // condition's sense without being the one the index keeps it apart by)
    const TTesBaseType base = defs[fieldNo].BaseType();
    // These tests rely on the order of the enumerators: a type inserted between the bounds would
    // count as exact.
    const bool exact =
        (base >= btShortInt && base <= btCardinal) || (base >= btDate && base <= btDateTime) || base == btLogical;
    FRangeUnique = exact && (chosen->Unique() || chosen->Primary()) && chosen->Columns().size() == 1;
    FRangeField = fieldNo;
    // A non-empty FRangeKey is what the other methods take as the sign that a range is in use.
    FRangeKey.push_back(std::move(key));
    return;
  }
}

bool TTesAOTable::InRange() {
  if (FRangeKey.empty()) return true;
  TTesVariant value;
  FSource->GetFieldValue(FRangeField, value);
  // The index groups equal leading values, so the first null or differing value marks the end of
  // the range.
  return !value.IsNull() && value.Compare(FRangeKey.front(), FRangeCaseInsensitive) == TTesCompareResult::Equal;
}

// Compares with the last row shown, not with all earlier ones; that is enough because the sort
// covers every visible field and brings equal rows together.
bool TTesAOTable::SameAsPrevious() {
  if (!FHasPrevious) return false;
  for (size_t i = 0; i < FDistinctFields.size(); ++i) {
    TTesVariant value;
    FSource->GetFieldValue(FDistinctFields[i], value);
    if (TesCompareValues(value, FPrevious[i]) != 0) return false;
  }
  return true;
}

// Leaves the cursor on the first row that may be shown, starting with the current one, and returns
// false when the table or the range runs out.
bool TTesAOTable::Settle(TTesGetRecordResult result) {
  while (result == grFound) {
    FSource->SetBuffer(FResultCursor->Buffer.data());
    if (!InRange()) break;
    // Conditions see the number the row would get if shown. When rows 1 and 2 are tested and 2 is
    // refused, row 3 is tested as number 2, since FRowNumber grows on shown rows alone.
    FSource->SetRowNumber(FRowNumber + 1);
    // A record the conditions accepted while the index was built, unchanged
    // since, needs not be judged again.
    const bool passes = FJudgedByTable ? FTable->IsKnownAccepted(*FResultCursor) || TesPassesConditions(FConditions)
                                       : TesPassesConditions(FConditions);
    // A refused row must not become FPrevious, or it would hide a later row with the same visible
    // values that passes.
    if (passes && !SameAsPrevious()) {
      ++FRowNumber;
      if (!FDistinctFields.empty()) {
        FPrevious.resize(FDistinctFields.size());
        for (size_t i = 0; i < FDistinctFields.size(); ++i) FSource->GetFieldValue(FDistinctFields[i], FPrevious[i]);
        FHasPrevious = true;
      }
      return true;
    }
    // The single row the key can have was refused, so reading on would find nothing.
    if (FRangeUnique && !FRangeKey.empty()) break;
    result = FTable->GetRecord(*FResultCursor, TTesNavigateDirection::Next);
  }
  return false;
}

bool TTesAOTable::First() {
  FRowNumber = 0;
  // Without this, a second pass would drop its first row whenever it equals the last one shown
  // before.
  FHasPrevious = false;
  if (!FRangeKey.empty()) {
    if (!FTable->FindKey(*FResultCursor, FRangeKey)) return false;
    return Settle(grFound);
  }
  return Settle(FTable->GetRecord(*FResultCursor, TTesNavigateDirection::First));
}

bool TTesAOTable::Next() {
  // a key of a unique one-field index has at most one row
  if (FRangeUnique && !FRangeKey.empty()) return false;
  return Settle(FTable->GetRecord(*FResultCursor, TTesNavigateDirection::Next));
}

void TTesAOTable::GetFieldValue(int index, TTesVariant& value) {
  FSource->SetBuffer(FResultCursor->Buffer.data());
  FSource->GetFieldValue(FFields.at(static_cast<size_t>(index)).SourceField, value);
}

// Hands out the cursor's own buffer, not a copy, so the caller must finish with it before the
// cursor moves or closes.
const uint8_t* TTesAOTable::CurrentRecord(const TTesRecordLayout*& layout) {
  layout = &FTable->Layout();
  return FResultCursor->Buffer.data();
}

bool TTesAOTable::Accepts(const uint8_t* buffer) {
  FSource->SetBuffer(buffer);
  const bool passes = TesPassesConditions(FConditions);
  // The buffer given belongs to the caller, so FSource is turned back to the cursor's record
  // before returning.
  FSource->SetBuffer(FResultCursor->Buffer.data());
  return passes;
}

void TTesAOTable::Close() {
  if (FTable != nullptr && FResultCursor) {
    TTesTableData* table = FTable;
    // Cleared before CloseTable, so that if closing throws, the destructor's call does not close
    // the same cursor twice.
    FTable = nullptr;
    FResultTable = nullptr;
    // closing drops the cursor's temporary indexes
    table->CloseTable(*FResultCursor);
  }
  FResultCursor.reset();
  FTemporaryIndexes.clear();
}

}  // namespace engine
