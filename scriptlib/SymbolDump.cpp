/*
 * Builds a temporary script, applies the engine's modules to it one after another and records what
 * each of them changed. After each module the whole symbol table is walked again: a symbol not met
 * before is described in full, while a class met before is checked for a higher member count, and
 * the surplus goes to the current module. The set of seen symbols and the member count per class
 * carry the state from one module to the next. The helpers turn a symbol or a member into a kind
 * and a text and keep the counts in step with the lines.
 */
#include "scriptlib/SymbolDump.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "script/fs_iinterpreter.h"
#include "script/fs_imembers.h"

namespace qd4 {

namespace {

// The type's value is the index, so the names must stay in the order of the enumeration, from
// fvtInt to fvtInt64. A value outside that range gives "?" instead of reading past the array.
const char16_t* KindName(TfsVarType t) {
  static const char16_t* const names[] = {u"fvtInt",    u"fvtBool",        u"fvtFloat", u"fvtChar",
                                          u"fvtString", u"fvtClass",       u"fvtArray", u"fvtVariant",
                                          u"fvtEnum",   u"fvtConstructor", u"fvtInt64"};
  return t >= fvtInt && t <= fvtInt64 ? names[t] : u"?";
}

// Null is tested first so that it shows as a word. Strings get quotes, which tells the text '5'
// from the number 5.
UnicodeString ValueText(const Variant& v) {
  if (v.IsNull()) return u"Null";
  const UnicodeString s = VarToStr(v);
  return v.StringPtr() ? u"'" + s + u"'" : s;
}

// "function Create(...): Constructor" back to the text it was registered as.
UnicodeString ConstructorText(const UnicodeString& syntax) {
  // The two replacements are independent, and text that matches neither passes unchanged.
  // "function Create(AOwner: TComponent): Constructor" loses its tail, then the 8 characters of
  // "function" are swapped, which leaves "constructor Create(AOwner: TComponent)".
  UnicodeString s = syntax;
  const UnicodeString tail = u": Constructor";
  if (s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0)
    s.resize(s.size() - tail.size());
  if (s.starts_with(u"function")) s = u"constructor" + s.substr(8);
  return s;
}

UnicodeString PropertyText(const TfsCustomVariable& p) {
  return u"property " + p.Name() + u": " + p.GetFullTypeName() + (p.IsReadOnly() ? u" ro" : u"");
}

// Parameters appear by type alone, without their names: an Integer index on a String property
// Items reads "property Items[Integer]: String".
UnicodeString IndexedText(const TfsMethodHelper& m) {
  UnicodeString params;
  for (int i = 0; i < m.Count(); ++i) params += (i ? u", " : u"") + m.GetParam(i)->GetFullTypeName();
  return u"property " + m.Name() + u"[" + params + u"]: " + m.GetFullTypeName() + (m.IsReadOnly() ? u" ro" : u"");
}

void AddMember(TfsModuleSymbols& out, const TfsClassVariable& c, TfsCustomHelper* m) {
  UnicodeString kind, text;
  if (auto* method = dynamic_cast<TfsMethodHelper*>(m)) {
    // Indexed properties are method helpers too, so IndexMethod has to be tested before the helper
    // is taken for a constructor or a method.
    if (method->IndexMethod) {
      kind = c.DefProperty == m ? u"default property" : u"indexed property";
      text = IndexedText(*method);
    } else if (method->Typ() == fvtConstructor) {
      kind = u"constructor";
      text = ConstructorText(method->Syntax);
    } else {
      kind = u"method";
      text = method->Syntax;
    }
  } else if (auto* prop = dynamic_cast<TfsPropertyHelper*>(m)) {
    kind = prop->IsPublished ? u"published property" : u"property";
    text = PropertyText(*prop);
  } else if (auto* ev = dynamic_cast<TfsEventHelper*>(m)) {
    kind = u"event";
    text = u"event " + m->Name();
    out.Adapters.insert(reinterpret_cast<const void*>(ev->Event));
    // The count is set to the size of the set, not incremented: three events that share one
    // adapter leave it at 1.
    out.Counts[u"event adapter"] = int(out.Adapters.size());
  } else {
    kind = u"member";
    text = m->Name();
  }
  out.Lines.push_back({1, kind, text});
  ++out.Counts[kind];
}

// The top-level symbols of s, in sorted order.
std::vector<TfsCustomVariable*> Symbols(TfsScript& s) {
  std::vector<TfsCustomVariable*> r;
  for (int i = 0; i < s.Count(); ++i)
    if (TfsCustomVariable* v = s.GetItem(i)) r.push_back(v);
  return r;
}

// The order of the tests matters. A class writes its own line, with its members below it, and
// returns early. Enumeration members are read-only as well, so they must be caught before the
// constants, or they would be listed as "const".
void Describe(TfsModuleSymbols& out, const std::vector<TfsCustomVariable*>& all, TfsCustomVariable* v) {
  UnicodeString kind, text;
  if (auto* c = dynamic_cast<TfsClassVariable*>(v)) {
    out.Lines.push_back({0, u"class", c->Name() + (c->Ancestor.empty() ? UnicodeString() : u": " + c->Ancestor)});
    ++out.Counts[u"class"];
    for (int i = 0; i < c->MembersCount(); ++i) AddMember(out, *c, c->GetMembers(i));
    return;
  }
  if (auto* m = dynamic_cast<TfsMethodHelper*>(v)) {
    kind = u"function";
    text = m->Syntax;
    // A function with a category is counted twice, once under "function" at the end and once here,
    // for example under "function Zip".
    if (!m->Category.empty()) ++out.Counts[u"function " + m->Category];
  } else if (dynamic_cast<TfsTypeVariable*>(v)) {
    kind = u"type";
    text = v->Name() + u": " + KindName(v->Typ());
  } else if (dynamic_cast<TfsArrayHelper*>(v) || dynamic_cast<TfsStringHelper*>(v)) {
    kind = u"helper";
    text = v->Name();
  } else if (v->Typ() == fvtEnum && v->Name() == v->TypeName() && !v->IsReadOnly()) {
    // An enumeration set's members count from 1, a plain one's from 0.
    bool set = true;
    // The whole table is searched because members sort by their own names and may stand far from
    // their type. One member with value 0, as in 0, 1, 2, makes a plain enumeration; 1, 2, 4
    // leaves it a set, and so does a type without members.
    for (TfsCustomVariable* e : all)
      if (e != v && e->Typ() == fvtEnum && e->IsReadOnly() && e->TypeName() == v->Name() && e->GetValue() == Variant(0))
        set = false;
    kind = set ? u"enumset" : u"enum";
    text = v->Name();
  } else if (v->Typ() == fvtEnum && v->IsReadOnly()) {
    kind = u"enum member";
    text = v->Name() + u": " + v->TypeName() + u" = " + ValueText(v->GetValue());
  } else if (v->IsReadOnly()) {
    kind = u"const";
    text = v->Name() + u": " + v->TypeName() + u" = " + ValueText(v->GetValue());
  } else {
    kind = u"variable";
    text = v->Name() + u": " + v->TypeName() + u" = " + ValueText(v->GetValue());
  }
  out.Lines.push_back({0, kind, text});
  ++out.Counts[kind];
}

}  // namespace

std::vector<TfsModuleSymbols> fsDumpSymbols() {
  std::vector<TfsModuleSymbols> result;
  // One script serves the whole run, so symbol pointers stay comparable between modules. It goes
  // away on return, while the lines keep their own copies of the texts.
  auto s = std::make_unique<TfsScript>(nullptr);
  std::unordered_set<TfsCustomVariable*> seen;
  std::unordered_map<TfsClassVariable*, int> members;
  for (const TfsLibraryModule& m : fsLibraryModules()) {
    s->SetAddedBy(fsRTTIMark);
    // The factory call comes first and does the registering, as a module's constructor adds its
    // symbols to the script. The mark is therefore set before this line and taken off right after
    // it.
    s->Add(UnicodeString(), m.Class(s.get()));
    s->SetAddedBy(nullptr);
    TfsModuleSymbols out{m, {}, {}, {}};
    const std::vector<TfsCustomVariable*> all = Symbols(*s);
    for (TfsCustomVariable* v : all) {
      auto* c = dynamic_cast<TfsClassVariable*>(v);
      if (seen.insert(v).second) {
        Describe(out, all, v);
      } else if (c && c->MembersCount() > members[c]) {
        out.Lines.push_back({0, u"class extended", c->Name()});
        ++out.Counts[u"class extended"];
        // New members stand behind the old ones, so the old count is the first new index: a class
        // that grew from 12 to 15 members yields 12, 13 and 14.
        for (int i = members[c]; i < c->MembersCount(); ++i) AddMember(out, *c, c->GetMembers(i));
      }
      // The count is stored for newly described classes too; otherwise the next module would be
      // credited with their members again.
      if (c) members[c] = c->MembersCount();
    }
    result.push_back(std::move(out));
  }
  return result;
}

}  // namespace qd4
