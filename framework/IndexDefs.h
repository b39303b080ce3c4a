// Index definitions: name, the indexed fields, which of them are descending or
// compared without case, and the options. A table dataset creates its indexes
// from them and names its current index by them.
//
// Option bits (stable, an engine stores them): primary = 1, unique = 2,
// descending = 4, case-insensitive = 8, expression = 16, non-maintained = 32.
// Invariant: names are unique without regard to case.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

enum TIndexOption : uint32_t {
  ixPrimary = 1,
  ixUnique = 2,
  ixDescending = 4,
  ixCaseInsensitive = 8,
  ixExpression = 16,
  ixNonMaintained = 32,
};
using TIndexOptions = uint32_t;

class TIndexDef {
 public:
  TIndexDef(std::string name, std::string fields, TIndexOptions options);

  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }
  // Field names separated by ';'.
  const std::string& Fields() const { return FFields; }
  void SetFields(std::string fields) { FFields = std::move(fields); }
  const std::string& DescFields() const { return FDescFields; }
  void SetDescFields(std::string fields) { FDescFields = std::move(fields); }
  const std::string& CaseInsFields() const { return FCaseInsFields; }
  void SetCaseInsFields(std::string fields) { FCaseInsFields = std::move(fields); }
  TIndexOptions Options() const { return FOptions; }
  void SetOptions(TIndexOptions options) { FOptions = options; }
  bool HasOption(TIndexOption option) const { return (FOptions & option) != 0; }

  // Whether the named field is compared without case: the whole index is, or
  // the field is listed in CaseInsFields.
  bool IsCaseInsensitive(std::string_view fieldName) const;
  bool IsDescending(std::string_view fieldName) const;

 private:
  std::string FName;
  std::string FFields;
  std::string FDescFields;
  std::string FCaseInsFields;
  TIndexOptions FOptions;
};

class TIndexDefs {
 public:
  // Raises "Duplicate name '%s' in %s" for a name already defined.
  TIndexDef& Add(std::string_view name, std::string_view fields, TIndexOptions options = 0);

  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises "List index out of bounds (%d)".
  TIndexDef& Items(int index);
  const TIndexDef& Items(int index) const;
  TIndexDef& operator[](int index) { return Items(index); }
  const TIndexDef& operator[](int index) const { return Items(index); }

  int IndexOf(std::string_view name) const;
  // Raises "Index '%s' not found".
  TIndexDef& Find(std::string_view name);
  // The first index whose fields begin with the given list; raises
  // "No index for fields '%s'" when none does.
  TIndexDef& FindIndexForFields(std::string_view fields);
  // The index on exactly these fields with the given case rule, or nullptr.
  TIndexDef* GetIndexForFields(std::string_view fields, bool caseInsensitive);
  // The primary index, or nullptr.
  TIndexDef* PrimaryIndex();

  void Delete(int index);
  void Clear() { FItems.clear(); }
  void Assign(const TIndexDefs& source);

 private:
  std::vector<std::unique_ptr<TIndexDef>> FItems;
};

}  // namespace framework
