// qd4script: compile, run and dump scripts and their intermediate form.
//
//   qd4script langs                         registered languages, one a line
//   qd4script tokens  [--lang L] [FILE]     one token a line: pos, kind, text
//   qd4script il      [--lang L] [-o OUT] [FILE]   the stored intermediate form
//   qd4script compile [--lang L] [FILE]     "OK", or the error (exit 1)
//   qd4script run     [--lang L] [--print NAME]... [--answers FILE] [--actions FILE]
//                     [--transcript FILE] [--dump-form] [--db FILE] [FILE]
//   qd4script eval    [--lang L] EXPRESSION
//   qd4script --dump-symbols [--module NAME] [--stats]
//
// FILE is UTF-8 source text or a stored form (recognised by its "<?xml"
// header); "-" or no FILE reads standard input.  Exit codes: 0 success,
// 1 compile error or bad usage, 2 run-time error.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "db/components/ABSLocalEngine.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "script/fs_langs.h"
#include "scriptlib/ScriptLibraries.h"
#include "tools/qd4script/ScriptTool.h"

namespace qd4::qd4script {

namespace {

const char kUsage[] =
    "usage: qd4script COMMAND [OPTIONS] [FILE]\n"
    "commands:\n"
    "  langs                 list the registered script languages\n"
    "  tokens [FILE]         print the tokens of a source text: position, kind, text\n"
    "  il [-o OUT] [FILE]    translate and write the stored intermediate form\n"
    "  compile [FILE]        translate and build; prints OK or the error (exit 1)\n"
    "  run [FILE]            compile (or load a stored form) and run (run-time error: exit 2)\n"
    "  eval EXPRESSION       print the value of an expression\n"
    "  --dump-symbols        every name the libraries register, with its declaration or value\n"
    "options:\n"
    "  --lang NAME           script language (default PascalScript)\n"
    "  --print NAME          after run: print NAME=VALUE (repeatable)\n"
    "  -o FILE               output file of il (default standard output)\n"
    "  --module NAME         --dump-symbols: only the module of that class or unit name\n"
    "  --stats               --dump-symbols: the counts per kind of each module\n"
    "  --answers FILE        run: answers to message boxes and dialogs (JSON lines, repeatable)\n"
    "  --actions FILE        run: scripted user actions for forms and menus (JSON lines, repeatable)\n"
    "  --transcript FILE     run: append every box, dialog, modal form and action as a JSON line\n"
    "  --dump-form           run: after the run, print every form left with its components as text\n"
    "  --db FILE             run: open a client dataset file as the script variable DataSet\n"
    "FILE is UTF-8 source or a stored form; without FILE or with \"-\" standard input is read.\n";

TOptions ParseOptions(int argc, char** argv) {
  TOptions o;
  o.Command = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw EArgumentException(Utf8ToUnicode("option " + a + " needs a value"));
      return argv[++i];
    };
    if (a == "--lang") o.Lang = Utf8ToUnicode(next());
    else if (a == "--print") o.Print.push_back(Utf8ToUnicode(next()));
    else if (a == "-o") o.Output = next();
    else if (a == "--module") o.Module = Utf8ToUnicode(next());
    else if (a == "--stats") o.Stats = true;
    else if (a == "--answers" || a == "--actions") o.Answers.push_back(Utf8ToUnicode(next()));
    else if (a == "--transcript") o.Transcript = Utf8ToUnicode(next());
    else if (a == "--dump-form") o.DumpForm = true;
    else if (a == "--db") o.Db = Utf8ToUnicode(next());
    else if (a.size() > 1 && a[0] == '-' && a != "-") throw EArgumentException(Utf8ToUnicode("unknown option " + a));
    else if (o.Argument.empty()) o.Argument = a;
    else throw EArgumentException(Utf8ToUnicode("unexpected argument " + a));
  }
  return o;
}

}  // namespace

const std::vector<TToolCommand>& ToolCommands() {
  static const std::vector<TToolCommand> t = [] {
    std::vector<TToolCommand> all = FrontCommands();
    for (const TToolCommand& c : ProgramCommands()) all.push_back(c);
    for (const TToolCommand& c : SymbolCommands()) all.push_back(c);
    return all;
  }();
  return t;
}

std::string ReadInputBytes(const std::string& name) { return ReadAllBytes(name); }

void WriteOut(const UnicodeString& line) { std::cout << UnicodeToUtf8(line) << '\n'; }
void WriteErr(const UnicodeString& line) { std::cerr << UnicodeToUtf8(line) << '\n'; }

}  // namespace qd4::qd4script

int main(int argc, char** argv) {
  using namespace qd4;
  using namespace qd4::qd4script;
  std::ios::sync_with_stdio(false);
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    std::cout << kUsage;
    return argc < 2 ? 1 : 0;
  }
  try {
    fsRegisterBuiltinLanguages();
    InitScriptLibraries();
    InitLocalEngine();
    TOptions o = ParseOptions(argc, argv);
    for (const TToolCommand& c : ToolCommands())
      if (o.Command == c.Name) {
        int rc = c.Run(o);
        std::cout.flush();
        return rc;
      }
    std::cerr << "qd4script: unknown command " << o.Command << " (see --help)\n";
    return 1;
  } catch (const Exception& e) {
    std::cout.flush();
    std::cerr << "qd4script: " << e.what() << '\n';
    return 1;
  }
}
