// TfsParser: the character-level scanner under every script language.
//
// It holds no grammar: the translator configures it from a grammar's parser
// section and asks it for one kind of token at a time.  Each reader either
// consumes the token and returns its text, or returns an empty string and
// leaves Position where it was (GetIdent excepted: it consumes a keyword and
// returns empty), so the caller backtracks by setting Position.
//
// Positions are 1-based indexes into Text in UTF-16 code units; position
// texts are "line:column", both counted from 1.
#pragma once

#include <bitset>
#include <vector>

#include "platform/rtl/UString.h"

namespace qd4 {

// Characters that may form identifiers, by the low 8 bits of their code.
using TfsIdentifierCharset = std::bitset<256>;

struct TfsPoint {
  int X = 0;
  int Y = 0;
};

// Writes "line:column" texts of points with Y >= 1 and X >= 1, keeping the
// digits of the last line: positions written in a row are mostly on one line.
class TfsXYFormat {
 public:
  static constexpr int kRoom = 24;
  // The text written to out (room for kRoom characters); returns its length.
  int Format(TfsPoint point, char16_t* out);

 private:
  void SetLine(int line);
  static int PutWide(unsigned x, char16_t* out);
  int FLine = 0;
  int FLength = 0;  // of FText: the line's digits and ':'
  char16_t FText[12];
};

class TfsParser {
 public:
  // Line tracking on, then Clear.
  TfsParser();

  // Settings (the grammar's parser section sets them).
  bool CaseSensitive = false;
  UnicodeString CommentLine1 = u"//";
  UnicodeString CommentLine2;
  UnicodeString HexSequence = u"$";
  TfsIdentifierCharset IdentifierCharset;
  UnicodeString SkiPChar;             // line continuation; only its first character counts
  bool SkipEOL = true;                // false: carriage returns are tokens (GetEOL)
  bool SkipSpace = true;              // readers skip blanks and comments first
  UnicodeString StringQuotes = u"'";  // only its first character counts
  bool SpecStrChar = false;           // true: a doubled quote is not one quote character
  bool FUseY = true;                  // line tracking; position texts need it

  // Block comment delimiters as "opener,closer".
  UnicodeString CommentBlock1() const { return FCommentBlock1; }
  UnicodeString CommentBlock2() const { return FCommentBlock2; }
  void SetCommentBlock1(const UnicodeString& value);
  void SetCommentBlock2(const UnicodeString& value);

  // Empties Keywords and resets every setting to its default except
  // CaseSensitive, CommentLine2, the text, the position and line tracking.
  void Clear();
  // IdentifierCharset becomes exactly the characters of s.
  void ConstructCharset(const UnicodeString& s);

  // Keywords: kept sorted without regard to case.
  void AddKeyword(const UnicodeString& word);
  const std::vector<UnicodeString>& Keywords() const;
  bool IsKeyWord(UnicodeStringView s) const;

  const UnicodeString& Text() const { return FText; }  // without the terminator
  // Position 1, and the line-start list rebuilt when line tracking is on.
  void SetText(const UnicodeString& text);
  int Position() const { return FPosition; }
  void SetPosition(int value) { FPosition = FLastPosition = value; }
  int Size() const { return static_cast<int>(FText.size()); }

  void SkipSpaces();
  bool GetEOL();
  UnicodeString GetWord();
  UnicodeString GetIdent();
  UnicodeString GetChar();
  // Hexadecimal numbers come back written with "$" whatever HexSequence is.
  UnicodeString GetNumber();
  // The literal's characters enclosed in single quotes, e.g. 'it's'.  A "#"
  // character code above 65535 raises EConvertError.
  UnicodeString GetString();
  // The text up to the bracket that closes an embedded expression.
  UnicodeString GetFRString();

  // GetChar, GetWord and GetIdent without a copy: the token is a view of
  // Text, valid until the text changes.
  UnicodeStringView ReadChar();
  UnicodeStringView ReadWord();
  // ReadWord skipping blanks first or not, whatever SkipSpace says.
  UnicodeStringView ReadWord(bool skip);
  UnicodeStringView ReadIdent();

  // "line:column" of Position; empty when line tracking is off.
  UnicodeString GetXYPosition() const;
  // The same text appended to s.
  void AppendXYPosition(UnicodeString& s) const;
  // The same "line:column" text written to out (room for kXYPositionRoom
  // characters); returns its length.
  static constexpr int kXYPositionRoom = TfsXYFormat::kRoom;
  int FormatXYPosition(char16_t* out) const;
  // Line (Y) and column (X) of Position, the numbers of that text; {0, 0}
  // when line tracking is off.
  TfsPoint GetXYPoint() const;
  // "Y:X" of a point with Y >= 1 and X >= 1, written to out (room for
  // kXYPositionRoom characters); returns its length.
  int FormatXYPoint(TfsPoint point, char16_t* out) const { return FXYFormat.Format(point, out); }
  // Text position of column Point.X on line Point.Y; -1 for a line that
  // does not exist.
  int GetPlainPosition(TfsPoint point) const;

  // Whether c may begin, or continue, an identifier.
  bool IdentStart(char16_t c) const { return c >= 127 || (IdentifierCharset.test(c) && !(c >= u'0' && c <= u'9')); }
  bool IdentChar(char16_t c) const { return c >= 127 || IdentifierCharset.test(c); }

 private:
  char16_t At(int pos) const { return pos >= 1 && pos <= Size() ? FText[pos - 1] : 0; }
  bool StartsAt(int pos, const UnicodeString& s) const;
  // Reads an integer (HexSequence and hex digits, or decimal digits) at p;
  // returns the position behind it, or p when none stands there.
  int ReadInteger(int p) const;
  void RebuildKeywordTable() const;
  size_t KeywordSlot(UnicodeStringView upper) const;

  UnicodeString FText;
  int FPosition = 1;
  int FLastPosition = 1;
  std::vector<int> FYList;
  mutable std::vector<UnicodeString> FKeywords;  // sorted when read
  mutable bool FKeywordsSorted = true;
  // Upper-case forms of the keywords in an open-addressed hash table (a
  // slot holds an index into FKeywordKeys, or -1), rebuilt when the keywords
  // change.  A word whose upper-case form is not there is no keyword.
  mutable std::vector<UnicodeString> FKeywordKeys;
  mutable std::vector<std::vector<size_t>> FKeywordWords;  // FKeywords indexes per key
  mutable std::vector<int> FKeywordTable;
  mutable bool FKeywordTableReady = false;
  mutable size_t FMaxKeywordLength = 0;
  // Line of the last position asked for: positions asked for in a row are
  // mostly on the same line or the next.
  mutable int FLastLine = 1;
  mutable TfsXYFormat FXYFormat;
  UnicodeString FCommentBlock1, FCommentBlock2;
  UnicodeString FCommentBlock11, FCommentBlock12, FCommentBlock21, FCommentBlock22;
};

}  // namespace qd4
