/*
 * Encodes and decodes byte strings through a registry of format descriptors, each found by its
 * number. A call to EncodeToFormat or DecodeFromFormat settles the length, looks the descriptor
 * up, asks its validator and then runs its StrTo or ToStr function. Plain copy and MIME Base64 do
 * real work, while the other built-in formats raise on any non-empty input. The registry is shared
 * by all threads behind one mutex, which is held for lookup and registration but not during
 * conversion.
 */
#include "db/core/ABSStringFormats.h"

#include <array>
#include <cstring>
#include <mutex>

namespace qd4 {
namespace {

// A negative len means a NUL-terminated string whose length is measured here, so binary data that
// may hold zero bytes needs an explicit length. Null counts as empty whatever len says.
int ResolveLen(const void* v, int len) {
  if (v == nullptr) return 0;
  if (len < 0) return static_cast<int>(std::strlen(static_cast<const char*>(v)));
  return len;
}

AnsiString Copy(const void* v, int len) {
  len = ResolveLen(v, len);
  if (len <= 0) return {};
  return AnsiString(static_cast<const char*>(v), static_cast<size_t>(len));
}

bool AlwaysValid(const void*, int, bool) { return true; }

// Formats without an alphabet convert nothing: any non-empty input raises.
template <const char* Msg>
AnsiString Refuse(const void* v, int len) {
  if (ResolveLen(v, len) <= 0) return {};
  throw Exception(AsciiToUnicode(Msg));
}
// Stands in where a character table is expected, so asking for the table raises the same message
// as converting.
template <const char* Msg>
const char* RefuseTable() {
  throw Exception(AsciiToUnicode(Msg));
}

constexpr char MsgHex[] = "Not Implemented 2";
constexpr char MsgHexL[] = "Not implemented 3";
constexpr char MsgUU[] = "Not implemented 5";
constexpr char MsgXX[] = "Not implemented 6";

// TStringFormat_HEX.IsValid: decoding needs every byte in the alphabet.
template <const char* (*Table)()>
bool AlphabetValid(const void* v, int len, bool toStr) {
  // Encoding accepts arbitrary bytes, so only decoding is checked.
  if (!toStr) return true;
  len = ResolveLen(v, len);
  if (len <= 0) return true;
  // The table is fetched only once there is input to check. For the hexadecimal formats this call
  // raises, so decoding them fails here, whereas encoding passes the validator and fails in
  // Refuse.
  const char* table = Table();
  const auto* p = static_cast<const unsigned char*>(v);
  // Zero is tested separately because strchr would find the table's own terminator and accept it.
  // The padding sign is part of the Base64 table and so passes in any place, while blanks and line
  // breaks do not.
  for (int i = 0; i < len; ++i)
    if (p[i] == 0 || std::strchr(table, p[i]) == nullptr) return false;
  return true;
}

constexpr char Mime64Table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
const char* Mime64CharTable() { return Mime64Table; }

AnsiString Mime64StrTo(const void* v, int len) {
  len = ResolveLen(v, len);
  if (len <= 0) return {};
  const auto* p = static_cast<const unsigned char*>(v);
  AnsiString out;
  out.reserve((static_cast<size_t>(len) + 2) / 3 * 4);
  // Three bytes are packed into 24 bits and cut into four six-bit indexes; missing bytes count as
  // zero bits and their characters become '='. The single byte "M" (0x4D) gives 0x4D0000, indexes
  // 19 and 16, and so "TQ==".
  for (int i = 0; i < len; i += 3) {
    int n = len - i < 3 ? len - i : 3;
    uint32_t g = static_cast<uint32_t>(p[i]) << 16;
    if (n > 1) g |= static_cast<uint32_t>(p[i + 1]) << 8;
    if (n > 2) g |= p[i + 2];
    out += Mime64Table[(g >> 18) & 63];
    out += Mime64Table[(g >> 12) & 63];
    out += n > 1 ? Mime64Table[(g >> 6) & 63] : '=';
    out += n > 2 ? Mime64Table[g & 63] : '=';
  }
  return out;
}

// Characters outside the alphabet are skipped while taking digits but count in
// the length from which the output size is derived.
AnsiString Mime64ToStr(const void* v, int len) {
  len = ResolveLen(v, len);
  if (len <= 0) return {};
  // Built once, on first use. Only the first 64 characters get a value; '=' stays at -1 because it
  // is handled before the table is consulted.
  static const auto digit = [] {
    std::array<int8_t, 256> d{};
    d.fill(-1);
    for (int i = 0; i < 64; ++i) d[static_cast<unsigned char>(Mime64Table[i])] = static_cast<int8_t>(i);
    return d;
  }();
  const auto* p = static_cast<const unsigned char*>(v);
  // The length is rounded up to whole groups of four, each worth three bytes, and every padding
  // sign or missing character then takes one byte off. "TWFuTQ" has 6 characters, so it starts as
  // 8 and 6 bytes; the two missing characters bring that to 4, and the result is "ManM".
  size_t padded = (static_cast<size_t>(len) + 3) / 4 * 4;
  size_t expected = padded / 4 * 3;
  AnsiString out;
  out.reserve(expected);
  size_t i = 0;
  auto next = [&](uint32_t& bits) {  // one six-bit digit; '=' or the end adds zero bits
    while (i < static_cast<size_t>(len)) {
      unsigned char c = p[i++];
      if (c == '=') {
        if (expected > 0) --expected;
        bits <<= 6;
        return;
      }
      if (digit[c] >= 0) {
        bits = (bits << 6) | static_cast<uint32_t>(digit[c]);
        return;
      }
    }
    if (expected > 0) --expected;  // implicit "=" of a text cut short
    bits <<= 6;
  };
  size_t groups = padded / 4;
  for (size_t g = 0; g < groups && i < static_cast<size_t>(len); ++g) {
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) next(bits);
    // The bytes come out from the highest down, with shifts of 16, 8 and 0. All four digits are
    // read first, so the size test already knows this group's padding: "TQ==" leaves one byte
    // expected and only "M" is written.
    for (int k = 0; k < 3; ++k)
      if (out.size() < expected) out += static_cast<char>((bits >> (16 - 8 * k)) & 0xFF);
  }
  // Padding met in a later group can lower the expected size below what earlier groups have
  // already written.
  if (out.size() > expected) out.resize(expected);
  return out;
}

AnsiString BaseName() { return "copy Input to Output"; }
AnsiString HexName() { return "Hexadecimal"; }
AnsiString HexLName() { return "Hexadecimal lowercase"; }
AnsiString Mime64Name() { return "MIME Base 64"; }
AnsiString UUName() { return "UU Coding"; }
AnsiString XXName() { return "XX Coding"; }

}  // namespace

// In each descriptor the decoding function comes before the encoding one, so swapping the two
// would still compile but reverse the format.
const TStringFormatClass TStringFormat{"TStringFormat", nullptr,          Copy,        Copy,
                                       BaseName,        [] { return 1; }, AlwaysValid, nullptr};
const TStringFormatClass TStringFormat_HEX{"TStringFormat_HEX",
                                           &TStringFormat,
                                           Refuse<MsgHex>,
                                           Refuse<MsgHex>,
                                           HexName,
                                           [] { return 16; },
                                           AlphabetValid<RefuseTable<MsgHex>>,
                                           RefuseTable<MsgHex>};
const TStringFormatClass TStringFormat_HEXL{"TStringFormat_HEXL",
                                            &TStringFormat_HEX,
                                            Refuse<MsgHexL>,
                                            Refuse<MsgHexL>,
                                            HexLName,
                                            [] { return 1016; },
                                            AlphabetValid<RefuseTable<MsgHexL>>,
                                            RefuseTable<MsgHexL>};
const TStringFormatClass TStringFormat_MIME64{
    "TStringFormat_MIME64",         &TStringFormat_HEX, Mime64ToStr, Mime64StrTo, Mime64Name, [] { return 4196; },
    AlphabetValid<Mime64CharTable>, Mime64CharTable};
const TStringFormatClass TStringFormat_UU{"TStringFormat_UU",
                                          &TStringFormat,
                                          Refuse<MsgUU>,
                                          Refuse<MsgUU>,
                                          UUName,
                                          [] { return 21845; },
                                          [](const void* v, int len, bool toStr) {
                                            // Decoding raises from the validator itself, before
                                            // the caller can report invalid input; encoding passes
                                            // here and raises in Refuse.
                                            if (toStr && ResolveLen(v, len) > 0) throw Exception(AsciiToUnicode(MsgUU));
                                            return true;
                                          },
                                          nullptr};
const TStringFormatClass TStringFormat_XX{"TStringFormat_XX",
                                          &TStringFormat_UU,
                                          Refuse<MsgXX>,
                                          Refuse<MsgXX>,
                                          XXName,
                                          [] { return 22616; },
                                          [](const void* v, int len, bool toStr) {
                                            if (toStr && ResolveLen(v, len) > 0) throw Exception(AsciiToUnicode(MsgXX));
                                            return true;
                                          },
                                          nullptr};

namespace {

std::mutex RegistryLock;

// Callers must hold RegistryLock while they use the list. It is built on the first call, so code
// that registers formats during static initialization still finds the built-in ones in place.
std::vector<const TStringFormatClass*>& Registry() {
  static std::vector<const TStringFormatClass*> list{&TStringFormat,        &TStringFormat_HEX, &TStringFormat_HEXL,
                                                     &TStringFormat_MIME64, &TStringFormat_UU,  &TStringFormat_XX};
  return list;
}

UnicodeString Fill(const char* fmt, const AnsiString& arg) {
  std::string s(fmt);
  // The text must contain "%s"; without it, replace would get an invalid position and throw
  // std::out_of_range.
  auto at = s.find("%s");
  s.replace(at, 2, std::string(arg.data(), arg.size()));
  return AsciiToUnicode(s);
}

const TStringFormatClass& Require(int Format) {
  const TStringFormatClass* c = FindStringFormat(Format);
  // The message shows the number as the caller gave it, so a missing default format is reported as
  // -1.
  if (c == nullptr) throw EStringFormat(AsciiToUnicode("String Format \"" + std::to_string(Format) + "\" not exists."));
  return *c;
}

}  // namespace

// A class whose number is already taken replaces that entry in place, so registering one with 4196
// takes over from MIME Base64. Only pointers are stored, so the descriptors must outlive their
// use, including a replaced one that another thread has just looked up. Format() runs under the
// lock and must not call back into the registry, because the mutex is not recursive.
void RegisterStringFormats(const std::vector<const TStringFormatClass*>& Classes) {
  std::lock_guard<std::mutex> g(RegistryLock);
  auto& list = Registry();
  for (const TStringFormatClass* c : Classes) {
    // The number -1 is reserved as the request for the default format, so a class carrying it
    // could never be found.
    if (c == nullptr || c->Format() == -1) continue;
    bool replaced = false;
    for (auto& e : list)
      if (e->Format() == c->Format()) {
        e = c;
        replaced = true;
        break;
      }
    if (!replaced) list.push_back(c);
  }
}

const TStringFormatClass* FindStringFormat(int Format) {
  if (Format == -1) Format = DefaultStringFormat;
  std::lock_guard<std::mutex> g(RegistryLock);
  for (const TStringFormatClass* c : Registry())
    if (c->Format() == Format) return c;
  return nullptr;
}

AnsiString EncodeToFormat(const void* Value, int Len, int Format) {
  // Format 0 gives an empty result even when there is data; a plain copy is format 1.
  if (Value == nullptr || Format == 0) return {};
  Len = ResolveLen(Value, Len);
  // Empty input returns before the lookup, so an unknown format number raises only when there is
  // something to convert.
  if (Len <= 0) return {};
  const TStringFormatClass& c = Require(Format);
  // The built-in validators do not reject input for encoding, so this error can only come from a
  // registered format.
  if (!c.IsValid(Value, Len, false)) throw EStringFormat(Fill("Input can not be convert to %s Format.", c.Name()));
  return c.StrTo(Value, Len);
}

AnsiString DecodeFromFormat(const void* Value, int Len, int Format) {
  if (Value == nullptr || Format == 0) return {};
  Len = ResolveLen(Value, Len);
  if (Len <= 0) return {};
  const TStringFormatClass& c = Require(Format);
  // The check is stricter than the Base64 decoder, which skips foreign characters: text with a
  // line break is rejected here and never reaches it.
  if (!c.IsValid(Value, Len, true)) throw EStringFormat(Fill("Input is not an valid %s Format.", c.Name()));
  return c.ToStr(Value, Len);
}

}  // namespace qd4
