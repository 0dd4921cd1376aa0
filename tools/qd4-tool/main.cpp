// qd4-tool: the request envelope, amounts in words and the host's text
// utilities from the command line.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/Bits.h"
#include "host/LekUtil.h"
#include "host/RequestEnvelope.h"
#include "host/qzFileUtil.h"
#include "host/qzStrUtils.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/NumConvert.h"

using namespace qd4;

namespace {

using TArgs = std::vector<std::string>;

// Runs one command per start, turning UTF-8 arguments and files into the byte, ANSI or UTF-16
// forms that the host's routines take. main picks a handler by the first word, which stays at
// index 0 in the list the handler gets. Pack, Header and Words work on their own copy of that
// list, so options can be removed before the remaining words are read by position. Failures travel
// as exceptions to main, which prints one line to standard error and returns 1.
const char* const Help =
    "usage: qd4-tool COMMAND [ARGS]\n"
    "Data is read from FILE or standard input and written to standard output.\n"
    "The stream key: --key-hex HEX (32 hexadecimal digits) or --passphrase-file F (the\n"
    "pass phrase on its first line, UTF-8; the key is its RIPEMD-128 digest in ANSI).\n"
    "\n"
    "  pack KEY [FILE]             zlib, then AES-128 with the count block\n"
    "  unpack KEY [FILE]           the reverse; a damaged body is an error\n"
    "  header encode HID CID SID AID [--command TEXT] [--stream FILE]\n"
    "                              the plain request body (header, command, stream)\n"
    "  header decode [FILE]        the fields of a plain request body, Name=value\n"
    "  words number|money AMOUNT --lexemes FILE\n"
    "                              an amount in words from a lexeme text (UTF-8)\n"
    "  call ROUTINE ARGS...        one of the host's text and bit routines:\n"
    "      GetTagValue TAG TEXT INDEX, GetSCode S, ExtractWord N S DELIM, WordCount S DELIM,\n"
    "      CharCount C S, DupeChar C N, IsEmptyString S, PadL S N, PadR S N,\n"
    "      IndistinctMatching MAX S1 S2, UnescapeToString S, Convert36to10 S,\n"
    "      RoundCommon VALUE DIGITS, IsBitSet VALUE BIT, BitIsSet VALUE BIT, SetBit VALUE BIT,\n"
    "      ClearBit VALUE BIT, iBitBool VALUE BIT 0|1, ToggleBit VALUE BIT, IncludeBackslash S\n"
    "Texts are UTF-8; numbers use \".\" as the decimal separator.\n";

// An empty name is turned into "./", the current directory, so ReadAllBytes is not given an empty
// string. The name "-" passes through unchanged.
std::string ReadFile(const std::string& name) { return ReadAllBytes(name.empty() ? "./" : name); }

std::string ReadInput(const TArgs& a, size_t i) { return i < a.size() ? ReadFile(a[i]) : ReadAllBytes("-"); }

void Write(const void* p, size_t n) {
  std::fwrite(p, 1, n, stdout);
  std::fflush(stdout);
}
void Write(const TBytes& b) { Write(b.data(), b.size()); }
void Line(const UnicodeString& s) { std::cout << UnicodeToUtf8(s) << '\n'; }

// Never returns, which is what lets TakeKey end on this call without a value.
[[noreturn]] void Usage(const std::string& what) { throw EArgumentException(Utf8ToUnicode(what + " (see --help)")); }

int32_t Int(const std::string& s) {
  int32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text has to be used up: "12a" stops at the "a" and is refused, as are an empty text,
  // a leading space or plus sign and a value beyond 32 bits.
  if (ec != std::errc() || p != s.data() + s.size())
    throw EConvertError(Utf8ToUnicode("'" + s + "' is not a valid integer value"));
  return v;
}

double Real(const std::string& s) {
  double v = 0;
  // from_chars ignores the locale, so "1,5" stops at the comma and fails the check below.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size())
    throw EConvertError(Utf8ToUnicode("'" + s + "' is not a valid floating point value"));
  return v;
}

std::string RealText(double v) {
  char buf[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double.
  // That is at most 24 characters, so the buffer cannot run out.
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, p);
}

WideChar Char(const std::string& s) {
  UnicodeString u = Utf8ToUnicode(s);
  // Counts UTF-16 units, so an empty argument is refused, and so is a character outside the Basic
  // Multilingual Plane, which takes two.
  if (u.size() != 1) Usage("one character expected: " + s);
  return u[0];
}

const char16_t* Bool(bool b) { return b ? u"True" : u"False"; }

// Takes "--key-hex HEX" or "--passphrase-file F" out of the arguments.
TStreamKey TakeKey(TArgs& a) {
  // The bound leaves room for a value, so an option standing last is not matched and ends in the
  // usage error below.
  for (size_t i = 0; i + 1 < a.size(); ++i) {
    if (a[i] == "--key-hex" || a[i] == "--passphrase-file") {
      TStreamKey k;
      if (a[i] == "--key-hex") {
        k = StreamKeyFromHex(a[i + 1]);
      } else {
        std::string p = ReadFile(a[i + 1]);
        // A line end left in would change the digest. "abc\r\n" gives "abc"; without a line end
        // find_first_of returns npos and substr keeps everything.
        k = StreamKeyFromPassPhrase(Utf8ToAnsi(p.substr(0, p.find_first_of("\r\n"))));
      }
      // Option and value go together, so "pack --key-hex HEX data" shrinks to "pack data" and FILE
      // is at index 1 wherever the option stood.
      a.erase(a.begin() + static_cast<std::ptrdiff_t>(i), a.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      return k;
    }
  }
  Usage("the stream key is needed: --key-hex HEX or --passphrase-file F");
}

// Takes "--name VALUE" out of the arguments; false when it is not there.
bool TakeOption(TArgs& a, const std::string& name, std::string& value) {
  // value is written only on a match. Header relies on that: its command and stream stay empty
  // when the options are absent.
  for (size_t i = 0; i + 1 < a.size(); ++i)
    if (a[i] == name) {
      value = a[i + 1];
      a.erase(a.begin() + static_cast<std::ptrdiff_t>(i), a.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      return true;
    }
  return false;
}

void Pack(TArgs a, bool pack) {
  TStreamKey k = TakeKey(a);
  std::string in = ReadInput(a, 1);
  Write(pack ? PackBytes(in.data(), in.size(), k) : UnpackBytes(in.data(), in.size(), k));
}

void Header(TArgs a) {
  if (a.size() < 2) Usage("header encode|decode");
  if (a[1] == "decode") {
    std::string in = ReadInput(a, 2);
    TDecodedRequest r = DecodeRequest(in.data(), in.size());
    std::cout << "Hid=" << AnsiToUtf8(r.Hid) << "\nCid=" << r.Cid << "\nSid=" << r.Sid << "\nAid=" << r.Aid
              << "\nCommand=" << AnsiToUtf8(r.Command) << "\nStreamSize=" << r.Stream.size() << '\n';
    return;
  }
  if (a[1] != "encode") Usage("header encode|decode");
  std::string command, stream;
  TakeOption(a, "--command", command);
  if (TakeOption(a, "--stream", stream)) stream = ReadFile(stream);
  // Checked after both options are gone: "header", "encode" and the four fields make six words.
  if (a.size() != 6) Usage("header encode HID CID SID AID");
  AnsiString h = EncodeClientHeader(Utf8ToAnsi(a[2]), Int(a[3]), Int(a[4]), Int(a[5]));
  Write(EncodeRequest(h, Utf8ToAnsi(command), stream.data(), stream.size()));
}

void Words(TArgs a) {
  std::string lexemes;
  if (!TakeOption(a, "--lexemes", lexemes)) Usage("words needs --lexemes FILE");
  if (a.size() != 3 || (a[1] != "number" && a[1] != "money")) Usage("words number|money AMOUNT");
  // UTF-8 unless a byte-order mark says otherwise.
  std::string bytes = ReadFile(lexemes);
  TTextEncoding enc;
  UnicodeString text = DecodeText(bytes, enc);
  // Ansi is taken as the sign that no mark was found, so the raw bytes are decoded a second time,
  // now as UTF-8.
  if (enc == TTextEncoding::Ansi) text = Utf8ToUnicode(bytes);
  TStringList l;
  l.SetText(text);
  // The list is not handed to NumberToSampl or MoneyToSampl, so the lexemes have to be loaded
  // before either is called.
  ReadLexem(l);
  // A copy, so that the range message can quote the amount as typed. "12,50" becomes "12.50",
  // which Real accepts; "1,234.50" becomes "1.234.50", which it refuses.
  std::string v = a[2];
  for (char& c : v)
    if (c == ',') c = '.';
  Currency sum;
  if (!TryFloatToCurr(Real(v), sum)) throw EConvertError(Utf8ToUnicode("'" + a[2] + "' is out of the currency range"));
  Line(a[1] == "number" ? NumberToSampl(sum) : MoneyToSampl(sum));
}

UnicodeString U(const std::string& s) { return Utf8ToUnicode(s); }

// The routines "call" runs: name, number of arguments, the call on them.
struct TRoutine {
  const char* Name;
  // Call compares this count exactly before Run, which is why the table's functions index their
  // arguments without a check of their own.
  size_t Arguments;
  void (*Run)(const TArgs& a);
};
const TRoutine kRoutines[] = {
    {"GetTagValue", 3,
     [](const TArgs& a) {
       UnicodeString v;
       bool ok = GetTagValue(U(a[0]), U(a[1]), Int(a[2]), v);
       Line(ok ? u"True\t" + v : UnicodeString(u"False"));
     }},
    {"GetSCode", 1, [](const TArgs& a) { Line(GetSCode(U(a[0]))); }},
    {"ExtractWord", 3, [](const TArgs& a) { Line(ExtractWord(Int(a[0]), U(a[1]), Char(a[2]))); }},
    {"WordCount", 2, [](const TArgs& a) { Line(IntToStr(WordCount(U(a[0]), Char(a[1])))); }},
    {"CharCount", 2, [](const TArgs& a) { Line(IntToStr(CharCount(Char(a[0]), U(a[1])))); }},
    {"DupeChar", 2, [](const TArgs& a) { Line(DupeChar(Char(a[0]), Int(a[1]))); }},
    {"IsEmptyString", 1, [](const TArgs& a) { Line(Bool(IsEmptyString(U(a[0])))); }},
    {"PadL", 2, [](const TArgs& a) { Line(PadL(U(a[0]), Int(a[1]))); }},
    {"PadR", 2, [](const TArgs& a) { Line(PadR(U(a[0]), Int(a[1]))); }},
    {"IndistinctMatching", 3, [](const TArgs& a) { Line(IntToStr(IndistinctMatching(Int(a[0]), U(a[1]), U(a[2])))); }},
    {"UnescapeToString", 1, [](const TArgs& a) { Line(UnescapeToString(U(a[0]))); }},
    {"Convert36to10", 1, [](const TArgs& a) { Line(IntToStr(Convert36to10(U(a[0])))); }},
    {"RoundCommon", 2, [](const TArgs& a) { std::cout << RealText(RoundCommon(Real(a[0]), Int(a[1]))) << '\n'; }},
    {"IsBitSet", 2, [](const TArgs& a) { Line(Bool(IsBitSet(Real(a[0]), Int(a[1])))); }},
    {"BitIsSet", 2, [](const TArgs& a) { Line(Bool(BitIsSet(Int(a[0]), Int(a[1])))); }},
    {"SetBit", 2, [](const TArgs& a) { Line(IntToStr(SetBit(Int(a[0]), Int(a[1])))); }},
    {"ClearBit", 2, [](const TArgs& a) { Line(IntToStr(ClearBit(Int(a[0]), Int(a[1])))); }},
    {"iBitBool", 3, [](const TArgs& a) { Line(IntToStr(iBitBool(Int(a[0]), Int(a[1]), Int(a[2]) != 0))); }},
    {"ToggleBit", 2,
     [](const TArgs& a) {
       int32_t v = Int(a[0]);
       // Tested before the cast, which would silently wrap 65536 to 0. ToggleBit then changes w in
       // place.
       if (v < 0 || v > 65535) Usage("ToggleBit takes a 16-bit value");
       uint16_t w = static_cast<uint16_t>(v);
       ToggleBit(w, Int(a[1]));
       Line(IntToStr(w));
     }},
    {"IncludeBackslash", 1, [](const TArgs& a) { Line(IncludeBackslash(U(a[0]))); }},
};

void Call(const TArgs& all) {
  if (all.size() < 2) Usage("call ROUTINE ARGS...");
  const std::string& name = all[1];
  // Drops the command word and the routine name, so a[0] is the routine's first argument.
  const TArgs a(all.begin() + 2, all.end());
  for (const TRoutine& r : kRoutines)
    if (name == r.Name) {
      if (a.size() != r.Arguments) Usage(name + " takes " + std::to_string(r.Arguments) + " arguments");
      return r.Run(a);
    }
  Usage("unknown routine: " + name);
}

}  // namespace

int main(int argc, char** argv) {
  TArgs a(argv + 1, argv + argc);
  try {
    // A start without arguments prints the same help but returns 1, so a calling script sees that
    // no command ran.
    if (a.empty() || a[0] == "--help" || a[0] == "-h") {
      std::cout << Help;
      return a.empty() ? 1 : 0;
    }
    if (a[0] == "pack" || a[0] == "unpack") Pack(a, a[0] == "pack");
    else if (a[0] == "header") Header(a);
    else if (a[0] == "words") Words(a);
    else if (a[0] == "call") Call(a);
    else Usage("unknown command: " + a[0]);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qd4-tool: %s\n", e.what());
    return 1;
  }
}
