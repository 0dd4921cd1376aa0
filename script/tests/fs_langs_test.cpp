/*
 * Checks the registry of script languages and the four grammars that come with it. Expected facts
 * about each grammar are kept as space-separated word lists and compared with the XML document
 * parsed from the grammar's text. Further tests cover error messages that vary by language,
 * replacing and hiding entries, and loading a grammar directly instead of through its text. The
 * registry is shared by the whole process, so each test starts by registering the built-in
 * languages, and a test that replaced one registers them again at its end.
 */
#include "script/fs_langs.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/classes/Streams.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/Exceptions.h"
#include "script/fs_xml.h"

namespace qd4 {
namespace {

// Splits at spaces and skips empty pieces. An empty string gives an empty list, which is how a
// grammar without type names is expected.
std::vector<UnicodeString> Words(const char16_t* s) {
  std::vector<UnicodeString> r;
  UnicodeString w;
  for (const char16_t* p = s;; ++p) {
    // The terminating zero is handled like a space, so the last word is stored before the loop
    // ends.
    if (*p == u' ' || *p == 0) {
      if (!w.empty()) r.push_back(w);
      w.clear();
      if (*p == 0) break;
    } else {
      w += *p;
    }
  }
  return r;
}

// Goes the long way through the grammar's text, encoded as UTF-8 and parsed from a stream.
// LoadLanguageGrammar is later compared against this route.
void LoadGrammar(const UnicodeString& lang, TfsXMLDocument& doc) {
  std::string bytes = UnicodeToUtf8(GetLanguageGrammar(lang));
  TStringStream s(AnsiString(bytes.data(), bytes.size()));
  doc.LoadFromStream(s);
}

struct TGrammarFacts {
  const char16_t* Name;
  const char16_t* Settings;  // parser children in document order, keywords and errors excluded
  const char16_t* Keywords;
  // The gaps count as well: C++Script has no 15 and 16, and JScript has no 13, 15 and 16. A
  // message added to a grammar must be added here too.
  const char16_t* Errors;  // keys that the grammar defines
  // Maps the language's own type names to those of the engine, such as int=integer. The name on
  // the left is the element, the one on the right its type attribute.
  const char16_t* Types;   // name=type pairs
  const char16_t* Rules;
};

// The rows stand in the order in which the languages are listed, because the first loop of the
// test compares them by index. Within a row the word order matters too, since whole lists are
// compared.
const TGrammarFacts kGrammars[] = {
    {u"PascalScript", u"commentline1=// commentblock1={,} commentblock2=(*,*) stringquotes=' hexsequence=$",
     u"and array begin break case const continue div do downto else end except exit finally for function goto if "
     u"in is label mod not of or procedure program repeat shl shr then to try until uses var while with xor",
     u"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20", u"",
     u"empty program usesclause block declsection constsection constantdecl varsection varlist typeident array "
     u"arraydim initvalue expression simpleexpression term factor setconstructor setnode relop addop mulop "
     u"designator exprlist statement stmtlist simplestatement assignstmt callstmt structstmt compoundstmt "
     u"conditionalstmt ifstmt casestmt caseselector loopstmt repeatstmt whilestmt forstmt trystmt withstmt "
     u"proceduredeclsection proceduredecl procedureheading functiondecl functionheading formalparameters "
     u"formalparam"},
    {u"C++Script",
     u"commentline1=// commentblock1=/*,*/ commentblock2=/*,*/ stringquotes=\" hexsequence=0x specstrchar=1 "
     u"casesensitive=1",
     u"break case continue define default delete do else except finally for in is if new return switch try while",
     u"1 2 3 4 5 6 7 8 9 10 11 12 13 14 17 18 19 20",
     u"int=integer long=integer void=integer bool=boolean float=extended",
     u"empty program usesclause declsection constsection constantdecl varstmt array arraydim initvalue expression "
     u"simpleexpression term factor setconstructor setnode newoperator relop addop mulop designator exprlist "
     u"statement emptystmt stmtlist simplestatement deletestmt assignstmt callstmt returnstmt structstmt "
     u"compoundstmt conditionalstmt ifstmt casestmt caseselector loopstmt repeatstmt whilestmt forstmt "
     u"forcompoundstmt forstmtitem trystmt functiondecl functionheading formalparameters formalparam"},
    {u"JScript",
     u"commentline1=// commentblock1=/*,*/ commentblock2=/*,*/ stringquotes=\" hexsequence=0x specstrchar=1 "
     u"declarevars=0",
     u"break case continue default delete do else except finally for function import in is if new return switch "
     u"try var while with",
     u"1 2 3 4 5 6 7 8 9 10 11 12 14 17 18 19 20", u"",
     u"empty program statements block importstmt varstmt vardecl array arraydim initvalue expression "
     u"simpleexpression term factor setconstructor setnode newoperator relop addop mulop designator exprlist "
     u"statement breakstmt continuestmt deletestmt assignstmt callstmt returnstmt ifstmt switchstmt caseselector "
     u"dowhilestmt whilestmt forstmt forstmtitem trystmt functionstmt functionheading formalparameters "
     u"formalparam withstmt"},
    {u"BasicScript",
     u"commentline1=' commentline2=rem commentblock1=/\\,/\\ commentblock2=/\\,/\\ stringquotes=\" "
     u"hexsequence=0x declarevars=0 skipeol=0 skipchar=_",
     u"addressof and as byref byval case catch delete dim do else elseif end endif exit finally for function if "
     u"imports is loop mod new next not or rem return select set step sub then to try wend while with xor",
     u"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28", u"decimal=extended",
     u"empty program statements statementlist importstmt dimstmt vardecl asclause array arraydim initvalue "
     u"expression simpleexpression term factor setconstructor setnode newoperator relop addop mulop designator "
     u"exprlist statement breakstmt continuestmt exitstmt deletestmt setstmt assignstmt callstmt returnstmt "
     u"ifstmt thenstmt elseifstmt elsestmt casestmt caseselector dostmt whilestmt forstmt trystmt withstmt "
     u"procstmt funcstmt formalparameters formalparam"},
};

// Messages by key; the ones that differ per language are checked below.
const std::pair<int, const char*> kCommonErrors[] = {
    {1, "Identifier expected"}, {2, "Expression expected"}, {4, "':' expected"},  {5, "';' expected"},
    {6, "'.' expected"},        {7, "')' expected"},        {8, "']' expected"},  {9, "'=' expected"},
    {18, "'[' expected"},       {19, "'..' expected"},      {20, "'>' expected"},
};

TEST(FsLangs, BuiltinGrammarsMatchTheirDefinition) {
  fsRegisterBuiltinLanguages();
  TStringList names;
  // GetScriptLanguageList has to clear the list first. If it only appended, this entry would hold
  // position 0 and the comparison with PascalScript would fail.
  names.Add(u"stale");
  GetScriptLanguageList(names);
  // Only the first four places are fixed, so further languages may follow them. The check also
  // keeps the loop below within the list.
  ASSERT_GE(names.Count(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(names.Strings(i), kGrammars[i].Name);

  for (const auto& g : kGrammars) {
    // Names the grammar in each failure, as all four run through the same lines.
    SCOPED_TRACE(UnicodeToUtf8(g.Name));
    TfsXMLDocument doc;
    LoadGrammar(g.Name, doc);
    TfsXMLItem* root = doc.Root();
    EXPECT_EQ(root->Name, u"language");
    EXPECT_EQ(root->Prop(u"text"), g.Name);
    // The parser and types elements must both exist before they are read by index.
    ASSERT_GE(root->Count(), 2);
    EXPECT_EQ(root->Items(0)->Name, u"parser");
    EXPECT_EQ(root->Items(1)->Name, u"types");

    TfsXMLItem* parser = root->Items(0);
    std::vector<UnicodeString> settings;
    for (int i = 0; i < parser->Count(); ++i) {
      TfsXMLItem* s = parser->Items(i);
      // keywords and errors are containers with children of their own and are compared separately
      // below. The rest are plain name and text pairs.
      if (s->Name != u"keywords" && s->Name != u"errors") settings.push_back(s->Name + u"=" + s->Prop(u"text"));
    }
    EXPECT_EQ(settings, Words(g.Settings));

    std::vector<UnicodeString> keywords;
    TfsXMLItem* kw = parser->FindItem(u"keywords");
    for (int i = 0; i < kw->Count(); ++i) keywords.push_back(kw->Items(i)->Name);
    EXPECT_EQ(keywords, Words(g.Keywords));

    TfsXMLItem* errors = parser->FindItem(u"errors");
    std::vector<UnicodeString> keys;
    // Cuts off the prefix "err", so that err12 is compared as 12.
    for (int i = 0; i < errors->Count(); ++i) keys.push_back(errors->Items(i)->Name.substr(3));
    EXPECT_EQ(keys, Words(g.Errors));
    // These keys occur in the error list of all four grammars, so each lookup should find an
    // element. Keys such as 3 or 10 are absent from the common list because their text depends on
    // the language.
    for (const auto& [key, msg] : kCommonErrors)
      EXPECT_EQ(errors->FindItem(u"err" + AsciiToUnicode(std::to_string(key)))->Prop(u"text"), U8(msg));

    std::vector<UnicodeString> types;
    TfsXMLItem* t = root->Items(1);
    for (int i = 0; i < t->Count(); ++i) types.push_back(t->Items(i)->Name + u"=" + t->Items(i)->Prop(u"type"));
    EXPECT_EQ(types, Words(g.Types));

    std::vector<UnicodeString> rules;
    // The first two children are parser and types. From index 2 on, each child of the root is a
    // rule.
    for (int i = 2; i < root->Count(); ++i) rules.push_back(root->Items(i)->Name);
    EXPECT_EQ(rules, Words(g.Rules));

    // Every element that is no element kind names an existing rule.
    static const std::set<UnicodeString> kinds = {
        u"char",     u"keyword", u"ident",          u"number", u"string",       u"frstring", u"eol",
        u"sequence", u"switch",  u"optionalswitch", u"loop",   u"optionalloop", u"optional"};
    // The vector above keeps the order for the comparison, and the set serves the lookups by name
    // in the walk below.
    std::set<UnicodeString> ruleSet(rules.begin(), rules.end());
    // A list of pending elements replaces recursion. It starts with the rules, and every child met
    // is added, so nested elements are reached at any depth. A reference to another rule is just a
    // name and isn't followed, so rules that refer to each other can't make the walk endless.
    std::vector<TfsXMLItem*> work;
    for (int i = 2; i < root->Count(); ++i) work.push_back(root->Items(i));
    while (!work.empty()) {
      TfsXMLItem* e = work.back();
      work.pop_back();
      for (int i = 0; i < e->Count(); ++i) {
        TfsXMLItem* c = e->Items(i);
        // A name such as expression inside a rule is a reference and must be defined in the same
        // grammar. A misspelt one would otherwise go unnoticed by the list comparisons, which look
        // only at the rule names themselves.
        if (!kinds.count(c->Name)) {
          EXPECT_TRUE(ruleSet.count(c->Name)) << UnicodeToUtf8(c->Name);
        }
        // Added whether it is an element kind or a reference, since a sequence or a loop can
        // contain further references.
        work.push_back(c);
      }
    }
  }
}

// One key can mean different things: 10 asks for BEGIN in PascalScript, for an opening brace in
// C++Script and for TO in BasicScript. Code that shows a message therefore has to take it from the
// grammar in use.
TEST(FsLangs, MessagesThatDifferPerLanguage) {
  fsRegisterBuiltinLanguages();
  struct Case {
    const char16_t* Lang;
    int Key;
    const char* Msg;
  } cases[] = {
      {u"PascalScript", 3, "Statement expected"},
      {u"BasicScript", 3, "End of line expected"},
      {u"PascalScript", 10, "'BEGIN' expected"},
      {u"C++Script", 10, "'{' expected"},
      {u"BasicScript", 10, "'TO' expected"},
      {u"PascalScript", 11, "'END' expected"},
      {u"JScript", 11, "'}' expected"},
      {u"PascalScript", 12, "'OF' expected"},
      {u"JScript", 12, "'(' expected"},
      {u"C++Script", 13, "'DEFINE' expected"},
      {u"BasicScript", 13, "'THEN' expected"},
      {u"PascalScript", 14, "'UNTIL' expected"},
      {u"C++Script", 14, "'WHILE' expected"},
      {u"PascalScript", 15, "'TO' or 'DOWNTO' expected"},
      {u"BasicScript", 15, "'CASE' expected"},
      {u"PascalScript", 16, "'DO' expected"},
      {u"BasicScript", 16, "'SELECT' expected"},
      {u"JScript", 17, "'FINALLY' or 'EXCEPT' expected"},
      {u"BasicScript", 17, "'FINALLY' or 'CATCH' expected"},
      {u"BasicScript", 21, "'WEND' expected"},
      {u"BasicScript", 22, "'NEXT' expected"},
      {u"BasicScript", 23, "'WITH' expected"},
      {u"BasicScript", 24, "'TRY' expected"},
      {u"BasicScript", 25, "'SUB' expected"},
      {u"BasicScript", 26, "'FUNCTION' expected"},
      {u"BasicScript", 27, "'ELSE' expected"},
      {u"BasicScript", 28, "'IF' expected"},
  };
  for (const auto& c : cases) {
    TfsXMLDocument doc;
    LoadGrammar(c.Lang, doc);
    TfsXMLItem* errors = doc.Root()->FindItem(u"parser")->FindItem(u"errors");
    EXPECT_EQ(errors->FindItem(u"err" + AsciiToUnicode(std::to_string(c.Key)))->Prop(u"text"), U8(c.Msg))
        << UnicodeToUtf8(c.Lang) << " err" << c.Key;
  }
}

TEST(FsLangs, RegistryReplacesHidesAndReports) {
  fsRegisterBuiltinLanguages();
  // This name is missing from the list below, yet its grammar can still be fetched, in any letter
  // case.
  RegisterScriptLanguage(u"@Hidden", u"<?xml?><language/>");
  // Differs from the built-in name only in case, so it replaces that entry. It keeps the first
  // position but takes over the new spelling.
  RegisterScriptLanguage(u"pascalscript", u"<?xml?><language text=\"x\"/>");
  TStringList names;
  GetScriptLanguageList(names);
  // Compares the entire list, so any other visible language registered by this point would make it
  // fail.
  EXPECT_EQ(names.Text(), u"pascalscript\r\nC++Script\r\nJScript\r\nBasicScript\r\n");
  EXPECT_EQ(GetLanguageGrammar(u"@HIDDEN"), u"<?xml?><language/>");
  EXPECT_EQ(GetLanguageGrammar(u"PascalScript"), u"<?xml?><language text=\"x\"/>");
  // Caught by hand because the message is checked, which has to repeat the requested name.
  try {
    GetLanguageGrammar(u"Cobol");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Language 'Cobol' not found");
  }
  for (const char16_t* cls : {u"TfsPascal", u"TfsCPP", u"TfsJScript", u"TfsBasic"}) {
    TClass c = GetClass(cls);
    // Ends the test on a missing class, as the next line dereferences the pointer.
    ASSERT_NE(c, nullptr) << UnicodeToUtf8(cls);
    EXPECT_TRUE(c->InheritsFrom(TComponent::StaticClass()));
  }
  fsRegisterBuiltinLanguages();  // restores the built-in text under its own name
  GetScriptLanguageList(names);
  EXPECT_EQ(names.Strings(0), u"PascalScript");
  // Looks only for the opening tag, which is enough to tell the built-in text from the short
  // replacement.
  EXPECT_NE(GetLanguageGrammar(u"PascalScript").find(u"<language text=\"PascalScript\">"), UnicodeString::npos);
}

// The document read straight from a grammar's stored form is the one its
// text gives, for built-in and registered grammars alike, and follows a
// replacement.
TEST(FsLangs, LoadedGrammarMatchesItsText) {
  fsRegisterBuiltinLanguages();
  // Contains a non-ASCII letter and an escaped ampersand, where a mistake in encoding or escaping
  // would make the two routes differ.
  RegisterScriptLanguage(u"@Small", U8("<?xml version=\"1.0\"?><language text=\"ж &amp; x\"><parser/></language>"));
  // Writes a document back to bytes, so that one comparison covers the complete tree. The bytes
  // are copied into the string because the stream ends with the call.
  auto saved = [](TfsXMLDocument& doc) {
    TMemoryStream out;
    doc.SaveToStream(out);
    return std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
  };
  // The last name is registered as @Small, so this also checks that loading ignores case.
  for (const char16_t* lang : {u"PascalScript", u"C++Script", u"JScript", u"BasicScript", u"@small"}) {
    TfsXMLDocument fromText, loaded;
    LoadGrammar(lang, fromText);
    LoadLanguageGrammar(lang, loaded);
    // Without this check, two documents that both came out empty would pass as equal.
    EXPECT_GT(loaded.Root()->Count(), 0) << UnicodeToUtf8(lang);
    EXPECT_EQ(saved(loaded), saved(fromText)) << UnicodeToUtf8(lang);
  }
  // The built-in JScript was loaded just before. If its earlier form were still used after the
  // replacement, the text would not be "j" and the rules would still be there.
  RegisterScriptLanguage(u"JScript", u"<?xml?><language text=\"j\"/>");
  TfsXMLDocument replaced;
  LoadLanguageGrammar(u"jscript", replaced);
  EXPECT_EQ(replaced.Root()->Prop(u"text"), u"j");
  EXPECT_EQ(replaced.Root()->Count(), 0);
  // An unknown language raises here just as it does when asking for the text.
  EXPECT_THROW(LoadLanguageGrammar(u"Cobol", replaced), Exception);
  fsRegisterBuiltinLanguages();
  // Loads into a document that already has content, which must give way to the restored grammar.
  LoadLanguageGrammar(u"JScript", replaced);
  EXPECT_EQ(replaced.Root()->Prop(u"text"), u"JScript");
}

}  // namespace
}  // namespace qd4
