/*
 * Collects network facts from the system's interface list, an ARP table text and the resolver, and
 * formats addresses as text. IPv4 addresses stay in network byte order from the system call to
 * FormatIPv4Address, which reads them as bytes in memory order. Failures become empty lists, empty
 * texts or false, and an ARP row that does not parse is dropped without ending the read.
 */
#include "platform/os/Network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace qd4 {

namespace {

const char kHex[] = "0123456789ABCDEF";

// getifaddrs gives a separate record for each address of an interface, so records are merged by
// name here. The reference points into the list and holds only until the next call, which may add
// an element and move the others.
TNetAdapter& AdapterOf(std::vector<TNetAdapter>& list, const char* name) {
  UnicodeString n = Utf8ToUnicode(name);
  for (TNetAdapter& a : list)
    if (a.Name == n) return a;
  list.emplace_back();
  list.back().Name = n;
  list.back().Index = ::if_nametoindex(name);
  return list.back();
}

// Takes exactly two digits and sets b only on success; "1a" goes from 1 to 1 * 16 + 10 = 26.
bool ParseHexByte(std::string_view s, uint8_t& b) {
  if (s.size() != 2) return false;
  unsigned v = 0;
  for (char c : s) {
    v <<= 4;
    if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
    else return false;
  }
  b = static_cast<uint8_t>(v);
  return true;
}

bool ParseMac(const std::string& s, std::vector<uint8_t>& out) {
  out.clear();
  size_t start = 0;
  for (;;) {
    size_t colon = s.find(':', start);
    uint8_t b;
    // Each piece between colons must be a full pair, so an empty text or a trailing colon fails;
    // out may then hold the pairs before it.
    if (!ParseHexByte(std::string_view(s).substr(start, colon == std::string::npos ? std::string::npos : colon - start),
                      b))
      return false;
    out.push_back(b);
    if (colon == std::string::npos) return true;
    start = colon + 1;
  }
}

}  // namespace

std::vector<TNetAdapter> GetNetAdapters() {
  std::vector<TNetAdapter> list;
  ifaddrs* head = nullptr;
  if (::getifaddrs(&head) != 0) return list;
  for (ifaddrs* i = head; i; i = i->ifa_next) {
    if (!i->ifa_name) continue;
    TNetAdapter& a = AdapterOf(list, i->ifa_name);
    a.Loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
    a.Up = (i->ifa_flags & IFF_UP) != 0;
    // A record may come without an address; its flags are already taken, so the interface is still
    // listed.
    if (!i->ifa_addr) continue;
    switch (i->ifa_addr->sa_family) {
      case AF_PACKET: {
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
        // The reported length is capped at the size of the array it describes, so the copy stays
        // inside it.
        size_t n = std::min<size_t>(ll->sll_halen, sizeof ll->sll_addr);
        a.HardwareAddress.assign(ll->sll_addr, ll->sll_addr + n);
        break;
      }
      case AF_INET: a.IPv4.push_back(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr); break;
      case AF_INET6: {
        char text[INET6_ADDRSTRLEN];
        if (::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr, text, sizeof text))
          a.IPv6.push_back(Utf8ToUnicode(text));
        break;
      }
    }
  }
  ::freeifaddrs(head);
  // if_nametoindex gives 0 for a name it cannot find; entries with equal indexes keep the order in
  // which they were met.
  std::stable_sort(list.begin(), list.end(),
                   [](const TNetAdapter& x, const TNetAdapter& y) { return x.Index < y.Index; });
  return list;
}

UnicodeString FormatMacAddress(const uint8_t* Address, size_t Length) {
  static const uint8_t zero[6] = {};
  // Address is replaced before it is read, so it may be null when Length is 0.
  if (Length == 0) {
    Address = zero;
    Length = sizeof zero;
  }
  UnicodeString s;
  for (size_t i = 0; i < Length; ++i) {
    if (i) s += u'-';
    s += static_cast<char16_t>(kHex[Address[i] >> 4]);
    s += static_cast<char16_t>(kHex[Address[i] & 15]);
  }
  return s;
}

UnicodeString FormatIPv4Address(uint32_t NetworkOrder) {
  const auto* b = reinterpret_cast<const uint8_t*>(&NetworkOrder);
  std::string s =
      std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
  return AsciiToUnicode(s);
}

std::vector<TArpEntry> ParseArpTable(std::string_view Text) {
  std::vector<TArpEntry> rows;
  std::istringstream in{std::string(Text)};
  std::string line;
  bool heading = true;
  while (std::getline(in, line)) {
    if (heading) {
      heading = false;
      continue;
    }
    std::istringstream fields(line);
    std::string ip, hwType, flags, mac, mask, device;
    if (!(fields >> ip >> hwType >> flags >> mac >> mask >> device)) continue;
    TArpEntry e;
    in_addr addr;
    if (::inet_pton(AF_INET, ip.c_str(), &addr) != 1) continue;
    e.Addr = addr.s_addr;
    unsigned long f;
    try {
      f = std::stoul(flags, nullptr, 16);
    } catch (...) {
      continue;
    }
    constexpr unsigned long kComplete = 0x2, kPermanent = 0x4;
    // Flags 0x2 give arpDynamic and 0x6 give arpStatic, while 0x4 alone is still arpInvalid. The
    // hardware address is parsed only for complete entries, so it stays empty for the others.
    if (f & kComplete) {
      if (!ParseMac(mac, e.PhysAddr)) continue;
      e.Type = (f & kPermanent) ? arpStatic : arpDynamic;
    } else {
      e.Type = arpInvalid;
    }
    e.Device = Utf8ToUnicode(device);
    // The index is looked up on the running system, so a table from elsewhere gets 0 for a device
    // that does not exist here.
    e.IfIndex = ::if_nametoindex(device.c_str());
    rows.push_back(std::move(e));
  }
  return rows;
}

std::vector<TArpEntry> GetArpTable(const char* Path) {
  std::ifstream f(Path);
  if (!f) return {};
  std::stringstream text;
  text << f.rdbuf();
  return ParseArpTable(text.str());
}

UnicodeString GetLocalComputerName() {
  // One zero byte is held back, so the name stays terminated even if the system cuts it to fit.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return Utf8ToUnicode(name);
}

bool ResolveIPv4(UnicodeStringView HostName, uint32_t& Address) {
  std::string host = UnicodeToUtf8(HostName);
  // c_str() would end at an embedded zero, and a different, shorter name would be resolved.
  if (host.find('\0') != std::string::npos) return false;
  if (host.empty()) {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return false;
    host = name;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type, getaddrinfo may list the same address once per type; only the first
  // result is used here.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
  Address = reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(res);
  return true;
}

UnicodeString GetIPAddress(UnicodeStringView HostName) {
  uint32_t a;
  return ResolveIPv4(HostName, a) ? FormatIPv4Address(a) : UnicodeString();
}

}  // namespace qd4
