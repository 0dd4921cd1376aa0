// zevdb subcommands: each source file of the tool contributes one table.
//
// A command gets its arguments after the subcommand name.  Data comes from a
// file argument or, without one, from standard input, and goes to standard
// output.  A command returns the exit code; it raises Exception on bad input,
// which main prints on stderr with exit code 1.
#pragma once

#include <iosfwd>
#include <string>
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

// Shared helpers of the commands.
std::string ReadInput(const std::vector<std::string>& Args, size_t FileIndex);
void WriteOutput(const std::string& Data);
std::string ToHex(const void* Data, size_t Size);
[[noreturn]] void UsageError(const std::string& Text);

// A message as one printable line: control bytes (a damaged file's bytes
// quoted in it) become '?'.
std::string OneLine(const UnicodeString& Message);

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
