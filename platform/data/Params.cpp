/*
 * Stores the parameters of a query with their values and turns named parameters in SQL text into
 * "?" marks. The typed setters of TParam fix the data type first and then go through SetValue,
 * which stores the variant and the bound flag; the typed getters test for null and convert that
 * same variant. TParams finds parameters by name, and its reads and writes of several values at
 * once go through ParamByName. With DoCreate, ParseSQL fills the list in the order of the marks,
 * so an item's index matches its "?".
 */
#include "platform/data/Params.h"

#include <cstring>

#include "platform/classes/Published.h"
#include "platform/data/BinaryFields.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/VarArray.h"

namespace qd4 {

using namespace dbconsts;

TFieldType VarTypeToDataType(TVarType VarType) {
  switch (VarType) {
    case varSmallint:
    case varByte: return ftSmallint;
    case varShortInt:
    case varWord:
    case varInteger: return ftInteger;
    // SetAsCurrency names ftCurrency itself, because a Currency variant on a parameter of unknown
    // type ends up as ftBCD here.
    case varCurrency: return ftBCD;
    // An unsigned 32-bit value can reach 4294967295, past the int32_t that AsInteger reads, while
    // a double holds each such value exactly.
    case varLongWord:
    case varSingle:
    case varDouble: return ftFloat;
    case varDate: return ftDateTime;
    case varBoolean: return ftBoolean;
    case varString: return ftString;
    case varUString:
    case varOleStr: return ftWideString;
    case varInt64:
    case varUInt64: return ftLargeint;
    default: return ftUnknown;
  }
}

// --- TParam ---

QD4_IMPLEMENT_CLASS(TParam, TCollectionItem) {
  r.AddProperty(Published(u"Name", &TParam::Name, &TParam::SetName));
  r.AddProperty(Published(u"DataType", &TParam::DataType, &TParam::SetDataType, tkEnumeration, u"TFieldType"));
  r.AddProperty(Published(u"ParamType", &TParam::ParamType, &TParam::SetParamType, tkEnumeration, u"TParamType"));
  r.AddProperty(NotStored(Published(u"Bound", &TParam::Bound, &TParam::SetBound)));
  r.AddProperty(Published(u"Precision", &TParam::Precision, &TParam::SetPrecision));
  r.AddProperty(Published(u"NumericScale", &TParam::NumericScale, &TParam::SetNumericScale));
  r.AddProperty(Published(u"Size", &TParam::Size, &TParam::SetSize));
  r.AddProperty(Published(u"Value", &TParam::Value, &TParam::SetValue));
  r.AddProperty(Published(u"IsNull", &TParam::IsNull, nullptr));
  // These properties and Text are views of the one variant that Value carries. Writing an As...
  // property can also change DataType; writing Text goes straight to SetValue and keeps a known
  // type.
  r.AddProperty(NotStored(Published(u"AsBoolean", &TParam::AsBoolean, &TParam::SetAsBoolean)));
  r.AddProperty(NotStored(Published(u"AsCurrency", &TParam::AsCurrency, &TParam::SetAsCurrency)));
  r.AddProperty(
      NotStored(Published(u"AsDateTime", &TParam::AsDateTime, &TParam::SetAsDateTime, tkFloat, u"TDateTime")));
  r.AddProperty(NotStored(Published(u"AsDate", &TParam::AsDate, &TParam::SetAsDate, tkFloat, u"TDate")));
  r.AddProperty(NotStored(Published(u"AsTime", &TParam::AsTime, &TParam::SetAsTime, tkFloat, u"TTime")));
  r.AddProperty(NotStored(Published(u"AsFloat", &TParam::AsFloat, &TParam::SetAsFloat)));
  r.AddProperty(NotStored(Published(u"AsInteger", &TParam::AsInteger, &TParam::SetAsInteger)));
  r.AddProperty(NotStored(Published(u"AsString", &TParam::AsString, &TParam::SetAsString)));
  r.AddProperty(NotStored(Published(u"Text", &TParam::Text, &TParam::SetText)));
}

void TParam::SetValue(const Variant& Value) {
  // An empty variant unbinds the parameter, while Null counts as a given value and binds it. Both
  // leave the parameter null, since empty is stored as Null below.
  FBound = !Value.IsEmpty();
  // A known type wins over the variant's kind: a parameter set to ftSmallint stays ftSmallint
  // whatever is stored. The typed setters rely on this and set FDataType before they call
  // SetValue.
  if (FDataType == ftUnknown || FDataType == ftCursor) FDataType = VarTypeToDataType(Value.VarType());
  FData = Value.IsEmpty() ? Null() : Value;
}

bool TParam::AsBoolean() const { return !IsNull() && FData.AsBoolean(); }

void TParam::SetAsBoolean(bool Value) {
  FDataType = ftBoolean;
  SetValue(Variant(Value));
}

int32_t TParam::AsInteger() const { return IsNull() ? 0 : FData.AsInteger(); }

void TParam::SetAsInteger(int32_t Value) {
  FDataType = ftInteger;
  SetValue(Variant(int(Value)));
}

void TParam::SetAsSmallInt(int32_t Value) {
  FDataType = ftSmallint;
  SetValue(Variant(int(Value)));
}

void TParam::SetAsWord(int32_t Value) {
  FDataType = ftWord;
  SetValue(Variant(int(Value)));
}

int64_t TParam::AsLargeInt() const { return IsNull() ? 0 : FData.AsInt64(); }

void TParam::SetAsLargeInt(int64_t Value) {
  FDataType = ftLargeint;
  SetValue(Variant(static_cast<long long>(Value)));
}

double TParam::AsFloat() const { return IsNull() ? 0 : FData.AsDouble(); }

void TParam::SetAsFloat(double Value) {
  FDataType = ftFloat;
  SetValue(Variant(Value));
}

Currency TParam::AsCurrency() const { return IsNull() ? Currency{} : FData.AsCurrency(); }

void TParam::SetAsCurrency(Currency Value) {
  FDataType = ftCurrency;
  SetValue(Variant(Value));
}

void TParam::SetAsBCD(Currency Value) {
  FDataType = ftBCD;
  SetValue(Variant(Value));
}

// AsDate and AsTime read through here as well, so they answer the whole stored value, not just its
// date or time part.
TDateTime TParam::AsDateTime() const { return IsNull() ? 0 : VarToDateTime(FData); }

void TParam::SetAsDateTime(TDateTime Value) {
  FDataType = ftDateTime;
  SetValue(Variant::FromDate(Value));
}

void TParam::SetAsDate(TDateTime Value) {
  // A date variant alone would give a parameter of unknown type ftDateTime, so the narrower type
  // has to be in place before SetValue runs.
  FDataType = ftDate;
  SetValue(Variant::FromDate(Value));
}

void TParam::SetAsTime(TDateTime Value) {
  FDataType = ftTime;
  SetValue(Variant::FromDate(Value));
}

UnicodeString TParam::AsString() const { return IsNull() ? UnicodeString() : VarToStr(FData); }

void TParam::SetAsString(const UnicodeString& Value) {
  // A fixed-width parameter keeps its type; any other type, even a numeric one, becomes ftString.
  if (FDataType != ftFixedChar) FDataType = ftString;
  SetValue(Variant(Value));
}

void TParam::SetAsWideString(const UnicodeString& Value) {
  FDataType = ftWideString;
  SetValue(Variant(Value));
}

void TParam::SetAsMemo(const UnicodeString& Value) {
  FDataType = ftMemo;
  SetValue(Variant(Value));
}

void TParam::SetAsWideMemo(const UnicodeString& Value) {
  FDataType = ftWideMemo;
  SetValue(Variant(Value));
}

TBytes TParam::AsBlob() const {
  if (IsNull()) return {};
  return VariantToBytes(FData);
}

void TParam::SetAsBlob(const TBytes& Value) {
  // Pointer and length are passed together, so zero bytes inside the data do not cut it short.
  SetAsBlob(AnsiString(reinterpret_cast<const char*>(Value.data()), Value.size()));
}

void TParam::SetAsBlob(const AnsiString& Value) {
  FDataType = ftBlob;
  SetValue(Variant(Value));
}

AnsiString TParam::AsAnsiString() const {
  if (IsNull()) return {};
  // An ANSI value is handed back as its own bytes; a trip through Unicode could change bytes that
  // the code page does not map. Other kinds are turned into text first.
  return FData.VarType() == varString ? FData.AsAnsiString() : UnicodeToAnsi(VarToStr(FData));
}

// FBound is left as it was, unlike SetValue with an empty variant, which resets it.
void TParam::Clear() { FData = Null(); }

void TParam::LoadFromStream(TStream& Stream, TFieldType BlobType) {
  // The read starts at the beginning wherever the stream stood, and the buffer is sized for the
  // whole stream.
  Stream.SetPosition(0);
  AnsiString bytes(size_t(Stream.Size()), '\0');
  if (!bytes.empty()) Stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
  if (BlobType == ftWideMemo) {
    // Two bytes make one character, so an odd last byte is dropped: 5 bytes give 2 characters, and
    // 4 bytes are copied.
    UnicodeString w(bytes.size() / 2, u'\0');
    std::memcpy(w.data(), bytes.data(), w.size() * 2);
    SetAsWideMemo(w);
  } else if (BlobType == ftMemo || BlobType == ftFmtMemo) {
    // The type is set by hand because SetAsMemo would turn ftFmtMemo into ftMemo.
    FDataType = BlobType;
    SetValue(Variant(AnsiToUnicode(bytes)));
  } else {
    FDataType = BlobType;
    SetValue(Variant(bytes));
  }
}

void TParam::AssignFieldValue(const TField& Field, const Variant& Value) {
  // The field's type is taken even when the value is null, so a null parameter still tells what it
  // would hold.
  FDataType = Field.DataType();
  if (Value.IsNull() || Value.IsEmpty()) {
    // Clear leaves FBound alone; the last line of this method sets it for null values too.
    Clear();
  } else if (Field.IsBlob() && Field.DataType() != ftMemo && Field.DataType() != ftFmtMemo &&
             Field.DataType() != ftWideMemo) {
    // Binary BLOB fields are held as raw bytes in an ANSI string. The three memo types are text
    // and keep their variant in the branch below.
    FData = Variant(AnsiString(Field.AsAnsiString()));
  } else {
    FData = Value;
  }
  FBound = true;
}

void TParam::AssignField(const TField& Field) {
  FName = Field.FieldName();
  AssignFieldValue(Field, Field.AsVariant());
}

void TParam::Assign(const TPersistent* Source) {
  if (const auto* p = dynamic_cast<const TParam*>(Source)) {
    FName = p->FName;
    FParamType = p->FParamType;
    FPrecision = p->FPrecision;
    FNumericScale = p->FNumericScale;
    FSize = p->FSize;
    // The value, its type and the bound flag are copied directly instead of through SetValue,
    // which would work out FBound anew and might derive a type.
    AssignValue(*p);
    return;
  }
  // A field is a valid source too: it gives name, type and value, while parameter type, precision,
  // scale and size stay as they were.
  if (const auto* f = dynamic_cast<const TField*>(Source)) {
    AssignField(*f);
    return;
  }
  TCollectionItem::Assign(Source);
}

void TParam::AssignValue(const TParam& Source) {
  FDataType = Source.FDataType;
  FData = Source.FData;
  FBound = Source.FBound;
}

bool TParam::IsEqual(const TParam& Other) const {
  // Names are compared exactly here, though FindParam ignores case. Precision, scale and size take
  // no part in the comparison.
  if (FName != Other.FName || FDataType != Other.FDataType || FParamType != Other.FParamType ||
      FBound != Other.FBound || IsNull() != Other.IsNull())
    return false;
  // The test above made sure both sides agree on being null, so there is no data left to compare.
  if (IsNull()) return true;
  try {
    // The kinds must match first, so an integer 1 and a text "1" differ without any conversion
    // being tried.
    return FData.VarType() == Other.FData.VarType() && FData == Other.FData;
  } catch (const Exception&) {
    return false;  // values without an order (arrays)
  }
}

// --- TParams ---

QD4_IMPLEMENT_CLASS(TParams, TCollection) { r.AddProperty(Published(u"Count", &TParams::Count, nullptr)); }

TParam* TParams::CreateParam(TFieldType FldType, const UnicodeString& ParamName, TParamType ParamType) {
  TParam* p = AddParameter();
  p->SetName(ParamName);
  p->SetDataType(FldType);
  p->SetParamType(ParamType);
  return p;
}

TParam* TParams::FindParam(UnicodeStringView Value) const {
  // Names may repeat, as ParseSQL adds an item for each occurrence. The lowest index then answers,
  // and later items of that name are reached by index.
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->Name(), Value)) return Items(i);
  return nullptr;
}

TParam* TParams::ParamByName(UnicodeStringView Value) const {
  TParam* p = FindParam(Value);
  // The owner goes along with the error only if it is a dataset; otherwise the cast gives nullptr.
  if (!p) DatabaseErrorFmt(SParameterNotFound, {Value}, dynamic_cast<TDataSet*>(Owner()));
  return p;
}

void TParams::GetParamList(std::vector<TParam*>& List, const UnicodeString& ParamNames) const {
  for (const UnicodeString& n : SplitFieldNames(ParamNames)) List.push_back(ParamByName(n));
}

void TParams::AssignValues(const TParams& Source) {
  // Names that this list lacks are skipped. A match takes over everything Assign copies, including
  // parameter type, size and the source's spelling of the name.
  for (int i = 0; i < Source.Count(); ++i)
    if (TParam* p = FindParam(Source[i]->Name())) p->Assign(Source[i]);
}

bool TParams::IsEqual(const TParams& Other) const {
  if (Count() != Other.Count()) return false;
  // Items are compared by position, so the same parameters in another order are not equal.
  for (int i = 0; i < Count(); ++i)
    if (!Items(i)->IsEqual(*Other[i])) return false;
  return true;
}

Variant TParams::ParamValues(const UnicodeString& ParamName) const {
  if (ParamName.find(u';') == UnicodeString::npos) return ParamByName(ParamName)->Value();
  std::vector<TParam*> list;
  GetParamList(list, ParamName);
  // The array is zero-based with one element for each name: "A;B" gives the bounds 0 to 1, with
  // A's value at 0.
  Variant r = VarArrayCreate({0, int32_t(list.size()) - 1}, varVariant);
  for (size_t i = 0; i < list.size(); ++i) VarArrayPut1(r, list[i]->Value(), int32_t(i));
  return r;
}

void TParams::SetParamValues(const UnicodeString& ParamName, const Variant& Value) {
  if (ParamName.find(u';') == UnicodeString::npos) {
    ParamByName(ParamName)->SetValue(Value);
    return;
  }
  std::vector<TParam*> list;
  // All names are looked up before the first value is set, so an unknown name raises with the
  // parameters unchanged. Value is then read as an array with indexes from 0.
  GetParamList(list, ParamName);
  for (size_t i = 0; i < list.size(); ++i) list[i]->SetValue(VarArrayGet(Value, {int32_t(i)}));
}

namespace {

bool IsLiteralChar(char16_t c) { return c == u'\'' || c == u'"' || c == u'`'; }

bool IsNameDelimiter(char16_t c) {
  return c == u' ' || c == u',' || c == u';' || c == u')' || c == u'\r' || c == u'\n' || c == u'\t';
}

// The name without a quote at its start and one at its end.
UnicodeString StripLiterals(UnicodeStringView s) {
  if (!s.empty() && IsLiteralChar(s.front())) s.remove_prefix(1);
  // Emptiness is tested again because a lone quote is already used up by the step above.
  if (!s.empty() && IsLiteralChar(s.back())) s.remove_suffix(1);
  return UnicodeString(s);
}

}  // namespace

UnicodeString TParams::ParseSQL(const UnicodeString& SQL, bool DoCreate) {
  UnicodeString r = SQL;
  // Without DoCreate only the text is rewritten, and the existing parameters keep their values.
  if (DoCreate) Clear();
  bool literal = false;
  size_t i = 0;
  // Reading past the end answers zero, which lets the loops look one character ahead and stop
  // without separate bounds checks.
  auto at = [&](size_t k) -> char16_t { return k < r.size() ? r[k] : u'\0'; };
  for (;;) {
    char16_t c = at(i);
    // A colon inside a literal is plain text, so '12:30' passes unchanged.
    if (c == u':' && !literal && at(i + 1) != u':') {
      const size_t start = i;
      bool embedded = false;
      // Delimiters count only outside quotes, so :"my name" is read as one name despite its blank.
      while (c != u'\0' && (literal || !IsNameDelimiter(c))) {
        c = at(++i);
        if (IsLiteralChar(c)) {
          literal = !literal;
          // Only a quote directly after the colon marks the whole name as quoted and has
          // StripLiterals remove the quotes.
          if (i == start + 1) embedded = true;
        }
      }
      UnicodeString name = r.substr(start + 1, i - start - 1);
      if (embedded) name = StripLiterals(name);
      if (DoCreate) AddParameter()->SetName(name);
      // The text shrinks here, so the position must be set back. In ":id, :n" the name ends at 3;
      // after the replacement the text is "?, :n" and the scan goes on from 1, the comma.
      r.replace(start, i - start, u"?");
      // The character after the name (a delimiter or the end) is passed over.
      i = start + 1;
    } else if (c == u':' && !literal) {
      // The first colon of "::" is removed and the step at the loop's end passes the second, so
      // "a::b" becomes "a:b" and no parameter starts at b.
      r.erase(i, 1);
    } else if (IsLiteralChar(c)) {
      literal = !literal;
    }
    if (c == u'\0') break;
    ++i;
  }
  return r;
}

void TParams::Assign(const TPersistent* Source) {
  if (const auto* p = dynamic_cast<const TParams*>(Source)) {
    BeginUpdate();
    Clear();
    // Each item is a new one owned by this list; only contents are copied from the source.
    for (int i = 0; i < p->Count(); ++i) AddParameter()->Assign((*p)[i]);
    EndUpdate();
    return;
  }
  TCollection::Assign(Source);
}

}  // namespace qd4
