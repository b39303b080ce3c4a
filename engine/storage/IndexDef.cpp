/*
 * Builds index definitions and moves them to and from the metadata stream. The list writes a count
 * and then each index, which writes its own name, flags, root page and columns; reading follows
 * the same order item by item. Leaving out temporary indexes is the list's job, as a single index
 * writes itself whatever its Temporary flag says.
 */
#include "engine/storage/IndexDef.h"

namespace engine {

namespace {

constexpr const TTesNativeError& ReadIndexCount = native::N10219;
constexpr TTesNamePartItems IndexNameItems{native::N10220, native::N10221, native::N10222};
constexpr const TTesNativeError& ReadKind = native::N10223;
constexpr const TTesNativeError& ReadUnique = native::N10224;
constexpr const TTesNativeError& ReadPrimary = native::N10225;
constexpr const TTesNativeError& ReadColumnCount = native::N10226;
constexpr const TTesNativeError& ReadRootPage = native::N10227;
constexpr const TTesNativeError& ReadColumnNameLength = native::N10228;
constexpr const TTesNativeError& ReadColumnName = native::N10229;
constexpr const TTesNativeError& ReadDescending = native::N10230;
constexpr const TTesNativeError& ReadCaseInsensitive = native::N10231;
constexpr const TTesNativeError& ReadLengthLimit = native::N10232;
constexpr const TTesNativeError& WriteIndexName = native::N10233;
constexpr const TTesNativeError& WriteColumnName = native::N10234;

}  // namespace

TTesIndexColumn& TTesIndexDef::AddColumn(std::string fieldName, bool descending, bool caseInsensitive,
                                         int32_t lengthLimit) {
  // The returned reference holds only until the column vector changes again, because a later
  // push_back may move the elements.
  FColumns.push_back(TTesIndexColumn{std::move(fieldName), descending, caseInsensitive, lengthLimit});
  return FColumns.back();
}

void TTesIndexDef::WriteToStream(TTesMetaStreamWriter& writer) const {
  WriteNamePart(writer, WriteIndexName);
  writer.WriteU8(FKind);
  writer.WriteU8(FUnique ? 1 : 0);
  writer.WriteU8(FPrimary ? 1 : 0);
  writer.WriteU32(static_cast<uint32_t>(FColumns.size()));
  writer.WriteI32(FRootPage);
  for (const TTesIndexColumn& column : FColumns) {
    // The reader takes the name length from a single byte, so a column name can have at most 255
    // characters in the stream.
    writer.WriteShortString(column.FieldName, WriteColumnName);
    writer.WriteU8(column.Descending ? 1 : 0);
    writer.WriteU8(column.CaseInsensitive ? 1 : 0);
    writer.WriteI32(column.LengthLimit);
  }
}

void TTesIndexDef::ReadFromStream(TTesMetaStreamReader& reader) {
  ReadNamePart(reader, IndexNameItems);
  FKind = reader.ReadU8(ReadKind);
  FUnique = reader.ReadU8(ReadUnique) != 0;
  FPrimary = reader.ReadU8(ReadPrimary) != 0;
  const uint32_t columnCount = reader.ReadU32(ReadColumnCount);
  FRootPage = reader.ReadI32(ReadRootPage);
  // Stored indexes are permanent ones, so a reused object must lose its flag. Owner session and
  // change counter are left alone; in a list read they have their defaults because each index is a
  // new object.
  FTemporary = false;
  FColumns.clear();
  // No reserve: a damaged count must fail on its first missing column, not allocate.
  for (uint32_t i = 0; i < columnCount; ++i) {
    TTesIndexColumn column;
    const uint8_t length = reader.ReadU8(ReadColumnNameLength);
    column.FieldName = reader.ReadChars(length, ReadColumnName);
    column.Descending = reader.ReadU8(ReadDescending) != 0;
    column.CaseInsensitive = reader.ReadU8(ReadCaseInsensitive) != 0;
    column.LengthLimit = reader.ReadI32(ReadLengthLimit);
    FColumns.push_back(std::move(column));
  }
}

void TTesIndexDefs::WriteToStream(TTesMetaStreamWriter& writer) const {
  // The count precedes the indexes, so it takes a pass of its own. Both loops must apply the same
  // test: of three indexes with one temporary, the count is 2 and two follow.
  uint32_t stored = 0;
  for (int i = 0; i < Count(); ++i) stored += (*this)[i].Temporary() ? 0 : 1;
  writer.WriteU32(stored);
  for (int i = 0; i < Count(); ++i) {
    if (!(*this)[i].Temporary()) (*this)[i].WriteToStream(writer);
  }
}

void TTesIndexDefs::ReadFromStream(TTesMetaStreamReader& reader) {
  // Temporary indexes already in the list go as well. If a read fails later, the indexes completed
  // before it remain.
  Clear();
  const uint32_t count = reader.ReadU32(ReadIndexCount);
  for (uint32_t i = 0; i < count; ++i) {
    auto index = std::make_unique<TTesIndexDef>();
    index->ReadFromStream(reader);
    Add(std::move(index));
  }
}

}  // namespace engine
