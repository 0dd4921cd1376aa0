// zevdb commands over engine values: conversion, comparison, LIKE, rounding,
// date formats and native error codes.
#include <cstdlib>
#include <cstring>

#include "db/core/ABSDateFormat.h"
#include "db/core/ABSDecUtil.h"
#include "db/core/ABSException.h"
#include "db/core/ABSSQLTypes.h"
#include "db/core/ABSTypeRoutines.h"
#include "db/core/ABSVariant.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumConvert.h"
#include "tools/zevdb/ZevdbCommand.h"

namespace qd4::zevdb {
namespace {

// Flags (--name or --name VALUE) are taken out; the rest stay in order.
struct TArgs {
  std::vector<std::string> Positional;
  bool CaseInsensitive = false;
  bool Ansi = false;
  bool Partial = false;
  // Kept apart from Escape because a zero character cannot say whether an escape was given; the
  // matchers take both values.
  bool HasEscape = false;
  char16_t Escape = 0;
};

// Flags are recognised at any position, so the indexes into Positional do not depend on where they
// stand: "--ci a%" and "a% --ci" both leave "a%" at index 0. Each flag is accepted for every
// command that parses here, and one that a command does not read has no effect.
TArgs ParseArgs(const std::vector<std::string>& a) {
  TArgs r;
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string& s = a[i];
    if (s == "--ci") r.CaseInsensitive = true;
    else if (s == "--ansi") r.Ansi = true;
    else if (s == "--partial") r.Partial = true;
    else if (s == "--escape") {
      // Takes the next argument along, so the loop does not see it again as a positional one. When
      // --escape comes last the string stays empty and fails the length check below, as does a
      // character that needs two UTF-16 units.
      UnicodeString e = i + 1 < a.size() ? Utf8ToUnicode(a[++i]) : UnicodeString();
      if (e.size() != 1) UsageError("--escape takes one character");
      r.HasEscape = true;
      r.Escape = e[0];
    } else {
      // Unknown options land here too, which lets a negative number such as -2 through as a digit
      // count.
      r.Positional.push_back(s);
    }
  }
  return r;
}

// The data argument at Index, or standard input without its final line break.
std::string Data(const std::vector<std::string>& pos, size_t index, bool isFile) {
  // With isFile false the argument is the value itself; with true it is a file name for ReadInput.
  if (index < pos.size() && !isFile) return pos[index];
  // The view points into the temporary TInput, which frees its memory at the end of this
  // statement, so the bytes are copied into d here.
  std::string d(ReadInput(pos, index).view());
  // Only standard input is trimmed, and by one line break at most: "abc\r\n" becomes "abc", while
  // "abc\n\n" keeps one "\n". A file's bytes stay as they are.
  if (index >= pos.size()) {
    if (!d.empty() && d.back() == '\n') d.pop_back();
    if (!d.empty() && d.back() == '\r') d.pop_back();
  }
  return d;
}

TABSBaseFieldType ParseType(const std::string& name) {
  TABSAdvancedFieldType a = SQLNameToAdvancedFieldType(Utf8ToUnicode(name));
  if (a == aftUnknown) UsageError("unknown type \"" + name + "\" (an SQL type name such as VARCHAR, INTEGER, DATE)");
  return AdvancedToBaseFieldType(a);
}

// A value of type t read from its text: texts as they are, BLOBs and byte
// strings as raw bytes, everything else by the engine's text conversion.
void LoadValue(TABSVariant& v, TABSBaseFieldType t, const std::string& text) {
  if (t == bftBlob || t == bftClob || t == bftBytes || t == bftVarBytes) {
    v.SetData(text.data(), int32_t(text.size()), t, true);
    return;
  }
  if (t == bftWideClob) {
    UnicodeString w = Utf8ToUnicode(text);
    // The size is in bytes, two for each UTF-16 unit: "ab" is passed as 4.
    v.SetData(w.data(), int32_t(w.size() * 2), t, true);
    return;
  }
  // The type is set first because the setters below receive only the text, not t.
  v.Clear(t);
  if (IsWideStringFieldType(t)) v.SetAsWideString(Utf8ToUnicode(text));
  else v.SetAsAnsiString(Utf8ToAnsi(text));
}

// Binary and BLOB types, text BLOBs included, print as hex, since their bytes need not be
// printable text: a CLOB loaded from "12" shows as 3132. The null test comes first, so the data is
// read only when there is a value.
std::string ShowValue(const TABSVariant& v) {
  if (v.IsNull()) return "NULL";
  switch (v.DataType()) {
    case bftBlob:
    case bftBytes:
    case bftVarBytes:
    case bftClob:
    case bftWideClob: return ToHex(v.pData(), size_t(v.DataSize()));
    default: return UnicodeToUtf8(v.AsWideString());
  }
}

int Convert(const std::vector<std::string>& raw) {
  TArgs a = ParseArgs(raw);
  if (a.Positional.size() < 2) UsageError("usage: zevdb convert FROMTYPE TOTYPE [VALUE]");
  // Both type names are checked before the input is read, so a misspelt one fails without waiting
  // for standard input.
  TABSBaseFieldType from = ParseType(a.Positional[0]), to = ParseType(a.Positional[1]);
  TABSVariant v(from);
  LoadValue(v, from, Data(a.Positional, 2, false));
  // The cast works on v in place, and ShowValue then picks its output form by the new type.
  v.Cast(to);
  WriteOutput(ShowValue(v) + "\n");
  return 0;
}

int Compare(const std::vector<std::string>& raw) {
  TArgs a = ParseArgs(raw);
  if (a.Positional.size() != 4) UsageError("usage: zevdb compare [--ci] [--partial] TYPE1 VALUE1 TYPE2 VALUE2");
  TABSVariant l, r;
  LoadValue(l, ParseType(a.Positional[0]), a.Positional[1]);
  LoadValue(r, ParseType(a.Positional[2]), a.Positional[3]);
  static const char* const kNames[] = {"equal", "lower", "greater", "left null", "right null", "both null"};
  // The comparison result is used directly as the index, so the order of kNames has to follow the
  // engine's result values.
  WriteOutput(std::string(kNames[l.Compare(r, true, a.CaseInsensitive, a.Partial)]) + "\n");
  return 0;
}

int Like(const std::vector<std::string>& raw) {
  TArgs a = ParseArgs(raw);
  if (a.Positional.empty()) UsageError("usage: zevdb like [--ci] [--ansi] [--escape C] PATTERN [FILE]");
  std::string text = Data(a.Positional, 1, true);
  bool m;
  if (a.Ansi) {
    AnsiString t = Utf8ToAnsi(text), p = Utf8ToAnsi(a.Positional[0]);
    // The escape goes through the same conversion as text and pattern, so that all three are
    // compared in the same code page.
    AnsiString e = UnicodeToAnsi(UnicodeString(1, a.Escape));
    m = MatchLikeAnsi(t.c_str(), p.c_str(), a.HasEscape, a.CaseInsensitive, e[0]);
  } else {
    UnicodeString t = Utf8ToUnicode(text), p = Utf8ToUnicode(a.Positional[0]);
    m = MatchLikeWide(t.c_str(), p.c_str(), a.HasEscape, a.CaseInsensitive, a.Escape);
  }
  WriteOutput(m ? "true\n" : "false\n");
  return 0;
}

int Round(const std::vector<std::string>& raw) {
  TArgs a = ParseArgs(raw);
  if (a.Positional.size() < 2) UsageError("usage: zevdb round DIGITS MODE [FILE]");
  int32_t digits;
  if (!TryStrToInt(Utf8ToUnicode(a.Positional[0]), digits))
    UsageError("invalid digit count \"" + a.Positional[0] + "\"");
  int32_t mode;
  // A number is tried first and a mode name only when that fails; the range check below covers
  // both results.
  if (!TryStrToInt(Utf8ToUnicode(a.Positional[1]), mode)) mode = RoundModeByName(Utf8ToUnicode(a.Positional[1]));
  // Must precede the cast to uint8_t further down, which would wrap a larger number silently: 256
  // would become mode 0.
  if (mode < 0 || mode > 255)
    UsageError("invalid mode \"" + a.Positional[1] +
               "\" (0..255 or HALFEVEN, HALFPOS, HALFNEG, HALFDOWN, HALFUP, "
               "RNDNEG, RNDPOS, RNDDOWN, RNDUP)");
  std::string text = Data(a.Positional, 2, true);
  // The same invariant settings serve for reading and printing, so the result does not depend on
  // the machine's locale.
  TFormatSettings inv = TFormatSettings::Invariant();
  Extended value;
  if (!TryStrToFloat(Utf8ToUnicode(text), value, inv)) UsageError("not a number: \"" + text + "\"");
  WriteOutput(UnicodeToUtf8(FloatToStr(RoundToDecimals(digits, uint8_t(mode), double(value)), inv)) + "\n");
  return 0;
}

// The operations format and parse mirror each other: format reads the SQL layout and writes
// FORMAT, parse reads FORMAT and writes the SQL layout.
int DateFmt(const std::vector<std::string>& raw) {
  TArgs a = ParseArgs(raw);
  if (a.Positional.size() < 2) UsageError("usage: zevdb datefmt format|parse|tokens FORMAT [FILE]");
  const std::string& op = a.Positional[0];
  TDateFormater f(Utf8ToUnicode(a.Positional[1]));
  // Handled before the input is read, as listing the tokens needs the format alone.
  if (op == "tokens") {
    WriteOutput(UnicodeToUtf8(f.DebugGetTotenList()));
    return 0;
  }
  UnicodeString text = Utf8ToUnicode(Data(a.Positional, 2, true));
  if (op == "format") {
    TDateTime dt;
    // The longer layout is tried first, then the date alone; dt comes from whichever succeeds, and
    // the usage error needs both to fail.
    if (!TryParseSQLDateTime(text, dt) && !TryParseSQLDate(text, dt))
      UsageError("expected YYYY-MM-DD or YYYY-MM-DD HH:NN:SS, got \"" + UnicodeToUtf8(text) + "\"");
    WriteOutput(UnicodeToUtf8(f.ToString(dt)) + "\n");
  } else if (op == "parse") {
    TDateTime dt = f.ToDate(text);
    WriteOutput(UnicodeToUtf8(FormatDateTime(u"yyyy-mm-dd hh:nn:ss", dt)) + "\n");
  } else {
    UsageError("datefmt: expected format, parse or tokens, got \"" + op + "\"");
  }
  return 0;
}

// Takes the raw arguments without ParseArgs, so a flag counts as an argument here.
int Error(const std::vector<std::string>& raw) {
  if (raw.size() != 1) UsageError("usage: zevdb error CODE");
  int32_t code;
  if (!TryStrToInt(Utf8ToUnicode(raw[0]), code)) UsageError("invalid code \"" + raw[0] + "\"");
  const char16_t* msg = FindNativeErrorMessage(code);
  if (!msg) throw Exception(u"No engine message is known for native error " + IntToStr(code));
  // The exception is built only for the text it composes from code and message; it is not thrown.
  WriteOutput(EABSException(code, msg).what() + std::string("\n"));
  return 0;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. The argument texts here are separate from those in the UsageError calls above; a
// changed syntax has to be updated in both.
const std::vector<TZevdbCommand>& ValueCommands() {
  static const std::vector<TZevdbCommand> kCommands = {
      {"convert", "FROMTYPE TOTYPE [VALUE]", "convert a value between engine types (SQL type names)", Convert},
      {"compare", "[--ci] [--partial] T1 V1 T2 V2", "compare two typed values: lower, equal, greater, ... null",
       Compare},
      {"like", "[--ci] [--ansi] [--escape C] PATTERN [FILE]", "SQL LIKE of the input text: true or false", Like},
      {"round", "DIGITS MODE [FILE]", "round the input number (mode 0..9 or HALFEVEN ... RNDUP)", Round},
      {"datefmt", "format|parse|tokens FORMAT [FILE]", "date format: format or parse the input, list tokens", DateFmt},
      {"error", "CODE", "the engine message of a native error code", Error},
  };
  return kCommands;
}

}  // namespace qd4::zevdb
