#include "engine/storage/MemoryManager.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine/common/Exception.h"
#include "platform/core/ByteOrder.h"

namespace engine {

namespace {

constexpr size_t kSizeOffset = 0;
constexpr size_t kMagicOffset = 8;
constexpr size_t kHeaderSize = 16;
constexpr size_t kGuardSize = 4;

uint8_t* Base(const uint8_t* block) { return const_cast<uint8_t*>(block) - kHeaderSize; }

// Freed blocks of one size (the first page-sized block freed in the thread) are
// kept for the next request of that size: page buffers come and go by the
// thousand in a long transaction, and a kept block is warm and already mapped.
// Under the sanitizers every block is really freed, so that a use after free
// is still caught.
constexpr size_t kSmallestPooled = 256;
constexpr size_t kLargestPooled = 65536;
constexpr size_t kMostPooled = 256;

struct TBlockPool {
  size_t Size = 0;
  std::vector<uint8_t*> Bases;
  ~TBlockPool() {
    for (uint8_t* base : Bases) std::free(base);
  }
};

TBlockPool& Pool() {
  thread_local TBlockPool pool;
  return pool;
}

bool Pooled([[maybe_unused]] size_t size) {
#ifdef ZINDO_SANITIZED
  return false;
#else
  return size >= kSmallestPooled && size <= kLargestPooled;
#endif
}

}  // namespace

uint8_t* TTesMemoryManager::GetMem(size_t size) {
  if (size == 0) RaiseTesError(native::N30286);
  if (size > SIZE_MAX - kHeaderSize - kGuardSize) throw std::bad_alloc();
  uint8_t* base = nullptr;
  if (Pooled(size)) {
    TBlockPool& pool = Pool();
    if (pool.Size == size && !pool.Bases.empty()) {
      base = pool.Bases.back();
      pool.Bases.pop_back();
      std::memset(base, 0, kHeaderSize + size + kGuardSize);
    }
  }
  if (base == nullptr) base = static_cast<uint8_t*>(std::calloc(1, kHeaderSize + size + kGuardSize));
  if (base == nullptr) throw std::bad_alloc();
  platform::WriteU64(base + kSizeOffset, size);
  platform::WriteU32(base + kMagicOffset, kHeaderMagic);
  platform::WriteU32(base + kHeaderSize + size, kGuardMagic);
  return base + kHeaderSize;
}

void TTesMemoryManager::CheckMem(const uint8_t* block) {
  if (block == nullptr) RaiseTesError(native::N30001);
  const uint8_t* base = Base(block);
  if (platform::ReadU32(base + kMagicOffset) != kHeaderMagic) RaiseTesError(native::N30001);
  size_t size = platform::ReadU64(base + kSizeOffset);
  if (platform::ReadU32(block + size) != kGuardMagic) RaiseTesError(native::N30137);
}

size_t TTesMemoryManager::BlockSize(const uint8_t* block) {
  CheckMem(block);
  return platform::ReadU64(Base(block) + kSizeOffset);
}

void TTesMemoryManager::FreeMem(uint8_t* block) {
  if (block == nullptr) return;
  CheckMem(block);
  FreeUnchecked(block);
}

void TTesMemoryManager::FreeUnchecked(uint8_t* block) noexcept {
  if (block == nullptr) return;
  uint8_t* base = Base(block);
  // Clear the magic so that a second free of the same block reads as foreign.
  platform::WriteU32(base + kMagicOffset, 0);
  const size_t size = platform::ReadU64(base + kSizeOffset);
  if (Pooled(size)) {
    TBlockPool& pool = Pool();
    if (pool.Bases.empty() && pool.Size != size) pool.Size = size;
    if (pool.Size == size && pool.Bases.size() < kMostPooled) {
      try {
        pool.Bases.push_back(base);
        return;
      } catch (...) {
        // No room to keep it: freed below.
      }
    }
  }
  std::free(base);
}

TTesMemoryBlock& TTesMemoryBlock::operator=(TTesMemoryBlock&& other) noexcept {
  if (this != &other) {
    TTesMemoryManager::FreeUnchecked(FData);
    FData = other.FData;
    other.FData = nullptr;
  }
  return *this;
}

void TTesMemoryBlock::Free() {
  uint8_t* data = FData;
  FData = nullptr;
  if (data == nullptr) return;
  // A block without our header is not freed: it is not ours, or freed already.
  if (platform::ReadU32(Base(data) + kMagicOffset) != TTesMemoryManager::kHeaderMagic) {
    RaiseTesError(native::N30001);
  }
  bool overrun =
      platform::ReadU32(data + platform::ReadU64(Base(data) + kSizeOffset)) != TTesMemoryManager::kGuardMagic;
  TTesMemoryManager::FreeUnchecked(data);
  if (overrun) RaiseTesError(native::N30137);
}

}  // namespace engine
