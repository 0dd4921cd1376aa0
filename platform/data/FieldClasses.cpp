/*
 * Maps a field type to the two things needed to set up a field for it: the class that represents
 * it and the byte size of its native buffer. Both answers come from switches over the same type
 * list, the class one being read through a table built on first use. A type missing from the
 * switches gets a null class and a size of -1, so a new type has to be added to both.
 */
#include "platform/data/FieldClasses.h"

#include <array>

namespace qd4 {

namespace {

// Several types may share one class, so the class alone does not tell the type; TBlobField, for
// one, stands for six of them.
TClass ClassOfType(TFieldType Type) {
  switch (Type) {
    case ftString:
    case ftFixedChar: return TStringField::StaticClass();
    case ftWideString:
    case ftFixedWideChar: return TWideStringField::StaticClass();
    case ftGuid: return TGuidField::StaticClass();
    case ftSmallint: return TSmallintField::StaticClass();
    case ftShortint: return TShortintField::StaticClass();
    case ftInteger: return TIntegerField::StaticClass();
    case ftWord: return TWordField::StaticClass();
    case ftByte: return TByteField::StaticClass();
    case ftAutoInc: return TAutoIncField::StaticClass();
    case ftLongWord: return TLongWordField::StaticClass();
    case ftLargeint: return TLargeintField::StaticClass();
    case ftFloat: return TFloatField::StaticClass();
    case ftCurrency: return TCurrencyField::StaticClass();
    case ftSingle: return TSingleField::StaticClass();
    case ftExtended: return TExtendedField::StaticClass();
    case ftBCD: return TBCDField::StaticClass();
    case ftBoolean: return TBooleanField::StaticClass();
    case ftDate: return TDateField::StaticClass();
    case ftTime: return TTimeField::StaticClass();
    case ftDateTime: return TDateTimeField::StaticClass();
    case ftTimeStamp: return TSQLTimeStampField::StaticClass();
    case ftBytes: return TBytesField::StaticClass();
    case ftVarBytes: return TVarBytesField::StaticClass();
    case ftBlob:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob: return TBlobField::StaticClass();
    case ftMemo:
    case ftOraClob: return TMemoField::StaticClass();
    case ftWideMemo: return TWideMemoField::StaticClass();
    case ftGraphic: return TGraphicField::StaticClass();
    case ftVariant: return TVariantField::StaticClass();
    default: return nullptr;
  }
}

}  // namespace

TClass DefaultFieldClass(TFieldType Type) {
  // Found once: a dataset asks for each of its default fields at every open.
  static const auto kClasses = [] {
    // The table ends at ftSingle. A type numbered above it gets nullptr even if the switch names
    // it, so the bound must grow along with the enumeration.
    std::array<TClass, ftSingle + 1> t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = ClassOfType(TFieldType(i));
    return t;
  }();
  return size_t(Type) < kClasses.size() ? kClasses[Type] : nullptr;
}

// Size counts characters for texts and bytes for binary types, and the fixed-size types ignore it.
// Texts get room for one more character: Size 20 needs 21 bytes as ftString and 42 as
// ftWideString.
int NativeDataSize(TFieldType Type, int Size) {
  switch (Type) {
    case ftString:
    case ftFixedChar:
    case ftGuid: return Size + 1;
    case ftWideString:
    case ftFixedWideChar: return 2 * (Size + 1);
    case ftShortint:
    case ftByte: return 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean: return 2;
    case ftInteger:
    case ftAutoInc:
    case ftLongWord:
    case ftSingle:
    case ftDate:
    case ftTime: return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftDateTime: return 8;
    case ftExtended: return 10;
    case ftTimeStamp: return 16;
    case ftBCD: return 34;
    case ftBytes: return Size;
    case ftVarBytes: return Size + 2;
    case ftVariant: return int(sizeof(Variant));
    // BLOB types answer 0 because their content is read through a stream and not a record buffer;
    // -1 marks a type with no native form here, so callers must tell the two apart before using
    // the result as a length.
    default: return TField::IsBlobFieldType(Type) ? 0 : -1;
  }
}

}  // namespace qd4
