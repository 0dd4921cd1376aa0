/*
 * Compresses and restores byte buffers by predicting each byte from the bytes before it. TPPMModel
 * keeps a tree of contexts linked by Suffix: EncodeSymbol or DecodeSymbol looks for the symbol in
 * MinContext, escapes to shorter contexts when it is absent, and hands each frequency interval to
 * the range coder. The update methods then adjust counts and pick the next context. Both
 * directions must make the same model changes in the same order, because the decoder rebuilds the
 * model from its own output. When model memory runs out, both restart it at the same symbol.
 */
#include "db/core/ABSPPM.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace qd4 {
namespace {

constexpr int MaxOrder = 64;
constexpr unsigned IntBits = 7, PeriodBits = 7, TotBits = IntBits + PeriodBits;
constexpr unsigned BinScale = 1u << TotBits;
constexpr unsigned MaxFreq = 124;
constexpr unsigned UnitSize = 12;
constexpr unsigned NumIndexes = 4 + 4 + 4 + 26;
constexpr uint32_t Variant = 'G' - 'A';

constexpr uint16_t InitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
constexpr uint8_t ExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

constexpr int LevelOrder[9] = {2, 3, 4, 5, 7, 8, 10, 13, 16};
constexpr int LevelMemory[9] = {2, 3, 7, 16, 22, 25, 40, 100, 100};

// Units of the model's memory; both overlay the same bytes (a context with one
// symbol keeps that symbol's state in its SummFreq and Stats fields).
#pragma pack(push, 1)
struct __attribute__((may_alias)) TState {
  uint8_t Symbol;
  uint8_t Freq;
  uint16_t SuccessorLow;
  uint16_t SuccessorHigh;
};
// Stats and Suffix are byte offsets from the model's Base rather than pointers, so they fit in 32
// bits. NumStats tells which reading of the middle six bytes is valid: 1 means an inline TState.
struct __attribute__((may_alias)) TContext {
  uint16_t NumStats;
  uint16_t SummFreq;
  uint32_t Stats;
  uint32_t Suffix;
};
#pragma pack(pop)
static_assert(sizeof(TState) == 6 && sizeof(TContext) == 12);

// An adaptive escape estimate: Summ >> Shift is the current mean, and Count is the number of uses
// left before SeeUpdate raises Shift and makes the mean adapt more slowly.
struct TSee {
  uint16_t Summ;
  uint8_t Shift;
  uint8_t Count;
};

// A successor is an offset that may name either a byte in the text area or a context. Text lies
// below all units, so comparing the offset with the text position tells the two apart.
inline uint32_t Successor(const TState* s) { return s->SuccessorLow | (uint32_t(s->SuccessorHigh) << 16); }
inline void SetSuccessor(TState* s, uint32_t v) {
  s->SuccessorLow = static_cast<uint16_t>(v & 0xFFFF);
  s->SuccessorHigh = static_cast<uint16_t>(v >> 16);
}

// The carry-less range coder.
constexpr uint32_t kTop = 1u << 24, kBot = 1u << 15;

class TRangeEncoder {
 public:
  std::vector<uint8_t>& Out;
  uint32_t Low = 0, Range = 0xFFFFFFFF;
  explicit TRangeEncoder(std::vector<uint8_t>& out) : Out(out) {}
  // Shifts out the top byte once Low and Low + Range agree on it. If Range falls under kBot while
  // they still differ, Range is cut to end at the next 32768 boundary, so no carry can reach bytes
  // already written. With Low 0x12FFFF00 and Range 0x200, Range becomes 0x100 and byte 0x12 goes
  // out. On return Range is at least 32768.
  void Normalize() {
    while ((Low ^ (Low + Range)) < kTop || (Range < kBot && ((Range = (0 - Low) & (kBot - 1)), true))) {
      Out.push_back(static_cast<uint8_t>(Low >> 24));
      Low <<= 8;
      Range <<= 8;
    }
  }
  // Range is divided before it scales start, so the order inside the expression matters. Since
  // Range is at least 32768 here, a total above that would make the quotient zero and lose the
  // symbol.
  void Encode(uint32_t start, uint32_t size, uint32_t total) {
    Low += start * (Range /= total);
    Range *= size;
    Normalize();
  }
  // size0 is the share of bit 0 out of 16384. Bit 0 takes the lower part of the range, so Low
  // stays put; EncodeBit1 takes everything above the bound, including the rounding remainder.
  void EncodeBit0(uint32_t size0) {
    Range = (Range >> TotBits) * size0;
    Normalize();
  }
  void EncodeBit1(uint32_t size0) {
    uint32_t bound = (Range >> TotBits) * size0;
    Low += bound;
    Range -= bound;
    Normalize();
  }
  // Writes all four bytes of Low, which gives the decoder enough input to place Code inside the
  // final interval.
  void Flush() {
    for (int i = 0; i < 4; ++i) {
      Out.push_back(static_cast<uint8_t>(Low >> 24));
      Low <<= 8;
    }
  }
};

class TRangeDecoder {
 public:
  const uint8_t* In;
  size_t Size, Pos = 0;
  uint32_t Low = 0, Code = 0, Range = 0xFFFFFFFF;
  TRangeDecoder(const uint8_t* in, size_t size) : In(in), Size(size) {
    for (int i = 0; i < 4; ++i) Code = (Code << 8) | Next();
  }
  // Past the end the coder reads all ones.
  uint8_t Next() { return Pos < Size ? In[Pos++] : 0xFF; }
  void Normalize() {
    // The condition must match the encoder's exactly, including the cut of Range, or the two would
    // shift at different symbols and lose step.
    while ((Low ^ (Low + Range)) < kTop || (Range < kBot && ((Range = (0 - Low) & (kBot - 1)), true))) {
      Code = (Code << 8) | Next();
      Range <<= 8;
      Low <<= 8;
    }
  }
  // Leaves Range already divided by total, and Decode relies on that. Call it once per symbol and
  // follow it with Decode. Input that no encoder produced can give a result of total or more,
  // which callers must check.
  uint32_t GetThreshold(uint32_t total) { return (Code - Low) / (Range /= total); }
  void Decode(uint32_t start, uint32_t size) {
    Low += start * Range;
    Range *= size;
    Normalize();
  }
  uint32_t DecodeBit(uint32_t size0) {
    uint32_t bound = (Range >> TotBits) * size0, bit;
    if (Code - Low < bound) {
      bit = 0;
      Range = bound;
    } else {
      bit = 1;
      Low += bound;
      Range -= bound;
    }
    Normalize();
    return bit;
  }
};

class TPPMModel {
 public:
  // Builds lookup tables that depend on no input. Block classes hold 1, 2, 3, 4, 6, 8, 10, 12, 15,
  // 18, 21, 24, 28 and so on to 128 units, and Units2Indx maps a unit count to the smallest class
  // that holds it: 5 units give class 4, which has 6.
  TPPMModel() {
    unsigned i, k, m;
    for (i = 0, k = 0; i < NumIndexes; ++i) {
      unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
      do {
        Units2Indx[k++] = static_cast<uint8_t>(i);
      } while (--step);
      Indx2Units[i] = static_cast<uint8_t>(k);
    }
    NS2BSIndx[0] = 0 << 1;
    NS2BSIndx[1] = 1 << 1;
    std::memset(NS2BSIndx + 2, 2 << 1, 9);
    std::memset(NS2BSIndx + 11, 3 << 1, 256 - 11);
    for (i = 0; i < 3; ++i) NS2Indx[i] = static_cast<uint8_t>(i);
    // Groups the larger counts into runs of length 1, 2, 3 and so on, each sharing one value.
    // Index 3 gives 3, indexes 4 and 5 give 4, and 6 to 8 give 5. The last run ends at index 255
    // with value 24, which just fits the 25 rows of See.
    for (m = i, k = 1; i < 256; ++i) {
      NS2Indx[i] = static_cast<uint8_t>(m);
      if (--k == 0) k = (++m) - 2;
    }
    std::memset(HB2Flag, 0, 0x40);
    std::memset(HB2Flag + 0x40, 8, 0x100 - 0x40);
  }
  ~TPPMModel() { std::free(Base); }

  // Zero-filled model memory of Size bytes; false when it is not there.
  bool Alloc(uint32_t size) {
    // The offset is 1 to 4, so no text byte or unit ever has reference 0. That frees 0 to mean an
    // empty list, no suffix or no successor.
    AlignOffset = 4 - (size & 3);
    Base = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(AlignOffset) + size + UnitSize, 1));
    Size = size;
    return Base != nullptr;
  }

  // Needs a successful Alloc first. DummySee starts at the final Shift, so SeeUpdate never alters
  // it.
  void Init(unsigned maxOrder) {
    MaxOrderV = maxOrder;
    RestartModel();
    DummySee.Shift = PeriodBits;
    DummySee.Summ = 0;
    DummySee.Count = 64;
  }

  void EncodeSymbol(TRangeEncoder& rc, int symbol);
  int DecodeSymbol(TRangeDecoder& rc);

 private:
  uint8_t* Ptr(uint32_t ref) const { return Base + ref; }
  uint32_t Ref(const void* p) const { return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - Base); }
  TContext* Ctx(uint32_t ref) const { return reinterpret_cast<TContext*>(Base + ref); }
  TState* Stats(const TContext* c) const { return reinterpret_cast<TState*>(Base + c->Stats); }
  static TState* OneState(TContext* c) { return reinterpret_cast<TState*>(&c->SummFreq); }
  TContext* Suffix(const TContext* c) const { return Ctx(c->Suffix); }
  unsigned U2I(unsigned nu) const { return Units2Indx[nu - 1]; }
  unsigned I2U(unsigned indx) const { return Indx2Units[indx]; }
  static uint32_t U2B(unsigned nu) { return nu * UnitSize; }

  // The first four bytes of a free block hold the reference of the next one, so anything still
  // needed from the block must be copied out before this call.
  void InsertNode(void* node, unsigned indx) {
    *static_cast<uint32_t*>(node) = FreeList[indx];
    FreeList[indx] = Ref(node);
  }
  // The list must not be empty: there is no check, and reference 0 would be followed as if it were
  // a block.
  void* RemoveNode(unsigned indx) {
    auto* node = reinterpret_cast<uint32_t*>(Ptr(FreeList[indx]));
    FreeList[indx] = *node;
    return node;
  }
  // Keeps the front of the block and frees the tail. A tail that matches no class is cut in two:
  // shrinking 15 units to 10 leaves 5, stored as 4 units and 1 unit. Classes are at most 4 units
  // apart, so the second piece has 1 to 3 units and its class is simply its size minus 1.
  void SplitBlock(void* ptr, unsigned oldIndx, unsigned newIndx) {
    unsigned i, nu = I2U(oldIndx) - I2U(newIndx);
    ptr = static_cast<uint8_t*>(ptr) + U2B(I2U(newIndx));
    if (I2U(i = U2I(nu)) != nu) {
      unsigned k = I2U(--i);
      InsertNode(static_cast<uint8_t*>(ptr) + U2B(k), nu - k - 1);
    }
    InsertNode(ptr, i);
  }
  void InsertRun(uint8_t* node, unsigned nu) {
    for (; nu > 128; nu -= 128, node += U2B(128)) InsertNode(node, NumIndexes - 1);
    unsigned i;
    if (I2U(i = U2I(nu)) != nu) {
      unsigned k = I2U(--i);
      InsertNode(node + U2B(k), nu - k - 1);
    }
    InsertNode(node, i);
  }
  // Merges neighbouring free blocks, in address order, into longer runs.
  void GlueFreeBlocks() {
    // Sets how many failed searches in AllocUnitsRare must pass before the next merge, since
    // collecting and sorting every free block is costly.
    GlueCount = 255;
    std::vector<std::pair<uint32_t, uint32_t>> blocks;  // offset, units
    for (unsigned i = 0; i < NumIndexes; ++i) {
      for (uint32_t r = FreeList[i]; r != 0; r = *reinterpret_cast<uint32_t*>(Ptr(r))) blocks.emplace_back(r, I2U(i));
      FreeList[i] = 0;
    }
    std::sort(blocks.begin(), blocks.end());
    for (size_t i = 0; i < blocks.size();) {
      uint32_t start = blocks[i].first, nu = blocks[i].second;
      size_t j = i + 1;
      while (j < blocks.size() && blocks[j].first == start + U2B(nu) && nu + blocks[j].second < 0x10000)
        nu += blocks[j++].second;
      InsertRun(Ptr(start), nu);
      i = j;
    }
  }
  // Looks for a larger free block and splits it. If there is none, it takes units from the gap
  // between the text and UnitsStart, and returns null when that gap is too small. GlueCount cannot
  // wrap below zero, because a zero count triggers a merge that resets it.
  void* AllocUnitsRare(unsigned indx) {
    if (GlueCount == 0) {
      GlueFreeBlocks();
      if (FreeList[indx] != 0) return RemoveNode(indx);
    }
    unsigned i = indx;
    do {
      if (++i == NumIndexes) {
        uint32_t numBytes = U2B(I2U(indx));
        GlueCount--;
        return static_cast<uint32_t>(UnitsStart - Text) > numBytes ? (UnitsStart -= numBytes) : nullptr;
      }
    } while (FreeList[i] == 0);
    void* r = RemoveNode(i);
    SplitBlock(r, i, indx);
    return r;
  }
  // Tries the exact free list, then the gap between LoUnit and HiUnit, and only then the slow
  // search. A null result means the model must be restarted.
  void* AllocUnits(unsigned indx) {
    if (FreeList[indx] != 0) return RemoveNode(indx);
    uint32_t numBytes = U2B(I2U(indx));
    if (numBytes <= static_cast<uint32_t>(HiUnit - LoUnit)) {
      void* r = LoUnit;
      LoUnit += numBytes;
      return r;
    }
    return AllocUnitsRare(indx);
  }
  // Moves the data to a free block of the smaller class if there is one, which keeps the larger
  // block whole; otherwise it splits in place. The caller must store the returned pointer.
  void* ShrinkUnits(void* oldPtr, unsigned oldNU, unsigned newNU) {
    unsigned i0 = U2I(oldNU), i1 = U2I(newNU);
    if (i0 == i1) return oldPtr;
    if (FreeList[i1] != 0) {
      void* ptr = RemoveNode(i1);
      std::memcpy(ptr, oldPtr, U2B(newNU));
      InsertNode(oldPtr, i0);
      return ptr;
    }
    SplitBlock(oldPtr, i0, i1);
    return oldPtr;
  }

  void RestartModel();
  TContext* CreateSuccessors(bool skip);
  void UpdateModel();
  // UpdateModel's steps: the found symbol's count in the suffix context, and
  // the symbol added to context c (false when the memory ran out).
  void CountInSuffix();
  bool AddSymbol(TContext* c, unsigned ns, unsigned s0, uint32_t successor);
  void Rescale();
  TSee* MakeEscFreq(unsigned numMasked, uint32_t* escFreq);
  // At full order a successor above the text is a ready context, so the model can step there
  // directly. In every other case UpdateModel has to extend the tree first.
  void NextContext() {
    TContext* c = Ctx(Successor(FoundState));
    if (OrderFall == 0 && reinterpret_cast<uint8_t*>(c) > Text) MinContext = MaxContext = c;
    else UpdateModel();
  }
  // For a symbol that is not first in its context, so s[-1] exists. One swap per hit keeps the
  // states roughly sorted by Freq. Without a swap the symbol is no more frequent than its
  // predecessor, so the limit is checked only after one.
  void Update1() {
    TState* s = FoundState;
    s->Freq += 4;
    MinContext->SummFreq += 4;
    if (s[0].Freq > s[-1].Freq) {
      std::swap(s[0], s[-1]);
      FoundState = --s;
      if (s->Freq > MaxFreq) Rescale();
    }
    NextContext();
  }
  void Update1_0() {
    // Judged on the counts before they rise: the first symbol must hold more than half of SummFreq
    // to count as a predicted success.
    PrevSuccess = (2 * FoundState->Freq > MinContext->SummFreq);
    RunLength += PrevSuccess;
    MinContext->SummFreq += 4;
    if ((FoundState->Freq += 4) > MaxFreq) Rescale();
    NextContext();
  }
  void UpdateBin() {
    // Freq stops at 128, because BinSummFor uses Freq - 1 as a row of BinSumm, which has 128 rows.
    FoundState->Freq = static_cast<uint8_t>(FoundState->Freq + (FoundState->Freq < 128 ? 1 : 0));
    PrevSuccess = 1;
    RunLength++;
    NextContext();
  }
  // Runs after at least one escape, so OrderFall is above zero and the tree needs extending;
  // UpdateModel is therefore called without the shortcut in NextContext.
  void Update2() {
    FoundState->Freq += 4;
    MinContext->SummFreq += 4;
    if (FoundState->Freq > MaxFreq) Rescale();
    RunLength = InitRL;
    UpdateModel();
  }
  // Picks the adaptive probability for a one-symbol context. The column adds up separate bits:
  // PrevSuccess gives 1, the suffix's symbol count 0 to 6, the previous symbol's high bits 8, this
  // symbol's high bits 16, and a negative RunLength 32, so it stays within 0 to 63. FoundState
  // must still be the previously coded symbol.
  uint16_t* BinSummFor() {
    TState* one = OneState(MinContext);
    HiBitsFlag = HB2Flag[FoundState->Symbol];
    return &BinSumm[one->Freq - 1][PrevSuccess + NS2BSIndx[Suffix(MinContext)->NumStats - 1] + HiBitsFlag +
                                   2 * HB2Flag[one->Symbol] + ((RunLength >> 26) & 0x20)];
  }
  // When Count runs out, doubling Summ and raising Shift together keep the mean unchanged. A fresh
  // entry with Shift 3 and Count 4 moves to Shift 4 and Count 24 after four calls. Changes stop at
  // Shift 7.
  static void SeeUpdate(TSee* see) {
    if (see->Shift < PeriodBits && --see->Count == 0) {
      see->Summ = static_cast<uint16_t>(see->Summ << 1);
      see->Count = static_cast<uint8_t>(3 << see->Shift++);
    }
  }

  TContext *MinContext = nullptr, *MaxContext = nullptr;
  TState* FoundState = nullptr;
  // OrderFall is the distance of the current context from the maximum order: each step to a suffix
  // adds one, and UpdateModel takes one off as the context grows again. InitEsc carries the escape
  // estimate of the last one-symbol context into AddSymbol.
  unsigned OrderFall = 0, InitEsc = 0, PrevSuccess = 0, MaxOrderV = 0, HiBitsFlag = 0;
  int32_t RunLength = 0, InitRL = 0;
  uint32_t Size = 0, GlueCount = 0;
  // The areas lie in the order Text, UnitsStart, LoUnit, HiUnit. Text grows upwards, UnitsStart
  // moves down to meet it, and the gap between LoUnit and HiUnit shrinks from both ends: symbol
  // blocks from below, new contexts from above.
  uint8_t *Base = nullptr, *LoUnit = nullptr, *HiUnit = nullptr, *Text = nullptr, *UnitsStart = nullptr;
  uint32_t AlignOffset = 0;
  uint8_t Indx2Units[NumIndexes];
  uint8_t Units2Indx[128];
  uint32_t FreeList[NumIndexes];
  uint8_t NS2Indx[256], NS2BSIndx[256], HB2Flag[256];
  TSee DummySee, See[25][16];
  uint16_t BinSumm[128][64];
};

// Discards everything learned and returns to a single context of all 256 symbols. It runs at the
// start and whenever memory is exhausted, so it must reset each value that affects coding.
void TPPMModel::RestartModel() {
  std::memset(FreeList, 0, sizeof FreeList);
  Text = Base + AlignOffset;
  HiUnit = Text + Size;
  // Gives about seven eighths of the memory to units, in whole multiples of 12 bytes. For 2 MiB
  // that is 1834980 bytes of units and 262172 bytes of text.
  LoUnit = UnitsStart = HiUnit - Size / 8 / UnitSize * 7 * UnitSize;
  GlueCount = 0;

  OrderFall = MaxOrderV;
  RunLength = InitRL = -static_cast<int32_t>(MaxOrderV < 12 ? MaxOrderV : 12) - 1;
  PrevSuccess = 0;

  HiUnit -= UnitSize;
  MinContext = MaxContext = reinterpret_cast<TContext*>(HiUnit);
  MinContext->Suffix = 0;
  MinContext->NumStats = 256;
  // Each symbol starts with Freq 1, and the extra 1 is the share of the escape.
  MinContext->SummFreq = 256 + 1;
  FoundState = reinterpret_cast<TState*>(LoUnit);
  LoUnit += U2B(256 / 2);
  MinContext->Stats = Ref(FoundState);
  for (unsigned i = 0; i < 256; ++i) {
    TState* s = &FoundState[i];
    s->Symbol = static_cast<uint8_t>(i);
    s->Freq = 1;
    SetSuccessor(s, 0);
  }
  for (unsigned i = 0; i < 128; ++i)
    for (unsigned k = 0; k < 8; ++k) {
      // Larger Freq values start with a higher chance of a hit. For row 0 and k 0, 15581 / 2 is
      // 7790, so the value is 16384 - 7790 = 8594, or about 52 percent.
      uint16_t val = static_cast<uint16_t>(BinScale - InitBinEsc[k] / (i + 2));
      for (unsigned m = 0; m < 64; m += 8) BinSumm[i][k + m] = val;
    }
  for (unsigned i = 0; i < 25; ++i)
    for (unsigned k = 0; k < 16; ++k) {
      TSee* s = &See[i][k];
      s->Shift = PeriodBits - 4;
      s->Summ = static_cast<uint16_t>((5 * i + 10) << s->Shift);
      s->Count = 4;
    }
}

// Turns a successor that still points into the text into real contexts. It collects the states
// along the suffix chain that share this successor, then builds a one-symbol context for each,
// shortest first, so every new context can name the previous one as its suffix. With skip set, the
// caller links FoundState itself. Null means memory ran out.
TContext* TPPMModel::CreateSuccessors(bool skip) {
  TContext* c = MinContext;
  uint32_t upBranch = Successor(FoundState);
  TState* ps[MaxOrder];
  unsigned numPs = 0;
  if (!skip) ps[numPs++] = FoundState;
  while (c->Suffix) {
    TState* s;
    c = Suffix(c);
    if (c->NumStats != 1) {
      // The scan has no end check. It relies on each symbol of a context also being present in its
      // suffix.
      for (s = Stats(c); s->Symbol != FoundState->Symbol; ++s) {
      }
    } else {
      s = OneState(c);
    }
    uint32_t successor = Successor(s);
    if (successor != upBranch) {
      c = Ctx(successor);
      if (numPs == 0) return c;
      break;
    }
    ps[numPs++] = s;
  }
  TState upState;
  // The text byte at the old successor is the symbol that came next last time, so it becomes the
  // only symbol of the new contexts.
  upState.Symbol = *Ptr(upBranch);
  SetSuccessor(&upState, upBranch + 1);
  if (c->NumStats == 1) {
    upState.Freq = OneState(c)->Freq;
  } else {
    TState* s;
    for (s = Stats(c); s->Symbol != upState.Symbol; ++s) {
    }
    uint32_t cf = s->Freq - 1u;
    uint32_t s0 = c->SummFreq - c->NumStats - cf;
    // Scales the symbol's weight in the parent to a small starting count. With Freq 4, SummFreq 20
    // and NumStats 5, cf is 3 and s0 is 12; 6 is not above 12 but 15 is, so Freq becomes 2.
    upState.Freq = static_cast<uint8_t>(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
  }
  do {
    TContext* c1;
    if (HiUnit != LoUnit) {
      HiUnit -= UnitSize;
      c1 = reinterpret_cast<TContext*>(HiUnit);
    } else if (FreeList[0] != 0) {
      c1 = static_cast<TContext*>(RemoveNode(0));
    } else {
      c1 = static_cast<TContext*>(AllocUnitsRare(0));
      if (c1 == nullptr) return nullptr;
    }
    c1->NumStats = 1;
    *OneState(c1) = upState;
    c1->Suffix = Ref(c);
    SetSuccessor(ps[--numPs], Ref(c1));
    c = c1;
  } while (numPs != 0);
  return c;
}

void TPPMModel::CountInSuffix() {
  TContext* c = Suffix(MinContext);
  if (c->NumStats == 1) {
    TState* s = OneState(c);
    if (s->Freq < 32) s->Freq++;
    return;
  }
  TState* s = Stats(c);
  if (s->Symbol != FoundState->Symbol) {
    do {
      ++s;
    } while (s->Symbol != FoundState->Symbol);
    if (s[0].Freq >= s[-1].Freq) {
      std::swap(s[0], s[-1]);
      --s;
    }
  }
  // The limit keeps Freq at 116 or below here, so this path never needs a Rescale, which works
  // only on MinContext.
  if (s->Freq < MaxFreq - 9) {
    s->Freq += 2;
    c->SummFreq += 2;
  }
}

bool TPPMModel::AddSymbol(TContext* c, unsigned ns, unsigned s0, uint32_t successor) {
  unsigned ns1 = c->NumStats;
  if (ns1 != 1) {
    // Two states share a unit, so only an even count needs more room, and the block moves only if
    // the class changes. Going from 8 to 9 symbols takes 4 units to 5 and moves to a 6-unit block;
    // going from 10 to 11 stays in it.
    if ((ns1 & 1) == 0) {
      unsigned oldNU = ns1 >> 1;
      unsigned i = U2I(oldNU);
      if (i != U2I(oldNU + 1)) {
        void* ptr = AllocUnits(i + 1);
        if (ptr == nullptr) return false;
        void* oldPtr = Stats(c);
        std::memcpy(ptr, oldPtr, U2B(oldNU));
        InsertNode(oldPtr, i);
        c->Stats = Ref(ptr);
      }
    }
    c->SummFreq =
        static_cast<uint16_t>(c->SummFreq + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (c->SummFreq <= 8 * ns1)));
  } else {
    // The inline state must be copied out before Stats and SummFreq are written, since they occupy
    // the same bytes.
    auto* s = static_cast<TState*>(AllocUnits(0));
    if (s == nullptr) return false;
    *s = *OneState(c);
    c->Stats = Ref(s);
    if (s->Freq < MaxFreq / 4 - 1) s->Freq = static_cast<uint8_t>(s->Freq << 1);
    else s->Freq = MaxFreq - 4;
    c->SummFreq = static_cast<uint16_t>(s->Freq + InitEsc + (ns > 3));
  }
  // Estimates a first count of 1 to 7 from the symbol's weight in the context where it was found.
  // With Freq 4, SummFreq 10 and s0 20, cf is 128 and sf is 30; 128 is below 180 but at least 120,
  // so the symbol gets 3 and SummFreq becomes 13.
  uint32_t cf = 2 * static_cast<uint32_t>(FoundState->Freq) * (c->SummFreq + 6u);
  uint32_t sf = static_cast<uint32_t>(s0) + c->SummFreq;
  if (cf < 6 * sf) {
    cf = 1 + (cf > sf) + (cf >= 4 * sf);
    c->SummFreq += 3;
  } else {
    cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
    c->SummFreq = static_cast<uint16_t>(c->SummFreq + cf);
  }
  TState* s = Stats(c) + ns1;
  SetSuccessor(s, successor);
  s->Symbol = FoundState->Symbol;
  s->Freq = static_cast<uint8_t>(cf);
  c->NumStats = static_cast<uint16_t>(ns1 + 1);
  return true;
}

// Extends the tree after a symbol and chooses the next MinContext. Failed allocations can leave
// the tree half changed, so each one ends in RestartModel.
void TPPMModel::UpdateModel() {
  uint32_t fSuccessor = Successor(FoundState);
  if (FoundState->Freq < MaxFreq / 4 && MinContext->Suffix != 0) CountInSuffix();
  if (OrderFall == 0) {
    MinContext = MaxContext = CreateSuccessors(true);
    if (MinContext == nullptr) {
      RestartModel();
      return;
    }
    SetSuccessor(FoundState, Ref(MinContext));
    return;
  }
  *Text++ = FoundState->Symbol;
  uint32_t successor = Ref(Text);
  if (Text >= UnitsStart) {
    RestartModel();
    return;
  }
  if (fSuccessor) {
    if (fSuccessor <= successor) {  // it points into the text: no context there yet
      TContext* cs = CreateSuccessors(false);
      if (cs == nullptr) {
        RestartModel();
        return;
      }
      fSuccessor = Ref(cs);
    }
    if (--OrderFall == 0) {
      // The context is back at the maximum order, so the added states can point to the real
      // context. They no longer need the text byte just written, and it is taken back.
      successor = fSuccessor;
      Text -= (MaxContext != MinContext);
    }
  } else {
    // A zero successor occurs only in the initial 256 states: this is the symbol's first use
    // there, so the model records the text position and stays in the same context.
    SetSuccessor(FoundState, successor);
    fSuccessor = Ref(MinContext);
  }
  // The symbol goes into every context from the longest down to the one it
  // was found in.
  const unsigned ns = MinContext->NumStats;
  const unsigned s0 = MinContext->SummFreq - ns - (FoundState->Freq - 1u);
  for (TContext* c = MaxContext; c != MinContext; c = Suffix(c))
    if (!AddSymbol(c, ns, s0, successor)) {
      RestartModel();
      return;
    }
  MaxContext = MinContext = Ctx(fSuccessor);
}

// Halves the counts of MinContext once one passes MaxFreq, so that they fit a byte and recent
// symbols weigh more. FoundState moves to the front, and callers must read it again afterwards.
void TPPMModel::Rescale() {
  TState* stats = Stats(MinContext);
  TState* s = FoundState;
  if (s != stats) {
    TState tmp = *s;
    do s[0] = s[-1];
    while (--s != stats);
    *s = tmp;
  }
  unsigned escFreq = MinContext->SummFreq - s->Freq;
  s->Freq += 4;
  // Below the maximum order, halves round up, so a Freq of 1 stays 1 and no symbol disappears.
  // Only at full order can a count fall to 0 and be dropped, which protects the suffix contexts
  // that the unchecked scans depend on.
  unsigned adder = OrderFall != 0;
  s->Freq = static_cast<uint8_t>((s->Freq + adder) >> 1);
  unsigned sumFreq = s->Freq;
  unsigned i = MinContext->NumStats - 1u;
  do {
    escFreq -= (++s)->Freq;
    s->Freq = static_cast<uint8_t>((s->Freq + adder) >> 1);
    sumFreq += s->Freq;
    if (s[0].Freq > s[-1].Freq) {
      TState* s1 = s;
      TState tmp = *s1;
      do s1[0] = s1[-1];
      while (--s1 != stats && tmp.Freq > s1[-1].Freq);
      *s1 = tmp;
    }
  } while (--i);
  if (s->Freq == 0) {
    unsigned numStats = MinContext->NumStats;
    do {
      i++;
    } while ((--s)->Freq == 0);
    // Each dropped symbol adds 1 to the escape share, since it would now have to be coded by an
    // escape.
    escFreq += i;
    MinContext->NumStats = static_cast<uint16_t>(MinContext->NumStats - i);
    if (MinContext->NumStats == 1) {
      TState tmp = *stats;
      do {
        // Reduces Freq along with the escape share to keep their proportion roughly. Freq 62 with
        // escape 4 goes to 31 and 2, then to 16 and 1.
        tmp.Freq = static_cast<uint8_t>(tmp.Freq - (tmp.Freq >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      InsertNode(stats, U2I((numStats + 1) >> 1));
      *(FoundState = OneState(MinContext)) = tmp;
      return;
    }
    unsigned n0 = (numStats + 1) >> 1, n1 = (MinContext->NumStats + 1u) >> 1;
    if (n0 != n1) MinContext->Stats = Ref(ShrinkUnits(stats, n0, n1));
  }
  MinContext->SummFreq = static_cast<uint16_t>(sumFreq + escFreq - (escFreq >> 1));
  FoundState = Stats(MinContext);
}

// Estimates the escape count after numMasked symbols have been ruled out. The mean is taken out of
// Summ here, and an escape later adds the coded total back. A fresh row 0 entry with Summ 80 gives
// 10 and keeps 70; an escape with symbol sum 20 raises it to 100. The result is never 0, so an
// escape stays codable.
TSee* TPPMModel::MakeEscFreq(unsigned numMasked, uint32_t* escFreq) {
  unsigned nonMasked = MinContext->NumStats - numMasked;
  if (MinContext->NumStats != 256) {
    TSee* see = See[NS2Indx[nonMasked - 1]] +
                (nonMasked < static_cast<unsigned>(Suffix(MinContext)->NumStats) - MinContext->NumStats) +
                2 * static_cast<unsigned>(MinContext->SummFreq < 11u * MinContext->NumStats) +
                4 * static_cast<unsigned>(numMasked > nonMasked) + HiBitsFlag;
    unsigned r = see->Summ >> see->Shift;
    see->Summ = static_cast<uint16_t>(see->Summ - r);
    *escFreq = r + (r == 0);
    return see;
  }
  *escFreq = 1;
  return &DummySee;
}

// A fresh mask that leaves out the symbols of the n states of a context ending
// at last: after an escape from it, only the symbols it lacked are coded.
inline void MaskSeen(int8_t (&mask)[256], const TState* last, unsigned n) {
  // A mask of -1 has all bits set, so Freq & mask gives Freq for an allowed symbol and 0 for one
  // already ruled out.
  std::memset(mask, -1, sizeof mask);
  mask[last->Symbol] = 0;
  while (--n) mask[(--last)->Symbol] = 0;
}

// symbol -1 codes the end marker: an escape through every context.
void TPPMModel::EncodeSymbol(TRangeEncoder& rc, int symbol) {
  int8_t mask[256];
  if (MinContext->NumStats != 1) {
    TState* s = Stats(MinContext);
    if (s->Symbol == symbol) {
      rc.Encode(0, s->Freq, MinContext->SummFreq);
      FoundState = s;
      Update1_0();
      return;
    }
    PrevSuccess = 0;
    uint32_t sum = s->Freq;
    unsigned i = MinContext->NumStats - 1u;
    do {
      if ((++s)->Symbol == symbol) {
        rc.Encode(sum, s->Freq, MinContext->SummFreq);
        FoundState = s;
        Update1();
        return;
      }
      sum += s->Freq;
    } while (--i);
    HiBitsFlag = HB2Flag[FoundState->Symbol];
    MaskSeen(mask, s, MinContext->NumStats);
    rc.Encode(sum, MinContext->SummFreq - sum, MinContext->SummFreq);
  } else {
    uint16_t* prob = BinSummFor();
    TState* s = OneState(MinContext);
    if (s->Symbol == symbol) {
      rc.EncodeBit0(*prob);
      *prob = static_cast<uint16_t>(*prob + (1 << IntBits) - ((*prob + 32) >> PeriodBits));
      FoundState = s;
      UpdateBin();
      return;
    }
    rc.EncodeBit1(*prob);
    *prob = static_cast<uint16_t>(*prob - ((*prob + 32) >> PeriodBits));
    InitEsc = ExpEscape[*prob >> 10];
    MaskSeen(mask, s, 1);
    PrevSuccess = 0;
  }
  for (;;) {
    unsigned numMasked = MinContext->NumStats;
    do {
      OrderFall++;
      if (MinContext->Suffix == 0) return;
      MinContext = Suffix(MinContext);
    } while (MinContext->NumStats == numMasked);
    uint32_t escFreq;
    TSee* see = MakeEscFreq(numMasked, &escFreq);
    TState* s = Stats(MinContext);
    uint32_t sum = 0;
    unsigned i = MinContext->NumStats;
    do {
      int cur = s->Symbol;
      if (cur == symbol) {
        uint32_t low = sum;
        TState* s1 = s;
        do {
          // The remaining counts, including the symbol's own, are still needed, because the coder
          // wants the total of all unmasked symbols. low keeps the sum from before the symbol.
          sum += (s->Freq & static_cast<int>(mask[s->Symbol]));
          ++s;
        } while (--i);
        rc.Encode(low, s1->Freq, sum + escFreq);
        SeeUpdate(see);
        FoundState = s1;
        Update2();
        return;
      }
      sum += (s->Freq & static_cast<int>(mask[cur]));
      mask[cur] = 0;
      ++s;
    } while (--i);
    rc.Encode(sum, escFreq, sum + escFreq);
    see->Summ = static_cast<uint16_t>(see->Summ + sum + escFreq);
  }
}

// A symbol, -1 for the end marker, -2 for damaged data.
int TPPMModel::DecodeSymbol(TRangeDecoder& rc) {
  int8_t mask[256];
  if (MinContext->NumStats != 1) {
    TState* s = Stats(MinContext);
    uint32_t count = rc.GetThreshold(MinContext->SummFreq), hiCnt = s->Freq;
    if (count < hiCnt) {
      rc.Decode(0, s->Freq);
      FoundState = s;
      // The symbol is copied before the update, which may move states or restart the model and
      // overwrite them.
      uint8_t symbol = s->Symbol;
      Update1_0();
      return symbol;
    }
    PrevSuccess = 0;
    unsigned i = MinContext->NumStats - 1u;
    do {
      if ((hiCnt += (++s)->Freq) > count) {
        rc.Decode(hiCnt - s->Freq, s->Freq);
        FoundState = s;
        uint8_t symbol = s->Symbol;
        Update1();
        return symbol;
      }
    } while (--i);
    if (count >= MinContext->SummFreq) return -2;
    HiBitsFlag = HB2Flag[FoundState->Symbol];
    rc.Decode(hiCnt, MinContext->SummFreq - hiCnt);
    MaskSeen(mask, s, MinContext->NumStats);
  } else {
    uint16_t* prob = BinSummFor();
    if (rc.DecodeBit(*prob) == 0) {
      *prob = static_cast<uint16_t>(*prob + (1 << IntBits) - ((*prob + 32) >> PeriodBits));
      FoundState = OneState(MinContext);
      uint8_t symbol = FoundState->Symbol;
      UpdateBin();
      return symbol;
    }
    *prob = static_cast<uint16_t>(*prob - ((*prob + 32) >> PeriodBits));
    InitEsc = ExpEscape[*prob >> 10];
    MaskSeen(mask, OneState(MinContext), 1);
    PrevSuccess = 0;
  }
  for (;;) {
    TState* ps[256];
    unsigned numMasked = MinContext->NumStats;
    do {
      OrderFall++;
      if (MinContext->Suffix == 0) return -1;
      MinContext = Suffix(MinContext);
    } while (MinContext->NumStats == numMasked);
    uint32_t hiCnt = 0;
    TState* s = Stats(MinContext);
    unsigned i = 0, num = MinContext->NumStats - numMasked;
    do {
      int k = mask[s->Symbol];
      hiCnt += (s->Freq & k);
      ps[i] = s++;
      // k is -1 for an allowed symbol and 0 for a masked one, so i advances only for allowed ones
      // and the next state overwrites a masked entry in ps. The loop ends once all num allowed
      // states are gathered.
      i -= k;
    } while (i != num);
    uint32_t freqSum;
    TSee* see = MakeEscFreq(numMasked, &freqSum);
    freqSum += hiCnt;
    uint32_t count = rc.GetThreshold(freqSum);
    if (count < hiCnt) {
      TState** pps = ps;
      for (hiCnt = 0; (hiCnt += (*pps)->Freq) <= count; ++pps) {
      }
      s = *pps;
      rc.Decode(hiCnt - s->Freq, s->Freq);
      SeeUpdate(see);
      FoundState = s;
      uint8_t symbol = s->Symbol;
      Update2();
      return symbol;
    }
    if (count >= freqSum) return -2;
    rc.Decode(hiCnt, freqSum - hiCnt);
    see->Summ = static_cast<uint16_t>(see->Summ + freqSum);
    do {
      mask[ps[--i]->Symbol] = 0;
    } while (i != 0);
  }
}

std::mutex& PPMLock() {
  static std::mutex m;
  return m;
}

int ClampLevel(int32_t level) { return level < 1 ? 1 : level > 9 ? 9 : level; }

}  // namespace

uint32_t PPMHeaderForLevel(int32_t Level) {
  int l = ClampLevel(Level);
  // The largest level still fits its fields: level 9 gives 15, 99 and 6, which combine to 0x663F.
  return static_cast<uint32_t>(LevelOrder[l - 1] - 1) | (static_cast<uint32_t>(LevelMemory[l - 1] - 1) << 4) |
         (Variant << 12);
}

void PPMCompressBuffer(const void* InBuf, int32_t InSize, void*& OutBuf, int32_t Level, int32_t& OutSize) {
  OutBuf = nullptr;
  // Works in 64 bits so that the margin cannot overflow before the check: 1000 bytes give 1100.
  // The estimate only reserves space in out and does not limit the result.
  int64_t estimate = static_cast<int64_t>(InSize) + InSize / 20 + 50;
  if (InSize < 0 || estimate > std::numeric_limits<int32_t>::max()) throw EIntOverflow(u"Integer overflow");
  OutSize = static_cast<int32_t>(estimate);
  int l = ClampLevel(Level);
  int32_t result = 0;
  {
    std::lock_guard<std::mutex> g(PPMLock());
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(OutSize));
    uint32_t header = PPMHeaderForLevel(l);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(header >> (8 * i)));
    auto model = std::make_unique<TPPMModel>();
    if (model->Alloc(static_cast<uint32_t>(LevelMemory[l - 1]) << 20)) {
      model->Init(static_cast<unsigned>(LevelOrder[l - 1]));
      TRangeEncoder rc(out);
      const auto* p = static_cast<const uint8_t*>(InBuf);
      for (int32_t i = 0; i < InSize; ++i) model->EncodeSymbol(rc, p[i]);
      // The end marker is coded for empty input too, so a successful run always produces more than
      // the four header bytes.
      model->EncodeSymbol(rc, -1);
      rc.Flush();
      result = static_cast<int32_t>(std::min<size_t>(out.size(), std::numeric_limits<int32_t>::max()));
    }
    // The output grows past the first estimate for input that does not compress.
    OutBuf = std::malloc(result > 0 ? static_cast<size_t>(result) : 1);
    if (OutBuf == nullptr) throw EOutOfMemory(u"Out of memory");
    if (result > 0) std::memcpy(OutBuf, out.data(), static_cast<size_t>(result));
    OutSize = result;
  }
  if (result <= 0) throw Exception(u"PPM Compression error");
}

void PPMDecompressBuffer(const void* InBuf, int32_t InSize, void*& OutBuf, int32_t& OutSize) {
  OutBuf = nullptr;
  if (OutSize <= 0) throw Exception(u"PPM DecpmpressBuf: OutSize must be set");
  int32_t result = 0;
  {
    std::lock_guard<std::mutex> g(PPMLock());
    OutBuf = std::calloc(static_cast<size_t>(OutSize), 1);
    if (OutBuf == nullptr) throw EOutOfMemory(u"Out of memory");
    const auto* in = static_cast<const uint8_t*>(InBuf);
    if (InSize >= 4) {
      uint32_t header = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
      unsigned order = (header & 15) + 1, mib = ((header >> 4) & 0xFF) + 1;
      auto model = std::make_unique<TPPMModel>();
      // The variant is tested before Alloc, so a foreign header costs no model memory. The 8-bit
      // size field allows at most 256 MiB, which still fits the 32-bit shift.
      if ((header >> 12) == Variant && model->Alloc(static_cast<uint32_t>(mib) << 20)) {
        model->Init(order);
        TRangeDecoder rc(in + 4, static_cast<size_t>(InSize - 4));
        auto* out = static_cast<uint8_t*>(OutBuf);
        // Stops as soon as OutSize bytes are out, without reading the end marker. A marker that
        // comes earlier ends the loop with a shorter result.
        while (result < OutSize) {
          int c = model->DecodeSymbol(rc);
          if (c == -1) break;
          if (c < 0) {
            result = 0;  // damaged data decodes to nothing rather than to other bytes
            break;
          }
          out[result++] = static_cast<uint8_t>(c);
        }
      }
    }
  }
  OutSize = result;
  if (result <= 0) throw Exception(u"PPM Decompression error");
}

}  // namespace qd4
