// The handlers of the general script function library (FS_RTTI.h), one per
// function, by category, and the library's own classes (its text file and its
// data change adapter): FS_RTTI.cpp registers them in the library's order.
#pragma once

#include <cstdio>

#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "script/fs_imembers.h"
#include "scriptlib/standard/fs_ieventadapter.h"

namespace qd4 {

class TfsScript;

// The library's text file: one file, its name and mode.  Operations on a
// file that is not open, or not open that way, raise EInOutError "I/O error
// 103" / "104" / "105"; system failures raise EInOutError "I/O error N: text"
// with the system's error number.  Texts are in the ANSI code page; WriteLn
// ends lines with CR LF, ReadLn takes CR LF, LF or CR.
class TTextFile : public TObject {
  QD4_DECLARE_CLASS(TTextFile, TObject)

 public:
  TTextFile() = default;
  ~TTextFile() override;
  void Assign(const UnicodeString& FileName) { FFileName = FileName; }
  // "wb" (ReWrite) or "rb" (Reset).
  void Open(const char* Mode, bool Input);
  bool Eof();
  UnicodeString ReadLn();
  // Written and flushed.
  void Write(const UnicodeString& Text, bool Line);
  void Close();

 private:
  static constexpr int kNotOpen = 103, kNotInput = 104, kNotOutput = 105;
  [[noreturn]] static void Fail(int Code);
  std::FILE* Need(bool Input);
  UnicodeString FFileName;
  std::FILE* FFile = nullptr;
  bool FInput = false;
};

// A data source's data change: Sender and Field (0 when the whole record changed).
void fsOnDataChange(TfsCustomEvent& e, TObject* Sender, TField* Field);
using TfsOnDataChange = TfsEventAdapter<TDataChangeEvent, fsOnDataChange>;

}  // namespace qd4

namespace qd4::fsrtti {

using TCall = TfsMethodHelper&;

// The library's classes and its additions to other libraries' classes, the
// three steps in the library's order (FS_RTTIClasses.cpp).
void AddCollectionAndDataClasses(TfsScript* s);
void AddFileAndScriptClasses(TfsScript* s);
void AddStreamAndSymbolClasses(TfsScript* s);
Variant SetVarValue(TCall c);
Variant GlobalUnit(TCall c);

// Zor (FS_RTTI.cpp)
Variant ParamStr(TCall c);
// The number of command-line parameters after the program's path (Core_RTTI's ParamCount).
Variant ParamCount(TCall c);
Variant InLog(TCall c);
Variant IsBitSet(TCall c);
Variant iBitBool(TCall c);
Variant ToggleBit(TCall c);
Variant GetTagValue(TCall c);
Variant IIF(TCall c);
Variant VarIsNull(TCall c);
Variant VarArrayOf(TCall c);
Variant High(TCall c);
Variant Sleep(TCall c);
Variant CreateGuid(TCall c);
Variant ShellExecute(TCall c);
Variant DownloadURL_File(TCall c);
Variant LoadStr(TCall c);

// On the user interface and the dataset interface (FS_RTTIUI.cpp)
Variant MessageBox(TCall c);
Variant GetSystemMetrics(TCall c);
Variant Delay(TCall c);
Variant ExpDataSetToExt(TCall c);

// ctString, ctConv, ctMath (FS_RTTIStrings.cpp)
Variant StrTran(TCall c);
Variant StrTr(TCall c);
Variant RightStr(TCall c);
Variant LeftStr(TCall c);
Variant NPos(TCall c);
Variant SubStr(TCall c);
Variant SameText(TCall c);
Variant TrimRight(TCall c);
Variant TrimLeft(TCall c);
Variant DupeString(TCall c);
Variant HtmlDecode(TCall c);
Variant Utf8ToAnsi(TCall c);
Variant AnsiToUtf8(TCall c);
Variant StrToIntDef(TCall c);
Variant OemToAnsiStr(TCall c);
Variant StrToOem(TCall c);
Variant VarToDateTime(TCall c);
Variant VarToInt(TCall c);
Variant StringToHex(TCall c);
Variant HexToString(TCall c);
Variant Ceil(TCall c);
Variant MinNum(TCall c);
Variant MaxNum(TCall c);
Variant SetDecimalSeparator(TCall c);
Variant ExtractWord(TCall c);
Variant WordCount(TCall c);
Variant IsEmptyString(TCall c);
Variant PadR(TCall c);
Variant PadL(TCall c);
Variant GetSCode(TCall c);
Variant UnescapeToString(TCall c);
Variant IndistinctMatching(TCall c);
Variant Convert36to10(TCall c);
Variant RoundCommon(TCall c);

// ctDate (FS_RTTIDates.cpp)
Variant IncMonth(TCall c);
Variant IncDay(TCall c);
Variant MonthOf(TCall c);
Variant YearOf(TCall c);
Variant DateTimeToString(TCall c);
Variant DaysBetween(TCall c);
Variant MinutesBetween(TCall c);
Variant DateFormatStr(TCall c);
Variant DateSeparator(TCall c);
Variant ShortDateFormat(TCall c);
Variant DateTimeToJulianDate(TCall c);

// ctFile (FS_RTTIFiles.cpp)
Variant GetTempDir(TCall c);
Variant GetTempFile(TCall c);
Variant FullRemoveDir(TCall c);
Variant SelectDirectory(TCall c);
Variant CreateShellLink(TCall c);
Variant BuildDriveList(TCall c);
Variant CreateDirEx(TCall c);
Variant DeleteFile(TCall c);
Variant FindFirst(TCall c);
Variant FindNext(TCall c);
Variant FindClose(TCall c);
Variant SetFileAttributes(TCall c);
Variant SetErrorMode(TCall c);
Variant GetDiskFreeSpaceEx(TCall c);
Variant WinExecute(TCall c);
Variant FileExists(TCall c);
Variant DirectoryExists(TCall c);
Variant RemoveDir(TCall c);
Variant CopyFile(TCall c);
Variant RenameFile(TCall c);
Variant ExtractFileDir(TCall c);
Variant ExtractFileName(TCall c);
Variant ExtractFileExt(TCall c);
Variant ExtractShortPathName(TCall c);
Variant FileDateToDateTime(TCall c);
Variant FileSetDate(TCall c);
Variant OpenFile(TCall c);
Variant SetCurrentDir(TCall c);
Variant ChangeFileExt(TCall c);

// Registry (FS_RTTIFiles.cpp)
Variant RegWriteDWORD(TCall c);
Variant RegReadDWORD(TCall c);

}  // namespace qd4::fsrtti
