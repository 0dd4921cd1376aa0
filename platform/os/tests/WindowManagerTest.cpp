/*
 * Exercises TWindowManager through registration, lookup, synchronous sends and posts: inside one
 * manager, between two managers, against a separate peer process and over a raw socket. Windows
 * are registered with a Recorder handler, which turns each message into one line of a TLog and
 * answers with a fixed result, so a test can check both what arrived and what came back. TPumped
 * runs a manager's loop on its own thread, and the tests register its windows before calling
 * Start. A TOsTestEnv is created in each test before the first use of GetRuntimeDir(), and
 * managers that should see each other share that directory under different endpoint names.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "OsTestEnv.h"
#include "platform/os/UserDirs.h"
#include "platform/os/WindowManager.h"

namespace qd4 {
namespace {

// Messages that reached a window procedure.
struct TLog {
  // Handlers may add lines on a TPumped thread while the test thread counts or takes them.
  std::mutex Lock;
  std::vector<std::string> Lines;
  void Add(std::string s) {
    std::lock_guard<std::mutex> l(Lock);
    Lines.push_back(std::move(s));
  }
  size_t Count() {
    std::lock_guard<std::mutex> l(Lock);
    return Lines.size();
  }
  std::vector<std::string> Take() {
    // Moving out leaves Lines empty, so the next check sees only what arrived after this one. The
    // move happens before the lock is released.
    std::lock_guard<std::mutex> l(Lock);
    return std::move(Lines);
  }
};

// The handler keeps a reference to log, so log must still exist whenever a message is handled.
// Giving windows different results lets a test tell which one answered.
TWindowProc Recorder(TLog& log, LRESULT result = 0) {
  return [&log, result](TMessage& m) {
    if (const TCopyDataStruct* cds = CopyDataOf(m)) {
      // The fields are the sender's number, the byte count and the text, so u"x" sent with number
      // 1 would be logged as "copydata 1 4 x".
      log.Add("copydata " + std::to_string(cds->dwData) + " " + std::to_string(cds->cbData) + " " +
              UnicodeToUtf8(CopyDataText(*cds)));
    } else {
      log.Add("msg " + std::to_string(m.Msg) + " " + std::to_string(m.WParam) + " " + std::to_string(m.LParam));
    }
    m.Result = result;
  };
}

// A manager whose message loop runs on a thread of its own, as another process's would.
class TPumped {
 public:
  TPumped(const std::string& endpoint) : Manager(GetRuntimeDir(), endpoint) {}
  // Separate from the constructor so that a test can register windows before the loop begins to
  // run on the other thread.
  void Start() {
    FThread = std::thread([this] {
      while (!FStop) Manager.ProcessMessages(20);
    });
  }
  ~TPumped() {
    // The loop looks at FStop between two ProcessMessages calls. The join must finish here, in the
    // destructor body, because Manager is destroyed afterwards and the thread still uses it.
    FStop = true;
    // A thread that was never started is not joinable, and joining it would throw.
    if (FThread.joinable()) FThread.join();
  }
  TWindowManager Manager;

 private:
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

// cds points into the local bytes vector, which works because SendMessage is synchronous: the
// buffer lives until the call returns. A non-zero sender travels as WPARAM and tells the peer
// process where to send its echo.
LRESULT SendText(TWindowManager& from, HWND to, uintptr_t number, UnicodeStringView text, WPARAM sender = 0) {
  std::vector<uint8_t> bytes = CopyDataTextBytes(text);
  TCopyDataStruct cds{number, static_cast<uint32_t>(bytes.size()), bytes.data()};
  return from.SendMessage(to, WM_COPYDATA, sender, reinterpret_cast<LPARAM>(&cds));
}

TEST(WindowManager, LocalWindowsFindSendAndPost) {
  TOsTestEnv env;
  TWindowManager wm(GetRuntimeDir(), "local");
  TLog log;
  HWND main = wm.RegisterWindow(u"TMainFrm", u"QD4", Recorder(log, 5));
  HWND form = wm.RegisterWindow(u"TDesignForm", u"Справочник", Recorder(log, 6));
  HWND blank = wm.RegisterWindow(u"TDesignForm", u"", Recorder(log));
  EXPECT_NE(main, 0u);
  EXPECT_NE(main, form);
  EXPECT_TRUE(wm.CrossProcess());

  EXPECT_EQ(wm.FindWindow(u"tmainfrm", u"qd4"), main);   // letter case does not count
  EXPECT_EQ(wm.FindWindow(u"", u"Справочник"), form);    // any class
  EXPECT_EQ(wm.FindWindow(u"TDesignForm", u""), blank);  // "" finds only a window without a caption
  EXPECT_EQ(wm.FindWindow(u"", u"Нет такого"), 0u);
  // An ASSERT, because the lines below index the list.
  ASSERT_EQ(wm.EnumWindows().size(), 3u);
  EXPECT_EQ(wm.EnumWindows()[0].Handle, blank);  // newest on top
  EXPECT_TRUE(wm.BringWindowToTop(main));
  EXPECT_EQ(wm.EnumWindows()[0].Handle, main);

  EXPECT_EQ(wm.SendMessage(form, WM_USER + 1, 2, -3), 6);  // runs inside the call
  EXPECT_EQ(log.Take(), std::vector<std::string>{"msg 1025 2 -3"});
  // An empty text still carries its terminating zero, one UTF-16 unit, hence the count of 2 in the
  // log.
  EXPECT_EQ(SendText(wm, main, 0, u""), 5);
  EXPECT_EQ(log.Take(), std::vector<std::string>{"copydata 0 2 "});

  EXPECT_TRUE(wm.PostMessage(form, WM_USER + 2, 7, 8));
  EXPECT_TRUE(log.Take().empty());  // posted: waits for the loop
  // lParam of WM_COPYDATA points at data owned by the caller, which need not exist any more when a
  // posted message is handled, so posting it is refused.
  EXPECT_FALSE(wm.PostMessage(form, WM_COPYDATA, 0, 0));
  // True means a message was handled. The second call below finds the queue empty and returns
  // false.
  EXPECT_TRUE(wm.ProcessMessages());
  EXPECT_EQ(log.Take(), std::vector<std::string>{"msg 1026 7 8"});
  EXPECT_FALSE(wm.ProcessMessages());

  wm.UnregisterWindow(form);
  EXPECT_EQ(wm.FindWindow(u"", u"Справочник"), 0u);
  // A send to a window that is gone yields 0, the same value a handler may return, whereas
  // PostMessage reports the failure as false.
  EXPECT_EQ(wm.SendMessage(form, WM_USER, 0, 0), 0);
  EXPECT_FALSE(wm.PostMessage(form, WM_USER, 0, 0));
  EXPECT_FALSE(wm.PostMessage(0x12345, WM_USER, 0, 0));
}

// Two managers ask for the same endpoint in the same directory. The later one still registers
// windows, but only for its own process.
TEST(WindowManager, AnEndpointInUseIsNotTakenOver) {
  TOsTestEnv env;
  TWindowManager first(GetRuntimeDir(), "same");
  TWindowManager second(GetRuntimeDir(), "same");
  TLog log;
  first.RegisterWindow(u"T", u"first", Recorder(log));
  HWND h2 = second.RegisterWindow(u"T", u"second", Recorder(log));
  EXPECT_TRUE(first.CrossProcess());
  EXPECT_FALSE(second.CrossProcess());  // stays inside the process rather than steal the socket
  EXPECT_TRUE(second.IsLocalWindow(h2));
}

TEST(WindowManager, AWindowMayUnregisterItselfAndPostedMessagesOfAGoneWindowAreDropped) {
  TOsTestEnv env;
  TWindowManager wm(GetRuntimeDir(), "self");
  int calls = 0;
  // Declared before the registration and captured by reference, since the handler needs the handle
  // that RegisterWindow returns only after the handler has been made.
  HWND h = 0;
  h = wm.RegisterWindow(u"T", u"x", [&](TMessage&) {
    ++calls;
    wm.UnregisterWindow(h);
  });
  // Both messages are queued before the loop runs. The first one removes the window from within
  // its own handler, so the second finds no window and calls stays at 1.
  wm.PostMessage(h, WM_USER, 0, 0);
  wm.PostMessage(h, WM_USER, 0, 0);
  wm.ProcessMessages();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(wm.IsLocalWindow(h));
}

TEST(WindowManager, TwoManagersExchangeCopyDataAndPosts) {
  TOsTestEnv env;
  TWindowManager a(GetRuntimeDir(), "a");
  TPumped b("b");
  TLog logA, logB;
  // Manager a has no pump thread; its calls are made on the test thread while b handles messages
  // on its own.
  HWND wa = a.RegisterWindow(u"TSender", u"A", Recorder(logA));
  HWND wb = b.Manager.RegisterWindow(u"TDesignForm", U8("Приём"), Recorder(logB, 42));
  b.Start();

  EXPECT_EQ(a.FindWindow(u"tdesignform", U8("приём")), wb);
  std::vector<TWindowInfo> all = a.EnumWindows();
  ASSERT_EQ(all.size(), 2u);
  // A manager lists its own windows ahead of those of other managers.
  EXPECT_EQ(all[0].Handle, wa);
  EXPECT_EQ(all[1].ClassName, u"TDesignForm");

  EXPECT_EQ(SendText(a, wb, 77, U8("Привет, форма")), 42);
  // The text has 13 UTF-16 units; with the terminating zero that is 14 units, or 28 bytes.
  EXPECT_EQ(logB.Take(), std::vector<std::string>{"copydata 77 28 Привет, форма"});

  // A count without a zero inside: the receiver's text ends with the count.
  const char16_t raw[] = {u'a', u'b', u'c', u'd'};
  // Six bytes cover three units, so the receiver must see "abc" and not the 'd' that follows in
  // the array.
  TCopyDataStruct cds{1, 6, raw};
  EXPECT_EQ(a.SendMessage(wb, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 42);
  EXPECT_EQ(logB.Take(), std::vector<std::string>{"copydata 1 6 abc"});

  // 32-bit parameters between processes; lParam keeps its sign.
  EXPECT_EQ(a.SendMessage(wb, WM_USER, 0x1FFFFFFFFull, -5), 42);
  // 0x1FFFFFFFF loses its bit above the low 32 and arrives as 0xFFFFFFFF, which is 4294967295.
  EXPECT_EQ(logB.Take(), std::vector<std::string>{"msg 1024 4294967295 -5"});

  EXPECT_TRUE(a.PostMessage(wb, WM_KEYDOWN, 13, 0));
  // PostMessage returns before the handler has run on b's thread, so poll for the line, for about
  // 2 seconds at most (200 waits of 10 ms).
  for (int i = 0; i < 200 && logB.Count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(logB.Take(), std::vector<std::string>{"msg 256 13 0"});
  EXPECT_FALSE(a.PostMessage(wb, WM_COPYDATA, 0, 0));
  EXPECT_FALSE(a.PostMessage(wb + 1, WM_USER, 0, 0));
  EXPECT_EQ(a.SendMessage(wb + 1, WM_USER, 0, 0), 0);
}

TEST(WindowManager, AnotherUsersMessageIsDroppedAndNothingIsSentToAnotherUser) {
  TOsTestEnv env;
  TWindowManager a(GetRuntimeDir(), "a");
  TPumped b("b");
  TLog logB;
  HWND wb = b.Manager.RegisterWindow(u"TDesignForm", u"B", Recorder(logB, 1));
  b.Start();
  // Shows that the route works for the same user, so the zeros expected below come from the
  // changed uid and not from a broken set-up.
  ASSERT_EQ(SendText(a, wb, 1, u"same user"), 1);
  // Discards the line of the accepted message; the final check must see only what arrived after
  // it.
  logB.Take();

  // The receiver expects another user: our connection is closed unread.
  b.Manager.SetAllowedUid(::geteuid() + 1);
  EXPECT_EQ(SendText(a, wb, 2, u"dropped"), 0);
  EXPECT_FALSE(a.PostMessage(wb, WM_USER, 0, 0));
  EXPECT_EQ(a.FindWindow(u"", u"B"), 0u);
  // Put back so that in the second half only the sender's own check can stop the message.
  b.Manager.SetAllowedUid(::geteuid());

  // The sender expects another user: nothing is written to this socket.
  a.SetAllowedUid(::geteuid() + 1);
  EXPECT_EQ(SendText(a, wb, 3, u"not sent"), 0);
  EXPECT_EQ(a.FindWindow(u"", u"B"), 0u);
  // Gives b's thread time to handle a message that got through by mistake; checking at once could
  // miss it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(logB.Take().empty());
}

TEST(WindowManager, AFrameFromAnotherUidIsDroppedUnread) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  TOsTestEnv env;
  // Not wrapped in TPumped: the test thread runs this loop itself while it waits for the child.
  TWindowManager b(GetRuntimeDir(), "b");
  TLog log;
  HWND wb = b.RegisterWindow(u"TDesignForm", u"B", Recorder(log, 1));
  // Let the other user reach the socket at all, as a careless set-up would.
  for (std::string p : {env.Root(), env.Root() + "/run", env.Root() + "/run/qd4"}) ::chmod(p.c_str(), 0711);
  ::chmod(b.SocketPath().c_str(), 0777);

  std::vector<uint8_t> text = CopyDataTextBytes(u"from nobody");
  // A well-formed frame whose last field matches the payload length, so the sender's uid is the
  // only reason left to drop it. Header and payload are built before the fork, which hands the
  // child its own copy.
  wire::TFrameHeader h{wire::wkSend, wb, WM_COPYDATA, 0, 0, 5, static_cast<uint32_t>(text.size())};
  std::vector<uint8_t> frame(wire::kHeaderSize);
  wire::EncodeHeader(h, frame.data());
  frame.insert(frame.end(), text.begin(), text.end());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copying one byte less than the array holds keeps the final zero from the initialisation, so
  // the path stays terminated.
  std::strncpy(addr.sun_path, b.SocketPath().c_str(), sizeof addr.sun_path - 1);

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child leaves only through _exit, which skips destructors and exit handlers; otherwise it
  // would tear down its copies of the manager and the test environment. Exit codes: 0 dropped, 10
  // identity not changed, 11 no connection, 12 a reply came.
  if (pid == 0) {
    // The group has to change first: once setuid has given up root, setgid would no longer be
    // permitted.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(11);
    // MSG_NOSIGNAL turns a closed connection into an error return. A SIGPIPE would kill the child
    // and fail the WIFEXITED check.
    if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
      ::_exit(0);  // closed already
    char reply[64];
    ::_exit(::read(fd, reply, sizeof reply) <= 0 ? 0 : 12);  // closed: dropped without a reply
  }
  // The wait below polls with WNOHANG so that b keeps processing messages while the child waits
  // for an answer; a blocking wait would stop the loop.
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) b.ProcessMessages(10);
  // One more round, in case a message was queued just before the child ended.
  b.ProcessMessages(50);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(log.Take().empty());
}

// Connects to a manager's socket as a careless or hostile process of the same user would.
std::string RawExchange(const std::string& socketPath, const std::vector<uint8_t>& bytes) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "no connection";
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  char buf[64];
  // Blocks until the manager answers or closes. Because the write side was shut down above, a
  // manager still waiting for more payload reaches end of stream instead of waiting on.
  ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  ::close(fd);
  // Zero means an orderly close and -1 an error such as a reset; both count as dropped.
  return n > 0 ? "reply" : "dropped";
}

TEST(WindowManager, DamagedFramesAreDroppedAndTheListenerGoesOn) {
  TOsTestEnv env;
  TWindowManager a(GetRuntimeDir(), "a");
  TPumped b("b");
  TLog log;
  HWND wb = b.Manager.RegisterWindow(u"T", u"B", Recorder(log, 3));
  b.Start();
  // Appends extra filler bytes whatever length h declares, so the declared and the real payload
  // size can be made to disagree.
  auto frame = [&](wire::TFrameHeader h, size_t extra) {
    std::vector<uint8_t> bytes(wire::kHeaderSize);
    wire::EncodeHeader(h, bytes.data());
    bytes.resize(bytes.size() + extra, 'x');
    return bytes;
  };
  std::vector<uint8_t> garbage(100, 0xEE);
  EXPECT_EQ(RawExchange(b.Manager.SocketPath(), garbage), "dropped");
  EXPECT_EQ(RawExchange(b.Manager.SocketPath(), {}), "dropped");
  // A payload shorter than its length, a payload on a message that carries none, a reply as a request.
  EXPECT_EQ(RawExchange(b.Manager.SocketPath(), frame({wire::wkSend, wb, WM_COPYDATA, 0, 0, 0, 1000}, 10)), "dropped");
  EXPECT_EQ(RawExchange(b.Manager.SocketPath(), frame({wire::wkSend, wb, WM_USER, 0, 0, 0, 4}, 4)), "dropped");
  EXPECT_EQ(RawExchange(b.Manager.SocketPath(), frame({wire::wkReply, wb, WM_USER, 0, 0, 0, 0}, 0)), "dropped");
  // This frame is well formed, so it gets a reply, yet a posted WM_COPYDATA is refused and the
  // window sees nothing.
  EXPECT_EQ(RawExchange(b.Manager.SocketPath(), frame({wire::wkPost, wb, WM_COPYDATA, 0, 0, 0, 0}, 0)), "reply");
  EXPECT_TRUE(log.Take().empty());
  // After all the bad connections an ordinary send must still get the handler's result, 3.
  EXPECT_EQ(SendText(a, wb, 1, u"still here"), 3);
  EXPECT_EQ(log.Take(), std::vector<std::string>{"copydata 1 22 still here"});
}

TEST(WindowManager, TwoProcessesExchangeCopyData) {
  TOsTestEnv env;
  TWindowManager wm(GetRuntimeDir(), "test");
  TLog log;
  // The 9 comes back to the peer as the result of its echo, which it prints as "echo result 9".
  HWND self = wm.RegisterWindow(u"TTestForm", u"test", Recorder(log, 9));
  TPeer peer({"window", "TPeerForm", "Окно соседа"});
  std::string ready = peer.ReadLine();
  ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;
  // Skips the six characters of "ready " checked above; the rest of the line is the decimal
  // handle.
  HWND other = static_cast<HWND>(std::stoul(ready.substr(6)));

  EXPECT_EQ(wm.FindWindow(u"TPeerForm", U8("Окно соседа")), other);
  // The peer answers with a copy-data message of its own while we wait for it.
  EXPECT_EQ(SendText(wm, other, 4096, U8("строка"), self), 6);
  EXPECT_EQ(peer.ReadLine(), "copydata 4096 14 строка");
  EXPECT_EQ(peer.ReadLine(), "echo result 9");
  // The echo ran on this thread inside SendText, as the test never calls ProcessMessages.
  // "echo:строка" has 11 units, 12 with the zero, so 24 bytes.
  EXPECT_EQ(log.Take(), std::vector<std::string>{"copydata 7 24 echo:строка"});

  EXPECT_TRUE(wm.PostMessage(other, WM_USER + 5, 1, 2));
  EXPECT_EQ(peer.ReadLine(), "message 1029 1 2");
  // Unlike WM_COPYDATA, WM_CLOSE can be posted. It ends the peer's loop, after which the peer
  // unregisters its window, prints "closed" and exits with 0.
  EXPECT_TRUE(wm.PostMessage(other, WM_CLOSE, 0, 0));
  EXPECT_EQ(peer.ReadLine(), "closed");
  EXPECT_EQ(peer.Wait(), 0);
  EXPECT_EQ(wm.FindWindow(u"TPeerForm", U8("Окно соседа")), 0u);
}

TEST(WindowManager, AProcessThatDiedLeavesNothingToReach) {
  TOsTestEnv env;
  TWindowManager wm(GetRuntimeDir(), "test");
  // Declared outside the block because the handle is used after the peer is gone.
  HWND other;
  {
    TPeer peer({"window", "TPeerForm", "gone"});
    std::string ready = peer.ReadLine();
    ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;
    other = static_cast<HWND>(std::stoul(ready.substr(6)));
  }  // killed: its socket and window link stay behind
  EXPECT_EQ(wm.FindWindow(u"", u"gone"), 0u);
  EXPECT_EQ(SendText(wm, other, 1, u"x"), 0);
  EXPECT_FALSE(wm.PostMessage(other, WM_USER, 0, 0));
  char hex[16];
  std::snprintf(hex, sizeof hex, "w%08x", other);
  // symlink_status examines the link itself. A check that followed the link would report a
  // dangling one as absent too, and would not show that it had been removed.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(GetRuntimeDir() + hex)));
}

TEST(WindowManager, ASendToABusyReceiverEndsAtTheTimeout) {
  TOsTestEnv env;
  TWindowManager a(GetRuntimeDir(), "a");
  TWindowManager b(GetRuntimeDir(), "b");  // never runs its message loop
  TLog log;
  HWND wb = b.RegisterWindow(u"T", u"busy", Recorder(log, 1));
  // Shortens the wait. The send below then gives up with 0, not the handler's 1, because b never
  // runs its loop.
  a.SetSendTimeout(100);
  EXPECT_EQ(a.SendMessage(wb, WM_USER, 0, 0), 0);
  EXPECT_EQ(a.FindWindow(u"", u"busy"), wb);  // window lists do not wait for the loop
}

}  // namespace
}  // namespace qd4
