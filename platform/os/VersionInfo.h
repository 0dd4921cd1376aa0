// Version facts of executables: what the system's own programs carry about
// themselves (file and product version, product name, description), the
// reader that takes them from a program file, and TVersionInfo, the reader
// object scripts create on a file.
//
// Programs here carry no version resource.  Every program that links this
// unit carries its facts in the ELF note section ".note.qd4.version" instead
// (note name "QD4", type 1): its description is pairs of NUL-terminated
// UTF-8 texts, a key then its value, ended by an empty key.  The facts are
// the build's constants below, so they are the same in every program of one
// build.  docs/os-services.md draws the note.
#pragma once

#include <cstdint>
#include <map>

#include "platform/classes/Object.h"
#include "platform/rtl/UString.h"

namespace qd4 {

// The build's version, as the version resource of a program would give it.
#define QD4_FILE_VERSION "1.0.0.0"
#define QD4_PRODUCT_NAME "QD4"
#define QD4_FILE_DESCRIPTION "QD4 information base runtime"

inline constexpr const char* kVersionNoteSection = ".note.qd4.version";
inline constexpr const char kVersionNoteName[4] = {'Q', 'D', '4', '\0'};
inline constexpr uint32_t kVersionNoteType = 1;
// A note's description larger than this is not read.
inline constexpr uint32_t kMaxVersionNote = 64 * 1024;

// Key (as the version resource names its texts: "FileVersion",
// "ProductVersion", "ProductName", "FileDescription", ...) to value.
using TVersionFacts = std::map<UnicodeString, UnicodeString>;

// The facts of the program file FileName ("\" paths and drive letters are
// mapped).  A file that is missing, unreadable, not a 64-bit little-endian
// ELF file, damaged, or without the note gives no facts; it never raises.
TVersionFacts ReadVersionFacts(const UnicodeString& FileName);

// The facts this program carries.
TVersionFacts OwnVersionFacts();

// The reader object: the facts of one file, read when it is made.
class TVersionInfo : public TObject {
  QD4_DECLARE_CLASS(TVersionInfo, TObject)

 public:
  TVersionInfo() = default;
  explicit TVersionInfo(const UnicodeString& AFileName) { Load(AFileName); }
  // Reads AFileName's facts in place of the ones held.
  void Load(const UnicodeString& AFileName);

  const UnicodeString& FileName() const { return FFileName; }
  // "" when the file carries none.
  UnicodeString FileVersion() const { return Fact(u"FileVersion"); }
  UnicodeString Fact(const UnicodeString& Key) const;

 private:
  UnicodeString FFileName;
  TVersionFacts FFacts;
};

}  // namespace qd4
