/*
 * Passes the address of a Variant as the native buffer, both ways; a failed GetData reads as Null,
 * and Null or Unassigned clears.
 */
#include "platform/data/VariantField.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TVariantField, TField) {}

TVariantField::TVariantField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftVariant); }

Variant TVariantField::AsVariant() const {
  Variant v;
  if (!GetData(&v)) return Null();
  return v;
}

void TVariantField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty()) Clear();
  else SetData(&Value);
}

}  // namespace qd4
