// Index definitions of a table and their stream form.
//
// Stream form of one index (after the name part of MetaObjectDef.h):
//   +0   1 byte   kind (0)
//   +1   1 byte   unique
//   +2   1 byte   primary
//   +3   4 bytes  column count C
//   +7   4 bytes  root page of the index tree (-1 before creation)
//   then C columns, each:
//        1 byte   field name length L, then L characters
//        1 byte   descending
//        1 byte   case-insensitive
//        4 bytes  length limit (characters of a text key kept in the index)
// The list is a 32-bit count of the non-temporary indexes followed by them:
// temporary indexes, the owning session and the change counter exist only at run
// time and are never written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/MetaObjectDef.h"

namespace engine {

inline constexpr int32_t DefaultIndexLengthLimit = 20;

struct TTesIndexColumn {
  std::string FieldName;
  bool Descending = false;
  bool CaseInsensitive = false;
  int32_t LengthLimit = DefaultIndexLengthLimit;
};

class TTesIndexDef : public TTesMetaObjectDef {
 public:
  TTesIndexDef() = default;
  explicit TTesIndexDef(std::string name) : TTesMetaObjectDef(std::move(name)) {}
  TTesIndexDef(const TTesIndexDef&) = default;
  TTesIndexDef& operator=(const TTesIndexDef&) = default;

  uint8_t Kind() const { return FKind; }
  void SetKind(uint8_t kind) { FKind = kind; }
  bool Unique() const { return FUnique; }
  void SetUnique(bool unique) { FUnique = unique; }
  bool Primary() const { return FPrimary; }
  void SetPrimary(bool primary) { FPrimary = primary; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool temporary) { FTemporary = temporary; }
  int32_t RootPage() const { return FRootPage; }
  void SetRootPage(int32_t pageNo) { FRootPage = pageNo; }
  int32_t OwnerSession() const { return FOwnerSession; }
  void SetOwnerSession(int32_t session) { FOwnerSession = session; }
  int64_t ChangeCounter() const { return FChangeCounter; }
  void SetChangeCounter(int64_t counter) { FChangeCounter = counter; }

  std::vector<TTesIndexColumn>& Columns() { return FColumns; }
  const std::vector<TTesIndexColumn>& Columns() const { return FColumns; }
  TTesIndexColumn& AddColumn(std::string fieldName, bool descending = false, bool caseInsensitive = false,
                             int32_t lengthLimit = DefaultIndexLengthLimit);

  void WriteToStream(TTesMetaStreamWriter& writer) const;
  void ReadFromStream(TTesMetaStreamReader& reader);

 private:
  uint8_t FKind = 0;
  bool FUnique = false;
  bool FPrimary = false;
  bool FTemporary = false;
  int32_t FRootPage = -1;
  int32_t FOwnerSession = -1;
  int64_t FChangeCounter = 0;
  std::vector<TTesIndexColumn> FColumns;
};

class TTesIndexDefs : public TTesMetaObjectDefs<TTesIndexDef> {
 public:
  void WriteToStream(TTesMetaStreamWriter& writer) const;
  // Replaces the list.
  void ReadFromStream(TTesMetaStreamReader& reader);
};

}  // namespace engine
