#include "engine/storage/FileHeader.h"

#include <cstring>

#include "platform/core/ByteOrder.h"

namespace engine {

using namespace platform;

TTesFileHeader TTesFileHeader::Fresh(uint16_t pageSize, uint16_t extentPageCount, bool encrypted) {
  TTesFileHeader header;
  // Copies 16 bytes, leaving out the terminating zero of the constant. Page counts, commit counter
  // and state keep their member defaults.
  std::memcpy(header.Signature.data(), kTesSignature, kTesSignatureSize);
  header.PageSize = pageSize;
  header.ExtentPageCount = extentPageCount;
  header.Encrypted = encrypted ? 0xFF : 0;
  return header;
}

bool TTesFileHeader::SignatureMatches() const {
  return std::memcmp(Signature.data(), kTesSignature, kTesSignatureSize) == 0;
}

std::string TTesFileHeader::SignatureText() const {
  std::string text;
  for (uint8_t c : Signature) text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
  return text;
}

void TTesFileHeader::Encode(uint8_t* bytes) const {
  std::memset(bytes, 0, kSize);
  std::memcpy(bytes + kSignature, Signature.data(), kTesSignatureSize);
  WriteU16(bytes + kHeaderSize, HeaderSize);
  WriteF64(bytes + kVersion, Version);
  WriteU16(bytes + kPageSize, PageSize);
  WriteU16(bytes + kExtentPageCount, ExtentPageCount);
  WriteI32(bytes + kTotalPageCount, TotalPageCount);
  WriteI32(bytes + kHighestPage, HighestPage);
  WriteI32(bytes + kCommitCounter, CommitCounter);
  WriteU8(bytes + kState, State);
  WriteU8(bytes + kEncrypted, Encrypted);
  WriteU8(bytes + kFlags, Flags);
}

TTesFileHeader TTesFileHeader::Decode(const uint8_t* bytes) {
  TTesFileHeader header;
  std::memcpy(header.Signature.data(), bytes + kSignature, kTesSignatureSize);
  header.HeaderSize = ReadU16(bytes + kHeaderSize);
  header.Version = ReadF64(bytes + kVersion);
  header.PageSize = ReadU16(bytes + kPageSize);
  header.ExtentPageCount = ReadU16(bytes + kExtentPageCount);
  header.TotalPageCount = ReadI32(bytes + kTotalPageCount);
  header.HighestPage = ReadI32(bytes + kHighestPage);
  header.CommitCounter = ReadI32(bytes + kCommitCounter);
  header.State = ReadU8(bytes + kState);
  header.Encrypted = ReadU8(bytes + kEncrypted);
  header.Flags = ReadU8(bytes + kFlags);
  return header;
}

// The check block and its CRC are written as they stand; encrypting the block and computing the
// CRC must be done beforehand.
void TTesCryptoHeader::Encode(uint8_t* bytes) const {
  std::memset(bytes, 0, kSize);
  WriteU16(bytes + kHeaderSize, HeaderSize);
  WriteU8(bytes + kCipherNo, CipherNo);
  std::memcpy(bytes + kCheckBlock, CheckBlock.data(), kCheckBlockSize);
  WriteU32(bytes + kCheckCrc, CheckCrc);
}

TTesCryptoHeader TTesCryptoHeader::Decode(const uint8_t* bytes) {
  TTesCryptoHeader header;
  header.HeaderSize = ReadU16(bytes + kHeaderSize);
  header.CipherNo = ReadU8(bytes + kCipherNo);
  std::memcpy(header.CheckBlock.data(), bytes + kCheckBlock, kCheckBlockSize);
  header.CheckCrc = ReadU32(bytes + kCheckCrc);
  return header;
}

void TTesLockHeader::Encode(uint8_t* bytes) {
  std::memset(bytes, 0, kSize);
  // Bytes 3 and 4 of this image are the lock bytes 359 and 360 counted from the base, since the
  // header starts at 356.
  WriteU16(bytes, kSize);
}

uint16_t TTesLockHeader::DecodeSize(const uint8_t* bytes) { return ReadU16(bytes); }

}  // namespace engine
