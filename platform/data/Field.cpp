#include "platform/data/Field.h"

namespace qd4 {

int64_t TField::AsLargeInt() const { return IsNull() ? 0 : AsVariant().AsInt64(); }

int32_t TField::AsInteger() const { return IsNull() ? 0 : AsVariant().AsInteger(); }

UnicodeString TField::AsWideString() const { return IsNull() ? UnicodeString() : AsVariant().AsString(); }

void TField::Assign(const TField& Source) {
  if (Source.IsNull())
    Clear();
  else
    SetAsVariant(Source.AsVariant());
}

}  // namespace qd4
