// Top-level windows of this process and messages between the windows of all
// of the user's processes: FindWindow, SendMessage, PostMessage, WM_COPYDATA.
//
// A form registers itself with a class name, a caption and a window procedure
// and gets a 32-bit handle, unique among the user's live windows.  Each
// process that has windows listens on one Unix socket in the per-user runtime
// folder ("<endpoint>.sock"); each window handle is a link "w<8 hex digits>"
// there that names its process's endpoint, so any of the user's processes can
// find the owner of a handle.  A background thread answers window lists and
// takes posted messages at once; sent messages are run by the thread that
// calls ProcessMessages (the message loop), as the window system does.
//
// Trust: the folder is the user's own (mode 0700), and both ends check the
// other's credentials (SO_PEERCRED): a connection from another user is closed
// unread and nothing is sent to a socket that another user listens on.  The
// copy-data bytes a receiver sees are exactly the cbData bytes that arrived,
// followed (outside the count) by two zero bytes.
//
// Threads: register, unregister, send and ProcessMessages belong to the thread
// that runs the windows' message loop; PostMessage may come from any thread.
// Window procedures run on the loop's thread, a local SendMessage inside the
// call.  While it waits for a remote reply, SendMessage runs messages sent to
// this process's windows, so two processes sending to each other never lock up.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/MessageWire.h"
#include "platform/os/Messages.h"
#include "platform/rtl/UString.h"

namespace qd4 {

struct TWindowInfo {
  HWND Handle = 0;
  UnicodeString ClassName;
  UnicodeString Caption;
};

class TWindowManager {
 public:
  // The process's manager: runtime folder GetRuntimeDir(), endpoint "p<pid>".
  // Made on first use; a folder that cannot be made leaves it local-only.
  static TWindowManager& Instance();

  // A manager whose socket is "<RuntimeDir><Endpoint>.sock".  RuntimeDir is a
  // private folder with a final "/" (UserDirs.h); Endpoint is 1 to 32 of
  // "a-z0-9-", unique among the user's live managers (EArgumentException
  // otherwise).  The socket is made with the first window.
  TWindowManager(std::string RuntimeDir, std::string Endpoint);
  // Unregisters every window; messages still queued are dropped and senders
  // still waiting get 0.
  ~TWindowManager();
  TWindowManager(const TWindowManager&) = delete;
  TWindowManager& operator=(const TWindowManager&) = delete;

  // The window lists the newest window first (on top).  Proc must not be empty.
  HWND RegisterWindow(UnicodeString ClassName, UnicodeString Caption, TWindowProc Proc);
  // Unknown handles are ignored.  A window may unregister itself in its procedure.
  void UnregisterWindow(HWND Window);
  void SetWindowCaption(HWND Window, UnicodeString Caption);
  // Moves a window of this process to the top of its list; false when it is not one.
  bool BringWindowToTop(HWND Window);
  bool IsLocalWindow(HWND Window) const;

  // This process's windows (top first), then those of the user's other
  // processes (by endpoint name).  A process that does not answer is skipped.
  std::vector<TWindowInfo> EnumWindows();
  // The first window of EnumWindows whose class name (unless ClassName is
  // empty) and caption equal the given texts, ignoring case; 0 when none.  The
  // caption is always compared: "" finds only a window without a caption.
  HWND FindWindow(UnicodeStringView ClassName, UnicodeStringView WindowName);

  // Runs the window's procedure and answers Message.Result; 0 for a window
  // that does not exist, a receiver that ends or drops the message, or a wait
  // longer than SendTimeout.  For WM_COPYDATA, LParam is the address of a
  // TCopyDataStruct (cbData above wire::kMaxPayload answers 0).  To another
  // process WParam and LParam go as 32-bit values (LParam sign-extended).
  LRESULT SendMessage(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam);
  // Queues the message for the window's message loop; true when it was
  // queued.  WM_COPYDATA cannot be posted (false).
  bool PostMessage(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam);

  // Runs the messages sent to this process's windows and then the posted ones
  // that are waiting, waiting up to TimeoutMs (-1 without end) for the first
  // when there is none.  True when it ran at least one.
  bool ProcessMessages(int TimeoutMs = 0);
  // A descriptor that polls readable while messages wait for ProcessMessages
  // (for foreign event loops).
  int EventHandle() const { return FWake; }

  // Longest wait of a remote SendMessage in milliseconds; 0 (the default)
  // waits as long as the receiver lives.
  void SetSendTimeout(int Ms) { FSendTimeoutMs = Ms; }
  // The user whose processes may talk to this one (default: the effective
  // user).  Exists for the tests of the credential check.
  void SetAllowedUid(uid_t Uid) { FAllowedUid = Uid; }
  // True once this manager listens on its socket.
  bool CrossProcess() const { return FListen >= 0; }
  const std::string& SocketPath() const { return FSocketPath; }

 private:
  struct TLocalWindow {
    UnicodeString ClassName;
    UnicodeString Caption;
    std::shared_ptr<TWindowProc> Proc;
  };
  struct TPosted {
    HWND Window;
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
  };
  struct TPendingSend {
    int Fd;
    wire::TFrameHeader Header;
    std::vector<uint8_t> Payload;
  };

  void EnsureListening();
  void ListenLoop();
  void ServeConnection(int fd);
  void RunPendingSends();
  bool RunPosted();
  void Wake() { Signal(FWake); }
  static void Signal(int event);
  static void Drain(int event);
  std::string LinkPath(HWND Window) const;
  std::string EndpointOf(HWND Window);
  int Connect(const std::string& endpoint, bool& gone);
  void ForgetLink(HWND Window, const std::string& endpoint);
  // gone: the endpoint's process has ended (its socket refuses or is missing).
  bool Request(const std::string& endpoint, const wire::TFrameHeader& h, const std::vector<uint8_t>& payload,
               wire::TFrameHeader& reply, std::vector<uint8_t>& replyPayload, bool serveWhileWaiting, bool* gone);
  std::vector<wire::TWindowEntry> LocalList();
  std::shared_ptr<TWindowProc> ProcOf(HWND Window);

  std::string FDir;
  std::string FEndpoint;
  std::string FSocketPath;
  uid_t FAllowedUid;
  int FSendTimeoutMs = 0;
  int FListen = -1;
  int FWake = -1;       // eventfd: messages wait for ProcessMessages
  int FSendEvent = -1;  // eventfd: sent messages wait (a remote send's wait runs them)
  int FStop = -1;       // eventfd: the listener thread ends
  std::thread FListener;

  mutable std::mutex FLock;
  std::map<HWND, TLocalWindow> FWindows;
  std::vector<HWND> FZOrder;  // top first
  std::deque<TPosted> FPosted;
  std::deque<TPendingSend> FSends;
  std::mt19937 FRandom;
};

// The process's manager (TWindowManager::Instance()).
HWND FindWindow(UnicodeStringView ClassName, UnicodeStringView WindowName);
LRESULT SendMessage(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam);
bool PostMessage(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam);

}  // namespace qd4
