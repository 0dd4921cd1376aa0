// String lists: the abstract TStrings and the concrete TStringList.
//
// A string list is an ordered list of lines, each with an optional object.
// Indexes are 0-based; an index outside the list raises EStringListError
// "List index out of bounds (%d)".  Lines compare through the collation module:
// ignoring case (AnsiCompareText) unless a TStringList is CaseSensitive
// (AnsiCompareStr).
//
// Text forms:
//  - Text: every line followed by CR LF.  Setting it splits on CR, LF or CR LF;
//    a final line break adds no empty line.
//  - Name/value lines "name=value" (NameValueSeparator, "=" by default):
//    Names[i] is the part before the first separator ("" without one),
//    Values[name] the part after it on the first line of that name.
//  - DelimitedText: lines joined by Delimiter; a line holding the quote, the
//    delimiter or (unless StrictDelimiter) a blank or control character is
//    quoted with QuoteChar, quotes inside doubled.  Reading splits the same way
//    and, unless StrictDelimiter, also at blanks outside quotes.
//    CommaText is DelimitedText with ',' and '"', not strict, whatever the
//    list's own settings.
//  - Files and streams: the ANSI code page unless a byte-order mark says UTF-8
//    or UTF-16 LE.  Loading remembers the encoding found; saving uses it (or the
//    one given) and writes the mark for the Unicode encodings.
//
// Change events: OnChanging before and OnChange after every change, once for
// a whole BeginUpdate/EndUpdate bracket.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/classes/Event.h"
#include "platform/classes/Persistent.h"
#include "platform/classes/Streams.h"

namespace qd4 {

enum TDuplicates { dupIgnore, dupAccept, dupError };

enum class TTextEncoding { Ansi, UTF8, UTF16LE };

// Bytes of a text in an encoding, with the byte-order mark for the Unicode ones.
AnsiString EncodeText(const UnicodeString& Text, TTextEncoding Encoding);
// Decodes bytes, detecting a UTF-8 or UTF-16 LE byte-order mark; Encoding receives what was found.
UnicodeString DecodeText(std::string_view Bytes, TTextEncoding& Encoding);

class TStrings : public TPersistent {
  QD4_DECLARE_CLASS(TStrings, TPersistent)

 public:
  TStrings() = default;

  virtual int Count() const = 0;
  virtual void Clear() = 0;
  virtual void Delete(int Index) = 0;
  // Index may equal Count (append).
  virtual void Insert(int Index, const UnicodeString& S) = 0;
  virtual void InsertObject(int Index, const UnicodeString& S, TObject* AObject);
  // Return the index of the new (or, for an ignored duplicate, the existing) line.
  virtual int Add(const UnicodeString& S);
  virtual int AddObject(const UnicodeString& S, TObject* AObject);
  void AddStrings(const TStrings& Strings);
  // Lines, objects and the text settings of another TStrings; anything else is the inherited error.
  void Assign(const TPersistent* Source) override;

  // -1 when absent.
  virtual int IndexOf(const UnicodeString& S) const;
  virtual int IndexOfName(const UnicodeString& Name) const;
  int IndexOfObject(const TObject* AObject) const;

  virtual void Exchange(int Index1, int Index2);
  // Moves a line with its object; the object is not freed on the way.
  virtual void Move(int CurIndex, int NewIndex);

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

  UnicodeString Strings(int Index) const { return Get(Index); }
  void SetStrings(int Index, const UnicodeString& S) { Put(Index, S); }
  TObject* Objects(int Index) const { return GetObject(Index); }
  void SetObjects(int Index, TObject* AObject) { PutObject(Index, AObject); }

  UnicodeString Names(int Index) const;
  UnicodeString Values(const UnicodeString& Name) const;
  // An empty value deletes the line; a new name appends a line.
  void SetValues(const UnicodeString& Name, const UnicodeString& Value);
  // "" for a line without a separator.
  UnicodeString ValueFromIndex(int Index) const;
  // An empty value deletes the line.
  void SetValueFromIndex(int Index, const UnicodeString& Value);

  UnicodeString Text() const;
  virtual void SetText(const UnicodeString& Value);
  UnicodeString CommaText() const;
  void SetCommaText(const UnicodeString& Value);
  UnicodeString DelimitedText() const;
  void SetDelimitedText(const UnicodeString& Value);

  WideChar Delimiter() const { return FDelimiter; }
  void SetDelimiter(WideChar C) { FDelimiter = C; }
  WideChar QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(WideChar C) { FQuoteChar = C; }
  WideChar NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(WideChar C) { FNameValueSeparator = C; }
  bool StrictDelimiter() const { return FStrictDelimiter; }
  void SetStrictDelimiter(bool B) { FStrictDelimiter = B; }
  TTextEncoding Encoding() const { return FEncoding; }
  void SetEncoding(TTextEncoding E) { FEncoding = E; }

  // Replace the lines with the text from the stream's position to its end.
  virtual void LoadFromStream(TStream& Stream);
  void LoadFromFile(const UnicodeString& FileName);
  // Write Text at the stream's position, in Encoding() or the one given.
  virtual void SaveToStream(TStream& Stream) const { SaveToStream(Stream, FEncoding); }
  void SaveToStream(TStream& Stream, TTextEncoding AEncoding) const;
  void SaveToFile(const UnicodeString& FileName) const { SaveToFile(FileName, FEncoding); }
  void SaveToFile(const UnicodeString& FileName, TTextEncoding AEncoding) const;

 protected:
  virtual UnicodeString Get(int Index) const = 0;
  virtual TObject* GetObject(int Index) const;
  virtual void Put(int Index, const UnicodeString& S);
  virtual void PutObject(int Index, TObject* AObject);
  // Called when the first BeginUpdate starts and the last EndUpdate ends a bracket.
  virtual void SetUpdateState(bool) {}
  virtual int CompareStrings(const UnicodeString& S1, const UnicodeString& S2) const;
  [[noreturn]] static void IndexError(int Index);

 private:
  UnicodeString JoinDelimited(WideChar Delim, WideChar Quote, bool Strict) const;
  void SplitDelimited(const UnicodeString& Value, WideChar Delim, WideChar Quote, bool Strict);

  int FUpdateCount = 0;
  WideChar FDelimiter = u',';
  WideChar FQuoteChar = u'"';
  WideChar FNameValueSeparator = u'=';
  bool FStrictDelimiter = false;
  TTextEncoding FEncoding = TTextEncoding::Ansi;
};

class TStringList;
// < 0, 0, > 0 for the lines at Index1 and Index2.
using TStringListSortCompare = std::function<int(TStringList& List, int Index1, int Index2)>;

class TStringList : public TStrings {
  QD4_DECLARE_CLASS(TStringList, TStrings)

 public:
  TStringList() = default;
  explicit TStringList(bool AOwnsObjects) : FOwnsObjects(AOwnsObjects) {}
  // Frees the objects when OwnsObjects.
  ~TStringList() override;

  int Count() const override { return static_cast<int>(FList.size()); }
  void Clear() override;
  void Delete(int Index) override;
  // On a sorted list Insert raises EStringListError "Operation not allowed on sorted list".
  void Insert(int Index, const UnicodeString& S) override;
  void InsertObject(int Index, const UnicodeString& S, TObject* AObject) override;
  // On a sorted list: inserted in order; a duplicate is ignored (the existing
  // index is returned and AObject is not stored), accepted, or raises
  // EStringListError "String list does not allow duplicates", as Duplicates says.
  int AddObject(const UnicodeString& S, TObject* AObject) override;
  int Add(const UnicodeString& S) override { return AddObject(S, nullptr); }
  // Get without the copy; valid until the list changes.
  const UnicodeString& StringRef(int Index) const {
    CheckIndex(Index);
    return FList[static_cast<size_t>(Index)]->FString;
  }
  void Assign(const TPersistent* Source) override;
  int IndexOf(const UnicodeString& S) const override;
  void Exchange(int Index1, int Index2) override;

  // Binary search of a sorted list: true when found; Index receives the match
  // (with dupAccept the first of equal lines, otherwise the first one the
  // search meets) or the insertion point.
  bool Find(const UnicodeString& S, int& Index) const;
  // Sort an unsorted list (a sorted one is already in order).
  void Sort();
  void CustomSort(const TStringListSortCompare& Compare);

  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  // Takes effect for later additions; lines already present are not re-checked.
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  bool CaseSensitive() const { return FCaseSensitive; }
  // A sorted list is sorted again under the new comparison.
  void SetCaseSensitive(bool Value);
  // An owning list frees a line's object when the line is deleted or cleared and
  // with itself; SetObjects and an ignored duplicate leave objects alone.
  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool Value) { FOwnsObjects = Value; }

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Event) { FOnChange = std::move(Event); }
  const TNotifyEvent& OnChanging() const { return FOnChanging; }
  void SetOnChanging(TNotifyEvent Event) { FOnChanging = std::move(Event); }

 protected:
  UnicodeString Get(int Index) const override;
  TObject* GetObject(int Index) const override;
  // On a sorted list Put raises EStringListError "Operation not allowed on sorted list".
  void Put(int Index, const UnicodeString& S) override;
  void PutObject(int Index, TObject* AObject) override;
  void SetUpdateState(bool Updating) override;
  int CompareStrings(const UnicodeString& S1, const UnicodeString& S2) const override;
  virtual void Changed();
  virtual void Changing();

 private:
  struct TStringItem {
    UnicodeString FString;
    TObject* FObject = nullptr;
  };
  void CheckIndex(int Index) const;
  void InsertItem(int Index, const UnicodeString& S, TObject* AObject);
  void QuickSort(int L, int R, const TStringListSortCompare& Compare);

  // Owned lines, by address: an insertion moves pointers, not strings.
  std::vector<TStringItem*> FList;
  bool FSorted = false;
  bool FCaseSensitive = false;
  bool FOwnsObjects = false;
  TDuplicates FDuplicates = dupIgnore;
  TNotifyEvent FOnChange;
  TNotifyEvent FOnChanging;
};

}  // namespace qd4
