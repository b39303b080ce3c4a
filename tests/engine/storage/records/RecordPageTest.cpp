/*
 * Exercises the arithmetic and bitmap handling of a record page: how many records fit, where a
 * slot lies, which slots are used and whether the page is a live one of a given table. The view
 * works directly on the caller's buffer, so the tests can check the raw bytes after a call. Behind
 * the 40-byte header come the slot bitmap and then the fixed-size slots.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "engine/common/Exception.h"
#include "engine/storage/PageHeader.h"
#include "engine/storage/RecordPage.h"
#include "tests/support/TesErrors.h"

namespace engine {
namespace {

using testing::NativeOf;
TEST(RecordPage, RecordsPerPageAtTheBoundaries) {
  struct TCase {
    int32_t DataSize, RecordSize, Expected;
  };
  // D = 4096 - 40 = 4056: N = trunc(4055 / (R + 0.125)).
  const TCase cases[] = {
      {4056, 1617, 2},  // the Contacts table
      {4056, 2027, 2}, {4056, 2028, 1}, {4056, 4054, 1}, {4056, 4055, 0}, {4056, 5000, 0},   {4056, 1, 3604},
      {4056, 8, 499},  {216, 26, 8},    {216, 27, 7},    {2, 1, 0},       {65495, 1, 58216},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "D=" << c.DataSize << " R=" << c.RecordSize);
    EXPECT_EQ(TTesRecordPage::RecordsPerPage(c.DataSize, c.RecordSize), c.Expected);
    const int32_t n = TTesRecordPage::RecordsPerPage(c.DataSize, c.RecordSize);
    // Always fits, and one more would not.
    EXPECT_LE(TTesRecordPage::BitmapSize(n) + n * c.RecordSize, c.DataSize);
    // The limit is D - 1 because a record filling the area to its last byte is not counted: D =
    // 4056 with R = 4055 needs 1 + 4055 bytes and gives 0.
    EXPECT_GT(TTesRecordPage::BitmapSize(n + 1) + (n + 1) * c.RecordSize, c.DataSize - 1);
    EXPECT_EQ(n, static_cast<int32_t>(std::trunc((c.DataSize - 1) / (c.RecordSize + 0.125))));
  }
}

TEST(RecordPage, SlotBitmapAndSlotPositionsByHand) {
  std::vector<uint8_t> page(40 + 64, 0);
  // N = 10 slots of 4 bytes: bitmap 2 bytes, slot s at data offset 2 + 4 s.
  TTesRecordPage view(page.data(), 64, 10, 4);
  // Slot s is bit s % 8 of byte s / 8, so slots 0 and 3 make 0x01 + 0x08 = 0x09 and slot 9 makes
  // 0x02 in the next byte.
  for (int32_t slot : {0, 3, 9}) view.SetSlotUsed(slot, true);
  EXPECT_EQ(page[40], 0x09);
  EXPECT_EQ(page[41], 0x02);
  EXPECT_EQ(view.Slot(0), page.data() + 42);
  EXPECT_EQ(view.Slot(9), page.data() + 40 + 2 + 36);
  EXPECT_EQ(view.UsedCount(), 3);
  EXPECT_EQ(view.FirstFreeSlot(), 1);

  struct TCase {
    int32_t From, Next, Prior;
  };
  // Both searches include the starting slot, accept a start just outside 0 to 9, and return -1
  // when nothing is found.
  const TCase moves[] = {{0, 0, 0}, {1, 3, 0}, {4, 9, 3}, {9, 9, 9}, {10, -1, 9}, {-1, 0, -1}};
  for (const TCase& c : moves) {
    SCOPED_TRACE(c.From);
    EXPECT_EQ(view.NextUsed(c.From), c.Next);
    EXPECT_EQ(view.PriorUsed(c.From), c.Prior);
  }
  EXPECT_EQ(view.UsedSlotAt(0), 0);
  EXPECT_EQ(view.UsedSlotAt(2), 9);
  EXPECT_EQ(view.UsedSlotAt(3), -1);
  // The slot itself is not counted, which makes this the inverse of UsedSlotAt: position 2 is slot
  // 9, and two used slots precede slot 9.
  EXPECT_EQ(view.UsedBefore(9), 2);
  EXPECT_EQ(view.UsedBefore(0), 0);

  view.SetSlotUsed(0, false);
  EXPECT_EQ(page[40], 0x08);
  for (int32_t s = 0; s < 10; ++s) view.SetSlotUsed(s, true);
  EXPECT_EQ(view.FirstFreeSlot(), -1);
  EXPECT_EQ(page[41], 0x03) << "bits past N stay clear";
}

TEST(RecordPage, SlotsThatDoNotFitFailWith20140) {
  std::vector<uint8_t> page(40 + 64, 0);
  EXPECT_EQ(NativeOf([&] { TTesRecordPage view(page.data(), 64, 16, 4); }), 20140);  // 2 + 64 > 64
  EXPECT_EQ(NativeOf([&] { TTesRecordPage view(page.data(), 64, 15, 4); }), 0);      // 2 + 60
  EXPECT_EQ(NativeOf([&] { TTesRecordPage view(page.data(), 64, 0, 4); }), 20140);
}

TEST(RecordPage, LiveRecordPageOfThisTableOnly) {
  std::vector<uint8_t> page(4096, 0);
  TTesPageHeader::Initialise(page.data(), ptTableRecord, 17);
  TTesRecordPage::SetOwner(page.data(), 42);
  EXPECT_TRUE(TTesRecordPage::IsLiveRecordPage(page.data(), 42));
  EXPECT_FALSE(TTesRecordPage::IsLiveRecordPage(page.data(), 43));
  TTesPageHeader::SetType(page.data(), ptTableIndex);
  EXPECT_FALSE(TTesRecordPage::IsLiveRecordPage(page.data(), 42));
  // Restores the type first, so the freed version alone must make the page fail the check.
  TTesPageHeader::SetType(page.data(), ptTableRecord);
  TTesPageHeader::SetVersion(page.data(), TTesPageHeader::kFreedVersion);
  EXPECT_FALSE(TTesRecordPage::IsLiveRecordPage(page.data(), 42));
}

}  // namespace
}  // namespace engine
