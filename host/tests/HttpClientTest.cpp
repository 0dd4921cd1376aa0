/*
 * Checks the HTTP client from outside: which URL schemes Post accepts, what its defaults are, and
 * that an https server with a self-signed certificate is refused. The certificate test runs
 * openssl s_server as a child process on a loopback port, waits until it accepts connections and
 * only then posts to it. The helpers choose that port, probe it and turn a raised exception into
 * text that can be searched.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "host/HttpClient.h"
#include "platform/rtl/Exceptions.h"

extern char** environ;

using namespace qd4;
namespace fs = std::filesystem;

namespace {

std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return UnicodeToUtf8(e.Message());
  }
  return "no exception";
}

// The port is left at 0 in the bind, so the kernel picks an unused one, and getsockname reads the
// choice back. The socket is closed again so that the server can bind the port itself.
int FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  return ntohs(a.sin_port);
}

bool CanConnect(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

}  // namespace

TEST(HttpClient, SpeaksOnlyHttpAndHttps) {
  THttpClient h;
  TBytes answer;
  for (const char16_t* url : {u"file:///etc/passwd", u"ftp://127.0.0.1/", u"gopher://127.0.0.1/"}) {
    EXPECT_THROW(h.Post(url, {}, answer), EInOutError) << UnicodeToUtf8(url);
    EXPECT_TRUE(answer.empty());
    EXPECT_FALSE(h.Active());
  }
  EXPECT_EQ(h.UserAgent(), u"QD4 Client");
  EXPECT_EQ(h.TimeOut(), 180000);
  // Scripts see the time-out as a published property.
  EXPECT_NE(h.ClassType()->FindProperty(u"TimeOut"), nullptr);
}

// https:// checks the server's certificate: a self-signed one is refused.
TEST(HttpClient, HttpsVerifiesTheCertificate) {
  if (std::system("command -v openssl > /dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl program";
  fs::path dir = fs::temp_directory_path() / ("qd4-https-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  std::string make =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
      "-subj /CN=127.0.0.1 -keyout " +
      key + " -out " + cert + " > /dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  int port = FreePort();
  std::string portText = std::to_string(port);
  std::vector<std::string> args = {"openssl", "s_server", "-quiet", "-www", "-accept",
                                   portText,  "-cert",    cert,     "-key", key};
  // These pointers lead into the strings of args, which must stay unchanged until the spawn.
  // posix_spawnp needs the null at the end.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  ASSERT_EQ(posix_spawnp(&pid, "openssl", nullptr, nullptr, argv.data(), environ), 0);
  // The child needs time to start listening: up to 100 probes 20 ms apart, about two seconds in
  // all.
  for (int i = 0; i < 100 && !CanConnect(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));

  THttpClient h;
  h.SetTimeOut(5000);
  TBytes answer;
  std::string m = Message([&] { h.Post(u"https://127.0.0.1:" + AsciiToUnicode(portText) + u"/", {1, 2}, answer); });
  // The text has to name the certificate, because a failure for another reason, such as no
  // listener, would not show that it was checked.
  EXPECT_NE(m.find("certificate"), std::string::npos) << m;
  EXPECT_FALSE(h.Active());
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  fs::remove_all(dir);
}
