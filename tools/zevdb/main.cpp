// zevdb: database files and engine codecs from the command line.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "platform/rtl/Exceptions.h"
#include "tools/zevdb/ZevdbCommand.h"

namespace qd4::zevdb {

namespace {

// Every table of the tool, in the order --help lists them.
const std::vector<const std::vector<TZevdbCommand>* (*)()> Tables = {
    [] { return &CodecCommands(); },
    [] { return &ValueCommands(); },
    [] { return &CipherCommands(); },
    [] { return &FileCommands(); },
    [] { return &DiskTableCommands(); },
    [] { return &TableCommands(); },
    [] { return &ComponentCommands(); },
    [] { return &MaintenanceCommands(); },
};

void PrintHelp() {
  std::cout << "usage: zevdb COMMAND [ARGS] [FILE]\n"
               "Reads data from FILE or standard input, writes to standard output;\n"
               "digests and checksums print as lowercase hex.\n\ncommands:\n";
  for (auto table : Tables)
    for (const TZevdbCommand& c : *table()) {
      std::string head = std::string("  ") + c.Name + " " + c.Usage;
      std::cout << head;
      for (size_t n = head.size(); n < 40; ++n) std::cout << ' ';
      std::cout << ' ' << c.Help << '\n';
    }
}

}  // namespace

std::string ReadInput(const std::vector<std::string>& Args, size_t FileIndex) {
  std::ostringstream s;
  if (FileIndex < Args.size()) {
    std::ifstream f(Args[FileIndex], std::ios::binary);
    if (!f) throw EFOpenError(Utf8ToUnicode("Cannot open file \"" + Args[FileIndex] + "\""));
    s << f.rdbuf();
  } else {
    s << std::cin.rdbuf();
  }
  return s.str();
}

void WriteOutput(const std::string& Data) {
  std::fwrite(Data.data(), 1, Data.size(), stdout);
  std::fflush(stdout);
}

std::string ToHex(const void* Data, size_t Size) {
  static const char digits[] = "0123456789abcdef";
  std::string r;
  const auto* p = static_cast<const unsigned char*>(Data);
  for (size_t i = 0; i < Size; ++i) {
    r += digits[p[i] >> 4];
    r += digits[p[i] & 15];
  }
  return r;
}

void UsageError(const std::string& Text) { throw EArgumentException(Utf8ToUnicode(Text)); }

}  // namespace qd4::zevdb

int main(int argc, char** argv) {
  using namespace qd4::zevdb;
  std::ios::sync_with_stdio(false);
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    PrintHelp();
    return argc < 2 ? 1 : 0;
  }
  std::string name = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  for (auto table : Tables)
    for (const TZevdbCommand& c : *table())
      if (name == c.Name) {
        try {
          return c.Run(args);
        } catch (const std::exception& e) {
          std::cerr << "zevdb " << name << ": " << e.what() << '\n';
          return 1;
        }
      }
  std::cerr << "zevdb: unknown command \"" << name << "\"; see zevdb --help\n";
  return 2;
}
