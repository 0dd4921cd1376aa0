// Variant arrays: values with one or more dimensions, each with its own bounds.
//
// Elements are stored first index fastest, so changing the high bound of the
// last dimension keeps every element in place (VarArrayRedim).  An array of a
// scalar element type converts what is put into it to that type; an array of
// varVariant keeps each value as it is.  New elements are the element type's
// empty value: 0, "", False, nil, or Empty for varVariant.
//
// Errors:
//   EVariantBadIndexError    "Variant or safe array index out of bounds"
//                            (an index outside its bounds, a wrong number of
//                            indexes, a dimension number outside 1..DimCount)
//   EVariantNotAnArrayError  "Variant is not an array"
//   EVariantArrayCreateError "Error creating variant or safe array"
//                            (odd bound count, high < low - 1, too many elements)
//   EVariantBadVarTypeError  "Invalid variant type" (no such element type)
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "platform/rtl/Variant.h"

namespace qd4 {

class TVarArray {
 public:
  struct TBound {
    int32_t Low;
    int32_t High;
  };

  // Raises EVariantArrayCreateError / EVariantBadVarTypeError as above.
  TVarArray(std::vector<TBound> bounds, TVarType elemType);

  TVarType ElementType() const { return FElemType; }
  int DimCount() const { return static_cast<int>(FBounds.size()); }
  // dim counts from 1.
  int32_t LowBound(int dim) const;
  int32_t HighBound(int dim) const;
  size_t ElementCount() const { return FItems.size(); }

  // idx holds one index per dimension.
  const Variant& Get(std::span<const int32_t> idx) const;
  // The storage offset of index i of a one-dimensional array; a bad index
  // or another dimension count raises EVariantBadIndexError.
  size_t Offset1(int32_t i) const {
    if (FBounds.size() != 1 || i < FBounds[0].Low || i > FBounds[0].High) RaiseBadIndex();
    return size_t(int64_t(i) - FBounds[0].Low);
  }
  // Offset1 of index (converted to Integer) into off for a one-dimensional
  // array; false, converting nothing, for another dimension count.  A bad
  // index raises EVariantBadIndexError.
  bool Offset1If(const Variant& index, size_t& off) const {
    if (FBounds.size() != 1) return false;
    const int32_t i = index.AsInteger();
    if (i < FBounds[0].Low || i > FBounds[0].High) RaiseBadIndex();
    off = size_t(int64_t(i) - FBounds[0].Low);
    return true;
  }
  void Put(std::span<const int32_t> idx, const Variant& v);
  // New high bound of the last dimension; may shrink the array to no elements.
  void Redim(int32_t high);

  // All elements in storage order.
  const std::vector<Variant>& Items() const { return FItems; }

  // Stores v, converted to the element type, at a storage offset (Offset1)
  // of storage its value owns alone (Variant::MutableArray).
  void PutAt(size_t off, const Variant& v) {
    // Convert before storing so a failed conversion leaves the element as it was.
    if (FElemType == varVariant || v.VarType() == FElemType) FItems[off] = v;
    else FItems[off] = VarAsType(v, FElemType);
  }

 private:
  friend class Variant;
  friend void VarArrayPut(Variant& a, const Variant& v, std::span<const int32_t> idx);
  friend void VarArrayPut1(Variant& a, const Variant& v, int32_t i);
  size_t Offset(std::span<const int32_t> idx) const;
  [[noreturn]] static void RaiseBadIndex();

  // The values sharing this storage (Variant's copies of an array value).
  TVarRefCount FRefs;
  // The next array waiting to be freed while another one is (Variant frees
  // arrays held in arrays one after the other, not one inside the other).
  TVarArray* FNextFree = nullptr;
  TVarType FElemType;
  std::vector<TBound> FBounds;
  std::vector<Variant> FItems;
};

inline TVarArray* Variant::MutableArray() {
  if (!IsArray()) return nullptr;
  TVarArray* p = FData.Arr();
  if (p && p->FRefs.Shared()) {
    Unshare();
    p = FData.Arr();
  }
  return p;
}

// bounds: low and high of each dimension in turn, e.g. {0, 9} or {1, 3, 0, 4}.
Variant VarArrayCreate(std::span<const int32_t> bounds, TVarType elemType);
Variant VarArrayCreate(std::initializer_list<int32_t> bounds, TVarType elemType);
// One dimension from 0, element type varVariant.
Variant VarArrayOf(std::span<const Variant> values);
Variant VarArrayOf(std::initializer_list<Variant> values);

// 0 for a value that is not an array.
int VarArrayDimCount(const Variant& a);
int32_t VarArrayLowBound(const Variant& a, int dim);
int32_t VarArrayHighBound(const Variant& a, int dim);
void VarArrayRedim(Variant& a, int32_t highBound);

Variant VarArrayGet(const Variant& a, std::span<const int32_t> idx);
Variant VarArrayGet(const Variant& a, std::initializer_list<int32_t> idx);
void VarArrayPut(Variant& a, const Variant& v, std::span<const int32_t> idx);
void VarArrayPut(Variant& a, const Variant& v, std::initializer_list<int32_t> idx);
// VarArrayPut of a one-dimensional array's element i.
inline void VarArrayPut1(Variant& a, const Variant& v, int32_t i) {
  const TVarArray* p = a.Array();
  if (!p) {
    VarArrayPut(a, v, std::span<const int32_t>(&i, 1));  // raises
    return;
  }
  // Index check first: a bad index must not unshare a copy for nothing.
  const size_t off = p->Offset1(i);
  a.MutableArray()->PutAt(off, v);
}

}  // namespace qd4
