// Field definitions (see FieldDefs.h).
#include "framework/FieldDefs.h"

#include "framework/DatabaseError.h"
#include "framework/Names.h"

namespace framework {

// Builds and maintains an ordered list of field definitions, looked up by position or by name
// through a linear scan that ignores case. Lookups by index funnel through Items, those by name
// through IndexOf. Each definition sits in its own heap object, so references stay valid while the
// list grows, until Delete, Clear or Assign destroys the object.
TFieldDef::TFieldDef(std::string name, TFieldType dataType, int size, bool required)
    : FName(std::move(name)), FDataType(dataType), FSize(size), FRequired(required) {
  // Overrides the size passed in: asking for ftGuid with size 0 yields 38.
  if (dataType == ftGuid) FSize = GuidSize;
}

TFieldDef& TFieldDefs::Add(std::string_view name, TFieldType dataType, int size, bool required) {
  if (IndexOf(name) >= 0) DatabaseErrorFmt(messages::SDuplicateName, {name, "TFieldDefs"});
  FItems.push_back(std::make_unique<TFieldDef>(std::string(name), dataType, size, required));
  // Count already includes the new item, so the first definition gets number 1.
  FItems.back()->FFieldNo = Count();
  return *FItems.back();
}

TFieldDef& TFieldDefs::Items(int index) {
  if (index < 0 || index >= Count()) DatabaseErrorFmt(messages::SListIndexError, {index});
  return *FItems[static_cast<std::size_t>(index)];
}

const TFieldDef& TFieldDefs::Items(int index) const { return const_cast<TFieldDefs*>(this)->Items(index); }

int TFieldDefs::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameName(FItems[static_cast<std::size_t>(i)]->Name(), name)) return i;
  }
  return -1;
}

TFieldDef* TFieldDefs::FindDef(std::string_view name) {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : FItems[static_cast<std::size_t>(i)].get();
}

const TFieldDef* TFieldDefs::FindDef(std::string_view name) const {
  return const_cast<TFieldDefs*>(this)->FindDef(name);
}

TFieldDef& TFieldDefs::Find(std::string_view name) {
  TFieldDef* def = FindDef(name);
  if (!def) DatabaseErrorFmt(messages::SFieldNotFound, {name});
  return *def;
}

void TFieldDefs::Delete(int index) {
  // Called just for its range check, since erasing past the end is undefined.
  Items(index);
  FItems.erase(FItems.begin() + index);
  Renumber();
}

void TFieldDefs::Assign(const TFieldDefs& source) {
  // Clearing first would destroy the very definitions about to be copied.
  if (&source == this) return;
  FItems.clear();
  for (const auto& def : source.FItems) FItems.push_back(std::make_unique<TFieldDef>(*def));
  Renumber();
}

void TFieldDefs::Renumber() {
  for (std::size_t i = 0; i < FItems.size(); ++i) FItems[i]->FFieldNo = static_cast<int>(i) + 1;
}

}  // namespace framework
