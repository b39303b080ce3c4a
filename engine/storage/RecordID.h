// The identifier of a table row, and record numbers.
//
// A RecordID names a row for its whole life: the record page that holds it and the
// slot on that page. Its 6-byte form (bookmarks, index entries):
//
//   0  4  page number (signed)
//   4  2  slot (unsigned)
//
// Identifiers order by page number, then slot. The record number of an identifier
// is page x N + slot, N being the records per page of its table; record bitmaps
// are sized and indexed by it.
#pragma once

#include <compare>
#include <cstdint>

namespace engine {

struct TTesRecordID {
  static constexpr int kSize = 6;
  static constexpr int kPageNo = 0;
  static constexpr int kSlot = 4;

  int32_t PageNo = -1;
  uint16_t Slot = 0;

  bool IsNone() const { return PageNo == -1; }

  void WriteTo(uint8_t* bytes) const;
  static TTesRecordID ReadFrom(const uint8_t* bytes);
  // The names the index trees use for the same 6 bytes.
  void Encode(uint8_t* bytes) const { WriteTo(bytes); }
  static TTesRecordID Decode(const uint8_t* bytes) { return ReadFrom(bytes); }

  // page x recordsPerPage + slot; 64-bit, so that no page number overflows it.
  int64_t RecordNumber(int32_t recordsPerPage) const;
  static TTesRecordID FromRecordNumber(int64_t recordNumber, int32_t recordsPerPage);

  friend bool operator==(const TTesRecordID&, const TTesRecordID&) = default;
  friend std::strong_ordering operator<=>(const TTesRecordID& a, const TTesRecordID& b) {
    if (auto byPage = a.PageNo <=> b.PageNo; byPage != 0) return byPage;
    return a.Slot <=> b.Slot;
  }
};

// -1, 0 or 1, as the record manager answers CompareRecordIDs.
int CompareRecordIDs(const TTesRecordID& a, const TTesRecordID& b);

}  // namespace engine
