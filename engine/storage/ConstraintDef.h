// Constraint definitions of a table (primary key, unique, not-null, check) and
// their stream form.
//
// Every constraint carries three names with their ids besides its own name part:
// a first slot (stored and written back as read), the table, and its subject (the
// index of a primary-key or unique constraint, the field of a not-null or check
// constraint).
//
// Stream form of one constraint:
//   1 byte   type: 0 primary key, 2 unique, 3 not-null, 4 check
//   name part (MetaObjectDef.h)
//   3 x 4 bytes  ids of the first slot, the table and the subject
//   not-null and check: the three names, each 1 byte N = L + 1 followed by N bytes
//                       (the length byte L and L characters); check only: the
//                       minimum and the maximum in value form (NULL = no bound)
//   primary key and unique: the three names, each a 32-bit N = L + 1 followed by
//                       N bytes (L and the characters); a 32-bit column count, then
//                       per column a 32-bit field id, a 32-bit N and N bytes
// The list is a 32-bit count followed by the constraints. Other type bytes fail
// with 30316 when read; types 1 and above 4 are refused when a table is created
// (30040, 30038). A name whose inner length byte disagrees with N fails as a read
// of its bytes: it is damage, and reading on would misplace everything after it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/Variant.h"
#include "engine/storage/MetaObjectDef.h"

namespace engine {

enum TTesConstraintType : uint8_t {
  ctPrimary = 0,
  ctForeignKey = 1,  // refused: not built
  ctUnique = 2,
  ctNotNull = 3,
  ctCheck = 4,
};

struct TTesConstraintName {
  std::string Name;
  int32_t ObjectID = -1;
};

struct TTesConstraintColumn {
  int32_t FieldID = -1;
  std::string FieldName;
};

class TTesConstraintDef : public TTesMetaObjectDef {
 public:
  virtual TTesConstraintType ConstraintType() const = 0;
  virtual std::unique_ptr<TTesConstraintDef> Clone() const = 0;

  TTesConstraintName& FirstName() { return FFirstName; }
  const TTesConstraintName& FirstName() const { return FFirstName; }
  TTesConstraintName& TableName() { return FTableName; }
  const TTesConstraintName& TableName() const { return FTableName; }
  TTesConstraintName& Subject() { return FSubject; }
  const TTesConstraintName& Subject() const { return FSubject; }

  // A new definition of a type, for a table being created: 1 fails with 30040,
  // above 4 with 30038.
  static std::unique_ptr<TTesConstraintDef> Create(uint8_t type);

  // Type byte and body.
  void WriteToStream(TTesMetaStreamWriter& writer) const;
  // Reads the type byte and the body of that type; unknown types fail with 30316.
  static std::unique_ptr<TTesConstraintDef> ReadFromStream(TTesMetaStreamReader& reader);

 protected:
  TTesConstraintDef() = default;
  TTesConstraintDef(const TTesConstraintDef&) = default;
  TTesConstraintDef& operator=(const TTesConstraintDef&) = default;

  virtual void WriteBody(TTesMetaStreamWriter& writer) const = 0;
  virtual void ReadBody(TTesMetaStreamReader& reader) = 0;
  void WriteNamesAndIds(TTesMetaStreamWriter& writer, bool wideLengths) const;
  void ReadNamesAndIds(TTesMetaStreamReader& reader, bool wideLengths);

 private:
  TTesConstraintName FFirstName;
  TTesConstraintName FTableName;
  TTesConstraintName FSubject;
};

// Primary key and unique: a key over columns, checked through the subject index.
class TTesConstraintDefKey : public TTesConstraintDef {
 public:
  std::vector<TTesConstraintColumn>& Columns() { return FColumns; }
  const std::vector<TTesConstraintColumn>& Columns() const { return FColumns; }
  // The column names joined by "," (as the messages name them).
  std::string ColumnList() const;

 protected:
  void WriteBody(TTesMetaStreamWriter& writer) const override;
  void ReadBody(TTesMetaStreamReader& reader) override;

 private:
  std::vector<TTesConstraintColumn> FColumns;
};

class TTesConstraintDefPrimary : public TTesConstraintDefKey {
 public:
  TTesConstraintType ConstraintType() const override { return ctPrimary; }
  std::unique_ptr<TTesConstraintDef> Clone() const override;
};

class TTesConstraintDefUnique : public TTesConstraintDefKey {
 public:
  TTesConstraintType ConstraintType() const override { return ctUnique; }
  std::unique_ptr<TTesConstraintDef> Clone() const override;
};

class TTesConstraintDefNotNull : public TTesConstraintDef {
 public:
  TTesConstraintType ConstraintType() const override { return ctNotNull; }
  std::unique_ptr<TTesConstraintDef> Clone() const override;

 protected:
  void WriteBody(TTesMetaStreamWriter& writer) const override;
  void ReadBody(TTesMetaStreamReader& reader) override;
};

// One field between a minimum and a maximum; a NULL bound is no bound.
class TTesConstraintDefCheck : public TTesConstraintDefNotNull {
 public:
  TTesConstraintType ConstraintType() const override { return ctCheck; }
  std::unique_ptr<TTesConstraintDef> Clone() const override;

  const TTesVariant& MinValue() const { return FMinValue; }
  const TTesVariant& MaxValue() const { return FMaxValue; }
  void SetRange(const TTesVariant& minValue, const TTesVariant& maxValue) {
    FMinValue = minValue;
    FMaxValue = maxValue;
  }

 protected:
  void WriteBody(TTesMetaStreamWriter& writer) const override;
  void ReadBody(TTesMetaStreamReader& reader) override;

 private:
  TTesVariant FMinValue;
  TTesVariant FMaxValue;
};

class TTesConstraintDefs : public TTesMetaObjectDefs<TTesConstraintDef> {
 public:
  TTesConstraintDefs() : TTesMetaObjectDefs(true) {}
  void WriteToStream(TTesMetaStreamWriter& writer) const;
  // Replaces the list.
  void ReadFromStream(TTesMetaStreamReader& reader);
};

}  // namespace engine
