/*
 * Checks the adapter list, address texts, ARP table parsing, host lookup and ping. Parsing and
 * packet checks work on fixed bytes, while the adapter, name and ping tests ask the running
 * system, so they rely on a loopback interface that is up. Names under .invalid serve as hosts
 * that cannot be found.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/os/Network.h"
#include "platform/os/Ping.h"

namespace qd4 {
namespace {

// The result is in network byte order, the form the tested functions take.
uint32_t Ip(const char* text) { return ::inet_addr(text); }

TEST(Network, LoopbackAdapter) {
  std::vector<TNetAdapter> list = GetNetAdapters();
  auto lo = std::find_if(list.begin(), list.end(), [](const TNetAdapter& a) { return a.Loopback; });
  ASSERT_NE(lo, list.end());
  EXPECT_GT(lo->Index, 0u);
  EXPECT_TRUE(lo->Up);
  EXPECT_NE(std::find(lo->IPv4.begin(), lo->IPv4.end(), Ip("127.0.0.1")), lo->IPv4.end());
  // An empty address is written as six zero bytes too, so this holds whether or not the system
  // reports one for loopback.
  EXPECT_EQ(FormatMacAddress(lo->HardwareAddress.data(), lo->HardwareAddress.size()), u"00-00-00-00-00-00");
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                             [](const TNetAdapter& a, const TNetAdapter& b) { return a.Index < b.Index; }));
}

TEST(Network, AddressTexts) {
  const uint8_t mac[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  EXPECT_EQ(FormatMacAddress(mac, 6), u"00-1A-2B-3C-4D-5E");
  EXPECT_EQ(FormatMacAddress(mac, 2), u"00-1A");
  EXPECT_EQ(FormatMacAddress(nullptr, 0), u"00-00-00-00-00-00");
  EXPECT_EQ(FormatIPv4Address(Ip("192.168.0.1")), u"192.168.0.1");
  EXPECT_EQ(FormatIPv4Address(Ip("10.255.0.7")), u"10.255.0.7");
}

TEST(Network, ArpTableRows) {
  const char* table =
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "192.168.0.1      0x1         0x2         00:1a:2b:3c:4d:5e     *        lo\n"
      "192.168.0.9      0x1         0x0         00:00:00:00:00:00     *        lo\n"
      "10.0.0.5         0x1         0x6         aa:bb:cc:dd:ee:ff     *        nosuchdev\n"
      "garbage line\n"
      "300.1.1.1        0x1         0x2         00:11:22:33:44:55     *        lo\n";
  std::vector<TArpEntry> rows = ParseArpTable(table);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(FormatIPv4Address(rows[0].Addr), u"192.168.0.1");
  EXPECT_EQ(FormatMacAddress(rows[0].PhysAddr.data(), rows[0].PhysAddr.size()), u"00-1A-2B-3C-4D-5E");
  // The Flags column decides the type: 0x2 is dynamic, 0x0 is invalid and leaves the address
  // empty, and 0x6 is static.
  EXPECT_EQ(rows[0].Type, arpDynamic);
  EXPECT_GT(rows[0].IfIndex, 0u);  // the loopback interface's index
  EXPECT_TRUE(rows[1].PhysAddr.empty());
  EXPECT_EQ(rows[1].Type, arpInvalid);
  EXPECT_EQ(rows[2].Type, arpStatic);
  // An unknown device keeps its row and its name, with index 0.
  EXPECT_EQ(rows[2].IfIndex, 0u);
  EXPECT_EQ(rows[2].Device, u"nosuchdev");
  EXPECT_TRUE(ParseArpTable("IP address HW type Flags HW address Mask Device\n").empty());
  EXPECT_TRUE(GetArpTable("/nonexistent/arp").empty());
}

TEST(Network, HostNames) {
  EXPECT_FALSE(GetLocalComputerName().empty());
  EXPECT_EQ(GetIPAddress(u"localhost"), u"127.0.0.1");
  EXPECT_EQ(GetIPAddress(u"127.0.0.1"), u"127.0.0.1");
  EXPECT_FALSE(GetIPAddress(u"").empty());  // the computer itself
  EXPECT_EQ(GetIPAddress(u"no-such-host.invalid"), u"");
  // The length of 10 keeps the zero inside the name. Cut at the zero, it would become a lookup of
  // "local".
  EXPECT_EQ(GetIPAddress(UnicodeString(u"local\0host", 10)), u"");
}

TEST(Ping, EchoPacketsAndAnswers) {
  std::vector<uint8_t> payload{1, 2, 3, 4, 5};
  std::vector<uint8_t> req = BuildEchoRequest(0x1234, 0x0102, payload);
  // Eight bytes of ICMP header and five of payload.
  ASSERT_EQ(req.size(), 13u);
  EXPECT_EQ(req[0], 8);
  EXPECT_EQ(InternetChecksum(req.data(), req.size()), 0);  // a right checksum sums to zero

  std::vector<uint8_t> reply = req;
  // Type 0 turns the request into a reply. The checksum is not made again, and the answer is still
  // accepted: the sequence and the payload decide.
  reply[0] = 0;
  EXPECT_EQ(CheckEchoAnswer(reply.data(), reply.size(), 0x0102, payload), eaReply);
  EXPECT_EQ(CheckEchoAnswer(reply.data(), reply.size(), 0x0103, payload), eaOther);  // another sequence
  EXPECT_EQ(CheckEchoAnswer(reply.data(), reply.size() - 1, 0x0102, payload), eaOther);
  // Byte 12 is the last of the payload, after the 8 header bytes and four others.
  reply[12] ^= 1;
  EXPECT_EQ(CheckEchoAnswer(reply.data(), reply.size(), 0x0102, payload), eaOther);
  // Type 3 is "destination unreachable". The bare 8-byte header is enough to report an error,
  // while 4 bytes are too few to judge.
  std::vector<uint8_t> unreachable{3, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(CheckEchoAnswer(unreachable.data(), unreachable.size(), 0x0102, payload), eaError);
  EXPECT_EQ(CheckEchoAnswer(unreachable.data(), 4, 0x0102, payload), eaOther);
}

TEST(Ping, LoopbackAnswersOrTheSystemSaysWhyNot) {
  // An unknown host gives -1, not an exception; this call stands outside the try, so a throw would
  // fail the test.
  EXPECT_EQ(PingHost(u"no-such-host.invalid", 500), -1);
  try {
    int ms = PingHost(u"127.0.0.1", 2000);
    EXPECT_GE(ms, 0);
  } catch (const EPingError& e) {
    // Where the group is outside net.ipv4.ping_group_range the socket is refused.
    EXPECT_NE(std::string(e.what()).find("ping_group_range"), std::string::npos);
  }
}

}  // namespace
}  // namespace qd4
