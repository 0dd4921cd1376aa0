// Packing and unpacking request streams (zlib, then AES-128 with the count
// block) against zlib and OpenSSL's EVP doing the same steps, and round trips
// of the remote client to the test server (qd4-fake-server, started beside
// this program) over one kept-alive connection.
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/RequestEnvelope.h"
#include "host/unClient.h"
#include "host/unServer.h"
#include "platform/rtl/CodePage.h"

using namespace qd4;

// posix_spawn takes the environment explicitly; passing this on gives the server the same
// variables as the benchmark.
extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

// Rows of a data packet as text: compressible, not trivially so.
TBytes PacketLike(size_t n) {
  // The fixed seed makes each call with the same n return the same bytes, so figures from repeated
  // runs compare like with like.
  std::mt19937 rng(1);
  std::string s;
  static const char* const names[] = {"Иванов", "Петров", "Сидоров", "Кузнецов", "Смирнова"};
  while (s.size() < n) {
    s += std::to_string(rng() % 100000) + "\t" + names[rng() % 5] + "\t" + std::to_string(rng() % 1000) + "," +
         std::to_string(rng() % 100) + "\t2024-0" + std::to_string(1 + rng() % 9) + "-1" + std::to_string(rng() % 10) +
         "\n";
  }
  // The cut at n counts UTF-8 bytes, where a Cyrillic letter takes two. If the converted text
  // comes out shorter, the resize below fills it with spaces to exactly n bytes.
  AnsiString a = Utf8ToAnsi(s.substr(0, n));
  TBytes b(a.begin(), a.end());
  b.resize(n, ' ');
  return b;
}

// Seconds per call: the best of several timed batches of about 40 ms.
double Time(const std::function<void()>& f, bool smoke) {
  // Doubles the batch until one takes more than 40 ms, so clock overhead is spread thin: a 1 ms
  // call stops at 64 repetitions, as 32 take only 32 ms. A smoke run keeps a single call.
  int reps = 1;
  for (;;) {
    auto t0 = TClock::now();
    for (int i = 0; i < reps; ++i) f();
    double s = std::chrono::duration<double>(TClock::now() - t0).count();
    if (smoke || s > 0.04) break;
    reps *= 2;
  }
  double best = 1e9;
  for (int round = 0; round < (smoke ? 1 : 7); ++round) {
    auto t0 = TClock::now();
    for (int i = 0; i < reps; ++i) f();
    // The minimum is kept because other load on the machine can only lengthen a batch.
    best = std::min(best, std::chrono::duration<double>(TClock::now() - t0).count() / reps);
  }
  return best;
}

// The same steps with zlib and OpenSSL: deflate at level 6 (one state kept
// and reset, as ours does), then AES-128-ECB over the whole blocks and the
// count block.
// ECB without padding keeps no state between updates: each context is keyed
// once, as ours keeps its key schedule.
TBytes PeerPack(const TBytes& in, EVP_CIPHER_CTX* ctx) {
  static z_stream zs = [] {
    z_stream z{};
    deflateInit(&z, 6);
    return z;
  }();
  // Besides readying the kept state for a new stream, this zeroes total_out, which is read below
  // as the compressed length.
  deflateReset(&zs);
  // The bound covers the worst case, so a single deflate call with Z_FINISH can complete; the 16
  // extra bytes leave room for the count block.
  uLongf zn = deflateBound(&zs, static_cast<uLong>(in.size()));
  TBytes out(zn + 16);
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(zn);
  deflate(&zs, Z_FINISH);
  zn = zs.total_out;
  // With 100 compressed bytes, full is 96, bytes 100 to 111 are zeroed, byte 111 becomes 4 and the
  // result is 112 bytes long. With exactly 96, a whole block is still added, its count 0.
  size_t full = zn / 16 * 16;
  std::memset(out.data() + zn, 0, full + 16 - zn);
  out[full + 15] = static_cast<uint8_t>(zn - full);
  out.resize(full + 16);
  int n = 0;
  // Encrypts in place. The length is a multiple of 16, so the update writes every block and no
  // final call is needed.
  EVP_EncryptUpdate(ctx, out.data(), &n, out.data(), static_cast<int>(out.size()));
  return out;
}

TBytes PeerUnpack(const TBytes& in, size_t plainSize, EVP_CIPHER_CTX* ctx) {
  TBytes z(in.size());
  int n = 0;
  EVP_DecryptUpdate(ctx, z.data(), &n, in.data(), static_cast<int>(in.size()));
  // The last decrypted byte counts the data bytes in the last block: 112 - 16 + 4 gives back 100.
  // The input must hold at least that one block.
  size_t zn = in.size() - 16 + z[in.size() - 1];
  TBytes out(plainSize);
  uLongf on = static_cast<uLongf>(plainSize);
  uncompress(out.data(), &on, z.data(), static_cast<uLong>(zn));
  return out;
}

// A ratio above 1 means ours took longer. The columns follow the header line printed by main.
void Row(const std::string& name, double ours, double peer) {
  std::printf("%s\t%.6f\tzlib+openssl\t%.6f\t%.2f\n", name.c_str(), ours, peer, ours / peer);
}

// The test server as a process of its own, beside this program; its port
// comes from its first line.
struct TServerProcess {
  // Stays -1 unless a server was started; the destructor signals only a positive value, since kill
  // with -1 would address every process it may signal.
  pid_t Pid = -1;
  // 0 means that no usable server came up, which RoundTrips tests.
  int Port = 0;
  TServerProcess(const std::string& program, const std::string& keyHex) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> args = {program, "--key-hex", keyHex, "--log", "/dev/null", "--time-limit", "300"};
    std::vector<char*> argv;
    // These pointers refer into the strings of args, which must therefore stay unchanged until the
    // spawn returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&Pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
      // After a failed spawn the pid's value is unspecified, so it is put back for the destructor.
      Pid = -1;
      ::close(out[0]);
      return;
    }
    // Our copy of the pipe's write end is closed by now, so a server that exits without printing a
    // line ends the loop at end of file instead of blocking it.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (size_t colon = line.rfind(':'); line.rfind("listening ", 0) == 0 && colon != std::string::npos)
      Port = std::atoi(line.c_str() + colon + 1);
  }
  ~TServerProcess() {
    if (Pid > 0) {
      ::kill(Pid, SIGTERM);
      ::waitpid(Pid, nullptr, 0);
    }
  }
};

int RoundTrips(int count, const std::string& serverProgram) {
  const char* keyHex = "00112233445566778899aabbccddeeff";
  // The server receives the same hex key on its command line.
  StreamKey = StreamKeyFromHex(keyHex);
  Client_HID = MachineClientHID();
  TServerProcess server(serverProgram, keyHex);
  if (server.Port == 0) {
    std::fprintf(stderr, "cannot start %s\n", serverProgram.c_str());
    return 1;
  }
  TdmQD4Client client;
  client.ServerHost = u"127.0.0.1:" + AsciiToUnicode(std::to_string(server.Port));
  TBytes params = PacketLike(200);
  std::vector<double> us;
  TMemoryStream s;
  for (int i = 0; i < count + 10; ++i) {
    // The stream carries the request in and the reply out, so it is emptied and refilled before
    // the clock starts.
    s.SetSize(0);
    s.WriteBuffer(params.data(), static_cast<int64_t>(params.size()));
    auto t0 = TClock::now();
    bool ok = client.Get_Data_Remote(100, u"SELECT", &s);
    double t = std::chrono::duration<double, std::micro>(TClock::now() - t0).count();
    // A reply counts as good when it has the request's length; the first failure ends the run.
    if (!ok || s.Size() != static_cast<int64_t>(params.size())) {
      std::fprintf(stderr, "round trip %d failed\n", i);
      return 1;
    }
    if (i >= 10) us.push_back(t);  // the first calls open the connection and warm up
  }
  // Sorting lets the percentiles be read by index: of 1000 samples, the median is element 500 and
  // p90 element 900.
  std::sort(us.begin(), us.end());
  std::printf("round-trips\t%d\tmedian %.1f us\tp90 %.1f us\tmax %.1f us\n", count, us[us.size() / 2],
              us[us.size() * 9 / 10], us.back());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  std::string dir = argv[0];
  // Started as "build/bench_envelope", this gives "build"; a name without a slash gives the
  // current directory.
  dir = dir.find('/') == std::string::npos ? "." : dir.substr(0, dir.rfind('/'));
  std::string server = dir + "/qd4-fake-server";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--smoke") smoke = true;
    else if (a == "--server" && i + 1 < argc) server = argv[++i];
    else {
      std::fprintf(stderr, "usage: bench_envelope [--smoke] [--server PATH-OF-qd4-fake-server]\n");
      return 2;
    }
  }
  TStreamKey key = StreamKeyFromHex("000102030405060708090a0b0c0d0e0f");
  EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(enc, EVP_aes_128_ecb(), nullptr, key.Bytes.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(enc, 0);
  EVP_DecryptInit_ex(dec, EVP_aes_128_ecb(), nullptr, key.Bytes.data(), nullptr);
  // With padding on, the decrypting update would hold back the last block, where PeerUnpack finds
  // the count.
  EVP_CIPHER_CTX_set_padding(dec, 0);
  std::printf("workload\tour seconds\tpeer\tpeer seconds\tratio\n");
  for (size_t n : {size_t(1) << 10, size_t(64) << 10, size_t(1) << 20}) {
    // Sizes ascend, so leaving the loop here skips just the 1 MiB case.
    if (smoke && n > (64u << 10)) break;
    TBytes data = PacketLike(n);
    TBytes packed = PackBytes(data.data(), data.size(), key);
    // Equal packed bytes show that both sides do the same work. This also runs PeerPack once
    // before timing, so its one-time deflateInit is not measured.
    if (UnpackBytes(packed.data(), packed.size(), key) != data || PeerUnpack(packed, n, dec) != data ||
        PeerPack(data, enc) != packed) {
      std::fprintf(stderr, "the two packers disagree at %zu bytes\n", n);
      return 1;
    }
    std::string size = n >= (1u << 20) ? std::to_string(n >> 20) + "MiB" : std::to_string(n >> 10) + "KiB";
    double ours = Time([&] { PackBytes(data.data(), data.size(), key); }, smoke);
    double peer = Time([&] { PeerPack(data, enc); }, smoke);
    Row("pack-" + size, ours, peer);
    ours = Time([&] { UnpackBytes(packed.data(), packed.size(), key); }, smoke);
    peer = Time([&] { PeerUnpack(packed, n, dec); }, smoke);
    Row("unpack-" + size, ours, peer);
  }
  EVP_CIPHER_CTX_free(enc);
  EVP_CIPHER_CTX_free(dec);
  // The result becomes the exit status: 1 if the server did not start or a round trip failed.
  return RoundTrips(smoke ? 20 : 1000, server);
}
