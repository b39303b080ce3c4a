/*
 * Keeps a table's definitions in memory, moves them to and from one byte stream, and fills and
 * checks record buffers against them. Fields have to be installed before indexes and constraints,
 * because the constraint code turns field names into object ids through the field list. Both the
 * index and the constraint setter end by adding the constraints that primary and unique indexes
 * imply. FAutoIncCounters runs parallel to the field list and is indexed by field number, so
 * whatever replaces the fields also resets the counters. The fill methods write into the caller's
 * record; the constraint check only reads it, so it sees just the values filled in before it runs.
 */
#include "engine/storage/TableMetadata.h"

#include <cstring>
#include <random>

#include "engine/common/Exception.h"
#include "platform/core/ByteOrder.h"

namespace engine {

namespace {

constexpr const TTesNativeError& ReadRecordPageIndexRoot = native::N30407;
constexpr const TTesNativeError& ReadBlobPageIndexRoot = native::N30408;

constexpr std::string_view PrimaryKeyPrefix = "C_PK";
constexpr std::string_view UniquePrefix = "C_Unique";
constexpr std::string_view NotNullPrefix = "C_NotNull";
constexpr std::string_view CheckPrefix = "C_Check";
constexpr int MaxNameSuffix = 65534;

// The largest value an integer field can hold; a counter beyond it would be
// written back wrapped and hand out a number already used.
int64_t TypeMaximum(TTesBaseType type) {
  switch (type) {
    case btShortInt: return INT8_MAX;
    case btSmallInt: return INT16_MAX;
    case btInteger: return INT32_MAX;
    case btByte: return UINT8_MAX;
    case btWord: return UINT16_MAX;
    case btCardinal: return UINT32_MAX;
    default: return INT64_MAX;
  }
}

// Widens by the field's signedness: the byte 0xFF gives -1 for btShortInt but 255 for btByte.
// Types not listed are read as 64 bits.
int64_t ReadInteger(TTesBaseType type, const uint8_t* at) {
  switch (type) {
    case btShortInt: return static_cast<int8_t>(platform::ReadU8(at));
    case btSmallInt: return platform::ReadI16(at);
    case btInteger: return platform::ReadI32(at);
    case btByte: return platform::ReadU8(at);
    case btWord: return platform::ReadU16(at);
    case btCardinal: return platform::ReadU32(at);
    default: return platform::ReadI64(at);
  }
}

// Signed and unsigned types of one width share a case because the cast keeps the same low bytes:
// -1 in a btSmallInt is stored as 0xFFFF, which ReadInteger turns back into -1.
void WriteInteger(TTesBaseType type, uint8_t* at, int64_t value) {
  switch (type) {
    case btShortInt:
    case btByte: platform::WriteU8(at, static_cast<uint8_t>(value)); break;
    case btSmallInt:
    case btWord: platform::WriteU16(at, static_cast<uint16_t>(value)); break;
    case btInteger:
    case btCardinal: platform::WriteU32(at, static_cast<uint32_t>(value)); break;
    default: platform::WriteI64(at, value); break;
  }
}

TTesVariant FieldValue(const TTesFieldDef& field, const uint8_t* record) {
  TTesVariant value;
  if (TTesFieldDefs::IsFieldNull(record, field.FieldNo())) {
    value.SetNull(field.BaseType());
  } else {
    value.SetFromBuffer(field.BaseType(), record + field.MemoryOffset(), field.MemorySize());
  }
  return value;
}

int DefaultNameSuffix() {
  // Static, so the generator is seeded once and later calls continue its sequence. Both ends of
  // the range are included.
  static std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, MaxNameSuffix)(generator);
}

}  // namespace

std::optional<int64_t> TTesSequenceValues::Find(int32_t fieldID) const {
  const auto found = FValues.find(fieldID);
  if (found == FValues.end()) return std::nullopt;
  return found->second;
}

TTesTableMetadata::TTesTableMetadata(std::string tableName, int32_t tableID)
    : FTableName(std::move(tableName)), FTableID(tableID), FNameSuffixSource(DefaultNameSuffix) {}

void TTesTableMetadata::SetFieldDefs(TTesFieldDefs fields) {
  // Checked before anything is installed, so a refused list leaves the present fields and counters
  // as they were.
  for (int i = 0; i < fields.Count(); ++i) {
    if (fields[i].IsBlob() && fields[i].BlobBlockSize() <= 0) RaiseTesError(native::N10421, fields[i].Name());
  }
  fields.InstallLayout();
  FFieldDefs = std::move(fields);
  ResetCounters();
}

void TTesTableMetadata::SetIndexDefs(TTesIndexDefs indexes) {
  FIndexDefs = std::move(indexes);
  AddIndexConstraints();
}

void TTesTableMetadata::SetConstraintDefs(TTesConstraintDefs constraints) {
  FConstraintDefs = std::move(constraints);
  for (int i = 0; i < FConstraintDefs.Count(); ++i) CompleteConstraint(FConstraintDefs[i]);
  AddIndexConstraints();
}

// Derives each name from the index's columns alone, so a primary index over A and B gives
// "C_PK$A$B". A name already in the list is skipped, which lets both setters call this repeatedly
// without adding duplicates, and lets a constraint that was given explicitly under that name
// stand.
void TTesTableMetadata::AddIndexConstraints() {
  for (int i = 0; i < FIndexDefs.Count(); ++i) {
    const TTesIndexDef& index = FIndexDefs[i];
    if (!index.Primary() && !index.Unique()) continue;
    std::string name(index.Primary() ? PrimaryKeyPrefix : UniquePrefix);
    for (const TTesIndexColumn& column : index.Columns()) name += "$" + column.FieldName;
    if (FConstraintDefs.Find(name) != nullptr) continue;
    std::unique_ptr<TTesConstraintDefKey> constraint;
    if (index.Primary()) {
      constraint = std::make_unique<TTesConstraintDefPrimary>();
    } else {
      constraint = std::make_unique<TTesConstraintDefUnique>();
    }
    constraint->SetName(name);
    constraint->Subject() = {index.Name(), index.ObjectID()};
    for (const TTesIndexColumn& column : index.Columns()) {
      const TTesFieldDef* field = FFieldDefs.Find(column.FieldName);
      // A column without a matching field keeps its name with id -1, the mark CompleteConstraint
      // takes for "not resolved yet".
      constraint->Columns().push_back({field != nullptr ? field->ObjectID() : -1, column.FieldName});
    }
    CompleteConstraint(*constraint);
    FConstraintDefs.Add(std::move(constraint));
  }
}

// Fills in only what is absent: an empty table name, ids equal to -1, an empty constraint name.
// Values already set stay, so completing a constraint twice changes nothing.
void TTesTableMetadata::CompleteConstraint(TTesConstraintDef& constraint) {
  if (constraint.TableName().Name.empty()) constraint.TableName() = {FTableName, FTableID};
  const TTesConstraintType type = constraint.ConstraintType();
  if (type == ctPrimary || type == ctUnique) {
    auto& key = static_cast<TTesConstraintDefKey&>(constraint);
    if (const TTesIndexDef* index = FIndexDefs.Find(key.Subject().Name)) {
      if (key.Subject().ObjectID == -1) key.Subject().ObjectID = index->ObjectID();
    }
    for (TTesConstraintColumn& column : key.Columns()) {
      const TTesFieldDef* field = FFieldDefs.Find(column.FieldName);
      if (field != nullptr && column.FieldID == -1) column.FieldID = field->ObjectID();
    }
    // Key constraints leave here without a generated name; the naming below is for constraints
    // whose subject is a field, whereas a key's subject is an index.
    return;
  }
  if (const TTesFieldDef* field = FFieldDefs.Find(constraint.Subject().Name)) {
    if (constraint.Subject().ObjectID == -1) constraint.Subject().ObjectID = field->ObjectID();
  }
  if (!constraint.Name().empty()) return;
  const std::string base = "$" + std::string(type == ctNotNull ? NotNullPrefix : CheckPrefix) + "$" + FTableName + "$" +
                           constraint.Subject().Name;
  constraint.SetName(FreeGeneratedName(base));
}

// Tries the bare base first. Each number is appended to base and not to the previous try, so names
// don't grow: if "$C_Check$T$F" is taken and the source returns 17, the next try is
// "$C_Check$T$F17". The loop ends only when the source yields a free name, so a fixed source must
// not keep repeating a taken one.
std::string TTesTableMetadata::FreeGeneratedName(const std::string& base) const {
  std::string name = base;
  while (FConstraintDefs.Find(name) != nullptr) name = base + std::to_string(FNameSuffixSource());
  return name;
}

// The order of writes is the format: ReadMetadata reads the parts back in the same sequence, so
// the two must change together. Constraints derived from indexes are in the list by now and are
// written like the others.
std::vector<uint8_t> TTesTableMetadata::WriteMetadata() const {
  TTesMetaStreamWriter writer;
  FFieldDefs.WriteToStream(writer);
  FIndexDefs.WriteToStream(writer);
  FConstraintDefs.WriteToStream(writer);
  writer.WriteI32(FRecordPageIndexRoot);
  writer.WriteI32(FBlobPageIndexRoot);
  return writer.TakeBytes();
}

void TTesTableMetadata::ReadMetadata(const uint8_t* data, size_t size) {
  TTesMetaStreamReader reader(data, size);
  // Everything is parsed into locals first and moved into the members only after the last read, so
  // an error raised midway cannot leave new fields beside old indexes.
  TTesFieldDefs fields;
  fields.ReadFromStream(reader);
  TTesIndexDefs indexes;
  indexes.ReadFromStream(reader);
  TTesConstraintDefs constraints;
  constraints.ReadFromStream(reader);
  const int32_t recordRoot = reader.ReadI32(ReadRecordPageIndexRoot);
  const int32_t blobRoot = reader.ReadI32(ReadBlobPageIndexRoot);
  FFieldDefs = std::move(fields);
  FIndexDefs = std::move(indexes);
  FConstraintDefs = std::move(constraints);
  FRecordPageIndexRoot = recordRoot;
  FBlobPageIndexRoot = blobRoot;
  ResetCounters();
}

std::vector<uint8_t> TTesTableMetadata::CompressMetadata(const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> stored;
  if (!CompressBuffer(MetadataCompressionAlgorithm, MetadataCompressionMode, stream.data(), stream.size(), stored)) {
    RaiseTesError(native::N20187);
  }
  return stored;
}

std::vector<uint8_t> TTesTableMetadata::DecompressMetadata(const uint8_t* data, size_t size, size_t uncompressedSize) {
  std::vector<uint8_t> stream;
  // Output of a different length than the caller expects counts as a failure too, not only an
  // error from the decompressor.
  if (!DecompressBuffer(MetadataCompressionAlgorithm, data, size, uncompressedSize, stream) ||
      stream.size() != uncompressedSize) {
    RaiseTesError(native::N20189);
  }
  return stream;
}

void TTesTableMetadata::ResetCounters() {
  FAutoIncCounters.assign(static_cast<size_t>(FFieldDefs.Count()), 0);
  for (int i = 0; i < FFieldDefs.Count(); ++i) FAutoIncCounters[static_cast<size_t>(i)] = FFieldDefs[i].InitialValue();
}

// The caller supplies the error, so that each reports its own code for a bad number. The counter
// methods call this before indexing FAutoIncCounters, which has no bounds check of its own.
const TTesFieldDef& TTesTableMetadata::FieldAt(int32_t fieldNo, const TTesNativeError& missing) const {
  if (fieldNo < 0 || fieldNo >= FFieldDefs.Count()) RaiseTesError(missing, fieldNo);
  return FFieldDefs[fieldNo];
}

int64_t TTesTableMetadata::AutoIncCounter(int32_t fieldNo) const {
  FieldAt(fieldNo, native::N30402);
  return FAutoIncCounters[static_cast<size_t>(fieldNo)];
}

void TTesTableMetadata::SetAutoIncCounter(int32_t fieldNo, int64_t value) {
  FieldAt(fieldNo, native::N30402);
  FAutoIncCounters[static_cast<size_t>(fieldNo)] = value;
}

int64_t TTesTableMetadata::NextAutoIncValue(int32_t fieldNo) {
  const TTesFieldDef& field = FieldAt(fieldNo, native::N30402);
  int64_t& counter = FAutoIncCounters[static_cast<size_t>(fieldNo)];
  // The counter holds the last value handed out, so the first one is the initial value plus the
  // step: initial 10 with increment 5 gives 15.
  const int64_t step = field.Increment() == 0 ? 1 : field.Increment();
  const int64_t typeMaximum = TypeMaximum(field.BaseType());
  // The smaller limit wins: a maximum of 100000 on a btSmallInt field still stops at 32767.
  const int64_t maximum = field.MaxValue() != 0 ? std::min(field.MaxValue(), typeMaximum) : typeMaximum;
  int64_t next = 0;
  // The overflow test is needed for 64-bit fields, where the sum could wrap before it is compared.
  // For a btSmallInt at 32767 with step 1, next is 32768 and passes the limit. When the error is
  // raised the counter has not been touched.
  if (__builtin_add_overflow(counter, step, &next) || next > maximum) {
    if (!field.Cycled()) RaiseTesError(native::N20160, field.Name());
    next = field.MinValue();
  }
  counter = next;
  return counter;
}

void TTesTableMetadata::FillDefaults(uint8_t* record) const {
  for (int i = 0; i < FFieldDefs.Count(); ++i) {
    const TTesFieldDef& field = FFieldDefs[i];
    if (field.IsBlob() || field.DefaultValue().IsNull()) continue;
    // Converted on a copy, since the definition's own default has to stay as declared.
    TTesVariant value = field.DefaultValue();
    value.ConvertTo(field.BaseType());
    uint8_t* at = record + field.MemoryOffset();
    // Cleared first so that a default shorter than the field leaves no old bytes behind it.
    // Whatever value the field held is replaced, NULL or not.
    std::memset(at, 0, static_cast<size_t>(field.MemorySize()));
    value.WriteToBuffer(at, field.MemorySize());
    TTesFieldDefs::SetFieldNull(record, field.FieldNo(), false);
  }
}

void TTesTableMetadata::FillAutoIncValues(TTesSequenceValues& session, uint8_t* record) {
  for (int i = 0; i < FFieldDefs.Count(); ++i) {
    const TTesFieldDef& field = FFieldDefs[i];
    if (!field.IsAutoInc()) continue;
    uint8_t* at = record + field.MemoryOffset();
    int64_t value = 0;
    // The NULL flag alone decides whether a number is generated. An auto-increment field that
    // FillDefaults has already given a default therefore counts as supplied here.
    if (TTesFieldDefs::IsFieldNull(record, i)) {
      value = NextAutoIncValue(i);
      WriteInteger(field.BaseType(), at, value);
      TTesFieldDefs::SetFieldNull(record, i, false);
    } else {
      value = ReadInteger(field.BaseType(), at);
      int64_t& counter = FAutoIncCounters[static_cast<size_t>(i)];
      // Keeps later numbers above supplied ones: with the counter at 10 and increment 1, a
      // supplied 50 makes the next number 51, while a supplied 5 leaves the counter at 10.
      if (value > counter) counter = value;
    }
    session.Remember(field.ObjectID(), value);
  }
}

int64_t TTesTableMetadata::LastAutoIncValue(const TTesSequenceValues& session, int32_t fieldNo, bool strict) const {
  const TTesFieldDef& field = FieldAt(fieldNo, native::N30403);
  // Session values are keyed by object id, the counters by field number. The fallback counter
  // belongs to the table, so it may reflect numbers given to other sessions.
  if (const auto value = session.Find(field.ObjectID())) return *value;
  if (strict) RaiseTesError(native::N30012, field.Name());
  return field.IsAutoInc() ? FAutoIncCounters[static_cast<size_t>(fieldNo)] : 0;
}

const TTesFieldDef& TTesTableMetadata::ConstraintField(const std::string& name) const {
  const TTesFieldDef* field = FFieldDefs.Find(name);
  if (field == nullptr) RaiseTesError(native::N30321, name);
  return *field;
}

void TTesTableMetadata::CheckConstraints(const uint8_t* record, const TTesKeyExists& keyExists) const {
  for (int i = 0; i < FConstraintDefs.Count(); ++i) {
    const TTesConstraintDef& constraint = FConstraintDefs[i];
    switch (constraint.ConstraintType()) {
      case ctPrimary:
      case ctUnique: {
        const auto& key = static_cast<const TTesConstraintDefKey&>(constraint);
        const TTesIndexDef* index = FIndexDefs.Find(key.Subject().Name);
        if (index == nullptr) RaiseTesError(native::N30322, key.Subject().Name);
        bool anyNull = false;
        for (const TTesConstraintColumn& column : key.Columns()) {
          anyNull = anyNull || TTesFieldDefs::IsFieldNull(record, ConstraintField(column.FieldName).FieldNo());
        }
        if (constraint.ConstraintType() == ctPrimary) {
          if (anyNull) RaiseTesError(native::N30330, key.Name(), key.ColumnList());
          if (keyExists(*index, record)) RaiseTesError(native::N30319, key.Name());
        } else if (!anyNull && keyExists(*index, record)) {
          RaiseTesError(native::N30320, key.Name());
        }
        break;
      }
      case ctNotNull: {
        const TTesFieldDef& field = ConstraintField(constraint.Subject().Name);
        if (TTesFieldDefs::IsFieldNull(record, field.FieldNo()))
          RaiseTesError(native::N30026, constraint.Name(), field.Name());
        break;
      }
      case ctCheck: {
        const auto& check = static_cast<const TTesConstraintDefCheck&>(constraint);
        const TTesFieldDef& field = ConstraintField(check.Subject().Name);
        // A BLOB field holds only a reference in the record; there is no value to bound.
        if (field.IsBlob() || TTesFieldDefs::IsFieldNull(record, field.FieldNo())) break;
        const TTesVariant value = FieldValue(field, record);
        // Both bounds are inclusive and a NULL bound is open: with 1 and 10, the values 1 and 10
        // pass and 11 raises 30030. A NULL field has already left the case and passes.
        if (!check.MinValue().IsNull() && value.Compare(check.MinValue()) == TTesCompareResult::Less) {
          RaiseTesError(native::N30029, check.Name(), field.Name(), check.MinValue().AsString());
        }
        if (!check.MaxValue().IsNull() && value.Compare(check.MaxValue()) == TTesCompareResult::Greater) {
          RaiseTesError(native::N30030, check.Name(), field.Name(), check.MaxValue().AsString());
        }
        break;
      }
      default: break;
    }
  }
}

}  // namespace engine
