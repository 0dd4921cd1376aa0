// Variant: the script value.
//
// A Variant is a tagged value: empty, Null, Boolean, a signed or unsigned
// integer of 8 to 64 bits, single or double floating, currency, date, string
// (UTF-16, or the one-byte ANSI kind), object reference, automation interface,
// error code, or an array of values (VarArray.h).  Copies are values: copying
// an array variant and changing one copy leaves the other alone.  A value is
// 16 bytes; texts, arrays and interfaces are shared by the copies of a value
// until one of them is changed, so copying one only counts a reference.
//
// Failures raise EVariantError descendants (Exceptions.h) with these messages:
//   EVariantTypeCastError  "Could not convert variant of type (%s) into type (%s)"
//   EVariantOverflowError  "Overflow while converting variant of type (%s) into type (%s)"
//                          "Variant overflow" (integer arithmetic beyond 64 bits)
//   EVariantInvalidOpError "Invalid variant operation"
//   EVariantBadVarTypeError "Invalid variant type"
//   EOleError              "Automation is not supported on this platform"
// and the arithmetic errors EDivByZero "Division by zero", EZeroDivide
// "Floating point division by zero", EOverflow "Floating point overflow",
// EInvalidOp "Invalid floating point operation".
//
// Type names in messages (VarTypeAsText):
//   0 Empty  1 Null  2 Smallint  3 Integer  4 Single  5 Double  6 Currency
//   7 Date  8 OleStr  9 Dispatch  10 Error  11 Boolean  12 Variant  13 Unknown
//   16 ShortInt  17 Byte  18 Word  19 LongWord  20 Int64  21 UInt64
//   256 String  257 Any  258 UnicodeString  varObject Object
//   an array: "Array " + element name; by-reference: "ByRef " + name.
//
// ---- Conversion (VarAsType and the As... accessors) -------------------------
// Target: integer kinds (ShortInt .. UInt64)
//   Empty -> 0;  Null -> cast error;  Boolean -> -1 / 0 (True in an unsigned
//   kind is all bits set);  integers -> range-checked;  Single, Double, Date,
//   Currency -> rounded to nearest, a half to even, then range-checked;
//   string -> decimal or hexadecimal ("$1F", "0x1F") integer text, else a
//   floating text (rounded), else "True"/"False" (any case) -> -1 / 0, else
//   cast error;  object -> its handle (see SetObjectHandleFunc), nil -> 0.
//   Out of range -> overflow error.
// Target: Single, Double, Date
//   Empty -> 0;  Boolean -> -1 / 0;  integers, currency -> the number;
//   string -> floating text with the format settings' decimal separator
//   (Date: a date-time text first), else "True"/"False", else cast error;
//   Single out of its range -> overflow error.
// Target: Currency
//   as Double, rounded to four decimals (a half to even); beyond
//   +-922337203685477.5807 -> overflow error; string -> currency text.
// Target: Boolean
//   Empty -> False;  numbers -> value <> 0;  string -> "True"/"False" (any
//   case), else a number text <> 0, else cast error;  object -> not nil.
// Target: OleStr, UnicodeString, String
//   Empty -> "";  Boolean -> "True"/"False";  integers -> decimal;
//   Double -> FloatToStr;  Single -> general format with its own 7
//   significant digits (0.1 stays "0,1");  Currency -> CurrToStr;  Date ->
//   DateTimeToStr;  object -> its handle in decimal;  String (ANSI) <->
//   UnicodeString through the process code page.
// Target: Empty / Null -> Unassigned() / Null();  Variant -> unchanged.
// From Null to anything but Null or Variant: cast error, e.g.
//   "Could not convert variant of type (Null) into type (Integer)".
// From an array, Error, Dispatch, Unknown: cast error (Dispatch and Unknown
//   raise EOleError, since reading their value would call into automation).
//
// ---- Arithmetic (+ - * / div mod) ------------------------------------------
// 1. Null on either side -> Null.
// 2. Array or Error kind on either side -> invalid operation; Dispatch or
//    Unknown -> EOleError.
// 3. + of two strings (or a string and Empty) concatenates; the result is
//    String (ANSI) when no side is UnicodeString or OleStr, else UnicodeString.
// 4. Otherwise each side becomes a number class:
//      Empty, Boolean (-1/0), integers, object (handle) -> I
//      Single -> S   Double -> D   Currency -> C   Date -> T
//      string -> D (a text that is no number: cast error into Double)
//    Result kind of + - * by classes (symmetric):
//          | I    S    D    C    T
//       ---+------------------------
//        I | int  D    D    C    T
//        S |      S    D    C    T
//        D |           D    C    T
//        C |                C    T
//        T |                     T   (T - T is Double; T * x is Double)
//    "int" (both I): UInt64 when one side is UInt64 and the other unsigned
//    (Byte, Word, LongWord, UInt64); Int64 when one side is Int64, UInt64 or
//    LongWord; Integer otherwise.  An Integer result that does not fit widens
//    to Int64; an Int64 or UInt64 result that does not fit raises
//    "Variant overflow".
//    / is Double, except Currency / number, which is Currency.
//    div, mod: both sides become integers (floats rounded); kind as "int";
//    a zero divisor raises EDivByZero.  mod takes the dividend's sign.
//    Floating results: x / 0 raises EZeroDivide, 0 / 0 EInvalidOp, an
//    infinite result of finite operands EOverflow.
// ---- Logical and bit operators (and or xor not shl shr) --------------------
//    Null on either side -> Null.  and/or/xor of two Booleans, or of a
//    Boolean and a string read as Boolean: logical, Boolean.  Otherwise both
//    sides become integers: bitwise, kind as "int" above.
//    not: Boolean -> Boolean; an integer keeps its kind; Empty -> Integer -1;
//    a string reads as Boolean when it is "True"/"False", else as integer;
//    floats and currency are rounded first (not 1.5 is -3).
//    shl, shr: integers; a left side of up to 32 bits gives Integer (shifted
//    as 32 bits), else Int64 (64 bits); shr is logical; the count is taken
//    modulo the width.
//    Negation: Null -> Null;  integers -> Integer or Int64 (widened to fit);
//    Single, Double, Currency, Date keep their kind;  Empty -> Integer 0;
//    Boolean -> Integer;  string -> Double.
// ---- Comparison (= <> < > <= >=, VarCompareValue) --------------------------
//    Null: Null equals Null and is less than every other value, so
//      Null = x is False, Null <> x True, Null < x True (x not Null).
//    Empty: equals Empty; against a number it is 0, against a string "".
//    Two strings: AnsiCompareStr (case-sensitive, locale order).
//    String and number: the string becomes a number (cast error if it is
//      none); string and Date: a date; string and Boolean: a Boolean.
//    Two Booleans: False < True.  Boolean and number: -1 / 0.
//    Numbers: exact for two integers of any signedness, else as Extended.
//    Objects: the same object is equal; otherwise, and against a number,
//      the handle is compared.
//    Arrays, Error, Dispatch, Unknown: invalid operation (EOleError for the
//      automation kinds).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>

#include "platform/rtl/Types.h"
#include "platform/rtl/UString.h"

namespace qd4 {

class TObject;
class TVarArray;

using TVarType = uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varDispatch = 0x0009;
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varUnknown = 0x000D;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varUInt64 = 0x0015;
inline constexpr TVarType varStrArg = 0x0048;  // a code scripts can name; no value has it
inline constexpr TVarType varString = 0x0100;
inline constexpr TVarType varAny = 0x0101;
inline constexpr TVarType varUString = 0x0102;
// Object reference: our own kind, in the range left to custom kinds.
inline constexpr TVarType varObject = 0x010F;
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;
inline constexpr TVarType varByRef = 0x4000;

// The automation interface kind holds one of these.  No automation server
// exists on this platform, so nothing can call through it.
class TAutomationObject {
 public:
  virtual ~TAutomationObject() = default;
};

// An object value keeps the object's 32-bit handle, never its address, so a
// value that outlives its object reads as a stale handle instead of freed
// memory.  platform/classes sets both hooks once at start-up: the first turns
// a live object into its handle (ObjectToHandle fits), the second turns a
// handle back into a live object and raises for a stale one.  Without them
// only nil can be held.
using TObjectHandleFunc = int32_t (*)(const TObject*);
using TObjectResolveFunc = TObject* (*)(int32_t);
void SetObjectHandleFunc(TObjectHandleFunc f);
void SetObjectResolveFunc(TObjectResolveFunc f);

struct TObjectRef {
  int32_t Handle = 0;
  friend bool operator==(TObjectRef a, TObjectRef b) { return a.Handle == b.Handle; }
};

// The count of values sharing one text, array or interface.  Values may
// cross threads, so the count is atomic; a copy of what it counts starts a
// count of its own.
class TVarRefCount {
 public:
  TVarRefCount() noexcept = default;
  TVarRefCount(const TVarRefCount&) noexcept {}
  TVarRefCount& operator=(const TVarRefCount&) noexcept { return *this; }
  void AddRef() const noexcept { FCount.fetch_add(1, std::memory_order_relaxed); }
  // True when the caller held the last reference.  A sole holder frees
  // without the locked decrement: nobody else can be copying from it.
  bool Release() const noexcept {
    return FCount.load(std::memory_order_acquire) == 1 || FCount.fetch_sub(1, std::memory_order_acq_rel) == 1;
  }
  // Another value holds it too: a writer must first make its own copy.
  bool Shared() const noexcept { return FCount.load(std::memory_order_acquire) > 1; }

 private:
  mutable std::atomic<uint32_t> FCount{1};
};

// A text or interface that copies of a value share.
template <typename T>
struct TVarBox {
  TVarRefCount Refs;
  T Value;
};

class Variant {
 public:
  Variant() = default;  // Empty
  // Copies of numbers, Booleans and object references are two word moves,
  // of texts, arrays and interfaces a reference counted: scripts copy values
  // on every read.
  Variant(const Variant& o) = default;
  Variant(Variant&& o) = default;
  // The kind is read first: o may live inside what this value holds (an
  // element of its array), which the storage's assignment may free.
  Variant& operator=(const Variant& o) {
    const TVarType t = o.FType;
    FData = o.FData;
    FType = t;
    return *this;
  }
  Variant& operator=(Variant&& o) noexcept {
    const TVarType t = o.FType;
    FData = std::move(o.FData);
    FType = t;
    return *this;
  }
  ~Variant() = default;
  Variant(bool v) : FData(v), FType(varBoolean) {}
  Variant(signed char v) : FData(int64_t(v)), FType(varShortInt) {}
  Variant(unsigned char v) : FData(uint64_t(v)), FType(varByte) {}
  Variant(short v) : FData(int64_t(v)), FType(varSmallint) {}
  Variant(unsigned short v) : FData(uint64_t(v)), FType(varWord) {}
  Variant(int v) : FData(int64_t(v)), FType(varInteger) {}
  Variant(unsigned v) : FData(uint64_t(v)), FType(varLongWord) {}
  Variant(long v) : FData(int64_t(v)), FType(varInt64) {}
  Variant(unsigned long v) : FData(uint64_t(v)), FType(varUInt64) {}
  Variant(long long v) : FData(int64_t(v)), FType(varInt64) {}
  Variant(unsigned long long v) : FData(uint64_t(v)), FType(varUInt64) {}
  Variant(float v) : FData(double(v)), FType(varSingle) {}
  Variant(double v) : FData(v), FType(varDouble) {}
  Variant(long double v) : FData(double(v)), FType(varDouble) {}
  Variant(Currency v) : FData(v), FType(varCurrency) {}
  Variant(const UnicodeString& v) : FData(v), FType(varUString) {}
  Variant(UnicodeString&& v) : FData(std::move(v)), FType(varUString) {}
  Variant(const char16_t* v) : FData(UnicodeString(v)), FType(varUString) {}
  // A UTF-16 text of N characters made straight in its box, for the caller
  // to write through Chars before the value is read or copied (N > 0): no
  // text in between to move in and drop.
  static Variant NewText(size_t N, char16_t*& Chars) {
    Variant v(varUString, TData());
    Chars = v.FData.NewText(N);
    return v;
  }
  Variant(const AnsiString& v) : FData(v), FType(varString) {}
  // Raises EVariantTypeCastError for a non-nil object when no handle hook is set.
  Variant(TObject* v);
  // Narrow text has no known encoding here: say U8("...") or AnsiString.
  Variant(const char*) = delete;
  Variant(std::nullptr_t) = delete;
  // Any other pointer would silently become a Boolean.
  template <typename T>
  requires(!std::is_convertible_v<T*, TObject*> && !std::is_same_v<std::remove_cv_t<T>, char16_t>) Variant(T*)
  = delete;

  static Variant FromDate(TDateTime v);
  static Variant FromError(int32_t code);
  // An object value from a handle as scripts hold it; not checked until used.
  static Variant FromObjectHandle(int32_t h);
  static Variant FromAutomation(std::shared_ptr<TAutomationObject> v);
  // An array value over the given storage (see VarArray.h for the usual ways);
  // nullptr raises EVariantInvalidArgError.
  static Variant FromArray(std::unique_ptr<TVarArray> a);
  // Makes a value of kind t (a scalar code) holding v converted to it.
  static Variant OfType(const Variant& v, TVarType t);

  // Saving the values of a set of variables and putting them back (a
  // script routine's locals around a call of itself): SaveInto copies
  // *From[i] into Slots[i]; RestoreFrom moves Slots[i] back into *Into[i]
  // and leaves the slots empty (with KeepKinds, holding nothing but keeping
  // their kinds: slots that only SaveIntoFree writes again).  A plain value
  // goes as its 16 bytes.
  static void SaveInto(Variant* Slots, Variant* const* From, size_t n) noexcept {
    for (size_t i = 0; i < n; ++i) {
      const Variant& s = *From[i];
      Variant& d = Slots[i];
      if (!TData::Plain(d.FData.FIndex)) d.FData.Release();
      std::memcpy(static_cast<void*>(&d), &s, sizeof(Variant));
      if (!TData::Plain(s.FData.FIndex)) s.FData.AddRef();
    }
  }
  // SaveInto for slots that hold nothing.
  static void SaveIntoFree(Variant* Slots, Variant* const* From, size_t n) noexcept {
    for (size_t i = 0; i < n; ++i) {
      const Variant& s = *From[i];
      std::memcpy(static_cast<void*>(&Slots[i]), &s, sizeof(Variant));
      if (!TData::Plain(s.FData.FIndex)) s.FData.AddRef();
    }
  }
  static void RestoreFrom(Variant* const* Into, Variant* Slots, size_t n, bool KeepKinds = false) noexcept {
    for (size_t i = 0; i < n; ++i) {
      Variant& d = *Into[i];
      if (!TData::Plain(d.FData.FIndex)) d.FData.Release();
      std::memcpy(static_cast<void*>(&d), &Slots[i], sizeof(Variant));
      Slots[i].FData.FIndex = 0;
      if (!KeepKinds) Slots[i].FType = varEmpty;
    }
  }

  // operator=, as one 16-byte copy when neither value holds a box: for a
  // value set afresh on every use (a function's result on each call).
  void AssignFast(const Variant& o) noexcept {
    if (TData::Plain(FData.FIndex) && TData::Plain(o.FData.FIndex))
      std::memmove(static_cast<void*>(this), &o, sizeof(Variant));
    else *this = o;
  }
  void AssignFast(Variant&& o) noexcept {
    if (TData::Plain(FData.FIndex) && TData::Plain(o.FData.FIndex))
      std::memmove(static_cast<void*>(this), &o, sizeof(Variant));
    else *this = std::move(o);
  }

  TVarType VarType() const { return FType; }
  bool IsEmpty() const { return FType == varEmpty; }
  bool IsNull() const { return FType == varNull; }
  bool IsArray() const { return (FType & varArray) != 0; }

  // Conversions by the table above; they raise as described there.
  int32_t AsInteger() const {
    if (FType == varInteger) return static_cast<int32_t>(FData.Int());
    return AsIntegerOther();
  }
  int64_t AsInt64() const {
    if (FType == varInteger || FType == varInt64) return FData.Int();
    return AsInt64Other();
  }
  uint64_t AsUInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  bool AsBoolean() const {
    if (FType == varBoolean) return FData.Bool();
    return AsBooleanOther();
  }
  UnicodeString AsString() const;
  AnsiString AsAnsiString() const;
  // The text of a UnicodeString or OleStr value where it is stored, for a
  // reader that only looks at it; nil for every other kind.
  const UnicodeString* StringPtr() const { return FType == varUString || FType == varOleStr ? &FData.Str() : nullptr; }
  // The object of an object-reference value; nil for Empty or a nil value; the
  // resolve hook's error for a stale handle; cast error else.
  TObject* AsObject() const;
  // The handle of an object-reference value (0 for nil); cast error else.
  int32_t AsObjectHandle() const;
  // The error code of an Error value; cast error else.
  int32_t AsError() const;
  const std::shared_ptr<TAutomationObject>& AsAutomation() const;

  // Array storage (VarArray.h).  Array() is nullptr for a non-array;
  // MutableArray() first makes the storage this value's own (it is defined
  // in VarArray.h, where the storage is complete).
  const TVarArray* Array() const { return IsArray() ? FData.Arr() : nullptr; }
  inline TVarArray* MutableArray();

 private:
  friend struct TVariantAccess;
  friend Variant Null();
  int32_t AsIntegerOther() const;
  int64_t AsInt64Other() const;
  void Unshare();
  bool AsBooleanOther() const;

  // The storage: one of the alternatives below, numbered as the index()
  // answers (0 nothing, 1 signed, 2 unsigned, 3 floating, 4 currency,
  // 5 Boolean, 6 object handle, 7 UTF-16 text, 8 ANSI text, 9 array,
  // 10 automation).  The first seven are plain bits, so their copies, moves
  // and assignments take no dispatch.  The others are one pointer to a
  // shared box: a copy adds a reference, a move takes the pointer over and
  // leaves nil behind, which reads as the alternative emptied (no text, no
  // array, no interface).  An empty text holds no box either.
  class TData {
   public:
    TData() noexcept : FIndex(0) { FBits = 0; }
    TData(int64_t v) noexcept : FIndex(1) { FInt = v; }
    TData(uint64_t v) noexcept : FIndex(2) { FUInt = v; }
    TData(double v) noexcept : FIndex(3) { FDouble = v; }
    TData(Currency v) noexcept : FIndex(4) { FCurr = v; }
    TData(bool v) noexcept : FIndex(5) {
      FBits = 0;
      FBool = v;
    }
    TData(TObjectRef v) noexcept : FIndex(6) {
      FBits = 0;
      FObj = v;
    }
    TData(const UnicodeString& v);
    TData(UnicodeString&& v);
    TData(const AnsiString& v);
    TData(AnsiString&& v);
    // Takes over the one reference a new array holds.
    explicit TData(TVarArray* v) noexcept : FIndex(9) { FArr = v; }
    TData(std::shared_ptr<TAutomationObject> v);
    TData(const TData& o) noexcept : FIndex(o.FIndex) {
      FBits = o.FBits;
      if (!Plain(FIndex)) AddRef();
    }
    TData(TData&& o) noexcept : FIndex(o.FIndex) {
      FBits = o.FBits;
      if (!Plain(FIndex)) o.FBits = 0;
    }
    TData& operator=(const TData& o) noexcept {
      if (Plain(FIndex) && Plain(o.FIndex)) {
        FIndex = o.FIndex;
        FBits = o.FBits;
      } else if (this != &o) {
        AssignFrom(o);
      }
      return *this;
    }
    TData& operator=(TData&& o) noexcept {
      if (Plain(FIndex) && Plain(o.FIndex)) {
        FIndex = o.FIndex;
        FBits = o.FBits;
      } else if (this != &o) {
        MoveFrom(o);
      }
      return *this;
    }
    ~TData() {
      if (!Plain(FIndex)) Release();
    }

    size_t index() const { return FIndex; }
    // The alternative held; the caller has checked index().
    const int64_t& Int() const { return FInt; }
    const uint64_t& UInt() const { return FUInt; }
    const double& Double() const { return FDouble; }
    const Currency& Curr() const { return FCurr; }
    const bool& Bool() const { return FBool; }
    const UnicodeString& Str() const { return FStr ? FStr->Value : EmptyText(); }
    const AnsiString& Ansi() const { return FAnsi ? FAnsi->Value : EmptyAnsi(); }
    const TObjectRef& Obj() const { return FObj; }
    TVarArray* Arr() const { return FArr; }
    // Holds a new UTF-16 text of n characters (n > 0) instead of nothing
    // (index() 0); answers its characters.
    char16_t* NewText(size_t n);
    // Holds a (new) array instead of the one held, dropping that one's reference.
    void SetArr(TVarArray* a) noexcept;
    const std::shared_ptr<TAutomationObject>& Auto() const;

   private:
    friend class Variant;
    static bool Plain(uint8_t i) { return i < 7; }
    static const UnicodeString& EmptyText();
    static const AnsiString& EmptyAnsi();
    static void DropArr(TVarArray* a) noexcept;
    void AddRef() const noexcept;
    void AssignFrom(const TData& o) noexcept;
    void MoveFrom(TData& o) noexcept;
    void Release() noexcept;

    union {
      uint64_t FBits;
      int64_t FInt;
      uint64_t FUInt;
      double FDouble;
      Currency FCurr;
      bool FBool;
      TObjectRef FObj;
      TVarBox<UnicodeString>* FStr;
      TVarBox<AnsiString>* FAnsi;
      TVarArray* FArr;
      TVarBox<std::shared_ptr<TAutomationObject>>* FAuto;
    };
    uint8_t FIndex;
  };

  Variant(TVarType t, TData d) : FData(std::move(d)), FType(t) {}

  // The kind sits in the storage's tail padding: a value is 16 bytes, so
  // four share a cache line.
  [[no_unique_address]] TData FData;
  TVarType FType = varEmpty;
};

static_assert(sizeof(Variant) == 16);

inline Variant Null() { return Variant(varNull, Variant::TData()); }
Variant Unassigned();

// Type tests.
TVarType VarType(const Variant& v);
bool VarIsNull(const Variant& v);
bool VarIsEmpty(const Variant& v);
// Empty, or an automation value that holds no interface.
bool VarIsClear(const Variant& v);
// Ordinal kinds (Boolean included), Single, Double and Currency.
bool VarIsNumeric(const Variant& v);
bool VarIsOrdinal(const Variant& v);
bool VarIsFloat(const Variant& v);
bool VarIsStr(const Variant& v);
bool VarIsArray(const Variant& v);
bool VarIsObject(const Variant& v);
UnicodeString VarTypeAsText(TVarType t);

// Conversions.
Variant VarAsType(const Variant& v, TVarType t);
// String form; Null gives "".
UnicodeString VarToStr(const Variant& v);
// String form; Null gives def.
UnicodeString VarToStrDef(const Variant& v, const UnicodeString& def);
TDateTime VarToDateTime(const Variant& v);
Variant VarFromDateTime(TDateTime v);

// Operators (see the header comment for the rules).
enum class TVarOp { Add, Subtract, Multiply, Divide, IntDivide, Modulus, ShiftLeft, ShiftRight, And, Or, Xor };
Variant VarBinaryOpOther(const Variant& a, const Variant& b, TVarOp op);
// Two Integers, the common case of scripts, take the inline path: an Integer
// when the result fits, else an Int64, as the general rules give.
inline Variant VarBinaryOp(const Variant& a, const Variant& b, TVarOp op) {
  if (a.VarType() == varInteger && b.VarType() == varInteger) {
    const int64_t x = a.AsInteger(), y = b.AsInteger();
    int64_t r;
    switch (op) {
      case TVarOp::Add: r = x + y; break;
      case TVarOp::Subtract: r = x - y; break;
      case TVarOp::Multiply: r = x * y; break;
      case TVarOp::Modulus:
        if (y == 0) return VarBinaryOpOther(a, b, op);  // raises
        r = x % y;
        break;
      default: return VarBinaryOpOther(a, b, op);
    }
    if (r >= INT32_MIN && r <= INT32_MAX) return Variant(static_cast<int32_t>(r));
    return Variant(static_cast<long long>(r));
  }
  return VarBinaryOpOther(a, b, op);
}
Variant VarNot(const Variant& v);
Variant VarNeg(const Variant& v);
inline Variant VarIntDiv(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, TVarOp::IntDivide); }

inline Variant operator+(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, TVarOp::Add); }
inline Variant operator-(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, TVarOp::Subtract); }
inline Variant operator*(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, TVarOp::Multiply); }
inline Variant operator/(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, TVarOp::Divide); }
inline Variant operator%(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, TVarOp::Modulus); }
inline Variant operator<<(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, TVarOp::ShiftLeft); }
inline Variant operator>>(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, TVarOp::ShiftRight); }
inline Variant operator&(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, TVarOp::And); }
inline Variant operator|(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, TVarOp::Or); }
inline Variant operator^(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, TVarOp::Xor); }
inline Variant operator~(const Variant& v) { return VarNot(v); }
inline Variant operator-(const Variant& v) { return VarNeg(v); }

// Comparison.  vrNotEqual is the answer only when a NaN takes part: such a
// value is neither equal to, less nor greater than anything.
enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
TVariantRelationship VarCompareValueOther(const Variant& a, const Variant& b);
inline TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  if (a.VarType() == varInteger && b.VarType() == varInteger) {
    const int32_t x = a.AsInteger(), y = b.AsInteger();
    return x == y ? vrEqual : x < y ? vrLessThan : vrGreaterThan;
  }
  return VarCompareValueOther(a, b);
}
inline bool operator==(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrEqual; }
inline bool operator!=(const Variant& a, const Variant& b) { return VarCompareValue(a, b) != vrEqual; }
inline bool operator<(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrLessThan; }
inline bool operator>(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrGreaterThan; }
inline bool operator<=(const Variant& a, const Variant& b) {
  TVariantRelationship r = VarCompareValue(a, b);
  return r == vrEqual || r == vrLessThan;
}
inline bool operator>=(const Variant& a, const Variant& b) {
  TVariantRelationship r = VarCompareValue(a, b);
  return r == vrEqual || r == vrGreaterThan;
}

}  // namespace qd4
