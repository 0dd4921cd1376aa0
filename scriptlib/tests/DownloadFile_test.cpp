/*
 * Runs DownloadURLToFile against a small HTTP server living on a thread of the test process, and
 * checks the bytes written, the files not created and the message boxes shown. The server has to
 * exist before a URL is built, because its port is known only after the bind. TBoxes stands in for
 * the host's box handler while the test runs and collects what would have been displayed, so the
 * failures can be compared in order near the end. The last step repeats a download from a script.
 */
#include "scriptlib/host/DownloadFile.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "LibScript.h"
#include "host/HostMessageBox.h"

namespace qd4::test {
namespace {

// One HTTP/1.1 server on a free port of 127.0.0.1: "/ok" answers a body,
// "/moved" redirects to it, anything else 404.  Each connection gets one answer.
class TLocalServer {
 public:
  TLocalServer() {
    FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port stays 0 from the zeroed struct, which lets the system pick a free one; getsockname
    // reads the choice back into a for FPort.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(FSocket, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(FSocket, 8) != 0 ||
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("no local server");
    FPort = ntohs(a.sin_port);
    // The thread starts last, when the socket already listens and FPort is set, so Serve sees
    // finished state.
    FThread = std::thread([this] { Serve(); });
  }
  ~TLocalServer() {
    // The flag is raised before the socket is shut down, so Serve ends either at its loop test or
    // through a failing accept. The join must follow, since destroying a joinable std::thread
    // terminates the program.
    FStop = true;
    ::shutdown(FSocket, SHUT_RDWR);
    ::close(FSocket);
    FThread.join();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(FPort) + path; }

 private:
  void Serve() {
    while (!FStop) {
      int c = ::accept(FSocket, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[1024];
      // A request can arrive in several pieces, so reading goes on until the blank line that ends
      // the headers, or until the peer closes or an error occurs.
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      // Only "/ok" depends on this header: a download that does not send it gets the 404, so the
      // successful cases check the user agent too, also after the redirect.
      const bool agent = req.find("User-Agent: IExplorer\r\n") != std::string::npos;
      std::string answer;
      // The space after the path makes the match exact, so "/okay" would fall through to the 404.
      if (req.starts_with("GET /ok ") && agent)
        answer = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\nhello world";
      else if (req.starts_with("GET /moved "))
        answer = "HTTP/1.1 302 Found\r\nLocation: /ok\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      else answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found";
      (void)!::write(c, answer.data(), answer.size());
      ::close(c);
    }
  }
  int FSocket = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

class TBoxes : public THostBoxHandler {
 public:
  TBoxes() : FOld(SetHostBoxHandler(this)) {}
  ~TBoxes() override { SetHostBoxHandler(FOld); }
  // Each box becomes one string, caption|text|icon; an empty caption leaves the leading bar seen
  // in the expected list.
  void ShowBox(const UnicodeString& Text, const UnicodeString& Caption, THostBoxIcon Icon) override {
    Shown.push_back(UnicodeToUtf8(Caption + u"|" + Text) + (Icon == hbiError ? "|error" : "|?"));
  }
  std::vector<std::string> Shown;

 private:
  THostBoxHandler* FOld;
};

// A file that cannot be opened gives an empty string, so comparing with a non-empty text also
// proves that the file exists.
std::string Bytes(const std::string& file) {
  std::ifstream f(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(DownloadFile, FetchesIntoAFileAndSaysWhyNot) {
  ::setenv("no_proxy", "127.0.0.1", 1);  // the system's proxy stays out of a local test
  TLocalServer server;
  TempFolder dir;
  TBoxes boxes;
  // The old text has 26 bytes and the body 11, so a download that failed to truncate the file
  // would leave a tail behind.
  std::ofstream(dir.File("old.bin")) << "old content that is longer";
  EXPECT_TRUE(DownloadURLToFile(U8(server.Url("/ok")), U8(dir.File("old.bin"))));
  EXPECT_EQ(Bytes(dir.File("old.bin")), "hello world");
  EXPECT_TRUE(DownloadURLToFile(U8(server.Url("/moved")), U8(dir.File("moved.bin"))));
  EXPECT_EQ(Bytes(dir.File("moved.bin")), "hello world");
  EXPECT_TRUE(boxes.Shown.empty());

  // An error status, an address nobody answers, a scheme that is not spoken:
  // no file is made.
  EXPECT_FALSE(DownloadURLToFile(U8(server.Url("/none")), U8(dir.File("a.bin"))));
  EXPECT_FALSE(DownloadURLToFile(u"http://127.0.0.1:1/x", U8(dir.File("b.bin"))));
  // old.bin exists at this point, so the refusal cannot come from a missing source file.
  EXPECT_FALSE(DownloadURLToFile(U8("file://" + dir.File("old.bin")), U8(dir.File("c.bin"))));
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.bin")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("b.bin")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("c.bin")));
  // A file that cannot be made.
  EXPECT_FALSE(DownloadURLToFile(U8(server.Url("/ok")), U8(dir.File("no/such/folder/d.bin"))));
  // One entry for each failed call, in call order. The fourth differs because its address answers
  // and only the target folder is missing.
  const std::vector<std::string> expected = {"|Ссылка не может быть открыта!|error",
                                             "|Ссылка не может быть открыта!|error",
                                             "|Ссылка не может быть открыта!|error", "|Не могу прочитать файл.|error"};
  EXPECT_EQ(boxes.Shown, expected);

  // The same through a script.
  auto s = RunScript("var ok: Boolean;\nbegin ok := DownloadURL_File('" + server.Url("/ok") + "', '" +
                     dir.File("s.bin") + "'); end.");
  EXPECT_TRUE(s->GetVariables(u"ok").AsBoolean());
  EXPECT_EQ(Bytes(dir.File("s.bin")), "hello world");
}

}  // namespace
}  // namespace qd4::test
