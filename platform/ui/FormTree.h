// A form stream as a tree: components with their property values, between the
// two stream forms (binary and text) and the component reader and writer.
//
// The binary codec lives here (ReadBinaryForm, WriteBinaryForm); the text codec
// in FormText.h.  Both readers accept any bytes: what is not a form raises
// EReadError with the system's message, never reads outside the data, and
// stops at the nesting limit of FormStreamFormat.h.
#pragma once

#include <vector>

#include "platform/classes/Streams.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/UString.h"
#include "platform/ui/FormStreamFormat.h"

namespace qd4 {

struct TFormValue;

// A named property value (the name may be dotted).
struct TFormProperty {
  UnicodeString Name;
  std::vector<TFormValue> Value;  // exactly one element: TFormValue is incomplete here
  const TFormValue& V() const { return Value.front(); }
};

struct TFormItem {
  bool HasOrder = false;
  int32_t Order = 0;
  std::vector<TFormProperty> Props;
};

struct TFormValue {
  TValueType Type = vaNull;
  int64_t Int = 0;                   // vaInt8..vaInt64; currency as its scaled value
  long double Float = 0;             // vaExtended, vaDouble, vaSingle, vaDate
  UnicodeString Str;                 // strings and vaIdent
  std::vector<TFormValue> List;      // vaList
  std::vector<UnicodeString> Names;  // vaSet
  TBytes Binary;                     // vaBinary
  std::vector<TFormItem> Items;      // vaCollection

  static TFormValue Integer(int64_t v);  // the smallest integer type that holds v
  static TFormValue String(UnicodeString s);
  static TFormValue Ident(UnicodeString s);
  static TFormValue Boolean(bool b) {
    TFormValue v;
    v.Type = b ? vaTrue : vaFalse;
    return v;
  }
  static TFormValue Of(TValueType t) {
    TFormValue v;
    v.Type = t;
    return v;
  }
  bool IsInteger() const { return Type == vaInt8 || Type == vaInt16 || Type == vaInt32 || Type == vaInt64; }
  bool IsString() const { return Type == vaString || Type == vaLString || Type == vaWString || Type == vaUTF8String; }
  bool IsFloat() const {
    return Type == vaExtended || Type == vaDouble || Type == vaSingle || Type == vaDate || Type == vaCurrency;
  }
  friend bool operator==(const TFormValue&, const TFormValue&);
};

struct TFormObject {
  TFilerFlags Flags = 0;
  int32_t ChildPos = 0;  // with ffChildPos
  UnicodeString ClassName;
  UnicodeString Name;
  std::vector<TFormProperty> Props;
  std::vector<TFormObject> Children;

  void Add(UnicodeString name, TFormValue v) { Props.push_back({std::move(name), {std::move(v)}}); }
  // The first property of that name (ignoring case), nullptr when none.
  const TFormValue* Find(UnicodeStringView name) const;
};

bool operator==(const TFormProperty& a, const TFormProperty& b);
bool operator==(const TFormItem& a, const TFormItem& b);
bool operator==(const TFormObject& a, const TFormObject& b);

// "TPF0" and one component from the stream's position.
TFormObject ReadBinaryForm(TStream& Stream);
void WriteBinaryForm(TStream& Stream, const TFormObject& Form);

}  // namespace qd4
