/*
 * Sends one ICMP echo request and waits for the answer that belongs to it. PingHost resolves the
 * host, builds the request with BuildEchoRequest, then passes each received packet to
 * CheckEchoAnswer until one settles the result or the time is up. The packet helpers work on plain
 * bytes and keep no state.
 */
#include "platform/os/Ping.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "platform/os/Network.h"
#include "platform/rtl/Files.h"

namespace qd4 {

namespace {

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kUnreachable = 3;
constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kTimeExceeded = 11;
constexpr uint8_t kParameterProblem = 12;
constexpr size_t kIcmpHeader = 8;

}  // namespace

// Adds the bytes as big-endian words, an odd last byte counting as the high half, then folds the
// carries back in. The bytes FF FF 00 02 sum to 0x10001, fold to 0x0002 and give 0xFFFD.
uint16_t InternetChecksum(const uint8_t* Data, size_t Size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < Size; i += 2) sum += static_cast<uint32_t>(Data[i] << 8 | Data[i + 1]);
  if (Size & 1) sum += static_cast<uint32_t>(Data[Size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

std::vector<uint8_t> BuildEchoRequest(uint16_t Id, uint16_t Sequence, const std::vector<uint8_t>& Payload) {
  std::vector<uint8_t> p(kIcmpHeader + Payload.size(), 0);
  p[0] = kEchoRequest;
  p[4] = static_cast<uint8_t>(Id >> 8);
  p[5] = static_cast<uint8_t>(Id);
  p[6] = static_cast<uint8_t>(Sequence >> 8);
  p[7] = static_cast<uint8_t>(Sequence);
  std::copy(Payload.begin(), Payload.end(), p.begin() + kIcmpHeader);
  // The checksum covers its own field, which must still be zero here, so this comes after the rest
  // of the packet is filled.
  uint16_t sum = InternetChecksum(p.data(), p.size());
  p[2] = static_cast<uint8_t>(sum >> 8);
  p[3] = static_cast<uint8_t>(sum);
  return p;
}

TEchoAnswer CheckEchoAnswer(const uint8_t* Packet, size_t Size, uint16_t Sequence,
                            const std::vector<uint8_t>& Payload) {
  if (Size < kIcmpHeader) return eaOther;
  switch (Packet[0]) {
    case kEchoReply: {
      uint16_t seq = static_cast<uint16_t>(Packet[6] << 8 | Packet[7]);
      // The size must match before the payloads are compared, or the comparison could read past
      // the packet.
      if (seq != Sequence || Size != kIcmpHeader + Payload.size()) return eaOther;
      if (!std::equal(Payload.begin(), Payload.end(), Packet + kIcmpHeader)) return eaOther;
      return eaReply;
    }
    case kUnreachable:
    case kTimeExceeded:
    case kParameterProblem: return eaError;
    default: return eaOther;
  }
}

int PingHost(UnicodeStringView Host, int TimeoutMs) {
  uint32_t addr;
  if (!ResolveIPv4(Host, addr)) return -1;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    // Saved at once, because building the message may change errno.
    int err = errno;
    throw EPingError(u"Ping is not allowed: the system refuses an ICMP datagram socket (" + SysErrorMessage(err) +
                     u"); the group of the user must lie within net.ipv4.ping_group_range");
  }
  // Closes the socket on each way out below, the early returns included.
  struct TClose {
    int Fd;
    ~TClose() { ::close(Fd); }
  } guard{fd};

  // A random payload and sequence number let CheckEchoAnswer tell our reply from a late or foreign
  // one.
  std::vector<uint8_t> payload(32);
  std::mt19937 rnd(std::random_device{}());
  for (uint8_t& b : payload) b = static_cast<uint8_t>(rnd());
  uint16_t seq = static_cast<uint16_t>(rnd());
  // The system puts its own identifier (the socket's port) into the request.
  std::vector<uint8_t> request = BuildEchoRequest(0, seq, payload);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = addr;
  auto start = std::chrono::steady_clock::now();
  auto deadline = start + std::chrono::milliseconds(TimeoutMs);
  if (::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) return -1;
  uint8_t buf[1500];
  for (;;) {
    // Worked out anew on each pass, so unrelated packets and interrupted calls use up the one
    // timeout instead of restarting it. Less than a whole millisecond left rounds to 0 and ends
    // the wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return -1;
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return -1;
    // An ICMP datagram socket delivers the message without its IP header, so buf[0] is the ICMP
    // type.
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return -1;  // an ICMP error for our request arrives as a socket error
    }
    switch (CheckEchoAnswer(buf, static_cast<size_t>(n), seq, payload)) {
      case eaReply:
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
      case eaError: return -1;
      case eaOther: break;
    }
  }
}

}  // namespace qd4
