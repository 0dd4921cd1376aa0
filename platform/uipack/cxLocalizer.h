// TcxLocalizer and the pack's resource strings: the texts the pack shows
// (validation errors and the like) by resource-string name, in English by
// default and in the language a localizer selects.
//
// A localizer file is text (ANSI, or UTF-8/UTF-16 with a byte-order mark) of
// ini sections, one per language: the section name is the language's, an
// optional key "Name" its display name, and every other key a resource
// string's name with its translation:
//   [Russian]
//   cxSEditValidateErrorText=Неверное значение
// Language 0 is the pack's own English; the file's languages follow from 1
// in file order.  Selecting a language puts its texts in place of the
// English for the whole process; a name the language lacks keeps English.
// Main thread only.
#pragma once

#include <vector>

#include "platform/classes/Component.h"
#include "platform/classes/Streams.h"

namespace qd4 {

class TcxLocalizer : public TComponent {
  QD4_DECLARE_CLASS(TcxLocalizer, TComponent)

 public:
  using TComponent::TComponent;
  ~TcxLocalizer() override;

  // Replaces the languages with those of the file text at Stream's position;
  // the selection goes back to 0 (English).
  void LoadFromStream(TStream& Stream);
  void LoadFromFile(const UnicodeString& FileName);
  // Languages with English: 1 + those loaded.
  int LanguageCount() const { return 1 + static_cast<int>(FLanguages.size()); }
  // "English" for 0; the Name key or section name of a loaded language.
  UnicodeString LanguageName(int Index) const;
  int LanguageIndex() const { return FLanguageIndex; }
  // Puts language Index's texts in place; an index out of range raises
  // EListError.  Freeing the localizer that selected a language restores
  // English.
  void SetLanguageIndex(int Index);

 private:
  struct TLanguage {
    UnicodeString Name;
    std::vector<std::pair<UnicodeString, UnicodeString>> Strings;
  };
  std::vector<TLanguage> FLanguages;
  int FLanguageIndex = 0;
};

// The text of a resource string: the selected language's, else Default.
UnicodeString cxGetResourceString(const UnicodeString& Name, const UnicodeString& Default);

// The names of the pack's resource strings.
inline constexpr char16_t cxSEditValidateErrorText[] = u"cxSEditValidateErrorText";

}  // namespace qd4
