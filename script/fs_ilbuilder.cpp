/*
 * Builds a runnable program out of a script's intermediate form, an XML tree of declarations,
 * statements and expressions. ParseILScript starts at the root; BuildProgram first declares the
 * routines of a level, then BuildStatement picks a Build method by element name and adds the
 * result to the statement list it was handed. Expressions and designators are built on the way and
 * checked against their targets. The steps share FErrorPos and FUnitName, which are moved along
 * before work that may raise, so that an exception caught at the top can be reported at its place.
 * fsInitBuilder installs the builder and a resolver for designators bound at run time.
 */
#include "script/fs_ilbuilder.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "platform/classes/Streams.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/StackLimit.h"
#include "platform/rtl/VarArray.h"
#include "script/fs_idesignator.h"
#include "script/fs_iexpression.h"
#include "script/fs_ilparser.h"
#include "script/fs_imessages.h"
#include "script/fs_istatements.h"
#include "script/fs_itools.h"
#include "script/fs_langs.h"
#include "script/fs_pool.h"

namespace qd4 {

namespace {

// What the builder needs of a grammar: its type map and whether names must
// be declared.  Kept per language; taken anew when the language is
// registered again (its shared document then changes).
struct TGrammarFacts {
  // Holding the document keeps its address from being used again, so comparing pointers is enough
  // to notice a newly registered grammar.
  std::shared_ptr<const TfsXMLDocument> Doc;
  // Stays true unless the grammar's parser section has a declarevars item whose text is exactly
  // "0"; a missing section or item means names must be declared.
  bool NeedDeclareVars = true;
};

// The upper-cased name is the cache key, so spellings that differ only in case share one entry.
// The document is fetched before the lock is taken, and a slot whose document is not the current
// one is filled again.
const TGrammarFacts& GrammarFacts(const UnicodeString& lang) {
  static std::mutex lock;
  static std::map<UnicodeString, std::unique_ptr<TGrammarFacts>> cache;
  std::shared_ptr<const TfsXMLDocument> doc = GetLanguageDocument(lang);
  std::lock_guard<std::mutex> guard(lock);
  auto& slot = cache[AnsiUpperCase(lang)];
  if (!slot || slot->Doc != doc) {
    auto f = std::make_unique<TGrammarFacts>();
    f->Doc = doc;
    const TfsXMLItem* root = doc->Root();
    int p = root->Find(u"parser");
    const TfsXMLItem* parser = p >= 0 ? root->Items(p) : nullptr;
    int i = parser ? parser->Find(u"declarevars") : -1;
    if (i >= 0 && parser->Items(i)->Prop(u"text") == u"0") f->NeedDeclareVars = false;
    slot = std::move(f);
  }
  return *slot;
}

// The language a "#language" line at the top of the source switched the
// translation to, or empty.
UnicodeString DirectiveLanguage(TfsScript& p) {
  // Only the first line counts and the directive's spelling is case-sensitive. For "  #language
  // C++Script " the scan finds b = 2, cuts the text from position 11 and trims it to "C++Script";
  // a directive without a name gives an empty result.
  if (p.Lines().Count() > 0) {
    UnicodeString first = p.Lines().Strings(0);
    size_t b = first.find_first_not_of(u" \t");
    if (b != UnicodeString::npos && first.compare(b, 9, u"#language") == 0) {
      UnicodeString name = first.substr(b + 9);
      size_t s = name.find_first_not_of(u" \t");
      size_t e = name.find_last_not_of(u" \t");
      if (s != UnicodeString::npos) return name.substr(s, e - s + 1);
    }
  }
  return UnicodeString();
}

// CR, LF and the pair CR LF each end one line. "a\r\n\r\nb" gives "a", "" and "b"; empty lines are
// kept because SourceText indexes the result by line number. A line end at the very end of the
// text adds no further line.
std::vector<UnicodeString> SplitLines(const UnicodeString& text) {
  std::vector<UnicodeString> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The child of that name (case ignored); names are almost always ASCII, so
// the locale comparison runs only for the others.
const TfsXMLItem* FindChild(const TfsXMLItem* list, const UnicodeString& name) {
  bool ascii = std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 128; });
  for (int i = 0; i < list->Count(); ++i) {
    const TfsXMLItem* c = list->Items(i);
    // With several children of the same name the first one wins.
    if (ascii ? fsIsElement(c, name.c_str()) : AnsiSameText(c->Name, name)) return c;
  }
  return nullptr;
}

// Reads the attribute into out, reusing out's buffer; only a value that
// carries an entity is decoded.
void ReadProp(const TfsXMLItem* xi, UnicodeStringView name, UnicodeString& out) {
  // A missing attribute empties the buffer, so a value left in it by an earlier read cannot be
  // taken for this one.
  UnicodeStringView raw;
  if (!xi->RawProp(name, raw)) out.clear();
  else if (raw.find(u'&') == UnicodeStringView::npos) out.assign(raw);
  else out = xi->Prop(name);
}

// Lower case for names compared with ASCII literals: the form writes ASCII,
// which is mapped without the locale; anything else goes through it.
void LowerInPlace(UnicodeString& s) {
  // One character beyond ASCII sends the whole string through the locale; otherwise the second
  // loop maps 'A' (65) to 'a' (97) by adding 32.
  for (char16_t c : s)
    if (c >= 0x80) {
      s = AnsiLowerCase(s);
      return;
    }
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
}

// skNone covers the elements that are not statements. BuildBody hands a routine's whole element to
// BuildProgram, so its name, type and parameters children also reach BuildStatement and must fall
// through there without effect.
enum TStmtKind {
  skNone,
  skAssign,
  skCall,
  skIf,
  skCase,
  skFor,
  skVbFor,
  skCppFor,
  skWhile,
  skRepeat,
  skTry,
  skBreak,
  skContinue,
  skExit,
  skReturn,
  skWith,
  skDelete,
  skCompound,
  skUses,
  skVar,
  skConst,
  skProcedure,
  skFunction
};

// The element name is lowered before the search, so the names in the table must be written in
// lower case to be found.
TStmtKind StatementKind(const UnicodeString& elementName) {
  static const std::pair<UnicodeStringView, TStmtKind> kinds[] = {
      {u"assignstmt", skAssign}, {u"callstmt", skCall},         {u"ifstmt", skIf},
      {u"casestmt", skCase},     {u"forstmt", skFor},           {u"vbforstmt", skVbFor},
      {u"cppforstmt", skCppFor}, {u"whilestmt", skWhile},       {u"repeatstmt", skRepeat},
      {u"trystmt", skTry},       {u"break", skBreak},           {u"continue", skContinue},
      {u"exit", skExit},         {u"return", skReturn},         {u"with", skWith},
      {u"delete", skDelete},     {u"compoundstmt", skCompound}, {u"uses", skUses},
      {u"var", skVar},           {u"const", skConst},           {u"procedure", skProcedure},
      {u"function", skFunction},
  };
  UnicodeString name = elementName;
  LowerInPlace(name);
  for (const auto& k : kinds)
    if (k.first == name) return k.second;
  return skNone;
}

}  // namespace

TfsILBuilder::TfsILBuilder(TfsScript& program) : FProgram(&program) {
  // A directive's language gives the type map; like the translator, switching
  // languages never turns the need to declare names back on.
  const TGrammarFacts& own = GrammarFacts(program.SyntaxType());
  UnicodeString directive = DirectiveLanguage(program);
  const TGrammarFacts& g = directive.empty() ? own : GrammarFacts(directive);
  FNeedDeclareVars = own.NeedDeclareVars && g.NeedDeclareVars;
  // Null when the grammar has no type map; ResolveType then skips it.
  FGrammarTypes = FindChild(g.Doc->Root(), u"types");
}

TfsILBuilder::~TfsILBuilder() = default;

// ---- helper steps ----

void TfsILBuilder::TLevel::Deeper(const char* probe) {
  // The limit is worked out at the first level entered and kept for the builder's life. The stack
  // grows towards lower addresses, so a probe below the limit means the form is nested too deeply,
  // and the exception comes before the stack itself runs out.
  if (!FB.FStackLimit) FB.FStackLimit = StackLimitFrom(probe);
  if (probe < FB.FStackLimit) throw Exception(STooDeep);
}

// Made from the numbers where the translator left them, else read from the
// attributes.
void TfsILBuilder::ReadPos(const TfsXMLItem* xi, UnicodeString& out) {
  // A line number of zero means that the item carries no numbers. In that case an absent attribute
  // leaves out empty.
  if (!xi->PosLine()) return ReadProp(xi, u"pos", out);
  char16_t at[TfsXYFormat::kRoom];
  out.assign(at, static_cast<size_t>(FPosFormat.Format(TfsPoint{xi->PosColumn(), xi->PosLine()}, at)));
}

UnicodeString TfsILBuilder::PosOf(const TfsXMLItem* xi) {
  UnicodeString pos;
  ReadPos(xi, pos);
  return pos;
}

// Moves the place where an error would be reported. Unlike ReadPos, it leaves the old value alone
// when the item has no position, so an error is then reported at the last known place before it.
void TfsILBuilder::Position(TfsXMLItem* xi) {
  if (xi->PosLine()) return ReadPos(xi, FErrorPos);
  UnicodeStringView raw;
  if (!xi->RawProp(u"pos", raw) || raw.empty()) return;
  if (raw.find(u'&') == UnicodeStringView::npos) {
    FErrorPos.assign(raw);
  } else if (UnicodeString pos = xi->Prop(u"pos"); !pos.empty()) {
    FErrorPos = std::move(pos);
  }
}

// A child that the form must have; a malformed form gets a clear message
// instead of a list-index error.
TfsXMLItem* TfsILBuilder::Child(TfsXMLItem* xi, int index) {
  // The index counts from zero while the message counts from one: a missing index 1 reads "lacks
  // child 2". The test for a negative index is needed by BuildRepeat, which passes -1 for an
  // element without children.
  if (index < 0 || index >= xi->Count())
    throw Exception(u"Invalid intermediate form: element '" + xi->Name + u"' lacks child " + IntToStr(index + 1));
  return xi->Items(index);
}

// Asks FindLocal where VariableLookup asks Find, so a declaration clashes only with names of its
// own level and may hide one from an outer level.
void TfsILBuilder::CheckRedeclared(TfsScript* s, const UnicodeString& name) {
  if (s->FindLocal(name)) throw Exception(UnicodeString(SIdRedeclared) + u"'" + name + u"'");
}

// The result is never null; an unknown class raises instead.
TfsClassVariable* TfsILBuilder::ClassLookup(const UnicodeString& name) {
  TfsClassVariable* c = FProgram->FindClass(name);
  if (!c) throw Exception(UnicodeString(SUnknownType) + u"'" + name + u"'");
  return c;
}

TfsCustomVariable* TfsILBuilder::VariableLookup(TfsScript* s, const UnicodeString& name) {
  // The language decides what an unknown name means: an error where names must be declared,
  // otherwise a new Variant holding Null.
  if (TfsCustomVariable* v = s->Find(name)) return v;
  if (FNeedDeclareVars) throw Exception(UnicodeString(SIdUndeclared) + u"'" + name + u"'");
  auto* v = new TfsVariable(name, fvtVariant, u"");
  v->SetValue(Null());
  v->SetSourceUnit(FUnitName);
  v->SetOnGetVarValue(FProgram->OnGetVarValue);
  // Added to the whole program, not to s, so a variable that first appears inside a routine does
  // not belong to that routine alone.
  FProgram->Add(name, v);
  return v;
}

void TfsILBuilder::TypeCheck(TfsCustomVariable* target, TfsCustomVariable* source) {
  if (!AssignCompatible(target, source, FProgram))
    throw Exception(UnicodeString(SIncompatibleTypes) + u": '" + target->GetFullTypeName() + u"', '" +
                    source->GetFullTypeName() + u"'");
}

// typeName is both input and output: a map entry replaces it by the name the engine knows, and a
// name in neither map goes on unchanged. The first map with an entry wins, so the program level's
// own map overrides the grammar's. The mapping is one step; the new name is not looked up again.
TfsVarType TfsILBuilder::ResolveType(UnicodeString& typeName) {
  // The program level's own type map (a stored form carries it), then the
  // grammar's.  Read only: the form is not changed.
  const TfsXMLItem* maps[2] = {nullptr, FGrammarTypes};
  maps[0] = FProgTypes;
  // Types do not change while a program is built: each name is resolved once.
  auto key = std::make_pair(maps[0], typeName);
  // The map pointer is part of the key because an inlined unit can bring its own type map, in
  // which the same name stands for another type.
  auto hit = FTypeCache.find(key);
  if (hit != FTypeCache.end()) {
    typeName = hit->second.first;
    return hit->second.second;
  }
  for (const TfsXMLItem* m : maps) {
    if (!m) continue;
    if (const TfsXMLItem* e = FindChild(m, typeName)) {
      typeName = e->Prop(u"type");
      break;
    }
  }
  TfsVarType kind = TypeNameToVarType(typeName, FProgram);
  // A class must exist by now. The lookup raises before the cache is filled, so an unknown class
  // never gets an entry.
  if (kind == fvtClass) ClassLookup(typeName);
  // The key was made from the name as it came in, while typeName now holds the mapped one; a later
  // hit has to hand back both the mapped name and the kind.
  FTypeCache.emplace(std::move(key), std::make_pair(typeName, kind));
  return kind;
}

// An item with neither numbers nor a position attribute marks no code line.
void TfsILBuilder::AddCodeLine(TfsXMLItem* xi) {
  if (xi->PosLine()) return FProgram->AddCodeLine(FUnitName, xi->PosLine());
  UnicodeString pos;
  ReadPos(xi, pos);
  AddCodeLine(pos);
}

void TfsILBuilder::AddCodeLine(const UnicodeString& pos) {
  if (!pos.empty()) FProgram->AddCodeLine(FUnitName, pos);
}

// ---- the whole form ----

void TfsILBuilder::ParseILScript(TfsXMLDocument& il) {
  // Clears what an earlier build left behind. The unit list in particular must start empty, or a
  // unit used before would be taken as already built.
  FWithList.clear();
  FUnitName.clear();
  FUsesList.clear();
  FDeclared.clear();
  FProgram->SetErrorUnit(UnicodeString());
  FSource.clear();
  // Copied when a macro's argument first asks for its text.
  FSourcePending = FProgram->Lines().Count() > 0;
  // The program's objects are made in bulk and live as long as it does.
  TfsPoolScope pool;
  try {
    BuildProgram(il.Root(), FProgram, FProgram->Statement());
    // Reached only when the whole form was built. An Exception or bad_alloc is not passed on: its
    // message, the last position and the unit go into the program, where the caller has to look
    // for them. What was built before the error stays in the program.
    FProgram->SetErrorPos(UnicodeString());
  } catch (const Exception& e) {
    FProgram->SetErrorMsg(e.Message());
    FProgram->SetErrorPos(FErrorPos);
    FProgram->SetErrorUnit(FUnitName);
  } catch (const std::bad_alloc&) {
    // A declaration that asks for more than a script may hold.
    FProgram->SetErrorMsg(SOutOfMemory);
    FProgram->SetErrorPos(FErrorPos);
    FProgram->SetErrorUnit(FUnitName);
  }
}

void TfsILBuilder::BuildProgram(TfsXMLItem* xi, TfsScript* s, TStatementList* list) {
  TLevel level(*this, false);
  // BuildProgram nests, for routine bodies and for used units, so the outer level's root and type
  // map must come back on each way out, exceptions included. The old values are captured before
  // the two assignments below.
  struct TRestore {
    TfsILBuilder* B;
    TfsXMLItem* Root;
    const TfsXMLItem* Types;
    ~TRestore() {
      B->FProgRoot = Root;
      B->FProgTypes = Types;
    }
  } restore{this, FProgRoot, FProgTypes};
  FProgRoot = xi;
  FProgTypes = FindChild(xi, u"types");
  // All routines of this level are declared before any statement is built, so a call may stand
  // before the routine it names and two routines may call each other.
  DeclareProcs(xi, s);
  BuildChildren(xi, s, list);
}

// Looks into compound statements but not into other kinds of statement; routines found there are
// left to BuildBody. Routines inside a compound statement are declared in the same script s as
// those outside it.
void TfsILBuilder::DeclareProcs(TfsXMLItem* xi, TfsScript* s) {
  for (int i = 0; i < xi->Count(); ++i) {
    TfsXMLItem* c = xi->Items(i);
    if (fsIsElement(c, u"procedure")) DeclareProcedure(c, s);
    else if (fsIsElement(c, u"function")) DeclareFunction(c, s);
    else if (fsIsElement(c, u"compoundstmt")) DeclareProcs(c, s);
  }
}

// The name must be the first child. The new variable brings its own script, made with s as its
// parent, which will hold the parameters and the body.
TfsProcVariable* TfsILBuilder::DeclareProcedure(TfsXMLItem* xi, TfsScript* s) {
  TfsXMLItem* nameItem = Child(xi, 0);
  Position(nameItem);
  UnicodeString name = nameItem->Prop(u"text");
  CheckRedeclared(s, name);
  auto* p = new TfsProcVariable(name, fvtInt, u"", s, false);
  p->SetSourcePos(PosOf(xi));
  p->SetSourceUnit(FUnitName);
  // Added before the parameters are read, so a parameter that raises finds the procedure already
  // in the script's hands. The entry in FDeclared, keyed by the element's address, is how
  // BuildBody later finds the routine for its body.
  s->Add(name, p);
  FDeclared[xi] = p;
  for (int i = 0; i < xi->Count(); ++i)
    if (fsIsElement(xi->Items(i), u"parameters")) BuildParameters(xi->Items(i), p);
  return p;
}

// Type and name are recognized by element name, so they may come in either order, as the languages
// write them differently. Without a type the function returns a Variant.
TfsProcVariable* TfsILBuilder::DeclareFunction(TfsXMLItem* xi, TfsScript* s) {
  UnicodeString name, typeName;
  TfsVarType kind = fvtVariant;
  bool isFunc = true;
  for (int i = 0; i < xi->Count(); ++i) {
    TfsXMLItem* c = xi->Items(i);
    Position(c);
    if (fsIsElement(c, u"type")) {
      typeName = c->Prop(u"text");
      // Before mapping: C++Script maps "void" to a type, but a void function
      // is a procedure and has no Result.
      isFunc = !AnsiSameText(typeName, u"void");
      kind = ResolveType(typeName);
    } else if (fsIsElement(c, u"name")) {
      name = c->Prop(u"text");
      CheckRedeclared(s, name);
    }
  }
  if (name.empty()) throw Exception(u"Invalid intermediate form: function without a name");
  auto* p = new TfsProcVariable(name, kind, typeName, s, isFunc);
  p->SetSourcePos(PosOf(xi));
  p->SetSourceUnit(FUnitName);
  s->Add(name, p);
  FDeclared[xi] = p;
  for (int i = 0; i < xi->Count(); ++i)
    if (fsIsElement(xi->Items(i), u"parameters")) BuildParameters(xi->Items(i), p);
  return p;
}

// Two marks pass a parameter by reference. "varparams" covers the whole group after it, "varparam"
// only the next name. So varparams, var(a, b), var(c) makes a and b references and c a value,
// while var(varparam, a, b) makes only a a reference.
void TfsILBuilder::BuildParameters(TfsXMLItem* xi, TfsProcVariable* proc) {
  bool byRef = false;
  for (int i = 0; i < xi->Count(); ++i) {
    TfsXMLItem* group = xi->Items(i);
    if (fsIsElement(group, u"varparams")) {
      byRef = true;
    } else if (fsIsElement(group, u"var")) {
      const TVarLayout layout(group);
      bool nextByRef = false;
      for (int j = 0; j < group->Count(); ++j) {
        TfsXMLItem* c = group->Items(j);
        if (fsIsElement(c, u"varparam")) {
          nextByRef = true;
        } else if (fsIsElement(c, u"ident")) {
          Position(c);
          UnicodeString name = c->Prop(u"text");
          CheckRedeclared(proc->Prog(), name);
          // The null list matters: with nowhere to put an assignment, a default value is computed
          // at once and kept in the parameter.
          TfsCustomVariable* p = CreateVariable(layout, j, name, proc->Prog(), nullptr, true, byRef || nextByRef);
          // Registered twice: with the routine as one of its parameters, and with the routine's
          // script so that the body finds it by name.
          proc->Add(p);
          proc->Prog()->Add(name, p);
          nextByRef = false;
        }
      }
      byRef = false;
    }
  }
}

// The layout is scanned once for the whole element and serves all its names, so a long list of
// variables does not rescan the children for each of them.
void TfsILBuilder::DeclareVars(TfsXMLItem* xi, TfsScript* s, TStatementList* list) {
  const TVarLayout layout(xi);
  for (int i : layout.Idents) {
    TfsXMLItem* c = xi->Items(i);
    // Must come before CreateVariable, which takes the variable's source position from FErrorPos.
    Position(c);
    UnicodeString name = c->Prop(u"text");
    CheckRedeclared(s, name);
    TfsCustomVariable* v = CreateVariable(layout, i, name, s, list, false, false);
    // The name becomes visible only after its initial value is built, so the initial value cannot
    // refer to the variable being declared.
    s->Add(name, v);
  }
}

// Sorts the children into lists of indexes. They are filled in ascending order, which the binary
// searches in CreateVariable depend on. Only the first type element counts, and TypeFirst is set
// only when it is child 0, as in "int a, b".
TfsILBuilder::TVarLayout::TVarLayout(TfsXMLItem* AXi) : Xi(AXi) {
  for (int i = 0; i < Xi->Count(); ++i) {
    const TfsXMLItem* c = Xi->Items(i);
    if (fsIsElement(c, u"ident")) {
      Idents.push_back(i);
      continue;
    }
    if (fsIsElement(c, u"array") || fsIsElement(c, u"init")) Extras.push_back(i);
    if (!Type && fsIsElement(c, u"type")) {
      Type = c;
      TypeFirst = i == 0;
    }
    if (c->PropExists(u"text")) Named.push_back(i);
  }
}

// Makes one variable but does not add it to the script; the caller receives the bare pointer and
// must do that. Until the end a unique_ptr holds it, so an error on the way frees it.
TfsCustomVariable* TfsILBuilder::CreateVariable(const TVarLayout& layout, int ident, const UnicodeString& name,
                                                TfsScript* s, TStatementList* list, bool isParam, bool byRef) {
  TfsXMLItem* xi = layout.Xi;
  UnicodeString typeName = u"Variant";
  // Kept now because FErrorPos moves to the type below, so that an unknown type is reported where
  // the type stands and not at the name.
  UnicodeString sourcePos = FErrorPos;
  const bool typeFirst = layout.TypeFirst;
  if (const TfsXMLItem* t = layout.Type) {
    typeName = t->Prop(u"text");
    FErrorPos = PosOf(t);
  }
  TfsVarType kind = ResolveType(typeName);
  Variant value;
  // Gives a start value that suits the declared kind, replaced below by an array or a default
  // value; a class reference starts as 0, and kinds not listed start as Null.
  switch (kind) {
    case fvtBool: value = false; break;
    case fvtChar:
    case fvtString: value = UnicodeString(); break;
    case fvtInt:
    case fvtFloat:
    case fvtClass:
    case fvtInt64: value = 0; break;
    default: value = Null(); break;
  }

  TfsXMLItem* init = nullptr;
  TfsCustomVariable* arrayHelper = nullptr;
  // The first child whose text is the name: the ident itself, unless a child
  // other than an ident before it has that text (no earlier ident has it:
  // that would be a redeclaration).
  int at = ident;
  for (int i : layout.Named) {
    if (i >= ident) break;
    if (AnsiSameText(xi->Items(i)->Prop(u"text"), name)) {
      at = i;
      break;
    }
  }
  {
    // Its extras: those after it, up to the next name where the type comes first.
    int end = xi->Count();
    // With the type first, children type, a, init, b, init have indexes 0 to 4: a takes extras
    // between 1 and 3, so only the init at 2, and b takes the one at 4. With the type after the
    // names, as in a, b, type, init, there is no upper bound and both names take the init at 3.
    if (typeFirst) {
      auto next = std::upper_bound(layout.Idents.begin(), layout.Idents.end(), at);
      if (next != layout.Idents.end()) end = *next;
    }
    for (auto x = std::upper_bound(layout.Extras.begin(), layout.Extras.end(), at);
         x != layout.Extras.end() && *x < end; ++x) {
      TfsXMLItem* c = xi->Items(*x);
      if (fsIsElement(c, u"array")) {
        DeclareArray(c, s, kind, typeName, value, arrayHelper);
      } else if (fsIsElement(c, u"init")) {
        init = c;
        // A parameter's default is evaluated while building. The unnamed variable of the declared
        // type only stands in as the target of the type check, since the real one does not exist
        // yet.
        if (isParam || !list) {
          std::unique_ptr<TfsExpression> e = BuildExpression(Child(c, 0), s);
          TfsVariable temp(u"", kind, typeName);
          TypeCheck(&temp, e.get());
          value = e->GetValue();
        }
      }
    }
  }
  // Changed only after the loop, because DeclareArray and the check of a default value need the
  // kind of the elements.
  if (arrayHelper) kind = fvtArray;

  std::unique_ptr<TfsCustomVariable> v;
  if (isParam) v.reset(new TfsParamItem(name, kind, typeName, init != nullptr, byRef));
  else if (kind == fvtChar || kind == fvtString) v.reset(new TfsStringVariable(name, kind, typeName));
  else v.reset(new TfsVariable(name, kind, typeName));
  v->SetValue(value);
  if (auto* p = dynamic_cast<TfsParamItem*>(v.get())) p->DefValue = value;
  if (arrayHelper) v->SetRefItem(arrayHelper);
  v->SetSourcePos(sourcePos);
  v->SetSourceUnit(FUnitName);
  v->SetOnGetVarValue(FProgram->OnGetVarValue);

  // For an ordinary variable the initial value becomes an assignment statement at the place of the
  // declaration, so it is computed when the script runs and not while it is built.
  if (init && list && !isParam) {
    Position(xi);
    auto* st = list->Add(std::make_unique<TfsAssignmentStmt>(s, FUnitName, PosOf(xi)));
    st->Designator = std::make_unique<TfsVariableDesignator>(s);
    st->Designator->AddLink(v.get(), FErrorPos);
    st->Designator->Finalize();
    st->Expression = BuildExpression(Child(init, 0), s);
    TypeCheck(v.get(), st->Expression.get());
    st->Optimize();
    AddCodeLine(xi);
  }
  return v.release();
}

// Collects a low and a high bound for each dimension, creates the array value from them, and
// returns through helper the object that describes the element type and the number of dimensions.
void TfsILBuilder::DeclareArray(TfsXMLItem* xi, TfsScript* s, TfsVarType kind, const UnicodeString& typeName,
                                Variant& value, TfsCustomVariable*& helper) {
  std::vector<int32_t> bounds;
  for (int i = 0; i < xi->Count(); ++i) {
    TfsXMLItem* dim = xi->Items(i);
    if (!fsIsElement(dim, u"dim")) continue;
    std::vector<TfsXMLItem*> exprs;
    for (int j = 0; j < dim->Count(); ++j)
      if (fsIsElement(dim->Items(j), u"expr")) exprs.push_back(dim->Items(j));
    if (exprs.empty()) throw Exception(u"Invalid intermediate form: array dimension without bounds");
    // Bounds are evaluated at build time, so the array has its size before any statement of the
    // script has run.
    auto bound = [&](TfsXMLItem* e) {
      std::unique_ptr<TfsExpression> x = BuildExpression(e, s);
      return x->GetValue().AsInteger();
    };
    if (exprs.size() >= 2) {
      bounds.push_back(bound(exprs[0]));
      bounds.push_back(bound(exprs[1]));
    } else {
      // A size below zero is refused as any empty range is; kept from
      // wrapping at the end of the Integer range.
      bounds.push_back(0);
      // A size of 10 gives 0..9 and a size of 0 gives 0..-1. A size of -5 is first raised to -1
      // and gives 0..-2.
      bounds.push_back(std::max(bound(exprs[0]), -1) - 1);
    }
  }
  // An array without any dimension gets a single element, 0..0.
  if (bounds.empty()) bounds = {0, 0};
  value = VarArrayCreate(std::span<const int32_t>(bounds), varVariant);
  // bounds holds two numbers per dimension, hence the division.
  auto* h = new TfsArrayHelper(u"", static_cast<int>(bounds.size() / 2), kind, typeName);
  s->Add(u"", h);
  helper = h;
}

// The constant's value is computed here, once, and its type is that of the expression; a later use
// reads a read-only variable.
void TfsILBuilder::DeclareConst(TfsXMLItem* xi, TfsScript* s) {
  TfsXMLItem* nameItem = Child(xi, 0);
  Position(nameItem);
  UnicodeString name = nameItem->Prop(u"text");
  CheckRedeclared(s, name);
  std::unique_ptr<TfsExpression> e = BuildExpression(Child(xi, 1), s);
  Variant value = e->GetValue();
  // Held until the script owns it: a value that the constant's kind cannot
  // take (a stored form's literal without text) raises on the way.
  auto v = std::make_unique<TfsVariable>(name, e->Typ(), e->TypeName());
  v->SetValue(value);
  v->SetIsReadOnly(true);
  v->SetSourcePos(PosOf(xi));
  v->SetSourceUnit(FUnitName);
  s->Add(name, v.release());
}

void TfsILBuilder::BuildUses(TfsXMLItem* xi, TfsScript* s, TStatementList* list) {
  // A uses clause holds one `uses` element per unit it names.
  if (!xi->PropExists(u"unit")) {
    BuildChildren(xi, s, list);
    return;
  }
  UnicodeString unit = xi->Prop(u"unit");
  // A unit named again, in any case, is skipped. Its name is listed before it is built, so two
  // units that use each other do not recurse for ever.
  for (const UnicodeString& u : FUsesList)
    if (AnsiSameText(u, unit)) return;
  FUsesList.push_back(unit);

  // Restored only when the unit is built: after an error the unit names where
  // it happened.
  UnicodeString savedUnit = FUnitName;
  std::vector<UnicodeString> savedSource = std::move(FSource);
  const bool savedPending = FSourcePending;
  // FSource has just been moved away, so the saved copy is asked whether the surrounding program
  // has source text, either already split or still to be copied.
  const bool fromSource = FSourcePending || !savedSource.empty();
  FUnitName = unit;
  FSource.clear();
  // Otherwise SourceText would copy the main program's lines and cut the unit's expressions out of
  // the wrong text.
  FSourcePending = false;

  UnicodeString text;
  // The host may supply the unit as a stored form. Text left empty means that it has none, and the
  // unit is built from the children the form already holds.
  if (FProgram->OnGetILUnit) FProgram->OnGetILUnit(FProgram, unit, text);
  if (!text.empty()) {
    // The stored form's bytes, carried one character per byte.
    AnsiString bytes = UnicodeToAnsi(text);
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    TfsXMLDocument doc;
    doc.LoadFromStream(stream);
    // The unit gets no script of its own: its declarations go into s and its statements into the
    // current list, so they run where the uses clause stands.
    BuildProgram(doc.Root(), s, list);
  } else {
    // Expressions of an inlined unit take their source text from the unit's
    // own text, when the program was compiled from source.
    if (fromSource) {
      TfsILParser reader(*FProgram);
      // The unit's text serves only to give expressions their source. Failing to load it is no
      // error; the expressions then stay without it.
      try {
        FSource = SplitLines(reader.LoadUnitText(unit));
      } catch (const Exception&) {
        FSource.clear();
      }
    }
    for (int i = 0; i < xi->Count(); ++i) BuildProgram(xi->Items(i), s, list);
  }
  FUnitName = std::move(savedUnit);
  FSource = std::move(savedSource);
  FSourcePending = savedPending;
}

// ---- statements ----

void TfsILBuilder::BuildChildren(TfsXMLItem* xi, TfsScript* s, TStatementList* list, int from) {
  for (int i = from; i < xi->Count(); ++i) BuildStatement(xi->Items(i), s, list);
}

// pos is kept apart from FErrorPos because building the parts moves FErrorPos on, while the
// statement itself must keep its own position.
void TfsILBuilder::BuildStatement(TfsXMLItem* xi, TfsScript* s, TStatementList* list) {
  TLevel level(*this, true);
  UnicodeString pos;
  ReadPos(xi, pos);
  if (!pos.empty()) FErrorPos = pos;
  // When the level asks for a guard, the guard statement takes this statement's place in the list,
  // and the statement is built inside it.
  if (level.Guarded()) list = list->Add(std::make_unique<TfsStackGuardStmt>(s, FUnitName, pos));
  // The kinds that return are declarations or hold statements that mark
  // their own code lines; the others mark theirs after being built.
  switch (StatementKind(xi->Name)) {
    case skAssign: return BuildAssign(xi, s, list);
    case skCall: BuildCall(xi, s, list, pos); break;
    case skIf: BuildIf(xi, s, list, pos); break;
    case skCase: BuildCase(xi, s, list, pos); break;
    case skFor: BuildFor(xi, s, list, pos); break;
    case skVbFor: BuildVbFor(xi, s, list, pos); break;
    case skCppFor: BuildCppFor(xi, s, list, pos); break;
    case skWhile: BuildWhile(xi, s, list, pos); break;
    case skRepeat: BuildRepeat(xi, s, list, pos); break;
    case skTry: BuildTry(xi, s, list, pos); break;
    case skBreak: list->Add(std::make_unique<TfsBreakStmt>(s, FUnitName, pos)); break;
    case skContinue: list->Add(std::make_unique<TfsContinueStmt>(s, FUnitName, pos)); break;
    case skExit: list->Add(std::make_unique<TfsExitStmt>(s, FUnitName, pos)); break;
    case skReturn: BuildReturn(xi, s, list, pos); break;
    case skWith: return BuildWith(xi, s, list);
    case skDelete: BuildDelete(xi, s, list, pos); break;
    case skCompound: return BuildChildren(xi, s, list);
    case skUses: return BuildUses(xi, s, list);
    case skVar: return DeclareVars(xi, s, list);
    case skConst: return DeclareConst(xi, s);
    case skProcedure: return BuildBody(xi, s, false);
    case skFunction: return BuildBody(xi, s, true);
    case skNone: return;
  }
  // Reached only when the statement was built without an exception.
  AddCodeLine(xi);
}

void TfsILBuilder::BuildCall(TfsXMLItem* xi, TfsScript* s, TStatementList* list, const UnicodeString& pos) {
  // The designator is built first: one that fails leaves no half-made call behind.
  std::unique_ptr<TfsDesignator> d = DoDesignator(Child(xi, 0), s, emNone);
  auto* st = list->Add(std::make_unique<TfsCallStmt>(s, FUnitName, pos));
  st->Designator = std::move(d);
  // A second child is a modificator, which changes the designator's value; a read-only designator
  // is therefore refused here as on the left of an assignment.
  if (xi->Count() > 1) {
    st->Modificator = xi->Items(1)->Prop(u"text");
    if (st->Designator->IsReadOnly()) throw Exception(SLeftCantAssigned);
  }
}

// The if statement is itself the list for its then branch, while the else branch has a list of its
// own. Loops and try statements below hold their main body in the same way.
void TfsILBuilder::BuildIf(TfsXMLItem* xi, TfsScript* s, TStatementList* list, const UnicodeString& pos) {
  auto* st = list->Add(std::make_unique<TfsIfStmt>(s, FUnitName, pos));
  st->Condition = BuildExpression(Child(xi, 0), s);
  for (int i = 1; i < xi->Count(); ++i) {
    TfsXMLItem* c = xi->Items(i);
    if (fsIsElement(c, u"thenstmt")) BuildChildren(c, s, st);
    else if (fsIsElement(c, u"elsestmt")) BuildChildren(c, s, st->ElseStmt.get());
  }
}

void TfsILBuilder::BuildCase(TfsXMLItem* xi, TfsScript* s, TStatementList* list, const UnicodeString& pos) {
  auto* st = list->Add(std::make_unique<TfsCaseStmt>(s, FUnitName, pos));
  st->Condition = BuildExpression(Child(xi, 0), s);
  for (int i = 1; i < xi->Count(); ++i) {
    TfsXMLItem* c = xi->Items(i);
    if (fsIsElement(c, u"caseselector")) {
      // A selector needs exactly a set and a statement; one with another number of children is
      // passed over.
      if (c->Count() != 2) continue;
      Position(c);
      auto* sel = st->Add(std::make_unique<TfsCaseSelector>(s, FUnitName, PosOf(c)));
      sel->SetExpression = BuildSet(c->Items(0), s);
      BuildStatement(c->Items(1), s, sel);
    } else if (i == xi->Count() - 1) {
      // A child that is not a selector counts as the else branch only in the last place.
      BuildStatement(c, s, st->ElseStmt.get());
    }
  }
}

// A loop can count only in a plain variable of kind Integer, Int64, float or Variant. In a
// language without declarations, an unknown name is created by the lookup as a Variant and so
// passes.
TfsCustomVariable* TfsILBuilder::ForVariable(TfsXMLItem* xi, TfsScript* s) {
  TfsXMLItem* v = Child(xi, 0);
  Position(v);
  TfsCustomVariable* var = VariableLookup(s, v->Prop(u"text"));
  auto* tv = dynamic_cast<TfsVariable*>(var);
  if (!tv || !(var->Typ() == fvtInt || var->Typ() == fvtFloat || var->Typ() == fvtVariant || var->Typ() == fvtInt64))
    throw Exception(SForError);
  return var;
}

// Expects the variable, the begin value, an optional "to" or "downto", the end value and an
// optional body. The variable is looked up first, so one that is refused leaves no loop in the
// list.
void TfsILBuilder::BuildFor(TfsXMLItem* xi, TfsScript* s, TStatementList* list, const UnicodeString& pos) {
  TfsCustomVariable* var = ForVariable(xi, s);
  auto* st = list->Add(std::make_unique<TfsForStmt>(s, FUnitName, pos));
  st->Variable = var;
  st->BeginValue = BuildExpression(Child(xi, 1), s);
  TypeCheck(var, st->BeginValue.get());
  int i = 2;
  // Child also proves that index 2 exists, which lets the next test read it directly.
  if (fsIsElement(Child(xi, i), u"downto")) {
    st->Down = true;
    ++i;
  } else if (fsIsElement(xi->Items(i), u"to")) {
    ++i;
  }
  st->EndValue = BuildExpression(Child(xi, i), s);
  TypeCheck(var, st->EndValue.get());
  if (i + 1 < xi->Count()) BuildStatement(xi->Items(i + 1), s, st);
}

void TfsILBuilder::BuildVbFor(TfsXMLItem* xi, TfsScript* s, TStatementList* list, const UnicodeString& pos) {
  TfsCustomVariable* var = ForVariable(xi, s);
  auto* st = list->Add(std::make_unique<TfsVbForStmt>(s, FUnitName, pos));
  st->Variable = var;
  st->BeginValue = BuildExpression(Child(xi, 1), s);
  TypeCheck(var, st->BeginValue.get());
  st->EndValue = BuildExpression(Child(xi, 2), s);
  TypeCheck(var, st->EndValue.get());
  int i = 3;
  // The step is optional and is told from the body by its element name: an "expr" in fourth place
  // is the step, anything else is already the body.
  if (i < xi->Count() && fsIsElement(xi->Items(i), u"expr")) {
    st->Step = BuildExpression(xi->Items(i), s);
    TypeCheck(var, st->Step.get());
    ++i;
  }
  if (i < xi->Count()) BuildStatement(xi->Items(i), s, st);
}

// All four children are required: the start statement, the condition, the step statement and the
// body. The two statements get lists of their own, apart from the body's.
void TfsILBuilder::BuildCppFor(TfsXMLItem* xi, TfsScript* s, TStatementList* list, const UnicodeString& pos) {
  auto* st = list->Add(std::make_unique<TfsCppForStmt>(s, FUnitName, pos));
  BuildStatement(Child(xi, 0), s, st->FirstStmt.get());
  st->Expression = BuildExpression(Child(xi, 1), s);
  BuildStatement(Child(xi, 2), s, st->SecondStmt.get());
  BuildStatement(Child(xi, 3), s, st);
}

void TfsILBuilder::BuildWhile(TfsXMLItem* xi, TfsScript* s, TStatementList* list, const UnicodeString& pos) {
  auto* st = list->Add(std::make_unique<TfsWhileStmt>(s, FUnitName, pos));
  st->Condition = BuildExpression(Child(xi, 0), s);
  if (xi->Count() > 1) BuildStatement(xi->Items(1), s, st);
}

void TfsILBuilder::BuildRepeat(TfsXMLItem* xi, TfsScript* s, TStatementList* list, const UnicodeString& pos) {
  auto* st = list->Add(std::make_unique<TfsRepeatStmt>(s, FUnitName, pos));
  // Read from the end, since the number of body statements varies. With children a, b, expr,
  // inverse the index starts at 3, the mark moves it to 2, and statements 0 and 1 form the body.
  // An empty element leaves -1, which Child refuses.
  int cond = xi->Count() - 1;
  if (cond >= 0 && fsIsElement(xi->Items(cond), u"inverse")) {
    st->InverseCondition = true;
    --cond;
  }
  for (int i = 0; i < cond; ++i) BuildStatement(xi->Items(i), s, st);
  st->Condition = BuildExpression(Child(xi, cond), s);
}

void TfsILBuilder::BuildTry(TfsXMLItem* xi, TfsScript* s, TStatementList* list, const UnicodeString& pos) {
  auto* st = list->Add(std::make_unique<TfsTryStmt>(s, FUnitName, pos));
  for (int i = 0; i < xi->Count(); ++i) {
    TfsXMLItem* c = xi->Items(i);
    if (fsIsElement(c, u"exceptstmt")) {
      st->IsExcept = true;
      BuildChildren(c, s, st->ExceptStmt.get());
    } else if (fsIsElement(c, u"finallystmt")) {
      // The finally part shares the list with the except part; only IsExcept tells the two apart.
      BuildChildren(c, s, st->ExceptStmt.get());
    } else {
      BuildStatement(c, s, st);
    }
  }
}

void TfsILBuilder::BuildReturn(TfsXMLItem* xi, TfsScript* s, TStatementList* list, const UnicodeString& pos) {
  // "return x" is "Result := x" and an exit.
  if (xi->Count() == 1) {
    TfsXMLItem assign;
    assign.Name = u"assignstmt";
    assign.Text = xi->Text;
    TfsXMLItem* d = assign.Add();
    d->Name = u"dsgn";
    TfsXMLItem* node = d->Add();
    node->Name = u"node";
    node->SetProp(u"text", u"Result");
    node->SetProp(u"pos", PosOf(xi->Items(0)));
    d->SetProp(u"pos", PosOf(xi->Items(0)));
    assign.Add()->Assign(xi->Items(0));
    BuildAssign(&assign, s, list);
    // BuildAssign has moved the error position into the value; it returns to the return statement.
    Position(xi);
  }
  list->Add(std::make_unique<TfsExitStmt>(s, FUnitName, pos));
}

// Deleting is built as a call: the designator is made in emFree mode and wrapped in a call
// statement. As in BuildCall, it comes first so that a failure adds nothing to the list.
void TfsILBuilder::BuildDelete(TfsXMLItem* xi, TfsScript* s, TStatementList* list, const UnicodeString& pos) {
  std::unique_ptr<TfsDesignator> d = DoDesignator(Child(xi, 0), s, emFree);
  auto* st = list->Add(std::make_unique<TfsCallStmt>(s, FUnitName, pos));
  st->Designator = std::move(d);
}

void TfsILBuilder::BuildBody(TfsXMLItem* xi, TfsScript* s, bool isFunction) {
  // A routine met only now (the JScript grammar allows one inside a nested
  // statement) is declared on the spot.
  auto it = FDeclared.find(xi);
  TfsProcVariable* p = it != FDeclared.end() ? it->second
                       : isFunction          ? DeclareFunction(xi, s)
                                             : DeclareProcedure(xi, s);
  // The body is built in the routine's own script. There its local variables are declared next to
  // the parameters, and its nested routines are declared before its statements.
  BuildProgram(xi, p->Prog(), p->Prog()->Statement());
}

// Nothing enters the list until both sides are built and checked, so a failing assignment leaves
// no half-filled statement behind.
void TfsILBuilder::BuildAssign(TfsXMLItem* xi, TfsScript* s, TStatementList* list) {
  std::unique_ptr<TfsDesignator> d = DoDesignator(Child(xi, 0), s, emNone);
  UnicodeString op;
  TfsXMLItem* exprItem = Child(xi, 1);
  bool modified = fsIsElement(exprItem, u"modificator");
  if (modified) {
    op = exprItem->Prop(u"text");
    exprItem = Child(xi, 2);
  }
  // Tested before the right side is built, so that the error is reported at the target and not
  // somewhere in the expression.
  if (d->IsReadOnly()) {
    Position(Child(xi, 0));
    throw Exception(SLeftCantAssigned);
  }
  std::unique_ptr<TfsExpression> e = BuildExpression(exprItem, s);
  UnicodeString pos;
  ReadPos(xi, pos);
  if (!pos.empty()) FErrorPos = pos;
  // FErrorPos was set back to the statement just above; otherwise a type mismatch would be
  // reported at the last part of the expression.
  TypeCheck(d.get(), e.get());
  // Without a written modificator the expression is shown its target and may return an operator of
  // its own. That operator picks among the same statement classes; an empty one means a plain
  // assignment.
  if (!modified) op = e->Optimize(d.get());
  std::unique_ptr<TfsAssignmentStmt> made;
  // Only the first character decides, so "+" and "+=" choose the same class.
  switch (op.empty() ? u' ' : op[0]) {
    case u'*': made = std::make_unique<TfsAssignMulStmt>(s, FUnitName, pos); break;
    case u'+': made = std::make_unique<TfsAssignPlusStmt>(s, FUnitName, pos); break;
    case u'-': made = std::make_unique<TfsAssignMinusStmt>(s, FUnitName, pos); break;
    case u'/': made = std::make_unique<TfsAssignDivStmt>(s, FUnitName, pos); break;
    default: made = std::make_unique<TfsAssignmentStmt>(s, FUnitName, pos); break;
  }
  TfsAssignmentStmt* st = list->Add(std::move(made));
  st->Designator = std::move(d);
  st->Expression = std::move(e);
  st->Optimize();
  AddCodeLine(xi);
}

void TfsILBuilder::BuildWith(TfsXMLItem* xi, TfsScript* s, TStatementList* list) {
  if (xi->Count() < 2) throw Exception(u"Invalid intermediate form: with-statement without its body");
  size_t added = 0;
  // Removes exactly the entries this statement added, also when an exception ends it, so that an
  // enclosing with statement keeps its own.
  struct TPop {
    std::vector<std::pair<UnicodeString, TfsWithStmt*>>& List;
    size_t& Added;
    ~TPop() { List.resize(List.size() - Added); }
  } pop{FWithList, added};
  for (int i = 0; i < xi->Count() - 1; ++i) {
    std::unique_ptr<TfsDesignator> d = DoDesignator(xi->Items(i), s, emNone);
    if (d->Typ() != fvtClass && d->Typ() != fvtVariant) throw Exception(SClassRequired);
    UnicodeString name;
    // Takes the first number free both in this script and among the open with statements. A with
    // over two objects in a fresh script makes _WithList_0 and _WithList_1. Those variables stay
    // in the script, so the next with there starts at _WithList_2.
    for (int n = 0;; ++n) {
      name = u"_WithList_" + IntToStr(n);
      bool used = s->FindLocal(name) != nullptr;
      for (const auto& w : FWithList) used = used || AnsiSameText(w.first, name);
      if (!used) break;
    }
    auto* v = new TfsVariable(name, d->Typ(), d->TypeName());
    s->Add(name, v);
    Position(xi);
    auto* st = list->Add(std::make_unique<TfsWithStmt>(s, FUnitName, PosOf(xi)));
    st->Variable = v;
    st->Designator = std::move(d);
    // Entered after its own designator is built; the objects that follow in the same statement,
    // and the body, are built with it in the list.
    FWithList.emplace_back(name, st);
    ++added;
  }
  // The body goes into the same list as the with statements and after them, not inside them, so
  // their variables are set before it runs.
  BuildStatement(xi->Items(xi->Count() - 1), s, list);
  AddCodeLine(xi);
}

// ---- expressions ----

std::unique_ptr<TfsExpression> TfsILBuilder::BuildExpression(TfsXMLItem* xi, TfsScript* s, bool keepSource) {
  TLevel level(*this, true);
  Position(xi);
  auto e = std::make_unique<TfsExpression>(FProgram);
  e->SetSourcePos(FErrorPos);
  TExprShape shape;
  FillExpression(e.get(), xi, s, shape);
  // The shape tells whether the whole sequence was complete. These checks come before Finalize,
  // which must not see an empty expression, a dangling operator or an open bracket.
  if (shape.Operands == 0) {
    Position(xi);
    throw Exception(u"Invalid intermediate form: empty expression");
  }
  if (shape.WantOperand) throw Exception(u"Invalid intermediate form: operator without operand");
  if (shape.Depth != 0) throw Exception(u"Invalid intermediate form: unmatched bracket");
  // Only a build from source has the text to take.
  if (keepSource && (FSourcePending || !FSource.empty())) e->Source = SourceText(xi);
  // Finalize returns the position of a type conflict, or an empty string when the types agree.
  UnicodeString err = e->Finalize();
  if (!err.empty()) {
    FErrorPos = err;
    throw Exception(SIncompatibleTypes);
  }
  if (level.Guarded()) e->GuardStack();
  return e;
}

// The operator and operand sequence is checked as it is added, so that a
// malformed form never reaches the tree: operands and binary operators must
// alternate, unary operators and "(" stand where an operand may, ")" closes
// an open "(".
void TfsILBuilder::FillExpression(TfsExpression* e, TfsXMLItem* xi, TfsScript* s, TExprShape& shape) {
  TLevel level(*this, false);
  auto operand = [&]() {
    if (!shape.WantOperand) throw Exception(u"Invalid intermediate form: operand without operator");
    shape.WantOperand = false;
    ++shape.Operands;
  };
  // For "(a + b) * c" the depth goes to 1 and back to 0, each operand clears WantOperand and each
  // binary operator sets it again. At the end there are 3 operands, depth 0 and no operand wanted,
  // which BuildExpression accepts.
  for (int i = 0; i < xi->Count(); ++i) {
    TfsXMLItem* c = xi->Items(i);
    Position(c);
    e->SetSourcePos(FErrorPos);
    if (fsIsElement(c, u"op")) {
      UnicodeString op;
      ReadProp(c, u"text", op);
      LowerInPlace(op);
      // An operator other than ")" in the last place of its element is left out before the shape
      // is touched, so "a +" is built as "a".
      if (op != u")" && i == xi->Count() - 1) continue;
      // These leave WantOperand set, since an operand must still follow them.
      if (op == u"(" || op == u"not" || op == u"unminus") {
        if (!shape.WantOperand) throw Exception(u"Invalid intermediate form: misplaced operator '" + op + u"'");
        if (op == u"(") ++shape.Depth;
      } else if (op == u")") {
        // A closing bracket must follow an operand, so "()" is refused as well as a bracket that
        // was never opened.
        if (shape.WantOperand || shape.Depth == 0) throw Exception(u"Invalid intermediate form: unmatched bracket");
        --shape.Depth;
      } else if (shape.WantOperand) {
        throw Exception(u"Invalid intermediate form: operator '" + op + u"' without operand");
      } else {
        shape.WantOperand = true;
      }
      e->AddOperator(op);
    } else if (fsIsElement(c, u"number") || fsIsElement(c, u"string")) {
      operand();
      e->AddConst(ParseLiteral(c->Prop(u"text")));
    } else if (fsIsElement(c, u"dsgn")) {
      operand();
      e->AddDesignator(DoDesignator(c, s, emNone));
    } else if (fsIsElement(c, u"set")) {
      operand();
      e->AddSet(BuildSet(c, s));
    } else if (fsIsElement(c, u"new")) {
      operand();
      e->AddDesignator(DoDesignator(Child(c, 0), s, emCreate));
    } else if (fsIsElement(c, u"expr")) {
      // A nested expr feeds the same expression and the same shape and adds no brackets; grouping
      // comes only from explicit bracket operators.
      FillExpression(e, c, s, shape);
    }
  }
}

// The set "1, 3..5" arrives as expr, expr, range, expr and is stored as 1, 3, null, 5; the null
// says that its two neighbours are the ends of a range.
std::unique_ptr<TfsSetExpression> TfsILBuilder::BuildSet(TfsXMLItem* xi, TfsScript* s) {
  auto set = std::make_unique<TfsSetExpression>();
  for (int i = 0; i < xi->Count(); ++i) {
    TfsXMLItem* c = xi->Items(i);
    if (fsIsElement(c, u"expr")) set->Add(BuildExpression(c, s));
    else if (fsIsElement(c, u"range")) set->Add(nullptr);  // the gap of a range
  }
  return set;
}

// Cuts the text of an expression out of the source lines, from its start position up to, but not
// including, the end position in pos1. A position that is missing, unreadable or outside the text
// gives an empty string instead of an error.
UnicodeString TfsILBuilder::SourceText(const TfsXMLItem* xi) {
  if (FSourcePending) {
    const TStringList& lines = FProgram->Lines();
    FSource.reserve(static_cast<size_t>(lines.Count()));
    for (int i = 0; i < lines.Count(); ++i) FSource.push_back(lines.StringRef(i));
    FSourcePending = false;
  }
  if (FSource.empty()) return UnicodeString();
  TfsPoint a, b;
  if (xi->PosLine()) {
    a = TfsPoint{xi->PosColumn(), xi->PosLine()};
  } else {
    UnicodeString from = xi->Prop(u"pos");
    if (from.empty()) return UnicodeString();
    try {
      a = SourcePosToPoint(from);
    } catch (const Exception&) {
      return UnicodeString();
    }
  }
  const UnicodeString to = xi->Prop(u"pos1");
  if (to.empty()) return UnicodeString();
  try {
    b = SourcePosToPoint(to);
  } catch (const Exception&) {
    return UnicodeString();
  }
  const int lines = static_cast<int>(FSource.size());
  if (a.Y < 1 || a.Y > lines || b.Y < 1 || b.Y > lines || b.Y < a.Y) return UnicodeString();
  UnicodeString r;
  for (int y = a.Y; y <= b.Y; ++y) {
    const UnicodeString& line = FSource[y - 1];
    // Columns count from 1. In "x := a+b;" a start column of 6 and an end column of 9 become 5 and
    // 8, which gives "a+b". Over several lines, the first runs to its end and the last begins at
    // 0.
    size_t start = y == a.Y ? static_cast<size_t>(std::max(a.X - 1, 0)) : 0;
    size_t end = y == b.Y ? static_cast<size_t>(std::max(b.X - 1, 0)) : line.size();
    // Columns beyond the end of the line are pulled back to it, and end is kept from falling below
    // start, since the unsigned difference would wrap to a huge length.
    start = std::min(start, line.size());
    end = std::min(std::max(end, start), line.size());
    if (y > a.Y) r += u"\r\n";
    r += line.substr(start, end - start);
  }
  size_t e = r.find_last_not_of(u" \t\r\n");
  return e == UnicodeString::npos ? UnicodeString() : r.substr(0, e + 1);
}

// ---- installation ----

void fsInitBuilder() {
  fsInitEngine();
  // A fresh builder serves each program, so no state passes from one build to the next.
  SetfsProgramBuilder([](TfsScript& script, TfsXMLDocument& il) {
    TfsILBuilder builder(script);
    builder.ParseILScript(il);
  });
  SetfsLateBindingResolver([](TfsScript& program, TfsXMLItem& source) -> std::unique_ptr<TfsDesignator> {
    TfsScript* main = &program;
    // Climbs to the nearest script marked as main program, because the builder adds undeclared
    // names and looks up classes there; without one, the given script takes that part. The
    // designator itself is still resolved from the inner script, so local names are found.
    for (TfsScript* s = &program; s; s = s->Parent())
      if (s->MainProg()) {
        main = s;
        break;
      }
    TfsILBuilder builder(*main);
    // Must be set before the designator is built. ParseILScript is not involved here, so an
    // exception goes straight to the caller.
    builder.SetRunTime(true);
    return builder.DoDesignator(&source, &program, emNone);
  });
}

}  // namespace qd4
