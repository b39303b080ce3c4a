/*
 * Encodes and decodes the fixed fields at the front of a page buffer: the static accessors keep no
 * state and work straight on the caller's bytes at the header's offsets, so the buffer must hold
 * at least kSize bytes.
 */
#include "engine/storage/PageHeader.h"

#include <cstring>

#include "engine/common/Exception.h"
#include "platform/core/ByteOrder.h"

namespace engine {

using namespace platform;

std::string_view PageTypeName(int pageType) {
  static constexpr std::string_view kNames[] = {
      "Unknown Page",           "Empty Page",     "EAM Page",        "PFS Page",           "FileSystemDirectory Page",
      "ActiveSessionList Page", "TableList Page", "TableLocks Page", "TableMetaData Page", "TableMostUpdated Page",
      "TableRecord Page",       "TableBlob Page", "TableIndex Page",
  };
  // The table has 13 names, for types 0 to 12, so the check keeps the index inside it. Negative
  // numbers and kTesAnyPageType (255) raise 30382 too.
  if (pageType < 0 || pageType > ptTableIndex) RaiseTesError(native::N30382, pageType);
  return kNames[pageType];
}

void TTesPageHeader::Initialise(uint8_t* page, uint16_t type, int32_t version) {
  // Clearing comes first because the -1 fields are written over the zeros. CRC and cipher number
  // stay 0, and bytes from offset 40 on are untouched.
  std::memset(page, 0, kSize);
  std::memcpy(page + kMagic, "TESP", 4);
  WriteI32(page + kVersion, version);
  WriteU16(page + kType, type);
  WriteI32(page + kNextPage, -1);
  WriteI32(page + kTableId, -1);
  WriteI32(page + kReserved26, -1);
}

bool TTesPageHeader::HasMagic(const uint8_t* page) { return std::memcmp(page + kMagic, "TESP", 4) == 0; }
int32_t TTesPageHeader::Version(const uint8_t* page) { return ReadI32(page + kVersion); }
void TTesPageHeader::SetVersion(uint8_t* page, int32_t version) { WriteI32(page + kVersion, version); }

int32_t TTesPageHeader::NextVersion(int32_t version) {
  // Computed wide: a page read back as freed (0x7FFFFFFF) must not overflow.
  int64_t next = static_cast<int64_t>(version) + 1;
  // The version restarts at 0 before reaching the wrap value: 0x7FFFFFFB gives 0x7FFFFFFC, but
  // 0x7FFFFFFC gives 0. A freed page's 0x7FFFFFFF also gives 0, as does a negative version such as
  // -5.
  if (next >= kVersionWrap || next < 0) return 0;
  return static_cast<int32_t>(next);
}

uint16_t TTesPageHeader::Type(const uint8_t* page) { return ReadU16(page + kType); }
void TTesPageHeader::SetType(uint8_t* page, uint16_t type) { WriteU16(page + kType, type); }
int32_t TTesPageHeader::NextPage(const uint8_t* page) { return ReadI32(page + kNextPage); }
void TTesPageHeader::SetNextPage(uint8_t* page, int32_t next) { WriteI32(page + kNextPage, next); }
uint32_t TTesPageHeader::DataCrc(const uint8_t* page) { return ReadU32(page + kDataCrc); }
void TTesPageHeader::SetDataCrc(uint8_t* page, uint32_t crc) { WriteU32(page + kDataCrc, crc); }
uint8_t TTesPageHeader::CipherNo(const uint8_t* page) { return ReadU8(page + kCipherNo); }
void TTesPageHeader::SetCipherNo(uint8_t* page, uint8_t cipherNo) { WriteU8(page + kCipherNo, cipherNo); }
int32_t TTesPageHeader::TableId(const uint8_t* page) { return ReadI32(page + kTableId); }
void TTesPageHeader::SetTableId(uint8_t* page, int32_t tableId) { WriteI32(page + kTableId, tableId); }

}  // namespace engine
