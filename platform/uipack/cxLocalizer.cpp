/*
 * Loads languages from ini text, one per section, and publishes the chosen one's texts for the
 * whole program. LoadFromStream fills FLanguages, SetLanguageIndex copies one entry into the
 * shared Selected() table, and cxGetResourceString looks names up there. Index 0 is the built-in
 * English, which has no texts, so lookups then give the caller's default unless another localizer
 * has a selection.
 */
#include "platform/uipack/cxLocalizer.h"

#include <map>

#include "platform/classes/IniFiles.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

namespace {

// The selected language's texts by upper-cased name, and who selected them.
struct TSelected {
  std::map<UnicodeString, UnicodeString> Texts;
  const TcxLocalizer* Owner = nullptr;
};

TSelected& Selected() {
  static TSelected s;
  return s;
}

}  // namespace

QD4_IMPLEMENT_CLASS(TcxLocalizer, TComponent) {}

TcxLocalizer::~TcxLocalizer() {
  // Only the localizer that made the current selection may clear it; destroying another one leaves
  // the texts alone.
  if (Selected().Owner == this) {
    Selected().Texts.clear();
    Selected().Owner = nullptr;
  }
}

void TcxLocalizer::LoadFromStream(TStream& Stream) {
  TStringList lines;
  lines.LoadFromStream(Stream);
  TMemIniFile ini{UnicodeString()};
  ini.SetStrings(lines);
  TStringList sections;
  ini.ReadSections(sections);
  std::vector<TLanguage> languages;
  for (int i = 0; i < sections.Count(); ++i) {
    TLanguage l;
    const UnicodeString section = sections.Strings(i);
    l.Name = ini.ReadString(section, u"Name", section);
    TStringList values;
    ini.ReadSectionValues(section, values);
    for (int k = 0; k < values.Count(); ++k) {
      const UnicodeString name = values.Names(k);
      // "Name" is the language's caption, already read above, so it must not become a text.
      if (name.empty() || SameText(name, u"Name")) continue;
      l.Strings.emplace_back(name, values.ValueFromIndex(k));
    }
    languages.push_back(std::move(l));
  }
  // The old list is replaced only after all sections are parsed, so an exception before this keeps
  // the previous languages. The index then goes back to 0, as the old one could point past the new
  // list.
  FLanguages = std::move(languages);
  SetLanguageIndex(0);
}

void TcxLocalizer::LoadFromFile(const UnicodeString& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

UnicodeString TcxLocalizer::LanguageName(int Index) const {
  if (Index < 0 || Index >= LanguageCount()) throw EListError(u"List index out of bounds (" + IntToStr(Index) + u")");
  // FLanguages leaves English out, so index 1 is FLanguages[0].
  return Index == 0 ? UnicodeString(u"English") : FLanguages[static_cast<size_t>(Index - 1)].Name;
}

void TcxLocalizer::SetLanguageIndex(int Index) {
  if (Index < 0 || Index >= LanguageCount()) throw EListError(u"List index out of bounds (" + IntToStr(Index) + u")");
  FLanguageIndex = Index;
  TSelected& s = Selected();
  // English is no selection: another localizer's choice stays.
  if (Index == 0) {
    if (s.Owner == this) {
      s.Texts.clear();
      s.Owner = nullptr;
    }
    return;
  }
  s.Texts.clear();
  // Keys are upper-cased here and in the lookup, which makes names case-insensitive; of "Ok" and
  // "OK" the later one wins.
  for (const auto& [name, text] : FLanguages[static_cast<size_t>(Index - 1)].Strings) s.Texts[UpperCase(name)] = text;
  s.Owner = this;
}

UnicodeString cxGetResourceString(const UnicodeString& Name, const UnicodeString& Default) {
  const TSelected& s = Selected();
  auto it = s.Texts.find(UpperCase(Name));
  return it == s.Texts.end() ? Default : it->second;
}

}  // namespace qd4
