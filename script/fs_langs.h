// The script language registry: grammar texts keyed by language name.
//
// Each language is a grammar (an XML text, see fs_ilparser.h for how the
// translator walks it).  Registering under a new name adds a language,
// under an existing one replaces it.  It is filled at start-up, before any
// script runs; reads may come from several threads.  A built-in grammar is
// kept as its compiled-in UTF-8 text and turned into UTF-16 only when that
// text is first asked for, so starting costs nothing per language.
#pragma once

#include <memory>

#include "platform/classes/Component.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/UString.h"
#include "script/fs_xml.h"

namespace qd4 {

// Replaces the entry of that name (compared without regard to case) or
// appends a new one.
void RegisterScriptLanguage(const UnicodeString& name, const UnicodeString& grammar);
// The grammar text; raises Exception "Language '%s' not found".
UnicodeString GetLanguageGrammar(const UnicodeString& name);
// The grammar as a document (the one parsing the text of GetLanguageGrammar
// gives), parsed at the first call and shared until the language is
// registered again; a built-in one is read from its UTF-8 text directly.
// Raises as GetLanguageGrammar, or "Invalid file format" for a bad grammar.
// Each element's Data holds its ordinal in the document (1, 2, ...), for
// readers that keep facts per element.
std::shared_ptr<const TfsXMLDocument> GetLanguageDocument(const UnicodeString& name);
// Clears doc and copies the grammar document into it.
void LoadLanguageGrammar(const UnicodeString& name, TfsXMLDocument& doc);
// Clears list, then adds the names in registry order, without those that
// begin with "@" (hidden from language pickers but still usable by name).
void GetScriptLanguageList(TStrings& list);

class TfsParser;

// Sets Parser up from the parser section of a grammar document's root (its
// keywords, comment markers, string quotes, hexadecimal prefix, identifier
// characters, case sensitivity, line handling); a grammar without the
// section leaves the parser's defaults.  Answers false when the grammar
// lets variables go undeclared ("declarevars" 0).
bool fsSetupParser(const TfsXMLItem& Root, TfsParser& Parser);

// Registers the four built-in grammars, in the order PascalScript,
// C++Script, JScript, BasicScript, and the classes below.  Called once at
// start-up; calling it again restores the built-in texts.
void fsRegisterBuiltinLanguages();

// Empty components that make a language available on a form designer's
// palette; the engine itself never uses them.
class TfsPascal : public TComponent {
  QD4_DECLARE_CLASS(TfsPascal, TComponent)
 public:
  using TComponent::TComponent;
};
class TfsCPP : public TComponent {
  QD4_DECLARE_CLASS(TfsCPP, TComponent)
 public:
  using TComponent::TComponent;
};
class TfsJScript : public TComponent {
  QD4_DECLARE_CLASS(TfsJScript, TComponent)
 public:
  using TComponent::TComponent;
};
class TfsBasic : public TComponent {
  QD4_DECLARE_CLASS(TfsBasic, TComponent)
 public:
  using TComponent::TComponent;
};

// The built-in grammar texts as compiled into the library (UTF-8).
extern const char kfsGrammar_pascal[];
extern const char kfsGrammar_cpp[];
extern const char kfsGrammar_jscript[];
extern const char kfsGrammar_basic[];

}  // namespace qd4
