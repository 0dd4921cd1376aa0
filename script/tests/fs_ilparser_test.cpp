/*
 * Runs script texts in Pascal, C++, JScript and Basic syntax through TfsILParser and checks the
 * XML tree it builds, or the error it records on the program object. Most tests go through the
 * Translate helpers, which select a language, translate a text and copy the outcome into a
 * TResult. Two tables, one of programs that translate and one of programs that fail, drive the
 * broad coverage; the other tests cover units, language switching, custom grammars and the stored
 * form of the tree. A language has to be registered before it is selected, and units or include
 * folders have to be set on the program before translating. The expected positions are exact, so a
 * change to how columns are counted shows up in nearly all the tests.
 */
#include "script/fs_ilparser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/classes/Streams.h"
#include "platform/rtl/Exceptions.h"
#include "script/tests/fs_test_program.h"

namespace qd4 {
namespace {

// Gives the exact bytes the document writes to a stream, so tests can compare stored forms as
// plain strings. The size is passed along, so the copy does not depend on a terminating zero.
std::string Save(const TfsXMLDocument& doc) {
  TStringStream s;
  doc.SaveToStream(s);
  AnsiString a = s.DataString();
  return std::string(a.data(), a.size());
}

// Source as the script program passes it: "\n" in the table stands for a line break.
UnicodeString Source(const char* text) {
  // Splits at line feeds and ends each piece with CR LF, the last one too. "begin" therefore
  // becomes "begin\r\n", which is why errors at the end of a one-line text are expected at 2:1 and
  // not behind its last character.
  std::string s(text);
  UnicodeString r;
  size_t start = 0;
  for (;;) {
    size_t nl = s.find('\n', start);
    // For the last piece nl is npos, and taking the length as npos makes substr run to the end of
    // the text. Without that case the length would be computed from npos - start.
    r += U8(s.substr(start, nl == std::string::npos ? std::string::npos : nl - start)) + u"\r\n";
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return r;
}

// Outcome of one translation, copied to UTF-8 strings so that it stays usable after the parser and
// the program object are gone. IL, PosMismatches and Numbered keep their defaults when the
// translation fails.
struct TResult {
  bool Ok = false;
  std::string Msg, Pos, Unit, IL;
  // Elements whose numeric position disagrees with their "pos" text, and
  // how many carry one.
  std::string PosMismatches;
  int Numbered = 0;
};

void CheckPositions(const TfsXMLItem* e, TResult& r) {
  if (e->PosLine()) {
    ++r.Numbered;
    const std::string numbers = std::to_string(e->PosLine()) + ":" + std::to_string(e->PosColumn());
    const std::string text = UnicodeToUtf8(e->Prop(u"pos"));
    if (numbers != text) r.PosMismatches += UnicodeToUtf8(e->Name) + " " + numbers + " vs " + text + "; ";
  }
  for (int i = 0; i < e->Count(); ++i) CheckPositions(e->Items(i), r);
}

// The caller owns the program object, so it can add units or an include path beforehand and look
// at the errors afterwards. Exceptions, such as those for an unknown language or a unit file that
// cannot be opened, are not caught here; some tests rely on receiving them.
TResult Translate(const char16_t* lang, const UnicodeString& text, TTestProgram& prog) {
  // SelectLanguage looks languages up by name, so the built-in ones are registered first. This
  // runs on each call, which lets any test run alone or in any order.
  fsRegisterBuiltinLanguages();
  TfsILParser p(prog);
  p.SelectLanguage(lang);
  TResult r;
  r.Ok = p.MakeILScript(text);
  r.Msg = UnicodeToUtf8(prog.ErrorMsg());
  r.Pos = UnicodeToUtf8(prog.ErrorPos());
  r.Unit = UnicodeToUtf8(prog.ErrorUnit());
  // After a failure the tree is not looked at; callers that expect an error have just the message,
  // position and unit to compare.
  if (r.Ok) {
    r.IL = Save(p.ILScript());
    CheckPositions(p.ILScript().Root(), r);
  }
  return r;
}

// For texts that need no prepared units: each call gets a fresh program object, so no error or
// unit carries over from one table row to the next.
TResult Translate(const char16_t* lang, const char* text) {
  TTestProgram prog;
  prog.UseUnits = true;
  return Translate(lang, Source(text), prog);
}

// A plain substring search over the stored form. A fragment may span several elements, and then it
// also proves that they are neighbours and in that order.
bool Has(const TResult& r, const std::string& part) { return r.IL.find(part) != std::string::npos; }

// 200000 open parentheses must end in a recorded error instead of exhausting the stack, while 200
// must still translate. Whoever changes the depth limit has to keep it between these two.
TEST(FsILParser, DeepNestingIsACompileErrorNotACrash) {
  std::string deep =
      "var a: Integer; begin a := " + std::string(200000, '(') + "1" + std::string(200000, ')') + " end.";
  TResult r = Translate(u"PascalScript", deep.c_str());
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Msg, "Program is nested too deeply");
  // rfind with start 0 can match just at the beginning, so this tests for the prefix "1:". The
  // column is left open because it depends on the depth at which the parser gives up.
  EXPECT_EQ(r.Pos.rfind("1:", 0), 0u) << r.Pos;
  // Ordinary nesting still translates.
  std::string fine = "var a: Integer; begin a := " + std::string(200, '(') + "1" + std::string(200, ')') + " end.";
  EXPECT_TRUE(Translate(u"PascalScript", fine.c_str()).Ok);
}

TEST(FsILParser, StoredFormOfTheExampleProgram) {
  TResult r = Translate(u"PascalScript", "var a: Integer; begin a := 2 end.");
  ASSERT_TRUE(r.Ok) << r.Msg;
  // Shows how positions are counted. A statement carries the column of its first character:
  // "begin" starts at 17 and "a := 2" at 23. A name, type or number carries the column just behind
  // it: the declared "a" sits at 5 and gets 1:6, "Integer" fills 8 to 14 and gets 1:15, the number
  // at 28 gets 1:29. An expression has both, its start in pos and its end in pos1.
  EXPECT_EQ(r.IL,
            "<?xml version=\"1.0\"?><program><var pos=\"1:5\"><ident text=\"a\" pos=\"1:6\"/><type text=\"Integer\" "
            "pos=\"1:15\"/></var><compoundstmt pos=\"1:17\"><assignstmt pos=\"1:23\"><dsgn pos=\"1:23\"><node "
            "text=\"a\" pos=\"1:24\"/></dsgn><expr pos=\"1:28\" pos1=\"1:29\"><number text=\"2\" "
            "pos=\"1:29\"/></expr></assignstmt></compoundstmt><types/></program>");
  EXPECT_EQ(r.Msg, "");
  EXPECT_EQ(r.Pos, "");
}

// One program that must translate. The fragments are compared with the stored text, so special
// characters appear in them in encoded form, such as &#62; for a greater-than sign.
struct TProgramCase {
  const char16_t* Lang;
  const char* Text;
  std::vector<std::string> Parts;  // fragments the stored form must contain
};

// Different syntaxes end in the same elements: C++ "!=" becomes the operator "<>", "%" becomes
// "mod", and a C++ "do ... while" is a repeatstmt with an added inverse element, as is Basic's
// "loop while". Pascal's <[x]> turns into a call of Get with the string '[x]'. In the long Basic
// program "rem" starts a comment but "remove" is a name, and "_" joins lines: the value of "x = _"
// is found at 18:2, and the statement behind the colon at 18:6.
const TProgramCase kPrograms[] = {
    {u"PascalScript",
     "begin x := 1 end.",
     {"<compoundstmt pos=\"1:1\"><assignstmt pos=\"1:7\"><dsgn pos=\"1:7\"><node text=\"x\" pos=\"1:8\"/></dsgn>"
      "<expr pos=\"1:12\" pos1=\"1:13\"><number text=\"1\" pos=\"1:13\"/></expr></assignstmt></compoundstmt><types/>"}},
    {u"PascalScript", "begin a:=1 end.", {"<assignstmt pos=\"1:7\">"}},
    {u"PascalScript", "begin end. anything", {"<program><compoundstmt pos=\"1:1\"/><types/></program>"}},
    {u"PascalScript",
     "begin case x of 1: a; 2: b; else c; end end.",
     {"<caseselector pos=\"1:23\">", "</caseselector><callstmt pos=\"1:34\">"}},
    {u"PascalScript", "begin case x of 1: a; 2: b; end end.", {"<casestmt pos=\"1:7\">"}},
    {u"PascalScript", "var a: Integer; begin end.", {"<var pos=\"1:5\">"}},
    {u"PascalScript",
     "begin if a >= b then c else d end.",
     {"<op text=\"&#62;=\" pos=\"1:14\"/>", "<thenstmt pos=\"1:22\">", "<elsestmt pos=\"1:29\">"}},
    {u"PascalScript",
     "begin x := <[x]> end.",
     {"<expr pos=\"1:12\" pos1=\"1:17\"><dsgn pos=\"1:16\"><node text=\"Get\" pos=\"1:16\"/><expr pos=\"1:16\">"
      "<string text=\"'[x]'\" pos=\"1:16\"/></expr></dsgn></expr>"}},
    {u"PascalScript",
     "procedure P(var a: Integer; b: String);\nbegin a := b end;\nfunction F: Integer;\nbegin Result := a.b(1, 2)[3] "
     "end;\n"
     "begin P(1, 'it''s'#13'\"<&#65;>') end.",
     {"<procedure pos=\"1:1\"><name text=\"P\" pos=\"1:12\"/><parameters pos=\"1:12\"><varparams pos=\"1:13\"/>",
      "<function pos=\"3:1\"><name text=\"F\" pos=\"3:11\"/><type text=\"Integer\" pos=\"3:20\"/>",
      "<node text=\"a\" pos=\"4:18\"/><node text=\"b\" pos=\"4:20\"/><expr pos=\"4:21\" pos1=\"4:22\"><number "
      "text=\"1\" "
      "pos=\"4:22\"/></expr><expr pos=\"4:24\" pos1=\"4:25\"><number text=\"2\" pos=\"4:25\"/></expr><node "
      "text=\"[\" pos=\"4:27\"/>",
      "<string text=\"'it's&#13;&#34;&#60;&#65;&#62;'\""}},
    {u"PascalScript",
     "const c = $FF; var a: array[0..2] of Integer;\nbegin\n for i := 0 to 2 do a[i] := -c;\n for i := 2 downto 0 do "
     ";\n"
     " repeat x := x + 1 until (x > 3) and not y;\n while x do try x finally y end;\n try except end;\n"
     " with a, b do c := [1, 2..3];\n break; continue; exit; p := @q\nend.",
     {"<const pos=\"1:7\"><ident text=\"c\" pos=\"1:8\"/><expr pos=\"1:11\" pos1=\"1:14\"><number text=\"$FF\"",
      "<array pos=\"1:23\"><dim pos=\"1:29\">", "<op text=\"unminus\"", "<downto text=\"downto\" pos=\"4:19\"/>",
      "<repeatstmt pos=\"5:2\">", "<op text=\"(\" pos=\"5:27\"/><expr pos=\"5:27\" pos1=\"5:32\">", "<op text=\"not\"",
      "<finallystmt", "<exceptstmt", "<with pos=\"8:2\">", "<range text=\".\" pos=\"8:26\"/>", "<break pos=\"9:2\"/>",
      "<addr text=\"@\""}},
    {u"C++Script",
     "{ a += 1; i++; x = a == b; y = a != b; z = a && b || !c; w = a % b; v = a << b; u = a >> 1; }",
     {"<modificator text=\"+\" pos=\"1:6\"/>",
      "<callstmt pos=\"1:11\"><dsgn pos=\"1:11\"><node text=\"i\" "
      "pos=\"1:12\"/></dsgn><modificator text=\"+\" pos=\"1:14\"/></callstmt>",
      "<op text=\"=\" pos=\"1:24\"/>", "<op text=\"&#60;&#62;\"", "<op text=\"and\"", "<op text=\"or\"",
      "<op text=\"not\"", "<op text=\"mod\"", "<op text=\"shl\"", "<op text=\"shr\"",
      "<types><int type=\"integer\"/><long type=\"integer\"/><void type=\"integer\"/><bool type=\"boolean\"/>"
      "<float type=\"extended\"/></types>"}},
    {u"C++Script",
     "#define c 5\nvoid f(int &a, int b = 2) { return; }\n{ IF(x); int i = 1, j[2]; }",
     {"<const pos=\"1:9\"><ident text=\"c\" pos=\"1:10\"/>",
      "<function pos=\"2:1\"><type text=\"void\" pos=\"2:5\"/>"
      "<name text=\"f\" pos=\"2:7\"/>",
      "<varparam text=\"&\" pos=\"2:13\"/>", "<init pos=\"2:22\">", "<node text=\"IF\" pos=\"3:5\"/>",
      "<var pos=\"3:10\"><type text=\"int\" pos=\"3:13\"/><ident text=\"i\""}},
    {u"C++Script",
     "{ if (x) y(); else z(); switch (a) { case 1: b(); default: c(); } do x(); while (y); "
     "for (i = 0; i < 3; i++) ; try { } finally { } delete o; o = new T(1); }",
     {"<thenstmt pos=\"1:10\">", "<elsestmt pos=\"1:20\">", "<casestmt pos=\"1:25\">", "<repeatstmt pos=\"1:67\">",
      "<inverse text=\"\"", "<cppforstmt pos=\"1:86\">", "<empty pos=\"1:110\"/>", "<finallystmt",
      "<delete pos=\"1:132\">", "<new pos=\"1:146\">"}},
    {u"JScript",
     "a = 1\nb = 2;\nfunction f(x) { return x; }\nvar v = [1, 2];\nwith (o) p();",
     {"<program><compoundstmt pos=\"1:1\"><assignstmt pos=\"1:1\">", "<assignstmt pos=\"2:1\">",
      "<function pos=\"3:1\"><name text=\"f\" pos=\"3:11\"/>", "<var pos=\"4:5\">", "<set pos=\"4:10\">",
      "<with pos=\"5:1\">"}},
    {u"JScript",
     "for (i = 0; i < 3; i++) { a[i] = i; } do x(); while (y); switch (a) { case 1: b(); }",
     {"<cppforstmt pos=\"1:1\">", "<repeatstmt", "<casestmt"}},
    {u"BasicScript",
     "dim a as integer = 5\na = b & c\nd = e \\ f\nSet o = New TObject",
     {"<var pos=\"1:5\"><ident text=\"a\" pos=\"1:6\"/><type text=\"integer\" pos=\"1:17\"/>",
      "<op text=\"strcat\" pos=\"2:8\"/>", "<op text=\"div\" pos=\"3:8\"/>", "<assignstmt pos=\"4:5\">",
      "<types><decimal type=\"extended\"/></types>"}},
    {u"BasicScript",
     "sub P(byref a)\n a = 1\nend sub\nfunction F as decimal\n return 1\nend function",
     {"<procedure pos=\"1:1\"><name text=\"P\" pos=\"1:6\"/><parameters pos=\"1:6\"><varparams pos=\"1:7\"/>",
      "<exit pos=\"3:5\"/></procedure>", "<exit pos=\"6:5\"/></function>"}},
    {u"BasicScript",
     "if a then\n b\nelseif c then\n d\nelse\n e\nend if\nwhile x\n y\nwend\nfor i = 1 to 10 step 2\n z\nnext\n"
     "x = 1 rem note\nremove = 2\ny = 3 ' c\nx = _\n 1 : y = 2\nselect case x\ncase 1: a\ncase else: b\nend select\n"
     "do\n x\nloop while y\ntry\n x\ncatch\n y\nend try\nwith o\n p\nend with",
     {"<elsestmt pos=\"3:1\"><ifstmt pos=\"3:1\">", "<whilestmt pos=\"8:1\">", "<vbforstmt pos=\"11:1\">",
      "</vbforstmt><assignstmt pos=\"14:1\">", "</assignstmt><assignstmt pos=\"16:1\">",
      "<expr pos=\"18:2\" pos1=\"18:3\">", "<assignstmt pos=\"18:6\">", "<casestmt pos=\"19:1\">",
      "<repeatstmt pos=\"23:1\">", "<inverse text=\"\"", "<exceptstmt", "<with pos=\"31:1\">"}},
};

TEST(FsILParser, ProgramsInAllLanguages) {
  for (const auto& c : kPrograms) {
    TResult r = Translate(c.Lang, c.Text);
    // A program that does not translate has no stored form to search, so the test stops here; a
    // missing fragment is merely noted and the loop goes on.
    ASSERT_TRUE(r.Ok) << c.Text << ": " << r.Msg << " at " << r.Pos;
    for (const auto& part : c.Parts) EXPECT_TRUE(Has(r, part)) << c.Text << "\n  lacks " << part << "\n  in " << r.IL;
    // The builder reads the numbers: they must be the text's.
    EXPECT_GT(r.Numbered, 0) << c.Text;
    // A tree without any numeric positions would give an empty list as well, so this check means
    // something only together with the count being above zero.
    EXPECT_EQ(r.PosMismatches, "") << c.Text;
  }
}

// Loading and saving must reproduce the translator's output byte for byte. The second pass tells
// two kinds of failure apart: if just the first comparison fails, the form changes once and then
// settles; if the second fails too, it keeps changing.
TEST(FsILParser, StoredFormsRoundTrip) {
  for (const auto& c : kPrograms) {
    TResult r = Translate(c.Lang, c.Text);
    ASSERT_TRUE(r.Ok) << c.Text;
    TfsXMLDocument doc;
    TStringStream in(AnsiString(r.IL.data(), r.IL.size()));
    doc.LoadFromStream(in);
    std::string once = Save(doc);
    EXPECT_EQ(once, r.IL) << c.Text;
    TfsXMLDocument again;
    TStringStream in2(AnsiString(once.data(), once.size()));
    again.LoadFromStream(in2);
    EXPECT_EQ(Save(again), once) << c.Text;
  }
}

// Every element's name, attribute text and children, for comparing trees.
std::string Shape(const TfsXMLItem* e) {
  // Builds name|text{children}. The braces keep nesting apart from sequence: b and c as siblings
  // in a give a|{b|{}c|{}}, while c inside b gives a|{b|{c|{}}}.
  std::string r = UnicodeToUtf8(e->Name) + "|" + UnicodeToUtf8(e->Text) + "{";
  for (int i = 0; i < e->Count(); ++i) r += Shape(e->Items(i));
  return r + "}";
}

// Looks at the Text of the element and, recursively, of its children, and stops at the first
// surrogate that has no partner.
bool HasUnpairedSurrogate(const TfsXMLItem* e) {
  const UnicodeString& t = e->Text;
  for (size_t i = 0; i < t.size(); ++i) {
    char16_t c = t[i];
    // In UTF-16 a pair is a high unit, D800 to DBFF, directly followed by a low one, DC00 to DFFF.
    // The length test comes first so that a high unit at the end of the text does not lead to a
    // read past it.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
      // Skips the low half. Otherwise the next round would see it alone and report a correct pair
      // such as D83D DE00 as broken.
      ++i;
      continue;
    }
    // Whatever is left in the surrogate range is a high unit without a low one behind it, or a low
    // unit without a high one before it.
    if (c >= 0xD800 && c <= 0xDFFF) return true;
  }
  for (int i = 0; i < e->Count(); ++i)
    if (HasUnpairedSurrogate(e->Items(i))) return true;
  return false;
}

// The translated document is what its stored form reads back as, with units,
// encoded characters, lone surrogates and a grammar whose names do not survive
// the stored form.
TEST(FsILParser, TheDocumentIsWhatItsStoredFormReadsBackAs) {
  // A space ends an element name in XML, so an element called "w v" cannot be read back under that
  // name. The tree in memory has to agree with what the stored form yields, not with the name in
  // the grammar.
  RegisterScriptLanguage(
      u"@OddNames",
      u"<?xml version=\"1.0\"?><language><parser><keywords/><errors/></parser><types/>"
      u"<program><loop text=\",\"><ident add=\"w v\"/></loop><sequence node=\"\u0416\"><char text=\".\"/></sequence>"
      u"</program></language>");
  // Its types only reach the stored form inside a unit.
  RegisterScriptLanguage(u"@OddTypes",
                         u"<?xml version=\"1.0\"?><language><parser><keywords/><errors/></parser>"
                         u"<types><t  a=\"1\" /></types><program><ident add=\"w\"/></program></language>");
  // Text is UTF-16 here, unlike in the other tables, so that a row can pass its text as it is. The
  // @OddNames row uses this to end directly at "." with no line break behind it.
  struct Case {
    const char16_t* Lang;
    UnicodeString Text;
  };
  // In the second text #$D800 is followed by 'b' and #$DC00 by #$D83D, so both stand alone, while
  // #$D83D#$DE00 form a proper pair. The last row has no special content of its own; it is there
  // for the unit it pulls in.
  const Case cases[] = {
      {u"PascalScript", Source("uses 'u.pas';\nbegin x := 'a\"b<c>&quot;' + <[y]> end.")},
      {u"PascalScript", u"begin x := 'a'#$D800'b'#$DC00#$D83D#$DE00'\u0416' end." + UnicodeString(u"\r\n")},
      {u"JScript", Source("import \"u.js\"; var s = \"\\u0041<\"; x = s + 1;")},
      {u"@OddNames", u"ab, cd."},
      {u"PascalScript", Source("uses 'odd.pas';\nbegin end.")},
  };
  for (const Case& c : cases) {
    TTestProgram prog;
    prog.UseUnits = true;
    // All rows get the same three units, and a row takes in just those its own text names.
    prog.Units[u"u.pas"] = Source("var w: String; begin w := 'z'#$DFFF end.");
    prog.Units[u"u.js"] = Source("var w = 1;");
    // The directive makes this unit use another grammar than the Pascal text that includes it, so
    // the tree holds parts built from two grammars.
    prog.Units[u"odd.pas"] = Source("#language @OddTypes\nab");
    fsRegisterBuiltinLanguages();
    TfsILParser p(prog);
    p.SelectLanguage(c.Lang);
    ASSERT_TRUE(p.MakeILScript(c.Text)) << UnicodeToUtf8(c.Text) << ": " << UnicodeToUtf8(prog.ErrorMsg());
    std::string stored = Save(p.ILScript());
    TfsXMLDocument back;
    TStringStream in(AnsiString(stored.data(), stored.size()));
    back.LoadFromStream(in);
    EXPECT_EQ(Shape(p.ILScript().Root()), Shape(back.Root())) << UnicodeToUtf8(c.Text);
    // Serves just to collect the findings of CheckPositions; its other fields are not used. The
    // check runs on the translator's own tree, not on the one read back.
    TResult positions;
    CheckPositions(p.ILScript().Root(), positions);
    EXPECT_EQ(positions.PosMismatches, "") << UnicodeToUtf8(c.Text);
    // The texts contain single surrogates written as character codes, so this fails if they reach
    // the tree unchanged. The reloaded tree needs no check of its own, as its shape was compared
    // above.
    EXPECT_FALSE(HasUnpairedSurrogate(p.ILScript().Root())) << UnicodeToUtf8(c.Text);
  }
}

TEST(FsILParser, StringLiteralsAreDecodedWhenReadBack) {
  TResult r = Translate(u"PascalScript", "begin x := 'a\"b'; y := '&#65;' end.");
  ASSERT_TRUE(r.Ok);
  EXPECT_TRUE(Has(r, "<string text=\"'a&#34;b'\""));
  TfsXMLDocument doc;
  TStringStream in(AnsiString(r.IL.data(), r.IL.size()));
  doc.LoadFromStream(in);
  // The program has no declarations or uses clause, so the statement block is the root's first
  // child.
  TfsXMLItem* body = doc.Root()->Items(0);
  // Follows the fixed layout of an assignment: child 0 is the target and child 1 the expression,
  // whose first child is the string literal. literal(1) is thus the value assigned to y.
  auto literal = [&](int stmt) { return body->Items(stmt)->Items(1)->Items(0)->Prop(u"text"); };
  EXPECT_EQ(literal(0), u"'a\"b'");
  // The source spells out the five characters &#65; and they come back as the letter A, because
  // reading decodes character references wherever they came from.
  EXPECT_EQ(literal(1), u"'A'");
}

struct TErrorCase {
  const char16_t* Lang;
  const char* Text;
  const char* Msg;
  const char* Pos;
};

// The position is where the unexpected token starts. In "begin x := (1 end." the missing
// parenthesis is reported at 15, the "e" of "end". Two-character operators must not be split: "a :
// = 1" fails at the "=" in column 11. Text that stops early is reported on the line after it, so
// "begin" gives 2:1, but in Basic the line end itself counts, and "if x" gives 1:5. Character
// codes end at 65535, so 70000 and $10000 are refused; the message shows the C++ form 0x10000 with
// a dollar sign.
const TErrorCase kErrors[] = {
    {u"PascalScript", "begin x := end.", "Expression expected", "1:12"},
    {u"PascalScript", "begin a : = 1 end.", "'=' expected", "1:11"},
    {u"PascalScript", "begin", "';' expected", "2:1"},
    {u"PascalScript", "begin if a > = b then c end.", "'THEN' expected", "1:12"},
    {u"PascalScript", "begin if a < > b then c end.", "'THEN' expected", "1:12"},
    {u"PascalScript", "var a: Integer begin end.", "';' expected", "1:16"},
    {u"PascalScript", "begin x := 1 end", "'.' expected", "2:1"},
    {u"PascalScript", "begin for i = 1 to 2 do ; end.", "':' expected", "1:13"},
    {u"PascalScript", "begin for i := 1 too 2 do end.", "'TO' or 'DOWNTO' expected", "1:18"},
    {u"PascalScript", "begin while x y end.", "'DO' expected", "1:15"},
    {u"PascalScript", "begin repeat x until end.", "Expression expected", "1:22"},
    {u"PascalScript", "begin repeat x end.", "'UNTIL' expected", "1:16"},
    {u"PascalScript", "begin try x end.", "'FINALLY' or 'EXCEPT' expected", "1:13"},
    {u"PascalScript", "begin case x 1: end end.", "'OF' expected", "1:14"},
    {u"PascalScript", "begin case x of 1: a; 2 b end end.", "'END' expected", "1:23"},
    {u"PascalScript", "program ; begin end.", "Identifier expected", "1:9"},
    {u"PascalScript", "begin x := (1 end.", "')' expected", "1:15"},
    {u"PascalScript", "begin x := a[1 end.", "']' expected", "1:16"},
    {u"PascalScript", "begin x := <abc end.", "'>' expected", "2:1"},
    {u"PascalScript", "x", "'BEGIN' expected", "1:1"},
    {u"PascalScript", "uses 1; begin end.", "Identifier expected", "1:6"},
    {u"PascalScript", "const c 5; begin end.", "'=' expected", "1:9"},
    {u"PascalScript", "var a: array[1..2 of Integer; begin end.", "']' expected", "1:19"},
    {u"PascalScript", "var a: array[1..2] Integer; begin end.", "'OF' expected", "1:20"},
    {u"PascalScript", "var a; begin end.", "':' expected", "1:6"},
    {u"PascalScript", "procedure P begin end; begin end.", "';' expected", "1:13"},
    {u"PascalScript", "begin with do x end.", "Expression expected", "1:12"},
    {u"PascalScript", "// comment\n{ block }\n  begin x := end.", "Expression expected", "3:14"},
    {u"PascalScript", "begin x := #70000 end.", "'#70000' is not a valid character code", "1:12"},
    {u"PascalScript", "begin x := 'a' + #$10000 end.", "'#$10000' is not a valid character code", "1:18"},
    {u"C++Script", "{ x = 1 }", "';' expected", "1:9"},
    {u"C++Script", "{ if x) y(); }", "'(' expected", "1:6"},
    {u"C++Script", "{ while (x) { }", "'}' expected", "2:1"},
    {u"C++Script", "x", "'{' expected", "1:1"},
    {u"C++Script", "#define {}", "Identifier expected", "1:9"},
    {u"C++Script", "#defin x 1 {}", "'DEFINE' expected", "1:2"},
    {u"C++Script", "{ do x(); (y); }", "'WHILE' expected", "1:11"},
    {u"C++Script", "{ f(1; }", "')' expected", "1:6"},
    {u"C++Script", "{ switch (x) { case 1 y(); } }", "':' expected", "1:23"},
    {u"C++Script", "{ for (i = 0; i < 1, i++) x(); }", "';' expected", "1:20"},
    {u"C++Script", "{ try { } catch { } }", "'FINALLY' or 'EXCEPT' expected", "1:11"},
    {u"C++Script", "{ x = #0x10000; }", "'#$10000' is not a valid character code", "1:7"},
    {u"JScript", "if (x { }", "')' expected", "1:7"},
    {u"JScript", "switch (x) }", "'{' expected", "1:12"},
    {u"JScript", "try { } x", "'FINALLY' or 'EXCEPT' expected", "1:9"},
    {u"JScript", "x = a[1;", "']' expected", "1:8"},
    {u"JScript", "do x; while x);", "'(' expected", "1:13"},
    {u"JScript", "function (a) {}", "Expression expected", "1:10"},
    {u"BasicScript", "if x", "'THEN' expected", "1:5"},
    {u"BasicScript", "x = 1 y", "End of line expected", "1:7"},
    {u"BasicScript", "while x\n y", "'WEND' expected", "3:1"},
    {u"BasicScript", "for i = 1 x 2", "'TO' expected", "1:11"},
    {u"BasicScript", "for i 1 to 2", "'=' expected", "1:7"},
    {u"BasicScript", "for i = 1 to 2\n x", "'NEXT' expected", "3:1"},
    {u"BasicScript", "sub P\nend", "'SUB' expected", "2:4"},
    {u"BasicScript", "function F\nend", "'FUNCTION' expected", "2:4"},
    {u"BasicScript", "select x", "'CASE' expected", "1:8"},
    {u"BasicScript", "select case x\ncase 1: y\nend", "'SELECT' expected", "3:4"},
    {u"BasicScript", "try\n x\nend try", "'FINALLY' or 'CATCH' expected", "3:1"},
    {u"BasicScript", "with o\n x\nend", "'WITH' expected", "3:4"},
    {u"BasicScript", "if x then\n y\nend", "'IF' expected", "3:4"},
    {u"BasicScript", "if x then\n y\nelse\n z", "'END' expected", "5:1"},
    {u"BasicScript", "do\n x\nloop foo", "'WHILE' expected", "3:6"},
    {u"BasicScript", "dim 1", "Identifier expected", "1:5"},
    {u"BasicScript", "x = (1", "')' expected", "1:7"},
};

TEST(FsILParser, CompileErrorsCarryMessageAndPosition) {
  // Nothing in this loop stops the test, so one run lists the mismatches of the whole table.
  for (const auto& c : kErrors) {
    TResult r = Translate(c.Lang, c.Text);
    EXPECT_FALSE(r.Ok) << c.Text;
    EXPECT_EQ(r.Msg, c.Msg) << c.Text;
    EXPECT_EQ(r.Pos, c.Pos) << c.Text;
    // The unit name stays empty for errors in the main text; UnitErrorsNameTheUnit covers the
    // other case.
    EXPECT_EQ(r.Unit, "") << c.Text;
  }
}

TEST(FsILParser, LoopsDropPendingErrorsOnlyWhenMarked) {
  // The same grammar without the loop's skip="1", and without term="1" on the
  // names of a variable list.
  fsRegisterBuiltinLanguages();
  UnicodeString pascal = GetLanguageGrammar(u"PascalScript");
  // Returns a copy of the Pascal grammar with the first occurrence of a fragment replaced. If the
  // fragment is not found the test fails, because an unaltered grammar would make the comparison
  // below meaningless.
  auto without = [&](const char16_t* from, const char16_t* to) {
    UnicodeString g = pascal;
    size_t at = g.find(from);
    EXPECT_NE(at, UnicodeString::npos);
    if (at != UnicodeString::npos) g.replace(at, std::char_traits<char16_t>::length(from), to);
    return g;
  };
  RegisterScriptLanguage(u"@NoSkip", without(u"<loop text=\";\" skip=\"1\">", u"<loop text=\";\">"));
  // The fragment runs on to the ":" element so that it picks out the right ident rule. It includes
  // line breaks and indentation, so reformatting that part of the grammar breaks the match.
  RegisterScriptLanguage(u"@NoTerm", without(u"<ident add=\"ident\" err=\"err1\" term=\"1\"/>\n    </loop>\n    "
                                             u"<char text=\":\" err=\"err4\"/>",
                                             u"<ident add=\"ident\" err=\"err1\"/>\n    </loop>\n    "
                                             u"<char text=\":\" err=\"err4\"/>"));
  // Both marks matter after a trailing ";". In the case statement the loop tries one more selector
  // behind "b;" and meets "end" at column 29; without skip that error survives and the program is
  // refused. In the variable list it tries one more name and meets "begin" at column 17; without
  // term the result is "Identifier expected".
  struct Case {
    const char16_t* Lang;
    const char* Text;
    const char* Msg;  // empty: translates
    const char* Pos;
  } cases[] = {
      {u"PascalScript", "begin case x of 1: a; 2: b; end end.", "", ""},
      {u"@NoSkip", "begin case x of 1: a; 2: b; end end.", "Expression expected", "1:29"},
      {u"PascalScript", "var a: Integer; begin end.", "", ""},
      {u"@NoTerm", "var a: Integer; begin end.", "Identifier expected", "1:17"},
  };
  for (const auto& c : cases) {
    TTestProgram prog;
    TfsILParser p(prog);
    p.SelectLanguage(c.Lang);
    bool ok = p.MakeILScript(Source(c.Text));
    // An empty Msg starts with the terminating zero, so !*c.Msg is true exactly for the rows that
    // should translate.
    EXPECT_EQ(ok, !*c.Msg) << UnicodeToUtf8(c.Lang) << ": " << c.Text;
    EXPECT_EQ(UnicodeToUtf8(prog.ErrorMsg()), c.Msg) << UnicodeToUtf8(c.Lang);
    EXPECT_EQ(UnicodeToUtf8(prog.ErrorPos()), c.Pos) << UnicodeToUtf8(c.Lang);
  }
}

// Each round of the loop wants a word and then ";". For "a; b." round two takes "b" and fails at
// ".", yet "b" stays in the tree and the closing "." is matched next. For "a ." already round one
// fails, the word is given back, and the "." of the grammar then meets "a", so the whole text
// fails.
TEST(FsILParser, AFailingLastLoopAttemptKeepsWhatItConsumed) {
  RegisterScriptLanguage(u"@Pairs",
                         u"<?xml version=\"1.0\"?><language><parser/><types/><program>"
                         u"<optionalloop><ident add=\"w\"/><char text=\";\"/></optionalloop>"
                         u"<char text=\".\"/></program></language>");
  TTestProgram prog;
  TfsILParser p(prog);
  p.SelectLanguage(u"@Pairs");
  // The second attempt reads "b" and fails at "."; the loop still ends behind "b".
  ASSERT_TRUE(p.MakeILScript(u"a; b."));
  TfsXMLItem* root = p.ILScript().Root();
  // Two words and the types element at the end; the characters ";" and "." leave nothing in the
  // tree.
  ASSERT_EQ(root->Count(), 3);
  EXPECT_EQ(root->Items(0)->Prop(u"text"), u"a");
  EXPECT_EQ(root->Items(1)->Prop(u"text"), u"b");
  // "b" stands in column 4, and a word's position is the column behind it.
  EXPECT_EQ(root->Items(1)->Prop(u"pos"), u"1:5");
  // A single failing attempt of an optional loop gives everything back.
  EXPECT_FALSE(p.MakeILScript(u"a ."));
}

TEST(FsILParser, SuccessClearsAnEarlierError) {
  TTestProgram prog;
  // The error fields are filled by hand to look like the remains of an earlier failed run, which a
  // successful translation has to wipe.
  prog.FErrorMsg = u"old";
  prog.FErrorPos = u"9:9";
  TResult r = Translate(u"PascalScript", Source("begin end."), prog);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Msg, "");
  EXPECT_EQ(r.Pos, "");
}

TEST(FsILParser, EmptyTextGivesNoMessage) {
  // Such a text fails without a recorded message: callers see no error.
  TTestProgram prog;
  // An empty UnicodeString is passed directly, because Source would turn even an empty text into a
  // line break.
  TResult r = Translate(u"BasicScript", UnicodeString(), prog);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Msg, "");
}

TEST(FsILParser, PascalKeywordsMatchInAnyCase) {
  const char* lower = "var i: integer; begin if a div b > 0 then for i := 1 to 2 do x else repeat y until not z end.";
  // Differs from the first text in the case of keywords alone. Names and columns are the same, so
  // the two stored forms can be compared as a whole, and operators like "DiV" have to be stored in
  // one spelling.
  const char* mixed = "VAR i: integer; Begin IF a DiV b > 0 tHEN For i := 1 TO 2 dO x ELSE Repeat y UNTIL NoT z eND.";
  TResult a = Translate(u"PascalScript", lower), b = Translate(u"PascalScript", mixed);
  ASSERT_TRUE(a.Ok) << a.Msg;
  ASSERT_TRUE(b.Ok) << b.Msg;
  EXPECT_EQ(a.IL, b.IL);
  EXPECT_TRUE(Has(a, "<op text=\"div\" pos=\"1:31\"/>")) << a.IL;
  // A word that only begins like a keyword is a name.
  TResult c = Translate(u"PascalScript", "begin iffy := 1; ends := 2 end.");
  ASSERT_TRUE(c.Ok) << c.Msg;
  // "iffy" fills columns 7 to 10 and "ends" 18 to 21, so the positions behind them show that the
  // whole word was taken and not just "if" or "end".
  EXPECT_TRUE(Has(c, "<node text=\"iffy\" pos=\"1:11\"/>")) << c.IL;
  EXPECT_TRUE(Has(c, "<node text=\"ends\" pos=\"1:22\"/>")) << c.IL;
}

// With case-sensitive keywords "WHILE (x)" reads as a call of a routine named WHILE, and the
// following "y" stands where a ";" is needed.
TEST(FsILParser, CppKeywordsAreLowerCaseOnly) {
  TResult upper = Translate(u"C++Script", "{ WHILE (x) y(); }");
  EXPECT_FALSE(upper.Ok);  // "WHILE" is a name: a call statement lacking its ';'
  EXPECT_EQ(upper.Msg, "';' expected");
  TResult lower = Translate(u"C++Script", "{ while (x) y(); }");
  EXPECT_TRUE(lower.Ok) << lower.Msg;
  EXPECT_TRUE(Has(lower, "<whilestmt pos=\"1:3\">"));
}

TEST(FsILParser, LanguageDirective) {
  TResult r = Translate(u"PascalScript", "#language JScript\nx = 1\ny = ");
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Msg, "Expression expected");
  EXPECT_EQ(r.Pos, "4:1");  // the directive's line counts

  // Blanks behind "#", around the name and at the line's end are accepted, and so is a capital
  // letter in the directive word.
  TResult ok = Translate(u"PascalScript", "# Language  JScript  \nx = 1");
  ASSERT_TRUE(ok.Ok) << ok.Msg;
  EXPECT_TRUE(Has(ok, "<assignstmt pos=\"2:1\">"));

  // Switching never resets case sensitivity or the declared-variables rule.
  fsRegisterBuiltinLanguages();
  TTestProgram prog;
  TfsILParser p(prog);
  p.SelectLanguage(u"C++Script");
  EXPECT_TRUE(p.MakeILScript(Source("#language PascalScript\nbegin x := 1 end.")));
  EXPECT_TRUE(p.Parser().CaseSensitive);
  // The parser was set up for C++Script and keeps its case sensitivity under the Pascal grammar,
  // so lower-case "begin" translated above while "BEGIN" is refused here.
  EXPECT_FALSE(p.MakeILScript(Source("#language PascalScript\nBEGIN x := 1 END.")));
  EXPECT_EQ(p.LangName(), u"PascalScript");

  TfsILParser q(prog);
  q.SelectLanguage(u"JScript");
  // JScript does not require declared variables. The answer has to stay the same after the
  // directive moves the parser to Pascal.
  EXPECT_FALSE(q.NeedDeclareVars());
  EXPECT_TRUE(q.MakeILScript(Source("#language PascalScript\nbegin end.")));
  EXPECT_FALSE(q.NeedDeclareVars());

  TTestProgram other;
  // An unknown language raises an exception instead of being recorded on the program, so there is
  // no result to look at. ADD_FAILURE is reached just when nothing was thrown.
  try {
    Translate(u"PascalScript", Source("#language Cobol\nx"), other);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Language 'Cobol' not found");
  }
}

// The clause names a and then b, and both use c. Working backwards, b is translated first and
// takes c in; when a follows, c is already there and a's own uses element stays empty.
TEST(FsILParser, UnitsAreInlinedOnceInReverseClauseOrder) {
  TTestProgram prog;
  prog.UseUnits = true;
  prog.Units[u"a.pas"] = Source("uses 'c.pas'; var va: Integer; begin end.");
  prog.Units[u"b.pas"] = Source("uses 'c.pas'; var vb: Integer; begin end.");
  prog.Units[u"c.pas"] = Source("var vc: Integer; begin end.");
  TResult r = Translate(u"PascalScript", Source("uses 'a.pas', 'b.pas';\nbegin end."), prog);
  ASSERT_TRUE(r.Ok) << r.Msg;
  size_t b = r.IL.find("<uses unit=\"b.pas\">"), a = r.IL.find("<uses unit=\"a.pas\">");
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(a, std::string::npos);
  EXPECT_LT(b, a);
  // c comes with b (translated first) and not again with a.
  size_t c = r.IL.find("<uses unit=\"c.pas\">");
  // c lies between the other two because its element is nested inside b's.
  EXPECT_LT(b, c);
  EXPECT_LT(c, a);
  // The search starts one character behind the first hit, so it finds just a second inclusion.
  EXPECT_EQ(r.IL.find("<uses unit=\"c.pas\">", c + 1), std::string::npos);
  EXPECT_TRUE(Has(r,
                  "<uses pos=\"1:1\"><uses unit=\"b.pas\"><program><uses pos=\"1:1\"><uses unit=\"c.pas\"><program>"
                  "<var pos=\"1:5\"><ident text=\"vc\" pos=\"1:7\"/>"));
  // Positions inside a unit count from the start of that unit's own text: in a.pas the name "va"
  // begins at column 19.
  EXPECT_TRUE(Has(r, "<uses unit=\"a.pas\"><program><uses pos=\"1:1\"/><var pos=\"1:19\">")) << r.IL;

  TfsXMLDocument doc;
  TStringStream in(AnsiString(r.IL.data(), r.IL.size()));
  doc.LoadFromStream(in);
  EXPECT_EQ(Save(doc), r.IL);
}

TEST(FsILParser, AUnitNamedTwiceIsIncludedOnce) {
  // The clause is worked from its end, so the last spelling is the one kept.
  TTestProgram prog;
  prog.UseUnits = true;
  prog.Units[u"A.PAS"] = Source("var v: Integer; begin end.");
  TResult r = Translate(u"PascalScript", Source("uses 'a.pas', 'A.PAS'; begin end."), prog);
  ASSERT_TRUE(r.Ok) << r.Msg;
  // Unit names are compared without regard to case, so 'a.pas' counts as the unit already taken in
  // as 'A.PAS' and appears nowhere in the output.
  EXPECT_TRUE(Has(r, "<uses pos=\"1:1\"><uses unit=\"A.PAS\"><program><var pos=\"1:5\">"));
  EXPECT_EQ(r.IL.find("a.pas"), std::string::npos);
}

TEST(FsILParser, UnitErrorsNameTheUnit) {
  // Units lists name and text of the units a row needs; Unit is the name expected with the error.
  struct Case {
    const char* Main;
    std::vector<std::pair<const char16_t*, const char*>> Units;
    const char* Msg;
    const char* Pos;
    const char* Unit;
  } cases[] = {
      // the unit's error replaces the one pending in the main text
      {"uses 'bad.pas', 'good.pas';\nbegin x := end.",
       {{u"good.pas", "begin end."}, {u"bad.pas", "var\n  x: ; begin end."}},
       "Identifier expected",
       "2:6",
       "bad.pas"},
      // a unit inside a unit: the innermost is named
      {"uses 'outer.pas'; begin end.",
       {{u"outer.pas", "uses 'inner.pas'; begin end."}, {u"inner.pas", "begin x := end."}},
       "Expression expected",
       "1:12",
       "inner.pas"},
  };
  for (const auto& c : cases) {
    TTestProgram prog;
    prog.UseUnits = true;
    // The units go into the program before translation, since the parser asks for them while it
    // works on the uses clause.
    for (const auto& [name, text] : c.Units) prog.Units[name] = Source(text);
    TResult r = Translate(u"PascalScript", Source(c.Main), prog);
    EXPECT_FALSE(r.Ok) << c.Main;
    EXPECT_EQ(r.Msg, c.Msg) << c.Main;
    EXPECT_EQ(r.Pos, c.Pos) << c.Main;
    EXPECT_EQ(r.Unit, c.Unit) << c.Main;
  }

  // An empty unit text inserts an empty block.
  TTestProgram empty;
  empty.UseUnits = true;
  // No text was stored for none.pas. The unit still gets its element, but an empty one without a
  // program inside.
  TResult e = Translate(u"PascalScript", Source("uses 'none.pas'; begin end."), empty);
  ASSERT_TRUE(e.Ok) << e.Msg;
  EXPECT_TRUE(Has(e, "<uses pos=\"1:1\"><uses unit=\"none.pas\"/></uses>"));
}

// Uses the include clause of each remaining language. In one JScript row the import follows a
// statement, so there the clause need not come first.
TEST(FsILParser, UnitsInEveryLanguage) {
  struct Case {
    const char16_t* Lang;
    const char* Main;
    const char* Unit;
    const char* Part;  // expected on success; empty: the unit fails
    const char* Msg;
    const char* Pos;
  } cases[] = {
      {u"C++Script", "#include \"u1\", \"u2\"\n{ }", "int v;\n{ }",
       "<uses pos=\"1:1\"><uses unit=\"u2\"><program><var pos=\"1:1\">", "", ""},
      {u"C++Script", "#include \"u1\"\n{ }", "{ x = ; }", "", "Expression expected", "1:7"},
      {u"JScript", "import \"u1\", \"u2\"\nx = 1", "var v = 1;",
       "<uses pos=\"1:1\"><uses unit=\"u2\"><program><compoundstmt pos=\"1:1\"><var pos=\"1:5\">", "", ""},
      {u"JScript", "x = 1\nimport \"u1\"", "if (x { }", "", "')' expected", "1:7"},
      {u"BasicScript", "imports \"u1\", \"u2\"\nx = 1", "dim v",
       "<uses pos=\"1:1\"><uses unit=\"u2\"><program><compoundstmt pos=\"1:1\"><var pos=\"1:5\">", "", ""},
      {u"BasicScript", "imports \"u1\"", "x = 1 y", "", "End of line expected", "1:7"},
  };
  for (const auto& c : cases) {
    TTestProgram prog;
    prog.UseUnits = true;
    // u1 and u2 share one text, so they differ in the stored form by name alone, and finding u2
    // before u1 proves the reverse order here too.
    prog.Units[u"u1"] = Source(c.Unit);
    prog.Units[u"u2"] = Source(c.Unit);
    TResult r = Translate(c.Lang, Source(c.Main), prog);
    // Rows with an empty Part expect the unit to fail; u1 is the one unit they name, so it must be
    // the one reported.
    if (*c.Part) {
      ASSERT_TRUE(r.Ok) << c.Main << ": " << r.Msg;
      EXPECT_TRUE(Has(r, c.Part)) << r.IL;
      EXPECT_LT(r.IL.find("unit=\"u2\""), r.IL.find("unit=\"u1\""));
    } else {
      EXPECT_FALSE(r.Ok) << c.Main;
      EXPECT_EQ(r.Msg, c.Msg) << c.Main;
      EXPECT_EQ(r.Pos, c.Pos) << c.Main;
      EXPECT_EQ(r.Unit, "u1") << c.Main;
    }
  }
}

// UseUnits is not set here, so units are read from files in the folders of the include path.
TEST(FsILParser, UnitsFromTheIncludePath) {
  std::string dir = ::testing::TempDir();
  std::string name = "fs_ilparser_unit.pas";
  {
    // Folder and name are joined without a separator, so this relies on TempDir() returning a path
    // that ends in one.
    std::ofstream f(dir + name, std::ios::binary);
    f << "var fromfile: Integer;\nbegin end.\n";
  }
  TTestProgram prog;
  // The include path holds one folder per line. The first does not exist, so the search has to go
  // on to the second for the unit to be found.
  prog.FIncludePath.SetText(u"/nonexistent/dir\r\n" + Utf8ToUnicode(dir));
  TResult r = Translate(u"PascalScript", Source(("uses '" + name + "'; begin end.").c_str()), prog);
  ASSERT_TRUE(r.Ok) << r.Msg;
  EXPECT_TRUE(Has(r, "<ident text=\"fromfile\" pos=\"1:13\"/>"));
  // Stored scripts write folders with backslashes, with or without the last one.
  std::string back = dir;
  std::replace(back.begin(), back.end(), '/', '\\');
  // The second entry is the same folder with its final backslash cut off.
  for (const std::string& entry : {back, back.substr(0, back.size() - 1)}) {
    TTestProgram winProg;
    winProg.FIncludePath.SetText(Utf8ToUnicode(entry));
    EXPECT_TRUE(Translate(u"PascalScript", Source(("uses '" + name + "'; begin end.").c_str()), winProg).Ok) << entry;
  }
  std::remove((dir + name).c_str());

  // LF-only line ends and a byte-order mark: positions count the unit's lines.
  std::string bad = "fs_ilparser_bad.pas";
  {
    // Binary mode keeps the line feeds as they are; text mode would write CR LF on Windows and the
    // test would no longer cover LF-only files.
    std::ofstream f(dir + bad, std::ios::binary);
    f << "\xEF\xBB\xBF"
      << "var \xD0\xB6: Integer;\nbegin x := end.";
  }
  TTestProgram badProg;
  badProg.FIncludePath.SetText(Utf8ToUnicode(dir));
  TResult u = Translate(u"PascalScript", Source(("uses '" + bad + "'; begin end.").c_str()), badProg);
  EXPECT_FALSE(u.Ok);
  EXPECT_EQ(u.Msg, "Expression expected");
  EXPECT_EQ(u.Pos, "2:12");
  EXPECT_EQ(u.Unit, bad);
  std::remove((dir + bad).c_str());

  TTestProgram missing;
  // A unit found in no folder raises an exception; it does not become a compile error with a
  // position.
  EXPECT_THROW(Translate(u"PascalScript", Source("uses 'no_such_unit.pas'; begin end."), missing), EFOpenError);
}

TEST(FsILParser, GrammarErrorsRaise) {
  // The program rule refers to an element "missing" that the grammar does not define.
  RegisterScriptLanguage(u"@Broken",
                         u"<?xml version=\"1.0\"?><language><parser/><types/><program><missing/></program></language>");
  RegisterScriptLanguage(u"@NoProgram", u"<?xml version=\"1.0\"?><language><parser/><types/></language>");
  RegisterScriptLanguage(u"@Malformed", u"<language>");
  TTestProgram prog;
  TfsILParser p(prog);
  // Both grammars are well-formed XML, so selecting them works and the fault comes to light when a
  // text is translated.
  for (const char16_t* lang : {u"@Broken", u"@NoProgram"}) {
    p.SelectLanguage(lang);
    try {
      p.MakeILScript(u"x");
      ADD_FAILURE();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"Invalid language definition");
    }
  }
  try {
    // Here the XML itself is incomplete, as the language element is never closed, so already the
    // selection fails.
    p.SelectLanguage(u"@Malformed");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Invalid file format");
  }
  EXPECT_THROW(p.SelectLanguage(u"NoSuchLanguage"), Exception);
}

TEST(FsILParser, GrammarSettingsAndCustomLanguages) {
  // A tiny language: words separated by commas, with its own settings.
  RegisterScriptLanguage(
      u"@Words",
      u"<?xml version=\"1.0\"?><language text=\"@Words\"><parser><identchars text=\"ab\"/>"
      u"<specstrchar text=\"0\"/><casesensitive text=\"0\"/><skipeol text=\"1\"/><commentline2 text=\"--\"/>"
      u"<keywords><bab/></keywords><errors><err1 text=\"word expected\"/></errors></parser><types/>"
      u"<program><loop text=\",\"><ident add=\"w\" err=\"err1\"/></loop><char text=\".\" err=\"err9\"/></program>"
      u"</language>");
  TTestProgram prog;
  // Set before the language is selected. The grammar lists just "a" and "b", so the character 0xE9
  // checked below can come from this setting alone.
  prog.FExtendedCharset = true;
  TfsILParser p(prog);
  p.SelectLanguage(u"@Words");
  EXPECT_FALSE(p.Parser().SpecStrChar);
  EXPECT_FALSE(p.Parser().CaseSensitive);
  EXPECT_TRUE(p.Parser().SkipEOL);
  EXPECT_EQ(p.Parser().CommentLine2, u"--");
  EXPECT_TRUE(p.Parser().IdentifierCharset.test(0xE9));
  EXPECT_FALSE(p.Parser().IdentifierCharset.test('c'));
  // The comment hides the rest of its line and the line end is skipped, so the list goes on with
  // the comma on the next line.
  ASSERT_TRUE(p.MakeILScript(u"ab, ba -- note\r\n, a."));
  TfsXMLItem* root = p.ILScript().Root();
  // Three words and the types element that closes the tree.
  ASSERT_EQ(root->Count(), 4);
  EXPECT_EQ(root->Items(2)->Prop(u"text"), u"a");
  EXPECT_EQ(root->Items(3)->Name, u"types");
  // A keyword is no identifier; an err key without a message fails silently.
  EXPECT_FALSE(p.MakeILScript(u"ab, bab."));
  // "bab" is made of permitted letters, so this message proves that the keyword list is consulted
  // as well.
  EXPECT_EQ(prog.ErrorMsg(), u"word expected");
  EXPECT_FALSE(p.MakeILScript(u"ab;"));
  // The text fails at ";" where "." is needed. The message is empty and not the one left by the
  // translation before, so a failing run clears old errors too.
  EXPECT_EQ(prog.ErrorMsg(), u"");
}

TEST(FsILParser, DamagedStoredFormsRaise) {
  // In order: no content, a missing XML header, an end tag that does not match its start tag, a
  // text cut off inside an element, and one cut off inside the header.
  const char* cases[] = {"", "<program/>", "<?xml version=\"1.0\"?><program><var pos=\"1:5\"></expr></program>",
                         "<?xml version=\"1.0\"?><program><var pos=\"1:5\"", "<?xm"};
  for (const char* c : cases) {
    TfsXMLDocument doc;
    TStringStream in(AnsiString(c, std::strlen(c)));
    try {
      doc.LoadFromStream(in);
      ADD_FAILURE() << c;
    } catch (const Exception& e) {
      // The reader reports one and the same message for every kind of damage, so callers need to
      // handle a single error.
      EXPECT_EQ(e.Message(), u"Invalid file format") << c;
    }
  }
}

}  // namespace
}  // namespace qd4
