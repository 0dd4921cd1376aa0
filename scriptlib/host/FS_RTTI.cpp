/*
 * Registers the general function library on a script and holds the plainer routines behind it.
 * Tables pair a Pascal declaration with a native routine and a category, and the constructor hands
 * them to the script in a fixed order, with type, constant and class registrations placed between
 * them. When a script calls a function, its routine reads the arguments by zero-based position,
 * does the work and answers a Variant. Results for var parameters go back through SetVParam at the
 * same position.
 */
#include "scriptlib/host/FS_RTTI.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "host/Bits.h"
#include "host/qzFileUtil.h"
#include "host/qzStrUtils.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Guid.h"
#include "platform/rtl/Paths.h"
#include "platform/rtl/VarArray.h"
#include "scriptlib/host/DownloadFile.h"
#include "scriptlib/host/FS_RTTIRoutines.h"
#include "scriptlib/host/RunProgram.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

namespace fsrtti {

namespace {

// The program's command line as the system keeps it, read once.
const std::vector<UnicodeString>& CommandLine() {
  // The lambda fills the vector on the first call and the language guarantees that this happens
  // once, even with several threads; later calls return the same vector.
  static const std::vector<UnicodeString> args = [] {
    std::vector<UnicodeString> r;
    std::ifstream f("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The system ends each argument with a zero byte, so the bytes "prog\0a\0\0" give three
    // entries: "prog", "a" and an empty argument. Stepping to e + 1 skips the terminator and keeps
    // empty arguments, so the positions stay right.
    for (size_t b = 0; b < all.size();) {
      size_t e = all.find('\0', b);
      // The last piece may lack its terminator; it then runs to the end of the text.
      if (e == std::string::npos) e = all.size();
      r.push_back(Utf8ToUnicode(std::string_view(all).substr(b, e - b)));
      b = e + 1;
    }
    return r;
  }();
  return args;
}

// readlink writes no terminating zero, so the length comes from its answer. A failure gives an
// empty string, and a path longer than 4095 bytes would come back cut.
UnicodeString ExePath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? Utf8ToUnicode(std::string_view(buf, static_cast<size_t>(n))) : UnicodeString();
}

// ShellExecute's answers: above 32 is success.
constexpr int kShellDone = 42;
constexpr int kShellNotFound = 2;
constexpr int kShellNoAssociation = 31;

}  // namespace

// Index 0 takes the executable's path from the system's link, not the name the program was started
// under. Other indexes go to the argument list; a negative one or one past the end answers an
// empty string. The sign is tested before the cast, as a negative number would turn into a huge
// size_t.
Variant ParamStr(TCall c) {
  const int i = fsInt(c, 0);
  if (i == 0) return ExePath();
  const std::vector<UnicodeString>& args = CommandLine();
  return i > 0 && static_cast<size_t>(i) < args.size() ? args[static_cast<size_t>(i)] : UnicodeString();
}

// Entry 0 is the program itself and is not counted, so three entries answer 2. The test for an
// empty list, which is what an unreadable command line leaves, keeps the unsigned subtraction from
// wrapping round.
Variant ParamCount(TCall) { return Variant(int32_t(CommandLine().empty() ? 0 : CommandLine().size() - 1)); }

// The qualified call is needed: a bare InLog would find this wrapper, not the host's helper. The
// zero is a filler, since the script declares a procedure.
Variant InLog(TCall c) {
  qd4::InLog(fsStr(c, 0), fsStr(c, 1));
  return Variant(0);
}

// Bit numbers come as bytes and words, as the declarations say.
Variant IsBitSet(TCall c) { return qd4::IsBitSet(fsFloat(c, 0), fsInt(c, 1) & 0xFF); }
// The mask wraps the bit number as a Pascal byte would: 259 is taken as bit 3.
Variant iBitBool(TCall c) { return Variant(qd4::iBitBool(fsInt(c, 0), fsInt(c, 1) & 0xFF, fsBool(c, 2))); }

// A var parameter cannot be changed in place, so the word is copied, toggled and stored back at
// position 0. The copy keeps the low 16 bits, so 65537 is handled as 1 and the script's variable
// ends up within 0 to 65535.
Variant ToggleBit(TCall c) {
  uint16_t word = static_cast<uint16_t>(fsInt64(c, 0) & 0xFFFF);
  qd4::ToggleBit(word, fsInt(c, 1) & 0xFFFF);
  c.SetVParam(0, Variant(word));
  return Variant(0);
}

// TagValue is written back whether or not the tag was found. It starts as an empty text here, so
// the script's earlier value in that variable does not survive the call.
Variant GetTagValue(TCall c) {
  UnicodeString value;
  const bool found = qd4::GetTagValue(fsStr(c, 0), fsStr(c, 1), fsInt(c, 2), value);
  c.SetVParam(3, value);
  return found;
}

Variant IIF(TCall c) { return fsBool(c, 0) ? c.VParam(1) : c.VParam(2); }

Variant VarIsNull(TCall c) { return c.VParam(0).IsNull(); }

// An array argument is copied element by element between its own bounds, so it need not start at
// 0; a single value becomes an array of one element.
Variant VarArrayOf(TCall c) {
  const Variant& a = c.VParam(0);
  if (!a.IsArray()) return qd4::VarArrayOf({a});
  std::vector<Variant> values;
  for (int i = VarArrayLowBound(a, 1); i <= VarArrayHighBound(a, 1); ++i) values.push_back(VarArrayGet(a, {i}));
  return qd4::VarArrayOf(std::span<const Variant>(values));
}

// Answers the distance between the bounds and not the upper bound itself: an array from 0 to 2 and
// one from 1 to 3 both give 2. For an array starting at 0 the two are the same.
Variant High(TCall c) {
  const Variant& a = c.VParam(0);
  return Variant(int32_t(VarArrayHighBound(a, 1) - VarArrayLowBound(a, 1)));
}

// The argument is read as 64 bits and then narrowed to an unsigned 32-bit number, because a
// Cardinal goes beyond Integer: 3000000000 is kept as it is. A negative number wraps, so -1 waits
// 4294967295 ms, nearly 50 days. The calling thread is blocked throughout.
Variant Sleep(TCall c) {
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<uint32_t>(fsInt64(c, 0))));
  return Variant(0);
}

// When the system cannot supply an identifier, the script gets an empty string instead of an
// exception, so a caller can test the result.
Variant CreateGuid(TCall) {
  try {
    return GUIDToString(CreateGUID());
  } catch (const EOSError&) {
    return UnicodeString();
  }
}

// open (or no verb): a program is started with the parameters, anything else
// goes to the desktop's opener; explore opens a folder.
Variant ShellExecute(TCall c) {
  // Positions 0 and 5, the window handle and the show command, are declared for scripts but not
  // used here.
  const UnicodeString verb = fsStr(c, 1), file = fsStr(c, 2), params = fsStr(c, 3), dir = fsStr(c, 4);
  const bool open = verb.empty() || AnsiSameText(verb, u"open");
  // Verbs are compared without regard to case. An unsupported one leaves here, before anything has
  // been started.
  if (!open && !AnsiSameText(verb, u"explore")) return Variant(kShellNoAssociation);
  bool started;
  // access is a system call and knows nothing of stored paths, so it needs the mapped name in
  // UTF-8.
  const std::string os = UnicodeToUtf8(MapPath(file));
  // A file counts as a program when this process may execute it; a document without that
  // permission goes to the opener below. access alone is not enough, as it also succeeds for a
  // folder that may be searched. With the verb explore this branch is not taken, even for a
  // program.
  if (open && qd4::FileExists(file) && ::access(os.c_str(), X_OK) == 0) {
    std::vector<UnicodeString> args = SplitCommandLine(params);
    // The program's name has to be the first argument: file "tool" with parameters "-a x" starts
    // {tool, -a, x}.
    args.insert(args.begin(), file);
    started = StartProgram(args, dir);
  } else {
    // An existing file or folder is passed on with its full path, so the result does not hang on
    // the opener's current folder. A name that is neither, such as a web address, must stay
    // unchanged, because expanding it would turn it into a path.
    const bool local = qd4::FileExists(file) || qd4::DirectoryExists(file);
    // The test for an empty name comes first, so the opener is not called for it and the answer is
    // kShellNotFound.
    started = !file.empty() && OpenDocument(local ? ExpandFileName(file) : file);
  }
  return Variant(started ? kShellDone : kShellNotFound);
}

Variant DownloadURL_File(TCall c) { return DownloadURLToFile(fsStr(c, 0), fsStr(c, 1)); }

// The program carries no table of string resources: every id has none.
Variant LoadStr(TCall) { return UnicodeString(); }

}  // namespace fsrtti

namespace {

using namespace fsrtti;

constexpr const char16_t* cZor = u"Zor";
constexpr const char16_t* cStr = u"ctString";
constexpr const char16_t* cDate = u"ctDate";
constexpr const char16_t* cConv = u"ctConv";
constexpr const char16_t* cMath = u"ctMath";
constexpr const char16_t* cFile = u"ctFile";
constexpr const char16_t* cRegistry = u"Registry";

// Functions 1 to 50 of the library's order, up to VarToDateTime, which has a
// description of its own.
const TfsMethodEntry kFirst[] = {
    {u"function ParamStr(Index: Integer): string", ParamStr, cZor},
    {u"procedure InLog(LogFile, MessageText: string)", InLog, cZor},
    {u"function IncMonth(const Date: TDateTime; NumberOfMonths: Integer = 1): TDateTime", IncMonth, cDate},
    {u"function IncDay(const AValue: TDateTime; const ANumberOfDays: Integer): TDateTime", IncDay, cDate},
    {u"function IIF(const Test: Boolean; TrueResult, FalseResult: Variant): Variant", IIF, cZor},
    {u"function StrTran(const S, OldPattern, NewPattern: string): string", StrTran, cStr},
    {u"function StrTr(const S, OldPattern, NewPattern: string): string", StrTr, cStr},
    {u"function StrToIntDef(const S: string; const Default: Integer): Integer", StrToIntDef, cConv},
    {u"function OemToAnsiStr(const OemStr: string): string", OemToAnsiStr, cConv},
    {u"function StrToOem(const AnsiStr: string): string", StrToOem, cConv},
    {u"function RoundCommon(const AValue: Double; const ADigit: Integer): Double", RoundCommon, cMath},
    {u"function MonthOf(const AValue: TDateTime): Word", MonthOf, cDate},
    {u"function YearOf(const AValue: TDateTime): Word", YearOf, cDate},
    {u"function ExtractWord(N: Integer; S: string; WordDelims: Char): string", ExtractWord, cStr},
    {u"function WordCount(const S: string; const WordDelims: Char): Integer", WordCount, cStr},
};

// Declaration and routine must agree by position, and the compiler cannot check it. GetTagValue
// declares TagValue fourth and as var, and its routine writes position 3; ToggleBit declares
// SetWord first and writes position 0. Moving a parameter in the text means changing the index in
// the routine too.
const TfsMethodEntry kToFifty[] = {
    {u"function IsEmptyString(const Str: string): Boolean", IsEmptyString, cStr},
    {u"function RightStr(const AText: String; const ACount: Integer): String", RightStr, cStr},
    {u"function LeftStr(const AText: String; const ACount: Integer): String", LeftStr, cStr},
    {u"function IsBitSet(const val: real; const TheBit: byte): boolean", IsBitSet, cZor},
    {u"function iBitBool(const val: Integer; const TheBit: byte; Bool: Boolean): Integer", iBitBool, cZor},
    {u"procedure ToggleBit(var SetWord: Word; BitNum: Word)", ToggleBit, cZor},
    {u"function VarIsNull(const V: Variant): Boolean", VarIsNull, cZor},
    {u"function VarArrayOf(const Values: array of Variant): Variant", VarArrayOf, cZor},
    {u"function NPos(const C: string; S: string; N: Integer): Integer", NPos, cStr},
    {u"function SubStr(s: String; from, count: Integer): String", SubStr, cStr},
    {u"function SameText(const S1, S2: string): Boolean", SameText, cStr},
    {u"function Ceil(const X: Extended): Integer", Ceil, cMath},
    {u"function MinNum(const A: Double; const B: Double): Double", MinNum, cMath},
    {u"function MaxNum(const A: Double; const B: Double): Double", MaxNum, cMath},
    {u"procedure SetVarValue(AScript: TfsScript; const Name, Typ: String; const Value: Variant)", SetVarValue, cZor},
    {u"function TrimRight(const S: string): string", TrimRight, cStr},
    {u"function TrimLeft(const S: string): string", TrimLeft, cStr},
    {u"procedure DateTimeToString(var Result: string; const Format: string; DateTime: TDateTime)", DateTimeToString,
     cDate},
    {u"function High(V: variant): integer", High, cZor},
    {u"function VarToInt(const V: Variant): Integer", VarToInt, cConv},
    {u"function VarToNum(const V: Variant): Double", VarToInt, cConv},
    {u"function GetTempDir: string", GetTempDir, cFile},
    {u"function GetTempFile: string", GetTempFile, cFile},
    {u"function DupeString(AText: string; ACount: Integer):string", DupeString, cStr},
    {u"function PadR(s: string; n: Integer): string", PadR, cStr},
    {u"function PadL(s: string; n: Integer): string", PadL, cStr},
    {u"function GetSCode(str: string): string", GetSCode, cStr},
    {u"function UnescapeToString(s: string): string", UnescapeToString, cStr},
    {u"function HtmlDecode(s: string): string", HtmlDecode, cStr},
    {u"function DaysBetween(const ANow: TDateTime; const AThen: TDateTime): Integer", DaysBetween, cDate},
    {u"function MinutesBetween(const ANow, AThen: TDateTime): Integer", MinutesBetween, cDate},
    {u"function DateFormatStr(ADate: TDate; AFormat: String): String", DateFormatStr, cDate},
    {u"function FullRemoveDir(Dir: string; DeleteAllFilesAndFolders, StopIfNotAllDeleted, RemoveRoot: boolean): "
     u"Boolean",
     FullRemoveDir, cFile},
    {u"function GetTagValue(Tag, Tags: string; AIndex: Integer; var TagValue: string): Boolean", GetTagValue, cZor},
};

// The button sets run from 0 to 5 and the icons are multiples of 16, so one of each can be added
// without overlapping: MB_YESNO + MB_ICONQUESTION is 4 + 32 = 36. The ID values are answers to
// compare the result with, not flags.
const TfsConstDecl kMessageBoxConsts[] = {
    {u"MB_OK", u"Integer", 0},
    {u"MB_OKCANCEL", u"Integer", 1},
    {u"MB_ABORTRETRYIGNORE", u"Integer", 2},
    {u"MB_YESNOCANCEL", u"Integer", 3},
    {u"MB_YESNO", u"Integer", 4},
    {u"MB_RETRYCANCEL", u"Integer", 5},
    {u"MB_ICONQUESTION", u"Integer", 32},
    {u"MB_ICONWARNING", u"Integer", 48},
    {u"MB_ICONERROR", u"Integer", 16},
    {u"MB_ICONINFORMATION", u"Integer", 64},
    {u"ID_OK", u"Integer", 1},
    {u"ID_CANCEL", u"Integer", 2},
    {u"ID_ABORT", u"Integer", 3},
    {u"ID_RETRY", u"Integer", 4},
    {u"ID_IGNORE", u"Integer", 5},
    {u"ID_YES", u"Integer", 6},
    {u"ID_NO", u"Integer", 7},
    {u"ID_CLOSE", u"Integer", 8},
    {u"ID_HELP", u"Integer", 9},
};

// Long declarations are split into adjacent literals that the compiler joins into one. The space
// at the end of a piece is part of the declaration: without it "var " and "FileSize" would run
// together into one word.
const TfsMethodEntry kSearch[] = {
    {u"function fsGlobalUnit: TfsScript", GlobalUnit, cZor},
    {u"function DeleteFile(const FileName: string): Boolean", DeleteFile, cFile},
    {u"function FindFirst(const Path: string; Attr: Integer; var FileName: string; var FileTime: Integer; var "
     u"FileSize: Double; var FileAttr: Integer): Integer",
     FindFirst, cFile},
    {u"function FindNext(var FileName: string; var FileTime: Integer; var FileSize: Double; FileAttr: Integer): "
     u"Integer",
     FindNext, cFile},
    {u"function CreateShellLink(AppName, Name, Desc, LinkDir: string): string", CreateShellLink, cFile},
};

// After the folder options: SelectDirectory and DownloadURL_File.
const TfsMethodEntry kDownload[] = {
    {u"function SelectDirectory(const Caption: string; const Root: String; var Directory: string; Options: "
     u"TSelectDirExtOpts = sdNewUI): Boolean",
     SelectDirectory, cFile},
    {u"function DownloadURL_File(aUrl, aFile: string): Boolean", DownloadURL_File, cZor},
};

// The remaining functions up to OpenFile, which has a description of its own.
const TfsMethodEntry kRest[] = {
    {u"function GetDiskFreeSpaceEx(DirectoryName: string; var DiskAvailable, DiskSize, FiskFree: Double): boolean",
     GetDiskFreeSpaceEx, cFile},
    {u"procedure BuildDriveList(DrvList: TStringList; AImages: TImageList)", BuildDriveList, cFile},
    {u"function SetFileAttributes(FileName: string; dwFileAttributes: integer): boolean", SetFileAttributes, cFile},
    {u"function SetErrorMode(uMode: integer): integer", SetErrorMode, cFile},
    {u"procedure RegWriteDWORD(const RootKey: LongWord; const Key, Name: string; Value: LongWord)", RegWriteDWORD,
     cRegistry},
    {u"function RegReadDWORD(const RootKey: LongWord; const Key, Name: string): LongWord)", RegReadDWORD, cRegistry},
    {u"function GetSystemMetrics(nIndex: Integer): Integer", GetSystemMetrics, cZor},
    {u"function WinExecute(APath: String): Integer", WinExecute, cFile},
    {u"function FileExists(const FileName: string): Boolean", FileExists, cFile},
    {u"function DirectoryExists(const Name: string): Boolean", DirectoryExists, cFile},
    {u"function CreateDirEx(Dir: string): Boolean", CreateDirEx, cFile},
    {u"function RemoveDir(const Dir: string): Boolean", RemoveDir, cFile},
    {u"function CopyFile(const FromFile, ToFile: string): Boolean", CopyFile, cFile},
    {u"function RenameFile(const OldName: string; const NewName: string): Boolean", RenameFile, cFile},
    {u"function ExtractFileDir(const FileName: string): string", ExtractFileDir, cFile},
    {u"function ExtractFileName(const FileName: string): string", ExtractFileName, cFile},
    {u"function ExtractFileExt(const FileName: string): string", ExtractFileExt, cFile},
    {u"function ExtractShortPathName(const FileName: string): string", ExtractShortPathName, cFile},
    {u"function FileDateToDateTime(const FileDate: Integer): TDateTime", FileDateToDateTime, cFile},
    {u"function FileSetDate(FileName: string; FileAge: Integer): Integer", FileSetDate, cFile},
    {u"procedure SetDecimalSeparator(Separator : char)", SetDecimalSeparator, cMath},
    {u"procedure FindClose", FindClose, cFile},
    {u"function LoadStr(Ident: Integer): string", LoadStr, cZor},
};

// ShellExecute counts its window handle as position 0, so Operation is position 1 and Directory
// position 4, as its routine reads them.
const TfsMethodEntry kLast[] = {
    {u"procedure Sleep(milliseconds: Cardinal)", Sleep, cZor},
    {u"procedure Delay(milliseconds: Cardinal)", Delay, cZor},
    {u"function DateSeparator(ASeparator: String = '): String", DateSeparator, cDate},
    {u"function ShortDateFormat(ADateFormat: String = '): String", ShortDateFormat, cDate},
    {u"function IndistinctMatching(MaxMatching: Integer; strInputMatching: WideString; strInputStandart: "
     u"WideString): Integer",
     IndistinctMatching, cStr},
    {u"function CreateGuid: string", CreateGuid, cZor},
    {u"function ExpDataSetToExt(ExtFile: string; tExp: TDataSet; var Log: string; AppendData: Boolean = False): "
     u"boolean",
     ExpDataSetToExt, cZor},
    {u"function SetCurrentDir(const Dir: string): Boolean", SetCurrentDir, cFile},
    {u"function Convert36to10(Str: string): integer", Convert36to10, cConv},
    {u"function ShellExecute(hWnd: integer; Operation, FileName, Parameters, Directory: string; ShowCmd: Integer): "
     u"integer",
     ShellExecute, cZor},
    {u"function DateTimeToJulianDate(const AValue: TDateTime): Double", DateTimeToJulianDate, cDate},
    {u"function ChangeFileExt(const tvDetailFileName: string; const Extension: string): string", ChangeFileExt, cFile},
    {u"function Utf8ToAnsi(const S: string): string", Utf8ToAnsi, cStr},
    {u"function AnsiToUtf8(const S: string): string", AnsiToUtf8, cStr},
    {u"function StringToHex(const S: string): string", StringToHex, cConv},
    {u"function HexToString(const S: string): string", HexToString, cConv},
};

}  // namespace

// Constructing the module does the whole registration, so the script must exist by then. The
// tables are cut where an entry needs a description of its own or where a type has to come in
// between; a new function belongs in the table that matches its place in the order.
TFSRTTIFunctions::TFSRTTIFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  TfsScript* s = AScript;
  // These two names stand for the script's integer and string types. They come before the tables
  // because declarations there use them: RegWriteDWORD takes a LongWord and IndistinctMatching a
  // WideString.
  s->AddType(u"LongWord", fvtInt);
  s->AddType(u"WideString", fvtString);
  s->AddEnumSet(u"TIndexOptions",
                u"ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained");
  s->AddMethods(kFirst);
  // Registered singly because it carries a description as a fourth argument, which the table
  // entries do not have.
  s->AddMethod(u"function VarToDateTime(const V: Variant): TDateTime", VarToDateTime, cConv,
               u"Преобразовать Variant в DateTime");
  s->AddMethods(kToFifty);
  // Adds classes and not functions; it stands between the tables to keep the library's order. The
  // two similar calls further down do the same for their groups.
  AddCollectionAndDataClasses(s);
  s->AddMethod(u"function MessageBox(AHandle: Integer; const Text, Caption: string; Flags: Integer): Integer",
               MessageBox, cZor, u"MessageBox");
  fsAddConsts(s, kMessageBoxConsts);
  AddFileAndScriptClasses(s);
  s->AddMethods(kSearch);
  // Has to precede kDownload: SelectDirectory there names this type and takes its element sdNewUI
  // as a default.
  s->AddEnumSet(u"TSelectDirExtOpts", u"sdNewFolder,sdShowEdit,sdShowShares,sdNewUI,sdShowFiles,sdValidateDir");
  s->AddMethods(kDownload);
  s->AddMethods(kRest);
  s->AddMethod(u"procedure OpenFile(FileName: string)", OpenFile, cFile, u"Открыть файл");
  s->AddMethods(kLast);
  AddStreamAndSymbolClasses(s);
}

}  // namespace qd4
