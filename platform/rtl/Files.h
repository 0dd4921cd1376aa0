// Files and folders.  Names are UnicodeString inside and UTF-8 on disk; every
// name first goes through MapPath (Paths.h), so stored "C:\\dir\\f" names work.
//
// Functions that answer a question or report success by a Boolean never
// raise; the others raise EInOutError with the operating system's message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Types.h"
#include "platform/rtl/UString.h"

namespace qd4 {

// Attribute bits of FindFiles.
inline constexpr int faReadOnly = 0x01;
inline constexpr int faHidden = 0x02;  // names that begin with "."
inline constexpr int faDirectory = 0x10;
inline constexpr int faArchive = 0x20;  // every regular file
inline constexpr int faAnyFile = 0x3F;

// The whole content of a file, or of standard input for "" or "-", read with
// large reads into a buffer sized from the file's length where it has one
// (tools read their input this way: a stream copy costs more than the work).
// EFOpenError "Cannot open file "NAME"" when it cannot be opened or read.
std::string ReadAllBytes(const std::string& name);

// The operating system's text for an error number, in the process locale.
UnicodeString SysErrorMessage(int err);
// Raises EOSError "System Error.  Code: N.\n<text>" for err (default errno).
[[noreturn]] void RaiseLastOSError(int err);
[[noreturn]] void RaiseLastOSError();

// FileExists: a file that is not a folder (links followed); DirectoryExists:
// a folder (links followed).
bool FileExists(UnicodeStringView name);
bool DirectoryExists(UnicodeStringView name);

// Create one folder (mode 0777 before the umask); the parent must exist.
bool CreateDir(UnicodeStringView dir);
// Create a folder and every missing parent; true when it exists afterwards.
// An empty name raises EInOutError.
bool ForceDirectories(UnicodeStringView dir);
// Remove an empty folder.
bool RemoveDir(UnicodeStringView dir);
// Delete a file (not a folder).
bool DeleteFile(UnicodeStringView name);
// Move or rename; an existing target file is replaced, as rename(2) does.
bool RenameFile(UnicodeStringView oldName, UnicodeStringView newName);

// Modification times.  DOS date-times pack local time as
// (year-1980)<<25 | month<<21 | day<<16 | hour<<11 | minute<<5 | second/2.
// FileAge: -1 when the file does not exist; FileGetDate (open descriptor): -1
// on failure; FileSetDate: 0 or the system error number.
int32_t FileAge(UnicodeStringView name);
bool FileAge(UnicodeStringView name, TDateTime& age);
int32_t FileGetDate(int handle);
int FileSetDate(UnicodeStringView name, int32_t dosTime);
TDateTime FileDateToDateTime(int32_t dosTime);
int32_t DateTimeToFileDate(TDateTime t);  // years outside 1980..2107 clamp to the range

// Size in bytes; raises EInOutError when the file cannot be examined.
int64_t FileSize(UnicodeStringView name);

struct TSearchRec {
  UnicodeString Name;  // name only, without the folder
  int64_t Size = 0;
  int32_t Time = 0;  // DOS date-time
  int Attr = 0;
};

// The entries of one folder whose names match the mask of the last step
// ("dir/*.txt"; "*" any run, "?" one character; letter case ignored; "*.*"
// matches every name).  Regular files always; folders when attr holds
// faDirectory; dot-names only when attr holds faHidden; never "." and "..".
// Sorted by name; a folder that cannot be read gives an empty list.
std::vector<TSearchRec> FindFiles(UnicodeStringView pattern, int attr = faAnyFile);
bool MatchesMask(UnicodeStringView name, UnicodeStringView mask);

// The system folder for temporary files ($TMPDIR, else /tmp), with a final
// delimiter.
UnicodeString GetTempDir();
// This process's private folder for temporary files (mode 0700), created on
// first use inside GetTempDir() and removed with its content when the process
// exits normally.  Raises EInOutError when it cannot be created.
UnicodeString GetPrivateTempDir();
// A new empty file in the private folder, created exclusively with mode 0600;
// answers its full name.  The caller deletes it (or leaves it to the exit).
UnicodeString CreateTempFile(UnicodeStringView prefix = u"tmp", UnicodeStringView ext = u".tmp");

// Creates (or empties) a file that holds secrets: readable and writable by
// its owner only, also when it existed before with wider rights.  Answers an
// open read-write descriptor that the caller closes; raises EInOutError.
int CreateSecretFile(UnicodeStringView name);

}  // namespace qd4
