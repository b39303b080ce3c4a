/*
 * Turns table constraints into stream bytes and back. TTesConstraintDefs writes a count and then
 * each constraint; a constraint writes its type byte, its name part and the body of its class, and
 * the static ReadFromStream uses the type byte to pick the class that reads the rest. No body
 * length is stored, so each WriteBody and its ReadBody must handle the same fields in the same
 * order and at the same widths. Each kind of read passes its own error item, so a failure tells
 * which part of the stream was bad.
 */
#include "engine/storage/ConstraintDef.h"

#include "engine/common/Exception.h"

namespace engine {

namespace {

constexpr const TTesNativeError& ReadConstraintCount = native::N10343;
constexpr const TTesNativeError& ReadConstraintType = native::N10344;
constexpr TTesNamePartItems ConstraintNameItems{native::N10345, native::N10346, native::N10347};
// Pointers, because an array cannot hold references; the order is first slot, table, subject, as
// in ReadNamesAndIds.
constexpr const TTesNativeError* ReadSlotIDs[3] = {&native::N10348, &native::N10349, &native::N10350};
constexpr const TTesNativeError& ReadShortSlotLength = native::N10351;
constexpr const TTesNativeError& ReadShortSlotBytes = native::N10352;
constexpr const TTesNativeError& ReadWideSlotLength = native::N10353;
constexpr const TTesNativeError& ReadWideSlotBytes = native::N10354;
constexpr const TTesNativeError& ReadColumnCount = native::N10355;
constexpr const TTesNativeError& ReadColumnFieldID = native::N10356;
constexpr const TTesNativeError& ReadColumnNameLength = native::N10357;
constexpr const TTesNativeError& ReadColumnName = native::N10358;
constexpr const TTesNativeError& WriteConstraintName = native::N10359;
constexpr const TTesNativeError& WriteSlotName = native::N10360;
constexpr const TTesNativeError& WriteColumnName = native::N10361;
constexpr TTesValueFormItems MinValueItems{native::N30303, native::N30304, native::N30305, native::N30306};
constexpr TTesValueFormItems MaxValueItems{native::N30307, native::N30308, native::N30309, native::N30310};

// A name as N = L + 1 followed by L and the characters; N is one byte or four.
void WriteCountedName(TTesMetaStreamWriter& writer, const std::string& name, bool wideLength,
                      const TTesNativeError& tooLong) {
  // The one-byte N leaves room for 254 characters only.
  const size_t limit = wideLength ? MaxMetaNameLength : MaxMetaNameLength - 1;
  // Checked before anything is written, because the cast below would wrap a one-byte N: 255
  // characters would give N = 256, stored as 0.
  if (name.size() > limit) writer.Fail(tooLong, name.size() + 1);
  const auto counted = static_cast<uint32_t>(name.size() + 1);
  if (wideLength) {
    writer.WriteU32(counted);
  } else {
    writer.WriteU8(static_cast<uint8_t>(counted));
  }
  writer.WriteShortString(name, tooLong);
}

// Inverse of WriteCountedName: takes N bytes, checks that the first one is N - 1 and returns the
// rest. N = 1 with L = 0 is a valid empty name.
std::string ReadCountedName(TTesMetaStreamReader& reader, bool wideLength, const TTesNativeError& lengthItem,
                            const TTesNativeError& bytesItem) {
  const uint32_t counted = wideLength ? reader.ReadU32(lengthItem) : reader.ReadU8(lengthItem);
  const std::string bytes = reader.ReadChars(counted, bytesItem);
  // N = 0 leaves no length byte to look at, so the empty case is tested first. The size given to
  // Fail is the one L calls for: N = 5 with L = 3 fails with 4, and N = 0 fails with 1.
  if (bytes.empty() || static_cast<uint8_t>(bytes[0]) != bytes.size() - 1) {
    reader.Fail(bytesItem, bytes.empty() ? 1 : static_cast<uint8_t>(bytes[0]) + size_t{1});
  }
  return bytes.substr(1);
}

}  // namespace

// Unlike ReadFromStream, this gives a foreign key an error of its own, apart from the one for
// numbers above 4.
std::unique_ptr<TTesConstraintDef> TTesConstraintDef::Create(uint8_t type) {
  switch (type) {
    case ctPrimary: return std::make_unique<TTesConstraintDefPrimary>();
    case ctForeignKey: RaiseTesError(native::N30040);
    case ctUnique: return std::make_unique<TTesConstraintDefUnique>();
    case ctNotNull: return std::make_unique<TTesConstraintDefNotNull>();
    case ctCheck: return std::make_unique<TTesConstraintDefCheck>();
    default: RaiseTesError(native::N30038);
  }
}

void TTesConstraintDef::WriteToStream(TTesMetaStreamWriter& writer) const {
  // The virtual ConstraintType supplies the byte, so what is written matches the class whose
  // WriteBody follows.
  writer.WriteU8(ConstraintType());
  WriteNamePart(writer, WriteConstraintName);
  WriteBody(writer);
}

// The object must exist before its name part and body can be read, as ReadBody is virtual. If
// either read throws, the unique_ptr frees the half-filled constraint.
std::unique_ptr<TTesConstraintDef> TTesConstraintDef::ReadFromStream(TTesMetaStreamReader& reader) {
  const uint8_t type = reader.ReadU8(ReadConstraintType);
  std::unique_ptr<TTesConstraintDef> constraint;
  switch (type) {
    case ctPrimary: constraint = std::make_unique<TTesConstraintDefPrimary>(); break;
    case ctUnique: constraint = std::make_unique<TTesConstraintDefUnique>(); break;
    case ctNotNull: constraint = std::make_unique<TTesConstraintDefNotNull>(); break;
    case ctCheck: constraint = std::make_unique<TTesConstraintDefCheck>(); break;
    // A stored foreign key (1) ends here too, with the same error as any other type it does not
    // know.
    default: RaiseTesError(native::N30316, type);
  }
  constraint->ReadNamePart(reader, ConstraintNameItems);
  constraint->ReadBody(reader);
  return constraint;
}

// All three ids come before the first name, so the two loops cannot be merged without changing the
// stored form. The array order is the stream order and must match ReadNamesAndIds.
void TTesConstraintDef::WriteNamesAndIds(TTesMetaStreamWriter& writer, bool wideLengths) const {
  const TTesConstraintName* names[3] = {&FFirstName, &FTableName, &FSubject};
  for (const TTesConstraintName* name : names) writer.WriteI32(name->ObjectID);
  for (const TTesConstraintName* name : names) WriteCountedName(writer, name->Name, wideLengths, WriteSlotName);
}

// wideLengths is not in the stream: the caller must pass what its WriteBody used, true for keys
// and false for not-null and check. Ids have an error item per slot, while the three names share
// one pair per width.
void TTesConstraintDef::ReadNamesAndIds(TTesMetaStreamReader& reader, bool wideLengths) {
  TTesConstraintName* names[3] = {&FFirstName, &FTableName, &FSubject};
  for (int i = 0; i < 3; ++i) names[i]->ObjectID = reader.ReadI32(*ReadSlotIDs[i]);
  for (TTesConstraintName* name : names) {
    name->Name = wideLengths ? ReadCountedName(reader, true, ReadWideSlotLength, ReadWideSlotBytes)
                             : ReadCountedName(reader, false, ReadShortSlotLength, ReadShortSlotBytes);
  }
}

std::string TTesConstraintDefKey::ColumnList() const {
  std::string list;
  for (const TTesConstraintColumn& column : FColumns) {
    // Puts the comma before each later name, so A and B give "A,B" with nothing to trim at the
    // end; no columns give an empty string.
    if (!list.empty()) list += ",";
    list += column.FieldName;
  }
  return list;
}

void TTesConstraintDefKey::WriteBody(TTesMetaStreamWriter& writer) const {
  WriteNamesAndIds(writer, true);
  writer.WriteU32(static_cast<uint32_t>(FColumns.size()));
  for (const TTesConstraintColumn& column : FColumns) {
    writer.WriteI32(column.FieldID);
    WriteCountedName(writer, column.FieldName, true, WriteColumnName);
  }
}

void TTesConstraintDefKey::ReadBody(TTesMetaStreamReader& reader) {
  ReadNamesAndIds(reader, true);
  const uint32_t count = reader.ReadU32(ReadColumnCount);
  // Drops earlier columns, so reading into a used object replaces them. The vector then grows one
  // column at a time, and no memory is reserved from the stored count.
  FColumns.clear();
  for (uint32_t i = 0; i < count; ++i) {
    TTesConstraintColumn column;
    column.FieldID = reader.ReadI32(ReadColumnFieldID);
    column.FieldName = ReadCountedName(reader, true, ReadColumnNameLength, ReadColumnName);
    FColumns.push_back(std::move(column));
  }
}

// Copies through the concrete class, so the names, ids and columns come along and a caller holding
// only the base type gets an independent object.
std::unique_ptr<TTesConstraintDef> TTesConstraintDefPrimary::Clone() const {
  return std::make_unique<TTesConstraintDefPrimary>(*this);
}

std::unique_ptr<TTesConstraintDef> TTesConstraintDefUnique::Clone() const {
  return std::make_unique<TTesConstraintDefUnique>(*this);
}

std::unique_ptr<TTesConstraintDef> TTesConstraintDefNotNull::Clone() const {
  return std::make_unique<TTesConstraintDefNotNull>(*this);
}

void TTesConstraintDefNotNull::WriteBody(TTesMetaStreamWriter& writer) const { WriteNamesAndIds(writer, false); }

void TTesConstraintDefNotNull::ReadBody(TTesMetaStreamReader& reader) { ReadNamesAndIds(reader, false); }

std::unique_ptr<TTesConstraintDef> TTesConstraintDefCheck::Clone() const {
  return std::make_unique<TTesConstraintDefCheck>(*this);
}

void TTesConstraintDefCheck::WriteBody(TTesMetaStreamWriter& writer) const {
  // The names and ids come first in the not-null form with one-byte lengths; the two bounds
  // follow, minimum before maximum, and ReadBody relies on that order.
  TTesConstraintDefNotNull::WriteBody(writer);
  writer.WriteValue(FMinValue);
  writer.WriteValue(FMaxValue);
}

void TTesConstraintDefCheck::ReadBody(TTesMetaStreamReader& reader) {
  TTesConstraintDefNotNull::ReadBody(reader);
  FMinValue = reader.ReadValue(MinValueItems);
  FMaxValue = reader.ReadValue(MaxValueItems);
}

void TTesConstraintDefs::WriteToStream(TTesMetaStreamWriter& writer) const {
  writer.WriteU32(static_cast<uint32_t>(Count()));
  for (int i = 0; i < Count(); ++i) (*this)[i].WriteToStream(writer);
}

// The old list is gone before the count is read, so a failure part way leaves only the constraints
// added so far, not the former ones.
void TTesConstraintDefs::ReadFromStream(TTesMetaStreamReader& reader) {
  Clear();
  const uint32_t count = reader.ReadU32(ReadConstraintCount);
  for (uint32_t i = 0; i < count; ++i) Add(TTesConstraintDef::ReadFromStream(reader));
}

}  // namespace engine
