/*
 * Turns JSON text into a tree of TJsonValue and back. Parse runs a recursive-descent reader that
 * moves one offset, P, through the text: Value looks at the next character, hands strings and
 * numbers to String and Number, and calls itself for nested values. The first error throws, so no
 * partial tree is returned. Writing walks the tree recursively, with WriteTo appending to one
 * shared string.
 */
#include "platform/ui/Json.h"

#include <charconv>
#include <cmath>

#include "platform/rtl/NumConvert.h"

namespace qd4 {

// Searches linearly and replaces in place, so a repeated key keeps its first position and takes
// its last value: {"a":1,"b":2,"a":3} reads as a = 3, b = 2. Returning the object lets calls be
// chained.
TJsonValue& TJsonValue::Set(const UnicodeString& key, TJsonValue v) {
  for (auto& [k, old] : FMembers)
    if (k == key) {
      old = std::move(v);
      return *this;
    }
  FMembers.emplace_back(key, std::move(v));
  return *this;
}

// Null means the key is absent; a key present with a null value gives a pointer to that value. The
// pointer can dangle once Set adds a member.
const TJsonValue* TJsonValue::Find(UnicodeStringView key) const {
  for (const auto& [k, v] : FMembers)
    if (k == key) return &v;
  return nullptr;
}

namespace {

void WriteString(std::string& out, const UnicodeString& s) {
  out += '"';
  std::string u = UnicodeToUtf8(s);
  // The bytes must be unsigned: with a signed char, UTF-8 bytes from 0x80 up would be negative and
  // pass the test for control characters. As it is, they are copied unchanged.
  for (unsigned char c : u) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static const char* hex = "0123456789abcdef";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
}

// Holds a view of the text, not a copy, so the text must outlive the reader. P stays at or below
// S.size(), which Word's substr relies on.
class TJsonReader {
 public:
  explicit TJsonReader(std::string_view s) : S(s) {}

  TJsonValue Value(int depth) {
    // Bounds the recursion and so the stack. The outermost value has depth 0, so a number inside
    // 64 nested arrays is accepted and one inside 65 is refused.
    if (depth > 64) Fail("nested too deeply");
    Blank();
    if (P >= S.size()) Fail("value expected");
    char c = S[P];
    if (c == '{') {
      ++P;
      TJsonValue o = TJsonValue::Object();
      Blank();
      if (Peek() == '}') {
        ++P;
        return o;
      }
      for (;;) {
        Blank();
        if (Peek() != '"') Fail("key expected");
        UnicodeString k = String();
        Blank();
        Expect(':');
        o.Set(k, Value(depth + 1));
        Blank();
        // After a comma the loop asks for another key, so {"a":1,} fails with "key expected". In
        // an array, [1,] goes back to Value and fails with "value expected".
        if (Peek() == ',') {
          ++P;
          continue;
        }
        Expect('}');
        return o;
      }
    }
    if (c == '[') {
      ++P;
      TJsonValue a = TJsonValue::Array();
      Blank();
      if (Peek() == ']') {
        ++P;
        return a;
      }
      for (;;) {
        a.Push(Value(depth + 1));
        Blank();
        if (Peek() == ',') {
          ++P;
          continue;
        }
        Expect(']');
        return a;
      }
    }
    if (c == '"') return TJsonValue(String());
    if (Word("true")) return TJsonValue(true);
    if (Word("false")) return TJsonValue(false);
    if (Word("null")) return TJsonValue();
    // Whatever matched nothing above ends up here, so a stray character is reported by Number as
    // "value expected".
    return Number();
  }

  void End() {
    Blank();
    if (P != S.size()) Fail("end expected");
  }

 private:
  [[noreturn]] void Fail(const char* what) {
    // The offset counts UTF-8 bytes from 0, not characters, and shows how far the reader had got.
    throw EConvertError(u"Invalid JSON at offset " + IntToStr(int64_t(P)) + u": " + AsciiToUnicode(what));
  }
  // Answers '\0' at the end of the text, so callers can compare without a bounds check of their
  // own.
  char Peek() const { return P < S.size() ? S[P] : '\0'; }
  void Blank() {
    while (P < S.size() && (S[P] == ' ' || S[P] == '\t' || S[P] == '\r' || S[P] == '\n')) ++P;
  }
  void Expect(char c) {
    if (Peek() != c) Fail("unexpected character");
    ++P;
  }
  bool Word(std::string_view w) {
    if (S.substr(P, w.size()) != w) return false;
    P += w.size();
    return true;
  }

  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Expects P on the opening quote, which both callers have checked, and leaves it just past the
  // closing one.
  UnicodeString String() {
    ++P;
    std::string raw;
    UnicodeString out;
    auto flush = [&] {
      // Plain bytes are gathered in raw and converted as a run, because converting them one at a
      // time would split multi-byte UTF-8 sequences.
      out += Utf8ToUnicode(raw);
      raw.clear();
    };
    for (;;) {
      if (P >= S.size()) Fail("unterminated string");
      char c = S[P++];
      if (c == '"') break;
      if (static_cast<unsigned char>(c) < 0x20) Fail("control character in string");
      if (c != '\\') {
        raw += c;
        continue;
      }
      if (P >= S.size()) Fail("unterminated string");
      char e = S[P++];
      switch (e) {
        case '"': raw += '"'; break;
        case '\\': raw += '\\'; break;
        case '/': raw += '/'; break;
        case 'b': raw += '\b'; break;
        case 'f': raw += '\f'; break;
        case 'n': raw += '\n'; break;
        case 'r': raw += '\r'; break;
        case 't': raw += '\t'; break;
        case 'u': {
          if (P + 4 > S.size()) Fail("bad escape");
          int v = 0;
          for (int i = 0; i < 4; ++i) {
            int h = Hex(S[P + i]);
            if (h < 0) Fail("bad escape");
            v = v * 16 + h;
          }
          P += 4;
          flush();
          out += char16_t(v);
          break;
        }
        default: Fail("bad escape");
      }
    }
    flush();
    return out;
  }

  TJsonValue Number() {
    size_t b = P;
    if (Peek() == '-') ++P;
    if (!(Peek() >= '0' && Peek() <= '9')) Fail("value expected");
    while (Peek() >= '0' && Peek() <= '9') ++P;
    bool isFloat = false;
    if (Peek() == '.') {
      isFloat = true;
      ++P;
      while (Peek() >= '0' && Peek() <= '9') ++P;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      isFloat = true;
      ++P;
      if (Peek() == '+' || Peek() == '-') ++P;
      while (Peek() >= '0' && Peek() <= '9') ++P;
    }
    std::string_view t = S.substr(b, P - b);
    if (!isFloat) {
      int64_t v;
      auto r = std::from_chars(t.data(), t.data() + t.size(), v);
      // An integer beyond the Int64 range is not an error: 9223372036854775808 falls through and
      // is read as a double.
      if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return TJsonValue(v);
    }
    double d;
    auto r = std::from_chars(t.data(), t.data() + t.size(), d);
    // The scan above accepts an exponent without digits; the check that everything was consumed
    // catches it, as from_chars stops after the 1 in "1e". A value out of range for a double, such
    // as 1e999, fails too.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) Fail("bad number");
    return TJsonValue(d);
  }

  std::string_view S;
  size_t P = 0;
};

}  // namespace

void TJsonValue::WriteTo(std::string& out) const {
  switch (FKind) {
    case jNull: out += "null"; break;
    case jBool: out += FBool ? "true" : "false"; break;
    case jNumber: {
      char buf[32];
      // Without a precision, to_chars gives the shortest text that reads back as the same double,
      // which fits in 32 characters. JSON has no infinity or NaN, so those are written as 0.
      auto r = FIsInt ? std::to_chars(buf, buf + sizeof buf, FInt)
                      : (std::isfinite(FNumber) ? std::to_chars(buf, buf + sizeof buf, FNumber)
                                                : std::to_chars(buf, buf + sizeof buf, 0));
      out.append(buf, r.ptr);
      break;
    }
    case jString: WriteString(out, FString); break;
    case jArray:
      out += '[';
      for (size_t i = 0; i < FItems.size(); ++i) {
        if (i) out += ',';
        FItems[i].WriteTo(out);
      }
      out += ']';
      break;
    case jObject:
      out += '{';
      for (size_t i = 0; i < FMembers.size(); ++i) {
        if (i) out += ',';
        WriteString(out, FMembers[i].first);
        out += ':';
        FMembers[i].second.WriteTo(out);
      }
      out += '}';
      break;
  }
}

std::string TJsonValue::Write() const {
  std::string s;
  WriteTo(s);
  return s;
}

TJsonValue TJsonValue::Parse(std::string_view Utf8) {
  TJsonReader r(Utf8);
  TJsonValue v = r.Value(0);
  // Without this call, text after a complete value, such as the 2 in "1 2", would go unnoticed.
  r.End();
  return v;
}

}  // namespace qd4
