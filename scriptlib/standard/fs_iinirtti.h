// TfsIniRTTIFunctions: the ini files library for scripts.
//
// Registers TCustomIniFile, TMemIniFile and TIniFile with their members over
// the platform's ini files (platform/classes/IniFiles.h), and the library's
// own operations below.  A TMemIniFile is never written back to its file by
// these members: its content leaves memory only through SaveIniFileToStream
// or GetStrings.
//
// In scripts, ReadTStrings answers 0 although its declaration says String:
// stored scripts rely on the declaration as it stands, and on nothing else.
#pragma once

#include "platform/classes/Component.h"
#include "platform/classes/IniFiles.h"
#include "script/fs_iinterpreter.h"

namespace qd4 {

class TfsIniRTTIFunctions : public TfsRTTIModule {
 public:
  explicit TfsIniRTTIFunctions(TfsScript* AScript);
};

// The library's marker component; it does nothing at run time.
class TfsIniRTTI : public TComponent {
  QD4_DECLARE_CLASS(TfsIniRTTI, TComponent)

 public:
  using TComponent::TComponent;
};

// The whole ini as text lines, in the string list's text form, at Stream's
// position: for a TIniFile the file on disk (nothing for a missing file), for
// a TMemIniFile its content in memory, in the encoding the ini was read in.
// A nil Ini or Stream does nothing.
void SaveIniFileToStream(TCustomIniFile* Ini, TStream* Stream);
// Text lines from Stream's position replace the ini: for a TIniFile the file
// on disk is rewritten, for a TMemIniFile the content in memory (its file is
// not touched).  A nil Ini or Stream does nothing.
void LoadIniFileFromStream(TCustomIniFile* Ini, TStream* Stream);
// A string list in a section: "Items0", "Items1", ... holding the lines, then
// "Count" holding their number.  IsClear erases the section first.
void WriteTStrings(TCustomIniFile& Ini, const UnicodeString& Section, const TStrings& Value, bool IsClear);
// Reads such a section back: Count lines ("" for a missing one), appended to
// Value, which IsClear empties first.  A section without Count gives no lines.
void ReadTStrings(TCustomIniFile& Ini, const UnicodeString& Section, TStrings& Value, bool IsClear);
// The values of the section's lines, without their names, in order; a name
// that occurs twice gives the value of its first line both times.
void ReadSectionValuesEx(TCustomIniFile& Ini, const UnicodeString& Section, TStrings& Strings);

}  // namespace qd4
