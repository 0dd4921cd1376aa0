// qd4script commands that need only the front end: langs, tokens, il.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "platform/classes/Streams.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Paths.h"
#include "script/fs_ilparser.h"
#include "script/fs_langs.h"
#include "tools/qd4script/ScriptTool.h"

namespace qd4::qd4script {

namespace {

int Langs(const TOptions&) {
  TStringList list;
  GetScriptLanguageList(list);
  for (int i = 0; i < list.Count(); ++i) WriteOut(list.Strings(i));
  return 0;
}

// Each token as the grammar's tokenizer settings read it.  The kinds are
// those the grammars name: number, string, keyword, ident, eol, char.
int Tokens(const TOptions& o) {
  TToolProgram program(o.Argument);
  TfsILParser translator(program);
  translator.SelectLanguage(o.Lang);
  TfsParser& p = translator.Parser();
  p.SetText(SourceFromBytes(ReadInputBytes(o.Argument)));
  // The readers run in a fixed order, each only while t is still empty, so the first one to return
  // text decides the kind. The single character is the last resort.
  for (;;) {
    p.SkipSpaces();
    if (p.Position() > p.Size()) break;
    const int start = p.Position();
    const UnicodeString pos = p.GetXYPosition();
    const char16_t* kind = u"number";
    UnicodeString t = p.GetNumber();
    if (t.empty()) {
      kind = u"string";
      t = p.GetString();
    }
    if (t.empty()) {
      t = p.GetWord();
      // An empty word also gets a kind here, but the eol or char step below then replaces it.
      kind = p.IsKeyWord(t) ? u"keyword" : u"ident";
    }
    if (t.empty() && !p.SkipEOL && p.GetEOL()) {
      kind = u"eol";
      // A backslash and an n, not a real line break, keep the output at one line per token; being
      // non-empty, the text also stops the char step.
      t = u"\\n";
    }
    if (t.empty()) {
      kind = u"char";
      t = p.GetChar();
    }
    // Without progress the next pass would start at the same place and loop forever.
    if (p.Position() <= start) break;  // nothing readable is left
    WriteOut(pos + u"\t" + kind + u"\t" + t);
  }
  return 0;
}

int Il(const TOptions& o) {
  TToolProgram program(o.Argument);
  TfsILParser translator(program);
  translator.SelectLanguage(o.Lang);
  if (!translator.MakeILScript(SourceFromBytes(ReadInputBytes(o.Argument)))) {
    WriteErr(ErrorLine(program.ErrorMsg(), program.ErrorPos(), program.ErrorUnit()));
    return 1;
  }
  TMemoryStream out;
  translator.ILScript().SaveToStream(out);
  if (o.Output.empty()) {
    // main turns off sync_with_stdio, so std::cout may hold text of its own that has to go out
    // before fwrite uses stdout directly.
    std::cout.flush();
    std::fwrite(out.Memory(), 1, static_cast<size_t>(out.Size()), stdout);
    std::fflush(stdout);
  } else {
    std::ofstream f(o.Output, std::ios::binary);
    f.write(reinterpret_cast<const char*>(out.Memory()), static_cast<std::streamsize>(out.Size()));
    // A failed open is caught here too, since the write leaves the stream in its failed state.
    if (!f) throw EFCreateError(Utf8ToUnicode("Cannot create file \"" + o.Output + "\""));
  }
  return 0;
}

}  // namespace

TToolProgram::TToolProgram(const std::string& file) {
  if (!file.empty() && file != "-") FIncludePath.push_back(ExtractFilePath(Utf8ToUnicode(file)));
  FIncludePath.push_back(UnicodeString());
}

UnicodeString SourceFromBytes(const std::string& bytes) {
  std::string_view b = bytes;
  if (b.substr(0, 3) == "\xEF\xBB\xBF") b.remove_prefix(3);
  // As a string list reads and joins it: every CR, LF or CR LF becomes
  // CR LF, and a last line without one gets it.  In one pass.
  const UnicodeString in = Utf8ToUnicode(b);
  UnicodeString text;
  text.reserve(in.size() + in.size() / 16 + 2);
  const size_t n = in.size();
  // One pass per line. For "a\r\nb", j stops at 1, "a" and CR LF are added, and the two tests
  // below step over the pair to 3; then "b" gets its own CR LF. LF followed by CR counts as two
  // line ends, and empty input stays empty.
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j < n && in[j] != u'\r' && in[j] != u'\n') ++j;
    text.append(in, i, j - i);
    text += u"\r\n";
    if (j < n && in[j] == u'\r') ++j;
    if (j < n && in[j] == u'\n') ++j;
    i = j;
  }
  return text;
}

bool IsStoredForm(const std::string& bytes) {
  std::string_view b = bytes;
  if (b.substr(0, 3) == "\xEF\xBB\xBF") b.remove_prefix(3);
  while (!b.empty() && (b[0] == ' ' || b[0] == '\t' || b[0] == '\r' || b[0] == '\n')) b.remove_prefix(1);
  // Input shorter than five bytes, or only blanks, compares unequal and so counts as source.
  return b.substr(0, 5) == "<?xml";
}

UnicodeString ErrorLine(const UnicodeString& msg, const UnicodeString& pos, const UnicodeString& unit) {
  // Position "3:5" and unit "U" give "U:3:5: msg"; without a position the result is "U:msg", with
  // no space.
  UnicodeString where = pos.empty() ? UnicodeString() : pos + u": ";
  if (!unit.empty()) where = unit + u":" + where;
  return where + msg;
}

const std::vector<TToolCommand>& FrontCommands() {
  // Built on the first call, so ToolCommands can copy it whatever the order in which the source
  // files' statics are initialised.
  static const std::vector<TToolCommand> t = {{"langs", Langs}, {"tokens", Tokens}, {"il", Il}};
  return t;
}

}  // namespace qd4::qd4script
