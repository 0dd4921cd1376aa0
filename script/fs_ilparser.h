// TfsILParser: translates script source into the intermediate form.
//
// The translator has no code per language: it walks the selected grammar's
// rules from `program` down, asks the tokenizer for the tokens the rules
// name, backtracks by position when an alternative fails, and writes one
// output line per emitted element.  Units named in a uses clause are
// translated by a nested translator and inlined.  The outcome is either the
// document in ILScript() or an error message with a "line:column" position,
// left in the program (compile errors are never thrown).
//
// Grammar elements and attributes (see script/grammars/*.xml):
//   char keyword ident number string frstring eol   token kinds
//   sequence switch optionalswitch loop optionalloop optional
//   any other name: a reference to the rule of that name
//   text: the token must equal it (loops: the separator); node: wrap the
//   output in an element; add/addtext: emit a childless element with the
//   token (or the text); err: key of the message recorded on failure;
//   term/skip: let a loop drop a pending error; skip="0" on char: no blank
//   skipping before it.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/rtl/UString.h"
#include "script/fs_parser.h"
#include "script/fs_xml.h"

namespace qd4 {

// What translation reads from and reports to the script program it serves.
class TfsILProgram {
 public:
  virtual ~TfsILProgram() = default;
  virtual UnicodeString ErrorMsg() const = 0;
  virtual void SetErrorMsg(const UnicodeString& value) = 0;
  virtual UnicodeString ErrorPos() const = 0;
  virtual void SetErrorPos(const UnicodeString& value) = 0;
  virtual UnicodeString ErrorUnit() const = 0;
  virtual void SetErrorUnit(const UnicodeString& value) = 0;
  // Characters 128 to 255 count as identifier characters.
  virtual bool ExtendedCharset() const = 0;
  // Folders searched for included units, in order; an empty entry stands
  // for the unit name as given.
  virtual std::vector<UnicodeString> IncludePath() const = 0;
  // The unit handler: true when the program has one (text is then its
  // answer, possibly empty); false lets the translator search IncludePath.
  virtual bool GetUnit(const UnicodeString& unitName, UnicodeString& unitText) = 0;
};

class TfsILParser {
 public:
  // program must outlive the translator.
  explicit TfsILParser(TfsILProgram& program);
  ~TfsILParser();
  TfsILParser(const TfsILParser&) = delete;
  TfsILParser& operator=(const TfsILParser&) = delete;

  // Configures the tokenizer and loads the grammar of the language.  Raises
  // Exception "Language '%s' not found", or "Invalid file format" for a
  // grammar that is not well formed.  Never resets CaseSensitive,
  // CommentLine2 or the need-declared-variables switch.
  void SelectLanguage(const UnicodeString& langName);

  // Translates text (lines joined with CR LF).  True on success, the form is
  // then in ILScript().  Always sets the program's ErrorMsg and ErrorPos to
  // the outcome (both empty after a success).  Raises Exception "Invalid
  // language definition" for a reference to a missing rule, the language
  // error for an unknown "#language" directive and the file-open error for a
  // unit file that does not exist.
  bool MakeILScript(const UnicodeString& text);

  TfsXMLDocument& ILScript() { return FILScript; }
  TfsParser& Parser() { return FParser; }
  TfsILProgram& Program() { return FProgram; }
  const UnicodeString& LangName() const { return FLangName; }
  bool NeedDeclareVars() const { return FNeedDeclareVars; }

  // The unit being translated; empty for the main text.
  UnicodeString FUnitName;
  // A unit's text: the program's unit handler's answer, else the first file
  // of that name along IncludePath.  Raises the file-open error when none exists.
  UnicodeString LoadUnitText(const UnicodeString& name);

  // Units already included (compared without regard to case).
  std::vector<UnicodeString> FUsesList;

 private:
  struct TElement;
  struct TLine;
  // A child of a grammar element by name; the grammar is shared and only
  // read, so a missing one is an empty element of the translator's own.
  TfsXMLItem* Part(TfsXMLItem* e, const UnicodeString& name);
  TElement& Info(TfsXMLItem* e);
  void PrepareKids(TElement& info);
  bool Walk(TElement& start);
  bool WalkElement(TElement& info);
  bool ReadToken(const TElement& info, UnicodeStringView& token, UnicodeString& owned);
  UnicodeStringView WordAt(int pos);
  void SkipSpaces();
  TElement* GuardOf(TElement& e);
  void ResolveRule(TElement& e);
  bool GuardPasses(const TElement& g);
  bool CannotStart(TElement& e);
  void EmitAdd(const TElement& info, UnicodeStringView token);
  TLine& AddLine(unsigned char type, const UnicodeString* name);
  bool WalkLoop(TElement& info, int p0);
  bool WalkSwitch(TElement& info);
  void BuildSwitchTable(TElement& info);
  uint64_t SwitchCandidates(const TElement& info, int p);
  char16_t CharAt(int p, bool skip);
  void RecordError(const TElement& info, int p0);
  void EmitNode(const TElement& info, bool success, int p0, size_t n0);
  void IncludeUnits(size_t n0);
  // The unit's document, null when it has no text or fails to translate.
  std::unique_ptr<TfsXMLItem> IncludeUnit(const UnicodeString& name, bool& roundTrip);
  void BuildDocument();
  void BuildDocumentFromText();

  TfsILProgram& FProgram;
  std::shared_ptr<const TfsXMLDocument> FGrammar;
  TfsXMLItem* FRoot = nullptr;
  TfsParser FParser;
  UnicodeString FLangName;
  bool FNeedDeclareVars = true;
  TfsXMLDocument FILScript;

  // Per grammar element, cached on first visit.
  std::vector<std::unique_ptr<TElement>> FElements;
  std::vector<TElement*> FElementByOrdinal;                     // by the element's Data
  std::unordered_map<const TfsXMLItem*, TElement*> FElementOf;  // elements without one
  std::vector<std::unique_ptr<TfsXMLItem>> FMissingParts;

  // State of one MakeILScript call.
  std::vector<TLine> FLines;
  // False once an element name or text would not read back unchanged from
  // the stored form; the document is then read from that text, as stored.
  bool FRoundTrip = true;
  // The walk recurses once per grammar level of the source; past this address
  // the translation stops with an error instead of overflowing the stack.
  const char* FStackLimit = nullptr;
  UnicodeString FErrorMsg;
  UnicodeString FErrorPos;
  bool FTermError = false;
  // Text of the token just read when it is not a view of the source; used
  // before the walk reads the next one.
  UnicodeString FToken;
  // Where an element's attribute text is put together.
  UnicodeString FScratch;
  // The word read at FWordPos (0: none yet): its start and length, and the
  // position behind it.
  int FWordPos = 0, FWordStart = 0, FWordLength = 0, FWordEnd = 0;
  // Whether that word is a keyword (-1: not asked yet).
  int FWordKeyword = -1;
  // Where SkipSpaces last started (0: not yet) and where it stopped.
  int FSkipFrom = 0, FSkipTo = 0;
  // The last guard asked for, where, and its answer.
  const TElement* FGuardMemo = nullptr;
  int FGuardMemoPos = 0;
  bool FGuardMemoOk = false;
};

}  // namespace qd4
