// The 40-byte header at the start of every database page, and the page types.
//
//   0   4  page magic "TESP"
//   4   4  page version (signed): random in [0, 0x3FFFFFFF) at creation, one up
//          before every write, 0x7FFFFFFF on a freed page
//   8   2  page type (below)
//   10  4  next page of an internal file's chain, -1 = none
//   14  4  CRC of the plain data area (encrypted pages only)
//   18  2  reserved, zero
//   20  1  cipher number the data area was encrypted with
//   21  1  reserved, zero
//   22  4  owning table id on record pages, -1 elsewhere
//   26  4  reserved, -1
//   30 10  reserved, zero
//
// The header is never encrypted. This unit is the one place its bytes are
// encoded and decoded; callers pass the page's buffer.
#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

enum TTesPageType : uint16_t {
  ptUnknown = 0,
  ptEmpty = 1,
  ptEAM = 2,
  ptPFS = 3,
  ptFileSystemDirectory = 4,
  ptActiveSessionList = 5,
  ptTableList = 6,
  ptTableLocks = 7,
  ptTableMetaData = 8,
  ptTableMostUpdated = 9,
  ptTableRecord = 10,
  ptTableBlob = 11,
  ptTableIndex = 12,
};

// Passed as the expected type when any type will do.
inline constexpr int kTesAnyPageType = 255;

// The page type's name used in messages; a number above 12 raises 30382.
std::string_view PageTypeName(int pageType);

class TTesPageHeader {
 public:
  static constexpr int kSize = 40;
  static constexpr int kMagic = 0;
  static constexpr int kVersion = 4;
  static constexpr int kType = 8;
  static constexpr int kNextPage = 10;
  static constexpr int kDataCrc = 14;
  static constexpr int kCipherNo = 20;
  static constexpr int kTableId = 22;
  static constexpr int kReserved26 = 26;

  static constexpr int32_t kFreedVersion = 0x7FFFFFFF;
  // Versions of a new page are drawn from [0, kCreationVersionLimit).
  static constexpr int32_t kCreationVersionLimit = 0x3FFFFFFF;
  // A written page never carries this version or one above it.
  static constexpr int32_t kVersionWrap = 0x7FFFFFFD;

  // Writes a new page's header: magic, version, type, no next page, table -1.
  static void Initialise(uint8_t* page, uint16_t type, int32_t version);

  static bool HasMagic(const uint8_t* page);
  static int32_t Version(const uint8_t* page);
  static void SetVersion(uint8_t* page, int32_t version);
  // The version a page carries after its next write.
  static int32_t NextVersion(int32_t version);
  static uint16_t Type(const uint8_t* page);
  static void SetType(uint8_t* page, uint16_t type);
  static int32_t NextPage(const uint8_t* page);
  static void SetNextPage(uint8_t* page, int32_t next);
  static uint32_t DataCrc(const uint8_t* page);
  static void SetDataCrc(uint8_t* page, uint32_t crc);
  static uint8_t CipherNo(const uint8_t* page);
  static void SetCipherNo(uint8_t* page, uint8_t cipherNo);
  static int32_t TableId(const uint8_t* page);
  static void SetTableId(uint8_t* page, int32_t tableId);
};

}  // namespace engine
