// Ini files: sections of "key=value" lines.
//
// Section and key names compare ignoring case (AnsiSameText); where a file
// repeats a section or a key, the first occurrence is the one read and written.
// Files are text in the ANSI code page unless they start with a UTF-8 or UTF-16
// LE byte-order mark, which is kept when they are written back.
//
// Typed reads go through ReadString and return the default for a missing key
// and for text they cannot convert:
//  - ReadInteger: decimal, or hex after "$" or "0x";
//  - ReadBool: an integer, 0 is false and any other number true; WriteBool writes "1"/"0";
//  - ReadFloat, ReadDate, ReadTime, ReadDateTime and their writes use the
//    process format settings (FormatSettings.h);
//  - ReadBinaryStream/WriteBinaryStream: the bytes as upper-case hex text.
#pragma once

#include <memory>

#include "platform/classes/Object.h"
#include "platform/classes/Streams.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/Types.h"

namespace qd4 {

class TCustomIniFile : public TObject {
  QD4_DECLARE_CLASS(TCustomIniFile, TObject)

 public:
  // Only records the name; descendants decide when the file is read.
  explicit TCustomIniFile(const UnicodeString& AFileName) : FFileName(AFileName) {}

  const UnicodeString& FileName() const { return FFileName; }

  virtual UnicodeString ReadString(const UnicodeString& Section, const UnicodeString& Ident,
                                   const UnicodeString& Default) = 0;
  virtual void WriteString(const UnicodeString& Section, const UnicodeString& Ident, const UnicodeString& Value) = 0;
  // Key names of the section, in file order.
  virtual void ReadSection(const UnicodeString& Section, TStrings& Strings) = 0;
  // Section names, each once, in file order.
  virtual void ReadSections(TStrings& Strings) = 0;
  // The section's "name=value" lines.
  virtual void ReadSectionValues(const UnicodeString& Section, TStrings& Strings) = 0;
  virtual void EraseSection(const UnicodeString& Section) = 0;
  virtual void DeleteKey(const UnicodeString& Section, const UnicodeString& Ident) = 0;
  // Writes pending changes to the file.
  virtual void UpdateFile() = 0;

  // A section exists when it holds at least one key.
  virtual bool SectionExists(const UnicodeString& Section);
  virtual bool ValueExists(const UnicodeString& Section, const UnicodeString& Ident);

  int32_t ReadInteger(const UnicodeString& Section, const UnicodeString& Ident, int32_t Default);
  void WriteInteger(const UnicodeString& Section, const UnicodeString& Ident, int32_t Value);
  bool ReadBool(const UnicodeString& Section, const UnicodeString& Ident, bool Default);
  void WriteBool(const UnicodeString& Section, const UnicodeString& Ident, bool Value);
  double ReadFloat(const UnicodeString& Section, const UnicodeString& Ident, double Default);
  void WriteFloat(const UnicodeString& Section, const UnicodeString& Ident, double Value);
  TDateTime ReadDate(const UnicodeString& Section, const UnicodeString& Ident, TDateTime Default);
  void WriteDate(const UnicodeString& Section, const UnicodeString& Ident, TDateTime Value);
  TDateTime ReadTime(const UnicodeString& Section, const UnicodeString& Ident, TDateTime Default);
  void WriteTime(const UnicodeString& Section, const UnicodeString& Ident, TDateTime Value);
  TDateTime ReadDateTime(const UnicodeString& Section, const UnicodeString& Ident, TDateTime Default);
  void WriteDateTime(const UnicodeString& Section, const UnicodeString& Ident, TDateTime Value);
  // Decodes the key's hex text (up to the first character that is not a hex
  // pair) and writes the bytes at Value's position; returns their number.  A
  // memory stream is left positioned at the start of the bytes, any other
  // stream behind them.
  int ReadBinaryStream(const UnicodeString& Section, const UnicodeString& Ident, TStream& Value);
  // Stores Value's bytes from its position to its end; the position is kept.
  void WriteBinaryStream(const UnicodeString& Section, const UnicodeString& Ident, TStream& Value);

 private:
  UnicodeString FFileName;
};

// The whole file in memory: read when created (a missing file gives an empty
// ini), written only by UpdateFile.  Comment lines (";") and blank lines are
// dropped on reading; blanks around keys, values and section names are trimmed.
class TMemIniFile : public TCustomIniFile {
  QD4_DECLARE_CLASS(TMemIniFile, TCustomIniFile)

 public:
  // Raises the stream's open error when the file exists but cannot be read.
  explicit TMemIniFile(const UnicodeString& AFileName);

  UnicodeString ReadString(const UnicodeString& Section, const UnicodeString& Ident,
                           const UnicodeString& Default) override;
  void WriteString(const UnicodeString& Section, const UnicodeString& Ident, const UnicodeString& Value) override;
  void ReadSection(const UnicodeString& Section, TStrings& Strings) override;
  void ReadSections(TStrings& Strings) override;
  void ReadSectionValues(const UnicodeString& Section, TStrings& Strings) override;
  void EraseSection(const UnicodeString& Section) override;
  void DeleteKey(const UnicodeString& Section, const UnicodeString& Ident) override;
  // Raises the stream's create or write error when the file cannot be written.
  void UpdateFile() override;

  void Clear();
  // Appends the content as lines: "[section]", its lines, one blank line.
  void GetStrings(TStrings& List) const;
  // Replaces the content with the sections and keys of List.
  void SetStrings(const TStrings& List);
  TTextEncoding Encoding() const { return FEncoding; }
  void SetEncoding(TTextEncoding E) { FEncoding = E; }

 private:
  TStringList* FindSection(const UnicodeString& Section) const;
  TStringList* AddSection(const UnicodeString& Section);

  TStringList FSections{true};  // name -> owned TStringList of the section's lines
  TTextEncoding FEncoding = TTextEncoding::Ansi;
};

// The file on disk is the only state: every read reads it (a missing file
// reads as empty), every write rewrites it at once, keeping comments, blank
// lines and the order of everything else.  A value enclosed in a pair of
// double or single quotes reads without them.  A write that the file system
// refuses raises EIniFileException "Unable to write to %s".
class TIniFile : public TCustomIniFile {
  QD4_DECLARE_CLASS(TIniFile, TCustomIniFile)

 public:
  explicit TIniFile(const UnicodeString& AFileName) : TCustomIniFile(AFileName) {}

  UnicodeString ReadString(const UnicodeString& Section, const UnicodeString& Ident,
                           const UnicodeString& Default) override;
  void WriteString(const UnicodeString& Section, const UnicodeString& Ident, const UnicodeString& Value) override;
  void ReadSection(const UnicodeString& Section, TStrings& Strings) override;
  void ReadSections(TStrings& Strings) override;
  void ReadSectionValues(const UnicodeString& Section, TStrings& Strings) override;
  void EraseSection(const UnicodeString& Section) override;
  void DeleteKey(const UnicodeString& Section, const UnicodeString& Ident) override;
  // Nothing is pending: every write is already on disk.
  void UpdateFile() override {}
};

}  // namespace qd4
