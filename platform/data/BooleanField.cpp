/*
 * Maps a 16-bit stored value to a boolean and to a pair of display texts. The readers go through
 * GetValue, which tells null apart from false, and the writers end in SetAsBoolean or Clear.
 * SetDisplayValues splits the pair that AsString shows and SetAsString matches against.
 */
#include "platform/data/BooleanField.h"

#include <algorithm>

#include "platform/classes/Published.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/Collation.h"

namespace qd4 {

using namespace dbconsts;

QD4_IMPLEMENT_CLASS(TBooleanField, TField) {
  r.AddProperty(Published(u"DisplayValues", &TBooleanField::DisplayValues, &TBooleanField::SetDisplayValues));
}

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner), FTrueText(STextTrue), FFalseText(STextFalse) {
  SetDataType(ftBoolean);
}

void TBooleanField::SetDisplayValues(const UnicodeString& Value) {
  FDisplayValues = Value;
  FTrueText = STextTrue;
  FFalseText = STextFalse;
  if (!Value.empty()) {
    // The first semicolon splits: "Yes;No" gives p = 3 and the texts "Yes" and "No". Without one,
    // the whole value is the true text and the false text is empty.
    const size_t p = Value.find(u';');
    FTrueText = Value.substr(0, p);
    FFalseText = p == UnicodeString::npos ? UnicodeString() : Value.substr(p + 1);
  }
}

bool TBooleanField::GetValue(bool& Value) const {
  int16_t v = 0;
  if (!GetData(&v)) return false;
  Value = v != 0;
  return true;
}

// A null reads as false; b is not looked at unless GetValue has set it.
bool TBooleanField::AsBoolean() const {
  bool b;
  return GetValue(b) && b;
}

void TBooleanField::SetAsBoolean(bool Value) {
  const int16_t v = Value ? -1 : 0;
  SetData(&v);
}

Variant TBooleanField::AsVariant() const {
  bool b;
  if (!GetValue(b)) return Null();
  return Variant(b);
}

void TBooleanField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty()) Clear();
  else SetAsBoolean(Value.AsBoolean());
}

UnicodeString TBooleanField::AsString() const {
  bool b;
  if (!GetValue(b)) return {};
  return b ? FTrueText : FFalseText;
}

void TBooleanField::SetAsString(const UnicodeString& Value) {
  if (Value.empty()) {
    // An empty text stands for the value whose display text is empty, false being tried first; if
    // neither is empty, the field becomes null.
    if (FFalseText.empty()) SetAsBoolean(false);
    else if (FTrueText.empty()) SetAsBoolean(true);
    else Clear();
    return;
  }
  auto prefixOf = [&](const UnicodeString& text) {
    return Value.size() <= text.size() && AnsiSameText(Value, UnicodeStringView(text).substr(0, Value.size()));
  };
  // False is tried first, so with "On;Off" the text "O", a prefix of both, gives false.
  if (prefixOf(FFalseText)) SetAsBoolean(false);
  else if (prefixOf(FTrueText)) SetAsBoolean(true);
  else DatabaseErrorFmt(SInvalidBoolValue, {Value, DisplayName()});
}

int TBooleanField::DefaultDisplayWidth() const { return int(std::max(FTrueText.size(), FFalseText.size())); }

}  // namespace qd4
