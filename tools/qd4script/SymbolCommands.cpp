// qd4script --dump-symbols: what the library modules register.
//
// Without --stats, one block per module: "module NAME UNIT", then a line per
// name, "KIND<TAB>TEXT", with the members of a class below it indented by a
// tab.  With --stats, one line per module and kind: "NAME<TAB>KIND<TAB>COUNT".
#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumConvert.h"
#include "scriptlib/SymbolDump.h"
#include "tools/qd4script/ScriptTool.h"

namespace qd4::qd4script {

namespace {

int DumpSymbols(const TOptions& o) {
  bool any = false;
  for (const TfsModuleSymbols& m : fsDumpSymbols()) {
    if (!o.Module.empty() && !AnsiSameText(o.Module, m.Module.Name) && !AnsiSameText(o.Module, m.Module.Unit)) continue;
    any = true;
    if (o.Stats) {
      for (const auto& [kind, n] : m.Counts) WriteOut(m.Module.Name + u"\t" + kind + u"\t" + IntToStr(n));
      continue;
    }
    WriteOut(u"module " + m.Module.Name + (m.Module.Unit.empty() ? UnicodeString() : u" " + m.Module.Unit));
    for (const TfsSymbolLine& l : m.Lines)
      WriteOut(UnicodeString(static_cast<size_t>(l.Depth), u'\t') + l.Kind + u"\t" + l.Text);
  }
  if (!any) throw EArgumentException(u"No module " + o.Module);
  return 0;
}

}  // namespace

const std::vector<TToolCommand>& SymbolCommands() {
  static const std::vector<TToolCommand> t = {{"--dump-symbols", DumpSymbols}};
  return t;
}

}  // namespace qd4::qd4script
