// The field of a dataset: one column value of the current record, as the
// platform's dataset interface presents it.  Only the members that the
// layers built so far use are here; concrete datasets implement them.
#pragma once

#include <memory>

#include "platform/classes/Streams.h"
#include "platform/data/FieldType.h"
#include "platform/rtl/Variant.h"

namespace qd4 {

enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

class TField {
 public:
  virtual ~TField() = default;

  virtual TFieldType DataType() const = 0;
  virtual bool IsNull() const = 0;
  // The BLOB kinds: ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle,
  // ftDBaseOle, ftTypedBinary, ftOraBlob, ftOraClob, ftWideMemo.
  bool IsBlob() const { return IsBlobFieldType(DataType()); }
  static bool IsBlobFieldType(TFieldType t) {
    return (t >= ftBlob && t <= ftTypedBinary) || t == ftOraBlob || t == ftOraClob || t == ftWideMemo;
  }

  // The value as a variant (Null for a null field); writing Null clears it.
  virtual Variant AsVariant() const = 0;
  virtual void SetAsVariant(const Variant& Value) = 0;
  // Typed forms; the defaults go through the variant.  A null field reads as
  // 0 or the empty text.
  virtual int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(int64_t Value) { SetAsVariant(Variant(static_cast<long long>(Value))); }
  virtual int32_t AsInteger() const;
  virtual UnicodeString AsWideString() const;
  virtual void SetAsWideString(const UnicodeString& Value) { SetAsVariant(Variant(Value)); }
  virtual void Clear() { SetAsVariant(Null()); }
  // The platform's field assignment: Source's value, or null.
  virtual void Assign(const TField& Source);
  // A stream over the content of a BLOB field, owned by the caller; writing
  // replaces the content.  Other fields raise EInvalidOperation.
  virtual std::unique_ptr<TStream> CreateBlobStream(TBlobStreamMode Mode) = 0;
};

}  // namespace qd4
