// Network facts of the machine: adapters with their hardware and IP
// addresses, the IPv4 ARP table, the computer's name and name resolution.
//
// Address texts are those the scripts see: a hardware address as its bytes in
// upper-case hexadecimal pairs joined by "-" ("00-1A-2B-3C-4D-5E"), an IPv4
// address in dotted decimal in network order ("192.168.0.1").  Nothing here
// raises: a fact the system does not give is an empty list or text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/rtl/UString.h"

namespace qd4 {

struct TNetAdapter {
  UnicodeString Name;                    // "eth0", "lo"
  uint32_t Index = 0;                    // the system's interface index
  std::vector<uint8_t> HardwareAddress;  // empty when the interface has none
  bool Loopback = false;
  bool Up = false;
  std::vector<uint32_t> IPv4;       // network byte order, as the system stores them
  std::vector<UnicodeString> IPv6;  // in the system's text form
};

// Every interface, in the system's order of interface indexes.
std::vector<TNetAdapter> GetNetAdapters();

// "00-1A-2B-3C-4D-5E": the first Length bytes; Length 0 gives
// "00-00-00-00-00-00".
UnicodeString FormatMacAddress(const uint8_t* Address, size_t Length);
// The four bytes of a network-order address from the lowest-addressed one.
UnicodeString FormatIPv4Address(uint32_t NetworkOrder);

// Entry types of the ARP table, as the IP helper numbers them.
enum TArpEntryType : uint32_t { arpOther = 1, arpInvalid = 2, arpDynamic = 3, arpStatic = 4 };

struct TArpEntry {
  uint32_t IfIndex = 0;
  std::vector<uint8_t> PhysAddr;  // empty for an entry not resolved yet
  uint32_t Addr = 0;              // network byte order
  TArpEntryType Type = arpOther;
  UnicodeString Device;
};

// The rows of a text in the form of /proc/net/arp (a heading line, then
// "IP address, HW type, Flags, HW address, Mask, Device" per line); lines that
// do not parse are skipped.  An incomplete entry (no "complete" flag) has no
// hardware address and the type arpInvalid; a permanent one is arpStatic.
std::vector<TArpEntry> ParseArpTable(std::string_view Text);
// The system's table, read from /proc/net/arp (or Path).
std::vector<TArpEntry> GetArpTable(const char* Path = "/proc/net/arp");

// The computer's name; "" when the system does not give it.
UnicodeString GetLocalComputerName();
// The first IPv4 address of HostName in dotted form ("" when it cannot be
// resolved); an empty name means the computer itself.
UnicodeString GetIPAddress(UnicodeStringView HostName);
// The first IPv4 address of HostName in network order; false when none.
bool ResolveIPv4(UnicodeStringView HostName, uint32_t& Address);

}  // namespace qd4
