/*
 * Binds the data set, field, field definition and parameter classes to scripts, and carries the
 * events of data sets and fields into script procedures. Members are declared in static tables
 * whose small functions cast the object, unpack the arguments and call the platform method.
 * Bookmarks have no class of their own in scripts: they travel as variant arrays of bytes, made
 * and read back by a pair of helpers. The constructor registers the enumerations, then the
 * classes, and slips the bookmark type in before the data set that needs it.
 */
#include "scriptlib/standard/fs_idbrtti.h"

#include "platform/data/BinaryFields.h"
#include "platform/data/BlobFields.h"
#include "platform/data/BooleanField.h"
#include "platform/data/DataSource.h"
#include "platform/data/DateTimeFields.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/NumericFields.h"
#include "platform/data/Params.h"
#include "platform/data/StringFields.h"
#include "platform/rtl/VarArray.h"
#include "scriptlib/standard/fs_idecls.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TfsDBRTTI, TComponent) {}

// Serves the events whose only argument is the data set. Nothing is read back, so a procedure can
// stop such an operation only by raising an exception or by calling the data set itself.
void fsDatasetNotifyEvent(TfsCustomEvent& e, TDataSet* DataSet) { e.InvokeHandler({fsObjectToValue(DataSet)}); }

void fsFilterRecordEvent(TfsCustomEvent& e, TDataSet* DataSet, bool& Accept) {
  // Accept goes in with its present value, so a procedure that never assigns it leaves the
  // decision as it was.
  e.InvokeHandler({fsObjectToValue(DataSet), Variant(Accept)});
  // Must follow the call, since the handler's parameter holds the procedure's answer only then.
  // Index 1 is Accept, after the data set at 0.
  Accept = e.Handler->GetParam(1)->Value().AsBoolean();
}

// Text works both ways while DisplayText only informs the procedure, so a change to DisplayText is
// not carried back to the field.
void fsFieldGetTextEvent(TfsCustomEvent& e, TField* Sender, UnicodeString& Text, bool DisplayText) {
  e.InvokeHandler({fsObjectToValue(Sender), Variant(Text), Variant(DisplayText)});
  // VarToStr turns whatever the procedure assigned into text, so a number put into Text arrives as
  // its digits.
  Text = VarToStr(e.Handler->GetParam(1)->Value());
}

namespace {

using namespace fsdecl;
using fsdecl::Int;  // over the run-time library's Int(Extended)

// Copies the bookmark byte by byte into a one-dimensional variant array, which the script can keep
// in an ordinary variable. A bookmark of four bytes gets the bounds 0 to 3; an empty one gets 0 to
// -1, the bounds of an array without elements.
Variant BookmarkValue(const TBookmark& b) {
  Variant a = VarArrayCreate({0, int32_t(b.size()) - 1}, varByte);
  // The cast to uint8_t keeps each element within 0 to 255, the range that BookmarkOf insists on
  // when the value comes back.
  for (size_t k = 0; k < b.size(); ++k) VarArrayPut1(a, Variant(uint8_t(b[k])), int32_t(k));
  return a;
}

// The reverse of BookmarkValue, but stricter, because a script can pass any variant here. It wants
// an array of one dimension and does not ask for a particular element type; an array without
// elements gives an empty bookmark. Whether the bytes belong to the data set at hand is not
// tested.
TBookmark BookmarkOf(const Variant& v) {
  if (!v.IsArray() || VarArrayDimCount(v) != 1) throw EVariantError(u"Invalid bookmark");
  TBookmark b;
  for (const Variant& e : v.Array()->Items()) {
    int32_t x = e.AsInteger();
    // Checked before the cast below, which would otherwise wrap silently: 300 would become 44 and
    // point to a different bookmark.
    if (x < 0 || x > 255) throw EVariantError(u"Invalid bookmark");
    b.push_back(uint8_t(x));
  }
  return b;
}

// ---- TField ----

TField& Fld(TSelf i) { return fsSelf<TField>(i); }

// Typed access converts through the variant, so a script may assign a number to AsString or a text
// to AsInteger if the variant can be converted. AsDateTime is returned with FromDate, so that the
// script receives a date and not a bare floating-point number. AsVariant and Value pass the
// variant through without conversion here. DataType, DisplayName, DisplayText, IsNull and OldValue
// have no setter.
const TfsMemberDecl kField[] = {
    fsProperty(
        u"AsBoolean", u"Boolean", [](TSelf i) { return Variant(Fld(i).AsBoolean()); },
        [](TSelf i, const Variant& v) { Fld(i).SetAsBoolean(v.AsBoolean()); }),
    fsProperty(
        u"AsCurrency", u"Currency", [](TSelf i) { return Variant(Fld(i).AsCurrency()); },
        [](TSelf i, const Variant& v) { Fld(i).SetAsCurrency(v.AsCurrency()); }),
    fsProperty(
        u"AsDateTime", u"TDateTime", [](TSelf i) { return Variant::FromDate(Fld(i).AsDateTime()); },
        [](TSelf i, const Variant& v) { Fld(i).SetAsDateTime(v.AsDateTime()); }),
    fsProperty(
        u"AsFloat", u"Double", [](TSelf i) { return Variant(Fld(i).AsFloat()); },
        [](TSelf i, const Variant& v) { Fld(i).SetAsFloat(v.AsDouble()); }),
    fsProperty(
        u"AsInteger", u"Integer", [](TSelf i) { return Variant(Fld(i).AsInteger()); },
        [](TSelf i, const Variant& v) { Fld(i).SetAsInteger(v.AsInteger()); }),
    fsProperty(
        u"AsString", u"String", [](TSelf i) { return Variant(Fld(i).AsString()); },
        [](TSelf i, const Variant& v) { Fld(i).SetAsString(VarToStr(v)); }),
    fsProperty(
        u"AsVariant", u"Variant", [](TSelf i) { return Fld(i).AsVariant(); },
        [](TSelf i, const Variant& v) { Fld(i).SetAsVariant(v); }),
    fsProperty(u"DataType", u"TFieldType", [](TSelf i) { return Int(Fld(i).DataType()); }),
    fsProperty(u"DisplayName", u"String", [](TSelf i) { return Variant(Fld(i).DisplayName()); }),
    fsProperty(u"DisplayText", u"String", [](TSelf i) { return Variant(Fld(i).DisplayText()); }),
    fsProperty(u"IsNull", u"Boolean", [](TSelf i) { return Variant(Fld(i).IsNull()); }),
    fsProperty(
        u"Size", u"Integer", [](TSelf i) { return Int(Fld(i).Size()); },
        [](TSelf i, const Variant& v) { Fld(i).SetSize(v.AsInteger()); }),
    fsProperty(
        u"Value", u"Variant", [](TSelf i) { return Fld(i).Value(); },
        [](TSelf i, const Variant& v) { Fld(i).SetValue(v); }),
    fsProperty(u"OldValue", u"Variant", [](TSelf i) { return Fld(i).OldValue(); }),
    fsEvent(u"OnGetText", fsEventClass<TfsFieldGetTextEvent>()),
};

// Fields is the default property, so a script can index the collection directly. It has no setter:
// a field is changed through the object returned, not by replacing it in the collection.
const TfsMemberDecl kFields[] = {
    fsDefaultProperty(u"Fields", u"Integer", u"TField",
                      [](TSelf i, TCall c) { return Obj(fsSelf<TFields>(i).Fields(fsInt(c, 0))); }),
};

TBlobField& Blob(TSelf i) { return fsSelf<TBlobField>(i); }

// Declared on TBlobField, which TMemoField and TGraphicField name as their ancestor, so these two
// need no table of their own.
const TfsMemberDecl kBlobField[] = {
    fsMethod(u"procedure LoadFromFile(const FileName: String)",
             [](TSelf i, TCall c) {
               Blob(i).LoadFromFile(fsStr(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure LoadFromStream(Stream: TStream)",
             [](TSelf i, TCall c) {
               Blob(i).LoadFromStream(fsArgRef<TStream>(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure SaveToFile(const FileName: String)",
             [](TSelf i, TCall c) {
               Blob(i).SaveToFile(fsStr(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure SaveToStream(Stream: TStream)",
             [](TSelf i, TCall c) {
               Blob(i).SaveToStream(fsArgRef<TStream>(c, 0));
               return kNone;
             }),
};

TFieldDefs& Defs(TSelf i) { return fsSelf<TFieldDefs>(i); }

// Scripts pass the field type as a number. The test keeps it within one byte before the cast, but
// does not ask whether the number has a name: 200 goes on to the caller, 256 throws.
TFieldType FieldTypeOf(int32_t v) {
  if (v < 0 || v > 255) throw ERangeError(u"TFieldType value out of range");
  return static_cast<TFieldType>(v);
}

const TfsMemberDecl kFieldDefs[] = {
    fsMethod(u"function AddFieldDef: TFieldDef", [](TSelf i, TCall) { return Obj(Defs(i).AddFieldDef()); }),
    fsMethod(u"function Find(const Name: string): TFieldDef",
             [](TSelf i, TCall c) { return Obj(Defs(i).Find(fsStr(c, 0))); }),
    fsMethod(u"procedure Add(const Name: string; DataType: TFieldType; Size: Word; Required: Boolean)",
             [](TSelf i, TCall c) {
               // The type is checked while the arguments are being built, so a number out of range
               // throws before Add runs and leaves the definitions unchanged.
               Defs(i).Add(fsStr(c, 0), FieldTypeOf(fsInt(c, 1)), fsInt(c, 2), fsBool(c, 3));
               return kNone;
             }),
    fsMethod(u"procedure Clear",
             [](TSelf i, TCall) {
               Defs(i).Clear();
               return kNone;
             }),
    fsMethod(u"procedure Update",
             [](TSelf i, TCall) {
               Defs(i).Update();
               return kNone;
             }),
    fsDefaultProperty(u"Items", u"Integer", u"TFieldDef",
                      [](TSelf i, TCall c) { return Obj(Defs(i).Items(fsInt(c, 0))); }),
};

// ---- TDataSet ----

TDataSet& DS(TSelf i) { return fsSelf<TDataSet>(i); }

// Turns a TDataSet method without arguments or result into a function of the shape the member
// table expects. The method is a template argument, so each use in kDataSet becomes a separate
// plain function. A method that takes arguments needs its own lambda.
template <void (TDataSet::*M)()>
Variant Run(TSelf i, TCall) {
  (DS(i).*M)();
  return kNone;
}
// The counterpart of Run for methods that answer a Boolean, such as FindNext, whose result must
// reach the script.
template <bool (TDataSet::*M)()>
Variant Ask(TSelf i, TCall) {
  return Variant((DS(i).*M)());
}

// Registered once on TDataSet, so the functions reach a concrete data set through its base class.
// Each event pairs a script name with an adapter class, and the adapter must match the event's
// arguments: OnFilterRecord has its own because of Accept, while the others share the notify
// adapter.
const TfsMemberDecl kDataSet[] = {
    fsMethod(u"procedure Open", Run<&TDataSet::Open>),
    fsMethod(u"procedure Close", Run<&TDataSet::Close>),
    fsMethod(u"procedure First", Run<&TDataSet::First>),
    fsMethod(u"procedure Last", Run<&TDataSet::Last>),
    fsMethod(u"procedure Next", Run<&TDataSet::Next>),
    fsMethod(u"procedure Prior", Run<&TDataSet::Prior>),
    fsMethod(u"procedure Cancel", Run<&TDataSet::Cancel>),
    fsMethod(u"procedure Delete", Run<&TDataSet::Delete>),
    fsMethod(u"procedure Post", Run<&TDataSet::Post>),
    fsMethod(u"procedure Append", Run<&TDataSet::Append>),
    fsMethod(u"procedure Insert", Run<&TDataSet::Insert>),
    fsMethod(u"procedure Edit", Run<&TDataSet::Edit>),
    fsMethod(u"function FieldByName(const FieldName: string): TField",
             [](TSelf i, TCall c) { return Obj(DS(i).FieldByName(fsStr(c, 0))); }),
    fsMethod(u"procedure GetFieldNames(List: TStrings)",
             [](TSelf i, TCall c) {
               DS(i).GetFieldNames(fsArgRef<TStrings>(c, 0));
               return kNone;
             }),
    fsMethod(u"function FindFirst: Boolean", Ask<&TDataSet::FindFirst>),
    fsMethod(u"function FindLast: Boolean", Ask<&TDataSet::FindLast>),
    fsMethod(u"function FindNext: Boolean", Ask<&TDataSet::FindNext>),
    fsMethod(u"function FindPrior: Boolean", Ask<&TDataSet::FindPrior>),
    fsMethod(u"procedure FreeBookmark(Bookmark: TBookmark)",
             [](TSelf i, TCall c) {
               // Called only for its check that the object is a data set; the result is dropped.
               fsSelf<TDataSet>(i);
               // There is nothing to release, because the bookmark is a variant that the script
               // holds itself. The call only tests the form of the value and lets an empty or Null
               // variant pass as no bookmark.
               if (!c.VParam(0).IsEmpty() && !c.VParam(0).IsNull()) BookmarkOf(c.VParam(0));
               return kNone;
             }),
    fsMethod(u"function GetBookmark: TBookmark", [](TSelf i, TCall) { return BookmarkValue(DS(i).GetBookmark()); }),
    fsMethod(u"procedure GotoBookmark(Bookmark: TBookmark)",
             [](TSelf i, TCall c) {
               // No exception is made for an empty or Null variant here, unlike in FreeBookmark:
               // there must be a position to go to, so BookmarkOf throws for both.
               DS(i).GotoBookmark(BookmarkOf(c.VParam(0)));
               return kNone;
             }),
    fsMethod(u"function Locate(const KeyFields: string; const KeyValues: Variant;Options: TLocateOptions): Boolean",
             [](TSelf i, TCall c) {
               // Options arrives as a number whose bits are the set's members. TLocateOptions has
               // two of them, so the mask keeps the two lowest bits: 7 becomes 3, both options.
               // FilterOptions is masked in the same way when it is written.
               return Variant(DS(i).Locate(fsStr(c, 0), c.VParam(1), TLocateOptions(fsInt(c, 2) & 3)));
             }),
    fsMethod(u"function IsEmpty: Boolean", [](TSelf i, TCall) { return Variant(DS(i).IsEmpty()); }),
    fsMethod(u"procedure EnableControls", Run<&TDataSet::EnableControls>),
    fsMethod(u"procedure DisableControls",
             [](TSelf i, TCall) {
               DS(i).DisableControls();
               // Sent as an extra step after the controls are disabled, which is why this member
               // does not use Run. In the other order the event would go out while the controls
               // are still enabled.
               DS(i).DataEvent(deLayoutChange, 0);
               return kNone;
             }),
    fsProperty(u"Bof", u"Boolean", [](TSelf i) { return Variant(DS(i).Bof()); }),
    fsProperty(u"Eof", u"Boolean", [](TSelf i) { return Variant(DS(i).Eof()); }),
    fsProperty(u"FieldCount", u"Integer", [](TSelf i) { return Int(DS(i).FieldCount()); }),
    fsProperty(u"FieldDefs", u"TFieldDefs", [](TSelf i) { return Obj(DS(i).FieldDefs()); }),
    fsProperty(u"Fields", u"TFields", [](TSelf i) { return Obj(DS(i).Fields()); }),
    fsProperty(
        u"Filter", u"string", [](TSelf i) { return Variant(DS(i).Filter()); },
        [](TSelf i, const Variant& v) { DS(i).SetFilter(VarToStr(v)); }),
    fsProperty(
        u"Filtered", u"Boolean", [](TSelf i) { return Variant(DS(i).Filtered()); },
        [](TSelf i, const Variant& v) { DS(i).SetFiltered(v.AsBoolean()); }),
    fsProperty(
        u"FilterOptions", u"TFilterOptions", [](TSelf i) { return Int(DS(i).FilterOptions()); },
        [](TSelf i, const Variant& v) { DS(i).SetFilterOptions(TFilterOptions(v.AsInteger() & 3)); }),
    fsProperty(
        u"Active", u"Boolean", [](TSelf i) { return Variant(DS(i).Active()); },
        [](TSelf i, const Variant& v) { DS(i).SetActive(v.AsBoolean()); }),
    fsEvent(u"BeforeOpen", fsEventClass<TfsDatasetNotifyEvent>()),
    fsEvent(u"AfterOpen", fsEventClass<TfsDatasetNotifyEvent>()),
    fsEvent(u"BeforeClose", fsEventClass<TfsDatasetNotifyEvent>()),
    fsEvent(u"AfterClose", fsEventClass<TfsDatasetNotifyEvent>()),
    fsEvent(u"BeforeInsert", fsEventClass<TfsDatasetNotifyEvent>()),
    fsEvent(u"AfterInsert", fsEventClass<TfsDatasetNotifyEvent>()),
    fsEvent(u"BeforeEdit", fsEventClass<TfsDatasetNotifyEvent>()),
    fsEvent(u"AfterEdit", fsEventClass<TfsDatasetNotifyEvent>()),
    fsEvent(u"BeforePost", fsEventClass<TfsDatasetNotifyEvent>()),
    fsEvent(u"AfterPost", fsEventClass<TfsDatasetNotifyEvent>()),
    fsEvent(u"BeforeCancel", fsEventClass<TfsDatasetNotifyEvent>()),
    fsEvent(u"AfterCancel", fsEventClass<TfsDatasetNotifyEvent>()),
    fsEvent(u"BeforeDelete", fsEventClass<TfsDatasetNotifyEvent>()),
    fsEvent(u"AfterDelete", fsEventClass<TfsDatasetNotifyEvent>()),
    fsEvent(u"BeforeScroll", fsEventClass<TfsDatasetNotifyEvent>()),
    fsEvent(u"AfterScroll", fsEventClass<TfsDatasetNotifyEvent>()),
    fsEvent(u"OnCalcFields", fsEventClass<TfsDatasetNotifyEvent>()),
    fsEvent(u"OnFilterRecord", fsEventClass<TfsFilterRecordEvent>()),
    fsEvent(u"OnNewRecord", fsEventClass<TfsDatasetNotifyEvent>()),
};

// ---- TParam, TParams ----

TParam& Prm(TSelf i) { return fsSelf<TParam>(i); }

// Text and AsString differ only when read: writing either one goes through SetAsString. AsDate,
// AsTime and AsDateTime all read the new value with AsDateTime, since a variant has one date type,
// and leave it to the parameter's own setter to treat it as a date, a time or both.
const TfsMemberDecl kParam[] = {
    fsMethod(u"procedure Clear",
             [](TSelf i, TCall) {
               Prm(i).Clear();
               return kNone;
             }),
    fsProperty(
        u"AsBoolean", u"Boolean", [](TSelf i) { return Variant(Prm(i).AsBoolean()); },
        [](TSelf i, const Variant& v) { Prm(i).SetAsBoolean(v.AsBoolean()); }),
    fsProperty(
        u"AsCurrency", u"Currency", [](TSelf i) { return Variant(Prm(i).AsCurrency()); },
        [](TSelf i, const Variant& v) { Prm(i).SetAsCurrency(v.AsCurrency()); }),
    fsProperty(
        u"AsDateTime", u"TDateTime", [](TSelf i) { return Variant::FromDate(Prm(i).AsDateTime()); },
        [](TSelf i, const Variant& v) { Prm(i).SetAsDateTime(v.AsDateTime()); }),
    fsProperty(
        u"AsFloat", u"Double", [](TSelf i) { return Variant(Prm(i).AsFloat()); },
        [](TSelf i, const Variant& v) { Prm(i).SetAsFloat(v.AsDouble()); }),
    fsProperty(
        u"AsInteger", u"Integer", [](TSelf i) { return Variant(Prm(i).AsInteger()); },
        [](TSelf i, const Variant& v) { Prm(i).SetAsInteger(v.AsInteger()); }),
    fsProperty(
        u"AsDate", u"TDate", [](TSelf i) { return Variant::FromDate(Prm(i).AsDate()); },
        [](TSelf i, const Variant& v) { Prm(i).SetAsDate(v.AsDateTime()); }),
    fsProperty(
        u"AsTime", u"TTime", [](TSelf i) { return Variant::FromDate(Prm(i).AsTime()); },
        [](TSelf i, const Variant& v) { Prm(i).SetAsTime(v.AsDateTime()); }),
    fsProperty(
        u"AsString", u"String", [](TSelf i) { return Variant(Prm(i).AsString()); },
        [](TSelf i, const Variant& v) { Prm(i).SetAsString(VarToStr(v)); }),
    fsProperty(
        u"Bound", u"Boolean", [](TSelf i) { return Variant(Prm(i).Bound()); },
        [](TSelf i, const Variant& v) { Prm(i).SetBound(v.AsBoolean()); }),
    fsProperty(u"IsNull", u"Boolean", [](TSelf i) { return Variant(Prm(i).IsNull()); }),
    fsProperty(
        u"Text", u"String", [](TSelf i) { return Variant(Prm(i).Text()); },
        [](TSelf i, const Variant& v) { Prm(i).SetAsString(VarToStr(v)); }),
};

TParams& Prms(TSelf i) { return fsSelf<TParams>(i); }

// The members return parameter objects, whose values are then read and written through kParam.
// Items has no setter, so a script cannot swap one parameter object for another by index.
const TfsMemberDecl kParams[] = {
    fsMethod(u"function ParamByName(const Value: string): TParam",
             [](TSelf i, TCall c) { return Obj(Prms(i).ParamByName(fsStr(c, 0))); }),
    fsMethod(u"function FindParam(const Value: string): TParam",
             [](TSelf i, TCall c) { return Obj(Prms(i).FindParam(fsStr(c, 0))); }),
    fsDefaultProperty(u"Items", u"Integer", u"TParam",
                      [](TSelf i, TCall c) { return Obj(Prms(i).Items(fsInt(c, 0))); }),
};

// Field classes follow their ancestors, as TNumericField, TIntegerField and TAutoIncField do, and
// a new one belongs below the class it names. Most rows have an empty list because the typed
// access sits on TField. TObject, TPersistent and TComponent are not in this table; the classes
// library registers them.
const TfsClassDecl kClasses[] = {
    {&TField::StaticClass, u"TComponent", kField},
    {&TFields::StaticClass, u"TObject", kFields},
    {&TStringField::StaticClass, u"TField", {}},
    {&TNumericField::StaticClass, u"TField", {}},
    {&TIntegerField::StaticClass, u"TNumericField", {}},
    {&TSmallintField::StaticClass, u"TIntegerField", {}},
    {&TWordField::StaticClass, u"TIntegerField", {}},
    {&TAutoIncField::StaticClass, u"TIntegerField", {}},
    {&TFloatField::StaticClass, u"TNumericField", {}},
    {&TCurrencyField::StaticClass, u"TFloatField", {}},
    {&TBooleanField::StaticClass, u"TField", {}},
    {&TDateTimeField::StaticClass, u"TField", {}},
    {&TDateField::StaticClass, u"TDateTimeField", {}},
    {&TTimeField::StaticClass, u"TDateTimeField", {}},
    {&TBinaryField::StaticClass, u"TField", {}},
    {&TBytesField::StaticClass, u"TBinaryField", {}},
    {&TVarBytesField::StaticClass, u"TBinaryField", {}},
    {&TBCDField::StaticClass, u"TNumericField", {}},
    {&TBlobField::StaticClass, u"TField", kBlobField},
    {&TMemoField::StaticClass, u"TBlobField", {}},
    {&TGraphicField::StaticClass, u"TBlobField", {}},
    {&TFieldDef::StaticClass, u"TPersistent", {}},
    {&TFieldDefs::StaticClass, u"TDefCollection", kFieldDefs},
    {&TDataSource::StaticClass, u"TComponent", {}},
    {&TDataSet::StaticClass, u"TComponent", kDataSet},
    {&TParam::StaticClass, u"TPersistent", kParam},
    {&TParams::StaticClass, u"TPersistent", kParams},
};

}  // namespace

TfsDBRTTIFunctions::TfsDBRTTIFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  // The names must keep the order of the C++ enumeration, because DataType returns a bare number
  // and FieldTypeOf casts one back. A name inserted in the middle would shift the meaning of those
  // after it.
  AScript->AddEnum(u"TFieldType",
                   u"ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, "
                   u"ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, "
                   u"ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString, "
                   u"ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant, "
                   u"ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd");
  AScript->AddEnum(u"TBlobStreamMode", u"bmRead, bmWrite, bmReadWrite");
  // These two are sets and not simple enumerations, since their options can be combined. A further
  // option here would also need a wider mask than the 3 used by Locate and FilterOptions.
  AScript->AddEnumSet(u"TLocateOptions", u"loCaseInsensitive, loPartialKey");
  AScript->AddEnumSet(u"TFilterOptions", u"foCaseInsensitive, foNoPartialCompare");
  AScript->AddEnum(u"TParamType", u"ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult");
  // Goes by index and not by a simple loop over the rows only to reach the same row twice, once
  // for the test and once for the registration.
  for (size_t k = 0; k < std::size(kClasses); ++k) {
    // TBookmark has to be known before TDataSet is added, because the declarations of GetBookmark,
    // GotoBookmark and FreeBookmark name it. It is a variant type, matching the byte array that
    // BookmarkValue returns. The step hangs on the TDataSet row, so removing that row would remove
    // the type as well.
    if (kClasses[k].Class == &TDataSet::StaticClass) AScript->AddType(u"TBookmark", fvtVariant);
    fsAddClass(AScript, kClasses[k]);
  }
}

}  // namespace qd4
