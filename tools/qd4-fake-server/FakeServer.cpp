/*
 * Serves HTTP/1.1 on the loopback address and answers enciphered requests from a table keyed by
 * algorithm id, optionally damaging or dropping replies on purpose. Start opens the listener and
 * runs AcceptLoop on its own thread, which gives each connection a thread in Serve. Serve reads a
 * request, unpacks it, picks an answer, logs a record and sends the reply, repeating while the
 * connection stays open. FLock guards the open sockets, the threads and the records, while FStop
 * is polled by every loop that waits for input. The destructor stops and joins everything, so the
 * object must outlive any use of its records.
 */
#include "tools/qd4-fake-server/FakeServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"

namespace qd4::fakeserver {

namespace {

using json = nlohmann::json;

constexpr size_t MaxHeaderBytes = 64 * 1024;
// 256 << 20 is 268435456 bytes (256 MiB).
constexpr size_t MaxBodyBytes = size_t(256) << 20;

// The limit counts input bytes, not digits: a limit of 65536 gives up to 131072 characters.
std::string HexOf(const TBytes& b, size_t limit) {
  static const char d[] = "0123456789abcdef";
  std::string r;
  for (size_t i = 0; i < b.size() && i < limit; ++i) r += d[b[i] >> 4], r += d[b[i] & 15];
  return r;
}

// Either case is accepted, so "0aFF" gives the bytes 10 and 255. An empty string gives no bytes.
TBytes FromHex(const std::string& s) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (s.size() % 2) throw EConvertError(u"odd number of hexadecimal digits");
  TBytes r;
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = digit(s[i]), lo = digit(s[i + 1]);
    if (hi < 0 || lo < 0) throw EConvertError(u"not a hexadecimal digit");
    r.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return r;
}

// The answer table is UTF-8, but text bodies are sent in the ANSI code page.
TBytes AnsiBytesOfUtf8(const std::string& s) {
  AnsiString a = Utf8ToAnsi(s);
  return TBytes(a.begin(), a.end());
}

const char* UsualReason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 570: return "Algorithm Failed";
    default: return "Status";
  }
}

// Waits for the socket to read, checking the stop flag; false on stop.
bool WaitReadable(int fd, const std::atomic<bool>& stop) {
  for (;;) {
    if (stop) return false;
    pollfd p{fd, POLLIN, 0};
    // The 100 ms timeout bounds how long a stop request goes unnoticed. A hang-up or socket error
    // also counts as readable here; the recv that follows reports it.
    int rc = ::poll(&p, 1, 100);
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
}

bool SendAll(int fd, const std::string& head, const TBytes& body) {
  std::string all = head;
  all.append(reinterpret_cast<const char*>(body.data()), body.size());
  const char* p = all.data();
  size_t n = all.size();
  while (n > 0) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
    // process. A send may take only part of the data, hence the loop.
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for negative char values other than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The stream with the value of every "Password=" (any case) up to the line's
// end replaced by "***": the log is read by people and tools, the password
// is for the login algorithm only.
TBytes MaskPasswords(const TBytes& s, bool& masked) {
  static const char key[] = "password=";
  constexpr size_t n = sizeof key - 1;
  TBytes r;
  r.reserve(s.size());
  masked = false;
  size_t i = 0;
  while (i < s.size()) {
    // Subtracting from the size, rather than adding to i, tests for room first; hit then keeps the
    // inner loop from reading past the end.
    bool hit = s.size() - i >= n;
    for (size_t k = 0; hit && k < n; ++k) hit = std::tolower(s[i + k]) == key[k];
    if (!hit) {
      r.push_back(s[i++]);
      continue;
    }
    // The name is copied as it was spelled and the value becomes three stars whatever its length:
    // "PassWord=abc" turns into "PassWord=***". The line end stays.
    r.insert(r.end(), s.begin() + static_cast<std::ptrdiff_t>(i), s.begin() + static_cast<std::ptrdiff_t>(i + n));
    i += n;
    while (i < s.size() && s[i] != '\r' && s[i] != '\n') ++i;
    r.insert(r.end(), {'*', '*', '*'});
    masked = true;
  }
  return r;
}

// Appends one line to the log, a file readable by its owner only (the
// requests it records are the application's data).
void AppendLine(const std::string& file, const std::string& line) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  // A log that cannot be opened is ignored, so the request is still answered.
  if (fd < 0) return;
  struct stat st {};
  // The mode given to open applies only when the file is created, so an existing one is tightened
  // here. The regular-file test leaves devices and pipes alone.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    p += w;
    left -= static_cast<size_t>(w);
  }
  ::close(fd);
}

}  // namespace

// On an unknown name Fault keeps its old value and the result is false.
bool ParseFault(const std::string& Name, TFault& Fault) {
  static const std::pair<const char*, TFault> names[] = {
      {"none", TFault::None},        {"bad-length", TFault::BadLength}, {"bad-count", TFault::BadCount},
      {"not-zlib", TFault::NotZlib}, {"empty", TFault::Empty},          {"drop", TFault::Drop}};
  for (auto& [n, f] : names)
    if (Name == n) {
      Fault = f;
      return true;
    }
  return false;
}

std::map<std::string, TAnswer> ParseTable(const std::string& Json, const std::string& BaseDir) {
  std::map<std::string, TAnswer> table;
  json doc;
  try {
    doc = json::parse(Json);
  } catch (const json::exception& e) {
    throw EConvertError(Utf8ToUnicode(std::string("answer table: ") + e.what()));
  }
  if (!doc.is_object()) throw EConvertError(u"answer table: not a JSON object");
  for (auto& [id, e] : doc.items()) {
    // Builds the exception without throwing it, so that each use reads as a throw statement.
    auto bad = [&](const std::string& why) {
      return EConvertError(Utf8ToUnicode("answer table, entry \"" + id + "\": " + why));
    };
    if (id != "*") {
      char* end = nullptr;
      // strtol reports overflow only through errno and never clears it. The empty id needs its own
      // test below, because for it end already points at the terminator.
      errno = 0;
      long v = std::strtol(id.c_str(), &end, 10);
      if (id.empty() || *end || errno || v < INT32_MIN || v > INT32_MAX) throw bad("not an algorithm id");
    }
    if (!e.is_object()) throw bad("not an object");
    TAnswer a;
    try {
      // A missing key takes the default, but a key of the wrong type throws a json exception,
      // which is rethrown below with the entry's id.
      a.Status = e.value("status", 200);
      a.Reason = e.value("reason", std::string());
      a.Echo = e.value("echo", false);
      a.Raw = e.value("raw", false);
      a.DelayMs = e.value("delay_ms", 0);
      // When an entry has several of text, hex and file, the last one in this order sets the body.
      if (e.contains("text")) a.Body = AnsiBytesOfUtf8(e["text"].get<std::string>());
      if (e.contains("hex")) a.Body = FromHex(e["hex"].get<std::string>());
      if (e.contains("file")) {
        std::string f = e["file"].get<std::string>();
        if (!f.empty() && f[0] != '/') f = BaseDir + "/" + f;
        std::string d;
        try {
          d = ReadAllBytes(f);
        } catch (const EFOpenError&) {
          throw bad("cannot read " + f);
        }
        a.Body.assign(d.begin(), d.end());
      }
      if (e.contains("fault") && !ParseFault(e["fault"].get<std::string>(), a.Fault)) throw bad("unknown fault");
    } catch (const json::exception& x) {
      throw bad(x.what());
    } catch (const Exception& x) {
      // Errors made by bad already name the entry and pass unchanged. Others get the prefix: hex
      // "abc" for id 7 ends as: answer table, entry "7": odd number of hexadecimal digits.
      if (dynamic_cast<const EConvertError*>(&x) && x.Message().find(u"answer table") == 0) throw;
      throw bad(UnicodeToUtf8(x.Message()));
    }
    if (a.Status < 100 || a.Status > 999) throw bad("status out of range");
    table[id] = std::move(a);
  }
  return table;
}

std::string RecordJson(const TRecord& r) {
  json j;
  j["seq"] = r.Seq;
  j["connection"] = r.Connection;
  if (r.Decoded) {
    j["hid"] = AnsiToUtf8(r.Request.Hid);
    j["cid"] = r.Request.Cid;
    j["sid"] = r.Request.Sid;
    j["aid"] = r.Request.Aid;
    j["command"] = AnsiToUtf8(r.Request.Command);
    j["stream_size"] = r.Request.Stream.size();
    constexpr size_t limit = 64 * 1024;
    bool masked = false;
    // Masking comes before the cut to limit, so a password across the cut is hidden too.
    // stream_size above remains the size of the real stream.
    const TBytes shown = MaskPasswords(r.Request.Stream, masked);
    j["stream_hex"] = HexOf(shown, limit);
    if (masked) j["stream_masked"] = true;
    if (shown.size() > limit) j["stream_truncated"] = true;
  } else {
    j["error"] = r.Error;
  }
  j["status"] = r.Status;
  j["dropped"] = r.Dropped;
  // The replace handler substitutes invalid UTF-8 instead of throwing, and indent -1 keeps the
  // record on one line, as the log needs.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

TFakeServer::TFakeServer(TOptions Options) : FOptions(std::move(Options)) {}

TFakeServer::~TFakeServer() {
  Stop();
  // The accept thread is joined first, since it alone adds to FThreads; after that the list is
  // final.
  if (FAcceptThread.joinable()) FAcceptThread.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> g(FLock);
    // The threads are moved out so they can be joined without FLock. Serve takes that lock before
    // it ends, so joining under it would deadlock.
    threads.swap(FThreads);
  }
  for (auto& t : threads) t.join();
  if (FListen >= 0) ::close(FListen);
}

void TFakeServer::Start() {
  FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FListen < 0) RaiseLastOSError();
  int one = 1;
  ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(FOptions.Port);
  if (::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(FListen, 64) < 0)
    throw EInOutError(u"Cannot listen on 127.0.0.1:" + AsciiToUnicode(std::to_string(FOptions.Port)) + u": " +
                      SysErrorMessage(errno));
  socklen_t len = sizeof a;
  ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
  // With port 0 the system picks a free port, so the real number is read back from the socket
  // before the accept thread starts.
  FPort = ntohs(a.sin_port);
  FAcceptThread = std::thread([this] { AcceptLoop(); });
}

void TFakeServer::Wait() {
  std::unique_lock<std::mutex> g(FLock);
  auto stopped = [&] { return FStop.load(); };
  if (FOptions.TimeLimitSeconds > 0) FStopped.wait_for(g, std::chrono::seconds(FOptions.TimeLimitSeconds), stopped);
  else FStopped.wait(g, stopped);
  // Stop locks FLock itself, and the mutex is not recursive, so it must be released first.
  g.unlock();
  Stop();
}

void TFakeServer::Stop() {
  std::lock_guard<std::mutex> g(FLock);
  FStop = true;
  // Shutdown wakes threads blocked on these sockets but leaves the descriptors open; Serve closes
  // them. Calling Stop again does no harm.
  for (int fd : FOpen) ::shutdown(fd, SHUT_RDWR);
  FStopped.notify_all();
}

std::vector<TRecord> TFakeServer::Records() const {
  std::lock_guard<std::mutex> g(FLock);
  return FRecords;
}

void TFakeServer::AcceptLoop() {
  while (WaitReadable(FListen, FStop)) {
    int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int n = ++FConnections;
    std::lock_guard<std::mutex> g(FLock);
    // Stop may have run between accept4 and the lock. A socket added after that would miss its
    // shutdown, so it is closed at once.
    if (FStop) {
      ::close(fd);
      break;
    }
    FOpen.push_back(fd);
    FThreads.emplace_back([this, fd, n] { Serve(fd, n); });
  }
}

// An exact id wins, then the "*" entry; with neither, the request's stream is echoed back.
TAnswer TFakeServer::AnswerFor(int32_t aid) const {
  auto it = FOptions.Table.find(std::to_string(aid));
  if (it == FOptions.Table.end()) it = FOptions.Table.find("*");
  if (it != FOptions.Table.end()) return it->second;
  TAnswer echo;
  echo.Echo = true;
  return echo;
}

// An answer's own fault wins over the server-wide one, which applies only to enciphered replies
// with status 200. An entry with status 404 is thus spared the general fault, but can still ask
// for a drop.
TFault TFakeServer::FaultOf(const TAnswer& a) const {
  if (a.Fault != TFault::None) return a.Fault;
  return a.Status == 200 && !a.Raw ? FOptions.Fault : TFault::None;
}

TBytes TFakeServer::Body(const TAnswer& a, const TDecodedRequest& req) const {
  const TBytes& plain = a.Echo ? req.Stream : a.Body;
  if (a.Status != 200 || a.Raw) return plain;
  switch (FaultOf(a)) {
    case TFault::Empty: return {};
    // Skips the compression step, so the deciphered content is the plain bytes.
    case TFault::NotZlib: return EncipherBlocks(plain.data(), plain.size(), FOptions.Key);
    case TFault::BadCount: {
      TBytes z = ZlibCompress(plain.data(), plain.size());
      TBytes body = EncipherBlocks(z.data(), z.size(), FOptions.Key);
      // The last enciphered block is replaced by one that is zero except for 0xC8 (200) at
      // CountOffset; the blocks before it stay intact. The body must hold at least one block for
      // the copy.
      TBytes last(envelope::BlockSize, 0);
      last[envelope::CountOffset] = 0xC8;
      TBytes enc = EncipherBlocks(last.data(), last.size(), FOptions.Key);
      std::memcpy(body.data() + body.size() - envelope::BlockSize, enc.data(), envelope::BlockSize);
      return body;
    }
    case TFault::BadLength: {
      TBytes body = PackBytes(plain.data(), plain.size(), FOptions.Key);
      // Serve takes Content-Length from the shortened body, so the HTTP framing stays correct and
      // only the packed data is one byte short.
      body.pop_back();
      return body;
    }
    default: return PackBytes(plain.data(), plain.size(), FOptions.Key);
  }
}

void TFakeServer::Log(const TRecord& r) {
  std::lock_guard<std::mutex> g(FLock);
  TRecord rec = r;
  // Numbering, writing and storing share one lock, so the file and FRecords both follow Seq order.
  rec.Seq = ++FSeq;
  if (!FOptions.LogFile.empty()) AppendLine(FOptions.LogFile, RecordJson(rec) + '\n');
  FRecords.push_back(std::move(rec));
}

void TFakeServer::Serve(int fd, int connection) {
  // Bytes received beyond the current request stay here for the next one on the same connection.
  std::string buf;
  bool open = true;
  int served = 0;
  while (open) {
    // Headers.
    size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      if (buf.size() > MaxHeaderBytes || !WaitReadable(fd, FStop)) {
        open = false;
        break;
      }
      char chunk[65536];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        open = false;
        break;
      }
      buf.append(chunk, static_cast<size_t>(n));
    }
    if (!open) break;
    // Lower-cased for matching header names only. The method and path are not examined.
    std::string head = Lower(buf.substr(0, end));
    buf.erase(0, end + 4);
    size_t length = 0;
    // The leading line break ties the match to the start of a header line, and 17 is the length of
    // the searched text. Without the header the length stays 0.
    if (size_t p = head.find("\r\ncontent-length:"); p != std::string::npos)
      length = std::strtoul(head.c_str() + p + 17, nullptr, 10);
    bool closeAfter = head.find("\r\nconnection: close") != std::string::npos;
    // An oversized request ends the connection with neither an answer nor a record.
    if (length > MaxBodyBytes) break;
    while (buf.size() < length) {
      if (!WaitReadable(fd, FStop)) {
        open = false;
        break;
      }
      char chunk[65536];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        open = false;
        break;
      }
      buf.append(chunk, static_cast<size_t>(n));
    }
    if (!open) break;
    const TBytes packed(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(length));
    buf.erase(0, length);
    ++served;

    TRecord rec;
    rec.Connection = connection;
    TAnswer answer;
    try {
      TBytes plain = UnpackBytes(packed.data(), packed.size(), FOptions.Key);
      rec.Request = DecodeRequest(plain.data(), plain.size());
      rec.Decoded = true;
      answer = AnswerFor(rec.Request.Aid);
    } catch (const Exception& e) {
      // A request that cannot be unpacked or decoded gets status 400 with the error as plain text,
      // and the connection may go on.
      rec.Error = UnicodeToUtf8(e.Message());
      answer = TAnswer();
      answer.Status = 400;
      answer.Body = AnsiBytesOfUtf8(rec.Error);
    }
    // DropFirst affects only the first request of the lowest-numbered connections: with 2,
    // connections 1 and 2 lose theirs and connection 3 is answered.
    bool drop = FaultOf(answer) == TFault::Drop || (served == 1 && connection <= FOptions.DropFirst);
    int delay = answer.DelayMs + FOptions.DelayMs;
    rec.Status = drop ? 0 : answer.Status;
    rec.Dropped = drop;
    // Logged before the delay and the send, so a client that has its answer can already find the
    // record.
    Log(rec);
    if (drop) break;
    // Sleeping in 10 ms steps lets a stop cut the delay short. The two delays add up and round up
    // to a step: 20 + 15 sleeps four times.
    for (int waited = 0; waited < delay && !FStop; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    TBytes body = Body(answer, rec.Request);
    std::string reason = answer.Reason.empty() ? UsualReason(answer.Status) : answer.Reason;
    AnsiString reasonAnsi = Utf8ToAnsi(reason);
    std::string headOut =
        "HTTP/1.1 " + std::to_string(answer.Status) + " " + std::string(AnsiBytes(reasonAnsi)) +
        "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(body.size()) +
        (closeAfter ? "\r\nConnection: close" : "") + "\r\n\r\n";
    if (!SendAll(fd, headOut, body) || closeAfter) break;
  }
  // Every exit from the loop ends here. Removal and close share the lock, so Stop cannot shut down
  // a descriptor number the system has already reused.
  std::lock_guard<std::mutex> g(FLock);
  for (auto it = FOpen.begin(); it != FOpen.end(); ++it)
    if (*it == fd) {
      FOpen.erase(it);
      break;
    }
  ::close(fd);
}

}  // namespace qd4::fakeserver
