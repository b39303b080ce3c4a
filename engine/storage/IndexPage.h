// The data area of an index page ("TableIndex Page", type 12), after the 40-byte
// page header:
//
//   0   1  root flag: 1 on the root page
//   1   1  leaf flag: 1 on leaf pages
//   2   4  previous page on the same level, -1 = none
//   6   4  next page on the same level, -1 = none
//   10  1  1 on a root created empty, else 0
//   11  1  reserved, 0
//   12  2  key size K in bytes
//   14  2  entry count
//   16  2  extra header bytes, 0
//   18  n x E entries back to back: E = K + 4 on inner pages (key, child page),
//           K + data size on leaves (key, then the leaf data)
//
// This unit is the one place these bytes are encoded and decoded.
#pragma once

#include <cstdint>

#include "engine/storage/PageHeader.h"
#include "platform/core/ByteOrder.h"

namespace engine {

class TTesIndexPage {
 public:
  static constexpr int kRoot = 0;
  static constexpr int kLeaf = 1;
  static constexpr int kPrevious = 2;
  static constexpr int kNext = 6;
  static constexpr int kCreatedEmpty = 10;
  static constexpr int kKeySize = 12;
  static constexpr int kCount = 14;
  static constexpr int kExtra = 16;
  static constexpr int kEntries = 18;
  static constexpr int kChildSize = 4;

  // page: the whole page buffer; pageSize its size.
  TTesIndexPage(uint8_t* page, uint32_t pageSize) : FData(page + TTesPageHeader::kSize), FPageSize(pageSize) {}

  // Clears the data area and writes an empty page's header.
  void Initialise(bool root, bool leaf, uint16_t keySize, bool createdEmpty);

  bool IsRoot() const { return FData[kRoot] == 1; }
  void SetRoot(bool root) { FData[kRoot] = root ? 1 : 0; }
  bool IsLeaf() const { return FData[kLeaf] == 1; }
  void SetLeaf(bool leaf) { FData[kLeaf] = leaf ? 1 : 0; }
  int32_t Previous() const { return platform::ReadI32(FData + kPrevious); }
  void SetPrevious(int32_t pageNo) { platform::WriteI32(FData + kPrevious, pageNo); }
  int32_t Next() const { return platform::ReadI32(FData + kNext); }
  void SetNext(int32_t pageNo) { platform::WriteI32(FData + kNext, pageNo); }
  bool CreatedEmpty() const { return FData[kCreatedEmpty] == 1; }
  void SetCreatedEmpty(bool value) { FData[kCreatedEmpty] = value ? 1 : 0; }
  uint16_t KeySize() const { return platform::ReadU16(FData + kKeySize); }
  uint16_t Count() const { return platform::ReadU16(FData + kCount); }
  void SetCount(uint16_t count) { platform::WriteU16(FData + kCount, count); }

  uint8_t* Entries() { return FData + kEntries; }
  const uint8_t* Entries() const { return FData + kEntries; }
  uint8_t* Entry(int index, int entrySize) { return Entries() + index * entrySize; }
  const uint8_t* Entry(int index, int entrySize) const { return Entries() + index * entrySize; }

  // Bytes of the data area: PageSize - 40.
  uint32_t DataSize() const { return FPageSize - TTesPageHeader::kSize; }
  // Entries of size e that fit.
  int Capacity(int entrySize) const { return static_cast<int>((DataSize() - kEntries) / entrySize); }

 private:
  uint8_t* FData;
  uint32_t FPageSize;
};

}  // namespace engine
