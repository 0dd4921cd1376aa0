/*
 * Reads and writes ini data through one typed layer over two kinds of storage. The typed methods
 * turn numbers, dates and bytes into text and pass it through the virtual ReadString and
 * WriteString, so both descendants share the conversions. TMemIniFile parses the file into one
 * string list per section when it is created, works on those lists, and changes the disk when
 * UpdateFile is called. TIniFile holds no content between calls: an operation loads the lines into
 * a TIniText, finds the line indexes it needs, and saves if it changed something.
 */
#include "platform/classes/IniFiles.h"

#include <algorithm>
#include <vector>

#include "platform/rtl/Collation.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/Trim.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TCustomIniFile, TObject) {}
QD4_IMPLEMENT_CLASS(TMemIniFile, TCustomIniFile) {}
QD4_IMPLEMENT_CLASS(TIniFile, TCustomIniFile) {}

namespace {

// "[name]" (already trimmed) gives true and the trimmed name.
bool IsSectionHeader(const UnicodeString& t, UnicodeString& name) {
  // The length test comes first because front and back need a character and the substr below needs
  // two. "[]" passes and gives an empty name; "[a] x" is no header, as its last character is not
  // the bracket.
  if (t.size() < 2 || t.front() != u'[' || t.back() != u']') return false;
  name = Trim(UnicodeStringView(t).substr(1, t.size() - 2));
  return true;
}

// Gives -1 for a character that is no hex digit. Lower case is accepted too, although
// WriteBinaryStream produces upper case.
int HexDigit(WideChar c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------- TCustomIniFile

bool TCustomIniFile::SectionExists(const UnicodeString& Section) {
  TStringList keys;
  ReadSection(Section, keys);
  return keys.Count() > 0;
}

// Looks at names alone, so a key whose value is empty still exists.
bool TCustomIniFile::ValueExists(const UnicodeString& Section, const UnicodeString& Ident) {
  TStringList keys;
  ReadSection(Section, keys);
  return keys.IndexOf(Ident) >= 0;
}

int32_t TCustomIniFile::ReadInteger(const UnicodeString& Section, const UnicodeString& Ident, int32_t Default) {
  UnicodeString s = ReadString(Section, Ident, UnicodeString());
  // Rewrites the prefix to the "$" form: "0x1F" becomes "$1F" and reads as 31. A bare "0x" is too
  // short and is passed on unchanged.
  if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) s = u"$" + s.substr(2);
  return StrToIntDef(s, Default);
}

void TCustomIniFile::WriteInteger(const UnicodeString& Section, const UnicodeString& Ident, int32_t Value) {
  WriteString(Section, Ident, IntToStr(Value));
}

// The default travels as 1 or 0, so text that is no integer, such as "yes", ends in Default and
// not in false.
bool TCustomIniFile::ReadBool(const UnicodeString& Section, const UnicodeString& Ident, bool Default) {
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const UnicodeString& Section, const UnicodeString& Ident, bool Value) {
  WriteString(Section, Ident, Value ? u"1" : u"0");
}

double TCustomIniFile::ReadFloat(const UnicodeString& Section, const UnicodeString& Ident, double Default) {
  double v = Default;
  UnicodeString s = ReadString(Section, Ident, UnicodeString());
  // On failure the result is Default, not v, so it does not matter what a failed parse leaves in
  // v.
  if (!s.empty() && TryStrToFloat(s, v)) return v;
  return Default;
}

void TCustomIniFile::WriteFloat(const UnicodeString& Section, const UnicodeString& Ident, double Value) {
  WriteString(Section, Ident, FloatToStr(Value));
}

namespace {

using TTryDate = bool (*)(UnicodeStringView, TDateTime&, const TFormatSettings&);

// Common body of the three date reads, which differ just in the parse function they pass. Default
// comes back for a missing key, empty text or text that parse refuses.
TDateTime ReadDateWith(TCustomIniFile& ini, const UnicodeString& Section, const UnicodeString& Ident, TDateTime Default,
                       TTryDate parse) {
  UnicodeString s = ini.ReadString(Section, Ident, UnicodeString());
  TDateTime v = Default;
  if (!s.empty() && parse(s, v, FormatSettings())) return v;
  return Default;
}

}  // namespace

TDateTime TCustomIniFile::ReadDate(const UnicodeString& Section, const UnicodeString& Ident, TDateTime Default) {
  return ReadDateWith(*this, Section, Ident, Default, TryStrToDate);
}

TDateTime TCustomIniFile::ReadTime(const UnicodeString& Section, const UnicodeString& Ident, TDateTime Default) {
  return ReadDateWith(*this, Section, Ident, Default, TryStrToTime);
}

TDateTime TCustomIniFile::ReadDateTime(const UnicodeString& Section, const UnicodeString& Ident, TDateTime Default) {
  return ReadDateWith(*this, Section, Ident, Default, TryStrToDateTime);
}

// The text follows the format settings in force at the time of writing, so reading it under other
// settings can fail or give another date.
void TCustomIniFile::WriteDate(const UnicodeString& Section, const UnicodeString& Ident, TDateTime Value) {
  WriteString(Section, Ident, DateToStr(Value));
}

void TCustomIniFile::WriteTime(const UnicodeString& Section, const UnicodeString& Ident, TDateTime Value) {
  WriteString(Section, Ident, TimeToStr(Value));
}

void TCustomIniFile::WriteDateTime(const UnicodeString& Section, const UnicodeString& Ident, TDateTime Value) {
  WriteString(Section, Ident, DateTimeToStr(Value));
}

int TCustomIniFile::ReadBinaryStream(const UnicodeString& Section, const UnicodeString& Ident, TStream& Value) {
  UnicodeString text = ReadString(Section, Ident, UnicodeString());
  TBytes bytes;
  bytes.reserve(text.size() / 2);
  // Takes two characters at a time; an odd last digit is ignored, so "0AF" yields the single byte
  // 0A.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    // Bytes decoded before the bad pair are kept and still written.
    if (hi < 0 || lo < 0) break;
    bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  // With nothing decoded the stream is left untouched, neither written nor moved.
  if (bytes.empty()) return 0;
  // Must be taken before WriteBuffer moves the position.
  int64_t start = Value.Position();
  Value.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  if (dynamic_cast<TMemoryStream*>(&Value)) Value.SetPosition(start);
  return static_cast<int>(bytes.size());
}

void TCustomIniFile::WriteBinaryStream(const UnicodeString& Section, const UnicodeString& Ident, TStream& Value) {
  static constexpr char16_t Digits[] = u"0123456789ABCDEF";
  int64_t start = Value.Position();
  // Size 10 at position 4 gives 6 bytes. The clamp covers a position beyond the end, where a
  // negative count would turn into a huge size_t.
  int64_t count = std::max<int64_t>(Value.Size() - start, 0);
  TBytes bytes(static_cast<size_t>(count));
  Value.ReadBuffer(bytes.data(), count);
  Value.SetPosition(start);
  UnicodeString text;
  text.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // High half first, as ReadBinaryStream expects: byte 31 is written as "1F".
    text += Digits[b >> 4];
    text += Digits[b & 15];
  }
  WriteString(Section, Ident, text);
}

// ---------------------------------------------------------------- TMemIniFile

TMemIniFile::TMemIniFile(const UnicodeString& AFileName) : TCustomIniFile(AFileName) {
  if (AFileName.empty() || !FileExists(AFileName)) return;
  TStringList lines;
  lines.LoadFromFile(AFileName);
  FEncoding = lines.Encoding();
  SetStrings(lines);
}

// Returns the first section of that name, or nullptr. The list still belongs to FSections, so the
// pointer is good until that section is erased or the content cleared. The cast relies on
// AddSection being the place where objects enter FSections.
TStringList* TMemIniFile::FindSection(const UnicodeString& Section) const {
  int i = FSections.IndexOf(Section);
  return i < 0 ? nullptr : static_cast<TStringList*>(FSections.Objects(i));
}

// Does not look for an existing section of that name: WriteString checks first, while SetStrings
// wants a repeated header to get its own entry. FSections takes ownership of the new list.
TStringList* TMemIniFile::AddSection(const UnicodeString& Section) {
  auto* lines = new TStringList();
  FSections.AddObject(Section, lines);
  return lines;
}

void TMemIniFile::Clear() { FSections.Clear(); }

void TMemIniFile::SetStrings(const TStrings& List) {
  Clear();
  // Stays null until the first header, so lines before it are dropped.
  TStringList* section = nullptr;
  for (int i = 0; i < List.Count(); ++i) {
    UnicodeString s = Trim(List.Strings(i));
    UnicodeString name;
    if (s.empty() || s[0] == u';') continue;
    if (IsSectionHeader(s, name)) {
      section = AddSection(name);
    } else if (section) {
      // The first "=" splits the line, so "k = a=b" is stored as "k=a=b" with the value "a=b". A
      // line without "=" is kept as it is: GetStrings writes it back, but ReadSection does not
      // list it.
      size_t eq = s.find(u'=');
      if (eq != UnicodeString::npos)
        section->Add(Trim(UnicodeStringView(s).substr(0, eq)) + u'=' + Trim(UnicodeStringView(s).substr(eq + 1)));
      else section->Add(s);
    }
  }
}

void TMemIniFile::GetStrings(TStrings& List) const {
  List.BeginUpdate();
  try {
    for (int i = 0; i < FSections.Count(); ++i) {
      List.Add(u"[" + FSections.Strings(i) + u"]");
      List.AddStrings(*static_cast<TStringList*>(FSections.Objects(i)));
      List.Add(UnicodeString());
    }
  } catch (...) {
    // Balances BeginUpdate when adding a line throws; otherwise List would stay in its updating
    // state.
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

// Replaces the whole file with what memory holds, so edits made on disk since loading are
// overwritten.
void TMemIniFile::UpdateFile() {
  TStringList lines;
  GetStrings(lines);
  lines.SaveToFile(FileName(), FEncoding);
}

UnicodeString TMemIniFile::ReadString(const UnicodeString& Section, const UnicodeString& Ident,
                                      const UnicodeString& Default) {
  if (TStringList* lines = FindSection(Section)) {
    // Quotes around a value are not removed here, unlike in TIniFile::ReadString.
    int i = lines->IndexOfName(Ident);
    if (i >= 0) return lines->ValueFromIndex(i);
  }
  return Default;
}

// An existing key is replaced in its place, so the order of lines stays; a new key goes to the end
// of its section. Ident and Value are stored untrimmed, and blanks around them disappear only when
// the text is parsed again.
void TMemIniFile::WriteString(const UnicodeString& Section, const UnicodeString& Ident, const UnicodeString& Value) {
  TStringList* lines = FindSection(Section);
  if (!lines) lines = AddSection(Section);
  UnicodeString line = Ident + u'=' + Value;
  int i = lines->IndexOfName(Ident);
  if (i >= 0) lines->SetStrings(i, line);
  else lines->Add(line);
}

void TMemIniFile::ReadSection(const UnicodeString& Section, TStrings& Strings) {
  Strings.BeginUpdate();
  Strings.Clear();
  if (TStringList* lines = FindSection(Section))
    for (int i = 0; i < lines->Count(); ++i)
      if (lines->Strings(i).find(u'=') != UnicodeString::npos) Strings.Add(lines->Names(i));
  Strings.EndUpdate();
}

void TMemIniFile::ReadSections(TStrings& Strings) {
  Strings.BeginUpdate();
  Strings.Clear();
  // IndexOf finds the first entry of a name, so later repeats fail the test: for A, B, A the third
  // entry gives 0, not 2, and is skipped.
  for (int i = 0; i < FSections.Count(); ++i)
    if (FSections.IndexOf(FSections.Strings(i)) == i) Strings.Add(FSections.Strings(i));
  Strings.EndUpdate();
}

// Copies the stored lines as they are, including those without "=", which TIniFile's version
// leaves out.
void TMemIniFile::ReadSectionValues(const UnicodeString& Section, TStrings& Strings) {
  Strings.BeginUpdate();
  Strings.Clear();
  if (TStringList* lines = FindSection(Section)) Strings.AddStrings(*lines);
  Strings.EndUpdate();
}

// Removes the first section of that name together with its list. If the file repeated the section,
// the next one becomes the one that is read.
void TMemIniFile::EraseSection(const UnicodeString& Section) {
  int i = FSections.IndexOf(Section);
  if (i >= 0) FSections.Delete(i);
}

void TMemIniFile::DeleteKey(const UnicodeString& Section, const UnicodeString& Ident) {
  if (TStringList* lines = FindSection(Section)) {
    int i = lines->IndexOfName(Ident);
    if (i >= 0) lines->Delete(i);
  }
}

// ---------------------------------------------------------------- TIniFile
//
// Works on the file's lines as they stand, so that comments and layout that
// people put into the file survive every write.

namespace {

// The lines of one file, loaded for a single operation. The searches return indexes into FLines,
// which hold until a line is inserted or deleted, so callers look everything up first, then edit,
// then call Save.
class TIniText {
 public:
  explicit TIniText(const UnicodeString& FileName) : FFileName(FileName) {
    if (FileExists(FileName)) FLines.LoadFromFile(FileName);
  }

  void Save() {
    // Only stream errors are turned into the ini exception; others pass through unchanged.
    try {
      FLines.SaveToFile(FFileName);
    } catch (const EStreamError&) {
      throw EIniFileException(u"Unable to write to " + FFileName);
    }
  }

  int Count() const { return FLines.Count(); }
  UnicodeString Line(int i) const { return FLines.Strings(i); }
  TStringList& Lines() { return FLines; }

  // Index of the first header of that section, -1 when absent.
  int FindSection(const UnicodeString& Section) const {
    UnicodeString name;
    for (int i = 0; i < Count(); ++i)
      if (IsSectionHeader(Trim(Line(i)), name) && AnsiSameText(name, Section)) return i;
    return -1;
  }
  // One past the last line of the section whose header is at h.
  int SectionEnd(int h) const {
    UnicodeString name;
    // Gives Count() for the last section. With headers at 2 and 5, SectionEnd(2) is 5, so comments
    // and blank lines at 3 and 4 count as part of the section.
    int i = h + 1;
    while (i < Count() && !IsSectionHeader(Trim(Line(i)), name)) ++i;
    return i;
  }
  // A key line gives true with its trimmed name and value.
  static bool ParseKey(const UnicodeString& line, UnicodeString& key, UnicodeString& value) {
    UnicodeString t = Trim(line);
    // A line starting with "[" is never a key, even when it lacks the closing bracket and contains
    // "=".
    if (t.empty() || t[0] == u';' || t[0] == u'[') return false;
    size_t eq = t.find(u'=');
    if (eq == UnicodeString::npos) return false;
    key = Trim(UnicodeStringView(t).substr(0, eq));
    value = Trim(UnicodeStringView(t).substr(eq + 1));
    return true;
  }
  // Line is the index in FLines, which the write methods use to replace or delete exactly that
  // line.
  struct TKeyLine {
    int Line;
    UnicodeString Key, Value;
  };
  // The key lines of the section whose header is at h, in file order.
  std::vector<TKeyLine> Keys(int h) const {
    std::vector<TKeyLine> out;
    UnicodeString k, v;
    // A header index of -1 gives an empty result, so callers can pass FindSection's answer on
    // without checking it.
    if (h >= 0)
      for (int i = h + 1, e = SectionEnd(h); i < e; ++i)
        if (ParseKey(Line(i), k, v)) out.push_back({i, k, v});
    return out;
  }
  // The first such key line of the section at h, nullptr when absent.
  static const TKeyLine* FindKey(const std::vector<TKeyLine>& keys, const UnicodeString& Ident) {
    // The result points into keys, so the caller must keep that vector alive while using it.
    for (auto& k : keys)
      if (AnsiSameText(k.Key, Ident)) return &k;
    return nullptr;
  }

 private:
  UnicodeString FFileName;
  TStringList FLines;
};

// Strips one matching pair, which lets a value keep blanks at its ends through the trimming in
// ParseKey. The length test stops a lone quote from matching itself.
UnicodeString Unquote(const UnicodeString& v) {
  if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

UnicodeString TIniFile::ReadString(const UnicodeString& Section, const UnicodeString& Ident,
                                   const UnicodeString& Default) {
  TIniText ini(FileName());
  auto keys = ini.Keys(ini.FindSection(Section));
  const auto* k = TIniText::FindKey(keys, Ident);
  return k ? Unquote(k->Value) : Default;
}

void TIniFile::WriteString(const UnicodeString& Section, const UnicodeString& Ident, const UnicodeString& Value) {
  TIniText ini(FileName());
  TStringList& lines = ini.Lines();
  // The value is written as given, without adding quotes; one with blanks at its ends must bring
  // its own to read back unchanged.
  UnicodeString line = Ident + u'=' + Value;
  int h = ini.FindSection(Section);
  auto keys = ini.Keys(h);
  if (h < 0) {
    // Sets the new section off with a blank line, unless the file is empty or already ends in one.
    if (lines.Count() > 0 && !Trim(lines.Strings(lines.Count() - 1)).empty()) lines.Add(UnicodeString());
    lines.Add(u"[" + Section + u"]");
    lines.Add(line);
  } else if (const auto* k = TIniText::FindKey(keys, Ident)) {
    // The whole line is replaced, so spacing around the old "=" is not kept.
    lines.SetStrings(k->Line, line);
  } else {
    // After the section's last key, so trailing comments and blank lines stay where they are.
    lines.Insert(keys.empty() ? h + 1 : keys.back().Line + 1, line);
  }
  ini.Save();
}

void TIniFile::ReadSection(const UnicodeString& Section, TStrings& Strings) {
  TIniText ini(FileName());
  Strings.BeginUpdate();
  Strings.Clear();
  for (auto& k : ini.Keys(ini.FindSection(Section))) Strings.Add(k.Key);
  Strings.EndUpdate();
}

// A header is listed only if FindSection leads back to its own line, which leaves out later
// repeats of a name.
void TIniFile::ReadSections(TStrings& Strings) {
  TIniText ini(FileName());
  Strings.BeginUpdate();
  Strings.Clear();
  UnicodeString name;
  for (int i = 0; i < ini.Count(); ++i)
    if (IsSectionHeader(Trim(ini.Line(i)), name) && ini.FindSection(name) == i) Strings.Add(name);
  Strings.EndUpdate();
}

void TIniFile::ReadSectionValues(const UnicodeString& Section, TStrings& Strings) {
  TIniText ini(FileName());
  Strings.BeginUpdate();
  Strings.Clear();
  for (auto& k : ini.Keys(ini.FindSection(Section))) Strings.Add(k.Key + u'=' + Unquote(k.Value));
  Strings.EndUpdate();
}

void TIniFile::EraseSection(const UnicodeString& Section) {
  TIniText ini(FileName());
  int h = ini.FindSection(Section);
  // Returns before Save, so erasing an absent section neither rewrites nor creates the file.
  if (h < 0) return;
  TStringList& lines = ini.Lines();
  lines.BeginUpdate();
  // Goes from the bottom up so that the indexes still to be deleted do not shift; the header goes
  // last.
  for (int i = ini.SectionEnd(h) - 1; i >= h; --i) lines.Delete(i);
  lines.EndUpdate();
  ini.Save();
}

void TIniFile::DeleteKey(const UnicodeString& Section, const UnicodeString& Ident) {
  TIniText ini(FileName());
  auto keys = ini.Keys(ini.FindSection(Section));
  const auto* k = TIniText::FindKey(keys, Ident);
  // Nothing to delete, so the file is not rewritten.
  if (!k) return;
  ini.Lines().Delete(k->Line);
  ini.Save();
}

}  // namespace qd4
