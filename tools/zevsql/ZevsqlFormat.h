// The text forms of zevsql: values, rows and headers as tab-separated text
// (NULL as \N, dates as YYYY-MM-DD, date-times as YYYY-MM-DD HH:NN:SS,
// floats with "." and up to 15 significant digits, Booleans as true/false,
// bytes as lowercase hex; tab, newline, CR and backslash inside a text as
// \t, \n, \r and \\, so one row stays one line), and parameter values from
// the command line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/core/ABSTypes.h"
#include "platform/rtl/UString.h"

namespace qd4 {
class TABSSQLParam;
class TABSSQLResultRows;
class TABSSQLTable;
class TABSVariant;
}  // namespace qd4

namespace qd4::zevsql {

std::string EscapeText(const std::string& Text);
std::string ValueText(const TABSVariant& Value);

// Text built at its end: room asked for ahead is written through a
// pointer, without a check per character.  With SpillPast, text past that
// many bytes in memory moves to a temporary file instead of a larger
// buffer, so that a long text held whole costs no memory.
class TTextOut {
 public:
  TTextOut() : FData(new char[kFirstRoom]), FCap(kFirstRoom) {}
  ~TTextOut();
  TTextOut(const TTextOut&) = delete;
  TTextOut& operator=(const TTextOut&) = delete;
  // At least N bytes of room past the text; a pointer to the first.  What
  // is written there counts once Commit says where it ends.
  char* Room(size_t N) { return FCap - FSize >= N ? FData.get() + FSize : Grow(N); }
  // The text ends at End, inside the room last given.
  void Commit(const char* End) { FSize = size_t(End - FData.get()); }
  void Append(std::string_view S) {
    std::memcpy(Room(S.size()), S.data(), S.size());
    FSize += S.size();
  }
  void Append(char C) {
    *Room(1) = C;
    ++FSize;
  }
  // The text, where none of it has moved to the file (WriteTo writes all).
  std::string_view View() const { return {FData.get(), FSize}; }
  size_t Size() const { return FSpilled + FSize; }
  // Cut to its first N bytes (N at most Size).
  void Truncate(size_t N);
  // Bytes of text held in memory before they move to the file (created
  // readable by its owner only, with no name); 0, the default, holds all in
  // memory, as does a file that cannot be made or written.
  void SpillPast(size_t Bytes) { FSpillPast = Bytes; }
  // The whole text onto F; false where a read or a write failed.
  bool WriteTo(std::FILE* F) const;

 private:
  static constexpr size_t kFirstRoom = 4096;
  char* Grow(size_t N);
  // The text in memory appended to the file; false, nothing moved, where
  // it cannot be.
  bool Spill();
  std::unique_ptr<char[]> FData;
  size_t FSize = 0;  // in memory, after the FSpilled bytes of the file
  size_t FCap;
  size_t FSpillPast = 0;
  size_t FSpilled = 0;
  std::FILE* FFile = nullptr;
};

// The room WriteStoredValueText needs for a value of Size bytes.
constexpr size_t StoredTextRoom(int32_t Size) { return 2 * size_t(Size > 0 ? Size : 0) + 32; }
// ValueText of the value of Type held in Size bytes at P (a record's or a
// TABSVariant's bytes, not NULL) written at D, which has
// StoredTextRoom(Size) bytes of room; the end, or nullptr (the room then
// holds nothing of use) for a value that only the general conversion writes.
char* WriteStoredValueText(char* D, TABSBaseFieldType Type, const uint8_t* P, int32_t Size);
// ValueText appended to Out (without a string of its own where it can).
void AppendValueText(TTextOut& Out, const TABSVariant& Value);
// The column names, tab-separated, with the line end.
std::string HeaderLine(TABSSQLTable& Table);
// Every row of Table from its first, appended to Out one line each.
void WriteRows(TABSSQLTable& Table, std::string& Out);

// The rows of one result after another, appended to Out one line each: a
// value is kept per column, so that a column read again into the room it
// had allocates nothing.
class TRowWriter {
 public:
  TRowWriter();
  ~TRowWriter();
  void Write(TABSSQLResultRows& Rows, TTextOut& Out);

 private:
  std::vector<std::unique_ptr<TABSVariant>> FValues;
};

// Sql (UTF-8) as a statement's text into Text, as Utf8ToUnicode gives it;
// Text's room is reused, so a caller that hands it on by move and gets the
// previous text's back allocates nothing.
void StatementText(std::string_view Sql, UnicodeString& Text);

// Whether Name is a parameter type of -P: string, integer, largeint, float,
// boolean, date, datetime, null.
bool IsParamType(const std::string& Name);
// Value read as Type; a value that does not read raises EArgumentException.
void SetParamValue(TABSSQLParam& Param, const std::string& Value, const std::string& Type);

}  // namespace qd4::zevsql
