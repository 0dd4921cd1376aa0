/*
 * Orders two raw engine values and reports nulls as results of their own. CompareValues and
 * CompareValuesAsInt both end in CompareSizedValues, which settles nulls first, then asks
 * GetCommonBaseFieldType for a shared type, converts the sides that differ through ConvertValue,
 * and finally switches on that type. Each side travels in a TSide, which points either at the
 * caller's data or at a converted block it frees itself. Text goes to the collation routines,
 * while numbers, dates and logicals are copied out and compared by value.
 */
#include "db/core/ABSCompare.h"

#include <cstring>

#include "db/core/ABSConverts.h"
#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/core/ABSSQLTypes.h"

namespace qd4 {

namespace {

// A side converted to the comparison type, released on every path.
struct TSide {
  // The data to compare: the caller's pointer, or the same block as Owned after a conversion.
  const void* P;
  void* Owned = nullptr;
  ~TSide() {
    if (Owned) EngineMemoryManager().FreeMem(Owned);
  }
};

// Needs only operator<. A floating NaN is neither lower nor greater, so it comes out as cmprEqual.
template <class T>
TABSCompareResult Order(T a, T b) {
  return a < b ? cmprLower : b < a ? cmprGreater : cmprEqual;
}

// A collation answer (1 less, 2 equal, 3 greater) as a comparison result.
TABSCompareResult FromAnswer(int r) {
  return r == CSTR_LESS_THAN ? cmprLower : r == CSTR_EQUAL ? cmprEqual : cmprGreater;
}

// Copies the bytes out instead of casting the pointer, so the raw value may lie at any alignment.
template <class T>
T Get(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

TABSCompareResult CompareValues(const void* Value1, const void* Value2, TABSBaseFieldType Type1,
                                TABSBaseFieldType Type2, bool IsNull1, bool IsNull2, int32_t Length,
                                bool CaseInsensitive, TLCID Locale) {
  return CompareSizedValues(Value1, -1, Value2, -1, Type1, Type2, IsNull1, IsNull2, Length, CaseInsensitive, Locale);
}

TABSCompareResult CompareSizedValues(const void* Value1, int32_t Size1, const void* Value2, int32_t Size2,
                                     TABSBaseFieldType Type1, TABSBaseFieldType Type2, bool IsNull1, bool IsNull2,
                                     int32_t Length, bool CaseInsensitive, TLCID Locale) {
  // Nulls are decided before types and pointers are looked at, so a null side may carry a nil
  // pointer or an incompatible type without raising an error.
  if (IsNull1 || IsNull2) return IsNull1 && IsNull2 ? cmprBothNull : IsNull1 ? cmprLeftNull : cmprRightNull;
  TABSBaseFieldType c = Type1;
  TSide a{Value1}, b{Value2};
  // Equal types skip the lookup, which is how two bftBytes values reach the switch:
  // GetCommonBaseFieldType would answer bftUnknown for them. CLOBs enter even when equal, because
  // their data has no terminator and must first become ordinary text.
  if (Type1 != Type2 || Type1 == bftClob || Type1 == bftWideClob) {
    c = GetCommonBaseFieldType(Type1, Type2, true);
    if (c == bftUnknown)
      throw EABSException(ABSErr::CannotCompareIncompatibleDataTypes,
                          {BaseFieldTypeToSQLName(Type1), BaseFieldTypeToSQLName(Type2)});
    int32_t n;
    // Only a side whose type differs is converted: for a 16-bit against a 32-bit integer, just the
    // 16-bit side gets a new block. A nil pointer is left alone here and reported by the check
    // below. If the second conversion throws, the destructor of a still frees the first block.
    if (Type1 != c && Value1) a.P = a.Owned = ConvertValue(Value1, Size1, Type1, c, n);
    if (Type2 != c && Value2) b.P = b.Owned = ConvertValue(Value2, Size2, Type2, c, n);
  }
  if (!a.P || !b.P) throw EABSException(ABSErr::ValueIsNullCompareSizedValues);
  uint32_t flags = SORT_STRINGSORT | (CaseInsensitive ? NORM_IGNORECASE : 0);
  switch (c) {
    case bftChar:
    case bftVarchar:
    case bftBytes: {
      int r = ZEVCompareStringA(Locale, flags, static_cast<const char*>(a.P), Length, static_cast<const char*>(b.P),
                                Length);
      // Checked before mapping, since FromAnswer would turn every code other than 1 and 2 into
      // cmprGreater.
      if (r >= CSTR_LESS_THAN && r <= CSTR_GREATER_THAN) return FromAnswer(r);
      throw EABSException(ABSErr::UnknownReturnCode, {r});
    }
    case bftWideChar:
    case bftWideVarchar: {
      int r = ZEVCompareStringW(LOCALE_USER_DEFAULT, flags, static_cast<const char16_t*>(a.P), Length,
                                static_cast<const char16_t*>(b.P), Length);
      if (r >= CSTR_LESS_THAN && r <= CSTR_GREATER_THAN) return FromAnswer(r);
      throw EABSException(ABSErr::UnicodeIsNotSupportedByYour);
    }
    case bftSignedInt8: return Order(Get<int8_t>(a.P), Get<int8_t>(b.P));
    case bftSignedInt16: return Order(Get<int16_t>(a.P), Get<int16_t>(b.P));
    case bftSignedInt32:
    case bftDate:
    case bftTime: return Order(Get<int32_t>(a.P), Get<int32_t>(b.P));
    case bftSignedInt64: return Order(Get<int64_t>(a.P), Get<int64_t>(b.P));
    case bftUnsignedInt8: return Order(Get<uint8_t>(a.P), Get<uint8_t>(b.P));
    case bftUnsignedInt16: return Order(Get<uint16_t>(a.P), Get<uint16_t>(b.P));
    case bftUnsignedInt32: return Order(Get<uint32_t>(a.P), Get<uint32_t>(b.P));
    case bftDateTime: {
      TABSDateTime x = Get<TABSDateTime>(a.P), y = Get<TABSDateTime>(b.P);
      // The date decides and the time only breaks ties: day 5 at time 0 is greater than day 4 at
      // any time.
      TABSCompareResult r = Order(x.Date, y.Date);
      return r != cmprEqual ? r : Order(x.Time, y.Time);
    }
    case bftSingle: return Order(Get<float>(a.P), Get<float>(b.P));
    case bftDouble:
    case bftCurrency: return Order(Get<double>(a.P), Get<double>(b.P));
    case bftExtended: return Order(ReadExtended(a.P), ReadExtended(b.P));
    // Reduced to bool first, so two non-zero values such as 1 and -1 are equal, and false sorts
    // before true.
    case bftLogical: return Order(Get<int16_t>(a.P) != 0, Get<int16_t>(b.P) != 0);
    default: throw EABSException(ABSErr::UnknownDataTypeCompareSizedValues, {BaseFieldTypeToSQLName(c)});
  }
}

int CompareValuesAsInt(const void* Value1, const void* Value2, TABSBaseFieldType Type1, TABSBaseFieldType Type2,
                       bool IsNull1, bool IsNull2, int32_t Length, bool CaseInsensitive, TLCID Locale) {
  switch (CompareValues(Value1, Value2, Type1, Type2, IsNull1, IsNull2, Length, CaseInsensitive, Locale)) {
    case cmprLower:
    case cmprLeftNull: return -1;
    case cmprGreater:
    case cmprRightNull: return 1;
    // Takes both cmprEqual and cmprBothNull.
    default: return 0;
  }
}

}  // namespace qd4
