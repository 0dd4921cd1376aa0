// TVariantField (ftVariant): a column that holds any value a script can hold
// (numbers, texts, dates, Booleans, arrays, object references) with its kind.
//
// Its native buffer is a constructed Variant (DataSize bytes): a dataset
// that holds such a column assigns the value into the caller's Variant on
// GetFieldData and copies it out of the caller's Variant on SetFieldData;
// the field never reads its buffer as bytes.  A dataset without variant
// storage never has an ftVariant definition, so the field cannot bind there
// ("Type mismatch for field ...").  Null and Unassigned are both stored as
// null.  The typed readers convert by the variant rules (Variant.h): a text
// that is no number raises the variant's cast error; a null reads as 0,
// False or the empty text.
//
// A variant column is a data field only: it cannot be calculated or a
// lookup ("Field '%s' cannot be a calculated or lookup field"), since the
// calculated-fields area is plain bytes.
#pragma once

#include "platform/data/Field.h"

namespace qd4 {

class TVariantField : public TField {
  QD4_DECLARE_CLASS(TVariantField, TField)

 public:
  explicit TVariantField(TComponent* AOwner = nullptr);

  int DataSize() const override { return int(sizeof(Variant)); }
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
};

}  // namespace qd4
