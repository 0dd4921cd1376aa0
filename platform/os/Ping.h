// ICMP echo (ping) over an ICMP datagram socket, which the system grants to
// the groups of net.ipv4.ping_group_range without special rights.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/UString.h"

namespace qd4 {

// The system does not allow this process an ICMP datagram socket.
QD4_DECLARE_EXCEPTION(EPingError, EOSError)

// Round-trip time in milliseconds of one echo to Host (a name or an IPv4
// address); -1 when the name cannot be resolved, no reply came within
// TimeoutMs, or the answer was an ICMP error.  Raises EPingError when the
// socket is refused, naming the setting that allows it.
int PingHost(UnicodeStringView Host, int TimeoutMs = 5000);

// The packet forms, apart so that they can be checked without a network.
// An echo request: type 8, code 0, the Internet checksum, Id, Sequence, Payload.
std::vector<uint8_t> BuildEchoRequest(uint16_t Id, uint16_t Sequence, const std::vector<uint8_t>& Payload);
// The Internet checksum (ones' complement of the ones' complement sum of
// 16-bit words) over Size bytes; 0 over a packet that carries a right one.
uint16_t InternetChecksum(const uint8_t* Data, size_t Size);

enum TEchoAnswer { eaOther, eaReply, eaError };
// What an ICMP packet received on the socket says about our request
// Sequence: eaReply for an echo reply with that sequence and payload, eaError
// for an error message (unreachable, time exceeded, ...), eaOther for anything
// else (someone else's echo, a damaged packet).
TEchoAnswer CheckEchoAnswer(const uint8_t* Packet, size_t Size, uint16_t Sequence, const std::vector<uint8_t>& Payload);

}  // namespace qd4
