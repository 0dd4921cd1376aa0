/*
 * Implements ordered lists of lines with attached objects, in two layers. TStrings builds the
 * text, name/value, delimited and stream forms on a few virtual primitives such as Count, Get,
 * Insert and Delete, and TStringList supplies the storage for them and adds sorting, duplicate
 * handling, object ownership and change events. Loading runs from raw bytes through DecodeText to
 * SetText and Add; saving runs from Text through EncodeText to the stream. Compound edits open an
 * update bracket, and the nesting count behind it decides whether Changing and Changed reach the
 * event handlers.
 */
#include "platform/classes/Strings.h"

#include <string>
#include <utility>

#include "platform/classes/DelimitedText.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TStrings, TPersistent) {}
QD4_IMPLEMENT_CLASS(TStringList, TStrings) {}

namespace {

const char16_t* const SDuplicateString = u"String list does not allow duplicates";
const char16_t* const SSortedListError = u"Operation not allowed on sorted list";

// Holds a BeginUpdate bracket open for a scope, so an exception still closes it.
class TUpdateScope {
 public:
  explicit TUpdateScope(TStrings& s) : FStrings(s) { FStrings.BeginUpdate(); }
  ~TUpdateScope() { FStrings.EndUpdate(); }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

 private:
  TStrings& FStrings;
};

constexpr char Utf8Bom[] = "\xEF\xBB\xBF";
constexpr char Utf16LeBom[] = "\xFF\xFE";

}  // namespace

// ---------------------------------------------------------------- encodings

AnsiString EncodeText(const UnicodeString& Text, TTextEncoding Encoding) {
  switch (Encoding) {
    case TTextEncoding::Ansi: return UnicodeToAnsi(Text);
    case TTextEncoding::UTF8: return AnsiString(Utf8Bom) + AnsiFromBytes(UnicodeToUtf8(Text));
    case TTextEncoding::UTF16LE: {
      AnsiString out(Utf16LeBom);
      out.reserve(2 + Text.size() * 2);
      // Low byte first: U+20AC goes out as AC 20. A surrogate pair needs no special case, since
      // its two halves are written as separate units.
      for (char16_t c : Text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
      }
      return out;
    }
  }
  // Reached only for a value outside the enumeration, which gives no bytes and no mark.
  return {};
}

UnicodeString DecodeText(std::string_view Bytes, TTextEncoding& Encoding) {
  // On input shorter than the mark, substr returns what there is and the comparison fails, so
  // empty or tiny input falls through to the ANSI branch.
  if (Bytes.substr(0, 3) == Utf8Bom) {
    Encoding = TTextEncoding::UTF8;
    return Utf8ToUnicode(Bytes.substr(3));
  }
  if (Bytes.substr(0, 2) == Utf16LeBom) {
    Encoding = TTextEncoding::UTF16LE;
    UnicodeString out;
    out.reserve(Bytes.size() / 2);
    size_t i = 2;
    // Bytes pass through unsigned char because a signed char would extend its sign: E9 00 would
    // become U+FFE9 instead of U+00E9. The bound i + 1 stops before an unpaired last byte, so FF
    // FE 41 00 42 yields "A" and then the replacement character.
    for (; i + 1 < Bytes.size(); i += 2)
      out.push_back(static_cast<char16_t>(static_cast<unsigned char>(Bytes[i]) |
                                          (static_cast<unsigned char>(Bytes[i + 1]) << 8)));
    if (i < Bytes.size()) out.push_back(u'\uFFFD');  // a dangling half character
    return out;
  }
  Encoding = TTextEncoding::Ansi;
  return AnsiToUnicode(AnsiFromBytes(Bytes));
}

// ---------------------------------------------------------------- TStrings

void TStrings::IndexError(int Index) {
  throw EStringListError(u"List index out of bounds (" + AsciiToUnicode(std::to_string(Index)) + u")");
}

// Defaults for a list that stores no objects: reads give nullptr and writes are dropped, so the
// shared code below can carry objects around without asking whether they are kept.
TObject* TStrings::GetObject(int) const { return nullptr; }
void TStrings::PutObject(int, TObject*) {}

// Replaces a line by deleting and reinserting it, for descendants without an in-place write. The
// object is fetched first and handed to the new line, and the bracket folds the nested steps into
// one change.
void TStrings::Put(int Index, const UnicodeString& S) {
  TObject* obj = GetObject(Index);
  TUpdateScope scope(*this);
  PutObject(Index, nullptr);  // so an owning list does not free it on Delete
  Delete(Index);
  InsertObject(Index, S, obj);
}

void TStrings::InsertObject(int Index, const UnicodeString& S, TObject* AObject) {
  TUpdateScope scope(*this);
  Insert(Index, S);
  PutObject(Index, AObject);
}

int TStrings::Add(const UnicodeString& S) {
  int result = Count();
  Insert(result, S);
  return result;
}

int TStrings::AddObject(const UnicodeString& S, TObject* AObject) {
  TUpdateScope scope(*this);
  int result = Add(S);
  PutObject(result, AObject);
  return result;
}

void TStrings::AddStrings(const TStrings& Strings) {
  TUpdateScope scope(*this);
  // Goes through the virtual AddObject, so a sorted destination places each line by its own order
  // and applies its own duplicate rule.
  for (int i = 0; i < Strings.Count(); ++i) AddObject(Strings.Get(i), Strings.GetObject(i));
}

void TStrings::Assign(const TPersistent* Source) {
  const auto* src = dynamic_cast<const TStrings*>(Source);
  if (!src) return TPersistent::Assign(Source);
  // Assigning a list to itself must stop here, because the Clear below would empty the source
  // before it is read.
  if (src == this) return;
  TUpdateScope scope(*this);
  Clear();
  FDelimiter = src->FDelimiter;
  FQuoteChar = src->FQuoteChar;
  FNameValueSeparator = src->FNameValueSeparator;
  FStrictDelimiter = src->FStrictDelimiter;
  AddStrings(*src);
}

// The single point that defines when lines are equal. IndexOf and IndexOfName use it here, and
// TStringList's Find and Sort use its override, so searching and ordering stay in agreement.
int TStrings::CompareStrings(const UnicodeString& S1, const UnicodeString& S2) const { return AnsiCompareText(S1, S2); }

int TStrings::IndexOf(const UnicodeString& S) const {
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(Get(i), S) == 0) return i;
  return -1;
}

int TStrings::IndexOfName(const UnicodeString& Name) const {
  for (int i = 0; i < Count(); ++i) {
    UnicodeString s = Get(i);
    size_t p = s.find(FNameValueSeparator);
    // A line without the separator has no name and is passed over, so an empty Name does not match
    // it.
    if (p != UnicodeString::npos && CompareStrings(s.substr(0, p), Name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const TObject* AObject) const {
  for (int i = 0; i < Count(); ++i)
    if (GetObject(i) == AObject) return i;
  return -1;
}

void TStrings::Exchange(int Index1, int Index2) {
  TUpdateScope scope(*this);
  // Both lines and both objects are read before anything is written, since the first Put
  // overwrites the text at Index1.
  UnicodeString s1 = Get(Index1), s2 = Get(Index2);
  TObject *o1 = GetObject(Index1), *o2 = GetObject(Index2);
  Put(Index1, s2);
  PutObject(Index1, o2);
  Put(Index2, s1);
  PutObject(Index2, o1);
}

void TStrings::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  TUpdateScope scope(*this);
  UnicodeString s = Get(CurIndex);
  TObject* obj = GetObject(CurIndex);
  PutObject(CurIndex, nullptr);
  Delete(CurIndex);
  // NewIndex counts positions after the removal. Moving 0 to 2 in a, b, c first leaves b, c and
  // then inserts at 2, giving b, c, a.
  InsertObject(NewIndex, s, obj);
}

void TStrings::BeginUpdate() {
  // The state change is announced while the count is still 0. TStringList::Changing tests for 0,
  // so raising the count first would suppress the OnChanging event of the bracket.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored, which keeps the count from going
  // negative.
  if (FUpdateCount == 0) return;
  // Mirror of BeginUpdate: the count drops to 0 before the announcement, so that Changed passes
  // its own test and fires once for the outermost bracket.
  if (--FUpdateCount == 0) SetUpdateState(false);
}

UnicodeString TStrings::Names(int Index) const {
  UnicodeString s = Get(Index);
  size_t p = s.find(FNameValueSeparator);
  return p == UnicodeString::npos ? UnicodeString() : s.substr(0, p);
}

UnicodeString TStrings::Values(const UnicodeString& Name) const {
  int i = IndexOfName(Name);
  return i < 0 ? UnicodeString() : ValueFromIndex(i);
}

void TStrings::SetValues(const UnicodeString& Name, const UnicodeString& Value) {
  int i = IndexOfName(Name);
  if (!Value.empty()) {
    if (i < 0) i = Add(UnicodeString());
    Put(i, Name + FNameValueSeparator + Value);
  } else if (i >= 0) {
    Delete(i);
  }
}

UnicodeString TStrings::ValueFromIndex(int Index) const {
  UnicodeString s = Get(Index);
  size_t p = s.find(FNameValueSeparator);
  return p == UnicodeString::npos ? UnicodeString() : s.substr(p + 1);
}

void TStrings::SetValueFromIndex(int Index, const UnicodeString& Value) {
  if (!Value.empty()) {
    Put(Index, Names(Index) + FNameValueSeparator + Value);
  } else {
    Delete(Index);
  }
}

UnicodeString TStrings::Text() const {
  UnicodeString out;
  for (int i = 0; i < Count(); ++i) {
    out += Get(i);
    out += u"\r\n";
  }
  return out;
}

void TStrings::SetText(const UnicodeString& Value) {
  TUpdateScope scope(*this);
  Clear();
  size_t i = 0, n = Value.size();
  while (i < n) {
    size_t start = i;
    while (i < n && Value[i] != u'\r' && Value[i] != u'\n') ++i;
    Add(Value.substr(start, i - start));
    // CR and then LF are skipped as one break, while LF followed by CR counts as two. "a\r\n\r\nb"
    // gives a, an empty line and b; "a\r\n" gives just a, because the loop ends once the break is
    // consumed.
    if (i < n && Value[i] == u'\r') ++i;
    if (i < n && Value[i] == u'\n') ++i;
  }
}

UnicodeString TStrings::JoinDelimited(WideChar Delim, WideChar Quote, bool Strict) const {
  int n = Count();
  // A single empty line is written as a pair of quotes, because joining it plainly would give the
  // same empty text as a list with no lines.
  if (n == 1 && Get(0).empty()) return UnicodeString(2, Quote);
  UnicodeString out;
  for (int i = 0; i < n; ++i) {
    UnicodeString s = Get(i);
    bool quote = false;
    for (WideChar c : s)
      if (c == Quote || c == Delim || (!Strict && c <= u' ')) {
        quote = true;
        break;
      }
    if (quote) {
      UnicodeString q(1, Quote);
      for (WideChar c : s) {
        q += c;
        if (c == Quote) q += c;
      }
      q += Quote;
      s = std::move(q);
    }
    if (i > 0) out += Delim;
    out += s;
  }
  return out;
}

void TStrings::SplitDelimited(const UnicodeString& Value, WideChar Delim, WideChar Quote, bool Strict) {
  TUpdateScope scope(*this);
  Clear();
  SplitDelimitedText(Value, Delim, Quote, Strict, [this](UnicodeString&& s) { Add(s); });
}

UnicodeString TStrings::CommaText() const { return JoinDelimited(u',', u'"', false); }
void TStrings::SetCommaText(const UnicodeString& Value) { SplitDelimited(Value, u',', u'"', false); }
UnicodeString TStrings::DelimitedText() const { return JoinDelimited(FDelimiter, FQuoteChar, FStrictDelimiter); }
void TStrings::SetDelimitedText(const UnicodeString& Value) {
  SplitDelimited(Value, FDelimiter, FQuoteChar, FStrictDelimiter);
}

void TStrings::LoadFromStream(TStream& Stream) {
  std::string bytes;
  char buf[65536];
  // Read may deliver less than a full buffer, so the loop runs until it returns 0 or less. Bytes
  // are gathered whole because a multi-byte character could straddle two buffers.
  for (int64_t n; (n = Stream.Read(buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<size_t>(n));
  TTextEncoding found;
  UnicodeString text = DecodeText(bytes, found);
  // Reading and decoding are finished before the list is touched, so an exception from either
  // leaves the old lines and encoding in place.
  TUpdateScope scope(*this);
  SetText(text);
  FEncoding = found;
}

void TStrings::LoadFromFile(const UnicodeString& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TStrings::SaveToStream(TStream& Stream, TTextEncoding AEncoding) const {
  // The whole text is encoded before the first write, so a failing conversion puts nothing into
  // the stream.
  AnsiString bytes = EncodeText(Text(), AEncoding);
  Stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TStrings::SaveToFile(const UnicodeString& FileName, TTextEncoding AEncoding) const {
  TFileStream f(FileName, fmCreate);
  SaveToStream(f, AEncoding);
}

// ---------------------------------------------------------------- TStringList

TStringList::~TStringList() {
  // Handlers are dropped first, so nothing that happens while the objects are being freed can call
  // them. Objects are then freed in a pass of their own, while the line records still exist.
  FOnChange.Clear();
  FOnChanging.Clear();
  if (FOwnsObjects)
    for (TStringItem* item : FList) FreeAndNil(item->FObject);
  for (TStringItem* item : FList) delete item;
}

void TStringList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) IndexError(Index);
}

void TStringList::Changed() {
  // Inside a bracket the count is above 0 and single edits stay silent; SetUpdateState calls in
  // when the bracket opens and closes.
  if (UpdateCount() == 0) FOnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0) FOnChanging(this);
}

void TStringList::SetUpdateState(bool Updating) {
  if (Updating) Changing();
  else Changed();
}

int TStringList::CompareStrings(const UnicodeString& S1, const UnicodeString& S2) const {
  return FCaseSensitive ? AnsiCompareStr(S1, S2) : AnsiCompareText(S1, S2);
}

UnicodeString TStringList::Get(int Index) const {
  CheckIndex(Index);
  return FList[Index]->FString;
}

TObject* TStringList::GetObject(int Index) const {
  CheckIndex(Index);
  return FList[Index]->FObject;
}

void TStringList::Put(int Index, const UnicodeString& S) {
  // Overwriting text in place could break the order that Find's binary search relies on, so a
  // sorted list refuses it.
  if (FSorted) throw EStringListError(SSortedListError);
  CheckIndex(Index);
  Changing();
  FList[Index]->FString = S;
  Changed();
}

void TStringList::PutObject(int Index, TObject* AObject) {
  CheckIndex(Index);
  Changing();
  FList[Index]->FObject = AObject;
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list is no change and raises no events.
  if (FList.empty()) return;
  Changing();
  std::vector<TStringItem*> old;
  old.swap(FList);  // the list is already empty when an object's destructor looks at it
  struct TFree {
    std::vector<TStringItem*>& Items;
    ~TFree() {
      for (TStringItem* item : Items) delete item;
    }
  } free{old};
  if (FOwnsObjects)
    for (TStringItem* item : old) FreeAndNil(item->FObject);
  Changed();
}

void TStringList::Delete(int Index) {
  CheckIndex(Index);
  Changing();
  std::unique_ptr<TStringItem> item(FList[Index]);
  TObject* obj = item->FObject;
  // The line leaves the list before its object is freed, so an object's destructor that looks at
  // the list no longer finds it there.
  FList.erase(FList.begin() + Index);
  if (FOwnsObjects) FreeAndNil(obj);
  Changed();
}

void TStringList::InsertItem(int Index, const UnicodeString& S, TObject* AObject) {
  Changing();
  // The unique_ptr owns the item until the vector has taken its address. If the insertion throws
  // for lack of memory the item is freed, and release comes only after success.
  auto item = std::make_unique<TStringItem>(TStringItem{S, AObject});
  FList.insert(FList.begin() + Index, item.get());
  item.release();
  Changed();
}

void TStringList::Insert(int Index, const UnicodeString& S) { InsertObject(Index, S, nullptr); }

void TStringList::InsertObject(int Index, const UnicodeString& S, TObject* AObject) {
  if (FSorted) throw EStringListError(SSortedListError);
  // Index may equal Count, which appends.
  if (Index < 0 || Index > Count()) IndexError(Index);
  InsertItem(Index, S, AObject);
}

int TStringList::AddObject(const UnicodeString& S, TObject* AObject) {
  int result = Count();
  // An unsorted list keeps result at Count and appends, with no duplicate check. On a sorted list
  // Find replaces it with the match or the insertion point; under dupAccept a new line therefore
  // lands ahead of the lines equal to it.
  if (FSorted && Find(S, result)) {
    if (FDuplicates == dupIgnore) return result;
    if (FDuplicates == dupError) throw EStringListError(SDuplicateString);
  }
  InsertItem(result, S, AObject);
  return result;
}

void TStringList::Assign(const TPersistent* Source) {
  TStrings::Assign(Source);
  // A source that is some other TStrings has none of these settings, so this list keeps its own.
  // FOwnsObjects is not copied: both lists now point at the same objects, and at most one of them
  // may free them.
  if (const auto* src = dynamic_cast<const TStringList*>(Source); src && src != this) {
    FCaseSensitive = src->FCaseSensitive;
    FDuplicates = src->FDuplicates;
    // The lines went in under this list's old order: sort again under the copied one.
    FSorted = false;
    SetSorted(src->FSorted);
  }
}

int TStringList::IndexOf(const UnicodeString& S) const {
  if (!FSorted) return TStrings::IndexOf(S);
  int i;
  return Find(S, i) ? i : -1;
}

void TStringList::Exchange(int Index1, int Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  Changing();
  // Swaps the item pointers, so text and object move together and no string is copied.
  std::swap(FList[Index1], FList[Index2]);
  Changed();
}

bool TStringList::Find(const UnicodeString& S, int& Index) const {
  bool found = false;
  int l = 0, h = Count() - 1;
  while (l <= h) {
    int i = l + (h - l) / 2;
    int c = CompareStrings(FList[i]->FString, S);
    if (c < 0) {
      l = i + 1;
    } else {
      h = i - 1;
      if (c == 0) {
        found = true;
        // Setting l = i with h = i - 1 ends the search at this match. Under dupAccept l stays put
        // and the search goes on to the left. For b, b, b the first probe is 1: dupAccept
        // continues to index 0, the other modes return 1.
        if (FDuplicates != dupAccept) l = i;
      }
    }
  }
  Index = l;
  return found;
}

void TStringList::QuickSort(int L, int R, const TStringListSortCompare& Compare) {
  // Hoare partition around the middle item, which is tracked as it moves.  The
  // bounds checks only matter for a comparison that is not a consistent order:
  // it may then leave the list unsorted but never reaches outside it.
  while (L < R) {
    int i = L, j = R, p = L + (R - L) / 2;
    while (i <= j) {
      while (i < R && Compare(*this, i, p) < 0) ++i;
      while (j > L && Compare(*this, j, p) > 0) --j;
      if (i <= j) {
        if (i != j) std::swap(FList[i], FList[j]);
        // Compare takes indexes, not values, so the pivot has to be followed: when a swap moves
        // it, p takes its new position.
        if (p == i) p = j;
        else if (p == j) p = i;
        ++i;
        --j;
      }
    }
    // Recurse into the smaller part so the depth stays logarithmic.
    if (j - L < R - i) {
      if (L < j) QuickSort(L, j, Compare);
      L = i;
    } else {
      if (i < R) QuickSort(i, R, Compare);
      R = j;
    }
  }
}

void TStringList::CustomSort(const TStringListSortCompare& Compare) {
  // A sorted list is left alone, since another order would defeat the binary search in Find. Fewer
  // than two lines need no sorting and raise no events.
  if (FSorted || Count() < 2) return;
  Changing();
  QuickSort(0, Count() - 1, Compare);
  Changed();
}

void TStringList::Sort() {
  CustomSort([](TStringList& list, int a, int b) {
    return list.CompareStrings(list.FList[a]->FString, list.FList[b]->FString);
  });
}

void TStringList::SetSorted(bool Value) {
  if (FSorted == Value) return;
  // Sort must run while FSorted is still false, because CustomSort returns at once on a sorted
  // list.
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (FCaseSensitive == Value) return;
  FCaseSensitive = Value;
  if (FSorted) {
    // The flag is dropped so that SetSorted sees a change and really sorts again under the new
    // comparison.
    FSorted = false;
    SetSorted(true);
  }
}

}  // namespace qd4
