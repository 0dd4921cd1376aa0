/*
 * Cuts script text into tokens by moving one shared position, FPosition, through FText;
 * delimiters, quotes and identifier characters are plain settings that may change between calls.
 * The word, number and string readers first run SkipSpaces, which also swallows comments and line
 * continuations, then test the character they stand on and advance on a match. Keyword tests go
 * through a hash table built on the first test after a change. SetText records where the lines
 * start, and the position texts are worked out from that list. Const methods also update caches,
 * so threads sharing a parser need a lock.
 */
#include "script/fs_parser.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHexDigit(char16_t c) { return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
// The ASCII printable characters other than letters, digits and the blank. The underscore (95) is
// among them although the default identifier characters include it too, so the result for "_"
// depends on whether a caller tries a word or a character first.
bool IsPunct(char16_t c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

// Text behind a second comma is dropped: "{,}" gives "{" and "}", and "a,b,c" gives "a" and "b".
// An empty opener switches that comment style off. An opener without a closer makes the comment
// run to the end of the text, as StartsAt matches no empty string.
void SplitPair(const UnicodeString& s, UnicodeString& a, UnicodeString& b) {
  size_t comma = s.find(u',');
  if (comma == UnicodeString::npos) {
    a = s;
    b.clear();
  } else {
    a = s.substr(0, comma);
    size_t next = s.find(u',', comma + 1);
    b = s.substr(comma + 1, next == UnicodeString::npos ? UnicodeString::npos : next - comma - 1);
  }
}

// Digits are included because they may continue an identifier; IdentStart refuses them as its
// first character.
TfsIdentifierCharset DefaultCharset() {
  TfsIdentifierCharset cs;
  for (int c = '0'; c <= '9'; ++c) cs.set(c);
  for (int c = 'A'; c <= 'Z'; ++c) cs.set(c);
  for (int c = 'a'; c <= 'z'; ++c) cs.set(c);
  cs.set('_');
  return cs;
}

}  // namespace

TfsParser::TfsParser() {
  // Must be on before SetText, which lists line starts only when tracking is on. The empty text
  // then has one line and its position reads 1:1.
  FUseY = true;
  Clear();
  SetText(UnicodeString());
}

void TfsParser::Clear() {
  FKeywords.clear();
  FKeywordTableReady = false;
  SpecStrChar = false;
  CommentLine1 = u"//";
  SetCommentBlock1(u"{,}");
  SetCommentBlock2(u"(*,*)");
  HexSequence = u"$";
  IdentifierCharset = DefaultCharset();
  SkiPChar.clear();
  SkipEOL = true;
  StringQuotes = u"'";
  SkipSpace = true;
}

void TfsParser::SetCommentBlock1(const UnicodeString& value) {
  FCommentBlock1 = value;
  SplitPair(value, FCommentBlock11, FCommentBlock12);
}

void TfsParser::SetCommentBlock2(const UnicodeString& value) {
  FCommentBlock2 = value;
  SplitPair(value, FCommentBlock21, FCommentBlock22);
}

void TfsParser::ConstructCharset(const UnicodeString& s) {
  IdentifierCharset.reset();
  // The mask keeps the index inside the 256 bits, beyond which set would throw. Characters from
  // 127 up pass IdentStart and IdentChar whatever is set here.
  for (char16_t c : s) IdentifierCharset.set(c & 0xFF);
}

// Lookups go by the hash table, so the list is sorted only when it is read:
// a grammar's keywords are added without the collator.
void TfsParser::AddKeyword(const UnicodeString& word) {
  FKeywords.push_back(word);
  FKeywordsSorted = false;
  // The table refers to keywords by their index in FKeywords, so a change to the list makes it
  // stale.
  FKeywordTableReady = false;
}

const std::vector<UnicodeString>& TfsParser::Keywords() const {
  if (!FKeywordsSorted) {
    // Equal words newest first, as inserting each before its equals gives.
    std::reverse(FKeywords.begin(), FKeywords.end());
    std::stable_sort(FKeywords.begin(), FKeywords.end(),
                     [](const UnicodeString& a, const UnicodeString& b) { return AnsiCompareText(a, b) < 0; });
    FKeywordsSorted = true;
    // Sorting moves the words, so the indexes stored in FKeywordWords no longer fit.
    FKeywordTableReady = false;
  }
  return FKeywords;
}

namespace {

// Overflow simply wraps, as the arithmetic is unsigned; KeywordSlot uses only the low bits of the
// result.
size_t HashKey(UnicodeStringView s) {
  size_t h = 1469598103934665603ull;
  for (char16_t c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Upper-case form of s in buf when s is ASCII; false otherwise.
bool AsciiUpper(UnicodeStringView s, char16_t* buf) {
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    // buf may be partly written by now; IsKeyWord then ignores it and takes the AnsiUpperCase
    // form.
    if (c >= 0x80) return false;
    buf[i] = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
  }
  return true;
}

}  // namespace

void TfsParser::RebuildKeywordTable() const {
  FKeywordKeys.clear();
  FKeywordWords.clear();
  FMaxKeywordLength = 0;
  // A power of two, so KeywordSlot can wrap with a mask, and at least four times the number of
  // words, so a probe is sure to meet an empty slot and stop. Twenty keywords need 80, which gives
  // 128 slots.
  size_t size = 16;
  while (size < FKeywords.size() * 4) size *= 2;
  FKeywordTable.assign(size, -1);
  for (size_t i = 0; i < FKeywords.size(); ++i) {
    UnicodeString up = AnsiUpperCase(FKeywords[i]);
    FMaxKeywordLength = std::max(FMaxKeywordLength, up.size());
    size_t slot = KeywordSlot(up);
    if (FKeywordTable[slot] < 0) {
      FKeywordTable[slot] = static_cast<int>(FKeywordKeys.size());
      FKeywordKeys.push_back(std::move(up));
      FKeywordWords.emplace_back();
    }
    // Keywords differing only in case, such as "End" and "END", share one key; their list indexes
    // are kept together so that IsKeyWord can still tell them apart.
    FKeywordWords[static_cast<size_t>(FKeywordTable[slot])].push_back(i);
  }
  FKeywordTableReady = true;
}

// The slot holding upper, or the empty slot where it would go.
size_t TfsParser::KeywordSlot(UnicodeStringView upper) const {
  const size_t mask = FKeywordTable.size() - 1;
  for (size_t slot = HashKey(upper) & mask;; slot = (slot + 1) & mask) {
    int k = FKeywordTable[slot];
    if (k < 0 || FKeywordKeys[static_cast<size_t>(k)] == upper) return slot;
  }
}

bool TfsParser::IsKeyWord(UnicodeStringView s) const {
  if (!FKeywordTableReady) RebuildKeywordTable();
  if (s.size() > FMaxKeywordLength) return false;
  // Equal words have identical upper-case forms: a word whose form is no
  // keyword's is none, without asking the collator.
  char16_t buf[64];
  int key;
  if (s.size() <= std::size(buf) && AsciiUpper(s, buf))
    key = FKeywordTable[KeywordSlot(UnicodeStringView(buf, s.size()))];
  else key = FKeywordTable[KeywordSlot(AnsiUpperCase(s))];
  if (key < 0) return false;
  // Only the keywords of that form can match.
  for (size_t i : FKeywordWords[static_cast<size_t>(key)]) {
    const UnicodeString& w = FKeywords[i];
    // The table ignores case, so the exact spelling is decided here: with CaseSensitive on,
    // "Begin" finds the key of keyword "begin" but is not accepted.
    if (CaseSensitive ? w == s : AnsiCompareText(w, s) == 0) return true;
  }
  return false;
}

void TfsParser::SetText(const UnicodeString& text) {
  FText = text;
  FPosition = FLastPosition = 1;
  FLastLine = 1;
  FYList.clear();
  if (FUseY) {
    // An entry is the 0-based offset of a line's first character, which equals the 1-based
    // position of the line feed before it. For "ab\ncd" the list is 0, 3. Changing FUseY has no
    // effect on the list until the next SetText.
    FYList.push_back(0);
    for (size_t i = 0; i < FText.size(); ++i)
      if (FText[i] == u'\n') FYList.push_back(static_cast<int>(i) + 1);
  }
}

bool TfsParser::StartsAt(int pos, const UnicodeString& s) const {
  // Without the empty test, an unset delimiter would match at every position.
  if (s.empty() || pos < 1 || pos > Size()) return false;
  return FText.compare(static_cast<size_t>(pos - 1), s.size(), s) == 0;
}

void TfsParser::SkipSpaces() {
  for (;;) {
    const int size = Size();
    while (FPosition <= size) {
      char16_t c = FText[FPosition - 1];
      // Only the carriage return can be kept as a token; a line feed is below 32 and is skipped in
      // both modes.
      if (c > 32 || (c == 13 && !SkipEOL)) break;
      ++FPosition;
    }
    if (!SkiPChar.empty() && At(FPosition) == SkiPChar[0]) {
      ++FPosition;
      // Swallows the line end behind the continuation character, so that the statement goes on
      // even when SkipEOL is off. GetEOL calls back into SkipSpaces, which also takes blanks
      // between the two.
      GetEOL();
      continue;
    }
    if (FPosition < size) {
      // Most stops are at no comment: compare first characters before texts.
      const char16_t c = FText[FPosition - 1];
      auto opens = [&](const UnicodeString& s) { return !s.empty() && s[0] == c && StartsAt(FPosition, s); };
      bool restart = false;
      for (const UnicodeString* cl : {&CommentLine1, &CommentLine2}) {
        if (!opens(*cl)) continue;
        // With line ends as tokens, a comment behind other text on its line stops at the carriage
        // return, leaving it for GetEOL. One directly at the start of a line runs to the line
        // feed, so it yields no line end of its own.
        bool keepEOL = FPosition != 1 && At(FPosition - 1) != u'\n' && !SkipEOL;
        char16_t stop = keepEOL ? u'\r' : u'\n';
        while (FPosition <= size && FText[FPosition - 1] != stop) ++FPosition;
        restart = true;
        break;
      }
      if (restart) continue;
      const UnicodeString* closer = nullptr;
      const UnicodeString* opener = nullptr;
      if (opens(FCommentBlock11)) {
        opener = &FCommentBlock11;
        closer = &FCommentBlock12;
      } else if (opens(FCommentBlock21)) {
        opener = &FCommentBlock21;
        closer = &FCommentBlock22;
      }
      if (opener) {
        FPosition += static_cast<int>(opener->size());
        while (FPosition <= size && !StartsAt(FPosition, *closer)) ++FPosition;
        // An unclosed comment has run to size + 1; the limit keeps the closer's length from
        // pushing the position further.
        FPosition = std::min(FPosition + static_cast<int>(closer->size()), size + 1);
        continue;
      }
    }
    break;
  }
  FLastPosition = FPosition;
}

// Takes a run of line-end characters as one, so directly adjacent empty lines count once. With
// SkipEOL on, SkipSpaces has already passed them and the answer is false.
bool TfsParser::GetEOL() {
  SkipSpaces();
  char16_t c = At(FPosition);
  if (c != u'\r' && c != u'\n') return false;
  while (At(FPosition) == u'\r' || At(FPosition) == u'\n') ++FPosition;
  return true;
}

UnicodeStringView TfsParser::ReadWord() { return ReadWord(SkipSpace); }

UnicodeStringView TfsParser::ReadWord(bool skip) {
  // Blanks skipped here stay skipped even when no word follows.
  if (skip) SkipSpaces();
  const int start = FPosition;
  if (!IdentStart(At(start))) return UnicodeStringView();
  const char16_t* t = FText.data();
  const int size = Size();
  int p = start + 1;
  while (p <= size && IdentChar(t[p - 1])) ++p;
  FPosition = p;
  return UnicodeStringView(t + start - 1, static_cast<size_t>(p - start));
}

UnicodeStringView TfsParser::ReadIdent() {
  UnicodeStringView s = ReadWord();
  if (!s.empty() && IsKeyWord(s)) return UnicodeStringView();
  return s;
}

UnicodeStringView TfsParser::ReadChar() {
  char16_t c = At(FPosition);
  if (!IsPunct(c)) return UnicodeStringView();
  ++FPosition;
  // FPosition has already moved on, so the character just read is at 0-based index FPosition - 2.
  return UnicodeStringView(FText).substr(FPosition - 2, 1);
}

UnicodeString TfsParser::GetWord() { return UnicodeString(ReadWord()); }

UnicodeString TfsParser::GetIdent() { return UnicodeString(ReadIdent()); }

UnicodeString TfsParser::GetChar() { return UnicodeString(ReadChar()); }

// A prefix without a hexadecimal digit behind it falls back to decimal: with HexSequence "0x",
// "0x1F" is read whole, but of "0xg" only the "0". The prefix must match in case.
int TfsParser::ReadInteger(int p) const {
  if (!HexSequence.empty() && StartsAt(p, HexSequence)) {
    int q = p + static_cast<int>(HexSequence.size());
    int r = q;
    while (IsHexDigit(At(r))) ++r;
    if (r > q) return r;
  }
  int r = p;
  while (IsDigit(At(r))) ++r;
  return r;
}

UnicodeString TfsParser::GetNumber() {
  if (SkipSpace) SkipSpaces();
  int start = FPosition;
  int p = ReadInteger(start);
  if (p == start) return UnicodeString();
  bool exponentAllowed = true;
  if (At(p) == u'.') {
    if (IsDigit(At(p + 1))) {
      p += 2;
      while (IsDigit(At(p))) ++p;
    } else {
      exponentAllowed = false;  // "1..5" and "1.e5" read as the integer alone
    }
  }
  if (exponentAllowed && (At(p) == u'e' || At(p) == u'E')) {
    int q = p + 1;
    if (At(q) == u'+' || At(q) == u'-') ++q;
    // An "e" belongs to the number only when digits follow: "2e+5" is taken whole, while "2e+"
    // gives "2" and leaves "e+" unread.
    if (IsDigit(At(q))) {
      while (IsDigit(At(q))) ++q;
      p = q;
    }
  }
  FPosition = p;
  UnicodeString r = FText.substr(start - 1, p - start);
  // With HexSequence "0x", "0x1F" becomes "$1F".
  if (HexSequence != u"$" && !HexSequence.empty()) {
    UnicodeString out;
    size_t i = 0, j;
    while ((j = r.find(HexSequence, i)) != UnicodeString::npos) {
      out.append(r, i, j - i);
      out += u'$';
      i = j + HexSequence.size();
    }
    out.append(r, i, UnicodeString::npos);
    r = std::move(out);
  }
  return r;
}

UnicodeString TfsParser::GetString() {
  if (SkipSpace) SkipSpaces();
  const char16_t quote = StringQuotes.empty() ? 0 : StringQuotes[0];
  UnicodeString acc;
  bool any = false;
  // Quoted pieces and character codes that touch are joined into one literal: 'a'#66'c' gives
  // 'aBc'. Blanks are not skipped between pieces, so one ends the literal.
  for (;;) {
    char16_t c = At(FPosition);
    if (quote != 0 && c == quote) {
      int p = FPosition + 1;
      UnicodeString part;
      bool closed = false;
      for (;;) {
        char16_t ch = At(p);
        if (p > Size()) break;
        if (ch == quote) {
          // With SpecStrChar off, 'a''b' holds a quote between a and b. With it on, the first
          // piece closes there and the next begins at once, giving ab.
          if (!SpecStrChar && At(p + 1) == quote) {
            part += quote;
            p += 2;
            continue;
          }
          closed = true;
          break;
        }
        // A control character other than tab, line ends included, leaves the piece unclosed.
        // FPosition then still stands on its opening quote, and pieces gathered earlier are
        // returned.
        if (ch <= 8 || (ch >= 10 && ch <= 31)) break;
        part += ch;
        ++p;
      }
      if (!closed) break;
      acc += part;
      FPosition = p + 1;
      any = true;
    } else if (c == u'#') {
      int q = FPosition + 1;
      int r = ReadInteger(q);
      if (r == q) break;
      UnicodeString digits = FText.substr(q - 1, r - q);
      // Puts the code in the "$" form for StrToInt: with HexSequence "0x", "#0x41" becomes "$41",
      // which is 65, "A".
      if (!HexSequence.empty() && digits.compare(0, HexSequence.size(), HexSequence) == 0)
        digits = u"$" + digits.substr(HexSequence.size());
      int code = StrToInt(digits);
      if (code < 0 || code > 0xFFFF) throw EConvertError(u"'#" + digits + u"' is not a valid character code");
      acc += static_cast<char16_t>(code);
      FPosition = r;
      any = true;
    } else {
      break;
    }
  }
  if (!any) return UnicodeString();
  // Quotes inside are not doubled again, so a reader must strip just the outer two. An empty
  // literal comes back as two quotes, which sets it apart from no literal.
  return u"'" + acc + u"'";
}

UnicodeString TfsParser::GetFRString() {
  int start = FPosition;
  // Starts inside an already opened bracket. Both bracket kinds share this count, and those within
  // quotes are left out: from "a[1]]" it returns "a[1]" and stops on the last bracket without
  // consuming it. Without a closing bracket it returns the rest of the text.
  int level = 1;
  bool dq = false, sq = false;
  while (FPosition <= Size()) {
    char16_t c = FText[FPosition - 1];
    if (!dq && !sq) {
      if (c == u'<' || c == u'[') ++level;
      else if (c == u'>' || c == u']') {
        if (--level == 0) break;
      }
    }
    if (c == u'"' && !sq) dq = !dq;
    else if (c == u'\'' && !dq) sq = !sq;
    ++FPosition;
  }
  return FText.substr(start - 1, FPosition - start);
}

UnicodeString TfsParser::GetXYPosition() const {
  UnicodeString s;
  AppendXYPosition(s);
  return s;
}

TfsPoint TfsParser::GetXYPoint() const {
  if (FYList.empty()) return TfsPoint{};
  // The line is the number of line starts before the position (at least 1).
  const int count = static_cast<int>(FYList.size());
  // True when the position lies behind this line's entry and not behind the next one's. It indexes
  // the list directly, so line must be checked against 1 and count first.
  auto holds = [&](int line) { return FYList[line - 1] < FPosition && (line == count || FYList[line] >= FPosition); };
  int line = FLastLine;
  if (line < 1 || line > count || !holds(line)) {
    // The translator asks for the start of an element right after its end,
    // which is mostly on the line before.
    if (line < count && holds(line + 1)) {
      ++line;
    } else if (line > 1 && line <= count && holds(line - 1)) {
      --line;
    } else {
      line = static_cast<int>(std::lower_bound(FYList.begin(), FYList.end(), FPosition) - FYList.begin());
      line = std::max(line, 1);
    }
  }
  FLastLine = line;
  return TfsPoint{std::max(FPosition - FYList[line - 1], 1), line};
}

namespace {

// Decimal digits of v ending just before end; returns where they start.
char16_t* PutDecimal(unsigned v, char16_t* end) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char16_t* p = end;
  // Works from the right, two digits at a time: 1234 writes "34", then the "12" that remains. Zero
  // still gives one digit.
  while (v >= 100) {
    const unsigned r = v % 100;
    v /= 100;
    *--p = static_cast<char16_t>(kPairs[2 * r + 1]);
    *--p = static_cast<char16_t>(kPairs[2 * r]);
  }
  if (v >= 10) {
    *--p = static_cast<char16_t>(kPairs[2 * v + 1]);
    *--p = static_cast<char16_t>(kPairs[2 * v]);
  } else {
    *--p = static_cast<char16_t>(u'0' + v);
  }
  return p;
}

}  // namespace

int TfsParser::FormatXYPosition(char16_t* out) const {
  if (FYList.empty()) return 0;
  return FXYFormat.Format(GetXYPoint(), out);
}

void TfsXYFormat::SetLine(int line) {
  char16_t buf[kRoom];
  char16_t* end = buf + std::size(buf);
  buf[kRoom - 1] = u':';
  char16_t* p = PutDecimal(static_cast<unsigned>(line), end - 1);
  FLength = static_cast<int>(end - p);
  std::copy(p, end, FText);
  FLine = line;
}

int TfsXYFormat::PutWide(unsigned x, char16_t* out) {
  char16_t buf[kRoom];
  char16_t* end = buf + std::size(buf);
  char16_t* p = PutDecimal(x, end);
  std::copy(p, end, out);
  return static_cast<int>(end - p);
}

int TfsXYFormat::Format(TfsPoint point, char16_t* out) {
  // FLine starts at 0, which no valid Y equals, so the first call fills FText before it is copied.
  if (point.Y != FLine) SetLine(point.Y);
  // The whole buffer: a fixed size copies in a few moves.
  std::memcpy(out, FText, sizeof FText);
  int n = FLength;
  const auto x = static_cast<unsigned>(point.X);
  if (x < 10) {
    out[n++] = static_cast<char16_t>(u'0' + x);
  } else if (x < 100) {
    out[n++] = static_cast<char16_t>(u'0' + x / 10);
    out[n++] = static_cast<char16_t>(u'0' + x % 10);
  } else {
    n += PutWide(x, out + n);
  }
  return n;
}

void TfsParser::AppendXYPosition(UnicodeString& s) const {
  char16_t buf[kXYPositionRoom];
  s.append(buf, static_cast<size_t>(FormatXYPosition(buf)));
}

int TfsParser::GetPlainPosition(TfsPoint point) const {
  if (point.Y < 1 || point.Y > static_cast<int>(FYList.size())) return -1;
  return point.X + FYList[point.Y - 1];
}

}  // namespace qd4
