// The fixed headers at the start of a database file.
//
// A database may sit behind other bytes in its file; every offset here is from
// the base offset where its signature was found. Layout from the base:
//
//   0    76   file header
//   76   280  password-check header
//   356  20   lock header (lock targets only: tables lock 359, database lock 360,
//             access lock 361, pending-writer lock 362)
//   376  4    object-id counter, signed 32-bit (its first byte is the object-id lock)
//   380  ...  pages, page n at 380 + n x PageSize
//
// File header:                      Password-check header:
//   0  16  "TESSARALDATABASE"         0    2    size of this header, 280
//   16  2  size of this header, 76    2    1    cipher number, 0 = none
//   18  8  format version, double     3    1    reserved
//   26  2  PageSize                   4    256  check block, encrypted
//   28  2  ExtentPageCount            260  4    CRC of the plain check block
//   30  4  total page count           264  16   reserved
//   34  4  highest page in use, -1
//   38  4  commit counter           Lock header:
//   42  1  state, 2 = consistent,     0    2    size of this header, 20
//          1 = commit being written   2    18   zero
//   43  1  encrypted flag
//   44  1  flags: bit 0 = pages may have been taken from free space by a
//          transaction that never committed (older files: 0)
//   45 31  reserved
//
// This unit is the one place these bytes are encoded and decoded.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace engine {

inline constexpr char kTesSignature[] = "TESSARALDATABASE";
inline constexpr int kTesSignatureSize = 16;
inline constexpr double kTesFormatVersion = 5.18;
inline constexpr double kTesOldestSoundVersion = 2.99;

inline constexpr uint8_t kTesStateConsistent = 2;
inline constexpr uint8_t kTesStateCommitting = 1;

inline constexpr uint16_t kTesDefaultPageSize = 4096;
inline constexpr uint16_t kTesDefaultExtentPageCount = 8;

struct TTesFileLayout {
  static constexpr int kFileHeaderSize = 76;
  static constexpr int kCryptoHeaderSize = 280;
  static constexpr int kLockHeaderSize = 20;
  static constexpr int kObjectIdSize = 4;
  static constexpr int kFileHeaderOffset = 0;
  static constexpr int kCryptoHeaderOffset = 76;
  static constexpr int kLockHeaderOffset = 356;
  static constexpr int kObjectIdOffset = 376;
  static constexpr int kFirstPageOffset = 380;
  // Lock bytes, from the base.
  static constexpr int kTablesLockByte = 359;
  static constexpr int kDatabaseLockByte = 360;
  // Readers of a file others may change hold it shared, its writers exclusive
  // (DiskPageManager.h); a writer waiting for the readers holds the pending byte,
  // which new readers pass only shared.
  static constexpr int kAccessLockByte = 361;
  static constexpr int kPendingLockByte = 362;
  static constexpr int kObjectIdLockByte = 376;
};

class TTesFileHeader {
 public:
  static constexpr int kSize = TTesFileLayout::kFileHeaderSize;
  static constexpr int kSignature = 0;
  static constexpr int kHeaderSize = 16;
  static constexpr int kVersion = 18;
  static constexpr int kPageSize = 26;
  static constexpr int kExtentPageCount = 28;
  static constexpr int kTotalPageCount = 30;
  static constexpr int kHighestPage = 34;
  static constexpr int kCommitCounter = 38;
  static constexpr int kState = 42;
  static constexpr int kEncrypted = 43;
  static constexpr int kFlags = 44;
  // Set before a transaction first takes a page from free space (and on the
  // device before the maps say so), cleared by a commit or rollback after which
  // no transaction holds taken pages: while it is set, the next opener that is
  // alone with the file returns the pages that nothing committed to free space.
  static constexpr uint8_t kFlagPagesTaken = 0x01;

  std::array<uint8_t, kTesSignatureSize> Signature{};
  uint16_t HeaderSize = kSize;
  double Version = kTesFormatVersion;
  uint16_t PageSize = kTesDefaultPageSize;
  uint16_t ExtentPageCount = kTesDefaultExtentPageCount;
  int32_t TotalPageCount = 0;
  int32_t HighestPage = -1;
  int32_t CommitCounter = 0;
  uint8_t State = kTesStateConsistent;
  uint8_t Encrypted = 0;
  uint8_t Flags = 0;

  // A header as a new file gets it.
  static TTesFileHeader Fresh(uint16_t pageSize, uint16_t extentPageCount, bool encrypted);

  bool SignatureMatches() const;
  // The 16 signature bytes as text, bytes outside printable ASCII shown as '.'.
  std::string SignatureText() const;
  bool IsEncrypted() const { return Encrypted != 0; }

  void Encode(uint8_t* bytes) const;  // kSize bytes
  static TTesFileHeader Decode(const uint8_t* bytes);

  bool operator==(const TTesFileHeader&) const = default;
};

class TTesCryptoHeader {
 public:
  static constexpr int kSize = TTesFileLayout::kCryptoHeaderSize;
  static constexpr int kHeaderSize = 0;
  static constexpr int kCipherNo = 2;
  static constexpr int kCheckBlock = 4;
  static constexpr int kCheckBlockSize = 256;
  static constexpr int kCheckCrc = 260;

  uint16_t HeaderSize = kSize;
  uint8_t CipherNo = 0;
  std::array<uint8_t, kCheckBlockSize> CheckBlock{};
  uint32_t CheckCrc = 0;

  void Encode(uint8_t* bytes) const;  // kSize bytes
  static TTesCryptoHeader Decode(const uint8_t* bytes);
};

// The lock header holds nothing but its size.
struct TTesLockHeader {
  static constexpr int kSize = TTesFileLayout::kLockHeaderSize;
  static void Encode(uint8_t* bytes);  // kSize bytes
  static uint16_t DecodeSize(const uint8_t* bytes);
};

}  // namespace engine
