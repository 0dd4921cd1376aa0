/*
 * Compares the network functions offered to scripts with what the platform layer or the system
 * reports, since addresses, names and adapters differ between machines. Only the ARP lookup has
 * fixed answers, because it reads a table the test writes itself.
 */
#include "scriptlib/host/NET_RTTI.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "LibScript.h"
#include "platform/os/Network.h"
#include "platform/os/Ping.h"

namespace qd4::test {
namespace {

// Network facts from the machine itself: the loopback interface, its name.
TEST(NetRTTI, FactsOfThisMachine) {
  auto s = RunScript(R"(
var lo, self, bad, name, macs: String;
begin
  lo := GetIPAddress('localhost');
  self := GetIPAddress('');
  bad := GetIPAddress('no-such-host.invalid');
  name := GetLocalComputerName;
  macs := GetMacAddress;
end.)");
  EXPECT_EQ(Str(s->GetVariables(u"lo")), "127.0.0.1");
  EXPECT_FALSE(Str(s->GetVariables(u"self")).empty());
  EXPECT_EQ(Str(s->GetVariables(u"bad")), "");
  char host[256] = {};
  // One byte is held back so that the zeroed buffer stays terminated even if the name is cut.
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(Str(s->GetVariables(u"name")), host);

  // Every adapter with a hardware address, loopback left out, ";" between.
  UnicodeString want;
  // Builds the expected list from the platform's own adapters; it is empty on a machine with
  // loopback only, and the script must then return an empty text too.
  for (const TNetAdapter& a : GetNetAdapters())
    if (!a.Loopback && !a.HardwareAddress.empty())
      want += (want.empty() ? u"" : u";") + FormatMacAddress(a.HardwareAddress.data(), a.HardwareAddress.size());
  EXPECT_EQ(VarToStr(s->GetVariables(u"macs")), want);
}

TEST(NetRTTI, PingAnswersATimeOrMinusOne) {
  // Whether a ping is possible depends on the rights of the process, so the platform call is tried
  // first and decides which answer the script must give.
  int platform;
  try {
    platform = PingHost(u"127.0.0.1", 2000);
  } catch (const EPingError&) {
    platform = -1;  // the system does not grant this process the socket
  }
  auto s = RunScript(
      "var lo, bad: Integer;\nbegin lo := PingHost('127.0.0.1'); bad := PingHost('no-such-host.invalid'); end.");
  EXPECT_EQ(s->GetVariables(u"bad").AsInteger(), -1);
  if (platform < 0) EXPECT_EQ(s->GetVariables(u"lo").AsInteger(), -1);
  else EXPECT_GE(s->GetVariables(u"lo").AsInteger(), 0);
}

TEST(NetRTTI, IPByMacFromTheArpTable) {
  TempFolder dir;
  const std::string arp = dir.File("arp"), none = dir.File("empty");
  std::ofstream(arp) << "IP address       HW type     Flags       HW address            Mask     Device\n"
                        "192.168.0.1      0x1         0x2         00:1a:2b:3c:4d:5e     *        eth0\n"
                        "192.168.0.9      0x1         0x0         00:00:00:00:00:00     *        eth0\n"
                        "10.0.0.5         0x1         0x6         aa:bb:cc:dd:ee:ff     *        eth0\n";
  std::ofstream(none) << "IP address       HW type     Flags       HW address            Mask     Device\n";
  // The table path is process-wide, so every lookup below reads this file until the path is set
  // again.
  SetArpTablePath(arp);
  struct {
    const char* Mac;
    const char* Ip;
  } cases[] = {
      {"00-1A-2B-3C-4D-5E", "192.168.0.1"}, {"00-1a-2b-3c-4d-5e", "192.168.0.1"},
      {"Aa-bB-cc-DD-ee-FF", "10.0.0.5"},    {"00:1A:2B:3C:4D:5E", ""},
      {"00-00-00-00-00-00", "192.168.0.9"}, {"", ""},
  };
  // Letter case does not matter but the dashes do: the address with colons finds nothing. An entry
  // with flags 0x0 and an all-zero address is still matched.
  for (const auto& c : cases) EXPECT_EQ(Str(Eval(std::string("GetIPbyMac('") + c.Mac + "')")), c.Ip) << c.Mac;
  SetArpTablePath(none);
  EXPECT_EQ(Str(Eval("GetIPbyMac('00-1A-2B-3C-4D-5E')")), "");
  SetArpTablePath("");
}

}  // namespace
}  // namespace qd4::test
