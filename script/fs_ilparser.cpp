#include "script/fs_ilparser.h"

#include <pthread.h>

#include <algorithm>

#include "platform/classes/Streams.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Paths.h"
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

const char16_t kTooDeep[] = u"Program is nested too deeply";

// Half of the stack left to the calling thread goes to the walk; the rest
// stays for whatever runs above and below it.
const char* StackLimitFrom(const char* here) {
  size_t budget = 1u << 20;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0 && here > static_cast<const char*>(addr))
      budget = static_cast<size_t>(here - static_cast<const char*>(addr)) / 2;
    pthread_attr_destroy(&attr);
  }
  return here - budget;
}

}  // namespace

struct TfsILParser::TElement {
  TKind Kind = TKind::Reference;
  UnicodeString T;  // lower-cased text attribute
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
  TfsXMLItem* Rule = nullptr;  // resolved reference
};

TfsILParser::TfsILParser(TfsILProgram& program) : FProgram(program) {}

TfsILParser::~TfsILParser() = default;

TfsILParser::TElement& TfsILParser::Info(TfsXMLItem* e) {
  if (e->Data) return *static_cast<TElement*>(e->Data);
  auto info = std::make_unique<TElement>();
  UnicodeString name = AnsiLowerCase(e->Name);
  info->Kind = e->Parent() == FRoot ? TKind::Rule : KindOf(name);
  info->T = AnsiLowerCase(e->Prop(u"text"));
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
  e->Data = info.get();
  FElements.push_back(std::move(info));
  return *FElements.back();
}

void TfsILParser::SelectLanguage(const UnicodeString& langName) {
  FParser.Clear();
  FLangName = langName;
  UnicodeString grammar = GetLanguageGrammar(langName);
  FElements.clear();
  FGrammar.Clear();
  {
    std::string bytes = UnicodeToUtf8(grammar);
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    FGrammar.LoadFromStream(stream);
  }
  FRoot = FGrammar.Root();
  TfsXMLItem* parser = FRoot->FindItem(u"parser");
  TfsXMLItem* keywords = parser->FindItem(u"keywords");
  for (int i = 0; i < keywords->Count(); ++i) FParser.AddKeyword(keywords->Items(i)->Name);
  for (int i = 0; i < parser->Count(); ++i) {
    TfsXMLItem* item = parser->Items(i);
    UnicodeString name = AnsiLowerCase(item->Name);
    UnicodeString value = item->Prop(u"text");
    if (name == u"identchars") FParser.ConstructCharset(value);
    else if (name == u"commentline1") FParser.CommentLine1 = value;
    else if (name == u"commentline2") FParser.CommentLine2 = value;
    else if (name == u"commentblock1") FParser.SetCommentBlock1(value);
    else if (name == u"commentblock2") FParser.SetCommentBlock2(value);
    else if (name == u"stringquotes") FParser.StringQuotes = value;
    else if (name == u"hexsequence") FParser.HexSequence = value;
    else if (name == u"specstrchar") { if (value == u"1") FParser.SpecStrChar = true; }
    else if (name == u"declarevars") { if (value == u"0") FNeedDeclareVars = false; }
    else if (name == u"skipeol") { if (value == u"0") FParser.SkipEOL = false; }
    else if (name == u"skipchar") FParser.SkiPChar = value;
    else if (name == u"casesensitive") { if (value == u"1") FParser.CaseSensitive = true; }
  }
  if (FProgram.ExtendedCharset())
    for (int c = 128; c <= 255; ++c) FParser.IdentifierCharset.set(c);
}

UnicodeString TfsILParser::PositionAt(int pos) {
  int save = FParser.Position();
  FParser.SetPosition(pos);
  FParser.SkipSpaces();
  UnicodeString r = FParser.GetXYPosition();
  FParser.SetPosition(save);
  return r;
}

bool TfsILParser::MakeILScript(const UnicodeString& text) {
  FLines.clear();
  FErrorMsg.clear();
  FErrorPos.clear();
  FTermError = false;
  if (!FRoot) throw Exception(kInvalidLanguage);
  FParser.SetText(text);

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
    bool ok = Walk(FRoot->Items(r));
    if (ok && FErrorMsg.empty()) {
      UnicodeString all = u"<?xml version=\"1.0\"?>\r\n<program>\r\n";
      for (const auto& l : FLines)
        if (!l.empty()) all += l + u"\r\n";
      all += u"</program>";
      std::string bytes = "\xEF\xBB\xBF" + UnicodeToUtf8(all);
      TMemoryStream stream;
      stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      stream.SetPosition(3);
      FILScript.LoadFromStream(stream);
      FILScript.Root()->Add()->Assign(FRoot->FindItem(u"types"));
      result = true;
    }
  } catch (TCompileAbort& a) {
    FErrorMsg = a.Msg;
    FErrorPos = a.Pos;
  }
  if (result) {
    FErrorMsg.clear();
    FErrorPos.clear();
  }
  FProgram.SetErrorPos(FErrorPos);
  FProgram.SetErrorMsg(FErrorMsg);
  return result;
}

void TfsILParser::RecordError(const TElement& info, int p0) {
  if (!info.HasErr || !FErrorMsg.empty()) return;
  FErrorMsg = FRoot->FindItem(u"parser")->FindItem(u"errors")->FindItem(info.Err)->Prop(u"text");
  FParser.SetPosition(p0);
  FParser.SkipSpaces();
  FErrorPos = FParser.GetXYPosition();
  FTermError = info.Term;
}

// Kept out of Walk so that its frame, paid once per nesting level of the
// source, stays small.
[[gnu::noinline]] bool TfsILParser::ReadToken(const TElement& info, UnicodeString& token) {
  switch (info.Kind) {
    case TKind::Char:
      if (!info.NoSkip) FParser.SkipSpaces();
      token = FParser.GetChar();
      break;
    case TKind::Keyword:
      token = FParser.GetWord();
      break;
    case TKind::Ident:
      token = FParser.GetIdent();
      break;
    case TKind::Number:
      token = FParser.GetNumber();
      break;
    case TKind::String:
      try {
        token = FParser.GetString();
      } catch (EConvertError& err) {
        throw TCompileAbort{err.Message(), FParser.GetXYPosition()};
      }
      break;
    case TKind::FRString: {
      // A call of Get with the embedded text as a string constant; emitted
      // even when the text is empty.
      token = FParser.GetFRString();
      UnicodeString pos = FParser.GetXYPosition();
      FLines.push_back(u"<dsgn pos=\"" + pos + u"\">");
      FLines.push_back(u"<node text=\"Get\" pos=\"" + pos + u"\"/>");
      FLines.push_back(u"<expr pos=\"" + pos + u"\">");
      FLines.push_back(u"<string text=\"'" + EscapeXMLText(token) + u"'\" pos=\"" + pos + u"\"/>");
      FLines.push_back(u"</expr>");
      FLines.push_back(u"</dsgn>");
      break;
    }
    default:
      return false;
  }
  return !token.empty() &&
         (info.T.empty() || (FParser.CaseSensitive ? token == info.T : AnsiSameText(token, info.T)));
}

[[gnu::noinline]] void TfsILParser::EmitAdd(const TElement& info, const UnicodeString& token) {
  const UnicodeString& value = info.HasAddText ? info.AddText : token;
  FLines.push_back(u"<" + info.Add + u" text=\"" + EscapeXMLText(value) + u"\" pos=\"" + FParser.GetXYPosition() +
                   u"\"/>");
}

bool TfsILParser::Walk(TfsXMLItem* e) {
  char probe = 0;
  if (&probe < FStackLimit) throw TCompileAbort{kTooDeep, FParser.GetXYPosition()};
  const int p0 = FParser.Position();
  const size_t n0 = FLines.size();
  TElement& info = Info(e);
  // A node's opening line goes before everything the element emits: its slot
  // is reserved now and filled on success, so emitting never shifts the
  // lines behind it.  An unfilled slot stays empty and is dropped at the end.
  const bool nodeSlot = !info.K.empty() && info.Kind != TKind::Switch && info.Kind != TKind::OptionalSwitch &&
                        info.Kind != TKind::Loop && info.Kind != TKind::OptionalLoop &&
                        info.Kind != TKind::Optional;
  if (nodeSlot) FLines.emplace_back();

  bool matched = false;
  UnicodeString token;
  switch (info.Kind) {
    case TKind::Rule:
    case TKind::Sequence:
      matched = true;
      break;
    case TKind::Char:
    case TKind::Keyword:
    case TKind::Ident:
    case TKind::Number:
    case TKind::String:
    case TKind::FRString:
      matched = ReadToken(info, token);
      break;
    case TKind::EOL:
      matched = FParser.GetEOL();
      break;
    case TKind::Switch:
    case TKind::OptionalSwitch:
      for (int i = 0; i < e->Count(); ++i)
        if (Walk(e->Items(i))) return true;
      if (info.Kind == TKind::OptionalSwitch) return true;
      RecordError(info, p0);
      return false;
    case TKind::Loop:
    case TKind::OptionalLoop:
      return WalkLoop(e, info, p0);
    case TKind::Optional:
      for (int i = 0; i < e->Count(); ++i)
        if (!Walk(e->Items(i))) {
          FParser.SetPosition(p0);
          break;
        }
      return true;
    case TKind::Reference:
      if (!info.Rule) {
        int r = FRoot->Find(e->Name);
        if (r < 0) throw Exception(kInvalidLanguage);
        info.Rule = FRoot->Items(r);
      }
      matched = Walk(info.Rule);
      break;
  }

  if (!matched) {
    RecordError(info, p0);
  } else {
    if (info.Kind != TKind::Rule && !info.K.empty()) EmitNode(info.K, true, p0, n0);
    if (info.HasAdd) EmitAdd(info, token);
    for (int i = 0; i < e->Count(); ++i)
      if (!Walk(e->Items(i))) {
        matched = false;
        break;
      }
  }
  if (!matched) FParser.SetPosition(p0);
  if (info.Kind == TKind::Rule && !info.K.empty()) EmitNode(info.K, matched, p0, n0);
  return matched;
}

bool TfsILParser::WalkLoop(TfsXMLItem* e, const TElement& info, int p0) {
  int attempts = 0;
  int a = p0;
  bool ok = true;
  for (;;) {
    ++attempts;
    const int s = FParser.Position();
    ok = true;
    for (int i = 0; i < e->Count(); ++i)
      if (!Walk(e->Items(i))) {
        ok = false;
        break;
      }
    a = FParser.Position();
    if (ok && !info.T.empty()) {
      FParser.SkipSpaces();
      if (FParser.GetChar() != info.T) {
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

void TfsILParser::EmitNode(const UnicodeString& k, bool success, int p0, size_t n0) {
  if (k == u"uses") IncludeUnits(n0 + 1);
  if (success) {
    int save = FParser.Position();
    UnicodeString start = PositionAt(p0);
    UnicodeString open;
    if (k == u"expr") {
      FParser.SetPosition(save);
      open = u"<expr pos=\"" + start + u"\" pos1=\"" + FParser.GetXYPosition() + u"\">";
    } else {
      open = u"<" + k + u" pos=\"" + start + u"\">";
    }
    FParser.SetPosition(save);
    FLines[n0] = open;
    FLines.push_back(u"</" + k + u">");
  } else {
    FLines.resize(n0);
  }
}

void TfsILParser::IncludeUnits(size_t n0) {
  while (FLines.size() > n0) {
    UnicodeString line = std::move(FLines.back());
    FLines.pop_back();
    size_t p = line.find(u"text=\"");
    if (p == UnicodeString::npos) continue;
    p += 6;
    size_t q = line.find(u"\" ", p);
    if (q == UnicodeString::npos || q - p < 2) continue;
    UnicodeString name = line.substr(p + 1, q - p - 2);
    if (std::any_of(FUsesList.begin(), FUsesList.end(),
                    [&](const UnicodeString& u) { return AnsiSameText(u, name); }))
      continue;
    FUsesList.push_back(name);
    UnicodeString unitText = IncludeUnit(name);
    auto at = FLines.begin() + static_cast<std::ptrdiff_t>(n0);
    FLines.insert(at, {u"<uses unit=\"" + name + u"\">", unitText, u"</uses>"});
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

UnicodeString TfsILParser::IncludeUnit(const UnicodeString& name) {
  UnicodeString text = LoadUnitText(name);
  if (text.empty()) return UnicodeString();
  TfsILParser nested(FProgram);
  nested.FUnitName = name;
  nested.SelectLanguage(FLangName);
  nested.FUsesList = FUsesList;
  if (!nested.MakeILScript(text)) {
    FErrorMsg = FProgram.ErrorMsg();
    FErrorPos = FProgram.ErrorPos();
    if (FProgram.ErrorUnit().empty()) FProgram.SetErrorUnit(name);
    return UnicodeString();
  }
  FUsesList = nested.FUsesList;
  TMemoryStream stream;
  nested.ILScript().SaveToStream(stream);
  std::string bytes(static_cast<size_t>(stream.Size()), '\0');
  stream.SetPosition(0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  size_t h = bytes.find("?>");
  if (h != std::string::npos) bytes.erase(0, h + 2);
  return Utf8ToUnicode(bytes);
}

}  // namespace qd4
