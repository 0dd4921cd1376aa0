/*
 * Makes the platform's network calls available to scripts. The constructor hands the table
 * kFunctions to the script, which ties each declaration to its handler; a handler reads its
 * arguments by position and answers a Variant. The lookup of an address by hardware address also
 * depends on a process-wide path that SetArpTablePath replaces.
 */
#include "scriptlib/host/NET_RTTI.h"

#include "platform/os/Network.h"
#include "platform/os/Ping.h"
#include "platform/rtl/Collation.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

namespace {

using TCall = TfsMethodHelper&;

std::string gArpPath;

constexpr const char16_t* cNet = u"NET";

Variant PingHostFn(TCall c) {
  try {
    return Variant(int32_t(PingHost(fsStr(c, 0))));
  } catch (const Exception&) {
    return Variant(int32_t(-1));
  }
}

Variant GetMacAddress(TCall) {
  UnicodeString r;
  for (const TNetAdapter& a : GetNetAdapters()) {
    // An adapter without an address would otherwise add an empty item to the ";" list.
    if (a.Loopback || a.HardwareAddress.empty()) continue;
    if (!r.empty()) r += u';';
    r += FormatMacAddress(a.HardwareAddress.data(), a.HardwareAddress.size());
  }
  return r;
}

Variant GetLocalComputerNameFn(TCall) { return GetLocalComputerName(); }

Variant GetIPAddressFn(TCall c) { return GetIPAddress(fsStr(c, 0)); }

// Letter case of the hexadecimal digits does not count; the separators do.
bool SameAsciiText(UnicodeStringView a, UnicodeStringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = char16_t(x - 32);
    if (y >= u'a' && y <= u'z') y = char16_t(y - 32);
    if (x != y) return false;
  }
  return true;
}

Variant GetIPbyMac(TCall c) {
  const UnicodeString mac = fsStr(c, 0);
  // The comparison is between texts, so the script must write the separators as FormatMacAddress
  // does. The first matching entry wins; without a match the answer is the empty text.
  for (const TArpEntry& e : GetArpTable(gArpPath.empty() ? "/proc/net/arp" : gArpPath.c_str()))
    if (SameAsciiText(mac, FormatMacAddress(e.PhysAddr.data(), e.PhysAddr.size()))) return FormatIPv4Address(e.Addr);
  return UnicodeString();
}

const TfsMethodEntry kFunctions[] = {
    {u"function PingHost(const Host: string): Integer", PingHostFn, cNet},
    {u"function GetMacAddress: string", GetMacAddress, cNet},
    {u"function GetLocalComputerName: string", GetLocalComputerNameFn, cNet},
    {u"function GetIPAddress(const HostName: string): string", GetIPAddressFn, cNet},
    {u"function GetIPbyMac(AMac: string): string", GetIPbyMac, cNet},
};

}  // namespace

void SetArpTablePath(const std::string& Path) { gArpPath = Path; }

TNETRTTIFunctions::TNETRTTIFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) { AScript->AddMethods(kFunctions); }

}  // namespace qd4
