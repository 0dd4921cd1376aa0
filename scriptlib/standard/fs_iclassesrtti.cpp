/*
 * Binds the platform's base classes to scripts through static tables of members, one table for
 * each class that adds something. A call from a script reaches a small function with the object
 * and its arguments; that function casts the object to the C++ class, unpacks the arguments by
 * position, calls the platform method and wraps the result as a variant. Procedures answer kNone.
 * The module's constructor registers constants and enumerations first and then walks the class
 * table, where each class names its ancestor, so a member is declared once at the highest class
 * that has it.
 */
#include "scriptlib/standard/fs_iclassesrtti.h"

#include <algorithm>

#include "platform/classes/Collection.h"
#include "platform/classes/Lists.h"
#include "platform/classes/Persistent.h"
#include "platform/classes/Streams.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Format.h"
#include "scriptlib/standard/fs_idecls.h"
#include "scriptlib/standard/fs_ilibrary.h"
#include "scriptlib/standard/fs_iscriptxml.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TfsClassesRTTI, TComponent) {}

namespace {

using namespace fsdecl;
using fsdecl::Int;  // over the run-time library's Int(Extended)

// ---- TObject, TPersistent ----

Variant ObjectCreate(TSelf i, TCall c) { return Obj(&fsConstructed(i, c)); }
// Accepts a nil object and does nothing then, so a script may call Free on a reference that was
// never filled. The other members cast through fsSelf and need a real object.
Variant ObjectFree(TSelf i, TCall) {
  if (i) i->Free();
  return kNone;
}
Variant ObjectClassName(TSelf i, TCall) { return fsSelf<TObject>(i).ClassName(); }

// These members sit at the root, so a class whose own table has no constructor, such as
// TMemoryStream, is created through the Create declared here.
const TfsMemberDecl kObject[] = {
    fsConstructor(u"constructor Create", ObjectCreate),
    fsMethod(u"procedure Free", ObjectFree),
    fsMethod(u"function ClassName: String", ObjectClassName),
};

const TfsMemberDecl kPersistent[] = {
    fsMethod(u"procedure Assign(Source: TPersistent)",
             [](TSelf i, TCall c) {
               // Source is fetched as a pointer and passed on unchanged, so a nil Source is left
               // to the Assign of the object's own class.
               fsSelf<TPersistent>(i).Assign(fsArg<TPersistent>(c, 0));
               return kNone;
             }),
};

// ---- TCollection ----

const TfsMemberDecl kCollection[] = {
    fsMethod(u"procedure Clear",
             [](TSelf i, TCall) {
               fsSelf<TCollection>(i).Clear();
               return kNone;
             }),
    fsProperty(u"Count", u"Integer", [](TSelf i) { return Int(fsSelf<TCollection>(i).Count()); }),
    fsDefaultProperty(u"Items", u"Integer", u"TCollectionItem",
                      [](TSelf i, TCall c) { return Obj(fsSelf<TCollection>(i).Items(fsInt(c, 0))); }),
};

// ---- TList ----

TList& List(TSelf i) { return fsSelf<TList>(i); }

// Items are handed to the list as bare pointers, and nothing in this table ties the life of an
// object to the list that holds it. That is why Items reads through fsPointerValue and not through
// Obj, which is used where the platform returns an object that it knows.
const TfsMemberDecl kList[] = {
    fsMethod(u"function Add(Item: TObject): Integer",
             [](TSelf i, TCall c) { return Int(List(i).Add(fsArg<TObject>(c, 0))); }),
    fsMethod(u"procedure Clear",
             [](TSelf i, TCall) {
               List(i).Clear();
               return kNone;
             }),
    fsMethod(u"procedure Delete(Index: Integer)",
             [](TSelf i, TCall c) {
               List(i).Delete(fsInt(c, 0));
               return kNone;
             }),
    fsMethod(u"function IndexOf(Item: TObject): Integer",
             [](TSelf i, TCall c) { return Int(List(i).IndexOf(fsArg<TObject>(c, 0))); }),
    fsMethod(u"procedure Insert(Index: Integer; Item: TObject)",
             [](TSelf i, TCall c) {
               List(i).Insert(fsInt(c, 0), fsArg<TObject>(c, 1));
               return kNone;
             }),
    fsMethod(u"function Remove(Item: TObject): Integer",
             [](TSelf i, TCall c) { return Int(List(i).Remove(fsArg<TObject>(c, 0))); }),
    fsProperty(u"Count", u"Integer", [](TSelf i) { return Int(List(i).Count()); }),
    fsDefaultProperty(
        u"Items", u"Integer", u"TObject",
        [](TSelf i, TCall c) { return fsPointerValue(List(i).Items(fsInt(c, 0)), u"List item"); },
        [](TSelf i, TCall c) {
          // An indexed setter receives the index first and the new value after it, so the value is
          // argument 1 here. The other indexed setters in these tables follow the same layout.
          List(i).SetItems(fsInt(c, 0), fsArg<TObject>(c, 1));
          return kNone;
        }),
};

// ---- TStrings, TStringList ----

TStrings& Strs(TSelf i) { return fsSelf<TStrings>(i); }
// Find, Sort, Duplicates and Sorted are reached through TStringList and not TStrings, so their
// members belong in kStringList; moving them up to kStrings would offer them on objects that this
// cast does not fit.
TStringList& SList(TSelf i) { return fsSelf<TStringList>(i); }

// Declared on TStrings so that string lists share the whole set with other TStrings descendants.
// TStringList has no constructor in its own table and relies on the one here.
const TfsMemberDecl kStrings[] = {
    fsConstructor(u"constructor Create", ObjectCreate),
    fsMethod(u"function Add(const S: string): Integer", [](TSelf i, TCall c) { return Int(Strs(i).Add(fsStr(c, 0))); }),
    fsMethod(u"function AddObject(const S: string; AObject: TObject): Integer",
             [](TSelf i, TCall c) { return Int(Strs(i).AddObject(fsStr(c, 0), fsArg<TObject>(c, 1))); }),
    fsMethod(u"procedure Clear",
             [](TSelf i, TCall) {
               Strs(i).Clear();
               return kNone;
             }),
    fsMethod(u"procedure Delete(Index: Integer)",
             [](TSelf i, TCall c) {
               Strs(i).Delete(fsInt(c, 0));
               return kNone;
             }),
    fsMethod(u"function IndexOf(const S: string): Integer",
             [](TSelf i, TCall c) { return Int(Strs(i).IndexOf(fsStr(c, 0))); }),
    fsMethod(u"function IndexOfName(const Name: string): Integer",
             [](TSelf i, TCall c) { return Int(Strs(i).IndexOfName(fsStr(c, 0))); }),
    fsMethod(u"function IndexOfObject(AObject: TObject): Integer",
             [](TSelf i, TCall c) { return Int(Strs(i).IndexOfObject(fsArg<TObject>(c, 0))); }),
    fsMethod(u"procedure Insert(Index: Integer; const S: string)",
             [](TSelf i, TCall c) {
               Strs(i).Insert(fsInt(c, 0), fsStr(c, 1));
               return kNone;
             }),
    fsMethod(u"procedure InsertObject(Index: Integer; const S: string; AObject: TObject)",
             [](TSelf i, TCall c) {
               Strs(i).InsertObject(fsInt(c, 0), fsStr(c, 1), fsArg<TObject>(c, 2));
               return kNone;
             }),
    fsMethod(u"procedure LoadFromFile(const FileName: string)",
             [](TSelf i, TCall c) {
               Strs(i).LoadFromFile(fsStr(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure LoadFromStream(Stream: TStream)",
             [](TSelf i, TCall c) {
               // A stream is required, so it is fetched as a reference with fsArgRef. Objects that
               // may be nil, such as the one given to AddObject, are fetched as pointers with
               // fsArg.
               Strs(i).LoadFromStream(fsArgRef<TStream>(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure SaveToFile(const FileName: string)",
             [](TSelf i, TCall c) {
               Strs(i).SaveToFile(fsStr(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure Move(CurIndex, NewIndex: Integer)",
             [](TSelf i, TCall c) {
               Strs(i).Move(fsInt(c, 0), fsInt(c, 1));
               return kNone;
             }),
    fsMethod(u"procedure SaveToStream(Stream: TStream)",
             [](TSelf i, TCall c) {
               Strs(i).SaveToStream(fsArgRef<TStream>(c, 0));
               return kNone;
             }),
    fsProperty(
        u"CommaText", u"string", [](TSelf i) { return Variant(Strs(i).CommaText()); },
        [](TSelf i, const Variant& v) { Strs(i).SetCommaText(VarToStr(v)); }),
    fsProperty(u"Count", u"Integer", [](TSelf i) { return Int(Strs(i).Count()); }),
    fsIndexProperty(u"Names", u"Integer", u"string",
                    [](TSelf i, TCall c) { return Variant(Strs(i).Names(fsInt(c, 0))); }),
    fsIndexProperty(
        u"Objects", u"Integer", u"TObject",
        [](TSelf i, TCall c) { return fsPointerValue(Strs(i).Objects(fsInt(c, 0)), u"String list object"); },
        [](TSelf i, TCall c) {
          // Writes only the object of the line and leaves its text alone; reading it back goes
          // through the same pointer check as the items of a TList.
          Strs(i).SetObjects(fsInt(c, 0), fsArg<TObject>(c, 1));
          return kNone;
        }),
    fsIndexProperty(
        u"Values", u"String", u"string", [](TSelf i, TCall c) { return Variant(Strs(i).Values(fsStr(c, 0))); },
        [](TSelf i, TCall c) {
          // The index of Values is a name and not a line number, so both arguments are read as
          // text.
          Strs(i).SetValues(fsStr(c, 0), fsStr(c, 1));
          return kNone;
        }),
    fsDefaultProperty(
        u"Strings", u"Integer", u"string", [](TSelf i, TCall c) { return Variant(Strs(i).Strings(fsInt(c, 0))); },
        [](TSelf i, TCall c) {
          Strs(i).SetStrings(fsInt(c, 0), fsStr(c, 1));
          return kNone;
        }),
    fsProperty(
        u"Text", u"string", [](TSelf i) { return Variant(Strs(i).Text()); },
        [](TSelf i, const Variant& v) { Strs(i).SetText(VarToStr(v)); }),
};

// Scripts hand over an enumeration as a plain number, and the cast to TDuplicates would take any
// number. The range is therefore tested first: a value one above dupError throws with that number
// in the message, and the list keeps its former setting.
void SetDuplicates(TSelf i, const Variant& v) {
  int d = v.AsInteger();
  if (d < dupIgnore || d > dupError) throw ERangeError(Format(u"TDuplicates value out of range (%d)", {d}));
  SList(i).SetDuplicates(static_cast<TDuplicates>(d));
}

const TfsMemberDecl kStringList[] = {
    fsMethod(u"function Find(s: String; var Index: Integer): Boolean",
             [](TSelf i, TCall c) {
               // Starts at 0 so that the script gets a defined number even if Find leaves the
               // index alone.
               int index = 0;
               bool found = SList(i).Find(fsStr(c, 0), index);
               // Written back whether or not the text was found, because Index is a var parameter;
               // the script must look at the Boolean result to know which case it has.
               c.SetVParam(1, Variant(int32_t(index)));
               return Variant(found);
             }),
    fsMethod(u"procedure Sort",
             [](TSelf i, TCall) {
               SList(i).Sort();
               return kNone;
             }),
    fsProperty(
        u"Duplicates", u"TDuplicates", [](TSelf i) { return Int(SList(i).Duplicates()); }, SetDuplicates),
    fsProperty(
        u"Sorted", u"Boolean", [](TSelf i) { return Variant(SList(i).Sorted()); },
        [](TSelf i, const Variant& v) { SList(i).SetSorted(v.AsBoolean()); }),
};

// ---- streams ----

TStream& Strm(TSelf i) { return fsSelf<TStream>(i); }

// Up to Count bytes, read in steps, so that a Count far beyond what the
// stream holds allocates nothing for it.
Variant StreamRead(TSelf i, TCall c) {
  TStream& s = Strm(i);
  const int64_t count = fsInt(c, 1);
  AnsiString bytes;
  // One step is 65536 bytes, which is also the most the buffer can grow ahead of the data that has
  // really arrived.
  constexpr int64_t kStep = 1 << 16;
  // With Count 100000 and 70000 bytes left in a memory stream, the first pass reads 65536, the
  // second asks for 34464 and gets 4464, and the loop ends with 70000. A Count of zero or below
  // skips the loop, so the script gets an empty string and the result 0.
  while (static_cast<int64_t>(bytes.size()) < count) {
    const int64_t want = std::min(kStep, count - static_cast<int64_t>(bytes.size()));
    const size_t at = bytes.size();
    // The buffer grows by the full request before the read and is cut back to what came
    // afterwards, so its size equals the number of bytes read whenever the loop condition is
    // tested.
    bytes.resize(at + static_cast<size_t>(want));
    // A negative answer from Read counts as nothing read; without the lower limit it would turn
    // into a huge size in the resize below.
    const int64_t got = std::max<int64_t>(s.Read(bytes.data() + at, want), 0);
    bytes.resize(at + static_cast<size_t>(got));
    // A short read is taken as the end of the data. Without this exit a stream at its end would be
    // asked again and again, since the buffer would never reach Count.
    if (got < want) break;
  }
  // The bytes go to the script as text, converted from the ANSI code page, while the result below
  // counts bytes. With a multi-byte code page the string can therefore be shorter than the number
  // returned.
  c.SetVParam(0, AnsiToUnicode(bytes));
  return Int(static_cast<int64_t>(bytes.size()));
}

// The text is converted to ANSI before Count is applied, so Count means bytes of the converted
// text and not characters of the script's string. For 'abc', a Count of 2 writes 'ab' and a Count
// of -1 is raised to 0.
Variant StreamWrite(TSelf i, TCall c) {
  const AnsiString bytes = UnicodeToAnsi(fsStr(c, 0));
  const int64_t count = std::clamp<int64_t>(fsInt(c, 1), 0, static_cast<int64_t>(bytes.size()));
  // With nothing to write the stream is not called at all, and the answer is 0.
  return Int(count ? Strm(i).Write(bytes.data(), count) : 0);
}

// The origin arrives as a plain number, so it is tested before the cast to TSeekOrigin. Unlike a
// wrong Duplicates value, a wrong origin raises nothing, and a script can notice it only from the
// position it gets back.
Variant StreamSeek(TSelf i, TCall c) {
  TStream& s = Strm(i);
  const int64_t offset = fsInt(c, 0);
  const int origin = fsInt(c, 1);
  if (origin < soBeginning || origin > soEnd) return Variant(s.Position());
  return Variant(s.Seek(offset, static_cast<TSeekOrigin>(origin)));
}

// Position and Size are declared Longint for scripts, but their setters read the variant with
// AsInt64, so a large offset is not narrowed to 32 bits on its way to the stream.
const TfsMemberDecl kStream[] = {
    fsMethod(u"function Read(var Buffer: string; Count: Longint): Longint", StreamRead),
    fsMethod(u"function Write(Buffer: string; Count: Longint): Longint", StreamWrite),
    fsMethod(u"function Seek(Offset: Longint; Origin: Word): Longint", StreamSeek),
    fsMethod(u"function CopyFrom(Source: TStream; Count: Longint): Longint",
             [](TSelf i, TCall c) { return Variant(Strm(i).CopyFrom(fsArgRef<TStream>(c, 0), fsInt(c, 1))); }),
    fsProperty(
        u"Position", u"Longint", [](TSelf i) { return Variant(Strm(i).Position()); },
        [](TSelf i, const Variant& v) { Strm(i).SetPosition(v.AsInt64()); }),
    fsProperty(
        u"Size", u"Longint", [](TSelf i) { return Variant(Strm(i).Size()); },
        [](TSelf i, const Variant& v) { Strm(i).SetSize(v.AsInt64()); }),
};

// The file name and mode are needed while the object is being made, so this constructor ignores
// the object passed in and builds the stream directly, where the others go through fsConstructed.
// Mode is cut to its low 16 bits to fit the uint16_t parameter: 65537 becomes 1.
const TfsMemberDecl kFileStream[] = {
    fsConstructor(
        u"constructor Create(Filename: String; Mode: Word)",
        [](TSelf, TCall c) { return Obj(new TFileStream(fsStr(c, 0), static_cast<uint16_t>(fsInt(c, 1) & 0xFFFF))); }),
};

TMemoryStream& MStrm(TSelf i) { return fsSelf<TMemoryStream>(i); }

// Loading and saving whole streams or files is declared here and not on TStream, because the
// functions cast to TMemoryStream. Reading, writing and seeking come from the TStream table.
const TfsMemberDecl kMemoryStream[] = {
    fsMethod(u"procedure Clear",
             [](TSelf i, TCall) {
               MStrm(i).Clear();
               return kNone;
             }),
    fsMethod(u"procedure LoadFromStream(Stream: TStream)",
             [](TSelf i, TCall c) {
               MStrm(i).LoadFromStream(fsArgRef<TStream>(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure LoadFromFile(Filename: String)",
             [](TSelf i, TCall c) {
               MStrm(i).LoadFromFile(fsStr(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure SaveToStream(Stream: TStream)",
             [](TSelf i, TCall c) {
               MStrm(i).SaveToStream(fsArgRef<TStream>(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure SaveToFile(Filename: String)",
             [](TSelf i, TCall c) {
               MStrm(i).SaveToFile(fsStr(c, 0));
               return kNone;
             }),
};

// ---- TComponent ----

const TfsMemberDecl kComponent[] = {
    fsConstructor(u"constructor Create(AOwner: TComponent)",
                  [](TSelf i, TCall c) {
                    // The object is made first, without an owner, and joins its owner in a second
                    // step, because fsConstructed does not pass the script's AOwner to a C++
                    // constructor here. A nil owner skips that step and leaves the component on
                    // its own.
                    TComponent& made = fsSelf<TComponent>(&fsConstructed(i, c));
                    if (TComponent* owner = fsArg<TComponent>(c, 0)) owner->InsertComponent(&made);
                    return Obj(&made);
                  }),
    fsProperty(u"Owner", u"TComponent", [](TSelf i) { return Obj(fsSelf<TComponent>(i).Owner()); }),
};

// ---- XML ----

TfsScriptXMLItem& Xml(TSelf i) { return fsSelf<TfsScriptXMLItem>(i); }
TfsScriptXMLDocument& XmlDoc(TSelf i) { return fsSelf<TfsScriptXMLDocument>(i); }

// The declarations call the class TfsXMLItem, while the C++ type is TfsScriptXMLItem; new members
// should keep the script's spelling. Name and Text are assigned through the references their
// accessors return, and Data is a plain field, so these three writes pass through no setter of the
// item. Prop is written through SetProp.
const TfsMemberDecl kXMLItem[] = {
    fsConstructor(u"constructor Create", ObjectCreate),
    fsMethod(u"procedure AddItem(Item: TfsXMLItem)",
             [](TSelf i, TCall c) {
               // The item is required, so it is fetched as a reference and its address is handed
               // on; the pointer that reaches AddItem comes from a real item. InsertItem does the
               // same.
               Xml(i).AddItem(&fsArgRef<TfsScriptXMLItem>(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure Clear",
             [](TSelf i, TCall) {
               Xml(i).Clear();
               return kNone;
             }),
    fsMethod(u"procedure InsertItem(Index: Integer; Item: TfsXMLItem)",
             [](TSelf i, TCall c) {
               Xml(i).InsertItem(fsInt(c, 0), &fsArgRef<TfsScriptXMLItem>(c, 1));
               return kNone;
             }),
    fsMethod(u"function Add: TfsXMLItem", [](TSelf i, TCall) { return Obj(Xml(i).Add()); }),
    fsMethod(u"function Find(const Name: String): Integer",
             [](TSelf i, TCall c) { return Int(Xml(i).Find(fsStr(c, 0))); }),
    fsMethod(u"function FindItem(const Name: String): TfsXMLItem",
             [](TSelf i, TCall c) { return Obj(Xml(i).FindItem(fsStr(c, 0))); }),
    fsMethod(u"function Root: TfsXMLItem", [](TSelf i, TCall) { return Obj(Xml(i).Root()); }),
    fsProperty(
        u"Data", u"Integer", [](TSelf i) { return Int(Xml(i).Data); },
        [](TSelf i, const Variant& v) { Xml(i).Data = v.AsInteger(); }),
    fsProperty(u"Count", u"Integer", [](TSelf i) { return Int(Xml(i).Count()); }),
    fsDefaultProperty(u"Items", u"Integer", u"TfsXMLItem",
                      [](TSelf i, TCall c) { return Obj(Xml(i).Items(fsInt(c, 0))); }),
    fsIndexProperty(
        u"Prop", u"String", u"String", [](TSelf i, TCall c) { return Variant(Xml(i).Prop(fsStr(c, 0))); },
        [](TSelf i, TCall c) {
          Xml(i).SetProp(fsStr(c, 0), fsStr(c, 1));
          return kNone;
        }),
    fsProperty(
        u"Name", u"String", [](TSelf i) { return Variant(Xml(i).Name()); },
        [](TSelf i, const Variant& v) { Xml(i).Name() = VarToStr(v); }),
    fsProperty(u"Parent", u"TfsXMLItem", [](TSelf i) { return Obj(Xml(i).Parent()); }),
    fsProperty(
        u"Text", u"String", [](TSelf i) { return Variant(Xml(i).Text()); },
        [](TSelf i, const Variant& v) { Xml(i).Text() = VarToStr(v); }),
};

// Root has no setter, so a script changes a document through the item that Root returns, or
// replaces its content by loading.
const TfsMemberDecl kXMLDocument[] = {
    fsConstructor(u"constructor Create", ObjectCreate),
    fsMethod(u"procedure SaveToStream(Stream: TStream)",
             [](TSelf i, TCall c) {
               XmlDoc(i).SaveToStream(fsArgRef<TStream>(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure LoadFromStream(Stream: TStream)",
             [](TSelf i, TCall c) {
               XmlDoc(i).LoadFromStream(fsArgRef<TStream>(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure SaveToFile(const FileName: String)",
             [](TSelf i, TCall c) {
               XmlDoc(i).SaveToFile(fsStr(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure LoadFromFile(const FileName: String)",
             [](TSelf i, TCall c) {
               XmlDoc(i).LoadFromFile(fsStr(c, 0));
               return kNone;
             }),
    fsProperty(u"Root", u"TfsXMLItem", [](TSelf i) { return Obj(XmlDoc(i).Root()); }),
};

// The fm values are meant for the Mode argument of TFileStream's constructor, which keeps only 16
// bits of it, and the soFrom values for the Origin argument of Seek.
const TfsConstDecl kConsts[] = {
    {u"fmCreate", u"Integer", fmCreate},
    {u"fmOpenRead", u"Integer", fmOpenRead},
    {u"fmOpenWrite", u"Integer", fmOpenWrite},
    {u"fmOpenReadWrite", u"Integer", fmOpenReadWrite},
    {u"fmShareExclusive", u"Integer", fmShareExclusive},
    {u"fmShareDenyWrite", u"Integer", fmShareDenyWrite},
    {u"fmShareDenyNone", u"Integer", fmShareDenyNone},
    {u"soFromBeginning", u"Integer", soFromBeginning},
    {u"soFromCurrent", u"Integer", soFromCurrent},
    {u"soFromEnd", u"Integer", soFromEnd},
};

// Each ancestor named here has its own row further up, so a class is added when its ancestor is
// already known. Keep that order when adding a row, and give an empty member list to a class that
// adds nothing, as TCollectionItem does.
const TfsClassDecl kClasses[] = {
    {&TObject::StaticClass, u"", kObject},
    {&TPersistent::StaticClass, u"TObject", kPersistent},
    {&TCollectionItem::StaticClass, u"TPersistent", {}},
    {&TCollection::StaticClass, u"TPersistent", kCollection},
    {&TList::StaticClass, u"TObject", kList},
    {&TStrings::StaticClass, u"TPersistent", kStrings},
    {&TStringList::StaticClass, u"TStrings", kStringList},
    {&TStream::StaticClass, u"TObject", kStream},
    {&TFileStream::StaticClass, u"TStream", kFileStream},
    {&TMemoryStream::StaticClass, u"TStream", kMemoryStream},
    {&TComponent::StaticClass, u"TPersistent", kComponent},
    {&TfsScriptXMLItem::StaticClass, u"TObject", kXMLItem},
    {&TfsScriptXMLDocument::StaticClass, u"TObject", kXMLDocument},
};

}  // namespace

TfsClassesRTTIFunctions::TfsClassesRTTIFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  // Constants and enumerations go in before the classes, since member declarations refer to types
  // by name; the Duplicates property, for one, is declared with the type TDuplicates.
  fsAddConsts(AScript, kConsts);
  // The names must stand in the order of the C++ enumeration, because the Duplicates property
  // passes its value as a bare number in both directions.
  AScript->AddEnum(u"TDuplicates", u"dupIgnore, dupAccept, dupError");
  AScript->AddEnum(u"TPrinterOrientation", u"poPortrait, poLandscape");
  for (const TfsClassDecl& c : kClasses) fsAddClass(AScript, c);
}

}  // namespace qd4
