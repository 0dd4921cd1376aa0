// zevdb subcommands: each source file of the tool contributes one table.
//
// A command gets its arguments after the subcommand name.  Data comes from a
// file argument or, without one, from standard input, and goes to standard
// output.  A command returns the exit code; it raises Exception on bad input,
// which main prints on stderr with exit code 1.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/UString.h"

namespace qd4::zevdb {

struct TZevdbCommand {
  const char* Name;
  const char* Usage;  // arguments after the name, for --help
  const char* Help;   // one line
  int (*Run)(const std::vector<std::string>& Args);
};

// Tables of the tool's source files; main.cpp lists them.
const std::vector<TZevdbCommand>& CodecCommands();
const std::vector<TZevdbCommand>& CipherCommands();
const std::vector<TZevdbCommand>& ValueCommands();
const std::vector<TZevdbCommand>& TableCommands();
const std::vector<TZevdbCommand>& FileCommands();
const std::vector<TZevdbCommand>& DiskTableCommands();
const std::vector<TZevdbCommand>& ComponentCommands();
const std::vector<TZevdbCommand>& MaintenanceCommands();
const std::vector<TZevdbCommand>& SqlCommands();

// The whole input of a command in one piece of memory of the process's own,
// sized up front for a file and filled in large reads (advised to use huge
// pages, so that filling it costs few page faults); the command may change
// it in place.  Read rather than mapped: a first pass over a mapping of the
// file costs more than the copy of a read.  Released with the object.
class TInput {
 public:
  TInput() = default;
  TInput(TInput&& Other) noexcept;
  TInput& operator=(TInput&& Other) noexcept;
  TInput(const TInput&) = delete;
  TInput& operator=(const TInput&) = delete;
  ~TInput();

  char* data() { return FData; }
  const char* data() const { return FData; }
  size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }
  std::string_view view() const { return {FData ? FData : "", FSize}; }

 private:
  friend TInput ReadInput(const std::vector<std::string>& Args, size_t FileIndex);
  void Release();
  char* FData = nullptr;
  size_t FSize = 0;
  size_t FMapped = 0;  // length of the memory
};

// Shared helpers of the commands.  Data comes from Args[FileIndex] or, past
// the end of Args, from standard input; EFOpenError when it cannot be read.
TInput ReadInput(const std::vector<std::string>& Args, size_t FileIndex);
// The same input a chunk at a time, through one buffer that stays in the
// processor's cache, for commands that need no more than a pass over it.
constexpr size_t kInputChunk = size_t(256) << 10;
void ReadInputInChunks(const std::vector<std::string>& Args, size_t FileIndex,
                       const std::function<void(const char*, size_t)>& Take);
// Writes to standard output in large writes, after what the streams hold.
void WriteOutput(std::string_view Data);
std::string ToHex(const void* Data, size_t Size);
[[noreturn]] void UsageError(const std::string& Text);

// A message as one printable line: its line breaks become blanks (a final
// one goes) and other control bytes (a damaged file's bytes quoted in it) '?'.
std::string OneLine(const UnicodeString& Message);
// An operation's log on stderr, each of its lines as "zevdb: LINE".
void PrintLog(const UnicodeString& Log);

// The structure of a database file: header and geometry, every page's
// type, CRC (encrypted files) and chain link against the free-space map.
// Writes one line per problem and answers their count; Opened false when
// the file could not be opened at all.
int CheckFileStructure(const std::string& File, const AnsiString& Password, std::ostream& Problems, bool& Opened);

// A password never goes on the command line, where the process list shows it:
// it is the first line of the file named by --password-file, else the
// environment variable ZEVDB_PASSWORD, else empty.
AnsiString PasswordFrom(const std::string& PasswordFile);
// Removes "--password-file F" from Args and answers PasswordFrom(F).
AnsiString TakePassword(std::vector<std::string>& Args);

}  // namespace qd4::zevdb
