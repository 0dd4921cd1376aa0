/*
 * Keeps a table of this process's windows and carries messages to windows of other processes over
 * Unix sockets, with symbolic links as the directory from handle to endpoint. An outgoing message
 * tries the local table first; failing that, it reads the link, connects, writes one frame and
 * waits for one reply. On the receiving side the listener thread answers lists and posts itself,
 * but parks a sent message with its open connection in FSends until RunPendingSends takes it.
 * FLock guards the tables and queues and is released before a window procedure runs, so a
 * procedure may call back into the manager.
 */
#include "platform/os/WindowManager.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/os/UserDirs.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {

namespace {

// How long a peer may take to deliver the rest of a frame once it began.
constexpr int kFrameDeadlineMs = 5000;
constexpr size_t kMaxEndpoint = 32;

using Clock = std::chrono::steady_clock;

// The name becomes part of a path, so '/' and '.' are left out: a link target such as "../x" is
// refused before it can lead out of the folder.
bool ValidEndpoint(std::string_view e) {
  if (e.empty() || e.size() > kMaxEndpoint) return false;
  return std::all_of(e.begin(), e.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Clamped at 0 because poll takes a negative time-out as a wait without end; a deadline already
// passed becomes one check that does not block.
int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits until fd is readable; false on time-out or error.
bool WaitReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, RemainingMs(deadline));
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

// One deadline covers the whole buffer, so a peer that trickles bytes gains no time with each. End
// of file before n bytes is a failure; n of 0 succeeds at once, which is how a frame without
// payload passes.
bool ReadAll(int fd, void* buf, size_t n, Clock::time_point deadline) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    if (!WaitReadable(fd, deadline)) return false;
    ssize_t got = ::recv(fd, p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const void* buf, size_t n) {
  const auto* p = static_cast<const uint8_t*>(buf);
  while (n > 0) {
    // Without MSG_NOSIGNAL a peer that has closed would raise SIGPIPE, which by default ends the
    // process; with it, send just returns an error.
    ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

bool WriteFrame(int fd, const wire::TFrameHeader& h, const std::vector<uint8_t>& payload) {
  uint8_t head[wire::kHeaderSize];
  wire::EncodeHeader(h, head);
  return WriteAll(fd, head, sizeof head) && (payload.empty() || WriteAll(fd, payload.data(), payload.size()));
}

bool ReadFrame(int fd, wire::TFrameHeader& h, std::vector<uint8_t>& payload, Clock::time_point deadline) {
  uint8_t head[wire::kHeaderSize];
  if (!ReadAll(fd, head, sizeof head, deadline) || !wire::DecodeHeader(head, h)) return false;
  // Two zero bytes past the count, so a text read without its bound still ends.
  payload.assign(size_t{h.PayloadLength} + 2, 0);
  if (!ReadAll(fd, payload.data(), h.PayloadLength, deadline)) return false;
  payload.resize(h.PayloadLength);
  return true;
}

bool PeerUid(int fd, uid_t& uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  uid = cred.uid;
  return true;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The closing zero must fit too, hence >=: with the 108 bytes of sun_path on Linux, the longest
  // path accepted is 107.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::string HexHandle(HWND h) {
  static const char hex[] = "0123456789abcdef";
  std::string s(8, '0');
  // Filled from the last digit back and padded to eight, so each handle has one link name: 0x1A2B3
  // gives "0001a2b3".
  for (int i = 7; i >= 0; --i, h >>= 4) s[static_cast<size_t>(i)] = hex[h & 15];
  return s;
}

struct TFdGuard {
  int Fd;
  ~TFdGuard() {
    if (Fd >= 0) ::close(Fd);
  }
};

bool CaptionMatches(UnicodeStringView want, const UnicodeString& have) {
  return want.empty() ? have.empty() : AnsiSameText(want, have);
}

}  // namespace

static std::string InstanceDir() {
  try {
    return GetRuntimeDir();
  } catch (const Exception&) {
    return {};  // no private folder: the windows still work inside the process
  }
}

TWindowManager& TWindowManager::Instance() {
  static TWindowManager manager(InstanceDir(), "p" + std::to_string(::getpid()));
  return manager;
}

TWindowManager::TWindowManager(std::string RuntimeDir, std::string Endpoint)
    : FDir(std::move(RuntimeDir)),
      FEndpoint(std::move(Endpoint)),
      FAllowedUid(::geteuid()),
      FRandom(std::random_device{}()) {
  // Checked before any descriptor is opened, since a constructor that throws does not run the
  // destructor; for the same reason the failure path below closes by hand the events that were
  // made.
  if (!ValidEndpoint(FEndpoint)) throw EArgumentException(u"Invalid message endpoint name");
  if (!FDir.empty()) FSocketPath = FDir + FEndpoint + ".sock";
  FWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  FSendEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  FStop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FWake < 0 || FSendEvent < 0 || FStop < 0) {
    int err = errno;
    for (int fd : {FWake, FSendEvent, FStop})
      if (fd >= 0) ::close(fd);
    throw EOSError(u"Cannot create the message event: " + Utf8ToUnicode(std::strerror(err)));
  }
}

TWindowManager::~TWindowManager() {
  // The listener is joined before anything is torn down, as it uses FListen, FWindows and FSends.
  // Its poll has no time-out, so the write to FStop is what ends it.
  if (FListener.joinable()) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(FStop, &one, sizeof one);
    FListener.join();
  }
  if (FListen >= 0) {
    ::close(FListen);
    ::unlink(FSocketPath.c_str());
  }
  for (auto& [h, w] : FWindows) ::unlink(LinkPath(h).c_str());
  for (TPendingSend& s : FSends) ::close(s.Fd);  // the senders read EOF: result 0
  ::close(FWake);
  ::close(FSendEvent);
  ::close(FStop);
}

std::string TWindowManager::LinkPath(HWND Window) const { return FDir + "w" + HexHandle(Window); }

// Called at each registration, but does its work once. An early return leaves FListen at -1: the
// window being registered then gets a handle without a link, and the next registration tries
// again.
void TWindowManager::EnsureListening() {
  if (FListen >= 0 || FSocketPath.empty()) return;
  sockaddr_un addr;
  if (!FillAddress(FSocketPath, addr)) return;
  // A socket of our name is normally left over from a process that ended
  // without cleaning up.  One that still answers belongs to a live process
  // (another pid namespace on the same folder): keep away from it.
  {
    bool gone;
    TFdGuard live{Connect(FEndpoint, gone)};
    if (live.Fd >= 0) return;
  }
  // Non-blocking for the accept loop in ListenLoop: on a blocking socket the accept after the last
  // waiting connection would hang, and FStop would go unseen.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  ::unlink(FSocketPath.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return;
  }
  ::chmod(FSocketPath.c_str(), 0600);
  // Links to our name left by that same earlier process are stale.
  if (DIR* d = ::opendir(FDir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] != 'w') continue;
      std::string link = FDir + e->d_name;
      char target[64];
      // readlink returns a count and adds no zero byte, so the view is built from n. A stale link
      // left in place would keep its handle taken, as symlink in RegisterWindow would meet EEXIST.
      ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n > 0 && std::string_view(target, static_cast<size_t>(n)) == FEndpoint) ::unlink(link.c_str());
    }
    ::closedir(d);
  }
  // Set before the thread starts, because ListenLoop polls and accepts on it.
  FListen = fd;
  FListener = std::thread([this] { ListenLoop(); });
}

// Serves connections one at a time on its own thread, so ServeConnection must not run window
// procedures: a slow one would hold up lists and posts from the other processes.
void TWindowManager::ListenLoop() {
  for (;;) {
    pollfd p[2] = {{FListen, POLLIN, 0}, {FStop, POLLIN, 0}};
    int rc = ::poll(p, 2, -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    for (;;) {
      // On Linux the accepted socket does not inherit non-blocking mode. WriteAll depends on that,
      // for it takes EAGAIN as a failure.
      int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) break;
      ServeConnection(fd);
    }
  }
}

// Owns fd from here on: each path closes it except the one that queues a send, which passes the
// descriptor, and the duty to close it, to FSends.
void TWindowManager::ServeConnection(int fd) {
  uid_t uid;
  if (!PeerUid(fd, uid) || uid != FAllowedUid) {
    ::close(fd);  // another user's message is dropped unread
    return;
  }
  wire::TFrameHeader h;
  std::vector<uint8_t> payload;
  // Only a sent WM_COPYDATA may carry a payload, and a reply cannot open an exchange. Other frames
  // are closed without an answer, which Request at the far end sees as a failed read.
  if (!ReadFrame(fd, h, payload, Clock::now() + std::chrono::milliseconds(kFrameDeadlineMs)) ||
      h.Kind == wire::wkReply || (h.Kind != wire::wkSend && !payload.empty()) ||
      (h.Msg != WM_COPYDATA && !payload.empty())) {
    ::close(fd);
    return;
  }
  wire::TFrameHeader reply;
  // In a reply, Window is not a handle but a success mark: SendMessage and PostMessage accept the
  // answer only when it is 1.
  reply.Kind = wire::wkReply;
  std::vector<uint8_t> replyPayload;
  switch (h.Kind) {
    case wire::wkEnum:
      replyPayload = wire::EncodeWindowList(LocalList());
      reply.Window = 1;
      break;
    case wire::wkPost: {
      std::lock_guard<std::mutex> lock(FLock);
      if (FWindows.count(h.Window) && h.Msg != WM_COPYDATA) {
        // Going through int32_t extends the sign: 0xFFFFFFFF on the wire becomes -1 and not
        // 4294967295 in a 64-bit LPARAM.
        FPosted.push_back({h.Window, h.Msg, WPARAM{h.WParam}, LPARAM{static_cast<int32_t>(h.LParam)}});
        reply.Window = 1;
      }
      break;
    }
    case wire::wkSend: {
      bool known;
      {
        std::lock_guard<std::mutex> lock(FLock);
        known = FWindows.count(h.Window) != 0;
        if (known) FSends.push_back({fd, h, std::move(payload)});
      }
      if (known) {
        // The loop's thread may be waiting in either of two places: FSendEvent wakes it inside
        // Request, FWake inside ProcessMessages.
        Signal(FSendEvent);
        Wake();
        return;  // the loop's thread answers
      }
      break;
    }
  }
  reply.PayloadLength = static_cast<uint32_t>(replyPayload.size());
  WriteFrame(fd, reply, replyPayload);
  ::close(fd);
  if (h.Kind == wire::wkPost && reply.Window) Wake();
}

// An eventfd is a counter, so several signals add up and one Drain takes them all. The result can
// be ignored: a write refused because the counter is full still leaves it readable.
void TWindowManager::Signal(int event) {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t w = ::write(event, &one, sizeof one);
}

void TWindowManager::Drain(int event) {
  uint64_t count;
  [[maybe_unused]] ssize_t r = ::read(event, &count, sizeof count);
}

std::vector<wire::TWindowEntry> TWindowManager::LocalList() {
  std::lock_guard<std::mutex> lock(FLock);
  std::vector<wire::TWindowEntry> list;
  for (HWND h : FZOrder) {
    // at() relies on each handle in FZOrder having an entry in FWindows; RegisterWindow and
    // UnregisterWindow change both under the same lock.
    const TLocalWindow& w = FWindows.at(h);
    list.push_back({h, w.ClassName, w.Caption});
  }
  return list;
}

// Hands out shared ownership: when a procedure unregisters its own window the map entry goes, but
// the caller's pointer keeps the running function object alive.
std::shared_ptr<TWindowProc> TWindowManager::ProcOf(HWND Window) {
  std::lock_guard<std::mutex> lock(FLock);
  auto it = FWindows.find(Window);
  return it == FWindows.end() ? nullptr : it->second.Proc;
}

HWND TWindowManager::RegisterWindow(UnicodeString ClassName, UnicodeString Caption, TWindowProc Proc) {
  if (!Proc) throw EArgumentException(u"A window needs a window procedure");
  EnsureListening();
  std::lock_guard<std::mutex> lock(FLock);
  // The range leaves out 0, which means no window, and stays positive as a signed 32-bit value.
  std::uniform_int_distribution<uint32_t> pick(0x10000, 0x7FFFFFFF);
  HWND h = 0;
  for (int attempt = 0; attempt < 1000 && !h; ++attempt) {
    HWND c = pick(FRandom);
    if (FWindows.count(c)) continue;
    // symlink creates the name or fails with EEXIST in one step, so two processes that pick the
    // same number cannot both get it; the loser picks again.
    if (FListen < 0) {
      h = c;  // local only: unique within the process is all we can know
    } else if (::symlink(FEndpoint.c_str(), LinkPath(c).c_str()) == 0) {
      h = c;
    } else if (errno != EEXIST) {
      h = c;  // the link cannot be made: the window stays reachable from inside only
    }
  }
  if (!h) throw EOSError(u"No free window handle");
  // The link is already visible here, but FLock is still held: a message that comes this early
  // waits in ServeConnection until the entry exists.
  FWindows[h] = TLocalWindow{std::move(ClassName), std::move(Caption), std::make_shared<TWindowProc>(std::move(Proc))};
  FZOrder.insert(FZOrder.begin(), h);
  return h;
}

void TWindowManager::UnregisterWindow(HWND Window) {
  std::lock_guard<std::mutex> lock(FLock);
  if (!FWindows.erase(Window)) return;
  FZOrder.erase(std::remove(FZOrder.begin(), FZOrder.end(), Window), FZOrder.end());
  // A post left behind could reach a later window that draws the same number. Sends stay in
  // FSends, because their senders wait for an answer; RunPendingSends finds no procedure and
  // replies without the success mark.
  FPosted.erase(std::remove_if(FPosted.begin(), FPosted.end(), [&](const TPosted& p) { return p.Window == Window; }),
                FPosted.end());
  if (FListen >= 0) ::unlink(LinkPath(Window).c_str());
}

void TWindowManager::SetWindowCaption(HWND Window, UnicodeString Caption) {
  std::lock_guard<std::mutex> lock(FLock);
  auto it = FWindows.find(Window);
  if (it != FWindows.end()) it->second.Caption = std::move(Caption);
}

bool TWindowManager::BringWindowToTop(HWND Window) {
  std::lock_guard<std::mutex> lock(FLock);
  auto it = std::find(FZOrder.begin(), FZOrder.end(), Window);
  if (it == FZOrder.end()) return false;
  // Moves one element to the front and shifts those above it down: {A, B, C, D} with C found
  // becomes {C, A, B, D}.
  std::rotate(FZOrder.begin(), it, it + 1);
  return true;
}

bool TWindowManager::IsLocalWindow(HWND Window) const {
  std::lock_guard<std::mutex> lock(FLock);
  return FWindows.count(Window) != 0;
}

std::string TWindowManager::EndpointOf(HWND Window) {
  if (FDir.empty() || Window == 0) return {};
  std::string link = LinkPath(Window);
  char target[64];
  ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  std::string endpoint(target, static_cast<size_t>(n));
  if (!ValidEndpoint(endpoint)) return {};
  if (endpoint == FEndpoint) return {};  // ours, yet not registered: nothing to reach
  return endpoint;
}

// Reads the link again before removing it: the handle may have been taken by another process
// since, and a link that names a different endpoint must stay.
void TWindowManager::ForgetLink(HWND Window, const std::string& endpoint) {
  std::string link = LinkPath(Window);
  char target[64];
  ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n > 0 && std::string_view(target, static_cast<size_t>(n)) == endpoint) ::unlink(link.c_str());
}

// Returns a descriptor the caller must close, or -1. gone is set only when nobody listens there; a
// path too long, a lack of descriptors or another user's socket leaves it false, so callers keep
// the link.
int TWindowManager::Connect(const std::string& endpoint, bool& gone) {
  gone = false;
  sockaddr_un addr;
  std::string path = FDir + endpoint + ".sock";
  if (!FillAddress(path, addr)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Nobody listens: the process ended without removing its socket.
    gone = errno == ECONNREFUSED || errno == ENOENT;
    // A refusal means the socket file is still there without a listener; after ENOENT there is
    // nothing to remove.
    if (errno == ECONNREFUSED) ::unlink(path.c_str());
    ::close(fd);
    return -1;
  }
  uid_t uid;
  if (!PeerUid(fd, uid) || uid != FAllowedUid) {
    ::close(fd);  // nothing goes to another user's process
    return -1;
  }
  return fd;
}

// Makes one exchange on a fresh connection. Only SendMessage sets serveWhileWaiting: PostMessage
// may run on any thread, where window procedures must not be called, and its answer needs no loop
// at the other end.
bool TWindowManager::Request(const std::string& endpoint, const wire::TFrameHeader& h,
                             const std::vector<uint8_t>& payload, wire::TFrameHeader& reply,
                             std::vector<uint8_t>& replyPayload, bool serveWhileWaiting, bool* gone) {
  bool lost;
  TFdGuard conn{Connect(endpoint, lost)};
  if (gone) *gone = lost;
  int fd = conn.Fd;
  if (fd < 0) return false;
  bool ok = WriteFrame(fd, h, payload);
  if (ok) {
    bool limited = FSendTimeoutMs > 0 || !serveWhileWaiting;
    // Window lists and posts are answered by the peer's listener at once.
    int limitMs = serveWhileWaiting ? FSendTimeoutMs : kFrameDeadlineMs;
    // Fixed before the loop, so time spent serving counts: with a limit of 200 ms and a served
    // message that takes 150, poll waits 50 more. When limited is false the deadline is computed
    // but not used.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
      pollfd p[2] = {{fd, POLLIN, 0}, {FSendEvent, POLLIN, 0}};
      int rc = ::poll(p, serveWhileWaiting ? 2 : 1, limited ? RemainingMs(deadline) : -1);
      if (rc < 0 && errno == EINTR) continue;
      if (rc <= 0) {
        ok = false;
        break;
      }
      // Any event counts, POLLHUP too: if the receiver closed without answering, ReadFrame fails
      // at end of file and the wait ends.
      if (p[0].revents) {
        ok = ReadFrame(fd, reply, replyPayload, Clock::now() + std::chrono::milliseconds(kFrameDeadlineMs)) &&
             reply.Kind == wire::wkReply;
        break;
      }
      // Our own windows are being sent to meanwhile: answer, as the window system does.
      Drain(FSendEvent);
      RunPendingSends();
    }
  }
  return ok;
}

std::vector<TWindowInfo> TWindowManager::EnumWindows() {
  std::vector<TWindowInfo> out;
  for (wire::TWindowEntry& w : LocalList()) out.push_back({w.Window, std::move(w.ClassName), std::move(w.Caption)});
  if (FDir.empty()) return out;
  // Names are collected first, so the folder is no longer being read when Connect removes a dead
  // socket from it.
  std::vector<std::string> peers;
  if (DIR* d = ::opendir(FDir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name.size() <= 5 || name.substr(name.size() - 5) != ".sock") continue;
      std::string endpoint(name.substr(0, name.size() - 5));
      if (endpoint != FEndpoint && ValidEndpoint(endpoint)) peers.push_back(endpoint);
    }
    ::closedir(d);
  }
  // readdir promises no order. Sorting as text, with "p10" before "p9", makes it repeatable which
  // of several matches FindWindow returns.
  std::sort(peers.begin(), peers.end());
  for (const std::string& peer : peers) {
    wire::TFrameHeader h, reply;
    h.Kind = wire::wkEnum;
    std::vector<uint8_t> replyPayload;
    std::vector<wire::TWindowEntry> list;
    if (!Request(peer, h, {}, reply, replyPayload, false, nullptr) ||
        !wire::DecodeWindowList(replyPayload.data(), replyPayload.size(), list))
      continue;
    for (wire::TWindowEntry& w : list) out.push_back({w.Window, std::move(w.ClassName), std::move(w.Caption)});
  }
  return out;
}

HWND TWindowManager::FindWindow(UnicodeStringView ClassName, UnicodeStringView WindowName) {
  for (const TWindowInfo& w : EnumWindows())
    if ((ClassName.empty() || AnsiSameText(ClassName, w.ClassName)) && CaptionMatches(WindowName, w.Caption))
      return w.Handle;
  return 0;
}

LRESULT TWindowManager::SendMessage(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
  // A local send runs at once on the calling thread, ahead of queued messages, and LParam stays a
  // usable pointer.
  if (std::shared_ptr<TWindowProc> proc = ProcOf(Window)) {
    TMessage m{Msg, WParam, LParam, 0};
    (*proc)(m);
    return m.Result;
  }
  std::string endpoint = EndpointOf(Window);
  if (endpoint.empty()) return 0;
  wire::TFrameHeader h, reply;
  h.Kind = wire::wkSend;
  h.Window = Window;
  h.Msg = Msg;
  h.WParam = static_cast<uint32_t>(WParam);
  h.LParam = static_cast<uint32_t>(LParam);
  std::vector<uint8_t> payload, replyPayload;
  if (Msg == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const TCopyDataStruct*>(LParam);
    if (!cds || cds->cbData > wire::kMaxPayload) return 0;
    // The address means nothing in another process: the bytes travel as payload and dwData in
    // h.Data, and RunPendingSends builds a new structure from them.
    h.LParam = 0;
    h.Data = cds->dwData;
    if (cds->lpData && cds->cbData) {
      const auto* bytes = static_cast<const uint8_t*>(cds->lpData);
      payload.assign(bytes, bytes + cds->cbData);
    }
    // Taken from the payload, not cbData: with cbData 5 and a null lpData nothing was copied, and
    // a header announcing 5 would leave the receiver waiting for them.
    h.PayloadLength = static_cast<uint32_t>(payload.size());
  }
  bool gone;
  bool ok = Request(endpoint, h, payload, reply, replyPayload, true, &gone);
  if (gone) ForgetLink(Window, endpoint);
  if (!ok || reply.Window != 1) return 0;
  return static_cast<LRESULT>(static_cast<int64_t>(reply.Data));
}

bool TWindowManager::PostMessage(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == WM_COPYDATA) return false;  // its data would be gone before the loop runs it
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (FWindows.count(Window)) {
      FPosted.push_back({Window, Msg, WParam, LParam});
      Wake();
      return true;
    }
  }
  std::string endpoint = EndpointOf(Window);
  if (endpoint.empty()) return false;
  wire::TFrameHeader h, reply;
  h.Kind = wire::wkPost;
  h.Window = Window;
  h.Msg = Msg;
  h.WParam = static_cast<uint32_t>(WParam);
  h.LParam = static_cast<uint32_t>(LParam);
  std::vector<uint8_t> replyPayload;
  bool gone;
  bool ok = Request(endpoint, h, {}, reply, replyPayload, false, &gone);
  if (gone) ForgetLink(Window, endpoint);
  // True means the other process queued the message, not that it has run.
  return ok && reply.Window == 1;
}

// Takes one message at a time and lets go of the lock before running it. A procedure may send to
// another process, and Request then enters this function again, so later messages can finish
// before the outer one.
void TWindowManager::RunPendingSends() {
  for (;;) {
    TPendingSend s;
    {
      std::lock_guard<std::mutex> lock(FLock);
      if (FSends.empty()) return;
      s = std::move(FSends.front());
      FSends.pop_front();
    }
    wire::TFrameHeader reply;
    reply.Kind = wire::wkReply;
    if (std::shared_ptr<TWindowProc> proc = ProcOf(s.Header.Window)) {
      // Declared out here because m.LParam points to it until the procedure returns; a receiver
      // that needs the data longer must copy it.
      TCopyDataStruct cds;
      TMessage m{s.Header.Msg, WPARAM{s.Header.WParam}, LPARAM{static_cast<int32_t>(s.Header.LParam)}, 0};
      if (m.Msg == WM_COPYDATA) {
        cds.dwData = static_cast<uintptr_t>(s.Header.Data);
        // Counted before the zeros are added: 5 bytes received give a buffer of 7 and a cbData of
        // 5. lpData is read after the push_backs, which may move the buffer.
        cds.cbData = static_cast<uint32_t>(s.Payload.size());
        // Two zero bytes after the count: a receiver that reads to the zero stops inside the buffer.
        s.Payload.push_back(0);
        s.Payload.push_back(0);
        cds.lpData = cds.cbData ? s.Payload.data() : nullptr;
        m.LParam = reinterpret_cast<LPARAM>(&cds);
      }
      try {
        (*proc)(m);
      } catch (...) {
        ::close(s.Fd);  // the sender gets 0; the failure is the receiver's to report
        // Messages behind this one stay in FSends; the next ProcessMessages finds them because it
        // checks the queues, not just the events.
        throw;
      }
      reply.Window = 1;
      reply.Data = static_cast<uint64_t>(static_cast<int64_t>(m.Result));
    }
    WriteFrame(s.Fd, reply, {});
    ::close(s.Fd);
  }
}

bool TWindowManager::RunPosted() {
  size_t count;
  {
    std::lock_guard<std::mutex> lock(FLock);
    count = FPosted.size();
  }
  bool ran = false;
  // Only what waits now: messages posted by the procedures run on the next call.
  for (size_t i = 0; i < count; ++i) {
    TPosted p;
    {
      std::lock_guard<std::mutex> lock(FLock);
      // Fewer than count may be left: a procedure can unregister a window, which removes its
      // posts, or call ProcessMessages itself.
      if (FPosted.empty()) break;
      p = FPosted.front();
      FPosted.pop_front();
    }
    if (std::shared_ptr<TWindowProc> proc = ProcOf(p.Window)) {
      TMessage m{p.Msg, p.WParam, p.LParam, 0};
      ran = true;
      (*proc)(m);
    }
  }
  return ran;
}

bool TWindowManager::ProcessMessages(int TimeoutMs) {
  bool waiting;
  {
    std::lock_guard<std::mutex> lock(FLock);
    waiting = !FPosted.empty() || !FSends.empty();
  }
  if (!waiting && TimeoutMs != 0) {
    pollfd p{FWake, POLLIN, 0};
    while (::poll(&p, 1, TimeoutMs) < 0 && errno == EINTR) {
    }
  }
  // Drained before the queues are read, so a message that arrives later signals anew; the other
  // way round, its signal could be lost.
  Drain(FWake);
  Drain(FSendEvent);
  bool ran;
  {
    std::lock_guard<std::mutex> lock(FLock);
    ran = !FSends.empty();
  }
  RunPendingSends();
  // RunPosted stands on the left so that || cannot skip it when a send already ran.
  ran = RunPosted() || ran;
  std::lock_guard<std::mutex> lock(FLock);
  // Posts made during this call are still queued though their signal may be spent; signalling
  // again keeps EventHandle readable for them.
  if (!FPosted.empty() || !FSends.empty()) Wake();
  return ran;
}

HWND FindWindow(UnicodeStringView ClassName, UnicodeStringView WindowName) {
  return TWindowManager::Instance().FindWindow(ClassName, WindowName);
}

LRESULT SendMessage(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
  return TWindowManager::Instance().SendMessage(Window, Msg, WParam, LParam);
}

bool PostMessage(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
  return TWindowManager::Instance().PostMessage(Window, Msg, WParam, LParam);
}

}  // namespace qd4
