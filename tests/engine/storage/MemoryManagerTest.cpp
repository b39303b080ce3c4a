#include "engine/storage/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <functional>

#include "engine/common/Exception.h"
#include "engine/storage/DiskPageManager.h"
#include "engine/storage/Page.h"
#include "engine/storage/SortedPageList.h"
#include "tests/support/TesErrors.h"

namespace engine {
namespace {

using testing::NativeOf;
TEST(TTesMemoryManager, BlocksAreZeroedSizedAndRefuseZeroBytes) {
  TTesMemoryBlock block(100);
  for (size_t i = 0; i < 100; ++i) ASSERT_EQ(block.get()[i], 0) << i;
  EXPECT_EQ(TTesMemoryManager::BlockSize(block.get()), 100u);
  EXPECT_EQ(NativeOf([] { TTesMemoryManager::GetMem(0); }), 30286);
  EXPECT_EQ(NativeOf([&] { block.Free(); }), 0);
  EXPECT_EQ(block.get(), nullptr);
}

// Page buffers freed are kept for the next ones: a kept block comes back zeroed,
// guarded and sized like a new one, and freeing it twice is still refused.
TEST(TTesMemoryManager, AReusedPageBufferIsLikeANewOne) {
  std::vector<uint8_t*> blocks;
  for (int i = 0; i < 4; ++i) {
    uint8_t* data = TTesMemoryManager::GetMem(4096);
    std::memset(data, 0x5A, 4096);
    blocks.push_back(data);
  }
  [[maybe_unused]] uint8_t* const freed = blocks.back();
  for (uint8_t* data : blocks) TTesMemoryManager::FreeMem(data);
#ifndef ZINDO_SANITIZED
  // Kept, not given back: its cleared header still refuses a second free (the
  // sanitizers free every block, and catch a second free themselves).
  EXPECT_EQ(NativeOf([&] { TTesMemoryManager::FreeMem(freed); }), 30001);
#endif
  for (int i = 0; i < 4; ++i) {
    TTesMemoryBlock block(4096);
    for (size_t b = 0; b < 4096; ++b) ASSERT_EQ(block.get()[b], 0) << b;
    EXPECT_EQ(TTesMemoryManager::BlockSize(block.get()), 4096u);
    block.get()[4096] = 0xAA;  // the guard is in place again
    EXPECT_EQ(NativeOf([&] { block.Check(); }), 30137);
    block.get()[4096] = static_cast<uint8_t>(TTesMemoryManager::kGuardMagic & 0xFF);
  }
  // Another size next to the kept one.
  TTesMemoryBlock other(8192);
  EXPECT_EQ(TTesMemoryManager::BlockSize(other.get()), 8192u);
}

TEST(TTesMemoryManager, AWritePastTheEndIsCaughtAndTheBlockStillFreed) {
  TTesMemoryBlock block(16);
  block.get()[16] = 0xAA;  // the first byte of the guard
  EXPECT_EQ(NativeOf([&] { block.Check(); }), 30137);
  EXPECT_EQ(NativeOf([&] { block.Free(); }), 30137);
  EXPECT_EQ(block.get(), nullptr);  // freed all the same: no leak under the leak checker
}

TEST(TTesMemoryManager, ABlockWithoutOurHeaderIsRefusedAndNotFreed) {
  uint8_t* data = TTesMemoryManager::GetMem(8);
  uint8_t saved = data[-8];
  data[-8] ^= 0xFF;  // damage the header magic
  EXPECT_EQ(NativeOf([&] { TTesMemoryManager::FreeMem(data); }), 30001);
  // The refused call left the block alone, so with its header repaired it can be freed normally.
  data[-8] = saved;
  EXPECT_EQ(NativeOf([&] { TTesMemoryManager::FreeMem(data); }), 0);
}

TEST(TTesMemoryManager, APageWrittenPastItsBufferIsCaughtWhenTheCacheDropsIt) {
  TTesDiskPageManager owner;
  TTesSortedPageList list;
  TTesPage& page = list.Insert(std::make_unique<TTesPage>(owner, 7, 64));
  page.Buffer()[64] = 1;
  EXPECT_EQ(NativeOf([&] { list.Delete(7); }), 30137);
  EXPECT_NE(list.Find(7), nullptr);  // still held, so the list stays consistent
  // The guard starts with the low byte of its magic number. Putting that byte back makes the guard
  // whole, and the same Delete now succeeds.
  page.Buffer()[64] = static_cast<uint8_t>(TTesMemoryManager::kGuardMagic & 0xFF);
  EXPECT_EQ(NativeOf([&] { list.Delete(7); }), 0);
  EXPECT_EQ(list.Find(7), nullptr);
}

}  // namespace
}  // namespace engine
