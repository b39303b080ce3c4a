/*
 * Compresses a byte string by predicting each byte from the bytes before it, and restores it by
 * repeating the same predictions. PpmdEncode and PpmdDecode each build a model and a range coder
 * and handle one symbol at a time: the model finds the symbol's share of the current context's
 * frequencies, the coder narrows its interval to that share, and the model then adjusts its counts
 * and moves to the next context. Where a context lacks the symbol, an escape is coded and the
 * search goes on in its suffix context. The stream carries no model data, so both sides must use
 * the same order and memory size and make the same changes in the same sequence, including the
 * restarts when memory runs out.
 */
#include "engine/storage/blobs/PpmdCoder.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

// ---- constants of the model --------------------------------------------------------------------

constexpr int kMaxOrder = 64;
constexpr unsigned kIntBits = 7;
constexpr unsigned kPeriodBits = 7;
// One-state contexts code a yes/no choice with 14-bit probabilities; the coder's shift of FRange
// by 14 has to match this scale.
constexpr unsigned kBinScale = 1u << (kIntBits + kPeriodBits);
// A frequency is one byte and grows by 4 at a time, so it reaches 128 at most before Rescale
// halves it.
constexpr unsigned kMaxFreq = 124;
// One unit holds either a context or two 6-byte states, so n states take (n + 1) / 2 units.
constexpr uint32_t kUnitSize = 12;
// Size classes in units: 1 to 4 in steps of 1, 6 to 12 in steps of 2, 15 to 24 in steps of 3, and
// 28 to 128 in steps of 4.
constexpr unsigned kNumIndexes = 4 + 4 + 4 + 26;
constexpr uint32_t kTopValue = 1u << 24;

constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// The rounded step by which a binary probability moves. It keeps the probability off both ends:
// below 96 the mean is 0, so it stops falling at 95, and at 16352 the mean is 128, which cancels
// the 128 added on a hit. Neither outcome can therefore get an empty interval.
unsigned GetMean(unsigned prob) { return (prob + (1u << (kPeriodBits - 2))) >> kPeriodBits; }

// Secondary escape estimation: an adaptive escape count.
struct TSee {
  uint16_t Summ = 0;
  uint8_t Shift = 0;
  uint8_t Count = 0;

  void Update() {
    // Doubling Summ while raising Shift keeps the estimate Summ >> Shift and makes it adapt more
    // slowly. From Shift 3 and Count 4 the next periods are 24, 48, 96 and 192 updates; at Shift 7
    // it stops changing, which also keeps the dummy entry fixed.
    if (Shift < kPeriodBits && --Count == 0) {
      Summ = static_cast<uint16_t>(Summ << 1);
      Count = static_cast<uint8_t>(3 << Shift++);
    }
  }
};

// ---- the range coder of the 7z format ----------------------------------------------------------

class TRangeEncoder {
 public:
  explicit TRangeEncoder(std::vector<uint8_t>& out) : FOut(out) {}
  void Encode(uint32_t start, uint32_t size, uint32_t total) {
    // FRange becomes the width of one frequency count here, and the next line scales it by size;
    // the two must stay in this order. The caller keeps start + size <= total.
    FLow += start * (FRange /= total);
    FRange *= size;
    Normalize();
  }
  void EncodeBit0(uint32_t size0) {
    FRange = (FRange >> 14) * size0;
    Normalize();
  }
  void EncodeBit1(uint32_t size0) {
    const uint32_t bound = (FRange >> 14) * size0;
    FLow += bound;
    FRange -= bound;
    Normalize();
  }
  void Flush() {
    // Five shifts move out the pending byte and the four bytes left in FLow. The output is then
    // exactly as long as what the decoder reads: five bytes in Init and one for each normalizing
    // step.
    for (int i = 0; i < 5; ++i) ShiftLow();
  }

 private:
  void Normalize() {
    while (FRange < kTopValue) {
      FRange <<= 8;
      ShiftLow();
    }
  }
  void ShiftLow() {
    // A carry out of the low 32 bits can still change bytes already produced, so FCache and a run
    // of 0xFF bytes after it are held back. They go out once the top byte is below 0xFF or the
    // carry has arrived; with a carry the cached byte rises by 1 and each 0xFF turns into 0x00.
    if (static_cast<uint32_t>(FLow) < 0xFF000000u || (FLow >> 32) != 0) {
      uint8_t temp = FCache;
      do {
        FOut.push_back(static_cast<uint8_t>(temp + static_cast<uint8_t>(FLow >> 32)));
        temp = 0xFF;
      } while (--FCacheSize != 0);
      FCache = static_cast<uint8_t>(static_cast<uint32_t>(FLow) >> 24);
    }
    ++FCacheSize;
    FLow = static_cast<uint64_t>(static_cast<uint32_t>(FLow) << 8);
  }

  std::vector<uint8_t>& FOut;
  uint64_t FLow = 0;
  uint32_t FRange = 0xFFFFFFFFu;
  uint8_t FCache = 0;
  // Starts at 1 with a cached 0, which makes the first output byte the 0 that the decoder's Init
  // checks for.
  uint64_t FCacheSize = 1;
};

class TRangeDecoder {
 public:
  TRangeDecoder(const uint8_t* in, size_t size) : FIn(in), FEnd(in + size) {}
  // The first byte is always 0; the code starts below the range.
  bool Init() {
    if (Byte() != 0) return false;
    for (int i = 0; i < 4; ++i) FCode = (FCode << 8) | Byte();
    return FCode < 0xFFFFFFFFu;
  }
  // Leaves FRange divided by total, and Decode relies on that, so each call must be followed by
  // Decode before any other use of the range. With a damaged stream the result can be total or
  // more; the caller has to test for it.
  uint32_t Threshold(uint32_t total) { return FCode / (FRange /= total); }
  void Decode(uint32_t start, uint32_t size) {
    FCode -= start * FRange;
    FRange *= size;
    Normalize();
  }
  uint32_t DecodeBit(uint32_t size0) {
    const uint32_t bound = (FRange >> 14) * size0;
    uint32_t bit;
    if (FCode < bound) {
      bit = 0;
      FRange = bound;
    } else {
      bit = 1;
      FCode -= bound;
      FRange -= bound;
    }
    Normalize();
    return bit;
  }
  // Whether the decoder read past the input (a cut stream).
  bool Overrun() const { return FOverrun; }

 private:
  uint8_t Byte() {
    if (FIn == FEnd) {
      // Zeros are supplied past the end so that decoding can go on to a defined result; the caller
      // learns of it through Overrun.
      FOverrun = true;
      return 0;
    }
    return *FIn++;
  }
  void Normalize() {
    while (FRange < kTopValue) {
      FCode = (FCode << 8) | Byte();
      FRange <<= 8;
    }
  }

  const uint8_t* FIn;
  const uint8_t* FEnd;
  uint32_t FRange = 0xFFFFFFFFu;
  uint32_t FCode = 0;
  bool FOverrun = false;
};

}  // namespace

// ---- the model ---------------------------------------------------------------------------------
//
// All structures live in one block of memory and point at each other by 32-bit
// offsets into it (0: none):
//   state    6 bytes: symbol, frequency, successor (two 16-bit halves)
//   context 12 bytes: number of states (16 bits), sum of frequencies (16 bits),
//           states (32 bits), suffix (32 bits); a context of one state keeps
//           that state in place of the sum and the states offset (at 2)
//   free block (while the allocator glues): stamp (16 bits, 0 = free),
//           units (16 bits), next and previous (32 bits each); in a free list
//           its first 4 bytes link to the next block of the list
// The block is the text area (the symbols seen, growing up) and then the
// units area of 12-byte units (contexts from its top down, state arrays from
// its bottom up, freed blocks kept in lists by size).
class TTesPpmdModel {
 public:
  TTesPpmdModel(int order, uint32_t size) : FSize(size), FMaxOrder(order) {
    // Between 1 and 4, so no structure lies at offset 0, which means "none", and the end of the
    // area falls on a multiple of 4. For a size of 2048 the offset is 4 and the area ends at 2052.
    FAlignOffset = 4 - (size & 3);
    // The extra unit past the end is the list head that GlueFreeBlocks uses. The vector is not
    // resized afterwards, so references returned by Symbol and Freq stay valid.
    FMemory.assign(static_cast<size_t>(FAlignOffset) + size + kUnitSize, 0);
    unsigned k = 0;
    // Fills both directions of the size classes; FUnits2Indx rounds up, so 5 units map to the
    // class of 6.
    for (unsigned i = 0; i < kNumIndexes; ++i) {
      unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
      do {
        FUnits2Indx[k++] = static_cast<uint8_t>(i);
      } while (--step);
      FIndx2Units[i] = static_cast<uint8_t>(k);
    }
    // Groups the suffix context's number of states for BinSumm: 1, 2, 3 to 11, and 12 or more give
    // 0, 2, 4 and 6, leaving the lowest bit for FPrevSuccess.
    FNS2BSIndx[0] = 0 << 1;
    FNS2BSIndx[1] = 1 << 1;
    std::memset(FNS2BSIndx + 2, 2 << 1, 9);
    std::memset(FNS2BSIndx + 11, 3 << 1, 256 - 11);
    unsigned i = 0;
    for (; i < 3; ++i) FNS2Indx[i] = static_cast<uint8_t>(i);
    // Groups that widen by one each time: 3 alone, then 4-5, then 6-8, and so on. The last group
    // is 24, which fits the 25 rows of FSee.
    for (unsigned m = i, step = 1; i < 256; ++i) {
      FNS2Indx[i] = static_cast<uint8_t>(m);
      if (--step == 0) step = (++m) - 2;
    }
    std::memset(FHB2Flag, 0, 0x40);
    std::memset(FHB2Flag + 0x40, 8, 0x100 - 0x40);
    FDummySee.Shift = kPeriodBits;
    FDummySee.Summ = 0;
    FDummySee.Count = 64;
    RestartModel();
  }

  void EncodeSymbol(TRangeEncoder& rc, int symbol);
  int DecodeSymbol(TRangeDecoder& rc);

 private:
  // ---- memory access
  uint8_t* At(uint32_t ref) { return FMemory.data() + ref; }
  uint16_t U16(uint32_t ref) {
    uint16_t v;
    std::memcpy(&v, At(ref), 2);
    return v;
  }
  void SetU16(uint32_t ref, uint32_t v) {
    const auto w = static_cast<uint16_t>(v);
    std::memcpy(At(ref), &w, 2);
  }
  uint32_t U32(uint32_t ref) {
    uint32_t v;
    std::memcpy(&v, At(ref), 4);
    return v;
  }
  void SetU32(uint32_t ref, uint32_t v) { std::memcpy(At(ref), &v, 4); }

  // states
  uint8_t& Symbol(uint32_t s) { return FMemory[s]; }
  uint8_t& Freq(uint32_t s) { return FMemory[s + 1]; }
  // The successor is either an offset into the text area, where the following symbol is stored, or
  // the offset of a context. Units lie above the text, so comparing it with FText tells the two
  // apart.
  uint32_t Successor(uint32_t s) { return U16(s + 2) | (uint32_t{U16(s + 4)} << 16); }
  void SetSuccessor(uint32_t s, uint32_t v) {
    SetU16(s + 2, v & 0xFFFF);
    SetU16(s + 4, v >> 16);
  }
  static constexpr uint32_t kStateSize = 6;
  void CopyState(uint32_t to, uint32_t from) { std::memmove(At(to), At(from), kStateSize); }
  void SwapStates(uint32_t a, uint32_t b) {
    uint8_t t[kStateSize];
    std::memcpy(t, At(a), kStateSize);
    std::memcpy(At(a), At(b), kStateSize);
    std::memcpy(At(b), t, kStateSize);
  }

  // contexts
  uint32_t NumStats(uint32_t c) { return U16(c); }
  void SetNumStats(uint32_t c, uint32_t v) { SetU16(c, v); }
  uint32_t SummFreq(uint32_t c) { return U16(c + 2); }
  void SetSummFreq(uint32_t c, uint32_t v) { SetU16(c + 2, v); }
  uint32_t Stats(uint32_t c) { return U32(c + 4); }
  void SetStats(uint32_t c, uint32_t v) { SetU32(c + 4, v); }
  uint32_t Suffix(uint32_t c) { return U32(c + 8); }
  void SetSuffix(uint32_t c, uint32_t v) { SetU32(c + 8, v); }
  // The inline state covers bytes 2 to 7 and so shares its place with SummFreq and Stats. Those
  // two may be used only while the context has more than one state, and the state must be copied
  // out before either is set.
  static uint32_t OneState(uint32_t c) { return c + 2; }

  // ---- the allocator
  uint32_t I2U(unsigned indx) const { return FIndx2Units[indx]; }
  unsigned U2I(uint32_t nu) const { return FUnits2Indx[nu - 1]; }
  static uint32_t U2B(uint32_t nu) { return nu * kUnitSize; }

  // The link overwrites the first 4 bytes of the block, so its contents must have been copied
  // before this call.
  void InsertNode(uint32_t node, unsigned indx) {
    SetU32(node, FFreeList[indx]);
    FFreeList[indx] = node;
  }
  uint32_t RemoveNode(unsigned indx) {
    const uint32_t node = FFreeList[indx];
    FFreeList[indx] = U32(node);
    return node;
  }
  // Keeps the front of the block for the new class and frees the tail. A tail with no class of its
  // own is cut in two: 14 units become 12 and 2. The second piece is at most 3 units, so its class
  // index is its size less 1.
  void SplitBlock(uint32_t ptr, unsigned oldIndx, unsigned newIndx) {
    const uint32_t nu = I2U(oldIndx) - I2U(newIndx);
    ptr += U2B(I2U(newIndx));
    unsigned i = U2I(nu);
    if (I2U(i) != nu) {
      const uint32_t k = I2U(--i);
      InsertNode(ptr + U2B(k), nu - k - 1);
    }
    InsertNode(ptr, i);
  }
  void GlueFreeBlocks();
  uint32_t AllocUnitsRare(unsigned indx);
  uint32_t AllocUnits(unsigned indx) {
    if (FFreeList[indx] != 0) return RemoveNode(indx);
    const uint32_t bytes = U2B(I2U(indx));
    // The free gap lies between the state arrays growing up and the contexts growing down.
    if (bytes <= FHiUnit - FLoUnit) {
      const uint32_t r = FLoUnit;
      FLoUnit += bytes;
      return r;
    }
    return AllocUnitsRare(indx);
  }
  // Returns where the states now live, which may be a new place, so the caller must store the
  // result in the context.
  uint32_t ShrinkUnits(uint32_t oldPtr, uint32_t oldNU, uint32_t newNU) {
    const unsigned i0 = U2I(oldNU);
    const unsigned i1 = U2I(newNU);
    if (i0 == i1) return oldPtr;
    if (FFreeList[i1] != 0) {
      const uint32_t ptr = RemoveNode(i1);
      std::memmove(At(ptr), At(oldPtr), U2B(newNU));
      InsertNode(oldPtr, i0);
      return ptr;
    }
    SplitBlock(oldPtr, i0, i1);
    return oldPtr;
  }

  // ---- the model
  void RestartModel();
  uint32_t CreateSuccessors(bool skip);
  void UpdateModel();
  void Rescale();
  void NextContext() {
    const uint32_t c = Successor(FFoundState);
    // At full order with a real context as successor, nothing has to be added to the tree and the
    // costlier UpdateModel is skipped.
    if (FOrderFall == 0 && c > FText) {
      FMinContext = FMaxContext = c;
    } else {
      UpdateModel();
    }
  }
  void Update1() {
    uint32_t s = FFoundState;
    Freq(s) = static_cast<uint8_t>(Freq(s) + 4);
    SetSummFreq(FMinContext, SummFreq(FMinContext) + 4);
    // States stay roughly sorted by frequency so that frequent symbols are found early. The limit
    // needs testing only after a swap: the neighbour is at most 124, so a frequency above 124
    // always passes it.
    if (Freq(s) > Freq(s - kStateSize)) {
      SwapStates(s, s - kStateSize);
      FFoundState = s -= kStateSize;
      if (Freq(s) > kMaxFreq) Rescale();
    }
    NextContext();
  }
  void Update1_0() {
    // Judged on the counts before they are raised: success means that the first state held more
    // than half of the total.
    FPrevSuccess = 2u * Freq(FFoundState) > SummFreq(FMinContext) ? 1 : 0;
    FRunLength += static_cast<int32_t>(FPrevSuccess);
    SetSummFreq(FMinContext, SummFreq(FMinContext) + 4);
    Freq(FFoundState) = static_cast<uint8_t>(Freq(FFoundState) + 4);
    if (Freq(FFoundState) > kMaxFreq) Rescale();
    NextContext();
  }
  void UpdateBin() {
    // Stops at 128 because BinSumm uses the frequency less 1 as a row of the 128 in FBinSumm.
    Freq(FFoundState) = static_cast<uint8_t>(Freq(FFoundState) + (Freq(FFoundState) < 128 ? 1 : 0));
    FPrevSuccess = 1;
    ++FRunLength;
    NextContext();
  }
  void Update2() {
    Freq(FFoundState) = static_cast<uint8_t>(Freq(FFoundState) + 4);
    SetSummFreq(FMinContext, SummFreq(FMinContext) + 4);
    if (Freq(FFoundState) > kMaxFreq) Rescale();
    // An escape ends the run of good predictions. FOrderFall is at least 1 here, so the update
    // must go through UpdateModel rather than NextContext.
    FRunLength = FInitRL;
    UpdateModel();
  }
  uint16_t& BinSumm() {
    const uint32_t one = OneState(FMinContext);
    // FFoundState still points at the symbol coded before this one, so the call has to come before
    // FFoundState is changed.
    FHiBitsFlag = FHB2Flag[Symbol(FFoundState)];
    // The column joins separate bits: 1 for FPrevSuccess, 2 and 4 for the suffix size, 8 and 16
    // for whether the previous and the predicted symbol are 0x40 or above, and 32 for a negative
    // FRunLength. The sum is at most 63.
    return FBinSumm[Freq(one) - 1][FPrevSuccess + FNS2BSIndx[NumStats(Suffix(FMinContext)) - 1] + FHiBitsFlag +
                                   2 * FHB2Flag[Symbol(one)] + ((FRunLength >> 26) & 0x20)];
  }
  TSee& MakeEscFreq(unsigned numMasked, uint32_t& escFreq) {
    const unsigned numStats = NumStats(FMinContext);
    // Only the root has all 256 symbols. It has no suffix to compare with, so it gets a fixed
    // escape count of 1.
    if (numStats == 256) {
      escFreq = 1;
      return FDummySee;
    }
    const unsigned nonMasked = numStats - numMasked;
    TSee& see = FSee[FNS2Indx[nonMasked - 1]][(nonMasked < NumStats(Suffix(FMinContext)) - numStats ? 1 : 0) +
                                              2 * (SummFreq(FMinContext) < 11 * numStats ? 1 : 0) +
                                              4 * (numMasked > nonMasked ? 1 : 0) + FHiBitsFlag];
    // The estimate is taken out of Summ here; if an escape follows, the callers add the whole
    // total back, so escapes raise later estimates and hits lower them. The count is at least 1,
    // so an escape can be coded in any state of the entry.
    const unsigned r = see.Summ >> see.Shift;
    see.Summ = static_cast<uint16_t>(see.Summ - r);
    escFreq = r + (r == 0 ? 1 : 0);
    return see;
  }

  std::vector<uint8_t> FMemory;
  uint32_t FSize;
  uint32_t FAlignOffset;
  int FMaxOrder;
  uint32_t FMinContext = 0, FMaxContext = 0, FFoundState = 0;
  // FOrderFall is how far the current context lies below the greatest order: an escape adds 1, and
  // following a successor in UpdateModel takes 1 off.
  unsigned FOrderFall = 0, FInitEsc = 0, FPrevSuccess = 0, FHiBitsFlag = 0;
  int32_t FRunLength = 0, FInitRL = 0;
  // These keep the order FText < FUnitsStart <= FLoUnit <= FHiUnit while the model is in use.
  uint32_t FText = 0, FUnitsStart = 0, FLoUnit = 0, FHiUnit = 0;
  uint32_t FGlueCount = 0;
  uint32_t FFreeList[kNumIndexes] = {};
  uint8_t FIndx2Units[kNumIndexes] = {};
  uint8_t FUnits2Indx[128] = {};
  uint8_t FNS2Indx[256] = {};
  uint8_t FNS2BSIndx[256] = {};
  uint8_t FHB2Flag[256] = {};
  TSee FDummySee;
  TSee FSee[25][16];
  uint16_t FBinSumm[128][64] = {};
};

void TTesPpmdModel::RestartModel() {
  std::memset(FFreeList, 0, sizeof FFreeList);
  FText = FAlignOffset;
  FHiUnit = FText + FSize;
  // About seven eighths go to units and the rest to text. For 2048 bytes, 2048 / 8 / 12 = 21, so
  // 21 * 7 * 12 = 1764 bytes are units and 284 are text.
  FLoUnit = FUnitsStart = FHiUnit - FSize / 8 / kUnitSize * 7 * kUnitSize;
  FGlueCount = 0;

  FOrderFall = static_cast<unsigned>(FMaxOrder);
  FRunLength = FInitRL = -static_cast<int32_t>(FMaxOrder < 12 ? FMaxOrder : 12) - 1;
  FPrevSuccess = 0;

  FHiUnit -= kUnitSize;
  FMinContext = FMaxContext = FHiUnit;
  SetSuffix(FMinContext, 0);
  SetNumStats(FMinContext, 256);
  // Each of the 256 symbols counts 1, and the extra 1 is the escape's share.
  SetSummFreq(FMinContext, 256 + 1);
  FFoundState = FLoUnit;
  SetStats(FMinContext, FLoUnit);
  FLoUnit += U2B(256 / 2);
  for (unsigned i = 0; i < 256; ++i) {
    const uint32_t s = FFoundState + i * kStateSize;
    Symbol(s) = static_cast<uint8_t>(i);
    Freq(s) = 1;
    SetSuccessor(s, 0);
  }
  for (unsigned i = 0; i < 128; ++i) {
    for (unsigned k = 0; k < 8; ++k) {
      // Row i stands for a frequency of i + 1, and a higher one starts with a surer prediction.
      // For i = 0 and k = 0 the value is 16384 - 15581 / 2 = 8594.
      const auto value = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
      for (unsigned m = 0; m < 64; m += 8) FBinSumm[i][k + m] = value;
    }
  }
  for (unsigned i = 0; i < 25; ++i) {
    for (unsigned k = 0; k < 16; ++k) {
      TSee& see = FSee[i][k];
      see.Shift = kPeriodBits - 4;
      see.Summ = static_cast<uint16_t>((5 * i + 10) << see.Shift);
      see.Count = 4;
    }
  }
}

void TTesPpmdModel::GlueFreeBlocks() {
  // the free blocks in one doubly linked list, headed by the unit past the end
  const uint32_t head = FAlignOffset + FSize;
  uint32_t n = head;
  FGlueCount = 255;
  for (unsigned i = 0; i < kNumIndexes; ++i) {
    const auto nu = static_cast<uint16_t>(I2U(i));
    uint32_t next = FFreeList[i];
    FFreeList[i] = 0;
    while (next != 0) {
      const uint32_t node = next;
      // The free list's link is in the first 4 bytes and must be read before the stamp and the
      // size overwrite them.
      SetU32(node + 4, n);  // Next
      SetU32(n + 8, node);  // Prev of the one before
      n = node;
      next = U32(node);
      SetU16(node, 0);  // Stamp
      SetU16(node + 2, nu);
    }
  }
  // Nonzero stamps act as fences: this one stops merging at the end of memory, and the one at
  // FLoUnit stops it at the unused gap. Units in use need no mark, since they begin with a state
  // count or with a symbol and its frequency, which are not 0.
  SetU16(head, 1);
  SetU32(head + 4, n);
  SetU32(n + 8, head);
  if (FLoUnit != FHiUnit) SetU16(FLoUnit, 1);

  // each block takes in the free blocks that follow it
  while (n != head) {
    const uint32_t node = n;
    uint32_t nu = U16(node + 2);
    for (;;) {
      const uint32_t node2 = node + nu * kUnitSize;
      nu += U16(node2 + 2);
      // The size field has 16 bits, so a merge that would reach 65536 units is not made.
      if (U16(node2) != 0 || nu >= 0x10000) break;
      const uint32_t prev2 = U32(node2 + 8);
      const uint32_t next2 = U32(node2 + 4);
      SetU32(prev2 + 4, next2);
      SetU32(next2 + 8, prev2);
      SetU16(node + 2, nu);
    }
    n = U32(node + 4);
  }

  // back into the lists by size
  for (n = U32(head + 4); n != head;) {
    uint32_t node = n;
    const uint32_t next = U32(node + 4);
    uint32_t nu = U16(node + 2);
    // The largest class holds 128 units, so longer blocks are cut up; the remainder is split as in
    // SplitBlock.
    for (; nu > 128; nu -= 128, node += 128 * kUnitSize) InsertNode(node, kNumIndexes - 1);
    unsigned i = U2I(nu);
    if (I2U(i) != nu) {
      const uint32_t k = I2U(--i);
      InsertNode(node + k * kUnitSize, nu - k - 1);
    }
    InsertNode(node, i);
    n = next;
  }
}

uint32_t TTesPpmdModel::AllocUnitsRare(unsigned indx) {
  // The count is 0 after a restart, so the first shortage glues the free blocks. After that, 255
  // searches that find no larger block must pass before it is done again.
  if (FGlueCount == 0) {
    GlueFreeBlocks();
    if (FFreeList[indx] != 0) return RemoveNode(indx);
  }
  unsigned i = indx;
  do {
    if (++i == kNumIndexes) {
      const uint32_t bytes = U2B(I2U(indx));
      --FGlueCount;
      // As a last resort, units are taken from the top of the text area. A result of 0 means that
      // memory is used up, and the callers restart the model.
      if (FUnitsStart - FText > bytes) {
        FUnitsStart -= bytes;
        return FUnitsStart;
      }
      return 0;
    }
  } while (FFreeList[i] == 0);
  const uint32_t r = RemoveNode(i);
  SplitBlock(r, i, indx);
  return r;
}

// Turns a successor that points into the text into real contexts. It climbs the suffixes,
// collecting the states of the found symbol that still have that successor, then builds a
// one-state context for each, shortest first, so that each new one can serve as the suffix of the
// next. Returns the longest, or 0 when memory is used up.
uint32_t TTesPpmdModel::CreateSuccessors(bool skip) {
  uint32_t c = FMinContext;
  const uint32_t upBranch = Successor(FFoundState);
  uint32_t ps[kMaxOrder];
  unsigned numPs = 0;
  if (!skip) ps[numPs++] = FFoundState;
  while (Suffix(c) != 0) {
    c = Suffix(c);
    uint32_t s;
    if (NumStats(c) != 1) {
      // Needs no end test, because a symbol present in a context is also present in its suffix.
      for (s = Stats(c); Symbol(s) != Symbol(FFoundState); s += kStateSize) {
      }
    } else {
      s = OneState(c);
    }
    const uint32_t successor = Successor(s);
    // This suffix already leads to a different successor, a context, which becomes the suffix of
    // the first one built.
    if (successor != upBranch) {
      c = successor;
      if (numPs == 0) return c;
      break;
    }
    ps[numPs++] = s;
  }
  const uint8_t upSymbol = FMemory[upBranch];
  const uint32_t upSuccessor = upBranch + 1;
  uint8_t upFreq;
  if (NumStats(c) == 1) {
    upFreq = Freq(OneState(c));
  } else {
    uint32_t s;
    for (s = Stats(c); Symbol(s) != upSymbol; s += kStateSize) {
    }
    const uint32_t cf = Freq(s) - 1u;
    const uint32_t s0 = SummFreq(c) - NumStats(c) - cf;
    // Carries the symbol's weight in the parent over to the new context. With cf = 6 and s0 = 4
    // the result is 1 + (12 + 12 - 1) / 8 = 3; with cf = 3 and s0 = 10 it is 2.
    upFreq = static_cast<uint8_t>(1 + ((2 * cf <= s0) ? (5 * cf > s0 ? 1 : 0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
  }
  do {
    uint32_t c1;
    if (FHiUnit != FLoUnit) {
      c1 = FHiUnit -= kUnitSize;
    } else if (FFreeList[0] != 0) {
      c1 = RemoveNode(0);
    } else {
      c1 = AllocUnitsRare(0);
      if (c1 == 0) return 0;
    }
    SetNumStats(c1, 1);
    const uint32_t one = OneState(c1);
    Symbol(one) = upSymbol;
    Freq(one) = upFreq;
    SetSuccessor(one, upSuccessor);
    SetSuffix(c1, c);
    SetSuccessor(ps[--numPs], c1);
    c = c1;
  } while (numPs != 0);
  return c;
}

void TTesPpmdModel::UpdateModel() {
  uint32_t fSuccessor = Successor(FFoundState);
  const uint8_t foundSymbol = Symbol(FFoundState);
  // A symbol that is still rare here is also counted in the next shorter context, so that the
  // shorter context's statistics do not lag behind.
  if (Freq(FFoundState) < kMaxFreq / 4 && Suffix(FMinContext) != 0) {
    const uint32_t c = Suffix(FMinContext);
    if (NumStats(c) == 1) {
      const uint32_t s = OneState(c);
      if (Freq(s) < 32) ++Freq(s);
    } else {
      uint32_t s = Stats(c);
      if (Symbol(s) != foundSymbol) {
        do {
          s += kStateSize;
        } while (Symbol(s) != foundSymbol);
        if (Freq(s) >= Freq(s - kStateSize)) {
          SwapStates(s, s - kStateSize);
          s -= kStateSize;
        }
      }
      if (Freq(s) < kMaxFreq - 9) {
        Freq(s) = static_cast<uint8_t>(Freq(s) + 2);
        SetSummFreq(c, SummFreq(c) + 2);
      }
    }
  }

  // At the greatest order no longer context can be made, so no text is stored and no states are
  // added.
  if (FOrderFall == 0) {
    FMinContext = FMaxContext = CreateSuccessors(true);
    if (FMinContext == 0) {
      RestartModel();
      return;
    }
    SetSuccessor(FFoundState, FMinContext);
    return;
  }

  FMemory[FText++] = foundSymbol;
  uint32_t successor = FText;
  // The text has met the units area. The model starts afresh, and the decoder does so at the same
  // symbol.
  if (FText >= FUnitsStart) {
    RestartModel();
    return;
  }

  if (fSuccessor != 0) {
    // Not above the text position means that it points into the text and has no context yet.
    if (fSuccessor <= successor) {
      const uint32_t cs = CreateSuccessors(false);
      if (cs == 0) {
        RestartModel();
        return;
      }
      fSuccessor = cs;
    }
    if (--FOrderFall == 0) {
      successor = fSuccessor;
      // The full order is reached: states added below link straight to the context, so the byte
      // just stored in the text is not needed for them and is taken back.
      FText -= (FMaxContext != FMinContext) ? 1 : 0;
    }
  } else {
    // Only a root state that has not been used since the last restart has no successor; it now
    // points at the text after its symbol.
    SetSuccessor(FFoundState, successor);
    fSuccessor = FMinContext;
  }

  const uint32_t ns = NumStats(FMinContext);
  const uint32_t foundFreq = Freq(FFoundState);
  const uint32_t s0 = SummFreq(FMinContext) - ns - (foundFreq - 1);

  // Adds the symbol to every context that escaped, from the longest down to the one that had it.
  // Without an escape the two are the same and the loop does nothing.
  for (uint32_t c = FMaxContext; c != FMinContext; c = Suffix(c)) {
    const uint32_t ns1 = NumStats(c);
    if (ns1 != 1) {
      if ((ns1 & 1) == 0) {
        // the state array grows by one unit
        const uint32_t oldNU = ns1 >> 1;
        const unsigned i = U2I(oldNU);
        // An even count fills its units, but the array moves only if the class changes: 8 states
        // fill 4 units and the ninth needs the class of 6, while 10 states already have room for
        // 12.
        if (i != U2I(oldNU + 1)) {
          const uint32_t ptr = AllocUnits(i + 1);
          if (ptr == 0) {
            RestartModel();
            return;
          }
          const uint32_t oldPtr = Stats(c);
          std::memmove(At(ptr), At(oldPtr), U2B(oldNU));
          InsertNode(oldPtr, i);
          SetStats(c, ptr);
        }
      }
      SetSummFreq(
          c, SummFreq(c) + (2 * ns1 < ns ? 1 : 0) + 2 * ((4 * ns1 <= ns ? 1 : 0) & (SummFreq(c) <= 8 * ns1 ? 1 : 0)));
    } else {
      const uint32_t s = AllocUnits(0);
      if (s == 0) {
        RestartModel();
        return;
      }
      // The inline state has to be copied before SetStats and SetSummFreq write over its bytes.
      CopyState(s, OneState(c));
      SetStats(c, s);
      if (Freq(s) < kMaxFreq / 4 - 1) {
        Freq(s) = static_cast<uint8_t>(Freq(s) << 1);
      } else {
        Freq(s) = kMaxFreq - 4;
      }
      SetSummFreq(c, Freq(s) + FInitEsc + (ns > 3 ? 1 : 0));
    }
    uint32_t cf = 2 * foundFreq * (SummFreq(c) + 6);
    const uint32_t sf = s0 + SummFreq(c);
    // The new state's frequency follows the symbol's weight in the context that had it. With
    // foundFreq 5, a sum of 10 and s0 = 20, cf = 160 and sf = 30; 160 is below 180, so the
    // frequency is 3 and the sum grows to 13.
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
      SetSummFreq(c, SummFreq(c) + 3);
    } else {
      cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
      SetSummFreq(c, SummFreq(c) + cf);
    }
    const uint32_t s = Stats(c) + ns1 * kStateSize;
    SetSuccessor(s, successor);
    Symbol(s) = foundSymbol;
    Freq(s) = static_cast<uint8_t>(cf);
    SetNumStats(c, ns1 + 1);
  }
  FMaxContext = FMinContext = fSuccessor;
}

// Halves the frequencies of the current context, keeps them sorted and drops states that fall to
// 0. The found state goes to the front and stays there: it comes out at 64 or more, the others at
// 62 or less.
void TTesPpmdModel::Rescale() {
  const uint32_t stats = Stats(FMinContext);
  uint32_t s = FFoundState;
  // the found state to the front
  {
    uint8_t tmp[kStateSize];
    std::memcpy(tmp, At(s), kStateSize);
    for (; s != stats; s -= kStateSize) CopyState(s, s - kStateSize);
    std::memcpy(At(s), tmp, kStateSize);
  }
  // As the old frequencies are subtracted below, what remains is the share that belongs to the
  // escape.
  uint32_t escFreq = SummFreq(FMinContext) - Freq(s);
  Freq(s) = static_cast<uint8_t>(Freq(s) + 4);
  // Below the greatest order halving rounds up, so a frequency of 1 stays 1 and no state is lost.
  // At the greatest order 1 becomes 0 and the state is removed.
  const unsigned adder = FOrderFall != 0 ? 1 : 0;
  Freq(s) = static_cast<uint8_t>((Freq(s) + adder) >> 1);
  uint32_t sumFreq = Freq(s);
  unsigned i = NumStats(FMinContext) - 1;
  do {
    s += kStateSize;
    escFreq -= Freq(s);
    Freq(s) = static_cast<uint8_t>((Freq(s) + adder) >> 1);
    sumFreq += Freq(s);
    if (Freq(s) > Freq(s - kStateSize)) {
      uint32_t s1 = s;
      uint8_t tmp[kStateSize];
      std::memcpy(tmp, At(s1), kStateSize);
      do {
        CopyState(s1, s1 - kStateSize);
        s1 -= kStateSize;
      } while (s1 != stats && tmp[1] > Freq(s1 - kStateSize));
      std::memcpy(At(s1), tmp, kStateSize);
    }
  } while (--i);

  // The order is descending, so the zeros are all at the end; each dropped state adds 1 to the
  // escape share.
  if (Freq(s) == 0) {
    const unsigned numStats = NumStats(FMinContext);
    i = 0;
    do {
      ++i;
      s -= kStateSize;
    } while (Freq(s) == 0);
    escFreq += i;
    SetNumStats(FMinContext, numStats - i);
    if (NumStats(FMinContext) == 1) {
      uint8_t tmp[kStateSize];
      // The state is saved first, because freeing the array overwrites its start.
      std::memcpy(tmp, At(stats), kStateSize);
      do {
        tmp[1] = static_cast<uint8_t>(tmp[1] - (tmp[1] >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      InsertNode(stats, U2I((numStats + 1) >> 1));
      FFoundState = OneState(FMinContext);
      std::memcpy(At(FFoundState), tmp, kStateSize);
      return;
    }
    const uint32_t n0 = (numStats + 1) >> 1;
    const uint32_t n1 = (NumStats(FMinContext) + 1) >> 1;
    if (n0 != n1) SetStats(FMinContext, ShrinkUnits(stats, n0, n1));
  }
  SetSummFreq(FMinContext, sumFreq + escFreq - (escFreq >> 1));
  FFoundState = Stats(FMinContext);
}

// Codes one symbol and updates the model. DecodeSymbol must take the same path with the same
// totals, so a change to one needs the matching change in the other.
void TTesPpmdModel::EncodeSymbol(TRangeEncoder& rc, int symbol) {
  uint8_t mask[256];
  if (NumStats(FMinContext) != 1) {
    uint32_t s = Stats(FMinContext);
    if (Symbol(s) == symbol) {
      rc.Encode(0, Freq(s), SummFreq(FMinContext));
      FFoundState = s;
      Update1_0();
      return;
    }
    FPrevSuccess = 0;
    uint32_t sum = Freq(s);
    unsigned i = NumStats(FMinContext) - 1;
    do {
      s += kStateSize;
      if (Symbol(s) == symbol) {
        rc.Encode(sum, Freq(s), SummFreq(FMinContext));
        FFoundState = s;
        Update1();
        return;
      }
      sum += Freq(s);
    } while (--i);
    FHiBitsFlag = FHB2Flag[Symbol(FFoundState)];
    // A mask byte is 0xFF for a symbol not yet ruled out and 0 for one a longer context has
    // already excluded, so ANDing it with a frequency gives that frequency or 0.
    std::memset(mask, 0xFF, sizeof mask);
    mask[Symbol(s)] = 0;
    i = NumStats(FMinContext) - 1;
    do {
      s -= kStateSize;
      mask[Symbol(s)] = 0;
    } while (--i);
    rc.Encode(sum, SummFreq(FMinContext) - sum, SummFreq(FMinContext));
  } else {
    uint16_t& prob = BinSumm();
    const uint32_t s = OneState(FMinContext);
    if (Symbol(s) == symbol) {
      rc.EncodeBit0(prob);
      prob = static_cast<uint16_t>(prob + (1u << kIntBits) - GetMean(prob));
      FFoundState = s;
      UpdateBin();
      return;
    }
    rc.EncodeBit1(prob);
    prob = static_cast<uint16_t>(prob - GetMean(prob));
    FInitEsc = kExpEscape[prob >> 10];
    std::memset(mask, 0xFF, sizeof mask);
    mask[Symbol(s)] = 0;
    FPrevSuccess = 0;
  }
  for (;;) {
    const unsigned numMasked = NumStats(FMinContext);
    // A suffix with as many states holds just the symbols already excluded, so it is passed over
    // without coding anything.
    do {
      ++FOrderFall;
      if (Suffix(FMinContext) == 0) return;  // the end marker (symbol -1)
      FMinContext = Suffix(FMinContext);
    } while (NumStats(FMinContext) == numMasked);
    uint32_t escFreq;
    TSee& see = MakeEscFreq(numMasked, escFreq);
    uint32_t s = Stats(FMinContext);
    uint32_t sum = 0;
    unsigned i = NumStats(FMinContext);
    do {
      const int cur = Symbol(s);
      if (cur == symbol) {
        const uint32_t low = sum;
        const uint32_t s1 = s;
        // The search stopped at the symbol, but the coder needs the total of all unmasked states,
        // so the rest are added too.
        do {
          sum += Freq(s) & mask[Symbol(s)];
          s += kStateSize;
        } while (--i);
        rc.Encode(low, Freq(s1), sum + escFreq);
        see.Update();
        FFoundState = s1;
        Update2();
        return;
      }
      sum += Freq(s) & mask[cur];
      mask[cur] = 0;
      s += kStateSize;
    } while (--i);
    rc.Encode(sum, escFreq, sum + escFreq);
    // Must add the same total as the decoder, or the two escape estimates drift apart.
    see.Summ = static_cast<uint16_t>(see.Summ + sum + escFreq);
  }
}

int TTesPpmdModel::DecodeSymbol(TRangeDecoder& rc) {
  uint8_t mask[256];
  if (NumStats(FMinContext) != 1) {
    uint32_t s = Stats(FMinContext);
    const uint32_t count = rc.Threshold(SummFreq(FMinContext));
    uint32_t hiCnt = Freq(s);
    if (count < hiCnt) {
      rc.Decode(0, Freq(s));
      FFoundState = s;
      // Read before the update, which may swap, rescale or wipe the states.
      const uint8_t symbol = Symbol(s);
      Update1_0();
      return symbol;
    }
    FPrevSuccess = 0;
    unsigned i = NumStats(FMinContext) - 1;
    do {
      s += kStateSize;
      if ((hiCnt += Freq(s)) > count) {
        rc.Decode(hiCnt - Freq(s), Freq(s));
        FFoundState = s;
        const uint8_t symbol = Symbol(s);
        Update1();
        return symbol;
      }
    } while (--i);
    // No encoder output leads here; -2 reports damaged data, while -1 below reports an escape out
    // of the root, the end marker.
    if (count >= SummFreq(FMinContext)) return -2;
    FHiBitsFlag = FHB2Flag[Symbol(FFoundState)];
    rc.Decode(hiCnt, SummFreq(FMinContext) - hiCnt);
    std::memset(mask, 0xFF, sizeof mask);
    mask[Symbol(s)] = 0;
    i = NumStats(FMinContext) - 1;
    do {
      s -= kStateSize;
      mask[Symbol(s)] = 0;
    } while (--i);
  } else {
    uint16_t& prob = BinSumm();
    if (rc.DecodeBit(prob) == 0) {
      prob = static_cast<uint16_t>(prob + (1u << kIntBits) - GetMean(prob));
      FFoundState = OneState(FMinContext);
      const uint8_t symbol = Symbol(FFoundState);
      UpdateBin();
      return symbol;
    }
    prob = static_cast<uint16_t>(prob - GetMean(prob));
    FInitEsc = kExpEscape[prob >> 10];
    std::memset(mask, 0xFF, sizeof mask);
    mask[Symbol(OneState(FMinContext))] = 0;
    FPrevSuccess = 0;
  }
  for (;;) {
    uint32_t ps[256];
    const unsigned numMasked = NumStats(FMinContext);
    do {
      ++FOrderFall;
      if (Suffix(FMinContext) == 0) return -1;
      FMinContext = Suffix(FMinContext);
    } while (NumStats(FMinContext) == numMasked);
    uint32_t hiCnt = 0;
    uint32_t s = Stats(FMinContext);
    unsigned i = 0;
    const unsigned num = NumStats(FMinContext) - numMasked;
    // Stops at the last unmasked state. This relies on every masked symbol being present in this
    // context too; otherwise the scan would run past the array.
    do {
      if (mask[Symbol(s)] != 0) {
        hiCnt += Freq(s);
        ps[i++] = s;
      }
      s += kStateSize;
    } while (i != num);
    uint32_t freqSum;
    TSee& see = MakeEscFreq(numMasked, freqSum);
    // Until here freqSum holds only the escape count; now it is the full total.
    freqSum += hiCnt;
    const uint32_t count = rc.Threshold(freqSum);
    if (count < hiCnt) {
      unsigned k = 0;
      hiCnt = 0;
      while ((hiCnt += Freq(ps[k])) <= count) ++k;
      s = ps[k];
      rc.Decode(hiCnt - Freq(s), Freq(s));
      see.Update();
      FFoundState = s;
      const uint8_t symbol = Symbol(s);
      Update2();
      return symbol;
    }
    if (count >= freqSum) return -2;
    rc.Decode(hiCnt, freqSum - hiCnt);
    see.Summ = static_cast<uint16_t>(see.Summ + freqSum);
    while (i != 0) mask[Symbol(ps[--i])] = 0;
  }
}

namespace {

bool ParametersFit(int order, uint32_t memorySize) {
  // The order limit matches the array in CreateSuccessors, and the upper memory limit leaves room
  // for the alignment offset and the extra unit within 32-bit offsets.
  return order >= 2 && order <= kMaxOrder && memorySize >= (1u << 11) && memorySize <= 0xFFFFFFFFu - 12 * 3;
}

}  // namespace

// Returns false with an empty output when the parameters do not fit. The length is not stored, so
// the caller must keep it for PpmdDecode; an empty input still yields the five flushed bytes.
bool PpmdEncode(int order, uint32_t memorySize, const uint8_t* input, size_t size, std::vector<uint8_t>& output) {
  output.clear();
  if (!ParametersFit(order, memorySize)) return false;
  auto model = std::make_unique<TTesPpmdModel>(order, memorySize);
  output.reserve(size / 2 + 16);
  TRangeEncoder rc(output);
  for (size_t i = 0; i < size; ++i) model->EncodeSymbol(rc, input[i]);
  rc.Flush();
  return true;
}

// Needs the order, memory size and original length used for encoding. On any failure it returns
// false and leaves output empty, with no partial result.
bool PpmdDecode(int order, uint32_t memorySize, const uint8_t* input, size_t inputSize, size_t size,
                std::vector<uint8_t>& output) {
  output.clear();
  if (!ParametersFit(order, memorySize)) return false;
  TRangeDecoder rc(input, inputSize);
  if (!rc.Init()) return false;
  auto model = std::make_unique<TTesPpmdModel>(order, memorySize);
  output.resize(size);
  for (size_t i = 0; i < size; ++i) {
    const int symbol = model->DecodeSymbol(rc);
    // a symbol past the end of the input is noise: the stream was cut
    if (symbol < 0 || rc.Overrun()) {
      output.clear();
      return false;
    }
    output[i] = static_cast<uint8_t>(symbol);
  }
  return true;
}

}  // namespace engine
