/*
 * Opens ini files to scripts and adds helpers for copying a whole ini file to or from a stream and
 * for keeping string lists in a section. The helpers are ordinary functions, and rows in the
 * member tables forward script calls to them or to the ini object itself. Typed reads and writes
 * sit on the common base class; string access, section and stream members are shared tables
 * attached separately to the memory and the file variant. The constructor adds the base class
 * first and then builds the two descendants from those tables.
 */
#include "scriptlib/standard/fs_iinirtti.h"

#include "platform/classes/Streams.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/NumConvert.h"
#include "scriptlib/standard/fs_idecls.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TfsIniRTTI, TComponent) {}

// Writes the whole ini content as text at the stream's current position, which is not reset before
// or after. The source depends on the real type of the object: a memory ini supplies its own
// lines, a file ini is read from disk.
void SaveIniFileToStream(TCustomIniFile* Ini, TStream* Stream) {
  // A null ini or stream ends the call silently, without an exception.
  if (!Ini || !Stream) return;
  TStringList lines;
  if (auto* mem = dynamic_cast<TMemIniFile*>(Ini)) {
    mem->GetStrings(lines);
    // The encoding is copied along with the lines, so that the stream is written in the encoding
    // of the ini and not in the default of a new list.
    lines.SetEncoding(mem->Encoding());
  } else if (dynamic_cast<TIniFile*>(Ini)) {
    // A file that does not exist yet is not an error: the list stays empty, and that empty list is
    // what gets saved.
    if (FileExists(Ini->FileName())) lines.LoadFromFile(Ini->FileName());
  } else {
    // For another kind of ini there is no known source of lines, so nothing is written to the
    // stream.
    return;
  }
  lines.SaveToStream(*Stream);
}

// The reverse of SaveIniFileToStream: the text read from the stream replaces the content. The
// stream is read inside the branches, so for another kind of ini its position does not move.
void LoadIniFileFromStream(TCustomIniFile* Ini, TStream* Stream) {
  if (!Ini || !Stream) return;
  TStringList lines;
  if (auto* mem = dynamic_cast<TMemIniFile*>(Ini)) {
    lines.LoadFromStream(*Stream);
    mem->SetStrings(lines);
    // The encoding found while loading is handed to the ini as well, so a later save can use it.
    // This branch changes the object in memory and does not ask for a write to disk.
    mem->SetEncoding(lines.Encoding());
  } else if (dynamic_cast<TIniFile*>(Ini)) {
    lines.LoadFromStream(*Stream);
    // The file under the ini's name is overwritten as a whole; sections that are absent from the
    // stream do not survive.
    lines.SaveToFile(Ini->FileName());
  }
}

// Stores a list as numbered keys plus their number. A list of a and b becomes Items0=a, Items1=b
// and Count=2, the layout ReadTStrings expects. An empty list writes just Count=0.
void WriteTStrings(TCustomIniFile& Ini, const UnicodeString& Section, const TStrings& Value, bool IsClear) {
  // Erasing must come before writing, or the new items would be lost. Without it, older keys stay:
  // writing two items over five leaves Items2 to Items4 in the section, but Count=2 keeps
  // ReadTStrings from reading them.
  if (IsClear) Ini.EraseSection(Section);
  const int n = Value.Count();
  for (int i = 0; i < n; ++i) Ini.WriteString(Section, u"Items" + IntToStr(i), Value.Strings(i));
  Ini.WriteInteger(Section, u"Count", n);
}

void ReadTStrings(TCustomIniFile& Ini, const UnicodeString& Section, TStrings& Value, bool IsClear) {
  // A missing section or Count reads as 0, so the loop does not run; a negative number has the
  // same effect.
  const int n = Ini.ReadInteger(Section, u"Count", 0);
  // Clearing does not depend on what was found, so an absent section leaves an empty list. When
  // IsClear is false, the items are added after those already present.
  if (IsClear) Value.Clear();
  // A missing key adds an empty string instead of being skipped, so the later items keep their
  // positions.
  for (int i = 0; i < n; ++i) Value.Add(Ini.ReadString(Section, u"Items" + IntToStr(i), UnicodeString()));
}

// Delivers the values of a section without their names. The lines Host=a and Port=80 become a and
// 80. They are collected in a local list first, and the caller's list is replaced afterwards.
void ReadSectionValuesEx(TCustomIniFile& Ini, const UnicodeString& Section, TStrings& Strings) {
  TStringList lines;
  Ini.ReadSectionValues(Section, lines);
  Strings.Clear();
  for (int i = 0; i < lines.Count(); ++i) Strings.Add(lines.Values(lines.Names(i)));
}

namespace {

using namespace fsdecl;

// Typed as the base class, so the same rows work for both TMemIniFile and TIniFile objects.
TCustomIniFile& Ini(TSelf i) { return fsSelf<TCustomIniFile>(i); }
// Marks the number as a date, so that scripts receive a date value and not a plain float. The
// date, time and date-time readers use it; in the other direction the value is read with fsFloat,
// as TDateTime counts days, with the time as the fraction.
Variant Date(TDateTime d) { return Variant::FromDate(d); }

// TIniFile has no constructor of its own: "TIniFile.Create" comes here.
Variant IniCreate(TSelf, TCall c) {
  // The constructor row belongs to the base class, so the class the script wrote before .Create
  // has to be checked. TIniFile and its descendants pass; TCustomIniFile itself, or no class at
  // all, raises the exception. TMemIniFile has its own constructor row and does not depend on this
  // one.
  TClass named = fsNamedClass(c);
  if (!named || !named->InheritsFrom(TIniFile::StaticClass()))
    throw EInvalidOperation(u"Cannot create an instance of class " +
                            (named ? named->ClassName() : UnicodeString(u"TCustomIniFile")));
  return fsObjectToValue(new TIniFile(fsStr(c, 0)));
}

// Rows for the common base class. The typed readers and writers share one layout: section at index
// 0, key at index 1, and the default or the new value at index 2.
const TfsMemberDecl kCustomIniFile[] = {
    fsConstructor(u"constructor Create(const FileName: String)", IniCreate),
    fsMethod(u"function ReadInteger(const Section, Ident: String; Default: LongInt): LongInt",
             [](TSelf i, TCall c) { return Variant(Ini(i).ReadInteger(fsStr(c, 0), fsStr(c, 1), fsInt(c, 2))); }),
    fsMethod(u"procedure WriteInteger(const Section, Ident: String; Value: LongInt)",
             [](TSelf i, TCall c) {
               Ini(i).WriteInteger(fsStr(c, 0), fsStr(c, 1), fsInt(c, 2));
               return kNone;
             }),
    fsMethod(u"function ReadBool(const Section, Ident: String; Default: Boolean): Boolean",
             [](TSelf i, TCall c) { return Variant(Ini(i).ReadBool(fsStr(c, 0), fsStr(c, 1), fsBool(c, 2))); }),
    fsMethod(u"procedure WriteBool(const Section, Ident: String; Value: Boolean)",
             [](TSelf i, TCall c) {
               Ini(i).WriteBool(fsStr(c, 0), fsStr(c, 1), fsBool(c, 2));
               return kNone;
             }),
    fsMethod(u"function ReadDate(const Section, Name: String; Default: TDateTime): TDateTime",
             [](TSelf i, TCall c) { return Date(Ini(i).ReadDate(fsStr(c, 0), fsStr(c, 1), fsFloat(c, 2))); }),
    fsMethod(u"procedure WriteDate(const Section, Name: String; Value: TDateTime)",
             [](TSelf i, TCall c) {
               Ini(i).WriteDate(fsStr(c, 0), fsStr(c, 1), fsFloat(c, 2));
               return kNone;
             }),
    fsMethod(u"function ReadDateTime(const Section, Name: String; Default: TDateTime): TDateTime",
             [](TSelf i, TCall c) { return Date(Ini(i).ReadDateTime(fsStr(c, 0), fsStr(c, 1), fsFloat(c, 2))); }),
    fsMethod(u"procedure WriteDateTime(const Section, Name: String; Value: TDateTime)",
             [](TSelf i, TCall c) {
               Ini(i).WriteDateTime(fsStr(c, 0), fsStr(c, 1), fsFloat(c, 2));
               return kNone;
             }),
    fsMethod(u"function ReadFloat(const Section, Name: String; Default: Double): Double",
             [](TSelf i, TCall c) { return Variant(Ini(i).ReadFloat(fsStr(c, 0), fsStr(c, 1), fsFloat(c, 2))); }),
    fsMethod(u"procedure WriteFloat(const Section, Name: String; Value: Double)",
             [](TSelf i, TCall c) {
               Ini(i).WriteFloat(fsStr(c, 0), fsStr(c, 1), fsFloat(c, 2));
               return kNone;
             }),
    fsMethod(u"function ReadTime(const Section, Name: String; Default: TDateTime): TDateTime",
             [](TSelf i, TCall c) { return Date(Ini(i).ReadTime(fsStr(c, 0), fsStr(c, 1), fsFloat(c, 2))); }),
    fsMethod(u"procedure WriteTime(const Section, Name: String; Value: TDateTime);",
             [](TSelf i, TCall c) {
               Ini(i).WriteTime(fsStr(c, 0), fsStr(c, 1), fsFloat(c, 2));
               return kNone;
             }),
    fsMethod(u"function ReadBinaryStream(const Section, Name: String; Value: TStream): Integer",
             [](TSelf i, TCall c) {
               // The stream is taken by reference because the ini method needs a real object, in
               // contrast to the stream members further down, which pass a pointer.
               return Variant(Ini(i).ReadBinaryStream(fsStr(c, 0), fsStr(c, 1), fsArgRef<TStream>(c, 2)));
             }),
    fsMethod(u"procedure WriteBinaryStream(const Section, Name: String; Value: TStream)",
             [](TSelf i, TCall c) {
               Ini(i).WriteBinaryStream(fsStr(c, 0), fsStr(c, 1), fsArgRef<TStream>(c, 2));
               return kNone;
             }),
    fsMethod(u"function SectionExists(const Section: String): Boolean",
             [](TSelf i, TCall c) { return Variant(Ini(i).SectionExists(fsStr(c, 0))); }),
    fsMethod(u"function ValueExists(const Section, Ident: String): Boolean",
             [](TSelf i, TCall c) { return Variant(Ini(i).ValueExists(fsStr(c, 0), fsStr(c, 1))); }),
    fsMethod(u"procedure WriteTStrings(const Section :String; Value :TStrings; IsClear :Boolean = True)",
             [](TSelf i, TCall c) {
               // Index 2 is read without asking whether the script gave it; this relies on the
               // default in the declaration, IsClear = True, being filled in before the call.
               WriteTStrings(Ini(i), fsStr(c, 0), fsArgRef<TStrings>(c, 1), fsBool(c, 2));
               return kNone;
             }),
    fsMethod(u"function ReadTStrings(const Section :String; Value :TStrings; IsClear :Boolean = True): String;",
             [](TSelf i, TCall c) {
               ReadTStrings(Ini(i), fsStr(c, 0), fsArgRef<TStrings>(c, 1), fsBool(c, 2));
               return kNone;
             }),
    fsProperty(u"FileName", u"String", [](TSelf i) { return Variant(Ini(i).FileName()); }),
};

// The members TMemIniFile and TIniFile both declare, in their order.
const TfsMemberDecl kWriteString =
    fsMethod(u"procedure WriteString(const Section, Ident, Value: String)", [](TSelf i, TCall c) {
      Ini(i).WriteString(fsStr(c, 0), fsStr(c, 1), fsStr(c, 2));
      return kNone;
    });
// A single declaration and not an array, so the constructor passes it on as a range of length one.
const TfsMemberDecl kReadString =
    fsMethod(u"function ReadString(const Section, Ident, Default: String): String;",
             [](TSelf i, TCall c) { return Variant(Ini(i).ReadString(fsStr(c, 0), fsStr(c, 1), fsStr(c, 2))); });
// The readers differ in what they put into the list: ReadSections gives section names, ReadSection
// the keys of one section, ReadSectionValues its name=value lines, and ReadSectionValuesEx just
// the values.
const TfsMemberDecl kSectionMembers[] = {
    fsMethod(u"procedure ReadSectionValuesEx(const Section: String; Strings: TStrings)",
             [](TSelf i, TCall c) {
               ReadSectionValuesEx(Ini(i), fsStr(c, 0), fsArgRef<TStrings>(c, 1));
               return kNone;
             }),
    fsMethod(u"procedure DeleteKey(const Section, Ident: String)",
             [](TSelf i, TCall c) {
               Ini(i).DeleteKey(fsStr(c, 0), fsStr(c, 1));
               return kNone;
             }),
    fsMethod(u"procedure ReadSection(const Section: String; Strings: TStrings)",
             [](TSelf i, TCall c) {
               Ini(i).ReadSection(fsStr(c, 0), fsArgRef<TStrings>(c, 1));
               return kNone;
             }),
    fsMethod(u"procedure ReadSections(Strings: TStrings)",
             [](TSelf i, TCall c) {
               Ini(i).ReadSections(fsArgRef<TStrings>(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure ReadSectionValues(const Section: String; Strings: TStrings)",
             [](TSelf i, TCall c) {
               Ini(i).ReadSectionValues(fsStr(c, 0), fsArgRef<TStrings>(c, 1));
               return kNone;
             }),
    fsMethod(u"procedure EraseSection(const Section: String)",
             [](TSelf i, TCall c) {
               Ini(i).EraseSection(fsStr(c, 0));
               return kNone;
             }),
};
const TfsMemberDecl kStreamMembers[] = {
    fsMethod(u"procedure SaveIniFileToStream(oStream: TStream)",
             [](TSelf i, TCall c) {
               // Passes the stream as a pointer, since the helper accepts null and then does
               // nothing. The helper finds out by itself whether the ini is held in memory or in a
               // file.
               SaveIniFileToStream(&Ini(i), fsArg<TStream>(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure LoadIniFileFromStream(oStream: TStream)",
             [](TSelf i, TCall c) {
               LoadIniFileFromStream(&Ini(i), fsArg<TStream>(c, 0));
               return kNone;
             }),
};

// Narrower than Ini above, so rows that use it may be attached to TMemIniFile but not to TIniFile.
TMemIniFile& Mem(TSelf i) { return fsSelf<TMemIniFile>(i); }

const TfsMemberDecl kMemOnly[] = {
    fsMethod(u"procedure Clear",
             [](TSelf i, TCall) {
               Mem(i).Clear();
               return kNone;
             }),
    fsMethod(u"procedure GetStrings(List: TStrings)",
             [](TSelf i, TCall c) {
               Mem(i).GetStrings(fsArgRef<TStrings>(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure SetStrings(List: TStrings)",
             [](TSelf i, TCall c) {
               Mem(i).SetStrings(fsArgRef<TStrings>(c, 0));
               return kNone;
             }),
};

// Creates the object without the class check of IniCreate, because this row is attached to
// TMemIniFile alone.
const TfsMemberDecl kMemCreate = fsConstructor(u"constructor Create(const FileName: String)", [](TSelf, TCall c) {
  return fsObjectToValue(new TMemIniFile(fsStr(c, 0)));
});

}  // namespace

TfsIniRTTIFunctions::TfsIniRTTIFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  // The base class has to come first, as both classes below name it as their parent.
  fsAddClass(AScript, {&TCustomIniFile::StaticClass, u"TObject", kCustomIniFile});
  // AddClass is called directly because the members come from several tables. If it returns null,
  // they are skipped and the constructor carries on with the next class.
  if (TfsClassVariable* c = AScript->AddClass(TMemIniFile::StaticClass(), u"TCustomIniFile")) {
    fsAddMembers(c, {&kMemCreate, 1});
    fsAddMembers(c, {&kWriteString, 1});
    fsAddMembers(c, {&kReadString, 1});
    fsAddMembers(c, kSectionMembers);
    fsAddMembers(c, kMemOnly);
    fsAddMembers(c, kStreamMembers);
  }
  // The same shared tables without kMemCreate and kMemOnly, so TIniFile.Create is resolved through
  // the parent and ends in IniCreate.
  if (TfsClassVariable* c = AScript->AddClass(TIniFile::StaticClass(), u"TCustomIniFile")) {
    fsAddMembers(c, {&kWriteString, 1});
    fsAddMembers(c, {&kReadString, 1});
    fsAddMembers(c, kSectionMembers);
    fsAddMembers(c, kStreamMembers);
  }
}

}  // namespace qd4
