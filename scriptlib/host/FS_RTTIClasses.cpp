// The classes of the general script function library and its additions to
// other libraries' classes, in the library's order (FS_RTTI.cpp calls the
// steps between its functions).
#include <cerrno>
#include <cstdio>

#include "platform/classes/Collection.h"
#include "platform/classes/Streams.h"
#include "platform/classes/Strings.h"
#include "platform/data/BlobFields.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/VariantField.h"
#include "platform/os/VersionInfo.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/Paths.h"
#include "platform/rtl/VarArray.h"
#include "platform/ui/Graphic.h"
#include "script/fs_isymbols.h"
#include "scriptlib/host/FS_RTTIRoutines.h"
#include "scriptlib/standard/fs_idecls.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TTextFile, TObject) {}

// The result of fclose is dropped, since an exception leaving a destructor would end the program.
// Little is at stake, because Write has already flushed what it wrote.
TTextFile::~TTextFile() {
  // Freeing the object does not close the file for the script, but the
  // descriptor must not outlive it.
  if (FFile) std::fclose(FFile);
}

// Does not return, and the callers rely on that: Need goes on to use FFile straight after its
// checks. The class's own three codes are shown as a bare number; others are taken as system error
// codes and get the system's text after the number.
void TTextFile::Fail(int Code) {
  throw EInOutError(
      u"I/O error " + IntToStr(Code) +
      (Code == kNotOpen || Code == kNotInput || Code == kNotOutput ? UnicodeString() : u": " + SysErrorMessage(Code)));
}

// Opening again closes the previous file first. If fopen fails, FFile is left null, so later calls
// report "not open" and the destructor has nothing to close a second time. FInput is set after
// success and decides which operations Need lets through.
void TTextFile::Open(const char* Mode, bool Input) {
  if (FFile) std::fclose(FFile);
  FFile = std::fopen(UnicodeToUtf8(MapPath(FFileName)).c_str(), Mode);
  // fopen need not set errno on failure, so a zero is replaced by "no such file"; otherwise the
  // message would speak of error 0.
  if (!FFile) Fail(errno ? errno : ENOENT);
  FInput = Input;
}

// The gate for reading and writing: Eof and ReadLn ask for input, Write for output. C leaves
// reading from a file opened for writing, or the reverse, to fail later, while this raises a clear
// error before the stream is touched.
std::FILE* TTextFile::Need(bool Input) {
  if (!FFile) Fail(kNotOpen);
  if (Input != FInput) Fail(Input ? kNotInput : kNotOutput);
  return FFile;
}

// Pascal's Eof is true before a read fails, while C's feof turns true afterwards. So one character
// is read ahead and pushed back, which leaves the position as it was; C guarantees room for one
// such character. An empty file is at its end at once.
bool TTextFile::Eof() {
  std::FILE* f = Need(true);
  const int ch = std::fgetc(f);
  if (ch == EOF) return true;
  std::ungetc(ch, f);
  return false;
}

// Takes LF, CR LF and a lone CR as line ends, so the bytes "a\r\nb\rc" give "a", "b" and "c". The
// last line needs no line end, and reading at the end of the file gives an empty string, so a
// script has to ask Eof to tell that from an empty line.
UnicodeString TTextFile::ReadLn() {
  std::FILE* f = Need(true);
  AnsiString line;
  for (int ch; (ch = std::fgetc(f)) != EOF;) {
    if (ch == '\n') break;
    if (ch == '\r') {
      const int next = std::fgetc(f);
      // After a CR the next character is looked at: an LF belongs to the same line end and is
      // swallowed, anything else starts the next line and is pushed back.
      if (next != '\n' && next != EOF) std::ungetc(next, f);
      break;
    }
    line.push_back(static_cast<char>(ch));
  }
  // fgetc answers EOF for a read error as well as for the end. Without this test a line broken off
  // by an error would be returned as if it were whole.
  if (std::ferror(f)) Fail(EIO);
  return AnsiToUnicode(line);
}

// Writes the text as ANSI bytes. With Line set it ends in CR LF on every system, since the file is
// opened in binary mode and nothing is translated.
void TTextFile::Write(const UnicodeString& Text, bool Line) {
  std::FILE* f = Need(false);
  AnsiString bytes = UnicodeToAnsi(Text);
  if (Line) bytes += "\r\n";
  // Flushing after each write makes a full disk show up in the call that caused it and not at
  // CloseFile.
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0) Fail(errno ? errno : EIO);
}

// Closing a file that is not open is an error here. FFile is cleared before the result is tested,
// because fclose ends the stream even when it reports a failure; a pointer left behind would be
// closed again by the destructor.
void TTextFile::Close() {
  if (!FFile) Fail(kNotOpen);
  const bool ok = std::fclose(FFile) == 0;
  FFile = nullptr;
  if (!ok) Fail(errno ? errno : EIO);
}

namespace fsrtti {

namespace {

using namespace fsdecl;
using fsdecl::Int;  // over the run-time library's Int(Extended)

// ---- TStrings, TStringStream ----

TStrings& Strs(TSelf i) { return fsSelf<TStrings>(i); }

const TfsMemberDecl kStrings[] = {
    fsProperty(
        u"NameValueSeparator", u"String",
        [](TSelf i) { return Variant(UnicodeString(1, Strs(i).NameValueSeparator())); },
        [](TSelf i, const Variant& v) {
          // The separator is a single character, though scripts see a string: assigning "=>" sets
          // "=", and assigning an empty string is ignored, as it has no first character to take.
          const UnicodeString s = VarToStr(v);
          if (!s.empty()) Strs(i).SetNameValueSeparator(s[0]);
        }),
    fsIndexProperty(
        u"ValueFromIndex", u"Integer", u"string",
        [](TSelf i, TCall c) { return Variant(Strs(i).ValueFromIndex(fsInt(c, 0))); },
        [](TSelf i, TCall c) {
          // Indexed setters get the index at position 0 and the new value at position 1.
          Strs(i).SetValueFromIndex(fsInt(c, 0), fsStr(c, 1));
          return kNone;
        }),
};

TStringStream& SStream(TSelf i) { return fsSelf<TStringStream>(i); }

const TfsMemberDecl kStringStream[] = {
    fsConstructor(u"constructor Create(const AString: string)",
                  [](TSelf i, TCall c) {
                    // The object comes from fsConstructed; what follows gives it its content.
                    // Writing leaves the position at the end, so it is set back to 0, or the
                    // script's first ReadString would find nothing left.
                    auto& s = detail::SelfAs<TStringStream>(&fsConstructed(i, c));
                    s.Clear();
                    s.WriteString(UnicodeToAnsi(fsStr(c, 0)));
                    s.SetPosition(0);
                    return Obj(&s);
                  }),
    fsMethod(u"function ReadString(Count: Longint): string",
             [](TSelf i, TCall c) { return Variant(AnsiToUnicode(SStream(i).ReadString(fsInt(c, 0)))); }),
    fsMethod(u"procedure WriteString(const AString: string)",
             [](TSelf i, TCall c) {
               SStream(i).WriteString(UnicodeToAnsi(fsStr(c, 0)));
               return kNone;
             }),
    fsProperty(u"DataString", u"String", [](TSelf i) { return Variant(AnsiToUnicode(SStream(i).DataString())); }),
};

// ---- TDataSet, TDataSource, TBlobField ----

TDataSet& DS(TSelf i) { return fsSelf<TDataSet>(i); }

// The values of a script array (or one value), in order.
std::vector<Variant> Values(const Variant& v) {
  // Turns the argument of AppendRecord into a plain list. A lone Null or Empty gives no values,
  // but such elements inside an array are kept: dropping one would shift the values after it into
  // the wrong fields.
  std::vector<Variant> r;
  if (!v.IsArray()) {
    if (!v.IsNull() && !v.IsEmpty()) r.push_back(v);
    return r;
  }
  for (int i = VarArrayLowBound(v, 1); i <= VarArrayHighBound(v, 1); ++i) r.push_back(VarArrayGet(v, {i}));
  return r;
}

// The properties have no setter, so scripts read them and cannot assign them. State is passed as
// the number of the C++ state.
const TfsMemberDecl kDataSet[] = {
    fsProperty(u"RecNo", u"Integer", [](TSelf i) { return Int(DS(i).RecNo()); }),
    fsProperty(u"State", u"TDataSetState", [](TSelf i) { return Variant(int32_t(DS(i).State())); }),
    fsProperty(u"Modified", u"Boolean", [](TSelf i) { return Variant(DS(i).Modified()); }),
    fsProperty(u"RecordCount", u"Integer", [](TSelf i) { return Int(DS(i).RecordCount()); }),
    fsMethod(u"function FN(const FieldName: string): TField",
             [](TSelf i, TCall c) { return Obj(DS(i).FieldByName(fsStr(c, 0))); }),
    fsMethod(u"procedure Refresh",
             [](TSelf i, TCall) {
               DS(i).Refresh();
               return kNone;
             }),
    fsMethod(u"procedure AppendRecord(const Values: array of const)",
             [](TSelf i, TCall c) {
               const std::vector<Variant> v = Values(c.VParam(0));
               DS(i).AppendRecord(v);
               return kNone;
             }),
    fsMethod(u"function FindField(const FieldName: string): TField",
             [](TSelf i, TCall c) { return Obj(DS(i).FindField(fsStr(c, 0))); }),
    fsMethod(u"function CopyFields(Source: TDataSet): Integer",
             [](TSelf i, TCall c) { return Int(DS(i).CopyFields(fsArgRef<TDataSet>(c, 0))); }),
};

// Lets a script attach a handler to the event; fsOnDataChange at the end of the file passes the
// event's arguments to it.
const TfsMemberDecl kDataSource[] = {fsEvent(u"OnDataChange", fsEventClass<TfsOnDataChange>())};

const TfsMemberDecl kBlobField[] = {
    fsProperty(u"BlobSize", u"Integer", [](TSelf i) { return Int(fsSelf<TBlobField>(i).BlobSize()); }),
};

// ---- TTextFile, TfsScript ----

TTextFile& Text(TSelf i) { return fsSelf<TTextFile>(i); }

// The calls depend on an order: AssignFile gives the name, ReWrite or Reset opens the file, then
// come the writes or the reads, and CloseFile ends it. ReWrite empties an existing file and allows
// writing only; Reset needs an existing file and allows reading only.
const TfsMemberDecl kTextFile[] = {
    fsMethod(u"procedure AssignFile(FileName: string)",
             [](TSelf i, TCall c) {
               Text(i).Assign(fsStr(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure ReWrite",
             [](TSelf i, TCall) {
               Text(i).Open("wb", false);
               return kNone;
             }),
    fsMethod(u"procedure Reset",
             [](TSelf i, TCall) {
               Text(i).Open("rb", true);
               return kNone;
             }),
    fsMethod(u"function Eof: boolean", [](TSelf i, TCall) { return Variant(Text(i).Eof()); }),
    fsMethod(u"function ReadLn: string", [](TSelf i, TCall) { return Variant(Text(i).ReadLn()); }),
    fsMethod(u"procedure WriteLn(OutStr: string)",
             [](TSelf i, TCall c) {
               Text(i).Write(fsStr(c, 0), true);
               return kNone;
             }),
    fsMethod(u"procedure Write(OutStr: string)",
             [](TSelf i, TCall c) {
               Text(i).Write(fsStr(c, 0), false);
               return kNone;
             }),
    fsMethod(u"procedure CloseFile",
             [](TSelf i, TCall) {
               Text(i).Close();
               return kNone;
             }),
};

TfsScript& Script(TSelf i) { return fsSelf<TfsScript>(i); }

// These members let one script fill, compile and run another, and reach its symbols by name
// through Variables or by number through Items.
const TfsMemberDecl kScript[] = {
    fsMethod(u"procedure AddVariable(const Name, Typ: String; const Value: Variant)",
             [](TSelf i, TCall c) {
               Script(i).AddVariable(fsStr(c, 0), fsStr(c, 1), c.VParam(2));
               return kNone;
             }),
    fsMethod(u"function Compile: Boolean", [](TSelf i, TCall) { return Variant(Script(i).Compile()); }),
    fsMethod(u"function Run: Boolean", [](TSelf i, TCall) { return Variant(Script(i).Run()); }),
    fsMethod(u"procedure Clear",
             [](TSelf i, TCall) {
               Script(i).Clear();
               return kNone;
             }),
    fsMethod(u"procedure Execute",
             [](TSelf i, TCall) {
               Script(i).Execute();
               return kNone;
             }),
    fsMethod(u"function Count: Integer", [](TSelf i, TCall) { return Int(Script(i).Count()); }),
    fsIndexProperty(
        u"Variables", u"String", u"Variant", [](TSelf i, TCall c) { return Script(i).GetVariables(fsStr(c, 0)); },
        [](TSelf i, TCall c) {
          Script(i).SetVariables(fsStr(c, 0), c.VParam(1));
          return kNone;
        }),
    // Assigning to an item changes nothing: the write is taken and dropped.
    fsIndexProperty(
        u"Items", u"Integer", u"TfsCustomVariable",
        [](TSelf i, TCall c) {
          TfsScript& s = Script(i);
          const int n = fsInt(c, 0);
          // With a Count of 3, indexes 0 to 2 pass and 3 raises; a script without symbols rejects
          // each index.
          if (n < 0 || n >= s.Count()) throw EListError(u"List index out of bounds (" + IntToStr(n) + u")");
          return Obj(s.GetItem(n));
        },
        [](TSelf, TCall) { return kNone; }),
    fsProperty(
        u"Parent", u"TfsScript", [](TSelf i) { return Obj(Script(i).Parent()); },
        [](TSelf i, const Variant& v) {
          // The Variant carries an object reference, which has to become a TfsScript before
          // SetParent can take it.
          Script(i).SetParent(detail::CheckedCast<TfsScript>(fsValueToObject(v, TfsScript::StaticClass())));
        }),
    fsProperty(u"ErrorMsg", u"string", [](TSelf i) { return Variant(Script(i).ErrorMsg()); }),
};

// ---- TStream, TGraphic, the script's symbols ----

const TfsMemberDecl kStream[] = {
    fsMethod(u"function ReadWord(var Buffer: integer): integer",
             [](TSelf i, TCall c) {
               // The word is stored low byte first: the bytes 0x34 0x12 give 0x1234, or 4660. It
               // is put together by shifting, so the machine's own byte order plays no part. At
               // the end of the stream a single byte is taken as the low half and no byte gives 0;
               // the answer is the number of bytes read.
               uint8_t b[2] = {0, 0};
               const int64_t n = fsSelf<TStream>(i).Read(b, 2);
               c.SetVParam(0, Int(n == 2 ? b[0] | (b[1] << 8) : n == 1 ? b[0] : 0));
               return Int(n);
             }),
    // The value is held in two bytes: Count above 2 writes two.
    fsMethod(u"function WriteWord(var Buffer: integer; Count: integer): integer",
             [](TSelf i, TCall c) {
               // Keeps the low 16 bits and writes them low byte first, matching ReadWord: 4660
               // becomes 0x34 0x12. A Count of 1 writes the low byte alone, and 0 or less answers
               // 0 without touching the stream.
               const uint32_t v = static_cast<uint32_t>(fsInt64(c, 0));
               const uint8_t b[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)};
               const int count = fsInt(c, 1);
               return Int(count <= 0 ? 0 : fsSelf<TStream>(i).Write(b, count < 2 ? count : 2));
             }),
};

const TfsMemberDecl kGraphic[] = {
    fsMethod(u"procedure LoadFromStream(Stream: TStream)",
             [](TSelf i, TCall c) {
               fsSelf<TGraphic>(i).LoadFromStream(fsArgRef<TStream>(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure SaveToStream(Stream: TStream)",
             [](TSelf i, TCall c) {
               fsSelf<TGraphic>(i).SaveToStream(fsArgRef<TStream>(c, 0));
               return kNone;
             }),
};

TfsCustomVariable& Symbol(TSelf i) { return fsSelf<TfsCustomVariable>(i); }

// Items of a script hands out these symbols. Assigning to Value changes the symbol itself, unlike
// assigning to the item.
const TfsMemberDecl kCustomVariable[] = {
    fsProperty(u"Name", u"String", [](TSelf i) { return Variant(Symbol(i).Name()); }),
    fsProperty(
        u"Value", u"Variant", [](TSelf i) { return Symbol(i).Value(); },
        [](TSelf i, const Variant& v) { Symbol(i).SetValue(v); }),
};

// ---- TVersionInfo ----

const TfsMemberDecl kVersionInfo[] = {
    fsConstructor(u"constructor Create(const AFileName: string)",
                  [](TSelf i, TCall c) {
                    // The file is loaded during construction, so both properties can be read
                    // straight away; another file needs another object.
                    auto& v = detail::SelfAs<TVersionInfo>(&fsConstructed(i, c));
                    v.Load(fsStr(c, 0));
                    return Obj(&v);
                  }),
    fsProperty(u"FileName", u"string", [](TSelf i) { return Variant(fsSelf<TVersionInfo>(i).FileName()); }),
    fsProperty(u"FileVersion", u"string", [](TSelf i) { return Variant(fsSelf<TVersionInfo>(i).FileVersion()); }),
};

// Extends a class that is already registered. When the script does not know the class, its members
// are skipped without an error, so the module that registers it has to run earlier for them to
// appear.
void Find(TfsScript* s, const char16_t* Name, std::span<const TfsMemberDecl> Members) {
  if (TfsClassVariable* c = s->FindClass(Name)) fsAddMembers(c, Members);
}

}  // namespace

// A parent is given by name, so it is registered before its descendants: TOwnedCollection comes
// first because the next line names it.
void AddCollectionAndDataClasses(TfsScript* s) {
  fsAddClass(s, {&TOwnedCollection::StaticClass, u"TCollection", {}});
  fsAddClass(s, {&TDefCollection::StaticClass, u"TOwnedCollection", {}});
  Find(s, u"TStrings", kStrings);
  fsAddClass(s, {&TStringStream::StaticClass, u"TStream", kStringStream});
  fsAddClass(s, {&TVariantField::StaticClass, u"TField", {}});
  // The names must stay in the order of the C++ states, because the State property passes a bare
  // number that scripts compare with them.
  s->AddEnum(u"TDataSetState",
             u"dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue, dsOldValue, "
             u"dsCurValue, dsBlockRead, dsInternalCalc, dsOpening");
  Find(s, u"TDataSet", kDataSet);
  Find(s, u"TDataSource", kDataSource);
  Find(s, u"TBlobField", kBlobField);
}

void AddFileAndScriptClasses(TfsScript* s) {
  fsAddClass(s, {&TTextFile::StaticClass, u"TObject", kTextFile});
  fsAddClass(s, {&TfsScript::StaticClass, u"TComponent", kScript});
}

void AddStreamAndSymbolClasses(TfsScript* s) {
  Find(s, u"TStream", kStream);
  Find(s, u"TGraphic", kGraphic);
  fsAddClass(s, {&TfsItemList::StaticClass, u"TObject", {}});
  // Names TfsItemList as its parent, so it has to follow the line above.
  fsAddClass(s, {&TfsCustomVariable::StaticClass, u"TfsItemList", kCustomVariable});
  fsAddClass(s, {&TVersionInfo::StaticClass, u"TObject", kVersionInfo});
}

// An existing symbol gets the new value and the type argument is ignored; a missing one is
// declared with that type and value.
Variant SetVarValue(TCall c) {
  TfsScript& s = fsArgRef<TfsScript>(c, 0);
  const UnicodeString name = fsStr(c, 1);
  if (TfsCustomVariable* v = s.Find(name)) v->SetValue(c.VParam(3));
  else s.AddVariable(name, fsStr(c, 2), c.VParam(3));
  return kNone;
}

Variant GlobalUnit(TCall) { return Obj(fsGlobalUnit()); }

}  // namespace fsrtti

// Runs the script's handler with the arguments in its declared order, Sender and then Field, each
// wrapped as a Variant.
void fsOnDataChange(TfsCustomEvent& e, TObject* Sender, TField* Field) {
  e.InvokeHandler({fsObjectToValue(Sender), fsObjectToValue(Field)});
}

}  // namespace qd4
