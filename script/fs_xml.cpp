#include "script/fs_xml.h"

#include <algorithm>
#include <cstring>

#include "platform/classes/Streams.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumConvert.h"
#include "script/fs_pool.h"

namespace qd4 {

namespace {

constexpr int kBufSize = 4096;

// Element names go out in the ANSI code page.
std::string AnsiBytes(UnicodeStringView s) {
  AnsiString a = UnicodeToAnsi(s);
  return std::string(a.data(), a.size());
}
const char16_t kInvalidFormat[] = u"Invalid file format";

template <class TOut>
void AppendEscaped(TOut& out, UnicodeStringView s) {
  static constexpr UnicodeStringView kQuot = u"&quot;";
  size_t i = 0;
  while (i < s.size()) {
    // Runs of characters that pass unchanged go in one piece.
    size_t j = i;
    while (j < s.size()) {
      char16_t c = s[j];
      if (c == 10 || c == 13 || c == 34 || c == 60 || c == 62 || c == u'&') break;
      ++j;
    }
    out.append(s.data() + i, j - i);
    i = j;
    if (i >= s.size()) break;
    char16_t c = s[i];
    if (c == u'&') {
      if (s.compare(i, kQuot.size(), kQuot) == 0) {
        out += u"&#34;";
        i += kQuot.size();
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    out += u"&#";
    if (c >= 10) out += static_cast<char16_t>(u'0' + c / 10);
    out += static_cast<char16_t>(u'0' + c % 10);
    out += u';';
    ++i;
  }
}

}  // namespace

void AppendXMLEscaped(UnicodeString& out, UnicodeStringView s) { AppendEscaped(out, s); }
void AppendXMLEscaped(TfsXMLString& out, UnicodeStringView s) { AppendEscaped(out, s); }

UnicodeString EscapeXMLText(const UnicodeString& s) {
  UnicodeString r;
  r.reserve(s.size());
  AppendXMLEscaped(r, s);
  return r;
}

UnicodeString UnescapeXMLText(const UnicodeString& s) {
  // Nothing to decode without an '&' before the last character.
  if (s.size() < 2 || s.find(u'&') >= s.size() - 1) return s;
  UnicodeString r;
  r.reserve(s.size());
  size_t n = s.size();
  size_t i = 0;
  // The last character is copied as it stands: it cannot open a reference.
  while (i + 1 < n) {
    if (s[i] == u'&') {
      if (i + 3 < n && s[i + 1] == u'#') {
        size_t semi = s.find(u';', i + 2);
        if (semi != UnicodeString::npos) {
          int code = StrToInt(s.substr(i + 2, semi - i - 2));
          r += static_cast<char16_t>(code & 0xFFFF);
          i = semi + 1;
          continue;
        }
      } else if (s.compare(i + 1, 5, u"quot;") == 0) {
        r += u'"';
        i += 6;
        continue;
      }
    }
    r += s[i++];
  }
  if (i < n) r += s[i];
  return r;
}

// ---------------------------------------------------------------------------
// TfsXMLString

void TfsXMLString::Free() noexcept {
  if (FPool && FCap <= kPoolChars) FPool->Recycle(FData, FCap * sizeof(char16_t));
  else ::operator delete(FData);
}

// Room for n characters (at least double the old room unless exact),
// rounded up to the pool's 16-byte steps; the text is kept.
void TfsXMLString::Grow(size_t n, bool exact) {
  if (n > UINT32_MAX / 4) throw std::bad_alloc();
  size_t cap = exact ? n : std::max<size_t>(n, size_t{FCap} * 2);
  cap = (cap + 7) & ~size_t{7};
  const size_t bytes = cap * sizeof(char16_t);
  auto* p = static_cast<char16_t*>(FPool && cap <= kPoolChars ? FPool->Allocate(bytes) : ::operator new(bytes));
  if (FSize) std::char_traits<char16_t>::copy(p, FData, FSize);
  if (FCap) Free();
  FData = p;
  FCap = static_cast<uint32_t>(cap);
}

void TfsXMLString::assign(UnicodeStringView s) {
  if (s.size() > FCap) {
    // s may lie in this string's own memory.
    TfsXMLString t;
    t.FPool = FPool;
    t.Grow(s.size(), true);
    std::swap(FData, t.FData);
    std::swap(FCap, t.FCap);
  }
  if (!s.empty()) std::char_traits<char16_t>::move(FData, s.data(), s.size());
  FSize = static_cast<uint32_t>(s.size());
}

// ---------------------------------------------------------------------------
// TfsXMLItem

// Out of line, so that the compiler does not pair the global new it calls
// with the destroying delete.
[[gnu::noinline]] void* TfsXMLItem::operator new(std::size_t size) { return ::operator new(size); }

void TfsXMLItem::operator delete(TfsXMLItem* item, std::destroying_delete_t) { Destroy(item); }

inline void TfsXMLItem::Destroy(TfsXMLItem* item) {
  TfsPool* pool = item->FPool;
  const bool pooled = item->FPooled;
  item->~TfsXMLItem();
  if (pooled) pool->Recycle(item, sizeof(TfsXMLItem));
  else ::operator delete(item, sizeof(TfsXMLItem));
  if (pool) pool->Release();
}

TfsXMLItem::~TfsXMLItem() {
  if (FCount) Clear();
  else if (FKids) DropKids();
  if (FParent) Unlink();
}

void TfsXMLItem::IndexError(int index) {
  throw EListError(u"List index out of bounds (" + AsciiToUnicode(std::to_string(index)) + u")");
}

void TfsXMLItem::Unlink() {
  if (!FParent) return;
  FParent->RemoveKid(this);
  FParent = nullptr;
}

void TfsXMLItem::Reserve(int n) {
  if (n <= FCapacity) return;
  const size_t bytes = static_cast<size_t>(n) * sizeof(TfsXMLItem*);
  auto** kids = FPool ? static_cast<TfsXMLItem**>(FPool->Allocate(bytes)) : new TfsXMLItem*[static_cast<size_t>(n)];
  if (FCount) std::memcpy(kids, FKids, static_cast<size_t>(FCount) * sizeof(TfsXMLItem*));
  const int count = FCount;
  DropKids();
  FKids = kids;
  FCount = count;
  FCapacity = n;
}

// Gives the child list's storage back; the children are not touched.
void TfsXMLItem::DropKids() {
  if (FKids) {
    if (FPool) FPool->Recycle(FKids, static_cast<size_t>(FCapacity) * sizeof(TfsXMLItem*));
    else delete[] FKids;
  }
  FKids = nullptr;
  FCount = FCapacity = 0;
}

void TfsXMLItem::PushKid(TfsXMLItem* item) {
  if (FCount == FCapacity) Reserve(FCapacity ? FCapacity * 2 : 4);
  FKids[FCount++] = item;
}

void TfsXMLItem::RemoveKid(const TfsXMLItem* item) {
  TfsXMLItem** end = FKids + FCount;
  TfsXMLItem** it = std::find(FKids, end, item);
  if (it == end) return;
  std::memmove(it, it + 1, static_cast<size_t>(end - it - 1) * sizeof(TfsXMLItem*));
  --FCount;
}

// The children of a root go in one sweep when every element below it comes
// from the root's pool, holds nothing outside it, and no other element of
// the pool lives elsewhere: none needs destroying one by one, and the pool
// is rewound.  False, with nothing changed, otherwise.
bool TfsXMLItem::SweepKids() {
  std::vector<const TfsXMLItem*> work(FKids, FKids + FCount);
  long n = 0;
  while (!work.empty()) {
    const TfsXMLItem* item = work.back();
    work.pop_back();
    if (item->FPool != FPool || !item->FPooled || !item->Name.InPool() || !item->Text.InPool()) return false;
    ++n;
    if (item->FCount) work.insert(work.end(), item->FKids, item->FKids + item->FCount);
  }
  if (!FPool->HeldBy(n + 1)) return false;
  FPool->ReleaseMany(n);
  FKids = nullptr;
  FCount = FCapacity = 0;
  FPool->Rewind();
  return true;
}

void TfsXMLItem::Clear() {
  if (FCount && FPool && !FPooled && SweepKids()) return;
  if (FCount) {
    // Iterative, so that a deep tree cannot exhaust the stack: every element
    // is detached from its children before it is deleted.
    std::vector<TfsXMLItem*> work(FKids, FKids + FCount);
    FCount = 0;
    while (!work.empty()) {
      TfsXMLItem* item = work.back();
      work.pop_back();
      if (item->FCount) {
        work.insert(work.end(), item->FKids, item->FKids + item->FCount);
        item->FCount = 0;
      }
      item->FParent = nullptr;
      Destroy(item);
    }
  }
  DropKids();
  // A root whose pool nothing else draws on starts the pool afresh.
  if (FPool && !FPooled && FPool->Unshared()) FPool->Rewind();
}

TfsXMLItem* TfsXMLItem::NewItem() const {
  if (!FPool) return new TfsXMLItem;
  auto* item = new (FPool->Allocate(sizeof(TfsXMLItem))) TfsXMLItem;
  item->FPool = FPool;
  item->Name.FPool = FPool;
  item->Text.FPool = FPool;
  item->FPooled = true;
  FPool->AddRef();
  return item;
}

TfsXMLItem* TfsXMLItem::Add() {
  TfsXMLItem* item = NewItem();
  AddItem(item);
  return item;
}

void TfsXMLItem::AddItem(TfsXMLItem* item) {
  if (item->FParent) item->FParent->RemoveKid(item);
  PushKid(item);
  item->FParent = this;
}

void TfsXMLItem::InsertItem(int index, TfsXMLItem* item) {
  AddItem(item);
  const int last = FCount - 1;
  index = std::clamp(index, 0, last);
  std::memmove(FKids + index + 1, FKids + index, static_cast<size_t>(last - index) * sizeof(TfsXMLItem*));
  FKids[index] = item;
}

int TfsXMLItem::Find(const UnicodeString& name) const {
  for (int i = 0; i < FCount; ++i)
    if (AnsiSameText(FKids[i]->Name, name)) return i;
  return -1;
}

TfsXMLItem* TfsXMLItem::FindItem(const UnicodeString& name) {
  int i = Find(name);
  if (i >= 0) return FKids[i];
  TfsXMLItem* item = Add();
  item->Name = name;
  return item;
}

TfsXMLItem* TfsXMLItem::Root() {
  TfsXMLItem* r = this;
  while (r->FParent) r = r->FParent;
  return r;
}

int TfsXMLItem::IndexOf(const TfsXMLItem* item) const {
  for (int i = 0; i < FCount; ++i)
    if (FKids[i] == item) return i;
  return -1;
}

namespace {

char16_t UpperChar(char16_t c) {
  if (c < 0x80) return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
  return AnsiUpperChar(c);
}

// Whether the n characters at t spell name, compared upper-cased.
[[gnu::always_inline]] inline bool SameName(const char16_t* t, const char16_t* name, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char16_t a = t[i], b = name[i];
    if (a == b) continue;
    if ((a | b) < 0x80) {
      if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - 32);
      if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - 32);
      if (a != b) return false;
    } else if (UpperChar(a) != UpperChar(b)) {
      return false;
    }
  }
  return true;
}

// Offset in Text of the attribute's name, or npos: the first place, at the
// start or after a blank, where the name (compared upper-cased) and `="`
// stand.
[[gnu::always_inline]] inline size_t FindProp(UnicodeStringView text, UnicodeStringView name) {
  const size_t n = name.size();
  const size_t size = text.size();
  if (size < n + 2) return UnicodeString::npos;
  const char16_t* const t = text.data();
  const char16_t* const end = t + size;
  // Candidates are the start and the places behind a blank.
  for (const char16_t* k = t; k + n + 2 <= end;) {
    if (k[n] == u'=' && k[n + 1] == u'"' && SameName(k, name.data(), n)) return static_cast<size_t>(k - t);
    const char16_t* b = k;
    while (b + 4 <= end && b[0] != u' ' && b[1] != u' ' && b[2] != u' ' && b[3] != u' ') b += 4;
    while (b < end && *b != u' ') ++b;
    if (b >= end) break;
    k = b + 1;
  }
  return UnicodeString::npos;
}

// The end of the value that starts at start: its closing '"' or the end.
size_t ValueEnd(UnicodeStringView text, size_t start) {
  const char16_t* t = text.data();
  size_t end = start;
  while (end < text.size() && t[end] != u'"') ++end;
  return end;
}

}  // namespace

UnicodeString TfsXMLItem::Prop(UnicodeStringView name) const {
  size_t p = FindProp(Text, name);
  if (p == UnicodeString::npos) return UnicodeString();
  const size_t start = p + name.size() + 2;  // behind `NAME="` in Text
  const char16_t* t = Text.data();
  size_t end = start;
  bool entity = false;
  for (; end < Text.size() && t[end] != u'"'; ++end) entity |= t[end] == u'&';
  if (!entity) return UnicodeString(t + start, end - start);
  return UnescapeXMLText(Text.substr(start, end - start));
}

bool TfsXMLItem::RawProp(UnicodeStringView name, UnicodeStringView& value) const {
  size_t p = FindProp(Text, name);
  if (p == UnicodeString::npos) return false;
  const size_t start = p + name.size() + 2;
  value = UnicodeStringView(Text.data() + start, ValueEnd(Text, start) - start);
  return true;
}

bool TfsXMLItem::PropExists(UnicodeStringView name) const { return FindProp(Text, name) != UnicodeString::npos; }

void TfsXMLItem::SetProp(const UnicodeString& name, const UnicodeString& value) {
  if (FPos && AnsiSameText(name, u"pos")) FPos = 0;
  UnicodeString t = this->Text;
  size_t at;
  size_t p = FindProp(t, name);
  if (p != UnicodeString::npos) {
    size_t start = p + name.size() + 2;
    size_t end = t.find(u'"', start);
    end = end == UnicodeString::npos ? t.size() : end + 1;
    t.erase(p, end - p);
    at = p;
  } else {
    at = t.size();
  }
  UnicodeString s = name + u"=\"" + EscapeXMLText(value) + u"\"";
  if (at > 0 && t[at - 1] != u' ') s = u" " + s;
  t.insert(at, s);
  this->Text = t;
}

void TfsXMLItem::Assign(const TfsXMLItem* item) {
  Clear();
  if (!item) return;
  Name = item->Name;
  Text = item->Text;
  Data = item->Data;
  FPos = item->FPos;
  for (int i = 0; i < item->Count(); ++i) Add()->Assign(item->Items(i));
}

// ---------------------------------------------------------------------------
// TfsXMLReader

TfsXMLReader::TfsXMLReader(TStream& stream) : FStream(stream), FBuffer(kBufSize) {
  FSize = FStream.Size();
  FPosition = FStream.Position();
}

TfsXMLReader::~TfsXMLReader() {
  try {
    FStream.SetPosition(FPosition);
  } catch (...) {
  }
}

void TfsXMLReader::SetPosition(int64_t value) {
  FPosition = value;
  FStream.SetPosition(value);
  FBufIndex = FBufEnd = 0;
}

void TfsXMLReader::RaiseException() { throw Exception(kInvalidFormat); }

bool TfsXMLReader::ReadByte(char& c) {
  if (FPosition >= FSize) return false;
  if (FBufIndex >= FBufEnd) {
    FBufEnd = static_cast<int>(FStream.Read(FBuffer.data(), kBufSize));
    FBufIndex = 0;
    if (FBufEnd <= 0) {
      FBufEnd = 0;
      return false;
    }
  }
  c = FBuffer[FBufIndex++];
  ++FPosition;
  return true;
}

// Bytes of the buffer from FBufIndex that may be consumed (refilled when it is
// empty); 0 at the end of the data.
int TfsXMLReader::Available() {
  if (FPosition >= FSize) return 0;
  if (FBufIndex >= FBufEnd) {
    FBufEnd = static_cast<int>(FStream.Read(FBuffer.data(), kBufSize));
    FBufIndex = 0;
    if (FBufEnd <= 0) {
      FBufEnd = 0;
      return 0;
    }
  }
  return static_cast<int>(std::min<int64_t>(FBufEnd - FBufIndex, FSize - FPosition));
}

void TfsXMLReader::Consume(int n) {
  FBufIndex += n;
  FPosition += n;
}

namespace {
// ASCII reads the same in the ANSI code page and in UTF-8: widened in place,
// false (out unchanged) when s holds another byte.
bool WidenAscii(TfsXMLString& out, std::string_view s) {
  // Both loops run over raw pointers without an early exit, so they vectorise.
  const auto* from = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  unsigned char any = 0;
  for (size_t i = 0; i < n; ++i) any |= from[i];
  if (any >= 0x80) return false;
  out.resize(n);
  char16_t* to = out.data();
  for (size_t i = 0; i < n; ++i) to[i] = from[i];
  return true;
}
}  // namespace

// Runs of bytes are taken from the buffer at once; where the buffer ends
// within a tag's first bytes, they go byte by byte until the tag cannot be a
// comment opener any more.
void TfsXMLReader::ReadItem(TfsXMLString& name, TfsXMLString& text) {
  std::string& tag = FTag;
  for (;;) {
    // Outside a tag: skip to '<'.
    bool found = false;
    while (int n = Available()) {
      const char* p = FBuffer.data() + FBufIndex;
      const void* lt = std::memchr(p, '<', static_cast<size_t>(n));
      if (lt) {
        Consume(static_cast<int>(static_cast<const char*>(lt) - p) + 1);
        found = true;
        break;
      }
      Consume(n);
    }
    if (!found) {
      name.clear();
      text.clear();
      return;
    }
    tag.clear();
    bool closed = false, opener = false;
    while (int n = Available()) {
      const char* p = FBuffer.data() + FBufIndex;
      if (tag.empty() && n >= 3) {
        // The tag's first three bytes in the buffer: a comment opener is told
        // at once, any other start read as one run.
        if (p[0] == '!' && p[1] == '-' && p[2] == '-') {
          Consume(3);
          opener = true;
          break;
        }
      } else if (tag.size() < 3) {
        const char c = *p;
        Consume(1);
        if (c == '>') {
          closed = true;
          break;
        }
        if (c == '<') RaiseException();
        tag += c;
        if (tag.size() == 3 && tag == "!--") {
          opener = true;
          break;
        }
        continue;
      }
      int k = 0;
      while (k < n && p[k] != '>' && p[k] != '<') ++k;
      tag.append(p, static_cast<size_t>(k));
      if (k == n) {
        Consume(n);
        continue;
      }
      Consume(k + 1);
      if (p[k] == '<') RaiseException();
      closed = true;
      break;
    }
    if (opener) {
      // Comment: skip to a "-->" run.  A third '-' restarts the count.
      int dashes = 0;
      bool ended = false;
      char c;
      while (ReadByte(c)) {
        if (c == '-') {
          ++dashes;
          if (dashes > 2) dashes = 1;
        } else if (c == '>' && dashes == 2) {
          ended = true;
          break;
        } else {
          dashes = 0;
        }
      }
      if (!ended) {
        name.clear();
        text.clear();
        return;
      }
      continue;
    }
    if (!closed) RaiseException();
    break;
  }
  if (!tag.empty() && tag.back() == ' ') tag.pop_back();
  size_t blank = tag.find(' ');
  if (blank == std::string::npos) {
    if (!WidenAscii(name, tag)) name = AnsiToUnicode(AnsiStringView(tag.data(), tag.size()));
    text.clear();
  } else {
    const std::string_view n(tag.data(), blank), t = std::string_view(tag).substr(blank + 1);
    if (!WidenAscii(name, n)) name = AnsiToUnicode(AnsiStringView(n.data(), n.size()));
    if (!WidenAscii(text, t)) text = Utf8ToUnicode(t);
  }
}

void TfsXMLReader::ReadHeader() {
  TfsXMLString name, text;
  ReadItem(name, text);
  if (name.compare(0, 4, u"?xml") != 0) RaiseException();
}

void TfsXMLReader::ReadRootItem(TfsXMLItem& item) {
  // Iterative, so that deeply nested input cannot exhaust the stack.
  std::vector<TfsXMLItem*> open;
  auto readInto = [&](TfsXMLItem& it) -> int {
    // 0: closing tag or end (it is to be discarded), 1: complete, 2: has children to read.
    ReadItem(it.Name, it.Text);
    const UnicodeString& name = it.Name;
    if (name.empty() || name[0] == u'/') return 0;
    if (name.back() == u'/') {
      it.Name.pop_back();
      return 1;
    }
    if (!it.Text.empty() && it.Text.back() == u'/') {
      it.Text.pop_back();
      return 1;
    }
    return 2;
  };
  int r = readInto(item);
  if (r != 2) return;
  open.push_back(&item);
  while (!open.empty()) {
    TfsXMLItem* parent = open.back();
    TfsXMLItem* child = parent->NewItem();
    int k;
    try {
      k = readInto(*child);
    } catch (...) {
      delete child;
      throw;
    }
    if (k == 0) {
      UnicodeString closing = child->Name;
      delete child;
      if (closing.empty()) return;  // data ended: accept every open element as complete
      if (!AnsiSameText(closing, u"/" + parent->Name)) RaiseException();
      open.pop_back();
      continue;
    }
    parent->AddItem(child);
    if (k == 2) open.push_back(child);
  }
}

// ---------------------------------------------------------------------------
// TfsXMLWriter

TfsXMLWriter::TfsXMLWriter(TStream& stream) : FStream(stream) {}

void TfsXMLWriter::Flush() {
  if (!FBuffer.empty()) FStream.WriteBuffer(FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
  FBuffer.clear();
}

void TfsXMLWriter::WriteLine(const std::string& line) {
  FBuffer += line;
  if (AutoIndent) FBuffer += "\r\n";
  if (FBuffer.size() > static_cast<size_t>(kBufSize)) Flush();
}

void TfsXMLWriter::WriteHeader() { WriteLine("<?xml version=\"1.0\"?>"); }

void TfsXMLWriter::WriteRootItem(const TfsXMLItem& item) {
  // Explicit stack instead of recursion: stored forms may nest deeply.
  struct Frame {
    const TfsXMLItem* item;
    int next;
    int level;
  };
  std::vector<Frame> stack;
  auto open = [&](const TfsXMLItem& it, int level) {
    std::string indent = AutoIndent ? std::string(static_cast<size_t>(level) * 2, ' ') : std::string();
    std::string s = indent + "<" + AnsiBytes(it.Name);
    if (!it.Text.empty()) {
      if (it.Text[0] != u' ') s += ' ';
      s += UnicodeToUtf8(it.Text);
    }
    if (it.Count() == 0) {
      WriteLine(s + "/>");
      return;
    }
    WriteLine(s + ">");
    stack.push_back({&it, 0, level});
  };
  open(item, 0);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.item->Count()) {
      const TfsXMLItem* child = f.item->Items(f.next++);
      open(*child, f.level + 1);
      continue;
    }
    std::string indent = AutoIndent ? std::string(static_cast<size_t>(f.level) * 2, ' ') : std::string();
    WriteLine(indent + "</" + AnsiBytes(f.item->Name) + ">");
    stack.pop_back();
  }
  Flush();
}

// ---------------------------------------------------------------------------
// TfsXMLDocument

TfsXMLDocument::TfsXMLDocument() : FRoot(NewRoot()) {}

TfsXMLDocument::~TfsXMLDocument() = default;

std::unique_ptr<TfsXMLItem> TfsXMLDocument::NewRoot() {
  auto root = std::make_unique<TfsXMLItem>();
  root->FPool = TfsPool::Create();
  return root;
}

std::unique_ptr<TfsXMLItem> TfsXMLDocument::ReleaseRoot() {
  std::unique_ptr<TfsXMLItem> r = std::move(FRoot);
  FRoot = NewRoot();
  return r;
}

void TfsXMLDocument::LoadFromStream(TStream& stream) {
  TfsXMLReader reader(stream);
  FRoot->Clear();
  reader.ReadHeader();
  reader.ReadRootItem(*FRoot);
}

void TfsXMLDocument::SaveToStream(TStream& stream) const {
  TfsXMLWriter writer(stream);
  writer.AutoIndent = AutoIndent;
  writer.WriteHeader();
  writer.WriteRootItem(*FRoot);
}

void TfsXMLDocument::LoadFromFile(const UnicodeString& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TfsXMLDocument::SaveToFile(const UnicodeString& fileName) const {
  TFileStream stream(fileName, fmCreate);
  SaveToStream(stream);
}

}  // namespace qd4
