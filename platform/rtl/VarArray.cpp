/*
 * Creates, indexes and resizes the arrays a Variant can hold. The elements of all dimensions lie
 * in one flat vector, and Offset turns an index list into a position in it for reading and writing
 * alike. The free functions reach the array inside a Variant through ArrayOf to read and
 * MutableArrayOf to change it.
 */
#include "platform/rtl/VarArray.h"

#include "platform/rtl/Exceptions.h"

namespace qd4 {

namespace {

// Guards against a script asking for more memory than any real array needs.
constexpr uint64_t MaxElements = uint64_t(1) << 28;

[[noreturn]] void BadIndex() { throw EVariantBadIndexError(u"Variant or safe array index out of bounds"); }
[[noreturn]] void CreateError() { throw EVariantArrayCreateError(u"Error creating variant or safe array"); }
[[noreturn]] void NotAnArray() { throw EVariantNotAnArrayError(u"Variant is not an array"); }

bool IsElementType(TVarType t) {
  return (t >= varSmallint && t <= varUnknown) || (t >= varShortInt && t <= varUInt64) || t == varString ||
         t == varUString || t == varObject;
}

// The fill value for new elements, at creation and when Redim grows the array. The default case
// converts an empty Variant to the element type.
Variant EmptyElement(TVarType t) {
  switch (t) {
    case varVariant: return Variant();
    case varDispatch:
    case varUnknown: return Variant::FromAutomation(nullptr);
    case varError: return Variant::FromError(0);
    case varObject: return Variant(static_cast<TObject*>(nullptr));
    default: return VarAsType(Variant(), t);
  }
}

uint64_t CountOf(const std::vector<TVarArray::TBound>& bounds) {
  uint64_t n = 1;
  for (const auto& b : bounds) {
    // Computed in 64 bits, since the length can exceed int32_t. High = Low - 1 gives an empty
    // dimension of length 0; anything lower is refused.
    int64_t len = int64_t(b.High) - b.Low + 1;
    if (len < 0) CreateError();
    n *= uint64_t(len);
    // Checked after each factor: n is at most 2^28 before a multiply and a length at most 2^32, so
    // the product stays within 64 bits.
    if (n > MaxElements) CreateError();
  }
  return n;
}

const TVarArray& ArrayOf(const Variant& a) {
  const TVarArray* p = a.Array();
  if (!p) NotAnArray();
  return *p;
}

TVarArray& MutableArrayOf(Variant& a) {
  TVarArray* p = a.MutableArray();
  if (!p) NotAnArray();
  return *p;
}

}  // namespace

TVarArray::TVarArray(std::vector<TBound> bounds, TVarType elemType) : FElemType(elemType), FBounds(std::move(bounds)) {
  if (!IsElementType(elemType)) throw EVariantBadVarTypeError(u"Invalid variant type");
  // CountOf would return 1 for an empty list, and Redim needs a last bound to change.
  if (FBounds.empty()) CreateError();
  FItems.assign(CountOf(FBounds), EmptyElement(elemType));
}

int32_t TVarArray::LowBound(int dim) const {
  // Dimensions count from 1, FBounds from 0.
  if (dim < 1 || dim > DimCount()) BadIndex();
  return FBounds[dim - 1].Low;
}

int32_t TVarArray::HighBound(int dim) const {
  if (dim < 1 || dim > DimCount()) BadIndex();
  return FBounds[dim - 1].High;
}

size_t TVarArray::Offset(std::span<const int32_t> idx) const {
  if (idx.size() != FBounds.size()) BadIndex();
  // The first dimension varies fastest. With bounds 0..2 and 0..3, index {1, 2} gives 1 * 1 + 2 *
  // 3 = 7.
  size_t off = 0, stride = 1;
  for (size_t d = 0; d < idx.size(); ++d) {
    const TBound& b = FBounds[d];
    if (idx[d] < b.Low || idx[d] > b.High) BadIndex();
    off += size_t(int64_t(idx[d]) - b.Low) * stride;
    stride *= size_t(int64_t(b.High) - b.Low + 1);
  }
  return off;
}

void TVarArray::RaiseBadIndex() { BadIndex(); }

const Variant& TVarArray::Get(std::span<const int32_t> idx) const { return FItems[Offset(idx)]; }

void TVarArray::Put(std::span<const int32_t> idx, const Variant& v) { PutAt(Offset(idx), v); }

void TVarArray::Redim(int32_t high) {
  std::vector<TBound> bounds = FBounds;
  // The last dimension has the largest stride, so a new high bound adds or cuts elements only at
  // the end and the others keep their offsets: 0..2 by 0..3 with high 4 grows from 12 to 15.
  // CountOf refuses a bad size before the array is touched.
  bounds.back().High = high;
  uint64_t n = CountOf(bounds);
  FItems.resize(n, EmptyElement(FElemType));
  FBounds = std::move(bounds);
}

Variant VarArrayCreate(std::span<const int32_t> bounds, TVarType elemType) {
  if (bounds.empty() || bounds.size() % 2 != 0) CreateError();
  std::vector<TVarArray::TBound> b;
  for (size_t i = 0; i < bounds.size(); i += 2) b.push_back({bounds[i], bounds[i + 1]});
  return Variant::FromArray(std::make_unique<TVarArray>(std::move(b), elemType));
}

Variant VarArrayCreate(std::initializer_list<int32_t> bounds, TVarType elemType) {
  return VarArrayCreate(std::span<const int32_t>(bounds.begin(), bounds.size()), elemType);
}

Variant VarArrayOf(std::span<const Variant> values) {
  // The limit also keeps the size within int32_t for the cast below. No values give bounds 0..-1,
  // an empty array.
  if (values.size() > MaxElements) CreateError();
  auto a = std::make_unique<TVarArray>(std::vector<TVarArray::TBound>{{0, int32_t(values.size()) - 1}}, varVariant);
  for (size_t i = 0; i < values.size(); ++i) {
    int32_t idx = int32_t(i);
    a->Put(std::span<const int32_t>(&idx, 1), values[i]);
  }
  return Variant::FromArray(std::move(a));
}

Variant VarArrayOf(std::initializer_list<Variant> values) {
  return VarArrayOf(std::span<const Variant>(values.begin(), values.size()));
}

int VarArrayDimCount(const Variant& a) {
  // Gives 0 for a Variant without an array, where the bound functions raise.
  const TVarArray* p = a.Array();
  return p ? p->DimCount() : 0;
}

int32_t VarArrayLowBound(const Variant& a, int dim) { return ArrayOf(a).LowBound(dim); }
int32_t VarArrayHighBound(const Variant& a, int dim) { return ArrayOf(a).HighBound(dim); }
void VarArrayRedim(Variant& a, int32_t highBound) { MutableArrayOf(a).Redim(highBound); }

Variant VarArrayGet(const Variant& a, std::span<const int32_t> idx) { return ArrayOf(a).Get(idx); }
Variant VarArrayGet(const Variant& a, std::initializer_list<int32_t> idx) {
  return VarArrayGet(a, std::span<const int32_t>(idx.begin(), idx.size()));
}

void VarArrayPut(Variant& a, const Variant& v, std::span<const int32_t> idx) {
  // Index check first: a bad index must not unshare a copy for nothing.
  const size_t off = ArrayOf(a).Offset(idx);
  MutableArrayOf(a).PutAt(off, v);
}
void VarArrayPut(Variant& a, const Variant& v, std::initializer_list<int32_t> idx) {
  VarArrayPut(a, v, std::span<const int32_t>(idx.begin(), idx.size()));
}

}  // namespace qd4
