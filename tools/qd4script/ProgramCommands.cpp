// qd4script commands on whole programs: compile, run, eval.
#include "platform/rtl/Exceptions.h"
#include "script/fs_ilparser.h"
#include "tools/qd4script/ScriptTool.h"

namespace qd4::qd4script {

namespace {

int Compile(const TOptions& o) {
  TToolProgram program(o.Argument);
  TfsILParser translator(program);
  translator.SelectLanguage(o.Lang);
  if (!translator.MakeILScript(SourceFromBytes(ReadInputBytes(o.Argument)))) {
    WriteErr(ErrorLine(program.ErrorMsg(), program.ErrorPos(), program.ErrorUnit()));
    return 1;
  }
  WriteOut(u"OK");
  return 0;
}

}  // namespace

const std::vector<TToolCommand>& ProgramCommands() {
  static const std::vector<TToolCommand> t = {{"compile", Compile}};
  return t;
}

}  // namespace qd4::qd4script
