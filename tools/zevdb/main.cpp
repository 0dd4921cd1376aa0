// zevdb: database files and engine codecs from the command line.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>

#include "platform/rtl/Exceptions.h"
#include "tools/zevdb/ZevdbCommand.h"

namespace qd4::zevdb {

namespace {

// Every table of the tool, in the order --help lists them.
const std::vector<const std::vector<TZevdbCommand>* (*)()> Tables = {
    [] { return &CodecCommands(); },     [] { return &ValueCommands(); },       [] { return &CipherCommands(); },
    [] { return &FileCommands(); },      [] { return &DiskTableCommands(); },   [] { return &TableCommands(); },
    [] { return &ComponentCommands(); }, [] { return &MaintenanceCommands(); }, [] { return &SqlCommands(); },
};

void PrintHelp() {
  std::cout << "usage: zevdb COMMAND [ARGS] [FILE]\n"
               "Reads data from FILE or standard input, writes to standard output;\n"
               "digests and checksums print as lowercase hex.\n\ncommands:\n";
  for (auto table : Tables)
    for (const TZevdbCommand& c : *table()) {
      std::string head = std::string("  ") + c.Name + " " + c.Usage;
      std::cout << head;
      // Pads name and usage to 40 columns, so help texts line up; a head of 40 or more gets no
      // padding, just the single space written next.
      for (size_t n = head.size(); n < 40; ++n) std::cout << ' ';
      std::cout << ' ' << c.Help << '\n';
    }
}

}  // namespace

// The source is left with a null pointer and zero sizes, so its destructor unmaps nothing and the
// mapping keeps one owner.
TInput::TInput(TInput&& Other) noexcept : FData(Other.FData), FSize(Other.FSize), FMapped(Other.FMapped) {
  Other.FData = nullptr;
  Other.FSize = Other.FMapped = 0;
}

TInput& TInput::operator=(TInput&& Other) noexcept {
  if (this != &Other) {
    Release();
    // Release has just emptied this object, so the swaps both take over the mapping and leave
    // Other empty.
    std::swap(FData, Other.FData);
    std::swap(FSize, Other.FSize);
    std::swap(FMapped, Other.FMapped);
  }
  return *this;
}

TInput::~TInput() { Release(); }

void TInput::Release() {
  // The length to unmap is that of the whole mapping, not of the bytes read; zero means nothing is
  // held.
  if (FMapped) ::munmap(FData, FMapped);
  FData = nullptr;
  FSize = FMapped = 0;
}

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

// Rounds up to whole huge pages, at least one, since mmap refuses a zero length: 0 gives 2 MiB, 2
// MiB + 1 byte gives 4 MiB. The mask works because kHugePage is a power of two.
size_t RoundUp(size_t n) { return (std::max(n, kHugePage) + kHugePage - 1) & ~(kHugePage - 1); }

// Anonymous memory of at least n bytes (a whole number of huge pages).
char* MapMemory(size_t n) {
  void* m = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) throw EOutOfMemory(u"Out of memory for the input");
  ::madvise(m, n, MADV_HUGEPAGE);
  return static_cast<char*>(m);
}

// The input a command names: Args[FileIndex], or standard input past the end
// of Args; closed with the object when it was opened.
struct TInputFile {
  std::string What;
  int FD;
  bool Own;
  TInputFile(const std::vector<std::string>& Args, size_t FileIndex)
      : What(FileIndex < Args.size() ? "file \"" + Args[FileIndex] + "\"" : std::string("standard input")),
        FD(FileIndex < Args.size() ? ::open(Args[FileIndex].c_str(), O_RDONLY | O_CLOEXEC) : STDIN_FILENO),
        Own(FileIndex < Args.size()) {
    // A throw here skips the destructor, so close is not called on the failed descriptor.
    if (FD < 0) throw EFOpenError(Utf8ToUnicode("Cannot open " + What));
  }
  ~TInputFile() {
    if (Own) ::close(FD);
  }
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;
  // Up to n bytes, 0 at the end.
  size_t Read(char* Into, size_t n) const {
    // A read may return fewer than n bytes, as from a pipe, so callers loop until 0; one
    // interrupted by a signal is tried again.
    for (;;) {
      const ssize_t r = ::read(FD, Into, n);
      if (r >= 0) return size_t(r);
      if (errno != EINTR) throw EFOpenError(Utf8ToUnicode("Cannot read " + What));
    }
  }
};

}  // namespace

// Take sees each chunk in the same buffer, which the next read overwrites, so it must copy
// whatever it keeps.
void ReadInputInChunks(const std::vector<std::string>& Args, size_t FileIndex,
                       const std::function<void(const char*, size_t)>& Take) {
  const TInputFile f(Args, FileIndex);
  const std::unique_ptr<char[]> buffer(new char[kInputChunk]);
  while (const size_t n = f.Read(buffer.get(), kInputChunk)) Take(buffer.get(), n);
}

TInput ReadInput(const std::vector<std::string>& Args, size_t FileIndex) {
  const TInputFile f(Args, FileIndex);
  const int fd = f.FD;
  const std::string& what = f.What;
  TInput in;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const off_t at = regular ? ::lseek(fd, 0, SEEK_CUR) : -1;
  // Sized up front when the size is known, else grown by doubling.
  in.FMapped = RoundUp(regular && st.st_size > at ? size_t(st.st_size - std::max<off_t>(at, 0)) + 1 : 0);
  in.FData = MapMemory(in.FMapped);
  for (;;) {
    // Must come before the read: with no room left, a request for 0 bytes would return 0 and pass
    // for the end of input.
    if (in.FSize == in.FMapped) {
      // A failed mremap leaves the old mapping in place, and FData and FMapped still describe it,
      // so the destructor of in releases it on the throw.
      void* m = ::mremap(in.FData, in.FMapped, in.FMapped * 2, MREMAP_MAYMOVE);
      if (m == MAP_FAILED) throw EOutOfMemory(Utf8ToUnicode("Out of memory reading " + what));
      in.FData = static_cast<char*>(m);
      ::madvise(in.FData + in.FMapped, in.FMapped, MADV_HUGEPAGE);
      in.FMapped *= 2;
    }
    const size_t n = f.Read(in.FData + in.FSize, in.FMapped - in.FSize);
    if (n == 0) return in;
    in.FSize += n;
  }
}

void WriteOutput(std::string_view Data) {
  // The write below bypasses the buffers of both cout and stdio; text still waiting there would
  // otherwise come out after Data.
  std::cout.flush();
  std::fflush(stdout);
  const char* p = Data.data();
  size_t left = Data.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Exception(u"Cannot write to standard output");
    // A write may take only part of the data, so the rest is offered again.
    p += n;
    left -= size_t(n);
  }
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
  // Has to precede the first output; from here cout and stdio buffer separately.
  std::ios::sync_with_stdio(false);
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    PrintHelp();
    // Help that was asked for succeeds; a missing command prints the same text but returns 1.
    return argc < 2 ? 1 : 0;
  }
  std::string name = argv[1];
  // Starts after the command name, so index 0 is the command's own first argument.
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
  // Reached when no table has the name; 2 differs from the 1 returned for a caught exception.
  return 2;
}
