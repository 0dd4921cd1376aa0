/*
 * Turns the text of a form into a TFormObject tree and back. The parser is recursive descent with
 * one token of lookahead: Next scans a token into the parser's fields, and the grammar methods
 * test it, copy what they need and call Next again. The writer walks the same kind of tree and
 * appends to one string, passing the indent down. The two have to agree on number suffixes, string
 * pieces joined by "+" and bracket shapes, so a change to one side usually needs its match in the
 * other.
 */
#include "platform/ui/FormText.h"

#include <locale.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

namespace {

// Keywords have no kind of their own: "object", "end" and "True" arrive as tkName, and the grammar
// decides by place what they mean.
enum TTokKind { tkEOF, tkSym, tkName, tkInt, tkFloat, tkStr };

// Each grammar method starts with the current token being the first of its construct and returns
// with the token after it current. The constructor scans the first token to set this up. T is only
// a view, so the text must outlive the parser.
class TTextParser {
 public:
  explicit TTextParser(UnicodeStringView t) : T(t) { Next(); }

  TFormObject Object(int depth) {
    // Bounds the recursion, so deeply nested input ends in an error and not in an exhausted stack.
    if (depth > dfm::kMaxDepth) Error(u"Form nested too deeply");
    TFormObject o;
    if (Kind != tkName) Expected(u"object");
    if (SameText(Text, u"inherited")) o.Flags |= ffInherited;
    else if (SameText(Text, u"inline")) o.Flags |= ffInline;
    else if (!SameText(Text, u"object")) Expected(u"object");
    Next();
    // One identifier alone is the class; only a colon makes it the name. "object Button1: TButton"
    // has both, "object TButton" leaves Name empty.
    UnicodeString first = Name(u"Identifier");
    if (IsSym(u':')) {
      Next();
      o.Name = first;
      o.ClassName = Name(u"Identifier");
    } else {
      o.ClassName = first;
    }
    // The scanner lets dots into names for the sake of properties such as "Font.Name", so they
    // have to be refused here for components.
    if (o.Name.find(u'.') != UnicodeString::npos || o.ClassName.find(u'.') != UnicodeString::npos)
      Error(u"Invalid component name");
    if (IsSym(u'[')) {
      Next();
      o.Flags |= ffChildPos;
      o.ChildPos = int32_t(IntValue());
      Sym(u']');
    }
    // Properties and children may be mixed in the text; they go to separate lists, each in its own
    // order. At the end of the text Kind is tkEOF, so a missing "end" is reported and the loop
    // can't run on.
    for (;;) {
      if (Kind != tkName) Expected(u"end");
      if (SameText(Text, u"end")) {
        Next();
        break;
      }
      if (SameText(Text, u"object") || SameText(Text, u"inherited") || SameText(Text, u"inline")) {
        o.Children.push_back(Object(depth + 1));
        continue;
      }
      o.Props.push_back(Property(depth));
    }
    return o;
  }

  void End() {
    if (Kind != tkEOF) Error(u"End of file expected");
  }

 private:
  TFormProperty Property(int depth) {
    UnicodeString n = Name(u"Identifier");
    Sym(u'=');
    return {std::move(n), {Value(depth, true)}};
  }

  // Null is a value only where a property's value stands (it ends lists in the binary form).
  TFormValue Value(int depth, bool topLevel = false) {
    if (depth > dfm::kMaxDepth) Error(u"Form nested too deeply");
    TFormValue v;
    switch (Kind) {
      case tkInt:
        v = TFormValue::Integer(IntTok);
        Next();
        return v;
      case tkFloat:
        v.Type = Suffix == u's' ? vaSingle : Suffix == u'c' ? vaCurrency : Suffix == u'd' ? vaDate : vaExtended;
        if (v.Type == vaCurrency) {
          // Currency is held as ten-thousandths, rounded half away from zero: 1.23456c gives
          // 12345.6, then 12346. The limit sits a little under the int64_t range, so the cast
          // can't overflow.
          long double scaled = FloatTok * 10000.0L;
          if (!(scaled > -9.2e18L && scaled < 9.2e18L)) Error(u"Invalid floating point number");
          v.Int = int64_t(scaled < 0 ? scaled - 0.5L : scaled + 0.5L);
        } else if (v.Type == vaSingle) {
          // Checked before the cast, because converting a value outside the range of float is
          // undefined; 1e39s is refused here.
          if (!(FloatTok >= -FLT_MAX && FloatTok <= FLT_MAX)) Error(u"Invalid floating point number");
          v.Float = float(FloatTok);
        } else if (v.Type == vaDate) {
          if (!(FloatTok >= -DBL_MAX && FloatTok <= DBL_MAX)) Error(u"Invalid floating point number");
          v.Float = double(FloatTok);
        } else {
          v.Float = FloatTok;
        }
        Next();
        return v;
      case tkStr:
        v = TFormValue::String(StrTok);
        Next();
        // Joins the pieces that the writer makes when it wraps a long string.
        while (IsSym(u'+')) {
          Next();
          if (Kind != tkStr) Expected(u"String");
          v.Str += StrTok;
          Next();
        }
        return v;
      case tkName:
        if (SameText(Text, u"True")) v.Type = vaTrue;
        else if (SameText(Text, u"False")) v.Type = vaFalse;
        else if (SameText(Text, u"nil")) v.Type = vaNil;
        else if (topLevel && SameText(Text, u"Null")) v.Type = vaNull;
        else v = TFormValue::Ident(Text);
        Next();
        return v;
      case tkSym: break;
      default: Error(u"Invalid property value");
    }
    // Only tkSym gets here, and Next gives it exactly one character, so Text[0] exists.
    switch (Text[0]) {
      case u'(':
        v.Type = vaList;
        Next();
        while (!IsSym(u')')) {
          // List elements have no separator, so only ")" ends the list. This test names the
          // missing bracket at the end of the text, where Value would just report an invalid
          // value.
          if (Kind == tkEOF) Expected(u")");
          v.List.push_back(Value(depth + 1));
        }
        Next();
        return v;
      case u'[':
        v.Type = vaSet;
        Next();
        // "[]" is the empty set; after a comma the loop demands another name, so "[a,]" is an
        // error.
        if (!IsSym(u']')) {
          for (;;) {
            v.Names.push_back(Name(u"Identifier"));
            if (IsSym(u']')) break;
            Sym(u',');
          }
        }
        Next();
        return v;
      case u'<':
        v.Type = vaCollection;
        Next();
        while (!IsSym(u'>')) {
          if (Kind != tkName || !SameText(Text, u"item")) Expected(u"item");
          Next();
          TFormItem item;
          if (IsSym(u'[')) {
            Next();
            item.HasOrder = true;
            item.Order = int32_t(IntValue());
            Sym(u']');
          }
          for (;;) {
            if (Kind != tkName) Expected(u"end");
            if (SameText(Text, u"end")) break;
            item.Props.push_back(Property(depth + 1));
          }
          Next();
          v.Items.push_back(std::move(item));
        }
        Next();
        return v;
      case u'{':
        v.Type = vaBinary;
        // Called without Next, while P stands just past "{". The scanner would take the bytes 1E05
        // for a floating point number, so Binary reads the characters itself.
        Binary(v.Binary);
        return v;
      default: Error(u"Invalid property value");
    }
  }

  int64_t IntValue() {
    if (Kind != tkInt) Expected(u"Integer");
    int64_t v = IntTok;
    Next();
    return v;
  }

  UnicodeString Name(const char16_t* what) {
    if (Kind != tkName) Expected(what);
    // Copied first, because Next clears Text.
    UnicodeString n = Text;
    Next();
    return n;
  }

  // from_chars calls a subnormal result out of range, yet the binary form holds
  // such values and the writer prints them: they are read as the nearest value
  // (overflow stays an error).
  long double Underflow(const std::string& a) {
    // A "C" locale of its own keeps the decimal point a ".", whatever locale the process has set.
    // It is created once and kept.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* end = nullptr;
    long double v = strtold_l(a.c_str(), &end, c);
    // Overflow comes back as infinity, which the finite test turns into the error.
    if (end != a.c_str() + a.size() || !std::isfinite(v)) Error(u"Invalid floating point number");
    return v;
  }

  bool IsSym(char16_t c) const { return Kind == tkSym && Text[0] == c; }
  void Sym(char16_t c) {
    if (!IsSym(c)) Expected(UnicodeString(1, c));
    Next();
  }

  // Line is where the scanner stands, and the lookahead token is already read: a value missing at
  // the end of a line is reported on the line of the next token.
  [[noreturn]] void Error(const UnicodeString& msg) { throw EParserError(msg + u" on line " + IntToStr(Line)); }
  [[noreturn]] void Expected(const UnicodeString& what) {
    UnicodeString found = Kind == tkEOF ? UnicodeString(u"end of file") : u"'" + Text.substr(0, 40) + u"'";
    Error(u"'" + what + u"' expected but " + found + u" found");
  }

  // Past the end it answers 0, which is no letter, digit or hex digit, so lookahead such as At(P +
  // 1) needs no bounds test.
  char16_t At(size_t i) const { return i < T.size() ? T[i] : u'\0'; }
  static bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; }
  static bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
  static int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  }

  void SkipBlanks() {
    while (P < T.size() && T[P] <= u' ') {
      // Counting here and nowhere else is enough, since no token may contain a line break. CR LF
      // counts once.
      if (T[P] == u'\n') ++Line;
      ++P;
    }
  }

  // Reads the bytes of "{...}" (the current token is "{").
  void Binary(TBytes& out) {
    for (;;) {
      SkipBlanks();
      if (P >= T.size()) Expected(u"}");
      if (T[P] == u'}') {
        ++P;
        break;
      }
      // Blanks may stand between bytes but not inside one: "0A 1B" is two bytes, "0 A" an error.
      int h = HexDigit(T[P]), l = HexDigit(At(P + 1));
      if (h < 0 || l < 0) Error(u"Invalid binary value");
      out.push_back(uint8_t(h * 16 + l));
      P += 2;
    }
    // Brings back the lookahead that the raw reading went past.
    Next();
  }

  void Next() {
    SkipBlanks();
    Text.clear();
    if (P >= T.size()) {
      Kind = tkEOF;
      return;
    }
    char16_t c = T[P];
    if (IsLetter(c)) {
      size_t b = P;
      while (P < T.size() && (IsLetter(T[P]) || IsDigit(T[P]) || (T[P] == u'.' && IsLetter(At(P + 1))))) ++P;
      // The binary form keeps names in a length byte: a longer one could not be written there.
      if (P - b > 255) Error(u"Name too long for a form stream");
      Kind = tkName;
      Text.assign(T.substr(b, P - b));
      return;
    }
    if (c == u'\'' || c == u'#') {
      Kind = tkStr;
      StrTok.clear();
      // Quoted parts and codes that touch form one token: 'a'#13#10'b' is four characters.
      while (P < T.size() && (T[P] == u'\'' || T[P] == u'#')) {
        if (T[P] == u'\'') {
          ++P;
          for (;;) {
            if (P >= T.size() || T[P] == u'\r' || T[P] == u'\n') Error(u"Unterminated string");
            if (T[P] == u'\'') {
              // A doubled quote stands for one quote and doesn't end the part.
              if (At(P + 1) == u'\'') {
                StrTok += u'\'';
                P += 2;
                continue;
              }
              ++P;
              break;
            }
            StrTok += T[P++];
          }
        } else {
          ++P;
          uint32_t v = 0;
          bool hex = At(P) == u'$', any = false;
          if (hex) ++P;
          while (P < T.size()) {
            int d = hex ? HexDigit(T[P]) : (IsDigit(T[P]) ? T[P] - u'0' : -1);
            if (d < 0) break;
            v = v * (hex ? 16 : 10) + uint32_t(d);
            // Tested after each digit, so v is at most 0xFFFF before the next multiplication and
            // can't wrap. A code is one UTF-16 unit; a character above U+FFFF takes two, as in
            // #55357#56832.
            if (v > 0xFFFF) Error(u"Invalid character code");
            any = true;
            ++P;
          }
          if (!any) Error(u"Invalid character code");
          StrTok += char16_t(v);
        }
      }
      return;
    }
    // A minus sign belongs to a number only when a digit or "$" follows; otherwise it becomes a
    // symbol.
    if (IsDigit(c) || c == u'$' || (c == u'-' && (IsDigit(At(P + 1)) || At(P + 1) == u'$'))) {
      Number();
      return;
    }
    Kind = tkSym;
    Text.assign(1, c);
    ++P;
  }

  void Number() {
    size_t b = P;
    bool neg = T[P] == u'-';
    if (neg) ++P;
    if (At(P) == u'$') {
      ++P;
      uint64_t v = 0;
      bool any = false;
      while (HexDigit(At(P)) >= 0) {
        // If the top four bits are in use, another digit would push them out. Sixteen significant
        // digits fit, so $FFFFFFFFFFFFFFFF is accepted and becomes -1.
        if (v >> 60) Error(u"Invalid integer");
        v = v * 16 + uint64_t(HexDigit(T[P++]));
        any = true;
      }
      if (!any) Error(u"Invalid integer");
      Kind = tkInt;
      IntTok = int64_t(neg ? 0 - v : v);
      return;
    }
    while (IsDigit(At(P))) ++P;
    bool isFloat = false;
    if (At(P) == u'.' && IsDigit(At(P + 1))) {
      isFloat = true;
      ++P;
      while (IsDigit(At(P))) ++P;
    }
    // The exponent counts only with a digit after the "e" or its sign. The step of 2 passes the
    // "e" and that sign or first digit.
    if ((At(P) == u'e' || At(P) == u'E') &&
        (IsDigit(At(P + 1)) || ((At(P + 1) == u'+' || At(P + 1) == u'-') && IsDigit(At(P + 2))))) {
      isFloat = true;
      P += 2;
      while (IsDigit(At(P))) ++P;
    }
    std::string a;
    for (size_t i = b; i < P; ++i) a.push_back(char(T[i]));
    Suffix = 0;
    // A suffix alone makes a float: 5s is a single, though it has no point. The copy in a stops
    // before the suffix, so from_chars sees digits only.
    if (isFloat || At(P) == u's' || At(P) == u'c' || At(P) == u'd' || At(P) == u'S' || At(P) == u'C' || At(P) == u'D') {
      char16_t s = At(P);
      if (s == u's' || s == u'c' || s == u'd' || s == u'S' || s == u'C' || s == u'D') {
        // Keeps a word that starts with a suffix letter, as in 5sec, from being split into a
        // number and a name.
        if (IsLetter(At(P + 1)) || IsDigit(At(P + 1))) Error(u"Invalid number");
        Suffix = char16_t(s | 0x20);
        ++P;
      }
      long double v = 0;
      auto r = std::from_chars(a.data(), a.data() + a.size(), v);
      if (r.ec == std::errc::result_out_of_range && r.ptr == a.data() + a.size()) v = Underflow(a);
      else if (r.ec != std::errc() || r.ptr != a.data() + a.size()) Error(u"Invalid floating point number");
      Kind = tkFloat;
      FloatTok = v;
      return;
    }
    int64_t v = 0;
    // The sign is part of a, so the lowest int64_t value parses too; negating afterwards would
    // overflow on it.
    auto r = std::from_chars(a.data(), a.data() + a.size(), v);
    if (r.ec != std::errc() || r.ptr != a.data() + a.size()) Error(u"Invalid integer");
    Kind = tkInt;
    IntTok = v;
  }

  UnicodeStringView T;
  // Index of the first character after the current token.
  size_t P = 0;
  int Line = 1;
  TTokKind Kind = tkEOF;
  UnicodeString Text;
  int64_t IntTok = 0;
  long double FloatTok = 0;
  // Lower-case s, c or d, or 0 for a plain number; Number sets it again for each decimal number.
  char16_t Suffix = 0;
  UnicodeString StrTok;
};

// ---- writer ----

class TTextWriter {
 public:
  UnicodeString Out;

  // Properties go out before children, the order the binary form needs. With both flags set,
  // "inherited" wins, as the text has room for one keyword.
  void Object(const TFormObject& o, int indent) {
    UnicodeString pad(size_t(indent), u' ');
    UnicodeString kw = (o.Flags & ffInherited) ? u"inherited" : (o.Flags & ffInline) ? u"inline" : u"object";
    Out += pad + kw + u" " + (o.Name.empty() ? o.ClassName : o.Name + u": " + o.ClassName);
    if (o.Flags & ffChildPos) Out += u" [" + IntToStr(o.ChildPos) + u"]";
    Out += u"\r\n";
    for (const TFormProperty& p : o.Props) Property(p, indent + 2);
    for (const TFormObject& c : o.Children) Object(c, indent + 2);
    Out += pad + u"end\r\n";
  }

 private:
  void Property(const TFormProperty& p, int indent) {
    Out += UnicodeString(size_t(indent), u' ') + p.Name + u" = ";
    Value(p.V(), indent);
    Out += u"\r\n";
  }

  void Value(const TFormValue& v, int indent) {
    UnicodeString pad(size_t(indent + 2), u' ');
    switch (v.Type) {
      // The text keeps no integer width, so these four types look alike in it.
      case vaInt8:
      case vaInt16:
      case vaInt32:
      case vaInt64: Out += IntToStr(v.Int); break;
      case vaExtended: Out += Float(v.Float, false); break;
      case vaDouble: Out += Float(v.Float, true); break;
      // Printed with the digits of a double, which hold a float exactly, so that reading rounds
      // back to the same float.
      case vaSingle: Out += Float(float(v.Float), true) + u"s"; break;
      case vaDate: Out += Float(double(v.Float), true) + u"d"; break;
      case vaCurrency: {
        int64_t i = v.Int;
        // The unsigned magnitude also covers the lowest int64_t, which has no positive
        // counterpart. The sign is written apart because the quotient can lose it: -5 gives 0 and
        // 0005, hence -0.0005c.
        uint64_t m = i < 0 ? 0 - uint64_t(i) : uint64_t(i);
        UnicodeString frac = IntToStr(int64_t(m % 10000));
        while (frac.size() < 4) frac.insert(frac.begin(), u'0');
        Out += (i < 0 ? u"-" : u"") + IntToStr(int64_t(m / 10000)) + u"." + frac + u"c";
        break;
      }
      case vaString:
      case vaLString:
      case vaWString:
      case vaUTF8String: String(v.Str, pad); break;
      case vaIdent: Out += v.Str; break;
      case vaFalse: Out += u"False"; break;
      case vaTrue: Out += u"True"; break;
      case vaNil: Out += u"nil"; break;
      case vaNull: Out += u"Null"; break;
      case vaSet: {
        Out += u"[";
        for (size_t i = 0; i < v.Names.size(); ++i) Out += (i ? u", " : u"") + v.Names[i];
        Out += u"]";
        break;
      }
      case vaList:
        Out += u"(";
        for (const TFormValue& e : v.List) {
          Out += u"\r\n" + pad;
          Value(e, indent + 2);
        }
        Out += u")";
        break;
      case vaCollection: {
        Out += u"<";
        UnicodeString ipad(size_t(indent + 2), u' ');
        for (size_t i = 0; i < v.Items.size(); ++i) {
          const TFormItem& it = v.Items[i];
          Out += u"\r\n" + ipad + u"item";
          if (it.HasOrder) Out += u" [" + IntToStr(it.Order) + u"]";
          Out += u"\r\n";
          for (const TFormProperty& p : it.Props) Property(p, indent + 4);
          Out += ipad + u"end";
        }
        Out += u">";
        break;
      }
      case vaBinary: {
        static const char16_t* hex = u"0123456789ABCDEF";
        Out += u"{";
        for (size_t i = 0; i < v.Binary.size(); ++i) {
          // Starts a new row before each 32 bytes; empty data stays "{}".
          if (i % 32 == 0) Out += u"\r\n" + pad;
          Out += hex[v.Binary[i] >> 4];
          Out += hex[v.Binary[i] & 15];
        }
        Out += u"}";
        break;
      }
    }
  }

  // to_chars gives the shortest digits that read back to the same value of the type passed. Hence
  // asDouble: 0.1 held as a double prints as 0.1, where the long double overload would spell out
  // its extra digits.
  static UnicodeString Float(long double x, bool asDouble) {
    char buf[64];
    std::to_chars_result r =
        asDouble ? std::to_chars(buf, buf + sizeof buf, double(x)) : std::to_chars(buf, buf + sizeof buf, x);
    std::string s(buf, r.ec == std::errc() ? r.ptr : buf);
    if (s.find_first_of("ni") != std::string::npos) s = "0";  // inf and nan have no text form
    // Without a point or exponent the reader would take the number for an integer, so 5 becomes
    // 5.0.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return AsciiToUnicode(s);
  }

  // Quoted printable ASCII, codes for the rest, wrapped after 64 characters.
  void String(const UnicodeString& s, const UnicodeString& pad) {
    if (s.empty()) {
      Out += u"''";
      return;
    }
    bool quoted = false;
    size_t lineLen = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      // Tested only when another unit is still to come, so a string of exactly 64 units gets no
      // dangling "+". The open quote is closed first, since a quoted part can't cross a line.
      if (lineLen >= 64) {
        if (quoted) Out += u'\'';
        quoted = false;
        Out += u" +\r\n" + pad;
        lineLen = 0;
      }
      char16_t c = s[i];
      if (c >= u' ' && c < 0x7F) {
        if (!quoted) Out += u'\'';
        quoted = true;
        if (c == u'\'') Out += u'\'';
        Out += c;
      } else {
        if (quoted) Out += u'\'';
        quoted = false;
        Out += u"#" + IntToStr(int(c));
      }
      ++lineLen;
    }
    if (quoted) Out += u'\'';
  }
};

}  // namespace

TFormObject ParseTextForm(UnicodeStringView Text) {
  TTextParser p(Text);
  TFormObject o = p.Object(0);
  // Anything but blanks after the root's "end" is an error.
  p.End();
  return o;
}

UnicodeString TextFormToString(const TFormObject& Form) {
  TTextWriter w;
  w.Object(Form, 0);
  return w.Out;
}

}  // namespace qd4
