// The script engine's small XML tree: grammars, the intermediate form of
// compiled scripts and the contents tree are kept in it.
//
// An element has a name, a raw attribute text and child elements; there is no
// text content and no entity other than numeric character references and
// &quot;.  The byte form is a stored format (the host keeps compiled scripts
// in its database): element names in the ANSI code page, attribute text in
// UTF-8, written without indentation on one line unless AutoIndent is set.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/rtl/UString.h"

namespace qd4 {

class TStream;
class TfsPool;

// Attribute value encoder: CR, LF, '"', '<', '>' become "&#N;", the six
// characters "&quot;" become "&#34;"; everything else passes unchanged.
UnicodeString EscapeXMLText(const UnicodeString& s);
// The same encoding, appended to out.
void AppendXMLEscaped(UnicodeString& out, UnicodeStringView s);
class TfsXMLString;
void AppendXMLEscaped(TfsXMLString& out, UnicodeStringView s);
// Decoder: "&#N;" (N by the platform's integer conversion, so "&#$41;" is "A",
// taken modulo 65536) and "&quot;" become their character; any other '&' stays.  The last
// character is never the start of a reference.  A reference without its ';'
// is left as it stands.  Raises EConvertError when N is not a number.
UnicodeString UnescapeXMLText(const UnicodeString& s);

// The text of an element's Name or Text: UTF-16 code units (not terminated)
// in memory of the pool the element came from, or of the heap for an element
// made with new and for a document's root, so that making and freeing an
// element costs no heap call.  Reads like a constant string (a view); the
// few edits that readers make are here.  Not copyable as an object:
// assignment copies the characters into this string's own memory.
class TfsXMLString {
 public:
  static constexpr size_t npos = UnicodeStringView::npos;

  TfsXMLString() = default;
  ~TfsXMLString() {
    if (FCap) Free();
  }
  TfsXMLString(const TfsXMLString&) = delete;
  TfsXMLString& operator=(const TfsXMLString& s) {
    if (&s != this) assign(s.view());
    return *this;
  }
  TfsXMLString& operator=(UnicodeStringView s) {
    assign(s);
    return *this;
  }

  UnicodeStringView view() const noexcept { return UnicodeStringView(FData, FSize); }
  operator UnicodeStringView() const noexcept { return view(); }
  // A copy; where a reader needs a UnicodeString.
  operator UnicodeString() const { return UnicodeString(FData, FSize); }
  UnicodeString str() const { return UnicodeString(FData, FSize); }

  size_t size() const noexcept { return FSize; }
  size_t length() const noexcept { return FSize; }
  bool empty() const noexcept { return FSize == 0; }
  const char16_t* data() const noexcept { return FData; }
  char16_t* data() noexcept { return FData; }
  const char16_t* begin() const noexcept { return FData; }
  const char16_t* end() const noexcept { return FData + FSize; }
  char16_t operator[](size_t i) const noexcept { return FData[i]; }
  char16_t& operator[](size_t i) noexcept { return FData[i]; }
  char16_t front() const noexcept { return FData[0]; }
  char16_t back() const noexcept { return FData[FSize - 1]; }

  void clear() noexcept { FSize = 0; }
  void pop_back() noexcept { --FSize; }
  // Room for n characters; the text is kept.
  void reserve(size_t n) {
    if (n > FCap) Grow(n, true);
  }
  // n characters, those beyond the old size undefined.
  void resize(size_t n) {
    reserve(n);
    FSize = static_cast<uint32_t>(n);
  }
  void assign(UnicodeStringView s);
  void assign(const char16_t* s, size_t n) { assign(UnicodeStringView(s, n)); }
  TfsXMLString& append(const char16_t* s, size_t n) {
    if (FSize + n > FCap) Grow(FSize + n, false);
    if (n) std::char_traits<char16_t>::copy(FData + FSize, s, n);
    FSize += static_cast<uint32_t>(n);
    return *this;
  }
  TfsXMLString& append(UnicodeStringView s) { return append(s.data(), s.size()); }
  TfsXMLString& operator+=(UnicodeStringView s) { return append(s.data(), s.size()); }
  TfsXMLString& operator+=(char16_t c) {
    if (FSize == FCap) Grow(FSize + 1, false);
    FData[FSize++] = c;
    return *this;
  }
  void push_back(char16_t c) { *this += c; }

  size_t find(char16_t c, size_t pos = 0) const noexcept { return view().find(c, pos); }
  size_t find(UnicodeStringView s, size_t pos = 0) const noexcept { return view().find(s, pos); }
  UnicodeString substr(size_t pos, size_t n = npos) const { return UnicodeString(view().substr(pos, n)); }
  int compare(UnicodeStringView s) const noexcept { return view().compare(s); }
  int compare(size_t pos, size_t n, UnicodeStringView s) const { return view().compare(pos, n, s); }

  friend bool operator==(const TfsXMLString& a, UnicodeStringView b) noexcept { return a.view() == b; }
  friend UnicodeString operator+(const TfsXMLString& a, UnicodeStringView b) {
    UnicodeString r;
    r.reserve(a.size() + b.size());
    r.append(a.view()).append(b);
    return r;
  }
  friend UnicodeString operator+(UnicodeStringView a, const TfsXMLString& b) {
    UnicodeString r;
    r.reserve(a.size() + b.size());
    r.append(a).append(b.view());
    return r;
  }
  friend UnicodeString operator+(const char16_t* a, const TfsXMLString& b) { return UnicodeStringView(a) + b; }
  friend UnicodeString operator+(const TfsXMLString& a, const char16_t* b) { return a + UnicodeStringView(b); }
  friend UnicodeString operator+(const UnicodeString& a, const TfsXMLString& b) { return UnicodeStringView(a) + b; }
  friend UnicodeString operator+(const TfsXMLString& a, const UnicodeString& b) { return a + UnicodeStringView(b); }

 private:
  friend class TfsXMLItem;
  // Strings of up to this capacity live in the pool; longer ones, which the
  // pool would not reuse, on the heap.
  static constexpr uint32_t kPoolChars = 504;
  // Nothing of this string's lies outside its element's pool.
  bool InPool() const noexcept { return FCap <= kPoolChars; }
  void Grow(size_t n, bool exact);
  void Free() noexcept;
  char16_t* FData = nullptr;
  uint32_t FSize = 0;
  uint32_t FCap = 0;
  TfsPool* FPool = nullptr;  // the owning element's pool, null: the heap
};

// One element.  Owns its children: destroying an element destroys its subtree
// and unlinks it from its parent.
//
// The elements of a document, and their child lists, are allocated from one
// pool that the document's root holds; an element made by Add or NewItem
// comes from the pool its maker draws on (the heap for an element made with
// new, and so for its own children).  Each element keeps the pool alive, so
// an element moved into another tree, or a root released from its document,
// stays valid; the pool's memory goes when its last element does, and is
// reused when a root is cleared while no element taken from it lives
// elsewhere.  `delete` and std::unique_ptr work for elements of either kind.
// A pool is not shared between threads: the elements of one tree are made
// and freed by one thread at a time.
class TfsXMLItem {
 public:
  TfsXMLItem() = default;
  ~TfsXMLItem();
  TfsXMLItem(const TfsXMLItem&) = delete;
  TfsXMLItem& operator=(const TfsXMLItem&) = delete;
  // new makes a heap element; delete frees an element's memory where it came
  // from (heap or pool).
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t, void* where) noexcept { return where; }
  static void operator delete(TfsXMLItem* item, std::destroying_delete_t);
  // Only for a new whose construction fails.
  static void operator delete(void* p) noexcept { ::operator delete(p); }

  TfsXMLString Name;
  // Raw attribute text as written between the name and the tag's end,
  // entities still encoded, e.g. `text="abc" pos="3:7"`.
  TfsXMLString Text;
  // Caller data; copied by Assign, never written.
  void* Data = nullptr;
  // The "pos" attribute's line and column as numbers, where the element's
  // maker had them (the translator); PosLine 0: read the text.  Not part of
  // the stored form; Assign copies them and SetProp of "pos" drops them.
  int PosLine() const { return static_cast<int>(FPos >> kPosColumnBits); }
  int PosColumn() const { return static_cast<int>(FPos & ((1u << kPosColumnBits) - 1)); }
  // Kept where 1 <= line < 2^20 and 1 <= column < 2^12, else none.
  void SetPos(int line, int column) {
    const bool fits = line >= 1 && line < (1 << (32 - kPosColumnBits)) && column >= 1 && column < (1 << kPosColumnBits);
    FPos = fits ? static_cast<uint32_t>(line) << kPosColumnBits | static_cast<uint32_t>(column) : 0;
  }

  TfsXMLItem* Parent() const { return FParent; }
  int Count() const { return FCount; }
  // Raises EListError "List index out of bounds (%d)" on a bad index.
  TfsXMLItem* Items(int index) const {
    if (index < 0 || index >= FCount) IndexError(index);
    return FKids[index];
  }
  TfsXMLItem* operator[](int index) const { return Items(index); }

  // Frees every child; Count becomes 0.
  void Clear();
  // Room for n children without reallocation.
  void Reserve(int n);
  // A new empty child at the end.
  TfsXMLItem* Add();
  // A new empty element without a parent, from the pool this element's
  // children come from; the caller owns it (delete it or hand it to AddItem).
  TfsXMLItem* NewItem() const;
  // Takes ownership of item (made by new, Add or NewItem): appends it and
  // unlinks it from its previous parent, so re-adding a child moves it to
  // the end.
  void AddItem(TfsXMLItem* item);
  void InsertItem(int index, TfsXMLItem* item);
  // Index of the first child named so (case-insensitive), -1 when none.
  int Find(const UnicodeString& name) const;
  // The first child named so; appends an empty one when there is none.
  TfsXMLItem* FindItem(const UnicodeString& name);
  TfsXMLItem* Root();
  int IndexOf(const TfsXMLItem* item) const;

  // Decoded value of the attribute; empty when absent.  Names match without
  // regard to case and only after a blank or at the start of Text.
  UnicodeString Prop(UnicodeStringView name) const;
  void SetProp(const UnicodeString& name, const UnicodeString& value);
  bool PropExists(UnicodeStringView name) const;
  // The attribute's value as it stands in Text (entities still encoded), a
  // view valid until Text changes; false when absent.  Lets readers that
  // mostly meet plain values skip building a string per read.
  bool RawProp(UnicodeStringView name, UnicodeStringView& value) const;

  // Deep copy of item (Name, Text, Data, children) after Clear; a null item
  // only clears.
  void Assign(const TfsXMLItem* item);

 private:
  friend class TfsXMLDocument;
  [[noreturn]] static void IndexError(int index);
  // Destroys an element and gives its memory back (delete's work).
  static void Destroy(TfsXMLItem* item);
  bool SweepKids();
  void Unlink();
  void RemoveKid(const TfsXMLItem* item);
  void PushKid(TfsXMLItem* item);
  void DropKids();
  TfsXMLItem* FParent = nullptr;
  TfsXMLItem** FKids = nullptr;  // from FPool when there is one, else new[]
  int FCount = 0;
  int FCapacity = 0;
  // The pool this element's children and child list come from (null: the
  // heap); the element holds a reference on it.  FPooled: the element's own
  // memory is the pool's.
  TfsPool* FPool = nullptr;
  bool FPooled = false;
  // The position as line << kPosColumnBits | column; beside FPooled, in room
  // the element has anyway.
  static constexpr int kPosColumnBits = 12;
  uint32_t FPos = 0;
};

// Reads elements from a stream through a 4096-byte buffer.  On destruction the
// stream is left just behind the last byte consumed (not the last buffered).
// Structural errors raise Exception "Invalid file format".
class TfsXMLReader {
 public:
  explicit TfsXMLReader(TStream& stream);
  ~TfsXMLReader();
  TfsXMLReader(const TfsXMLReader&) = delete;
  TfsXMLReader& operator=(const TfsXMLReader&) = delete;

  void ReadHeader();
  void ReadRootItem(TfsXMLItem& item);
  [[noreturn]] void RaiseException();

  int64_t Position() const { return FPosition; }
  void SetPosition(int64_t value);

 private:
  bool ReadByte(char& c);
  // One tag into name/text; empty name at end of data.
  void ReadItem(TfsXMLString& name, TfsXMLString& text);
  int Available();
  void Consume(int n);

  TStream& FStream;
  std::vector<char> FBuffer;
  std::string FTag;  // the tag being read, kept for its capacity
  int FBufIndex = 0;
  int FBufEnd = 0;
  int64_t FPosition = 0;
  int64_t FSize = 0;
};

class TfsXMLWriter {
 public:
  explicit TfsXMLWriter(TStream& stream);
  TfsXMLWriter(const TfsXMLWriter&) = delete;
  TfsXMLWriter& operator=(const TfsXMLWriter&) = delete;

  bool AutoIndent = false;
  void WriteHeader();
  // Writes item and its subtree, then flushes the buffer.
  void WriteRootItem(const TfsXMLItem& item);

 private:
  void WriteLine(const std::string& line);
  void Flush();

  TStream& FStream;
  std::string FBuffer;
};

class TfsXMLDocument {
 public:
  TfsXMLDocument();
  ~TfsXMLDocument();
  TfsXMLDocument(const TfsXMLDocument&) = delete;
  TfsXMLDocument& operator=(const TfsXMLDocument&) = delete;

  bool AutoIndent = false;
  TfsXMLItem* Root() { return FRoot.get(); }
  const TfsXMLItem* Root() const { return FRoot.get(); }

  void Clear() { FRoot->Clear(); }
  // A new element without a parent, from the document's pool (see
  // TfsXMLItem::NewItem).
  TfsXMLItem* NewItem() const { return FRoot->NewItem(); }
  // Hands the root element and its tree (with their pool) to the caller; the
  // document is left with a new empty root and pool.
  std::unique_ptr<TfsXMLItem> ReleaseRoot();
  // Clears the root and reads header and root element from the stream's
  // current position.  Raises "Invalid file format" on malformed input.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(const UnicodeString& fileName);
  void SaveToFile(const UnicodeString& fileName) const;

 private:
  static std::unique_ptr<TfsXMLItem> NewRoot();
  std::unique_ptr<TfsXMLItem> FRoot;
};

}  // namespace qd4
