#include <gtest/gtest.h>

#include <cstring>

#include "platform/os/MessageWire.h"
#include "platform/os/Messages.h"

namespace qd4 {
namespace {

TEST(CopyData, TextEndsAtTheCountOrTheFirstZero) {
  const char16_t units[] = {u'a', u'b', u'c', 0, u'x', u'y'};
  struct {
    uint32_t cbData;
    UnicodeString text;
  } cases[] = {
      {12, u"abc"},  // the zero ends it
      {6, u"abc"},   // the count ends it
      {5, u"ab"},    // an odd last byte is not half a character
      {4, u"ab"},    // no zero within the count: nothing past it is read
      {0, u""},
  };
  for (const auto& c : cases) {
    // The data sits at the very end of a buffer, so a read past the count would leave it.
    std::vector<uint8_t> exact(c.cbData);
    if (c.cbData) std::memcpy(exact.data(), units, c.cbData);
    TCopyDataStruct cds{9, c.cbData, exact.empty() ? nullptr : exact.data()};
    EXPECT_EQ(CopyDataText(cds), c.text) << c.cbData;
  }
  TCopyDataStruct none{1, 100, nullptr};
  EXPECT_EQ(CopyDataText(none), u"");
}

TEST(CopyData, SenderBytesCarryTheTerminatingZero) {
  EXPECT_EQ(CopyDataTextBytes(u"").size(), 2u);
  std::vector<uint8_t> b = CopyDataTextBytes(U8("Привет"));
  ASSERT_EQ(b.size(), 14u);
  TCopyDataStruct cds{0, static_cast<uint32_t>(b.size()), b.data()};
  EXPECT_EQ(CopyDataText(cds), U8("Привет"));
  TMessage m{WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), 0};
  EXPECT_EQ(CopyDataOf(m), &cds);
  m.Msg = WM_USER;
  EXPECT_EQ(CopyDataOf(m), nullptr);
}

TEST(MessageWire, HeaderRoundTripAndDamage) {
  wire::TFrameHeader h{wire::wkSend, 0x12345678, WM_COPYDATA, 0xFFFFFFFF, 0x80000000, 0x0102030405060708, 10};
  uint8_t bytes[wire::kHeaderSize];
  wire::EncodeHeader(h, bytes);
  EXPECT_EQ(std::memcmp(bytes, "QD4W", 4), 0);
  wire::TFrameHeader back;
  ASSERT_TRUE(wire::DecodeHeader(bytes, back));
  EXPECT_EQ(back.Kind, h.Kind);
  EXPECT_EQ(back.Window, h.Window);
  EXPECT_EQ(back.WParam, h.WParam);
  EXPECT_EQ(back.LParam, h.LParam);
  EXPECT_EQ(back.Data, h.Data);
  EXPECT_EQ(back.PayloadLength, 10u);

  uint8_t bad[wire::kHeaderSize];
  auto damaged = [&](size_t at, uint8_t v) {
    std::memcpy(bad, bytes, sizeof bad);
    bad[at] = v;
    return !wire::DecodeHeader(bad, back);
  };
  EXPECT_TRUE(damaged(0, 'X'));    // magic
  EXPECT_TRUE(damaged(4, 2));      // version
  EXPECT_TRUE(damaged(6, 9));      // kind
  EXPECT_TRUE(damaged(35, 0x10));  // payload beyond the limit
}

TEST(MessageWire, WindowListRoundTripAndEveryTruncationRefused) {
  std::vector<wire::TWindowEntry> list{{0x10001, u"TForm1", U8("Главная")}, {0x7FFFFFFF, u"", u""}};
  std::vector<uint8_t> bytes = wire::EncodeWindowList(list);
  std::vector<wire::TWindowEntry> back;
  ASSERT_TRUE(wire::DecodeWindowList(bytes.data(), bytes.size(), back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].Caption, U8("Главная"));
  EXPECT_EQ(back[1].Window, 0x7FFFFFFFu);
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(wire::DecodeWindowList(cut.data(), cut.size(), back)) << n;
  }
  bytes[0] = 0xFF;  // a count the bytes cannot hold
  EXPECT_FALSE(wire::DecodeWindowList(bytes.data(), bytes.size(), back));
}

}  // namespace
}  // namespace qd4
