// qd4-fake-server: a test application server on 127.0.0.1 for tests and demos.
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "tools/qd4-fake-server/FakeServer.h"

using namespace qd4;
using namespace qd4::fakeserver;

namespace {

// Turns the command line into one TOptions, runs a TFakeServer with it and keeps the main thread
// waiting until SIGINT, SIGTERM or the deadline, then stops the server. The table is parsed only
// after the option loop, and the port is announced only after Start, when it is known. Errors
// derived from std::exception, from a bad option to a failed bind, end in one line on stderr and
// exit status 1.
const char* const Help =
    "usage: qd4-fake-server (--key-hex HEX | --passphrase-file FILE) [options]\n"
    "A test application server: listens on 127.0.0.1 only, unpacks every request with the\n"
    "stream key, logs it as one JSON line and answers from a table per algorithm id.\n"
    "An id missing from the table (and without a \"*\" entry) gets its own stream back.\n"
    "\n"
    "  --key-hex HEX          the 16-byte stream key as 32 hexadecimal digits\n"
    "  --passphrase-file F    the pass phrase (UTF-8, first line) from which the key is derived\n"
    "  --port N               the port (default: a free one)\n"
    "  --port-file F          write the port there once listening\n"
    "  --table F              answers, JSON: {\"<aid>\"|\"*\": {\"status\": 200, \"reason\": \"...\",\n"
    "                         \"text\"|\"hex\"|\"file\": ..., \"echo\": true, \"fault\": MODE, \"delay_ms\": N}}\n"
    "  --log F                append every request as a JSON line, a \"Password=\" value masked\n"
    "                         (default: standard output; a file is made owner-only)\n"
    "  --drop-first N         close the first N connections after their first request, unanswered\n"
    "  --delay-ms N           wait before every answer\n"
    "  --fault MODE           for every 200 answer: bad-length, bad-count, not-zlib, empty, drop\n"
    "  --time-limit S         stop after S seconds (default 300; 0: until interrupted)\n"
    "Prints \"listening 127.0.0.1:PORT\" when ready.\n";

// An empty name, as from an empty --passphrase-file value, is passed on as "./"; an empty --table
// value does not get here.
std::string ReadFile(const std::string& name) { return ReadAllBytes(name.empty() ? "./" : name); }

int Number(const std::string& opt, const std::string& v, int lo, int hi) {
  try {
    size_t used = 0;
    long n = std::stol(v, &used);
    // stol stops at the first character that is no digit, so the whole text must have been used:
    // "80x" gives 80 with used 2 of 3 and is refused. The range is checked on the long, before the
    // cast can lose bits. Text without digits, or too large for a long, makes stol throw and ends
    // in the same error below.
    if (used == v.size() && n >= lo && n <= hi) return static_cast<int>(n);
  } catch (...) {
  }
  throw EConvertError(Utf8ToUnicode(opt + ": not a number from " + std::to_string(lo) + " to " + std::to_string(hi)));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    TOptions o;
    o.TimeLimitSeconds = 300;
    bool keyed = false;
    std::string portFile, table;
    bool logGiven = false;
    for (int i = 1; i < argc; ++i) {
      std::string a = argv[i];
      // Tested before the check for a value, because help is the one option that takes none.
      if (a == "--help" || a == "-h") {
        std::cout << Help;
        return 0;
      }
      if (i + 1 >= argc) throw EArgumentException(Utf8ToUnicode("missing value after " + a));
      std::string v = argv[++i];
      if (a == "--key-hex") {
        o.Key = StreamKeyFromHex(v);
        keyed = true;
      } else if (a == "--passphrase-file") {
        std::string p = ReadFile(v);
        // Cuts at the first CR or LF, so "abc\r\nx" gives "abc". Without a line break
        // find_first_of returns npos and the whole text is kept.
        p = p.substr(0, p.find_first_of("\r\n"));
        o.Key = StreamKeyFromPassPhrase(Utf8ToAnsi(p));
        keyed = true;
      } else if (a == "--port") {
        o.Port = static_cast<uint16_t>(Number(a, v, 0, 65535));
      } else if (a == "--port-file") {
        portFile = v;
      } else if (a == "--table") {
        table = v;
      } else if (a == "--log") {
        o.LogFile = v;
        // Kept apart from LogFile because an empty --log value means no log, while a missing --log
        // means standard output.
        logGiven = true;
      } else if (a == "--drop-first") {
        o.DropFirst = Number(a, v, 0, 1000000);
      } else if (a == "--delay-ms") {
        o.DelayMs = Number(a, v, 0, 3600000);
      } else if (a == "--fault") {
        if (!ParseFault(v, o.Fault)) throw EArgumentException(Utf8ToUnicode("unknown fault mode: " + v));
      } else if (a == "--time-limit") {
        o.TimeLimitSeconds = Number(a, v, 0, 86400);
      } else {
        throw EArgumentException(Utf8ToUnicode("unknown option: " + a));
      }
    }
    if (!keyed) throw EArgumentException(u"the stream key is needed: --key-hex or --passphrase-file");
    if (!table.empty()) {
      // Files named in the table are relative to the table's own directory: "a/b/t.json" gives
      // "a/b", a bare "t.json" gives ".".
      std::string dir = table.find('/') == std::string::npos ? "." : table.substr(0, table.rfind('/'));
      o.Table = ParseTable(ReadFile(table), dir);
    }
    if (!logGiven) o.LogFile = "/dev/stdout";
    // The signals are taken here, by waiting for them, before any thread
    // starts: every thread inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Copied now because o is moved into the server on the next line.
    const int limit = o.TimeLimitSeconds;
    TFakeServer server(std::move(o));
    server.Start();
    // The temporary stream closes at the end of this statement, so the port file is complete
    // before the ready line is printed.
    if (!portFile.empty()) std::ofstream(portFile) << server.Port() << '\n';
    std::printf("listening 127.0.0.1:%u\n", server.Port());
    // Standard output to a pipe is block-buffered; without the flush a parent process waiting for
    // the line would not see it.
    std::fflush(stdout);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
    timespec step{0, 200 * 1000 * 1000};
    while (limit == 0 || std::chrono::steady_clock::now() < deadline)
      if (sigtimedwait(&stopSignals, nullptr, &step) > 0) break;
    server.Stop();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qd4-fake-server: %s\n", e.what());
    return 1;
  }
}
