/*
 * Keeps a process-wide list of script languages and hands out their grammars as text or as parsed
 * XML. Registration stores only the text or a pointer to it; conversion and parsing wait until a
 * grammar is first asked for, and the result is kept in the entry. One mutex guards the list and
 * this lazy work. A parsed grammar is shared read-only among its users, and fsSetupParser carries
 * its "parser" section over into a TfsParser.
 */
#include "script/fs_langs.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/classes/Streams.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"
#include "script/fs_parser.h"

namespace qd4 {

namespace {

// Builtin is kept as a bare pointer, so the text behind it must stay valid as long as the entry.
// When it is null, Grammar holds the text from the start.
struct TLanguageEntry {
  UnicodeString Name;
  const char* Builtin = nullptr;  // compiled-in UTF-8 text; Grammar is made from it on first read
  bool Converted = false;         // Grammar holds the text
  UnicodeString Grammar;
  std::shared_ptr<const TfsXMLDocument> Document;  // parsed on first use
};

std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}

// Never freed: grammars are read until the process ends, and taking the
// parsed ones apart at exit would cost every run.
std::vector<TLanguageEntry>& Registry() {
  static auto* const list = new std::vector<TLanguageEntry>;
  // The list may move its elements when it grows, so references into it hold only under
  // RegistryLock.
  return *list;
}

// The grammar's text read where it lies, without a copy into a memory stream.
class TTextReadStream : public TStream {
 public:
  // The stream does not own the text; the caller keeps it alive while reading.
  explicit TTextReadStream(std::string_view text) : FText(text) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const auto size = static_cast<int64_t>(FText.size());
    if (Count <= 0 || FPosition >= size) return 0;
    const int64_t n = std::min(Count, size - FPosition);
    std::memcpy(Buffer, FText.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : Size();
    // Positions before the start are clamped to 0. Positions past the end are allowed, and Read
    // then returns 0.
    FPosition = std::max<int64_t>(0, base + Offset);
    return FPosition;
  }
  int64_t Size() override { return static_cast<int64_t>(FText.size()); }

 private:
  std::string_view FText;
  int64_t FPosition = 0;
};

// Caller holds RegistryLock.
TLanguageEntry& Entry(const UnicodeString& name) {
  for (auto& e : Registry())
    if (AnsiSameText(e.Name, name)) return e;
  throw Exception(u"Language '" + name + u"' not found");
}

// A name already present, in any case, has its whole entry replaced. That clears the cached
// document too, so the next request parses the new grammar, while holders of the old document keep
// it through their shared pointer.
void Register(const UnicodeString& name, const char* builtin, const UnicodeString& grammar) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  TLanguageEntry entry{name, builtin, builtin == nullptr, builtin ? UnicodeString() : grammar, nullptr};
  for (auto& e : Registry())
    if (AnsiSameText(e.Name, name)) {
      e = std::move(entry);
      return;
    }
  Registry().push_back(std::move(entry));
}

}  // namespace

void RegisterScriptLanguage(const UnicodeString& name, const UnicodeString& grammar) {
  Register(name, nullptr, grammar);
}

UnicodeString GetLanguageGrammar(const UnicodeString& name) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  TLanguageEntry& e = Entry(name);
  if (!e.Converted) {
    // Done under the lock, so concurrent first readers convert the text once.
    e.Grammar = Utf8ToUnicode(e.Builtin);
    e.Converted = true;
  }
  return e.Grammar;
}

// Parsing happens under the lock, so each registered grammar is parsed once even when several
// threads ask together. If loading raises, nothing is cached and the next call tries again.
std::shared_ptr<const TfsXMLDocument> GetLanguageDocument(const UnicodeString& name) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  TLanguageEntry& e = Entry(name);
  if (!e.Document) {
    // Declared outside the stream's construction because the stream only views it. A built-in text
    // is already UTF-8 and is read in place.
    std::string bytes = e.Builtin ? std::string() : UnicodeToUtf8(e.Grammar);
    const std::string_view text = e.Builtin ? std::string_view(e.Builtin) : std::string_view(bytes);
    TTextReadStream stream(text);
    auto doc = std::make_shared<TfsXMLDocument>();
    doc->LoadFromStream(stream);
    // Ordinals for readers that keep facts per element.
    uintptr_t n = 0;
    std::vector<TfsXMLItem*> work{doc->Root()};
    while (!work.empty()) {
      TfsXMLItem* item = work.back();
      work.pop_back();
      item->Data = reinterpret_cast<void*>(++n);
      // Children are pushed last to first, so they are popped in document order: the root gets 1,
      // its first child 2, and that child's first child 3. Starting at 1 keeps a null Data
      // distinct from any ordinal.
      for (int i = item->Count(); i-- > 0;) work.push_back(item->Items(i));
    }
    e.Document = std::move(doc);
  }
  return e.Document;
}

void LoadLanguageGrammar(const UnicodeString& name, TfsXMLDocument& doc) {
  // The local pointer keeps the grammar alive during the copy, which runs without the lock; a new
  // registration meanwhile cannot free it.
  std::shared_ptr<const TfsXMLDocument> grammar = GetLanguageDocument(name);
  doc.Root()->Assign(grammar->Root());
}

void GetScriptLanguageList(TStrings& list) {
  list.Clear();
  std::lock_guard<std::mutex> guard(RegistryLock());
  for (const auto& e : Registry())
    if (e.Name.empty() || e.Name[0] != u'@') list.Add(e.Name);
}

QD4_IMPLEMENT_CLASS(TfsPascal, TComponent) {}
QD4_IMPLEMENT_CLASS(TfsCPP, TComponent) {}
QD4_IMPLEMENT_CLASS(TfsJScript, TComponent) {}
QD4_IMPLEMENT_CLASS(TfsBasic, TComponent) {}

void fsRegisterBuiltinLanguages() {
  Register(u"PascalScript", kfsGrammar_pascal, UnicodeString());
  Register(u"C++Script", kfsGrammar_cpp, UnicodeString());
  Register(u"JScript", kfsGrammar_jscript, UnicodeString());
  Register(u"BasicScript", kfsGrammar_basic, UnicodeString());
  RegisterClasses(
      {TfsPascal::StaticClass(), TfsCPP::StaticClass(), TfsJScript::StaticClass(), TfsBasic::StaticClass()});
}

// Returns whether variables must be declared: true unless the grammar sets "declarevars" to "0",
// and also true when there is no "parser" section. The const_cast serves lookups only; the tree is
// not changed.
bool fsSetupParser(const TfsXMLItem& Root, TfsParser& Parser) {
  auto& root = const_cast<TfsXMLItem&>(Root);
  const int at = root.Find(u"parser");
  if (at < 0) return true;
  TfsXMLItem* parser = root.Items(at);
  bool declareVars = true;
  if (const int k = parser->Find(u"keywords"); k >= 0) {
    TfsXMLItem* keywords = parser->Items(k);
    // The keywords are the element names themselves, not their text.
    for (int i = 0; i < keywords->Count(); ++i) Parser.AddKeyword(keywords->Items(i)->Name);
  }
  for (int i = 0; i < parser->Count(); ++i) {
    TfsXMLItem* item = parser->Items(i);
    UnicodeString name = AnsiLowerCase(item->Name);
    UnicodeString value = item->Prop(u"text");
    if (name == u"identchars") Parser.ConstructCharset(value);
    else if (name == u"commentline1") Parser.CommentLine1 = value;
    else if (name == u"commentline2") Parser.CommentLine2 = value;
    else if (name == u"commentblock1") Parser.SetCommentBlock1(value);
    else if (name == u"commentblock2") Parser.SetCommentBlock2(value);
    else if (name == u"stringquotes") Parser.StringQuotes = value;
    else if (name == u"hexsequence") Parser.HexSequence = value;
    else if (name == u"specstrchar") {
      // The switches react to one value only; with any other, or with the element absent, the
      // parser keeps the setting it already had.
      if (value == u"1") Parser.SpecStrChar = true;
    } else if (name == u"declarevars") {
      if (value == u"0") declareVars = false;
    } else if (name == u"skipeol") {
      if (value == u"0") Parser.SkipEOL = false;
    } else if (name == u"skipchar") Parser.SkiPChar = value;
    else if (name == u"casesensitive") {
      if (value == u"1") Parser.CaseSensitive = true;
    }
  }
  return declareVars;
}

}  // namespace qd4
