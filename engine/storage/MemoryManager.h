// The engine allocator: page buffers and the engine's other long-lived blocks.
//
// Every block carries a header before the bytes handed out and a guard after
// them, so that a write past the end of a page buffer is caught when the block
// is checked or freed instead of silently damaging the heap:
//
//   offset  size  field
//   0       8     size of the caller's bytes
//   8       4     header magic  kHeaderMagic
//   12      4     reserved (keeps the caller's bytes 16-byte aligned)
//   16      n     the caller's bytes (zeroed on allocation)
//   16 + n  4     guard         kGuardMagic
//
// Freeing or checking a block whose guard was overwritten fails with 30137; a
// pointer whose header does not carry the magic (not one of ours, or freed) with
// 30001. A TTesMemoryBlock owns one block; its destructor frees without checking
// (a destructor cannot report), so owners that can report check first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

class TTesMemoryManager {
 public:
  static constexpr uint32_t kHeaderMagic = 0x4D534554;  // "TESM"
  static constexpr uint32_t kGuardMagic = 0x44524147;   // "GARD"

  // A zeroed block of size bytes; 30286 for 0.
  static uint8_t* GetMem(size_t size);
  // Checks, then frees; nullptr is ignored.
  static void FreeMem(uint8_t* block);
  // 30001 for a block that is not ours, 30137 for an overwritten guard.
  static void CheckMem(const uint8_t* block);
  static size_t BlockSize(const uint8_t* block);

 private:
  friend class TTesMemoryBlock;
  static void FreeUnchecked(uint8_t* block) noexcept;
};

// Owns one block of the engine allocator.
class TTesMemoryBlock {
 public:
  TTesMemoryBlock() = default;
  explicit TTesMemoryBlock(size_t size) : FData(TTesMemoryManager::GetMem(size)) {}
  TTesMemoryBlock(const TTesMemoryBlock&) = delete;
  TTesMemoryBlock& operator=(const TTesMemoryBlock&) = delete;
  TTesMemoryBlock(TTesMemoryBlock&& other) noexcept : FData(other.FData) { other.FData = nullptr; }
  TTesMemoryBlock& operator=(TTesMemoryBlock&& other) noexcept;
  ~TTesMemoryBlock() { TTesMemoryManager::FreeUnchecked(FData); }

  uint8_t* get() const { return FData; }
  // Checks the block (30001, 30137) without freeing it.
  void Check() const { TTesMemoryManager::CheckMem(FData); }
  // Checks, then frees; the block is empty afterwards even when the check fails.
  void Free();

 private:
  uint8_t* FData = nullptr;
};

}  // namespace engine
