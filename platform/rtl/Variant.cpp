/*
 * Converts, combines and compares dynamically typed values, each a type tag plus a data block that
 * holds a plain number or points at a reference-counted box or array. Conversions mostly run
 * through NumberOf, which reduces a value to an exact 128-bit integer or a real before the
 * target's range is checked. Binary operators settle Null, arrays, errors and automation values
 * first, then pick a number class from both tags and work on the same reductions. The storage part
 * counts references and keeps a per-thread stock of freed text boxes. Object values hold only a
 * handle, so the two hook functions must be set before pointers go in or out.
 */
#include "platform/rtl/Variant.h"

#include <sanitizer/asan_interface.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/VarArray.h"

namespace qd4 {

// Reaches the storage for the array code and the operators.
struct TVariantAccess {
  using TData = Variant::TData;
  // The reference points into v and is good only while v lives unchanged.
  static const Variant::TData& Data(const Variant& v) { return v.FData; }
  // Pairs tag and data without checking them. The data must be of the form that NumberOf and
  // ToText read for that tag: int64_t for signed kinds, uint64_t for unsigned ones, double for
  // Single and Double.
  static Variant Make(TVarType t, Variant::TData d) { return Variant(t, std::move(d)); }
};

namespace {

using i128 = __int128;

// Text read by the integer rule of NumConvert, plus decimal texts of the
// full unsigned 64-bit range, which that rule leaves out.
bool TryTextToInteger(const UnicodeString& s, TVarType to, i128& out) {
  int64_t i;
  if (TryStrToInt64(s, i)) return out = i, true;
  // The longest unsigned 64-bit value, 18446744073709551615, has 20 digits, so longer text is
  // turned down before any copying.
  if (to != varUInt64 || s.empty() || s.size() > 20) return false;
  std::string a;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return false;
    a += char(c);
  }
  uint64_t u;
  auto r = std::from_chars(a.data(), a.data() + a.size(), u);
  // Twenty digits can still be too many: 99999999999999999999 makes from_chars report a range
  // error. ReadText then tries the text as a real, so an integer conversion ends in an overflow
  // error, not a type cast error.
  if (r.ec != std::errc() || r.ptr != a.data() + a.size()) return false;
  out = u;
  return true;
}

// Set with release and read with acquire, so a thread that sees a hook also sees what was written
// before it was installed. Null means no hook is installed.
std::atomic<TObjectHandleFunc> GObjectHandleFunc{nullptr};
std::atomic<TObjectResolveFunc> GObjectResolveFunc{nullptr};

[[noreturn]] void CastError(TVarType from, TVarType to) {
  throw EVariantTypeCastError(u"Could not convert variant of type (" + VarTypeAsText(from) + u") into type (" +
                              VarTypeAsText(to) + u")");
}

[[noreturn]] void ConvertOverflow(TVarType from, TVarType to) {
  throw EVariantOverflowError(u"Overflow while converting variant of type (" + VarTypeAsText(from) + u") into type (" +
                              VarTypeAsText(to) + u")");
}

[[noreturn]] void VarOverflow() { throw EVariantOverflowError(u"Variant overflow"); }
[[noreturn]] void InvalidOp() { throw EVariantInvalidOpError(u"Invalid variant operation"); }
[[noreturn]] void NoAutomation() { throw EOleError(u"Automation is not supported on this platform"); }

bool IsSignedKind(TVarType t) { return t == varShortInt || t == varSmallint || t == varInteger || t == varInt64; }
bool IsUnsignedKind(TVarType t) { return t == varByte || t == varWord || t == varLongWord || t == varUInt64; }
bool IsIntKind(TVarType t) { return IsSignedKind(t) || IsUnsignedKind(t); }
bool IsStrKind(TVarType t) { return t == varUString || t == varOleStr || t == varString; }
bool IsAutomationKind(TVarType t) { return t == varDispatch || t == varUnknown; }

// Bounds are 128 bits wide so that the Int64 minimum and the UInt64 maximum fit one type and
// compare without sign trouble.
struct TIntRange {
  i128 Min;
  i128 Max;
};

// For integer kinds only: another tag would silently get the UInt64 range.
TIntRange RangeOf(TVarType t) {
  switch (t) {
    case varShortInt: return {INT8_MIN, INT8_MAX};
    case varByte: return {0, UINT8_MAX};
    case varSmallint: return {INT16_MIN, INT16_MAX};
    case varWord: return {0, UINT16_MAX};
    case varInteger: return {INT32_MIN, INT32_MAX};
    case varLongWord: return {0, UINT32_MAX};
    case varInt64: return {INT64_MIN, INT64_MAX};
    default: return {0, UINT64_MAX};  // varUInt64
  }
}

bool Fits(i128 v, TVarType t) {
  TIntRange r = RangeOf(t);
  return v >= r.Min && v <= r.Max;
}

int32_t ObjectHandle(const TVariantAccess::TData& d) { return d.Obj().Handle; }

// Rounds to nearest, a half to even, as every float-to-integer conversion does.
bool RoundToInt128(long double d, i128& out) {
  // NaN and infinities are refused here, since casting them to an integer is undefined.
  if (!std::isfinite(d)) return false;
  // Half to even holds under the default floating-point rounding mode, which nearbyintl follows:
  // 2.5 gives 2 and 3.5 gives 4.
  long double r = std::nearbyintl(d);
  // A coarse limit of 2^64 either way, wide enough for the 64-bit kinds. The exact range of the
  // target is left to the caller, for example through Fits.
  if (r < -18446744073709551616.0L || r > 18446744073709551616.0L) return false;
  out = static_cast<i128>(r);
  return true;
}

// Divides rounding to nearest, a half to even.
i128 DivRound(i128 n, i128 d) {
  i128 q = n / d, r = n % d;
  // Compares twice the remainder with the divisor, so no fraction is needed. 25000 / 10000 has q =
  // 2 and a tie, and stays 2 because q is even; 35000 / 10000 has q = 3 and goes to 4. C++
  // division truncates toward zero, so the correction moves away from zero: -15000 / 10000 goes
  // from -1 to -2.
  i128 twice = (r < 0 ? -r : r) * 2, ad = d < 0 ? -d : d;
  bool neg = (n < 0) != (d < 0);
  if (twice > ad || (twice == ad && (q & 1))) q += neg ? -1 : 1;
  return q;
}

i128 CurrencyRounded(Currency c) { return DivRound(c.Value, Currency::CurrencyScale); }

const UnicodeString& TrueText() {
  static const UnicodeString s = u"True";
  return s;
}
const UnicodeString& FalseText() {
  static const UnicodeString s = u"False";
  return s;
}

// Leaves out untouched when the text is neither word, so callers must look at the result first.
bool TryBoolText(const UnicodeString& s, bool& out) {
  if (SameText(s, TrueText())) return out = true, true;
  if (SameText(s, FalseText())) return out = false, true;
  return false;
}

// Currency from a real, rounded to four decimals; false beyond its range.
bool RealToCurrency(long double d, Currency& out) {
  if (!std::isfinite(d)) return false;
  long double scaled = std::nearbyintl(d * Currency::CurrencyScale);
  // The upper test is >= because 2^63 itself is one more than int64_t holds, while -2^63 is a
  // valid value.
  if (scaled < -9223372036854775808.0L || scaled >= 9223372036854775808.0L) return false;
  out = Currency::FromScaled(static_cast<int64_t>(scaled));
  return true;
}

}  // namespace

// ---- Storage ------------------------------------------------------------------

namespace {

// Scripts make and drop a text box with nearly every text value, so each
// thread keeps a few freed text boxes for its next texts instead of going to
// the allocator each time.  A kept box is poisoned for the address sanitizer
// (all but its link), so a use after release is still caught.
constexpr size_t kTextBoxSize = sizeof(TVarBox<UnicodeString>);
// One free list serves both text kinds: a box given back by an AnsiString may next hold a
// UnicodeString, so size and alignment must agree.
static_assert(sizeof(TVarBox<AnsiString>) == kTextBoxSize &&
              alignof(TVarBox<AnsiString>) == alignof(TVarBox<UnicodeString>));

// The link sits in the last bytes of the box, so everything before it can be poisoned as one run
// while the list stays readable.
struct TFreeBox {
  char Unused[kTextBoxSize - sizeof(void*)];
  TFreeBox* Next;
};
static_assert(sizeof(TFreeBox) == kTextBoxSize);

// Unused: the thread has not given back a box yet. Live: the reaper will empty the list at thread
// end. Gone: it has done so, and nothing may be kept any more.
enum class TCacheState : uint8_t { Unused, Live, Gone };

struct TBoxCache {
  static constexpr int kMax = 64;
  TFreeBox* Head;
  uint8_t Count;
  TCacheState State;
};
// Constant-initialized and without a destructor, so it can still be read while other thread-local
// objects are being destroyed. State tells such late callers that the list is closed.
constinit thread_local TBoxCache GBoxCache{nullptr, 0, TCacheState::Unused};

// Frees the kept boxes when the thread ends; values dropped after that free
// their boxes directly.
struct TBoxReaper {
  // Empty on purpose: naming GBoxReaper is what makes the thread construct it and register its
  // destructor.
  void Arm() {}
  ~TBoxReaper() {
    TBoxCache& c = GBoxCache;
    // Marked before the list is emptied, so that a box given back from now on goes straight to the
    // allocator.
    c.State = TCacheState::Gone;
    while (TFreeBox* b = c.Head) {
      // The link is read after this, and the allocator must get the memory back unpoisoned.
      ASAN_UNPOISON_MEMORY_REGION(b, kTextBoxSize);
      c.Head = b->Next;
      ::operator delete(b);
    }
    c.Count = 0;
  }
};
thread_local TBoxReaper GBoxReaper;

// Returns raw memory for one text box; the caller constructs the box in it. State needs no test,
// because the list is empty both before the first GiveTextBox and after the reaper has run.
void* TakeTextBox() {
  TBoxCache& c = GBoxCache;
  TFreeBox* b = c.Head;
  if (!b) return ::operator new(kTextBoxSize);
  c.Head = b->Next;
  --c.Count;
  ASAN_UNPOISON_MEMORY_REGION(b, kTextBoxSize);
  return b;
}

// Takes raw memory whose box has already been destroyed, or was never constructed. It must come
// from TakeTextBox.
void GiveTextBox(void* p) noexcept {
  TBoxCache& c = GBoxCache;
  // The first box given back arms the reaper; without that the kept boxes would leak when the
  // thread ends.
  if (c.State == TCacheState::Unused) {
    GBoxReaper.Arm();
    c.State = TCacheState::Live;
  }
  // A full list holds 64 boxes; the next one is freed, which bounds what an idle thread keeps.
  if (c.State == TCacheState::Gone || c.Count == TBoxCache::kMax) {
    ::operator delete(p);
    return;
  }
  TFreeBox* b = static_cast<TFreeBox*>(p);
  b->Next = c.Head;
  c.Head = b;
  ++c.Count;
  ASAN_POISON_MEMORY_REGION(b, offsetof(TFreeBox, Next));
}

// An empty text gets no box: a null pointer stands for it, which spares an allocation and a
// reference count. This form takes the characters over from v.
template <typename T>
TVarBox<T>* BoxOf(T&& v) {
  if (v.empty()) return nullptr;
  return new (TakeTextBox()) TVarBox<T>{{}, std::move(v)};  // a move does not throw
}

template <typename T>
TVarBox<T>* BoxOf(const T& v) {
  if (v.empty()) return nullptr;
  void* p = TakeTextBox();
  // Copying the text may fail for lack of memory. The box memory belongs to nobody yet at that
  // point, so it is given back before the exception goes on.
  try {
    return new (p) TVarBox<T>{{}, v};
  } catch (...) {
    GiveTextBox(p);
    throw;
  }
}

// Gives up one reference and destroys the box when it was the last. Text boxes were placed in
// memory from TakeTextBox, so they are destroyed in place and handed to the cache; automation
// boxes came from plain new and must go through delete. Null is accepted, as it stands for an
// empty value.
template <typename T>
void Drop(TVarBox<T>* p) noexcept {
  if (!p || !p->Refs.Release()) return;
  if constexpr (std::is_same_v<T, UnicodeString> || std::is_same_v<T, AnsiString>) {
    p->~TVarBox<T>();
    GiveTextBox(p);
  } else {
    delete p;
  }
}

const UnicodeString GEmptyText;
const AnsiString GEmptyAnsi;
const std::shared_ptr<TAutomationObject> GNoAutomation;

}  // namespace

// The index numbers are shared with AddRef and Release: 7 is UTF-16 text, 8 AnsiString, 9 an array
// and 10 automation. A new kind of counted data must be added in both of those.
Variant::TData::TData(const UnicodeString& v) : FIndex(7) { FStr = BoxOf(v); }
Variant::TData::TData(UnicodeString&& v) : FIndex(7) { FStr = BoxOf(std::move(v)); }
// Gives a text of n characters for the caller to overwrite through the returned pointer. What the
// value held before is not released, so it must hold no reference on entry. The members are set
// only after the box exists, so a failed allocation leaves them as they were.
char16_t* Variant::TData::NewText(size_t n) {
  void* b = TakeTextBox();
  try {
    // Filled with a non-zero character, which the compiler does not make a
    // library call of.
    FStr = new (b) TVarBox<UnicodeString>{{}, UnicodeString(n, u'0')};
  } catch (...) {
    GiveTextBox(b);
    throw;
  }
  FIndex = 7;
  return FStr->Value.data();
}

Variant::TData::TData(const AnsiString& v) : FIndex(8) { FAnsi = BoxOf(v); }
Variant::TData::TData(AnsiString&& v) : FIndex(8) { FAnsi = BoxOf(std::move(v)); }
Variant::TData::TData(std::shared_ptr<TAutomationObject> v) : FIndex(10) {
  FAuto = v ? new TVarBox<std::shared_ptr<TAutomationObject>>{{}, std::move(v)} : nullptr;
}

const UnicodeString& Variant::TData::EmptyText() { return GEmptyText; }
const AnsiString& Variant::TData::EmptyAnsi() { return GEmptyAnsi; }
// A nil automation value has no box, so a shared empty pointer is returned to keep the result a
// valid reference.
const std::shared_ptr<TAutomationObject>& Variant::TData::Auto() const { return FAuto ? FAuto->Value : GNoAutomation; }

// Only for kinds that hold a pointer: the default branch takes the data for an automation box,
// which would misread a plain number.
void Variant::TData::AddRef() const noexcept {
  switch (FIndex) {
    case 7:
      if (FStr) FStr->Refs.AddRef();
      break;
    case 8:
      if (FAnsi) FAnsi->Refs.AddRef();
      break;
    case 9:
      if (FArr) FArr->FRefs.AddRef();
      break;
    default:
      if (FAuto) FAuto->Refs.AddRef();
      break;
  }
}

void Variant::TData::Release() noexcept {
  // UTF-16 texts are the most common by far: tested first.
  if (FIndex == 7) [[likely]] {
    Drop(FStr);
    return;
  }
  switch (FIndex) {
    case 8: Drop(FAnsi); break;
    case 9: DropArr(FArr); break;
    default: Drop(FAuto); break;
  }
}

// The reference to o is taken before this one is dropped: o may live inside
// what this value holds (an element of its array), or be this value.
void Variant::TData::AssignFrom(const TData& o) noexcept {
  TData copy(o);
  MoveFrom(copy);
}

// Takes o's data without touching any count. A counted o is emptied first and keeps its index with
// a null pointer, which Release accepts. This order also makes moving a value onto itself
// harmless: the bits are saved, the release finds null, and the bits are put back.
void Variant::TData::MoveFrom(TData& o) noexcept {
  const uint8_t index = o.FIndex;
  const uint64_t bits = o.FBits;
  if (!Plain(index)) o.FBits = 0;
  if (!Plain(FIndex)) Release();
  FIndex = index;
  FBits = bits;
}

void Variant::TData::DropArr(TVarArray* a) noexcept {
  if (!a || !a->FRefs.Release()) return;
  // A script may nest arrays in arrays to any depth: an array whose last
  // value goes while another array is being freed waits in a list, so that
  // freeing never recurses.
  thread_local TVarArray* tWaiting = nullptr;
  thread_local bool tFreeing = false;
  if (tFreeing) {
    a->FNextFree = tWaiting;
    tWaiting = a;
    return;
  }
  // Deleting a destroys its elements, and each nested array that loses its last reference there
  // comes back into DropArr and is queued.
  tFreeing = true;
  delete a;
  while (TVarArray* w = tWaiting) {
    // Unlinked before the delete, because destroying w may push further arrays onto the same list.
    tWaiting = w->FNextFree;
    delete w;
  }
  tFreeing = false;
}

// Takes over a reference the caller already holds and adds none. The new array is in place before
// the old one is dropped.
void Variant::TData::SetArr(TVarArray* a) noexcept {
  TVarArray* old = FArr;
  FArr = a;
  DropArr(old);
}

void SetObjectHandleFunc(TObjectHandleFunc f) { GObjectHandleFunc.store(f, std::memory_order_release); }
void SetObjectResolveFunc(TObjectResolveFunc f) { GObjectResolveFunc.store(f, std::memory_order_release); }

// Without a handle hook a pointer that is not nil cannot be stored and raises a cast error. Nil
// needs no hook and still gives the type Object, not Empty.
Variant::Variant(TObject* v) : FData(TObjectRef{}), FType(varObject) {
  if (!v) return;
  TObjectHandleFunc f = GObjectHandleFunc.load(std::memory_order_acquire);
  if (!f) CastError(varObject, varObject);
  FData = TObjectRef{f(v)};
}

Variant Variant::FromObjectHandle(int32_t h) { return Variant(varObject, TObjectRef{h}); }

// ---- Construction and type tests -------------------------------------------

Variant Variant::FromDate(TDateTime v) { return Variant(varDate, TData(double(v))); }
// Kept in the 64-bit integer slot; AsError narrows it back to 32 bits.
Variant Variant::FromError(int32_t code) { return Variant(varError, TData(int64_t(code))); }
Variant Variant::FromAutomation(std::shared_ptr<TAutomationObject> v) {
  return Variant(varDispatch, TData(std::move(v)));
}

Variant Unassigned() { return Variant(); }

TVarType VarType(const Variant& v) { return v.VarType(); }
bool VarIsNull(const Variant& v) { return v.IsNull(); }
bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }
// True for Empty and for an automation value holding nil. Null and a nil object do not count as
// clear.
bool VarIsClear(const Variant& v) {
  if (v.IsEmpty()) return true;
  if (IsAutomationKind(v.VarType())) return !(TVariantAccess::Data(v)).Auto();
  return false;
}
bool VarIsOrdinal(const Variant& v) { return IsIntKind(v.VarType()) || v.VarType() == varBoolean; }
// Currency counts as a float here, although it is stored as a scaled integer. Date does not, so
// VarIsNumeric is False for dates, as it is for text that happens to hold a number.
bool VarIsFloat(const Variant& v) {
  TVarType t = v.VarType();
  return t == varSingle || t == varDouble || t == varCurrency;
}
bool VarIsNumeric(const Variant& v) { return VarIsOrdinal(v) || VarIsFloat(v); }
bool VarIsStr(const Variant& v) { return IsStrKind(v.VarType()); }
bool VarIsArray(const Variant& v) { return v.IsArray(); }
bool VarIsObject(const Variant& v) { return v.VarType() == varObject; }

// Flags come first as words, then the base type, so an array of Integer reads "Array Integer".
UnicodeString VarTypeAsText(TVarType t) {
  static const char16_t* const kNames[] = {u"Empty",    u"Null",     u"Smallint", u"Integer",  u"Single",   u"Double",
                                           u"Currency", u"Date",     u"OleStr",   u"Dispatch", u"Error",    u"Boolean",
                                           u"Variant",  u"Unknown",  u"Decimal",  u"$000F",    u"ShortInt", u"Byte",
                                           u"Word",     u"LongWord", u"Int64",    u"UInt64"};
  UnicodeString prefix;
  if (t & varByRef) prefix += u"ByRef ";
  if (t & varArray) prefix += u"Array ";
  TVarType base = t & varTypeMask;
  // The table is indexed by the type number itself, so its order must not change. It ends at
  // UInt64; the higher types are named in the switch below.
  if (base < std::size(kNames)) return prefix + kNames[base];
  switch (base) {
    case varString: return prefix + u"String";
    case varAny: return prefix + u"Any";
    case varUString: return prefix + u"UnicodeString";
    case varObject: return prefix + u"Object";
  }
  static const char16_t kHex[] = u"0123456789ABCDEF";
  UnicodeString hex = u"$0000";
  // Fills the four digits from the right, lowest four bits first: an unnamed type 0x0018 gives
  // "$0018".
  for (int i = 0; i < 4; ++i) hex[4 - i] = kHex[(base >> (4 * i)) & 0xF];
  return prefix + hex;
}

// ---- Conversion -------------------------------------------------------------

namespace {

// The text of a string-kind value.
UnicodeString TextOf(const Variant& v) {
  const auto& d = TVariantAccess::Data(v);
  return v.VarType() == varString ? AnsiToUnicode(d.Ansi()) : d.Str();
}

// The number a value stands for: an exact integer or a real.  Text reads
// through ReadText; Null, arrays and the other kinds raise.
struct TNumber {
  // Tells which of the other two fields counts; the unused one is 0.
  bool IsInt;
  i128 Int;
  long double Real;
};

// Tries the readings from the most specific to the least. For an integer target "12" stays exact,
// while "2.5" is read as a real and later rounded to 2. Date text is understood only when the
// target is a date; failing that, "1.5" is taken as a date's plain number. The words True and
// False come last and give -1 and 0. Anything else raises a cast error.
TNumber ReadText(const Variant& v, TVarType to) {
  UnicodeString s = TextOf(v);
  i128 i;
  Extended r;
  TDateTime dt;
  bool b;
  if (to == varDate && TryStrToDateTime(s, dt)) return {false, 0, dt};
  if (IsIntKind(to) && TryTextToInteger(s, to, i)) return {true, i, 0};
  if (TryStrToFloat(s, r)) return {false, 0, r};
  if (TryBoolText(s, b)) return {true, b ? -1 : 0, 0};
  CastError(v.VarType(), to);
}

// True counts as -1, Empty as 0 and an object as its handle. The target type matters only for text
// and for error messages; no range is checked here. Array tags carry an extra bit and so match no
// case, ending with Null and Error in the cast error.
TNumber NumberOf(const Variant& v, TVarType to) {
  const auto& d = TVariantAccess::Data(v);
  TVarType t = v.VarType();
  switch (t) {
    case varEmpty: return {true, 0, 0};
    case varBoolean: return {true, d.Bool() ? -1 : 0, 0};
    case varShortInt:
    case varSmallint:
    case varInteger:
    case varInt64: return {true, d.Int(), 0};
    case varByte:
    case varWord:
    case varLongWord:
    case varUInt64: return {true, d.UInt(), 0};
    case varSingle:
    case varDouble:
    case varDate: return {false, 0, d.Double()};
    case varCurrency: return {false, 0, static_cast<long double>(d.Curr().Value) / Currency::CurrencyScale};
    case varObject: return {true, ObjectHandle(d), 0};
    case varOleStr:
    case varUString:
    case varString: return ReadText(v, to);
    case varDispatch:
    case varUnknown: NoAutomation();
    default: CastError(t, to);
  }
}

// Exact integer value of v for an integer target; raises per the table.
i128 ToInt128(const Variant& v, TVarType to) {
  // Currency is rounded on its scaled integer, not through a real, so large amounts lose no
  // digits: 2.5 is held as 25000 and gives 2.
  if (v.VarType() == varCurrency) return CurrencyRounded((TVariantAccess::Data(v)).Curr());
  TNumber n = NumberOf(v, to);
  if (n.IsInt) return n.Int;
  i128 r;
  if (!RoundToInt128(n.Real, r)) ConvertOverflow(v.VarType(), to);
  return r;
}

// Adds the range check that ToInt128 leaves out. The result travels as int64_t for unsigned kinds
// too, so the largest UInt64 comes out as -1 and must be cast back to uint64_t.
int64_t ToIntKind(const Variant& v, TVarType to) {
  i128 r = ToInt128(v, to);
  // True has all bits set in an unsigned kind, so it becomes 255 as a Byte. Without this case its
  // value -1 would fail the range check, as an Integer -1 does. The text "True" gets no such
  // treatment and overflows.
  if (v.VarType() == varBoolean && IsUnsignedKind(to) && r == -1) return int64_t(RangeOf(to).Max);
  if (!Fits(r, to)) ConvertOverflow(v.VarType(), to);
  return static_cast<int64_t>(r);  // unsigned targets read it back as uint64_t
}

long double ToReal(const Variant& v, TVarType to) {
  TNumber n = NumberOf(v, to);
  return n.IsInt ? static_cast<long double>(n.Int) : n.Real;
}

// The range is tested on the long double, before narrowing. Infinities and NaN are let through, as
// they are not the outcome of an overflow here. Any target but Single, including Date, uses the
// limits of a double.
double ToDoubleKind(const Variant& v, TVarType to) {
  long double r = ToReal(v, to);
  if (to == varSingle) {
    if (std::isfinite(r) && std::fabs(r) > std::numeric_limits<float>::max()) ConvertOverflow(v.VarType(), to);
    return static_cast<float>(r);
  }
  if (std::isfinite(r) && std::fabs(r) > std::numeric_limits<double>::max()) ConvertOverflow(v.VarType(), to);
  return static_cast<double>(r);
}

Currency ToCurrencyKind(const Variant& v) {
  const auto& d = TVariantAccess::Data(v);
  TVarType t = v.VarType();
  if (t == varCurrency) return d.Curr();
  // Whole numbers are scaled in 128 bits and so stay exact. 922337203685477 still fits once
  // multiplied by 10000; 922337203685478 overflows.
  if (IsIntKind(t) || t == varBoolean || t == varEmpty || t == varObject) {
    i128 i = ToInt128(v, varCurrency);
    i128 scaled = i * Currency::CurrencyScale;
    if (scaled < INT64_MIN || scaled > INT64_MAX) ConvertOverflow(t, varCurrency);
    return Currency::FromScaled(static_cast<int64_t>(scaled));
  }
  // Text is first read directly as a currency, which avoids a detour through a real. Text that
  // fails there gets a second chance in ToReal, where "True" gives -1.
  if (IsStrKind(t)) {
    UnicodeString s = TextOf(v);
    Currency c;
    if (TryStrToCurr(s, c)) return c;
  }
  Currency c;
  if (!RealToCurrency(ToReal(v, varCurrency), c)) ConvertOverflow(t, varCurrency);
  return c;
}

// Text may be one of the two words or a number: "0" is False and "2" is True, while other text
// raises a cast error. Numbers are True when not zero.
bool ToBoolKind(const Variant& v) {
  const auto& d = TVariantAccess::Data(v);
  TVarType t = v.VarType();
  if (t == varBoolean) return d.Bool();
  if (t == varObject) return ObjectHandle(d) != 0;
  if (IsStrKind(t)) {
    bool b;
    if (TryBoolText(TextOf(v), b)) return b;
  }
  TNumber n = NumberOf(v, varBoolean);
  return n.IsInt ? n.Int != 0 : n.Real != 0;
}

UnicodeString ToText(const Variant& v, TVarType to) {
  const auto& d = TVariantAccess::Data(v);
  TVarType t = v.VarType();
  switch (t) {
    case varEmpty: return {};
    case varBoolean: return d.Bool() ? TrueText() : FalseText();
    case varShortInt:
    case varSmallint:
    case varInteger:
    case varInt64: return Int64ToStr(d.Int());
    case varByte:
    case varWord:
    case varLongWord:
    case varUInt64: return UInt64ToStr(d.UInt());
    // A Single is held as a double, so it is limited to seven digits; more would show noise such
    // as 0.100000001 for 0.1.
    case varSingle: return FloatToStrF(d.Double(), ffGeneral, 7, 0);
    case varDouble: return FloatToStr(d.Double());
    case varDate: return DateTimeToStr(d.Double());
    case varCurrency: return CurrToStr(d.Curr());
    case varObject: return Int64ToStr(ObjectHandle(d));
    case varOleStr:
    case varUString: return d.Str();
    case varString: return AnsiToUnicode(d.Ansi());
    case varDispatch:
    case varUnknown: NoAutomation();
    default: CastError(t, to);
  }
}

// The gap between Unknown and ShortInt is left out, so Decimal is refused as a target.
bool IsValidScalarType(TVarType t) {
  return t <= varUnknown || (t >= varShortInt && t <= varUInt64) || t == varString || t == varUString || t == varObject;
}

}  // namespace

// The order of the tests decides the outcome. A value already of the target type is returned
// before anything can raise, even an array or Null. Null converts to nothing else, but any other
// value may be turned into Empty or Null, which drops its content. The target is validated before
// the source, so an unknown type raises a bad-type error even for an array.
Variant VarAsType(const Variant& v, TVarType to) {
  TVarType from = v.VarType();
  if (to == from || to == varVariant) return v;
  if (from == varNull && to != varNull) CastError(from, to);
  if (to == varEmpty) return Variant();
  if (to == varNull) return Null();
  if (to & (varArray | varByRef) || !IsValidScalarType(to) || to == varAny)
    throw EVariantBadVarTypeError(u"Invalid variant type");
  if (v.IsArray()) CastError(from, to);
  // Text to text is a plain change of representation and must not pass through number reading.
  // Make is used so that OleStr and UnicodeString keep their own tags over the same kind of data.
  if (IsStrKind(from) && IsStrKind(to)) {
    if (to == varString) return Variant(v.AsAnsiString());
    return TVariantAccess::Make(to, v.AsString());
  }
  if (from == varError) CastError(from, to);
  switch (to) {
    case varShortInt:
    case varSmallint:
    case varInteger:
    case varInt64: return TVariantAccess::Make(to, ToIntKind(v, to));
    case varByte:
    case varWord:
    case varLongWord:
    // The cast selects the unsigned form of the data, which is what unsigned kinds are read from
    // later.
    case varUInt64: return TVariantAccess::Make(to, static_cast<uint64_t>(ToIntKind(v, to)));
    case varSingle:
    case varDouble: return TVariantAccess::Make(to, ToDoubleKind(v, to));
    // Passing the date type on lets text such as a written date be read by TryStrToDateTime.
    case varDate: return Variant::FromDate(ToDoubleKind(v, to));
    case varCurrency: return Variant(ToCurrencyKind(v));
    case varBoolean: return Variant(ToBoolKind(v));
    case varOleStr:
    case varUString: return TVariantAccess::Make(to, ToText(v, to));
    case varString: return Variant(UnicodeToAnsi(ToText(v, to)));
    case varError: CastError(from, to);
    case varDispatch:
    case varUnknown: NoAutomation();
    case varObject:
      // Only nil has an object form without the handle table of the layer above.
      if (from == varEmpty) return Variant(static_cast<TObject*>(nullptr));
      CastError(from, to);
    default: throw EVariantBadVarTypeError(u"Invalid variant type");
  }
}

Variant Variant::OfType(const Variant& v, TVarType t) { return VarAsType(v, t); }

// Null, arrays and errors are not tested here as in the other conversions; NumberOf raises the
// same cast error for them.
int32_t Variant::AsIntegerOther() const { return static_cast<int32_t>(ToIntKind(*this, varInteger)); }
int64_t Variant::AsInt64Other() const {
  if (FType == varNull || IsArray() || FType == varError) CastError(FType, varInt64);
  return ToIntKind(*this, varInt64);
}
uint64_t Variant::AsUInt64() const {
  if (FType == varNull || IsArray() || FType == varError) CastError(FType, varUInt64);
  return static_cast<uint64_t>(ToIntKind(*this, varUInt64));
}
double Variant::AsDouble() const {
  if (FType == varDouble) return FData.Double();
  if (FType == varNull || IsArray() || FType == varError) CastError(FType, varDouble);
  return ToDoubleKind(*this, varDouble);
}
Currency Variant::AsCurrency() const {
  if (FType == varNull || IsArray() || FType == varError) CastError(FType, varCurrency);
  return ToCurrencyKind(*this);
}
TDateTime Variant::AsDateTime() const {
  if (FType == varNull || IsArray() || FType == varError) CastError(FType, varDate);
  return ToDoubleKind(*this, varDate);
}
bool Variant::AsBooleanOther() const {
  if (FType == varNull || IsArray() || FType == varError) CastError(FType, varBoolean);
  return ToBoolKind(*this);
}
UnicodeString Variant::AsString() const {
  if (FType == varUString || FType == varOleStr) return FData.Str();
  if (FType == varNull || IsArray() || FType == varError) CastError(FType, varUString);
  return ToText(*this, varUString);
}
AnsiString Variant::AsAnsiString() const {
  if (FType == varString) return FData.Ansi();
  if (FType == varNull || IsArray() || FType == varError) CastError(FType, varString);
  return UnicodeToAnsi(ToText(*this, varString));
}
// Empty and handle 0 both mean nil and need no resolver. For other handles the hook must be
// installed, or the call raises a cast error.
TObject* Variant::AsObject() const {
  if (FType == varEmpty) return nullptr;
  if (FType != varObject) CastError(FType, varObject);
  int32_t h = FData.Obj().Handle;
  if (h == 0) return nullptr;
  TObjectResolveFunc f = GObjectResolveFunc.load(std::memory_order_acquire);
  if (!f) CastError(FType, varObject);
  return f(h);
}
int32_t Variant::AsObjectHandle() const {
  if (FType == varObject) return FData.Obj().Handle;
  if (FType == varEmpty) return 0;
  CastError(FType, varObject);
}
int32_t Variant::AsError() const {
  if (FType == varError) return static_cast<int32_t>(FData.Int());
  CastError(FType, varError);
}
const std::shared_ptr<TAutomationObject>& Variant::AsAutomation() const {
  if (IsAutomationKind(FType)) return FData.Auto();
  CastError(FType, varDispatch);
}

UnicodeString VarToStr(const Variant& v) { return VarToStrDef(v, UnicodeString()); }
// Only Null is replaced by def. Empty gives an empty text, and other values convert as in
// AsString, with the same errors.
UnicodeString VarToStrDef(const Variant& v, const UnicodeString& def) {
  if (v.IsNull()) return def;
  return v.AsString();
}
TDateTime VarToDateTime(const Variant& v) { return v.AsDateTime(); }
Variant VarFromDateTime(TDateTime v) { return Variant::FromDate(v); }

// ---- Arithmetic ---------------------------------------------------------------

namespace {

// Number classes of the arithmetic table, in promotion order.
enum class TNumClass { Int, Single, Double, Curr, Date };

// Text takes part in arithmetic as a Double. Boolean, Empty and objects count as integers, since
// NumberOf gives whole numbers for them.
TNumClass ClassOf(TVarType t) {
  switch (t) {
    case varSingle: return TNumClass::Single;
    case varDouble: return TNumClass::Double;
    case varCurrency: return TNumClass::Curr;
    case varDate: return TNumClass::Date;
    default: return IsStrKind(t) ? TNumClass::Double : TNumClass::Int;
  }
}

// The integer kind of a value in integer arithmetic.
TVarType IntKindOf(TVarType t) { return IsIntKind(t) ? t : varInteger; }

// The kind the result should have before its size is looked at. UInt64 survives only against
// another unsigned kind; against a signed one the result is Int64. LongWord also leads to Int64,
// because its values may not fit an Integer. Byte with Word gives Integer.
TVarType IntResultKind(TVarType a, TVarType b) {
  a = IntKindOf(a);
  b = IntKindOf(b);
  if ((a == varUInt64 && IsUnsignedKind(b)) || (b == varUInt64 && IsUnsignedKind(a))) return varUInt64;
  if (a == varInt64 || b == varInt64 || a == varUInt64 || b == varUInt64 || a == varLongWord || b == varLongWord)
    return varInt64;
  return varInteger;
}

// Tries the wanted kind, then Int64, then raises. Integer 2147483647 + 1 becomes an Int64, and
// UInt64 3 - 5 becomes Int64 -2. A result above the Int64 range is kept only when UInt64 was the
// wanted kind.
Variant FitInt(i128 r, TVarType kind) {
  if (kind == varInteger && Fits(r, varInteger)) return TVariantAccess::Make(varInteger, int64_t(r));
  if (kind == varUInt64 && Fits(r, varUInt64)) return TVariantAccess::Make(varUInt64, uint64_t(r));
  if (Fits(r, varInt64)) return TVariantAccess::Make(varInt64, int64_t(r));
  VarOverflow();
}

// The integer of a value in integer-only operations (div, mod, bits, shifts).
struct TIntOperand {
  i128 Value;
  TVarType Kind;
};

// Integers keep their own kind. Other values are rounded and take the smaller of Integer and Int64
// that holds them: 2.5 gives Integer 2, and 3000000000.0 gives an Int64. That kind later sets the
// width of a shift.
TIntOperand IntOperand(const Variant& v) {
  TVarType t = v.VarType();
  i128 r = ToInt128(v, IsIntKind(t) ? t : varInt64);
  if (IsIntKind(t)) return {r, t};
  if (!Fits(r, varInt64)) ConvertOverflow(t, varInt64);
  return {r, Fits(r, varInteger) ? varInteger : varInt64};
}

void CheckOperand(TVarType t) {
  if (t & varArray) InvalidOp();
  if (IsAutomationKind(t)) NoAutomation();
  if (t == varError) InvalidOp();
}

// A NaN result raises whatever the operands were. An infinite result is an overflow only when both
// operands were finite. The test against the largest double is needed because the sum was made in
// long double, which can have a wider range.
double CheckedReal(long double r, bool operandsFinite) {
  if (std::isnan(r)) throw EInvalidOp(u"Invalid floating point operation");
  if (operandsFinite && (std::isinf(r) || std::fabs(r) > std::numeric_limits<double>::max()))
    throw EOverflow(u"Floating point overflow");
  return static_cast<double>(r);
}

Variant IntegerOnlyOp(const Variant& a, const Variant& b, TVarOp op) {
  TIntOperand x = IntOperand(a), y = IntOperand(b);
  switch (op) {
    case TVarOp::IntDivide:
    case TVarOp::Modulus: {
      if (y.Value == 0) throw EDivByZero(u"Division by zero");
      // In 128 bits the smallest Int64 divided by -1 does not trap; FitInt then raises the
      // overflow. The remainder takes the sign of the dividend: -7 mod 3 is -1.
      i128 r = op == TVarOp::IntDivide ? x.Value / y.Value : x.Value % y.Value;
      return FitInt(r, IntResultKind(x.Kind, y.Kind));
    }
    case TVarOp::ShiftLeft:
    case TVarOp::ShiftRight: {
      bool wide = x.Kind == varInt64 || x.Kind == varUInt64;
      // Only the left operand sets the width, and the count wraps to it: an Integer 1 shifted left
      // by 33 moves by 1 and gives 2. The mask also keeps the C++ shift defined for negative or
      // large counts.
      unsigned count = static_cast<unsigned>(static_cast<uint64_t>(y.Value) & (wide ? 63 : 31));
      if (wide) {
        uint64_t u = static_cast<uint64_t>(x.Value);
        u = op == TVarOp::ShiftLeft ? u << count : u >> count;
        return TVariantAccess::Make(varInt64, static_cast<int64_t>(u));
      }
      // Works on the low 32 bits without sign, so a right shift brings in zeros: -1 shifted right
      // by 28 gives 15. The result is a signed Integer even for a LongWord operand.
      uint32_t u = static_cast<uint32_t>(static_cast<uint64_t>(x.Value));
      u = op == TVarOp::ShiftLeft ? u << count : u >> count;
      return TVariantAccess::Make(varInteger, int64_t(static_cast<int32_t>(u)));
    }
    default: {
      TVarType kind = IntResultKind(x.Kind, y.Kind);
      // Bits of 64-bit two's complement: an unsigned 64-bit pattern is taken as is.
      uint64_t p = static_cast<uint64_t>(x.Value), q = static_cast<uint64_t>(y.Value);
      uint64_t r = op == TVarOp::And ? (p & q) : op == TVarOp::Or ? (p | q) : (p ^ q);
      if (kind == varUInt64) return TVariantAccess::Make(varUInt64, r);
      // Smaller operands were sign-extended to 64 bits, so the low 32 bits hold the answer: -1 xor
      // 1 gives -2.
      if (kind == varInteger) return TVariantAccess::Make(varInteger, int64_t(static_cast<int32_t>(r)));
      return TVariantAccess::Make(varInt64, static_cast<int64_t>(r));
    }
  }
}

Variant StringConcat(const Variant& a, const Variant& b) {
  // The result stays an AnsiString only if no UTF-16 text takes part; Empty adds nothing and does
  // not change the kind.
  if ((a.VarType() == varString || a.IsEmpty()) && (b.VarType() == varString || b.IsEmpty()) &&
      !(a.IsEmpty() && b.IsEmpty()))
    return Variant(a.AsAnsiString() + b.AsAnsiString());
  return Variant(a.AsString() + b.AsString());
}

// Text next to a number is not joined but added: "2" + 3 is the Double 5.
bool ConcatenatesAsText(TVarType a, TVarType b) {
  return (IsStrKind(a) && (IsStrKind(b) || b == varEmpty)) || (IsStrKind(b) && a == varEmpty);
}

// Boolean against Boolean or text is a logical operation. Against a number it works on bits, where
// True is -1: True and 6 gives 6.
bool LogicalOperands(TVarType a, TVarType b) {
  return (a == varBoolean && (b == varBoolean || IsStrKind(b))) || (b == varBoolean && IsStrKind(a));
}

i128 ScaledCurrency(const Variant& v) {
  if (v.VarType() == varCurrency) return (TVariantAccess::Data(v)).Curr().Value;
  return ToInt128(v, varCurrency) * Currency::CurrencyScale;
}

Variant CurrencyResult(i128 scaled) {
  if (scaled < INT64_MIN || scaled > INT64_MAX) VarOverflow();
  return Variant(Currency::FromScaled(static_cast<int64_t>(scaled)));
}

Variant CurrencyOp(const Variant& a, const Variant& b, TVarOp op, TNumClass ca, TNumClass cb) {
  // Integers and currencies are computed on scaled integers without rounding in between. A float,
  // a date or text on either side forces the route through reals below.
  bool exact = (ca == TNumClass::Int || ca == TNumClass::Curr) && (cb == TNumClass::Int || cb == TNumClass::Curr);
  if (exact) {
    i128 x = ScaledCurrency(a), y = ScaledCurrency(b), r;
    switch (op) {
      case TVarOp::Add: return CurrencyResult(x + y);
      case TVarOp::Subtract: return CurrencyResult(x - y);
      case TVarOp::Multiply:
        // Both factors carry the scale, so one is divided out again: 1.5 * 2.25 is 15000 * 22500 =
        // 337500000, then 33750, which is 3.375. A scaled UInt64 can reach about 1.8e23, so the
        // product may exceed even 128 bits.
        if (__builtin_mul_overflow(x, y, &r)) VarOverflow();
        return CurrencyResult(DivRound(r, Currency::CurrencyScale));
      default:  // Divide
        if (y == 0) throw EZeroDivide(u"Floating point division by zero");
        // The dividend is scaled once more because dividing cancels the scale: 10 / 3 is
        // 1000000000 / 30000, rounded to 33333, which is 3.3333.
        if (__builtin_mul_overflow(x, i128(Currency::CurrencyScale), &r)) VarOverflow();
        return CurrencyResult(DivRound(r, y));
    }
  }
  long double x = ToReal(a, varCurrency), y = ToReal(b, varCurrency), r = 0;
  switch (op) {
    case TVarOp::Add: r = x + y; break;
    case TVarOp::Subtract: r = x - y; break;
    case TVarOp::Multiply: r = x * y; break;
    default:
      if (y == 0) throw EZeroDivide(u"Floating point division by zero");
      r = x / y;
  }
  Currency c;
  // This also catches NaN and infinities, which are reported as a variant overflow.
  if (!RealToCurrency(r, c)) VarOverflow();
  return Variant(c);
}

Variant IntegerArith(const Variant& a, const Variant& b, TVarOp op) {
  i128 x = ToInt128(a, varInt64), y = ToInt128(b, varInt64), r;
  TVarType kind = IntResultKind(a.VarType(), b.VarType());
  switch (op) {
    case TVarOp::Add: r = x + y; break;
    case TVarOp::Subtract: r = x - y; break;
    default:
      // A sum of two 64-bit values always fits 128 bits, but the product of two large UInt64
      // values may not.
      if (__builtin_mul_overflow(x, y, &r)) VarOverflow();
  }
  return FitInt(r, kind);
}

Variant RealArith(const Variant& a, const Variant& b, TVarOp op, TVarType kind) {
  long double x = ToReal(a, varDouble), y = ToReal(b, varDouble), r;
  switch (op) {
    case TVarOp::Add: r = x + y; break;
    case TVarOp::Subtract: r = x - y; break;
    case TVarOp::Multiply: r = x * y; break;
    default:
      if (y == 0) {
        // Zero or NaN divided by zero has no meaning and is an invalid operation; any other
        // dividend is a division by zero.
        if (x == 0 || std::isnan(x)) throw EInvalidOp(u"Invalid floating point operation");
        throw EZeroDivide(u"Floating point division by zero");
      }
      r = x / y;
  }
  bool finite = std::isfinite(x) && std::isfinite(y);
  double d = CheckedReal(r, finite);
  if (kind == varSingle) {
    // The sum may fit a double and still be too large for a Single, as 3e38 + 3e38 is.
    if (finite && std::fabs(d) > std::numeric_limits<float>::max()) throw EOverflow(u"Floating point overflow");
    return Variant(static_cast<float>(d));
  }
  if (kind == varDate) return Variant::FromDate(d);
  return Variant(d);
}

}  // namespace

Variant VarBinaryOpOther(const Variant& a, const Variant& b, TVarOp op) {
  TVarType ta = a.VarType(), tb = b.VarType();
  // Two Integers, the common case of scripts: the general rules give an
  // Integer when the result fits, else an Int64.
  if (ta == varInteger && tb == varInteger) {
    // Widened to 64 bits, where no result of these five operations can overflow; even -2147483648
    // div -1 fits.
    const int64_t x = a.AsInteger(), y = b.AsInteger();
    int64_t r;
    bool done = true;
    switch (op) {
      case TVarOp::Add: r = x + y; break;
      case TVarOp::Subtract: r = x - y; break;
      case TVarOp::Multiply: r = x * y; break;
      case TVarOp::IntDivide:
      case TVarOp::Modulus:
        if (y == 0) throw EDivByZero(u"Division by zero");
        r = op == TVarOp::IntDivide ? x / y : x % y;
        break;
      default:
        // Division, bit operations and shifts have their own result rules and go on to the general
        // part.
        done = false;
        r = 0;
        break;
    }
    if (done) {
      if (r >= INT32_MIN && r <= INT32_MAX) return Variant(static_cast<int32_t>(r));
      return Variant(static_cast<long long>(r));
    }
  }
  if (ta == varNull || tb == varNull) {
    // Null makes the result Null, even for a division by zero, but an array, error or automation
    // value on the other side still raises.
    CheckOperand(ta == varNull ? tb : ta);
    return Null();
  }
  CheckOperand(ta);
  CheckOperand(tb);
  switch (op) {
    case TVarOp::And:
    case TVarOp::Or:
    case TVarOp::Xor:
      if (LogicalOperands(ta, tb)) {
        bool x = a.AsBoolean(), y = b.AsBoolean();
        return Variant(op == TVarOp::And ? (x && y) : op == TVarOp::Or ? (x || y) : (x != y));
      }
      return IntegerOnlyOp(a, b, op);
    case TVarOp::IntDivide:
    case TVarOp::Modulus:
    case TVarOp::ShiftLeft:
    case TVarOp::ShiftRight: return IntegerOnlyOp(a, b, op);
    case TVarOp::Add:
      if (ConcatenatesAsText(ta, tb)) return StringConcat(a, b);
      break;
    default: break;
  }
  TNumClass ca = ClassOf(ta), cb = ClassOf(tb);
  // Relies on the declaration order of TNumClass: the later class wins, so Currency with Double is
  // computed as Currency, and a Date wins over all.
  TNumClass c = ca > cb ? ca : cb;
  // Single stays Single only against Single.
  if (c == TNumClass::Single && ca != cb) c = TNumClass::Double;
  // Division leaves the integers: 7 / 2 is the Double 3.5. Currency is kept only when it is the
  // dividend; an Integer divided by a Currency gives a Double.
  if (op == TVarOp::Divide) {
    if (ca == TNumClass::Curr) return CurrencyOp(a, b, op, ca, cb);
    return RealArith(a, b, op, varDouble);
  }
  switch (c) {
    case TNumClass::Int: return IntegerArith(a, b, op);
    case TNumClass::Single: return RealArith(a, b, op, varSingle);
    case TNumClass::Double: return RealArith(a, b, op, varDouble);
    case TNumClass::Curr: return CurrencyOp(a, b, op, ca, cb);
    case TNumClass::Date: {
      // The distance between two dates is a number of days, not a date, and a product is no date
      // either. A date plus or minus a number stays a date.
      bool dateDiff = op == TVarOp::Subtract && ca == TNumClass::Date && cb == TNumClass::Date;
      return RealArith(a, b, op, op == TVarOp::Multiply || dateDiff ? varDouble : varDate);
    }
  }
  InvalidOp();
}

Variant VarNot(const Variant& v) {
  TVarType t = v.VarType();
  if (t == varNull) return v;
  CheckOperand(t);
  const auto& d = TVariantAccess::Data(v);
  if (t == varBoolean) return Variant(!d.Bool());
  if (IsSignedKind(t)) return TVariantAccess::Make(t, ~d.Int());
  // Inverting sets the bits above a narrow kind as well; the mask removes them, so that not of
  // Byte 5 is 250.
  if (IsUnsignedKind(t)) return TVariantAccess::Make(t, ~d.UInt() & uint64_t(RangeOf(t).Max));
  if (IsStrKind(t)) {
    bool b;
    if (TryBoolText(v.AsString(), b)) return Variant(!b);
  }
  // Other text and numbers are inverted as rounded integers: "5" gives -6, and Empty gives -1.
  TIntOperand x = IntOperand(v);
  return FitInt(~x.Value, x.Kind);
}

Variant VarNeg(const Variant& v) {
  TVarType t = v.VarType();
  if (t == varNull) return v;
  CheckOperand(t);
  const auto& d = TVariantAccess::Data(v);
  switch (t) {
    case varSingle: return Variant(static_cast<float>(-d.Double()));
    case varDouble: return Variant(-d.Double());
    case varDate: return Variant::FromDate(-d.Double());
    case varCurrency: {
      int64_t c = d.Curr().Value;
      // The smallest value has no positive counterpart in 64 bits.
      if (c == INT64_MIN) VarOverflow();
      return Variant(Currency::FromScaled(-c));
    }
    default: break;
  }
  if (IsStrKind(t)) return Variant(-v.AsDouble());
  i128 x = ToInt128(v, varInt64);
  // Negating in 128 bits cannot overflow, and FitInt widens where needed: the smallest Integer
  // becomes the Int64 2147483648. The smallest Int64, or a UInt64 above 2^63, raises. A Boolean is
  // taken as a number, so True gives Integer 1.
  return FitInt(-x, t == varInt64 || t == varUInt64 || t == varLongWord ? varInt64 : varInteger);
}

// ---- Comparison -------------------------------------------------------------

namespace {

template <typename T>
TVariantRelationship Relate(const T& x, const T& y) {
  if (x == y) return vrEqual;
  return x < y ? vrLessThan : vrGreaterThan;
}

TVariantRelationship RelateReal(long double x, long double y) {
  // NaN is neither equal, less nor greater; without this test Relate would call it greater.
  if (std::isnan(x) || std::isnan(y)) return vrNotEqual;
  return Relate(x, y);
}

void CheckComparable(TVarType t) {
  if (t & varArray) InvalidOp();
  if (IsAutomationKind(t)) NoAutomation();
  if (t == varError) InvalidOp();
}

}  // namespace

TVariantRelationship VarCompareValueOther(const Variant& a, const Variant& b) {
  TVarType ta = a.VarType(), tb = b.VarType();
  if (ta == varInteger && tb == varInteger) {
    const int32_t x = a.AsInteger(), y = b.AsInteger();
    return x == y ? vrEqual : x < y ? vrLessThan : vrGreaterThan;
  }
  // Null equals Null and sorts below everything else. This comes before the checks, so comparing
  // Null with an array gives an answer instead of raising.
  if (ta == varNull || tb == varNull) {
    if (ta == tb) return vrEqual;
    return ta == varNull ? vrLessThan : vrGreaterThan;
  }
  CheckComparable(ta);
  CheckComparable(tb);
  if (ta == varEmpty && tb == varEmpty) return vrEqual;
  const auto& da = TVariantAccess::Data(a);
  const auto& db = TVariantAccess::Data(b);
  if (ta == varObject && tb == varObject) {
    return Relate(ObjectHandle(da), ObjectHandle(db));
  }
  // Empty behaves as an empty text against text, so it equals "".
  bool sa = IsStrKind(ta) || ta == varEmpty, sb = IsStrKind(tb) || tb == varEmpty;
  if (sa && sb) return Relate(AnsiCompareStr(a.AsString(), b.AsString()), 0);
  // Compared as Booleans, so False is below True. As numbers True would be -1 and come out lower.
  if (ta == varBoolean && tb == varBoolean) return Relate(da.Bool(), db.Bool());
  if ((ta == varBoolean && (IsStrKind(tb) || tb == varEmpty)) ||
      (tb == varBoolean && (IsStrKind(ta) || ta == varEmpty)))
    return Relate(a.AsBoolean(), b.AsBoolean());
  TNumClass ca = ClassOf(ta), cb = ClassOf(tb);
  // Exact in 128 bits, so a large UInt64 compares rightly with a negative Int64. A Boolean against
  // a number counts as -1 or 0, so True does not equal 1.
  if (ca == TNumClass::Int && cb == TNumClass::Int && !IsStrKind(ta) && !IsStrKind(tb))
    return Relate(ToInt128(a, varInt64), ToInt128(b, varInt64));
  // Both sides are brought to the currency scale, which avoids fractions: 2.5 against 2 is 25000
  // against 20000.
  if ((ca == TNumClass::Curr || ca == TNumClass::Int) && (cb == TNumClass::Curr || cb == TNumClass::Int) &&
      !IsStrKind(ta) && !IsStrKind(tb))
    return Relate(ScaledCurrency(a), ScaledCurrency(b));
  // A string against a date reads as a date-time text.
  TVarType as = (ta == varDate || tb == varDate) ? varDate : varDouble;
  // Text against a number is compared by value, so "10" is greater than 9; text that cannot be
  // read raises a cast error.
  return RelateReal(ToReal(a, as), ToReal(b, as));
}

// ---- Array hooks --------------------------------------------------------------

void Variant::Unshare() { FData.SetArr(new TVarArray(*FData.Arr())); }

// Takes ownership of the array. The tag combines the array flag with the element type and is
// worked out first, since a is empty once release has handed the array over.
Variant Variant::FromArray(std::unique_ptr<TVarArray> a) {
  if (!a) throw EVariantInvalidArgError(u"Invalid argument");
  TVarType t = static_cast<TVarType>(varArray | a->ElementType());
  return Variant(t, Variant::TData(a.release()));
}

}  // namespace qd4
