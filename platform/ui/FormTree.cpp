/*
 * Turns a component tree into the binary form stream and back, and compares and searches such
 * trees. Reading starts at the signature and descends through objects, their properties and their
 * values, checking each length against the bytes left before it allocates, and raises EReadError
 * for bytes that do not fit the format. Writing walks the tree in the same order, so the two sides
 * must change together. Integer widths and string encodings are chosen again from the content when
 * written, which is why equality ignores them. Lists, property runs and child lists carry no
 * count: a zero byte ends each.
 */
#include "platform/ui/FormTree.h"

#include <cstring>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {

// The ranges are tried from narrow to wide: 100 gives vaInt8, 200 is above 127 and gives vaInt16,
// 40000 is above 32767 and gives vaInt32.
TFormValue TFormValue::Integer(int64_t v) {
  TFormValue r;
  r.Int = v;
  r.Type = v >= INT8_MIN && v <= INT8_MAX     ? vaInt8
           : v >= INT16_MIN && v <= INT16_MAX ? vaInt16
           : v >= INT32_MIN && v <= INT32_MAX ? vaInt32
                                              : vaInt64;
  return r;
}

TFormValue TFormValue::String(UnicodeString s) {
  TFormValue r;
  r.Type = vaWString;
  r.Str = std::move(s);
  return r;
}

TFormValue TFormValue::Ident(UnicodeString s) {
  TFormValue r;
  r.Type = vaIdent;
  r.Str = std::move(s);
  return r;
}

// Integers of different widths compare by value and strings of different encodings by text, so a
// tree still equals itself after the writer has picked other types: vaInt32 with 5 equals vaInt8
// with 5. Other values need the same type first.
bool operator==(const TFormValue& a, const TFormValue& b) {
  if (a.IsInteger() && b.IsInteger()) return a.Int == b.Int;
  if (a.IsString() && b.IsString()) return a.Str == b.Str;
  if (a.Type != b.Type) return false;
  switch (a.Type) {
    case vaExtended:
    case vaDouble:
    case vaSingle:
    case vaDate: return a.Float == b.Float;
    case vaCurrency: return a.Int == b.Int;
    case vaIdent: return a.Str == b.Str;
    case vaList: return a.List == b.List;
    case vaSet: return a.Names == b.Names;
    case vaBinary: return a.Binary == b.Binary;
    case vaCollection: return a.Items == b.Items;
    // What is left (null, nil, false, true) has no content beyond its type, and the types are
    // already known to be equal.
    default: return true;
  }
}

bool operator==(const TFormProperty& a, const TFormProperty& b) { return a.Name == b.Name && a.Value == b.Value; }
bool operator==(const TFormItem& a, const TFormItem& b) {
  // Order has a meaning just when HasOrder is set, so a leftover number in an item without an
  // order makes no difference.
  return a.HasOrder == b.HasOrder && (!a.HasOrder || a.Order == b.Order) && a.Props == b.Props;
}
bool operator==(const TFormObject& a, const TFormObject& b) {
  return a.Flags == b.Flags && a.ChildPos == b.ChildPos && a.ClassName == b.ClassName && a.Name == b.Name &&
         a.Props == b.Props && a.Children == b.Children;
}

// The result points into Props, so adding a property can leave it dangling.
const TFormValue* TFormObject::Find(UnicodeStringView name) const {
  for (const TFormProperty& p : Props)
    if (SameText(p.Name, name)) return &p.V();
  return nullptr;
}

namespace {

[[noreturn]] void BadStream() { throw EReadError(u"Invalid stream format"); }

class TBinReader {
 public:
  // End is the size of the whole stream, taken once; the stream must not shrink while the reader
  // is in use.
  explicit TBinReader(TStream& s) : S(s), End(s.Size()) {}

  uint8_t Byte() {
    uint8_t b;
    if (S.Read(&b, 1) != 1) BadStream();
    return b;
  }
  // The length is checked before the read, so a failing call consumes nothing. A length of zero is
  // valid and leaves p untouched.
  void Bytes(void* p, int64_t n) {
    if (n < 0 || n > Remaining()) BadStream();
    if (n) S.ReadBuffer(p, n);
  }
  template <class T>
  T Fixed() {
    // The bytes are copied as they lie, so the stream has the byte order of the host.
    T v;
    Bytes(&v, sizeof v);
    return v;
  }
  int64_t Remaining() { return End - S.Position(); }
  // Callers still have to compare the count with Remaining() before they allocate: four damaged
  // bytes can claim up to 2147483647 elements.
  int32_t Count() {
    int32_t n = Fixed<int32_t>();
    if (n < 0) BadStream();
    return n;
  }

  UnicodeString ShortStr() {
    uint8_t n = Byte();
    std::string s(n, '\0');
    Bytes(s.data(), n);
    return Utf8ToUnicode(s);
  }

  // A name as the text form can write it: identifiers, joined by dots where allowed.
  UnicodeString Name(bool dotted, bool allowEmpty) {
    UnicodeString s = ShortStr();
    if (s.empty()) {
      if (!allowEmpty) BadStream();
      return s;
    }
    // start is true where a new identifier must begin: at the front and after a dot. "Font.Style"
    // passes; ".A", "A..B" and "1A" fail inside the loop, and "A." fails after it because start is
    // still true.
    bool start = true;
    for (char16_t c : s) {
      bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
      bool digit = c >= u'0' && c <= u'9';
      if (c == u'.' && dotted && !start) {
        start = true;
        continue;
      }
      if (start ? !letter : !(letter || digit)) BadStream();
      start = false;
    }
    if (start) BadStream();
    return s;
  }

  TValueType Type() {
    uint8_t t = Byte();
    if (t > vaDouble) BadStream();
    return TValueType(t);
  }
  // The byte is not range checked, because Object() also peeks at a flag prefix, which is no value
  // type. The position is put back, so the next read sees the same byte.
  TValueType PeekType() {
    int64_t pos = S.Position();
    uint8_t t;
    if (S.Read(&t, 1) != 1) BadStream();
    S.SetPosition(pos);
    return TValueType(t);
  }

  // The type byte has been consumed by the caller. A type that is no integer raises, which is how
  // Object() rejects a child position of another kind.
  int64_t IntOf(TValueType t) {
    switch (t) {
      case vaInt8: return Fixed<int8_t>();
      case vaInt16: return Fixed<int16_t>();
      case vaInt32: return Fixed<int32_t>();
      case vaInt64: return Fixed<int64_t>();
      default: BadStream();
    }
  }

  TFormValue Value(int depth) {
    // Lists, collections and child objects recurse with depth + 1, so this bound keeps nested
    // input from exhausting the stack.
    if (depth > dfm::kMaxDepth) BadStream();
    TFormValue v;
    v.Type = Type();
    switch (v.Type) {
      case vaNull:
      case vaFalse:
      case vaTrue:
      case vaNil: break;
      case vaInt8:
      case vaInt16:
      case vaInt32:
      case vaInt64: v.Int = IntOf(v.Type); break;
      case vaExtended: {
        uint8_t b[10];
        Bytes(b, 10);
        // The stream holds ten bytes, while a long double may be larger; zeroing first gives the
        // remaining bytes a defined value.
        long double x = 0;
        static_assert(sizeof(long double) >= 10);
        std::memcpy(&x, b, 10);
        v.Float = x;
        break;
      }
      case vaDouble:
      case vaDate: v.Float = Fixed<double>(); break;
      case vaSingle: v.Float = Fixed<float>(); break;
      case vaCurrency: v.Int = Fixed<int64_t>(); break;
      case vaString: {
        uint8_t n = Byte();
        AnsiString a(n, '\0');
        Bytes(a.data(), n);
        v.Str = AnsiToUnicode(a);
        break;
      }
      case vaIdent: v.Str = Name(true, false); break;
      case vaLString: {
        int32_t n = Count();
        if (n > Remaining()) BadStream();
        AnsiString a(size_t(n), '\0');
        Bytes(a.data(), n);
        v.Str = AnsiToUnicode(a);
        break;
      }
      case vaWString: {
        int32_t n = Count();
        // The count is widened before doubling, since a count above 1073741823 would overflow 32
        // bits.
        if (int64_t(n) * 2 > Remaining()) BadStream();
        v.Str.resize(size_t(n));
        Bytes(v.Str.data(), int64_t(n) * 2);
        break;
      }
      case vaUTF8String: {
        int32_t n = Count();
        if (n > Remaining()) BadStream();
        std::string s(size_t(n), '\0');
        Bytes(s.data(), n);
        v.Str = Utf8ToUnicode(s);
        break;
      }
      case vaBinary: {
        int32_t n = Count();
        if (n > Remaining()) BadStream();
        v.Binary.resize(size_t(n));
        Bytes(v.Binary.data(), n);
        break;
      }
      case vaList:
        while (PeekType() != vaNull) v.List.push_back(Value(depth + 1));
        Byte();
        break;
      case vaSet:
        for (;;) {
          UnicodeString n = Name(true, true);
          if (n.empty()) break;
          v.Names.push_back(std::move(n));
        }
        break;
      case vaCollection:
        // An item is an optional integer order, a vaList byte and a property run with its own end.
        // vaInt64 is not taken as an order, so it fails the vaList test below.
        while (PeekType() != vaNull) {
          TFormItem item;
          TValueType t = Type();
          if (t == vaInt8 || t == vaInt16 || t == vaInt32) {
            item.HasOrder = true;
            item.Order = int32_t(IntOf(t));
            t = Type();
          }
          if (t != vaList) BadStream();
          Props(item.Props, depth + 1);
          v.Items.push_back(std::move(item));
        }
        Byte();
        break;
    }
    return v;
  }

  // Properties until the empty name.
  void Props(std::vector<TFormProperty>& out, int depth) {
    for (;;) {
      UnicodeString name = Name(true, true);
      if (name.empty()) return;
      out.push_back({std::move(name), {Value(depth)}});
    }
  }

  TFormObject Object(int depth) {
    if (depth > dfm::kMaxDepth) BadStream();
    TFormObject o;
    uint8_t first = PeekType();
    // The high four bits tell a flag prefix from the length byte of the class name; the low four
    // bits are the flags. Without a prefix, nothing has been consumed and Flags stays 0.
    if ((first & 0xF0) == dfm::kPrefixMask) {
      Byte();
      o.Flags = first & 0x0F;
      if (o.Flags & ffChildPos) {
        TValueType t = Type();
        o.ChildPos = int32_t(IntOf(t));
      }
    }
    o.ClassName = Name(false, false);
    o.Name = Name(false, true);
    // A child cannot start with a zero byte, as its class name must not be empty, so that byte can
    // mark the end of the children.
    Props(o.Props, depth);
    while (PeekType() != vaNull) o.Children.push_back(Object(depth + 1));
    Byte();
    return o;
  }

 private:
  TStream& S;
  int64_t End;
};

class TBinWriter {
 public:
  explicit TBinWriter(TStream& s) : S(s) {}
  void Byte(uint8_t b) { S.WriteBuffer(&b, 1); }
  template <class T>
  void Fixed(T v) {
    S.WriteBuffer(&v, sizeof v);
  }
  void ShortStr(const UnicodeString& s) {
    std::string u = UnicodeToUtf8(s);
    // The limit counts UTF-8 bytes, not characters, because the length has to fit one byte: 128
    // letters of two bytes each are already too long.
    if (u.size() > 255) throw EWriteError(u"Name too long for a form stream: " + s);
    Byte(uint8_t(u.size()));
    if (!u.empty()) S.WriteBuffer(u.data(), int64_t(u.size()));
  }
  // The type byte and the number of bytes after it both come from the value, so the width it was
  // read with is not kept.
  void Int(int64_t v) {
    TFormValue t = TFormValue::Integer(v);
    Byte(t.Type);
    switch (t.Type) {
      case vaInt8: Fixed<int8_t>(int8_t(v)); break;
      case vaInt16: Fixed<int16_t>(int16_t(v)); break;
      case vaInt32: Fixed<int32_t>(int32_t(v)); break;
      default: Fixed<int64_t>(v); break;
    }
  }
  // Plain ASCII takes one byte a character: 255 characters go out as vaString, 256 as vaLString
  // with a four-byte length. A single character from 0x80 up makes the whole string vaWString,
  // whose length counts UTF-16 units, not bytes.
  void Str(const UnicodeString& s) {
    bool ascii = true;
    for (char16_t c : s) ascii = ascii && c < 0x80;
    if (ascii && s.size() <= 255) {
      Byte(vaString);
      Byte(uint8_t(s.size()));
      for (char16_t c : s) Byte(uint8_t(c));
    } else if (ascii) {
      Byte(vaLString);
      Fixed<int32_t>(int32_t(s.size()));
      for (char16_t c : s) Byte(uint8_t(c));
    } else {
      Byte(vaWString);
      Fixed<int32_t>(int32_t(s.size()));
      S.WriteBuffer(s.data(), int64_t(s.size()) * 2);
    }
  }
  void Value(const TFormValue& v) {
    // Int and Str write their own type byte, so these types must return before the common
    // Byte(v.Type) below, or the stream would hold two.
    switch (v.Type) {
      case vaInt8:
      case vaInt16:
      case vaInt32:
      case vaInt64: Int(v.Int); return;
      case vaString:
      case vaLString:
      case vaWString:
      case vaUTF8String: Str(v.Str); return;
      default: break;
    }
    Byte(v.Type);
    switch (v.Type) {
      case vaExtended: {
        uint8_t b[16] = {};
        long double x = v.Float;
        std::memcpy(b, &x, sizeof x < 16 ? sizeof x : 16);
        S.WriteBuffer(b, 10);
        break;
      }
      case vaDouble:
      case vaDate: Fixed<double>(double(v.Float)); break;
      case vaSingle: Fixed<float>(float(v.Float)); break;
      case vaCurrency: Fixed<int64_t>(v.Int); break;
      case vaIdent: ShortStr(v.Str); break;
      case vaBinary:
        Fixed<int32_t>(int32_t(v.Binary.size()));
        if (!v.Binary.empty()) S.WriteBuffer(v.Binary.data(), int64_t(v.Binary.size()));
        break;
      case vaList:
        for (const TFormValue& e : v.List) Value(e);
        Byte(vaNull);
        break;
      case vaSet:
        for (const UnicodeString& n : v.Names) ShortStr(n);
        Byte(0);
        break;
      case vaCollection:
        for (const TFormItem& it : v.Items) {
          if (it.HasOrder) Int(it.Order);
          Byte(vaList);
          Props(it.Props);
        }
        Byte(vaNull);
        break;
      default: break;
    }
  }
  void Props(const std::vector<TFormProperty>& ps) {
    for (const TFormProperty& p : ps) {
      ShortStr(p.Name);
      Value(p.V());
    }
    Byte(0);
  }
  void Object(const TFormObject& o) {
    if (o.Flags) {
      Byte(uint8_t(dfm::kPrefixMask | (o.Flags & 0x0F)));
      if (o.Flags & ffChildPos) Int(o.ChildPos);
    }
    ShortStr(o.ClassName);
    ShortStr(o.Name);
    Props(o.Props);
    for (const TFormObject& c : o.Children) Object(c);
    // Props has written its own zero, so this one ends the children. A root of class TA named B
    // with nothing in it is the signature, 2 "TA", 1 "B", 0, 0: eleven bytes.
    Byte(0);
  }

 private:
  TStream& S;
};

}  // namespace

// The stream is left right after the root's closing zero, so whatever follows the form can be read
// next.
TFormObject ReadBinaryForm(TStream& Stream) {
  TBinReader r(Stream);
  char sig[4];
  r.Bytes(sig, 4);
  if (std::memcmp(sig, dfm::kSignature, 4) != 0) BadStream();
  return r.Object(0);
}

void WriteBinaryForm(TStream& Stream, const TFormObject& Form) {
  Stream.WriteBuffer(dfm::kSignature, 4);
  TBinWriter(Stream).Object(Form);
}

}  // namespace qd4
