// Index definitions (see IndexDefs.h).
#include "framework/IndexDefs.h"

#include "framework/DatabaseError.h"
#include "framework/Names.h"

namespace framework {

namespace {

// Keeps a list of index definitions and answers which index serves a given set of fields. Field
// lists stay stored as text and are split again on each query, so a definition has no parsed state
// to keep in step. Per-field flags come from a whole-index option or from a separate list of
// names. Searches by fields or by the primary option take the first match, so insertion order
// decides between candidates.
bool ListHas(std::string_view list, std::string_view name) {
  for (const std::string& item : SplitFieldNames(list)) {
    if (SameName(item, name)) return true;
  }
  return false;
}

}  // namespace

TIndexDef::TIndexDef(std::string name, std::string fields, TIndexOptions options)
    : FName(std::move(name)), FFields(std::move(fields)), FOptions(options) {}

// A field outside the index yields false even when ixCaseInsensitive is set or CaseInsFields names
// it.
bool TIndexDef::IsCaseInsensitive(std::string_view fieldName) const {
  if (!ListHas(FFields, fieldName)) return false;
  return HasOption(ixCaseInsensitive) || ListHas(FCaseInsFields, fieldName);
}

bool TIndexDef::IsDescending(std::string_view fieldName) const {
  if (!ListHas(FFields, fieldName)) return false;
  return HasOption(ixDescending) || ListHas(FDescFields, fieldName);
}

TIndexDef& TIndexDefs::Add(std::string_view name, std::string_view fields, TIndexOptions options) {
  if (IndexOf(name) >= 0) DatabaseErrorFmt(messages::SDuplicateName, {name, "TIndexDefs"});
  FItems.push_back(std::make_unique<TIndexDef>(std::string(name), std::string(fields), options));
  return *FItems.back();
}

TIndexDef& TIndexDefs::Items(int index) {
  if (index < 0 || index >= Count()) DatabaseErrorFmt(messages::SListIndexError, {index});
  return *FItems[static_cast<std::size_t>(index)];
}

const TIndexDef& TIndexDefs::Items(int index) const { return const_cast<TIndexDefs*>(this)->Items(index); }

int TIndexDefs::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameName(FItems[static_cast<std::size_t>(i)]->Name(), name)) return i;
  }
  return -1;
}

TIndexDef& TIndexDefs::Find(std::string_view name) {
  const int i = IndexOf(name);
  if (i < 0) DatabaseErrorFmt(messages::SIndexNotFound, {name});
  return *FItems[static_cast<std::size_t>(i)];
}

TIndexDef& TIndexDefs::FindIndexForFields(std::string_view fields) {
  for (auto& def : FItems) {
    // An index on "id;name" serves "id" but not "name"; expression indexes are passed over. An
    // empty request matches nothing and so ends in the error.
    if (!def->HasOption(ixExpression) && FieldListStartsWith(def->Fields(), fields)) return *def;
  }
  DatabaseErrorFmt(messages::SNoIndexForFields, {fields});
}

TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fields, bool caseInsensitive) {
  for (auto& def : FItems) {
    if (def->HasOption(ixExpression) || !SameFieldList(def->Fields(), fields)) continue;
    bool allMatch = true;
    for (const std::string& field : SplitFieldNames(fields)) {
      // The fields must all agree: with Fields "a;b" and CaseInsFields "b", a is case-sensitive
      // and b is not, so the index is returned for neither value of caseInsensitive.
      if (def->IsCaseInsensitive(field) != caseInsensitive) allMatch = false;
    }
    if (allMatch) return def.get();
  }
  return nullptr;
}

TIndexDef* TIndexDefs::PrimaryIndex() {
  for (auto& def : FItems) {
    if (def->HasOption(ixPrimary)) return def.get();
  }
  return nullptr;
}

void TIndexDefs::Delete(int index) {
  // Raises for a bad index before erase runs, leaving the list unchanged.
  Items(index);
  FItems.erase(FItems.begin() + index);
}

void TIndexDefs::Assign(const TIndexDefs& source) {
  if (&source == this) return;
  FItems.clear();
  for (const auto& def : source.FItems) FItems.push_back(std::make_unique<TIndexDef>(*def));
}

}  // namespace framework
