// A table's definitions as one object: its fields, indexes and constraints, the
// roots of its record page index and BLOB page index, and its auto-increment
// counters; the metadata stream they are kept in; defaults, auto-increment values
// and the constraint checks made before a record is written.
//
// Metadata stream, in this order:
//   field list        (FieldDef.h)
//   index list        (IndexDef.h)
//   constraint list   (ConstraintDef.h)
//   4 bytes           root page of the record page index
//   4 bytes           root page of the BLOB page index
// The table's metadata file holds it compressed with zlib at level 1 (the file's
// algorithm and mode bytes say so); CompressMetadata and DecompressMetadata are
// that step.
//
// Auto-increment counters, one 64-bit value per field holding the last value
// handed out, belong to the table's state file; the table data loads them here
// on open (SetAutoIncCounter) and saves them with every record operation.
//
// Records are memory record buffers laid out as FieldDef.h describes. The primary
// and unique checks need the table's index trees, which this object does not
// hold: the caller passes KeyExists, which answers whether the record's key is in
// the index for another record than the one being written.
//
// Not thread-safe: the table calls it under its latch.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/Compression.h"
#include "engine/storage/ConstraintDef.h"
#include "engine/storage/FieldDef.h"
#include "engine/storage/IndexDef.h"

namespace engine {

inline constexpr uint8_t MetadataCompressionAlgorithm = caZlib;
inline constexpr uint8_t MetadataCompressionMode = 1;

// The last auto-increment values one session has seen, by field object id; the
// session owns it.
class TTesSequenceValues {
 public:
  void Remember(int32_t fieldID, int64_t value) { FValues[fieldID] = value; }
  std::optional<int64_t> Find(int32_t fieldID) const;
  void Clear() { FValues.clear(); }

 private:
  std::map<int32_t, int64_t> FValues;
};

// Whether the record's key exists in the index for another record.
using TTesKeyExists = std::function<bool(const TTesIndexDef& index, const uint8_t* record)>;

class TTesTableMetadata {
 public:
  explicit TTesTableMetadata(std::string tableName, int32_t tableID = -1);

  const std::string& TableName() const { return FTableName; }
  int32_t TableID() const { return FTableID; }

  const TTesFieldDefs& FieldDefs() const { return FFieldDefs; }
  const TTesIndexDefs& IndexDefs() const { return FIndexDefs; }
  TTesIndexDefs& IndexDefs() { return FIndexDefs; }
  const TTesConstraintDefs& ConstraintDefs() const { return FConstraintDefs; }

  // Installs the fields: numbers and offsets, counters at their initial values.
  // A BLOB field with a block size of 0 or less fails with 10421.
  void SetFieldDefs(TTesFieldDefs fields);
  // Installs the indexes; a primary index adds the constraint "C_PK$col..." and a
  // unique one "C_Unique$col..." unless the list already has it.
  void SetIndexDefs(TTesIndexDefs indexes);
  // Installs the constraints a table is created with, then the ones its indexes
  // produce; unnamed not-null and check constraints are named
  // "$C_NotNull$table$field" / "$C_Check$table$field", a random number 0..65534
  // appended while that name is taken. (Kinds that are not built never get
  // here: TTesConstraintDef::Create refuses them.)
  void SetConstraintDefs(TTesConstraintDefs constraints);
  // The source of the numbers appended to generated names (tests fix it).
  void SetNameSuffixSource(std::function<int()> source) { FNameSuffixSource = std::move(source); }

  int32_t RecordPageIndexRoot() const { return FRecordPageIndexRoot; }
  void SetRecordPageIndexRoot(int32_t pageNo) { FRecordPageIndexRoot = pageNo; }
  int32_t BlobPageIndexRoot() const { return FBlobPageIndexRoot; }
  void SetBlobPageIndexRoot(int32_t pageNo) { FBlobPageIndexRoot = pageNo; }

  std::vector<uint8_t> WriteMetadata() const;
  // Replaces every definition and both roots; on failure nothing changes. Counters
  // start at the fields' initial values until the state file sets them.
  void ReadMetadata(const uint8_t* data, size_t size);

  // The stored form of the metadata file; failure raises 20187.
  static std::vector<uint8_t> CompressMetadata(const std::vector<uint8_t>& stream);
  // Failure raises 20189.
  static std::vector<uint8_t> DecompressMetadata(const uint8_t* data, size_t size, size_t uncompressedSize);

  int64_t AutoIncCounter(int32_t fieldNo) const;
  void SetAutoIncCounter(int32_t fieldNo, int64_t value);
  const std::vector<int64_t>& AutoIncCounters() const { return FAutoIncCounters; }

  // Advances the field's counter by its increment (1 when that is 0). Passing the
  // maximum (0 = none), or the largest value the field's integer type can hold,
  // restarts at the minimum when cycled and fails with 20160 otherwise. A field
  // number outside the list fails with 30402.
  int64_t NextAutoIncValue(int32_t fieldNo);
  // Every non-BLOB field with a default gets it, converted to the field's type,
  // and becomes non-NULL.
  void FillDefaults(uint8_t* record) const;
  // NULL auto-increment fields get NextAutoIncValue; a given value above the
  // counter raises it. The session remembers each field's value.
  void FillAutoIncValues(TTesSequenceValues& session, uint8_t* record);
  // The session's last value of the field; without one, 30012 when strict, else
  // the counter of an auto-increment field and 0 of others. 30403 for a field
  // number outside the list.
  int64_t LastAutoIncValue(const TTesSequenceValues& session, int32_t fieldNo, bool strict = false) const;

  // Checks the record against every constraint in order; the first violation
  // raises its error (30330, 30319, 30320, 30026, 30029, 30030), a constraint
  // whose field or index is missing 30321 or 30322.
  void CheckConstraints(const uint8_t* record, const TTesKeyExists& keyExists) const;

 private:
  void AddIndexConstraints();
  void CompleteConstraint(TTesConstraintDef& constraint);
  std::string FreeGeneratedName(const std::string& base) const;
  const TTesFieldDef& FieldAt(int32_t fieldNo, const TTesNativeError& missing) const;
  const TTesFieldDef& ConstraintField(const std::string& name) const;
  void ResetCounters();

  std::string FTableName;
  int32_t FTableID;
  TTesFieldDefs FFieldDefs;
  TTesIndexDefs FIndexDefs;
  TTesConstraintDefs FConstraintDefs;
  int32_t FRecordPageIndexRoot = -1;
  int32_t FBlobPageIndexRoot = -1;
  std::vector<int64_t> FAutoIncCounters;
  std::function<int()> FNameSuffixSource;
};

}  // namespace engine
