#include "script/fs_langs.h"

#include <vector>

#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {

namespace {

struct TLanguageEntry {
  UnicodeString Name;
  UnicodeString Grammar;
};

std::vector<TLanguageEntry>& Registry() {
  static std::vector<TLanguageEntry> list;
  return list;
}

}  // namespace

void RegisterScriptLanguage(const UnicodeString& name, const UnicodeString& grammar) {
  for (auto& e : Registry())
    if (AnsiSameText(e.Name, name)) {
      e.Name = name;
      e.Grammar = grammar;
      return;
    }
  Registry().push_back({name, grammar});
}

UnicodeString GetLanguageGrammar(const UnicodeString& name) {
  for (const auto& e : Registry())
    if (AnsiSameText(e.Name, name)) return e.Grammar;
  throw Exception(u"Language '" + name + u"' not found");
}

void GetScriptLanguageList(TStrings& list) {
  list.Clear();
  for (const auto& e : Registry())
    if (e.Name.empty() || e.Name[0] != u'@') list.Add(e.Name);
}

QD4_IMPLEMENT_CLASS(TfsPascal, TComponent) {}
QD4_IMPLEMENT_CLASS(TfsCPP, TComponent) {}
QD4_IMPLEMENT_CLASS(TfsJScript, TComponent) {}
QD4_IMPLEMENT_CLASS(TfsBasic, TComponent) {}

void fsRegisterBuiltinLanguages() {
  RegisterScriptLanguage(u"PascalScript", Utf8ToUnicode(kfsGrammar_pascal));
  RegisterScriptLanguage(u"C++Script", Utf8ToUnicode(kfsGrammar_cpp));
  RegisterScriptLanguage(u"JScript", Utf8ToUnicode(kfsGrammar_jscript));
  RegisterScriptLanguage(u"BasicScript", Utf8ToUnicode(kfsGrammar_basic));
  RegisterClasses({TfsPascal::StaticClass(), TfsCPP::StaticClass(), TfsJScript::StaticClass(), TfsBasic::StaticClass()});
}

}  // namespace qd4
