#include "script/fs_ilparser.h"

#include <algorithm>

#include "platform/classes/Streams.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Paths.h"
#include "platform/rtl/StackLimit.h"
#include "script/fs_imessages.h"
#include "script/fs_langs.h"

namespace qd4 {

namespace {

const char16_t kInvalidLanguage[] = u"Invalid language definition";

enum class TKind {
  Rule,  // a rule definition (child of the grammar root)
  Sequence,
  Char,
  Keyword,
  Ident,
  Number,
  String,
  FRString,
  EOL,
  Switch,
  OptionalSwitch,
  Loop,
  OptionalLoop,
  Optional,
  Reference
};

TKind KindOf(const UnicodeString& name) {
  static const struct {
    const char16_t* Name;
    TKind Kind;
  } kinds[] = {
      {u"sequence", TKind::Sequence}, {u"char", TKind::Char},
      {u"keyword", TKind::Keyword},   {u"ident", TKind::Ident},
      {u"number", TKind::Number},     {u"string", TKind::String},
      {u"frstring", TKind::FRString}, {u"eol", TKind::EOL},
      {u"switch", TKind::Switch},     {u"optionalswitch", TKind::OptionalSwitch},
      {u"loop", TKind::Loop},         {u"optionalloop", TKind::OptionalLoop},
      {u"optional", TKind::Optional},
  };
  for (const auto& k : kinds)
    if (name == k.Name) return k.Kind;
  return TKind::Reference;
}

// Unit files are text files (a byte-order mark chooses UTF-8 or UTF-16, else
// the ANSI code page); their lines are joined with CR LF after every line, as
// the program joins its own source.
UnicodeString LoadUnitFile(const UnicodeString& name) {
  TStringList lines;
  lines.LoadFromFile(name);
  return lines.Text();
}

UnicodeString TrimBlanks(const UnicodeString& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}

// A compile error that ends the translation at once, whatever loops would
// otherwise drop.
struct TCompileAbort {
  UnicodeString Msg;
  UnicodeString Pos;
};

// Element names that read back unchanged from the stored form: ASCII words.
bool RoundTripName(UnicodeStringView n) {
  if (n.empty()) return false;
  for (char16_t c : n) {
    bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
              c == u'-' || c == u'.' || c == u':';
    if (!ok) return false;
  }
  return n[0] != u'-' && n[0] != u'.' && !(n[0] >= u'0' && n[0] <= u'9');
}

// A subtree (taken from the grammar) that the stored form reproduces exactly.
bool RoundTripTree(const TfsXMLItem* root) {
  std::vector<const TfsXMLItem*> work{root};
  while (!work.empty()) {
    const TfsXMLItem* e = work.back();
    work.pop_back();
    if (!RoundTripName(e->Name)) return false;
    const UnicodeStringView t = e->Text;
    if (!t.empty() && (t[0] == u' ' || t.back() == u' ' || t.back() == u'/')) return false;
    for (char16_t c : t)
      if (c == u'<' || c == u'>' || (c >= 0xD800 && c <= 0xDFFF)) return false;
    for (int i = 0; i < e->Count(); ++i) work.push_back(e->Items(i));
  }
  return true;
}

// Unpaired surrogates become U+FFFD, as the stored form's UTF-8 has them.
void MendSurrogates(TfsXMLString& s) {
  const size_t n = s.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t c = s[i];
    if (c < 0xD800 || c > 0xDFFF) continue;
    if (c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    s[i] = 0xFFFD;
  }
}

bool HasSurrogate(UnicodeStringView s) {
  for (char16_t c : s)
    if (c >= 0xD800 && c <= 0xDFFF) return true;
  return false;
}

// The element's position as numbers beside its text, so that the builder
// need not read the text back.
void SetPos(TfsXMLItem& item, TfsPoint xy) { item.SetPos(xy.Y, xy.X); }

const UnicodeString kDsgn = u"dsgn", kNode = u"node", kExpr = u"expr", kString = u"string", kUses = u"uses";

}  // namespace

struct TfsILParser::TElement {
  TKind Kind = TKind::Reference;
  UnicodeString T;       // lower-cased text attribute
  UnicodeString TUpper;  // T upper-cased, for a quick mismatch
  bool TAscii = true;
  UnicodeString K;  // lower-cased node attribute
  bool HasAdd = false;
  UnicodeString Add;
  bool HasAddText = false;
  UnicodeString AddText;
  bool HasErr = false;
  UnicodeString Err;
  bool Term = false;
  bool NoSkip = false;    // char: skip="0"
  bool LoopSkip = false;  // loops: skip="1"
  bool NodeSlot = false;  // a node whose opening line is reserved on entry
  bool KRoundTrip = true, AddRoundTrip = true;
  bool KidsReady = false;
  // The token whose absence makes this element fail with nothing emitted
  // and no error recorded (itself for a token), or null.
  bool GuardReady = false;
  TElement* Guard = nullptr;
  // An element that only passes on the outcome of its one child (or rule):
  // walked as that one, with the position put back on failure.
  bool Plain = false;
  TElement* Forward = nullptr;
  // A char or keyword with an ASCII text: the token's first character must
  // be First (upper-cased for keywords without case), else it is not there.
  char16_t First = 0;
  TfsXMLItem* Item = nullptr;
  std::vector<TElement*> Kids;
  TElement* Rule = nullptr;  // resolved reference
  // A switch's alternatives, one per kid: the guard that CannotStart finds
  // for it, once that can no longer change (Ready).
  struct TAlt {
    const TElement* Guard = nullptr;
    bool Ready = false;
  };
  std::vector<TAlt> Alts;
  // Once every alternative is settled (and there are at most 64): for each
  // character below 128, the alternatives whose guard's first character
  // lets them start there, read behind blanks (Skip) or where the position
  // stands (Raw); the settings it was made under.
  struct TTable {
    uint64_t Skip[128], Raw[128];
    bool NeedSkip = false, NeedRaw = false;
    bool CaseSensitive = false, SkipSpace = true;
  };
  std::unique_ptr<TTable> Table;
};

// One output line: an element's opening or closing tag, a childless element,
// or an included unit's document.  Opening and childless lines carry their
// element already, its Text the attribute text as the line holds it,
// entities encoded.
struct TfsILParser::TLine {
  enum TType : unsigned char { Empty, Open, Close, Leaf, Unit };
  TType Type = Empty;
  bool Mend = false;  // Text may hold surrogates (it carries source text)
  int Kids = 0;       // an opening line's child count, filled when the document is built
  const UnicodeString* Name = nullptr;
  std::unique_ptr<TfsXMLItem> Item;

  TLine() = default;
  // item: the element of an opening or childless line, else null.
  TLine(TType type, const UnicodeString* name, TfsXMLItem* item) : Type(type), Name(name), Item(item) {
    if (item) item->Name = *name;
  }
  TfsXMLString& Text() { return Item->Text; }

  // The line as the stored form's text has it.
  UnicodeString Full() const {
    switch (Type) {
      case Open: return u"<" + *Name + u" " + Item->Text + u">";
      case Leaf: return u"<" + *Name + u" " + Item->Text + u"/>";
      case Close: return u"</" + *Name + u">";
      case Unit: {
        TMemoryStream stream;
        TfsXMLWriter writer(stream);
        writer.WriteHeader();
        writer.WriteRootItem(*Item);
        std::string bytes(static_cast<size_t>(stream.Size()), '\0');
        stream.SetPosition(0);
        if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        size_t h = bytes.find("?>");
        if (h != std::string::npos) bytes.erase(0, h + 2);
        return Utf8ToUnicode(bytes);
      }
      default: return UnicodeString();
    }
  }
};

TfsILParser::TfsILParser(TfsILProgram& program) : FProgram(program) {}

TfsXMLItem* TfsILParser::Part(TfsXMLItem* e, const UnicodeString& name) {
  int i = e->Find(name);
  if (i >= 0) return e->Items(i);
  FMissingParts.push_back(std::make_unique<TfsXMLItem>());
  FMissingParts.back()->Name = name;
  return FMissingParts.back().get();
}

// A line; the elements of opening and childless lines come from the
// document's pool.
TfsILParser::TLine& TfsILParser::AddLine(unsigned char kind, const UnicodeString* name) {
  const auto type = static_cast<TLine::TType>(kind);
  TfsXMLItem* item = type == TLine::Open || type == TLine::Leaf ? FILScript.NewItem() : nullptr;
  return FLines.emplace_back(type, name, item);
}

TfsILParser::~TfsILParser() = default;

TfsILParser::TElement& TfsILParser::Info(TfsXMLItem* e) {
  // Grammar elements are numbered (GetLanguageDocument); others are looked up.
  const auto ordinal = reinterpret_cast<uintptr_t>(e->Data);
  if (ordinal) {
    if (ordinal <= FElementByOrdinal.size() && FElementByOrdinal[ordinal - 1]) return *FElementByOrdinal[ordinal - 1];
  } else if (auto known = FElementOf.find(e); known != FElementOf.end()) {
    return *known->second;
  }
  auto info = std::make_unique<TElement>();
  UnicodeString name = AnsiLowerCase(e->Name);
  info->Item = e;
  info->Kind = e->Parent() == FRoot ? TKind::Rule : KindOf(name);
  info->T = AnsiLowerCase(e->Prop(u"text"));
  info->TUpper = AnsiUpperCase(info->T);
  for (char16_t c : info->T)
    if (c >= 0x80) info->TAscii = false;
  info->K = AnsiLowerCase(e->Prop(u"node"));
  info->HasAdd = e->PropExists(u"add");
  if (info->HasAdd) info->Add = e->Prop(u"add");
  info->HasAddText = e->PropExists(u"addtext");
  if (info->HasAddText) info->AddText = e->Prop(u"addtext");
  info->HasErr = e->PropExists(u"err");
  if (info->HasErr) info->Err = e->Prop(u"err");
  info->Term = e->Prop(u"term") == u"1";
  UnicodeString skip = e->Prop(u"skip");
  info->NoSkip = skip == u"0";
  info->LoopSkip = skip == u"1";
  const TKind k = info->Kind;
  info->NodeSlot = !info->K.empty() && k != TKind::Switch && k != TKind::OptionalSwitch && k != TKind::Loop &&
                   k != TKind::OptionalLoop && k != TKind::Optional;
  info->KRoundTrip = info->K.empty() || RoundTripName(info->K);
  info->AddRoundTrip = !info->HasAdd || RoundTripName(info->Add);
  if ((k == TKind::Char && info->T.size() == 1 && info->T[0] < 0x80) ||
      (k == TKind::Keyword && !info->T.empty() && info->TAscii))
    info->First = info->T[0];
  info->Plain =
      !info->HasErr && !info->HasAdd && info->K.empty() &&
      (((k == TKind::Rule || k == TKind::Sequence) && e->Count() == 1) || (k == TKind::Reference && e->Count() == 0));
  if (ordinal) {
    if (ordinal > FElementByOrdinal.size()) FElementByOrdinal.resize(ordinal, nullptr);
    FElementByOrdinal[ordinal - 1] = info.get();
  } else {
    FElementOf.emplace(e, info.get());
  }
  FElements.push_back(std::move(info));
  return *FElements.back();
}

void TfsILParser::PrepareKids(TElement& info) {
  info.Kids.reserve(static_cast<size_t>(info.Item->Count()));
  for (int i = 0; i < info.Item->Count(); ++i) info.Kids.push_back(&Info(info.Item->Items(i)));
  info.KidsReady = true;
  if (info.Plain && info.Kind != TKind::Reference) info.Forward = info.Kids[0];
}

void TfsILParser::SelectLanguage(const UnicodeString& langName) {
  FParser.Clear();
  FLangName = langName;
  FElements.clear();
  FElementOf.clear();
  FElementByOrdinal.clear();
  FRoot = nullptr;
  FGrammar.reset();
  FGrammar = GetLanguageDocument(langName);
  // Shared by every translator of the language, and only read.
  FRoot = const_cast<TfsXMLItem*>(FGrammar->Root());
  if (!fsSetupParser(*FRoot, FParser)) FNeedDeclareVars = false;
  if (FProgram.ExtendedCharset())
    for (int c = 128; c <= 255; ++c) FParser.IdentifierCharset.set(c);
}

bool TfsILParser::MakeILScript(const UnicodeString& text) {
  FLines.clear();
  // Before any line takes an element, so that the pool starts afresh.
  FILScript.Clear();
  FErrorMsg.clear();
  FErrorPos.clear();
  FTermError = false;
  FRoundTrip = true;
  FWordPos = 0;
  FSkipFrom = 0;
  FGuardMemo = nullptr;
  if (!FRoot) throw Exception(kInvalidLanguage);
  FParser.SetText(text);
  FLines.reserve(text.size() / 2);

  // "#language NAME" on the first line switches the language.
  int start = 1;
  FParser.SetPosition(1);
  if (FParser.GetChar() == u"#") {
    if (AnsiSameText(FParser.GetIdent(), u"language")) {
      int from = FParser.Position();
      size_t cr = text.find(u'\r', static_cast<size_t>(from - 1));
      size_t to = cr == UnicodeString::npos ? text.size() : cr;
      UnicodeString name = TrimBlanks(text.substr(from - 1, to - (from - 1)));
      SelectLanguage(name);
      start = cr == UnicodeString::npos ? static_cast<int>(text.size()) + 1 : static_cast<int>(cr) + 3;
    }
  }
  FParser.SetPosition(start);

  bool result = false;
  char base = 0;
  FStackLimit = StackLimitFrom(&base);
  try {
    int r = FRoot->Find(u"program");
    if (r < 0) throw Exception(kInvalidLanguage);
    bool ok = Walk(Info(FRoot->Items(r)));
    if (ok && FErrorMsg.empty()) {
      TfsXMLItem* types = Part(FRoot, u"types");
      if (FRoundTrip && RoundTripTree(types)) BuildDocument();
      else BuildDocumentFromText();
      FILScript.Root()->Add()->Assign(types);
      result = true;
    }
  } catch (TCompileAbort& a) {
    FErrorMsg = a.Msg;
    FErrorPos = a.Pos;
  }
  std::vector<TLine>().swap(FLines);
  if (result) {
    FErrorMsg.clear();
    FErrorPos.clear();
  }
  FProgram.SetErrorPos(FErrorPos);
  FProgram.SetErrorMsg(FErrorMsg);
  return result;
}

// The lines as elements, straight into the document.  Only for lines that the
// stored form would give back unchanged (FRoundTrip), so the result is the
// same as reading that text.
void TfsILParser::BuildDocument() {
  FILScript.Clear();
  TfsXMLItem* root = FILScript.Root();
  root->Name = u"program";
  root->Text.clear();
  // Child counts first, so that every element's list is allocated once.
  int rootKids = 0;
  {
    std::vector<TLine*> at;  // open lines; the root when empty
    for (TLine& l : FLines) {
      if (l.Type == TLine::Empty) continue;
      if (l.Type == TLine::Close) {
        if (!at.empty()) at.pop_back();
        continue;
      }
      ++(at.empty() ? rootKids : at.back()->Kids);
      if (l.Type == TLine::Open) at.push_back(&l);
    }
  }
  root->Reserve(rootKids);
  std::vector<TfsXMLItem*> open{root};
  for (TLine& l : FLines) {
    switch (l.Type) {
      case TLine::Empty: break;
      case TLine::Open:
      case TLine::Leaf: {
        if (l.Mend) MendSurrogates(l.Item->Text);
        TfsXMLItem* raw = l.Item.release();
        open.back()->AddItem(raw);
        if (l.Type == TLine::Open) {
          raw->Reserve(l.Kids);
          open.push_back(raw);
        }
        break;
      }
      case TLine::Close:
        if (open.size() < 2) throw Exception(u"Invalid file format");
        open.pop_back();
        break;
      case TLine::Unit: open.back()->AddItem(l.Item.release()); break;
    }
  }
}

void TfsILParser::BuildDocumentFromText() {
  UnicodeString all = u"<?xml version=\"1.0\"?>\r\n<program>\r\n";
  for (const TLine& l : FLines) {
    UnicodeString line = l.Full();
    if (!line.empty()) all += line + u"\r\n";
  }
  all += u"</program>";
  std::string bytes = "\xEF\xBB\xBF" + UnicodeToUtf8(all);
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(3);
  FILScript.LoadFromStream(stream);
}

void TfsILParser::RecordError(const TElement& info, int p0) {
  if (!info.HasErr || !FErrorMsg.empty()) return;
  FErrorMsg = Part(Part(Part(FRoot, u"parser"), u"errors"), info.Err)->Prop(u"text");
  FParser.SetPosition(p0);
  SkipSpaces();
  FErrorPos = FParser.GetXYPosition();
  FTermError = info.Term;
}

namespace {

// AnsiSameText(token, T) with the common mismatches decided without the
// collator: texts that are the same have identical upper-case forms.
bool SameAsText(UnicodeStringView token, const UnicodeString& t, const UnicodeString& tUpper, bool tAscii) {
  if (token.size() != t.size()) return false;
  if (token == t) return true;
  if (tAscii) {
    for (size_t i = 0; i < token.size(); ++i) {
      char16_t c = token[i];
      if (c >= 0x80) return AnsiSameText(token, t);
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
      if (c != tUpper[i]) return false;
    }
  }
  return AnsiSameText(token, t);
}

}  // namespace

// Kept out of Walk so that its frame, paid once per nesting level of the
// source, stays small.  The token is a view of the source or of owned.
[[gnu::noinline]] bool TfsILParser::ReadToken(const TElement& info, UnicodeStringView& token, UnicodeString& owned) {
  switch (info.Kind) {
    case TKind::Char:
      if (!info.NoSkip) SkipSpaces();
      token = FParser.ReadChar();
      break;
    case TKind::Keyword: token = WordAt(FParser.Position()); break;
    case TKind::Ident:
      token = WordAt(FParser.Position());
      if (!token.empty()) {
        // A guard and the walk behind it ask about the same word.
        if (FWordKeyword < 0) FWordKeyword = FParser.IsKeyWord(token);
        if (FWordKeyword) token = UnicodeStringView();
      }
      break;
    case TKind::Number:
      owned = FParser.GetNumber();
      token = owned;
      break;
    case TKind::String: try { owned = FParser.GetString();
      } catch (EConvertError& err) {
        throw TCompileAbort{err.Message(), FParser.GetXYPosition()};
      }
      token = owned;
      break;
    case TKind::FRString: {
      // A call of Get with the embedded text as a string constant; emitted
      // even when the text is empty.
      owned = FParser.GetFRString();
      token = owned;
      const TfsPoint xy = FParser.GetXYPoint();
      UnicodeString pos = u"pos=\"" + FParser.GetXYPosition() + u"\"";
      auto add = [&](unsigned char type, const UnicodeString* name) -> TLine& {
        TLine& l = AddLine(type, name);
        if (l.Item) SetPos(*l.Item, xy);
        return l;
      };
      add(TLine::Open, &kDsgn).Text() = pos;
      add(TLine::Leaf, &kNode).Text() = u"text=\"Get\" " + pos;
      add(TLine::Open, &kExpr).Text() = pos;
      TLine& literal = add(TLine::Leaf, &kString);
      literal.Mend = HasSurrogate(owned);
      TfsXMLString& str = literal.Text();
      str = u"text=\"'";
      AppendXMLEscaped(str, owned);
      str += u"'\" ";
      str += pos;
      AddLine(TLine::Close, &kExpr);
      AddLine(TLine::Close, &kDsgn);
      break;
    }
    default: return false;
  }
  if (token.empty()) return false;
  if (info.T.empty()) return true;
  return FParser.CaseSensitive ? token == info.T : SameAsText(token, info.T, info.TUpper, info.TAscii);
}

// ReadWord at pos, remembered for the position: alternatives that begin
// with a word read the same one again and again.
// The parser's SkipSpaces, remembered for the last position it started at.
void TfsILParser::SkipSpaces() {
  const int p = FParser.Position();
  if (p != FSkipFrom) {
    FParser.SkipSpaces();
    FSkipFrom = p;
    FSkipTo = FParser.Position();
  }
  FParser.SetPosition(FSkipTo);
}

UnicodeStringView TfsILParser::WordAt(int pos) {
  if (pos != FWordPos) {
    FParser.SetPosition(pos);
    // The blanks through the translator's memory of them.
    if (FParser.SkipSpace) SkipSpaces();
    UnicodeStringView w = FParser.ReadWord(false);
    FWordPos = pos;
    FWordEnd = FParser.Position();
    FWordStart = w.empty() ? 0 : static_cast<int>(w.data() - FParser.Text().data()) + 1;
    FWordLength = static_cast<int>(w.size());
    FWordKeyword = -1;
  }
  FParser.SetPosition(FWordEnd);
  if (FWordLength == 0) return UnicodeStringView();
  return UnicodeStringView(FParser.Text())
      .substr(static_cast<size_t>(FWordStart - 1), static_cast<size_t>(FWordLength));
}

TfsILParser::TElement* TfsILParser::GuardOf(TElement& e) {
  if (e.GuardReady) return e.Guard;
  e.GuardReady = true;  // first, so that a left-recursive rule ends with none
  TElement* g = nullptr;
  if (!e.HasErr) {
    switch (e.Kind) {
      case TKind::Char:
      case TKind::Keyword:
      case TKind::Ident:
      case TKind::Number:
      case TKind::EOL: g = &e; break;
      case TKind::Rule:
      case TKind::Sequence:
        // A rule's own node is dropped when it fails; anything else emitted
        // before the first child would stay.
        if ((e.Kind == TKind::Rule || e.K.empty()) && !e.HasAdd && e.Item->Count() > 0) {
          if (!e.KidsReady) PrepareKids(e);
          g = GuardOf(*e.Kids[0]);
        }
        break;
      case TKind::Reference:
        ResolveRule(e);
        g = GuardOf(*e.Rule);
        break;
      default: break;
    }
  }
  e.Guard = g;
  return g;
}

void TfsILParser::ResolveRule(TElement& e) {
  if (e.Rule) return;
  int r = FRoot->Find(e.Item->Name);
  if (r < 0) throw Exception(kInvalidLanguage);
  e.Rule = &Info(FRoot->Items(r));
  if (e.Plain) e.Forward = e.Rule;
}

// True when walking e here would fail without a trace (see GuardOf): the
// walk can be skipped.
bool TfsILParser::CannotStart(TElement& e) {
  TElement* t = &e;
  while (t->Forward) t = t->Forward;
  TElement* g = t->GuardReady ? t->Guard : GuardOf(*t);
  return g && !GuardPasses(*g);
}

// Whether the guard's token stands at the current position; the position
// is left as it was.
bool TfsILParser::GuardPasses(const TElement& g) {
  const int p = FParser.Position();
  if (&g == FGuardMemo && p == FGuardMemoPos) return FGuardMemoOk;
  if (g.First) {
    // Most misses are told by the first character, without reading the token.
    const char16_t c = CharAt(p, g.Kind == TKind::Char ? !g.NoSkip : FParser.SkipSpace);
    if (c < 0x80) {
      char16_t want = g.First;
      char16_t have = c;
      if (g.Kind == TKind::Keyword && !FParser.CaseSensitive) {
        want = g.TUpper[0];
        if (have >= u'a' && have <= u'z') have = static_cast<char16_t>(have - 32);
      }
      if (have != want) return false;
    }
  } else if (g.Kind == TKind::Ident) {
    // A word begins with a character that may begin one.
    if (!FParser.IdentStart(CharAt(p, FParser.SkipSpace))) return false;
  }
  bool ok;
  if (g.Kind == TKind::EOL) {
    ok = FParser.GetEOL();
  } else {
    UnicodeStringView token;
    ok = ReadToken(g, token, FToken);
  }
  FParser.SetPosition(p);
  FGuardMemo = &g;
  FGuardMemoPos = p;
  FGuardMemoOk = ok;
  return ok;
}

[[gnu::noinline]] void TfsILParser::EmitAdd(const TElement& info, UnicodeStringView token) {
  if (!info.AddRoundTrip) FRoundTrip = false;
  UnicodeStringView value = info.HasAddText ? UnicodeStringView(info.AddText) : token;
  char16_t at[TfsParser::kXYPositionRoom];
  const TfsPoint xy = FParser.GetXYPoint();
  const auto n = static_cast<size_t>(xy.Y ? FParser.FormatXYPoint(xy, at) : 0);
  TLine& line = AddLine(TLine::Leaf, &info.Add);
  SetPos(*line.Item, xy);
  line.Mend = HasSurrogate(value);
  TfsXMLString& s = line.Text();
  // Made at its final size where the value needs no escapes, which is the
  // usual case; else built aside, so that it takes no more room than it needs.
  const bool plain = std::none_of(value.begin(), value.end(), [](char16_t c) {
    return c == 10 || c == 13 || c == 34 || c == 60 || c == 62 || c == u'&';
  });
  auto fill = [&](auto& out) {
    out.clear();
    out.append(u"text=\"", 6);
    if (plain) out.append(value);
    else AppendXMLEscaped(out, value);
    out.append(u"\" pos=\"", 7).append(at, n) += u'"';
  };
  if (plain) {
    s.reserve(value.size() + n + 14);
    fill(s);
  } else {
    fill(FScratch);
    s = FScratch;
  }
}

// The character at p, or behind the blanks there; 0 past the end.
char16_t TfsILParser::CharAt(int p, bool skip) {
  int q = p;
  if (skip) {
    if (p == FSkipFrom) {
      q = FSkipTo;
    } else {
      SkipSpaces();
      q = FParser.Position();
      FParser.SetPosition(p);
    }
  }
  return q >= 1 && q <= FParser.Size() ? FParser.Text()[static_cast<size_t>(q - 1)] : 0;
}

namespace {

bool FirstMayBe(char16_t first, char16_t upperFirst, bool fold, char16_t c) {
  if (!fold) return c == first;
  if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return c == upperFirst;
}

}  // namespace

// The alternatives by first character, made once all are settled.
void TfsILParser::BuildSwitchTable(TElement& info) {
  auto t = std::make_unique<TElement::TTable>();
  t->CaseSensitive = FParser.CaseSensitive;
  t->SkipSpace = FParser.SkipSpace;
  std::fill(std::begin(t->Skip), std::end(t->Skip), 0);
  std::fill(std::begin(t->Raw), std::end(t->Raw), 0);
  for (size_t i = 0; i < info.Alts.size(); ++i) {
    const uint64_t bit = uint64_t{1} << i;
    const TElement* g = info.Alts[i].Guard;
    if (!g || !g->First) {
      for (int c = 0; c < 128; ++c) t->Skip[c] |= bit, t->Raw[c] |= bit;
      continue;
    }
    const bool skip = g->Kind == TKind::Char ? !g->NoSkip : t->SkipSpace;
    const bool fold = g->Kind == TKind::Keyword && !t->CaseSensitive;
    uint64_t* own = skip ? t->Skip : t->Raw;
    uint64_t* other = skip ? t->Raw : t->Skip;
    (skip ? t->NeedSkip : t->NeedRaw) = true;
    for (int c = 0; c < 128; ++c) {
      other[c] |= bit;
      if (FirstMayBe(g->First, fold ? g->TUpper[0] : 0, fold, static_cast<char16_t>(c))) own[c] |= bit;
    }
  }
  info.Table = std::move(t);
}

// The alternatives that may start at p by their first characters.
uint64_t TfsILParser::SwitchCandidates(const TElement& info, int p) {
  const TElement::TTable& t = *info.Table;
  const size_t n = info.Alts.size();
  uint64_t m = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
  if (t.NeedSkip) {
    const char16_t c = CharAt(p, true);
    if (c < 0x80) m &= t.Skip[c];
  }
  if (t.NeedRaw) {
    const char16_t c = CharAt(p, false);
    if (c < 0x80) m &= t.Raw[c];
  }
  return m;
}

// The first alternative that walks wins.  Once an alternative's guard is
// settled, a first character other than the one its token starts with
// passes it over, as GuardPasses would; once all are, a table by character
// tells which to try at all.
[[gnu::noinline]] bool TfsILParser::WalkSwitch(TElement& info) {
  const size_t n = info.Kids.size();
  if (info.Alts.size() != n) info.Alts.assign(n, TElement::TAlt{});
  if (info.Table && (info.Table->CaseSensitive != FParser.CaseSensitive || info.Table->SkipSpace != FParser.SkipSpace))
    info.Table.reset();
  if (info.Table) {
    int p = FParser.Position();
    uint64_t m = SwitchCandidates(info, p);
    while (m) {
      const size_t i = static_cast<size_t>(__builtin_ctzll(m));
      m &= m - 1;
      if (const TElement* g = info.Alts[i].Guard; g && !GuardPasses(*g)) continue;
      if (Walk(*info.Kids[i])) return true;
      if (const int q = FParser.Position(); q != p) {
        p = q;
        m &= SwitchCandidates(info, p);
      }
    }
    return false;
  }
  int at = 0;  // where the characters below were read (0: not yet)
  int raw = -1, skipped = -1;
  bool settled = n <= 64;
  for (size_t i = 0; i < n; ++i) {
    TElement& k = *info.Kids[i];
    TElement::TAlt& a = info.Alts[i];
    if (!a.Ready) {
      const bool cannot = CannotStart(k);
      // The end of k's forwarding chain keeps its guard once it forwards no
      // further: only a plain element may still come to.
      const TElement* t = &k;
      while (t->Forward) t = t->Forward;
      if (t->GuardReady && !t->Plain) {
        a.Guard = t->Guard;
        a.Ready = true;
      } else {
        settled = false;
      }
      if (cannot) continue;
    } else if (const TElement* g = a.Guard) {
      if (g->First) {
        const int p = FParser.Position();
        if (p != at) {
          at = p;
          raw = skipped = -1;
        }
        const bool skip = g->Kind == TKind::Char ? !g->NoSkip : FParser.SkipSpace;
        int& c = skip ? skipped : raw;
        if (c < 0) c = CharAt(p, skip);
        if (c < 0x80 && !FirstMayBe(g->First, g->TUpper.empty() ? 0 : g->TUpper[0],
                                    g->Kind == TKind::Keyword && !FParser.CaseSensitive, static_cast<char16_t>(c)))
          continue;
      }
      if (!GuardPasses(*g)) continue;
    }
    if (Walk(k)) {
      if (settled && i + 1 == n) BuildSwitchTable(info);
      return true;
    }
  }
  if (settled) BuildSwitchTable(info);
  return false;
}

bool TfsILParser::Walk(TElement& start) {
  char probe = 0;
  if (&probe < FStackLimit) throw TCompileAbort{STooDeep, FParser.GetXYPosition()};
  TElement* e = &start;
  if (!e->Forward) return WalkElement(*e);
  while (e->Forward) e = e->Forward;
  const int p0 = FParser.Position();
  if (WalkElement(*e)) return true;
  FParser.SetPosition(p0);
  return false;
}

[[gnu::always_inline]] inline bool TfsILParser::WalkElement(TElement& info) {
  // An element that cannot start here fails without a trace: skip its walk.
  if (TElement* g = info.GuardReady ? info.Guard : GuardOf(info); g && g != &info && !GuardPasses(*g)) return false;
  const int p0 = FParser.Position();
  const size_t n0 = FLines.size();
  if (!info.KidsReady) PrepareKids(info);
  // A node's opening line goes before everything the element emits: its slot
  // is reserved now and filled on success, so emitting never shifts the
  // lines behind it.  An unfilled slot stays empty and is dropped at the end.
  if (info.NodeSlot) FLines.emplace_back();

  bool matched = false;
  UnicodeStringView token;
  switch (info.Kind) {
    case TKind::Rule:
    case TKind::Sequence: matched = true; break;
    case TKind::Char:
    case TKind::Keyword:
    case TKind::Ident:
    case TKind::Number:
    case TKind::String:
    case TKind::FRString: matched = ReadToken(info, token, FToken); break;
    case TKind::EOL: matched = FParser.GetEOL(); break;
    case TKind::Switch:
    case TKind::OptionalSwitch:
      if (WalkSwitch(info)) return true;
      if (info.Kind == TKind::OptionalSwitch) return true;
      RecordError(info, p0);
      return false;
    case TKind::Loop:
    case TKind::OptionalLoop: return WalkLoop(info, p0);
    case TKind::Optional:
      if (!info.Kids.empty() && CannotStart(*info.Kids[0])) return true;
      for (TElement* k : info.Kids)
        if (!Walk(*k)) {
          FParser.SetPosition(p0);
          break;
        }
      return true;
    case TKind::Reference:
      ResolveRule(info);
      matched = Walk(*info.Rule);
      break;
  }

  if (!matched) {
    RecordError(info, p0);
  } else {
    if (info.Kind != TKind::Rule && !info.K.empty()) EmitNode(info, true, p0, n0);
    if (info.HasAdd) EmitAdd(info, token);
    for (TElement* k : info.Kids)
      if (!Walk(*k)) {
        matched = false;
        break;
      }
  }
  if (!matched) FParser.SetPosition(p0);
  if (info.Kind == TKind::Rule && !info.K.empty()) EmitNode(info, matched, p0, n0);
  return matched;
}

bool TfsILParser::WalkLoop(TElement& info, int p0) {
  int attempts = 0;
  int a = p0;
  bool ok = true;
  for (;;) {
    ++attempts;
    const int s = FParser.Position();
    ok = true;
    for (TElement* k : info.Kids)
      if (!Walk(*k)) {
        ok = false;
        break;
      }
    a = FParser.Position();
    if (ok && !info.T.empty()) {
      SkipSpaces();
      if (FParser.ReadChar() != info.T) {
        FParser.SetPosition(a);
        break;
      }
    }
    if (!ok || FParser.Position() == s) break;
  }
  if (attempts > 1) {
    if (info.LoopSkip || FTermError) FErrorMsg.clear();
    FParser.SetPosition(a);
    return true;
  }
  if (ok) return true;
  if (info.Kind == TKind::OptionalLoop) {
    FParser.SetPosition(p0);
    return true;
  }
  return false;
}

void TfsILParser::EmitNode(const TElement& info, bool success, int p0, size_t n0) {
  const UnicodeString& k = info.K;
  if (k == kUses) IncludeUnits(n0 + 1);
  if (success) {
    if (!info.KRoundTrip) FRoundTrip = false;
    int save = FParser.Position();
    TLine& open = FLines[n0];
    open = TLine(TLine::Open, &k, FILScript.NewItem());
    // The positions first, so that the text is made at its final size.
    char16_t at[TfsParser::kXYPositionRoom], at1[TfsParser::kXYPositionRoom];
    FParser.SetPosition(p0);
    SkipSpaces();
    const TfsPoint xy = FParser.GetXYPoint();
    const auto n = static_cast<size_t>(xy.Y ? FParser.FormatXYPoint(xy, at) : 0);
    SetPos(*open.Item, xy);
    FParser.SetPosition(save);
    const bool expr = k == kExpr;
    const auto n1 = expr ? static_cast<size_t>(FParser.FormatXYPosition(at1)) : 0;
    TfsXMLString& text = open.Text();
    text.reserve(n + 6 + (expr ? n1 + 8 : 0));
    text.append(u"pos=\"", 5).append(at, n) += u'"';
    if (expr) text.append(u" pos1=\"", 7).append(at1, n1) += u'"';
    AddLine(TLine::Close, &k);
  } else {
    FLines.resize(n0);
  }
}

void TfsILParser::IncludeUnits(size_t n0) {
  while (FLines.size() > n0) {
    UnicodeString line = FLines.back().Full();
    FLines.pop_back();
    size_t p = line.find(u"text=\"");
    if (p == UnicodeString::npos) continue;
    p += 6;
    size_t q = line.find(u"\" ", p);
    if (q == UnicodeString::npos || q - p < 2) continue;
    UnicodeString name = line.substr(p + 1, q - p - 2);
    if (std::any_of(FUsesList.begin(), FUsesList.end(), [&](const UnicodeString& u) { return AnsiSameText(u, name); }))
      continue;
    FUsesList.push_back(name);
    bool roundTrip = true;
    std::unique_ptr<TfsXMLItem> unit = IncludeUnit(name, roundTrip);
    if (!roundTrip) FRoundTrip = false;
    std::vector<TLine> trio;
    trio.emplace_back(TLine::Open, &kUses, FILScript.NewItem()).Text() = u"unit=\"" + name + u"\"";
    trio.back().Mend = HasSurrogate(name);
    trio.emplace_back();
    if (unit) {
      trio[1].Type = TLine::Unit;
      trio[1].Item = std::move(unit);
    }
    trio.emplace_back(TLine::Close, &kUses, nullptr);
    auto at = FLines.begin() + static_cast<std::ptrdiff_t>(n0);
    FLines.insert(at, std::make_move_iterator(trio.begin()), std::make_move_iterator(trio.end()));
    n0 += 3;
  }
}

UnicodeString TfsILParser::LoadUnitText(const UnicodeString& name) {
  UnicodeString text;
  if (FProgram.GetUnit(name, text)) return text;
  const std::vector<UnicodeString> path = FProgram.IncludePath();
  UnicodeString tried = MapPath(name);
  for (const UnicodeString& dir : path) {
    // An empty entry is the name as given, relative to the working folder.
    tried = MapPath(dir.empty() ? name : IncludeTrailingPathDelimiter(dir) + name);
    if (FileExists(tried)) break;
  }
  return LoadUnitFile(tried);
}

std::unique_ptr<TfsXMLItem> TfsILParser::IncludeUnit(const UnicodeString& name, bool& roundTrip) {
  UnicodeString text = LoadUnitText(name);
  if (text.empty()) return nullptr;
  TfsILParser nested(FProgram);
  nested.FUnitName = name;
  nested.SelectLanguage(FLangName);
  nested.FUsesList = FUsesList;
  if (!nested.MakeILScript(text)) {
    FErrorMsg = FProgram.ErrorMsg();
    FErrorPos = FProgram.ErrorPos();
    if (FProgram.ErrorUnit().empty()) FProgram.SetErrorUnit(name);
    return nullptr;
  }
  FUsesList = nested.FUsesList;
  roundTrip = nested.FRoundTrip && RoundTripTree(Part(nested.FRoot, u"types"));
  std::unique_ptr<TfsXMLItem> doc = nested.FILScript.ReleaseRoot();
  // The stored form carries no caller data; the nested grammar's goes with it.
  std::vector<TfsXMLItem*> work{doc.get()};
  while (!work.empty()) {
    TfsXMLItem* e = work.back();
    work.pop_back();
    e->Data = nullptr;
    for (int i = 0; i < e->Count(); ++i) work.push_back(e->Items(i));
  }
  return doc;
}

}  // namespace qd4
