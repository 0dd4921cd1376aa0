/*
 * Covers GUIDs and the clock and lock primitives. The GUID tests take text to fields and back,
 * refuse malformed text with an exact message, and check the fixed bits of generated values. The
 * lock test first orders its steps by joining a thread before going on, then lets two threads
 * contend for one counter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Guid.h"
#include "platform/rtl/Sync.h"

using namespace qd4;

TEST(Guid, TextRoundTrip) {
  TGUID g = StringToGUID(u"{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  EXPECT_EQ(g.D1, 0x6B29FC40u);
  EXPECT_EQ(g.D2, 0xCA47);
  EXPECT_EQ(g.D3, 0x1067);
  // D4 keeps the last 16 hex digits as bytes in written order, so "B31D" starts with B3.
  EXPECT_EQ(g.D4[0], 0xB3);
  EXPECT_EQ(g.D4[7], 0xDA);
  EXPECT_EQ(GUIDToString(g), u"{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  // Lower-case digits are read as well, though GUIDToString writes upper case.
  EXPECT_EQ(StringToGUID(u"{6b29fc40-ca47-1067-b31d-00dd010662da}"), g);
  EXPECT_EQ(GUIDToString(TGUID{}), u"{00000000-0000-0000-0000-000000000000}");
  EXPECT_TRUE(TGUID{}.IsEmpty());
  EXPECT_FALSE(g.IsEmpty());
}

TEST(Guid, BadTextRaises) {
  const char16_t* bad[] = {
      u"",
      u"6B29FC40-CA47-1067-B31D-00DD010662DA",     // no braces
      u"{6B29FC40-CA47-1067-B31D-00DD010662D}",    // short
      u"{6B29FC40-CA47-1067-B31D-00DD010662DAA}",  // long
      u"{6B29FC40+CA47-1067-B31D-00DD010662DA}",   // wrong separator
      u"{6B29FC4G-CA47-1067-B31D-00DD010662DA}",   // not hexadecimal
      u"{6B29FC40-CA47-1067-B31D-00DD010662DA)",
  };
  for (auto s : bad) {
    try {
      StringToGUID(s);
      ADD_FAILURE() << UnicodeToUtf8(s);
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), u"'" + UnicodeString(s) + u"' is not a valid GUID value");
    }
  }
}

TEST(Guid, CreateIsRandomVersion4) {
  std::set<UnicodeString> seen;
  for (int i = 0; i < 100; ++i) {
    TGUID g = CreateGUID();
    EXPECT_EQ(g.D3 >> 12, 4);
    // The top two bits must be 10, the standard variant: 0xB3 & 0xC0 is 0x80, for example.
    EXPECT_EQ(g.D4[0] & 0xC0, 0x80);
    UnicodeString s = GUIDToString(g);
    EXPECT_EQ(StringToGUID(s), g);
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Sync, TickCounts) {
  uint64_t a = GetTickCount64();
  uint32_t t = GetTickCount();
  Sleep(20);
  uint64_t b = GetTickCount64();
  EXPECT_GE(b - a, 20u);
  // Unsigned subtraction stays right when the 32-bit count wraps: from 0xFFFFFFF0 to 0x10 is 32.
  EXPECT_GE(static_cast<uint32_t>(GetTickCount() - t), 20u);
  // Both read one clock: the 32-bit count is the low half of the 64-bit one.
  uint32_t low = static_cast<uint32_t>(GetTickCount64());
  EXPECT_LE(static_cast<uint32_t>(GetTickCount() - low), 1000u);
  Sleep(0);  // yields, returns
}

TEST(Sync, CriticalSectionIsRecursiveAndExclusive) {
  TCriticalSection cs;
  cs.Enter();
  EXPECT_TRUE(cs.TryEnter());  // the owner may enter again
  bool other = true;
  // Needs another thread, since the owner would get in. The join makes it valid to read other,
  // whose initial true shows that the thread really stored false.
  std::thread([&] { other = cs.TryEnter(); }).join();
  EXPECT_FALSE(other);
  cs.Leave();
  std::thread([&] { other = cs.TryEnter(); }).join();
  EXPECT_FALSE(other);  // still held once
  cs.Leave();
  std::thread([&] {
    other = cs.TryEnter();
    // The lock belongs to the thread that took it, so that thread must leave before it ends.
    if (other) cs.Leave();
  }).join();
  EXPECT_TRUE(other);

  // The guard releases on every path, exceptions included.
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 2000; ++i) {
      try {
        TCriticalSectionGuard g(cs);
        TCriticalSectionGuard again(cs);
        // The counter is a plain long, so a lost update would show in the total. The throw comes
        // after the increment, so the 20 throws per thread cost no counts.
        ++counter;
        if (i % 100 == 0) throw std::runtime_error("x");
      } catch (const std::runtime_error&) {
      }
    }
  };
  std::thread t1(work), t2(work);
  t1.join();
  t2.join();
  EXPECT_EQ(counter, 4000);
  EXPECT_TRUE(cs.TryEnter());
  cs.Leave();
}
