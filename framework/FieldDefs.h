// Field definitions: the shape of a dataset's records as the dataset describes
// it (name, type, size, required) before field objects exist. A table dataset
// creates its table from them; an opened dataset fills them from its cursor.
//
// Invariants: names are unique without regard to case; FieldNo is the 1-based
// position and is renumbered whenever a definition is removed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/FieldType.h"

namespace framework {

class TFieldDef {
 public:
  TFieldDef(std::string name, TFieldType dataType, int size, bool required);

  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }
  TFieldType DataType() const { return FDataType; }
  // A GUID is always 38 characters.
  void SetDataType(TFieldType type) {
    FDataType = type;
    if (type == ftGuid) FSize = GuidSize;
  }
  // Characters for string types, bytes for byte strings, 0 otherwise.
  int Size() const { return FSize; }
  void SetSize(int size) { FSize = size; }
  bool Required() const { return FRequired; }
  void SetRequired(bool required) { FRequired = required; }
  int Precision() const { return FPrecision; }
  void SetPrecision(int precision) { FPrecision = precision; }
  int FieldNo() const { return FFieldNo; }

 private:
  friend class TFieldDefs;
  std::string FName;
  TFieldType FDataType;
  int FSize;
  bool FRequired;
  int FPrecision = 0;
  int FFieldNo = 0;
};

class TFieldDefs {
 public:
  // Raises "Duplicate name '%s' in %s" for a name already defined.
  TFieldDef& Add(std::string_view name, TFieldType dataType, int size = 0, bool required = false);

  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises "List index out of bounds (%d)".
  TFieldDef& Items(int index);
  const TFieldDef& Items(int index) const;
  TFieldDef& operator[](int index) { return Items(index); }
  const TFieldDef& operator[](int index) const { return Items(index); }

  int IndexOf(std::string_view name) const;
  // nullptr when there is no such definition.
  TFieldDef* FindDef(std::string_view name);
  const TFieldDef* FindDef(std::string_view name) const;
  // Raises "Field '%s' not found".
  TFieldDef& Find(std::string_view name);

  void Delete(int index);
  void Clear() { FItems.clear(); }
  void Assign(const TFieldDefs& source);

 private:
  void Renumber();
  std::vector<std::unique_ptr<TFieldDef>> FItems;
};

}  // namespace framework
