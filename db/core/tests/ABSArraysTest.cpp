/*
 * Pins down the growth, ordering, search and stored form of the engine's integer array, bit array,
 * key path, position cache and block header list. The tests build their own objects, so they share
 * no state and can run in any order. The bit array gets the most attention: small cases give
 * answers worked out by hand, while larger ones keep a std::vector<bool> beside the bitmap, make
 * the same changes to both and compare searches with a plain walk. Error cases catch EABSException
 * and compare its native code, so changing a code breaks them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "db/core/ABSArrays.h"
#include "db/core/ABSException.h"
#include "db/core/ABSStreams.h"

namespace qd4 {
namespace {

// Compares only the first ItemCount elements, so whatever Items holds past the live ones cannot
// affect a result.
std::vector<int32_t> Used(const TABSIntegerArray& a) {
  return std::vector<int32_t>(a.Items.begin(), a.Items.begin() + a.ItemCount);
}

TEST(ABSIntegerArray, CapacityStepDoublesUpToCap) {
  TABSIntegerArray a(0, 4, 64);
  // The step doubles before it is added: the first append turns 4 into 8 and gives capacity 0 + 8
  // = 8, and the ninth turns 8 into 16 and gives 8 + 16 = 24. The third constructor argument, 64,
  // is where the doubling stops.
  a.Append(1);
  EXPECT_EQ(a.AllocItemCount, 8);
  EXPECT_EQ(a.AllocBy, 8);
  for (int i = 2; i <= 9; ++i) a.Append(i);
  EXPECT_EQ(a.AllocItemCount, 24);
  EXPECT_EQ(a.AllocBy, 16);
  for (int i = 10; i <= 300; ++i) a.Append(i);
  EXPECT_EQ(a.AllocBy, 64);
  EXPECT_EQ(a.ItemCount, 300);
  EXPECT_EQ(a.Items[299], 300);
  EXPECT_EQ(a.IndexOf(150), 149);
  EXPECT_FALSE(a.IsValueExists(0));
}

TEST(ABSIntegerArray, LongRunsOfAppendsGrowGeometrically) {
  TABSIntegerArray a(0, 10, 100);
  int reallocations = 0;
  for (int i = 0; i < 100000; ++i) {
    const int32_t cap = a.AllocItemCount;
    a.Append(i);
    if (a.AllocItemCount != cap) ++reallocations;
  }
  // Growing by the capped step of 100 alone would take about 1000 reallocations for 100000 items,
  // so capacity has to grow in proportion to the count. The next check bounds the price: no more
  // than half of the capacity may be spare.
  EXPECT_LT(reallocations, 40);
  EXPECT_LE(a.AllocItemCount, 2 * a.ItemCount);
  EXPECT_EQ(a.Items[99999], 99999);
}

TEST(ABSIntegerArray, ShrinkOnlyPastThreshold) {
  TABSIntegerArray a(0, 10, 1000);
  a.SetSize(100);
  a.SetSize(50);  // 100 - 50 > 10: shrinks to 50, threshold doubles
  EXPECT_EQ(a.AllocItemCount, 50);
  EXPECT_EQ(a.deAllocBy, 20);
  a.SetSize(40);  // 50 - 40 = 10, not above 20: kept
  EXPECT_EQ(a.AllocItemCount, 50);
  int cap = a.AllocItemCount;
  // Delete follows the same threshold as SetSize: 50 - 39 = 11 is still not above 20, so the block
  // stays.
  a.Delete(0);
  EXPECT_EQ(a.AllocItemCount, cap);
  EXPECT_EQ(a.ItemCount, 39);
  a.SetSize(2);
  EXPECT_EQ(a.AllocItemCount, 2);
  // A gap of 2 - 0 = 2 would not pass the threshold, last seen at 20, so size zero is a case of
  // its own that releases everything.
  a.SetSize(0);
  EXPECT_EQ(a.AllocItemCount, 0);
  EXPECT_TRUE(a.Items.empty());
}

TEST(ABSIntegerArray, MoveToInsertDelete) {
  // A longer forward move lands before the item that stood at the target: 0 to 2 puts 10 in front
  // of 30, at index 1. A move to the next place swaps the two neighbours instead, since landing
  // before 30 would leave 20 where it was. A target equal to the count, as in 0 to 4, moves the
  // item to the end.
  struct Case {
    int from, to;
    std::vector<int32_t> expected;
  } cases[] = {
      {0, 2, {20, 10, 30, 40}}, {3, 0, {40, 10, 20, 30}}, {1, 2, {10, 30, 20, 40}},
      {2, 1, {10, 30, 20, 40}}, {1, 1, {10, 20, 30, 40}}, {0, 4, {20, 30, 40, 10}},
  };
  for (const Case& c : cases) {
    TABSIntegerArray a;
    for (int v : {10, 20, 30, 40}) a.Append(v);
    a.MoveTo(c.from, c.to);
    EXPECT_EQ(Used(a), c.expected) << c.from << "->" << c.to;
  }
  TABSIntegerArray a;
  // The index comes first, then the value. An index past the end appends, so 5 and 9 give {1, 3};
  // inserting 2 at index 1 and 0 at index 0 then completes the sequence.
  a.Insert(5, 1);
  a.Insert(9, 3);
  a.Insert(1, 2);
  a.Insert(0, 0);
  EXPECT_EQ(Used(a), (std::vector<int32_t>{0, 1, 2, 3}));
  a.Delete(1);
  EXPECT_EQ(Used(a), (std::vector<int32_t>{0, 2, 3}));
  TABSIntegerArray b;
  b.Assign(a);
  EXPECT_EQ(Used(b), Used(a));
  std::vector<int32_t> out(2);
  b.CopyTo(out, 1, 2);
  EXPECT_EQ(out, (std::vector<int32_t>{2, 3}));
  TABSIntegerArray one;
  one.Append(7);
  // Deleting the last remaining item frees the block, just as SetSize(0) does.
  one.Delete(0);
  EXPECT_EQ(one.AllocItemCount, 0);
}

TEST(ABSBitsArray, RanksAndSearch) {
  TABSBitsArray b;
  b.SetSize(10);
  for (int i : {1, 4, 9}) b.SetBit(i, true);
  EXPECT_EQ(b.NonZeroBitCount(), 3);
  EXPECT_EQ(b.GetBitNoByBitPosition(0), 1);
  EXPECT_EQ(b.GetBitNoByBitPosition(2), 9);
  // Bit 5 is clear, so the answer is the position of the nearest set bit at or below it: bit 4, at
  // position 1. Bit 0 has no set bit at or below it and gives -1.
  EXPECT_EQ(b.GetBitPositionByBitNo(5), 1);
  EXPECT_EQ(b.GetBitPositionByBitNo(4), 1);
  EXPECT_EQ(b.GetBitPositionByBitNo(0), -1);
  EXPECT_EQ(b.GetBitPositionByBitNo(9), 2);
  int32_t found = -1;
  // The arguments are restart, forward, current bit and result. A restart ignores the current bit
  // and begins at the end that suits the direction, so going backward finds 9. Without a restart
  // the current bit itself is skipped, which is why searching back from 9 gives 4.
  EXPECT_TRUE(b.Find(true, false, 0, found));
  EXPECT_EQ(found, 9);
  EXPECT_TRUE(b.Find(false, false, 9, found));
  EXPECT_EQ(found, 4);
  EXPECT_TRUE(b.Find(false, true, 1, found));
  EXPECT_EQ(found, 4);
  EXPECT_FALSE(b.Find(false, true, 9, found));
  EXPECT_TRUE(b.FindBit(false, found));
  EXPECT_EQ(found, 0);
  EXPECT_TRUE(b.FindBit(true, found));
  EXPECT_EQ(found, 1);
}

// The count is kept as bits change, so writing a value the bit already has must leave it alone;
// otherwise two sets of bit 3 would count as 2 and two clears would take it below zero.
TEST(ABSBitsArray, SetBitCountsOnce) {
  TABSBitsArray b;
  b.SetSize(8);
  b.SetBit(3, true);
  b.SetBit(3, true);
  EXPECT_EQ(b.NonZeroBitCount(), 1);
  b.SetBit(3, false);
  b.SetBit(3, false);
  EXPECT_EQ(b.NonZeroBitCount(), 0);
}

TEST(ABSBitsArray, OutOfRangeBitNumbers) {
  TABSBitsArray b;
  b.SetSize(10);
  b.SetBit(2, true);
  struct Case {
    std::function<void()> f;
    int code;
  } cases[] = {
      {[&] { b.GetBit(10); }, 10394},
      {[&] { b.SetBit(10, true); }, 10395},
      {[&] { b.GetBitNoByBitPosition(1); }, 10428},
      {[&] { b.GetBitPositionByBitNo(10); }, 10429},
  };
  for (const Case& c : cases) {
    try {
      c.f();
      ADD_FAILURE() << c.code;
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), c.code);
    }
  }
}

TEST(ABSBitsArray, BitsBeyondSizeStayZero) {
  TABSBitsArray b;
  b.SetSize(10);
  b.SetAllBits();
  EXPECT_EQ(b.NonZeroBitCount(), 10);
  EXPECT_EQ(b.Bits()[1], 0x03);  // only bits 8 and 9 of the last byte
  b.SetSize(4);                  // shrinking recounts the bits that remain
  EXPECT_EQ(b.NonZeroBitCount(), 4);
  b.SetSize(20);  // growing brings back zero bits only
  EXPECT_EQ(b.NonZeroBitCount(), 4);
  for (int i = 4; i < 20; ++i) EXPECT_FALSE(b.GetBit(i)) << i;
  b.SetBit(15, true);
  EXPECT_EQ(b.GetBitNoByBitPosition(4), 15);
  EXPECT_EQ(b.GetBitPositionByBitNo(19), 4);
  b.SetSize(0);
  EXPECT_EQ(b.NonZeroBitCount(), 0);
  EXPECT_EQ(b.Bits(), nullptr);
}

// Find passes zero runs a word at a time: every answer, both ways and over
// runs of every length, must be the next set bit a bit-by-bit walk finds;
// a bitmap grown one bit at a time (within its capacity) and shrunk again
// keeps only the bits set inside it.
TEST(ABSBitsArray, FindAgreesWithABitByBitWalkWhileGrowing) {
  TABSBitsArray b;
  std::vector<bool> want;
  uint32_t seed = 7;
  // The fixed seed and wrapping 32-bit arithmetic give the same bit pattern on every run, so a
  // failure can be repeated.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int32_t size = 1; size <= 700; ++size) {
    b.SetSize(size);
    want.push_back(false);
    if (next() % 23 == 0) {
      b.SetBit(size - 1, true);
      want.back() = true;
    }
    if (size % 97 == 0) {  // shrink and grow back: the bits cut off stay off
      b.SetSize(size / 2);
      b.SetSize(size);
      for (int32_t i = size / 2; i < size; ++i) want[size_t(i)] = false;
    }
  }
  // Sets the very last bit, so a backward restart must find it at once and a forward search from
  // 698 must reach the edge without passing it.
  b.SetBit(699, true);
  want[699] = true;
  const int32_t n = int32_t(want.size());
  auto walk = [&](int32_t From, int32_t Step) {
    for (int32_t i = From; i >= 0 && i < n; i += Step)
      if (want[size_t(i)]) return i;
    return -1;
  };
  for (int32_t cur = -1; cur <= n; ++cur) {
    for (bool forward : {true, false}) {
      // -1 and n are not bit numbers, so they stand for a restart in either direction, and Find
      // then gets 0 as a current bit it must ignore.
      const bool restart = cur < 0 || cur == n;
      int32_t found = -1;
      const int32_t expect =
          restart ? walk(forward ? 0 : n - 1, forward ? 1 : -1) : walk(cur + (forward ? 1 : -1), forward ? 1 : -1);
      const bool hit = b.Find(restart, forward, restart ? 0 : cur, found);
      ASSERT_EQ(hit, expect >= 0) << cur << " " << forward;
      if (hit) {
        ASSERT_EQ(found, expect) << cur << " " << forward;
      }
    }
  }
  // Both lists begin with -1 to show that AppendSetBits adds to the vector rather than replacing
  // its contents.
  std::vector<int32_t> all{-1}, expect{-1};
  b.AppendSetBits(all);
  for (int32_t i = 0; i < n; ++i)
    if (want[size_t(i)]) expect.push_back(i);
  EXPECT_EQ(all, expect);
}

// A bitmap of a few bits is searched among the bytes it saw set, a fuller
// one word by word: both must find what a walk over the bits finds, in
// both directions, through clears, repeats, a shrink, an Empty and the
// change from the one to the other.
TEST(ABSBitsArray, FindAmongSetBytesAgreesWithAWalk) {
  const int32_t n = 5000;
  TABSBitsArray b;
  std::vector<bool> want(size_t(n), false);
  // An ASSERT inside this lambda leaves only the lambda, so later stages still run after a failed
  // one. The walk reads want up to b.Size(), so want must have at least that many entries before
  // each call.
  auto check = [&](const char* Stage) {
    auto walk = [&](int32_t From, int32_t Step) {
      for (int32_t i = From; i >= 0 && i < b.Size(); i += Step)
        if (want[size_t(i)]) return i;
      return -1;
    };
    // Steps of 7 share no factor with 8, so the current bit falls on every place within a byte.
    for (int32_t cur = -1; cur <= b.Size(); cur += 7)
      for (bool forward : {true, false}) {
        const bool restart = cur < 0 || cur >= b.Size();
        const int32_t expect = restart ? walk(forward ? 0 : b.Size() - 1, forward ? 1 : -1)
                                       : walk(cur + (forward ? 1 : -1), forward ? 1 : -1);
        int32_t found = -1;
        const bool hit = b.Find(restart, forward, restart ? 0 : cur, found);
        ASSERT_EQ(hit, expect >= 0) << Stage << " " << cur << " " << forward;
        if (hit) {
          ASSERT_EQ(found, expect) << Stage << " " << cur << " " << forward;
        }
      }
    // All at once, as the forward steps from the first find them.
    std::vector<int32_t> all, expect;
    b.AppendSetBits(all);
    for (int32_t i = 0; i < b.Size(); ++i)
      if (want[size_t(i)]) expect.push_back(i);
    ASSERT_EQ(all, expect) << Stage;
  };
  auto set = [&](int32_t i, bool v) {
    b.SetBit(i, v);
    want[size_t(i)] = v;
  };
  b.SetSize(n);
  check("empty");
  // The bits are set out of order and share bytes: 0 and 7 are the ends of byte 0, 8 opens byte 1,
  // 1234 and 1239 lie in byte 154, and 4992 and 4999 are the ends of the last byte.
  for (int32_t i : {4999, 0, 7, 8, 1234, 1239, 3000, 4992}) set(i, true);
  check("few");
  set(1234, false);
  set(1239, false);
  set(1234, true);  // a byte noted twice
  set(8, false);
  check("cleared");
  // The cut falls inside a byte: bit 3000 is the lowest bit of byte 375 and stays, while 4992 and
  // 4999 go and must not return on growing.
  b.SetSize(3001);
  want.resize(3001);
  check("shrunk");
  b.SetSize(n);
  want.resize(size_t(n), false);
  set(4000, true);
  check("grown");
  b.Empty();
  // Empty leaves the size at 0, so the array must be sized again before a bit can be set.
  b.SetSize(n);
  std::fill(want.begin(), want.end(), false);
  check("emptied");
  set(2500, true);
  check("one");
  for (int32_t i = 0; i < n; i += 13) set(i, true);  // more bytes than it notes
  check("many");
  for (int32_t i = 0; i < n; i += 26) set(i, false);
  check("many cleared");
}

TEST(ABSBitsArray, ShrinkKeepsOnlyBitsInside) {
  TABSBitsArray b;
  b.SetSize(10);
  for (int i : {1, 4, 9}) b.SetBit(i, true);
  b.SetSize(4);
  EXPECT_EQ(b.NonZeroBitCount(), 1);
}

// Empty clears only the bytes it saw set while they are few; either way the
// array grown back must hold no bit of before, whatever set them.
TEST(ABSBitsArray, EmptiedArrayGrowsBackClear) {
  const int kBits = 1 << 16;
  auto fill = [&](TABSBitsArray& b, int Case) {
    b.SetSize(kBits);
    switch (Case) {
      case 0:
        for (int i : {3, 700, 40000, kBits - 1}) b.SetBit(i, true);
        break;
      case 1:
        for (int i = 0; i < kBits; i += 97) b.SetBit(i, true);
        break;  // more than it notes
      case 2: b.SetAllBits(); break;
      case 3: {
        TABSBitsArray src;
        src.SetSize(kBits);
        src.SetAllBits();
        TABSMemoryStream s;
        src.SaveToStream(s);
        // Saving leaves the stream at its end, so it is rewound before loading.
        s.SetPosition(0);
        b.LoadFromStream(s);
        break;
      }
      case 4:
        // i * 1000 is a multiple of 8, so both bits share a byte, which goes from zero to set,
        // back to zero and to set again.
        for (int i = 0; i < 40; ++i) {
          b.SetBit(i * 1000, true);
          b.SetBit(i * 1000, false);
          b.SetBit(i * 1000 + 1, true);
        }
        break;
    }
  };
  for (int c = 0; c < 5; ++c) {
    TABSBitsArray b;
    fill(b, c);
    // Proves that the fill set something; without it the checks after Empty could pass on an array
    // that was never filled.
    ASSERT_GT(b.NonZeroBitCount(), 0) << c;
    b.Empty();
    EXPECT_EQ(b.Size(), 0);
    b.SetSize(kBits);
    int found = -1;
    EXPECT_FALSE(b.FindBit(true, found)) << c << " bit " << found;
    EXPECT_FALSE(b.Find(true, true, 0, found)) << c;
    EXPECT_EQ(b.NonZeroBitCount(), 0) << c;
    // Filled and emptied again, as a bitmap rebuilt for each outer row is.
    fill(b, 0);
    b.Empty();
    b.SetSize(kBits);
    EXPECT_FALSE(b.FindBit(true, found)) << c << " bit " << found;
  }
}

TEST(ABSBitsArray, FullArrayAnswersByIdentity) {
  TABSBitsArray b;
  b.SetSize(100);
  b.SetAllBits();
  EXPECT_EQ(b.GetBitNoByBitPosition(77), 77);
  EXPECT_EQ(b.GetBitPositionByBitNo(99), 99);
  // While all bits are set, position and bit number are equal. Clearing bit 0 shifts every later
  // bit down one position, so position 77 is now bit 78 and bit 99 is at position 98.
  b.SetBit(0, false);
  EXPECT_EQ(b.GetBitNoByBitPosition(77), 78);
  EXPECT_EQ(b.GetBitPositionByBitNo(99), 98);
  std::vector<int32_t> all;
  b.AppendSetBits(all);
  ASSERT_EQ(all.size(), 99u);
  EXPECT_EQ(all.front(), 1);
  EXPECT_EQ(all.back(), 99);
}

TEST(ABSBitsArray, StoredForm) {
  TABSBitsArray b;
  b.SetSize(10);
  for (int i : {1, 4, 9}) b.SetBit(i, true);
  b.SetSize(4);
  TABSMemoryStream s;
  b.SaveToStream(s);
  ASSERT_EQ(s.Size(), 9);
  // The size 4 and the set bit count 1 as little-endian int32 values, then one data byte. Bits 1
  // and 4 had made that byte 0x12; the shrink to 4 bits removed bit 4 and left 0x02.
  const uint8_t expected[9] = {4, 0, 0, 0, 1, 0, 0, 0, 0x02};
  EXPECT_EQ(std::memcmp(s.Buffer(), expected, 9), 0);
  s.SetPosition(0);
  TABSBitsArray c;
  c.LoadFromStream(s);
  EXPECT_EQ(c.Size(), 4);
  EXPECT_EQ(c.NonZeroBitCount(), 1);
  EXPECT_TRUE(c.GetBit(1));

  TABSBitsArray empty;
  TABSMemoryStream e;
  empty.SaveToStream(e);
  EXPECT_EQ(e.Size(), 8);
  // A truncated stream fails with the code of the part that is missing.
  TABSMemoryStream cut;
  // Six bytes hold the whole size but only half of the count.
  cut.Write(expected, 6);
  cut.SetPosition(0);
  try {
    c.LoadFromStream(cut);
    ADD_FAILURE();
  } catch (const EABSException& ex) {
    EXPECT_EQ(ex.NativeError(), 10426);
  }
}

TEST(ABSBitsArray, LoadClearsBitsBeyondSize) {
  const uint8_t stored[9] = {4, 0, 0, 0, 4, 0, 0, 0, 0xFF};  // written with the whole byte set
  TABSMemoryStream s;
  s.Write(stored, 9);
  s.SetPosition(0);
  TABSBitsArray b;
  b.LoadFromStream(s);
  // Growing to 8 brings bits 4 to 7 into range, so any left over from the loaded 0xFF would now
  // show.
  b.SetSize(8);
  EXPECT_EQ(b.NonZeroBitCount(), 4);
  EXPECT_FALSE(b.GetBit(7));
}

TEST(ABSKeyPath, ItemsAndAssign) {
  TABSKeyPath p;
  p.AddItem(10, 2, 5);
  p.AddItem(20, 0, 3);
  EXPECT_EQ(p.Count, 2);
  EXPECT_EQ(p.ItemNo, 2);
  EXPECT_TRUE(p.PageExists(20));
  EXPECT_FALSE(p.PageExists(30));
  // After two adds ItemNo is 2, one past the last item; stepping down a level makes it 1, the
  // index of page 20.
  p.DecLevel();
  EXPECT_EQ(p.CurrentPageNo(), 20);
  p.PositionType = kppOnKey;
  TABSKeyPath q;
  q.Assign(p);
  EXPECT_EQ(q.Count, 2);
  EXPECT_EQ(q.ItemNo, 1);
  EXPECT_EQ(q.PositionType, kppOnKey);
  EXPECT_EQ(q.Items[0].EntryCount, 5);
  q.DeleteLastItem();
  EXPECT_FALSE(q.PageExists(20));
}

TEST(ABSIndexPositionCache, MatchesOnlyTheSameState) {
  TABSIndexPositionCache c;
  EXPECT_EQ(c.IndexID, -1);
  EXPECT_EQ(c.TableState, -1);
  EXPECT_EQ(c.Position.Count, 0);
  c.IndexID = 3;
  c.RecordID = {7, 1};
  c.TableState = 12;
  c.StateEpoch = 5;
  EXPECT_TRUE(c.Matches(3, {7, 1}, 12, 5));
  // Each failing call changes just one of the four values, so a match needs all of them to agree.
  EXPECT_FALSE(c.Matches(3, {7, 2}, 12, 5));
  EXPECT_FALSE(c.Matches(3, {7, 1}, 13, 5));
  EXPECT_FALSE(c.Matches(4, {7, 1}, 12, 5));
  EXPECT_FALSE(c.Matches(3, {7, 1}, 12, 6));
  EXPECT_LT((TABSPageItemID{1, 9}), (TABSPageItemID{2, 0}));
  EXPECT_LT((TABSPageItemID{2, 0}), (TABSPageItemID{2, 1}));
}

TEST(ABSBlockHeadersArray, FindPosition) {
  TABSCompressedStreamBlockHeadersArray a;
  // An empty list also answers 0, which is no valid index there, so a caller has to check
  // ItemCount first.
  EXPECT_EQ(a.FindPosition(5), 0);
  for (int64_t p : {0, 100, 200}) a.AppendItem(TABSCompressedStreamBlockHeader{int32_t(p), 0, 0, 0}, p);
  EXPECT_EQ(a.ItemCount, 3);
  EXPECT_EQ(a.Items.size(), a.Positions.size());
  struct Case {
    int64_t pos, expected;
  } cases[] = {{150, 1}, {-5, 0}, {250, 2}, {100, 1}, {0, 0}, {200, 2}};
  for (const Case& c : cases) EXPECT_EQ(a.FindPosition(c.pos), c.expected) << c.pos;
  EXPECT_EQ(a.Items[2].CompressedSize, 200);
  a.SetSize(0);
  EXPECT_EQ(a.AllocItemCount, 0);
}

}  // namespace
}  // namespace qd4
