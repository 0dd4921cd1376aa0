// TNETRTTIFunctions: the network functions for scripts: ping a host, the
// machine's hardware addresses, its name, name resolution, and the IPv4
// address that the ARP table holds for a hardware address.
//
// Five functions of the category "NET" over platform/os (Network.h, Ping.h);
// none raises: a failure answers -1 (PingHost) or the empty text.
//
// Where the system's behaviour is ours to choose:
//  - PingHost sends one ICMP echo over the system's unprivileged ICMP socket
//    and waits up to 5 seconds for the reply; where the system does not grant
//    that socket to this process, it answers -1 as for any failed ping.
//  - GetMacAddress lists the adapters that have a hardware address, in the
//    system's order of interfaces, leaving out the loopback interface (which
//    has none to show).
#pragma once

#include <string>

#include "script/fs_iinterpreter.h"

namespace qd4 {

class TNETRTTIFunctions : public TfsRTTIModule {
 public:
  explicit TNETRTTIFunctions(TfsScript* AScript);
};

// The ARP table GetIPbyMac reads, in the form of /proc/net/arp: the system's
// unless a test names a file of its own ("" goes back to the system's).
void SetArpTablePath(const std::string& Path);

}  // namespace qd4
