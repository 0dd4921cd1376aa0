// Files, folders, drives and the text log of the host.  Names are the
// host's texts: stored "C:\dir\f" forms are mapped onto the file system
// (MapPath), and reach it as UTF-8.
//
// GetTempFile, FullRemoveDir and CreateDirEx report failure by their result;
// InLog and CreateShellLink raise.
#pragma once

#include "platform/classes/Strings.h"
#include "platform/rtl/UString.h"

namespace qd4 {

// A new empty file "~QD4XXXXXX.tmp" in the user's temporary folder (created
// exclusively, readable by its owner only; it outlives the process).  Its
// full name, or empty when it cannot be made.
UnicodeString GetTempFile();

// Appends "<date and time> - <text>\r\n" in the ANSI code page with one write
// (appends of several processes do not mix within an entry).  An empty text
// writes nothing.  The file is created readable by its owner only.  Raises
// EFOpenError or EWriteError.
void InLog(const UnicodeString& LogFile, const UnicodeString& MessageText);

// A launcher for AppName named LinkDir + Name + ".lnk" (IncludeBackslash on
// LinkDir; an existing file is replaced): a desktop entry with AppName as
// the command, its folder as the working folder and Desc as the comment.
// Answers the file name; EOleError when it cannot be written.
UnicodeString CreateShellLink(const UnicodeString& AppName, const UnicodeString& Name, const UnicodeString& Desc,
                              const UnicodeString& LinkDir);

// S trimmed, with "\" added unless it already ends in a path delimiter.
UnicodeString IncludeBackslash(UnicodeStringView S);

// Deletes the content of Dir, sub-folders with their content, and Dir itself
// when RemoveRoot.  DeleteAllFilesAndFolders first gives each entry its
// owner's write right (the counterpart of clearing read-only).  Symbolic
// links are removed, never followed.  StopIfNotAllDeleted stops at the first
// entry that fails.  False when Dir does not exist or something failed (the
// result of the last entry counts, as callers expect).
bool FullRemoveDir(const UnicodeString& Dir, bool DeleteAllFilesAndFolders, bool StopIfNotAllDeleted, bool RemoveRoot);

// Creates every missing folder of Dir; false for an empty path or at the
// first folder that cannot be made.
bool CreateDirEx(const UnicodeString& Dir);

// One line per drive (platform/os/Drives.h: the root file system is C:, the
// other mounted disks, discs, cards and shares D: on): "letter|drive type|
// display name|icon index", the icon index being the drive type, as there is
// no system image list.
void BuildDriveList(TStrings& DrvList);

}  // namespace qd4
