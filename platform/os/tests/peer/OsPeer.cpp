// The second process of the operating-system service tests:
//   OsPeer lock NAME              exit 0 when it takes the instance lock, 3 when another holds it
//   OsPeer regread KEY NAME       print the text value NAME of HKEY_CURRENT_USER\KEY
//   OsPeer window CLASS CAPTION   register a window, print "ready <handle>", then run its messages
//                                 until WM_CLOSE, printing one line for each message it gets
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/InstanceLock.h"
#include "platform/os/Registry.h"
#include "platform/os/WindowManager.h"

using namespace qd4;

namespace {

void Line(const std::string& s) {
  std::fputs((s + "\n").c_str(), stdout);
  std::fflush(stdout);
}

int Window(const char* cls, const char* caption) {
  TWindowManager& wm = TWindowManager::Instance();
  bool done = false;
  HWND self = 0;
  self = wm.RegisterWindow(Utf8ToUnicode(cls), Utf8ToUnicode(caption), [&](TMessage& m) {
    if (const TCopyDataStruct* cds = CopyDataOf(m)) {
      UnicodeString text = CopyDataText(*cds);
      Line("copydata " + std::to_string(cds->dwData) + " " + std::to_string(cds->cbData) + " " + UnicodeToUtf8(text));
      m.Result = static_cast<LRESULT>(text.size());
      if (m.WParam) {
        // Answer inside the sender's wait: it runs our message while it waits for this one.
        std::vector<uint8_t> bytes = CopyDataTextBytes(u"echo:" + text);
        TCopyDataStruct back{7, static_cast<uint32_t>(bytes.size()), bytes.data()};
        LRESULT r = wm.SendMessage(static_cast<HWND>(m.WParam), WM_COPYDATA, self, reinterpret_cast<LPARAM>(&back));
        Line("echo result " + std::to_string(r));
      }
    } else if (m.Msg == WM_CLOSE) {
      done = true;
    } else {
      Line("message " + std::to_string(m.Msg) + " " + std::to_string(m.WParam) + " " + std::to_string(m.LParam));
      m.Result = 1;
    }
  });
  Line("ready " + std::to_string(self));
  while (!done) wm.ProcessMessages(1000);
  wm.UnregisterWindow(self);
  Line("closed");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "lock") == 0) {
      TInstanceLock lock(Utf8ToUnicode(argv[2]));
      return lock.Acquired() ? 0 : 3;
    }
    if (argc == 4 && std::strcmp(argv[1], "regread") == 0) {
      TRegistry reg(KEY_READ);
      if (!reg.OpenKeyReadOnly(Utf8ToUnicode(argv[2]))) return 4;
      Line(UnicodeToUtf8(reg.ReadString(Utf8ToUnicode(argv[3]))));
      return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "window") == 0) return Window(argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  std::fprintf(stderr, "usage: OsPeer lock NAME | regread KEY NAME | window CLASS CAPTION\n");
  return 1;
}
