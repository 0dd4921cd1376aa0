// TFSRTTIFunctions: the host's general script function library: string,
// conversion, mathematical, date and file functions, the message-box
// constants, the types LongWord and WideString and the enumerations
// TIndexOptions, TDataSetState and TSelectDirExtOpts; its classes (the text
// file, string streams, the variant field, scripts and their symbols) and
// its additions to the classes of other libraries (strings, datasets, data
// sources, BLOB fields, streams, graphics).
//
// Functions are registered in the library's order under their categories
// ("Zor", "ctString", "ctDate", "ctConv", "ctMath", "ctFile", "Registry").
// Several bind the host's own helpers (host/qzStrUtils.h, host/qzFileUtil.h,
// host/Bits.h); the registry functions work on the user's registry store
// (platform/os/Registry.h).  MessageBox, GetSystemMetrics, Delay and
// SelectDirectory stand on the user interface (platform/ui), ExpDataSetToExt
// on the dataset interface.  BuildDriveList takes its image list and leaves
// it alone: there is no system image list, each line carries its icon index.
// DownloadURL_File is DownloadFile.h's, which also answers false for an
// error status (a 404 page is no download).
//
// Where the system's behaviour is ours to choose:
//  - FindFirst, FindNext and FindClose share one search of the process;
//    FindFirst answers 2 when nothing matches and FindNext 18 after the last
//    entry (the codes scripts compare against); FileSize comes back as Int64.
//  - WinExecute runs the whole command line (no length limit), split into
//    arguments by the usual quoting rules and started without a shell; it
//    answers the process id, -1 when the program cannot be started.
//    ShellExecute and OpenFile open documents and addresses with the
//    desktop's opener (xdg-open) and start programs directly; ShellExecute
//    answers 42 on success, 2 when nothing could be started and 31 for a
//    verb other than open, explore and the default.
//  - SetErrorMode keeps the mode and answers the previous one: no system
//    dialog ever stops a process here.
//  - SetFileAttributes maps the read-only bit onto the file's write
//    permissions; the other bits have no meaning on this system.
//  - ExtractShortPathName answers the full name of an existing file or
//    folder (names have no short form here) and "" otherwise.
//  - HexToString of a text of odd length names the missing digit "#0".
//  - SetDecimalSeparator('') changes nothing.
//  - SelectDirectory maps Root and Directory with the path helper (stored
//    "\" paths and drive letters); Root "" is the whole file system.
//  - MessageBox with an empty caption shows the application's title; the
//    owner window is not used (the box belongs to the application).
//  - GetSystemMetrics answers the screen's width and height (SM_CXSCREEN,
//    SM_CYSCREEN, their full-screen and virtual-screen forms), the caption
//    height of the fixed layout (SM_CYCAPTION, 23) and one monitor; any other
//    index answers 0.
//  - LoadStr answers "" for every id: the program carries no string table.
//  - SetVarValue sets the symbol the script finds (its own or a parent's);
//    TfsScript's Items[i] raises EListError outside 0 .. Count - 1.
//  - TVersionInfo reads the version note that the system's own programs
//    carry in place of a version resource (platform/os/VersionInfo.h); any
//    other file has no FileVersion ("").
//  - ExpDataSetToExt writes a text field as its ANSI bytes, blank-padded or
//    cut to the field's Size; the current record is written even when Eof is
//    set already (after Last), an empty or closed dataset writes nothing.
#pragma once

#include "script/fs_iinterpreter.h"

namespace qd4 {

class TFSRTTIFunctions : public TfsRTTIModule {
 public:
  explicit TFSRTTIFunctions(TfsScript* AScript);
};

}  // namespace qd4
