// qd4script: the command table and the helpers its commands share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/classes/Component.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/UString.h"
#include "script/fs_ilparser.h"

namespace qd4::qd4script {

struct TOptions {
  std::string Command;
  UnicodeString Lang = u"PascalScript";
  std::vector<UnicodeString> Print;
  std::string Output;
  std::string Argument;  // the file (or the expression of eval)
  UnicodeString Module;  // --dump-symbols: only this module (class or unit name)
  bool Stats = false;    // --dump-symbols: the counts per kind instead of the names
  // run: the headless backend's answers and actions (files of JSON lines,
  // loaded in order), its transcript file, the form dump after the run, and
  // a client dataset file opened as the script variable DataSet.
  std::vector<UnicodeString> Answers;
  UnicodeString Transcript;
  bool DumpForm = false;
  UnicodeString Db;
};

// A command answers the exit code; it raises Exception for bad input, which
// main prints on stderr with exit code 1.
struct TToolCommand {
  const char* Name;
  int (*Run)(const TOptions& Options);
};
const std::vector<TToolCommand>& ToolCommands();
// The tables of the tool's sources: langs, tokens, il; compile, run, eval.
const std::vector<TToolCommand>& FrontCommands();
const std::vector<TToolCommand>& ProgramCommands();
// --dump-symbols (SymbolCommands.cpp).
const std::vector<TToolCommand>& SymbolCommands();

// A client dataset loaded from its file and open (DataOption.cpp).
std::unique_ptr<TComponent> OpenDataSetFile(const UnicodeString& FileName);

// The bytes of a file, or of standard input for "" and "-".
std::string ReadInputBytes(const std::string& name);
// Source text from UTF-8 bytes: a byte-order mark is dropped and lines are
// joined with CR LF, as the script program joins them.
UnicodeString SourceFromBytes(const std::string& bytes);
// True when the bytes are a stored intermediate form rather than source.
bool IsStoredForm(const std::string& bytes);

// The translator's view of a program that is only translated.
class TToolProgram : public TfsILProgram {
 public:
  // Units are searched beside file, then as named.
  explicit TToolProgram(const std::string& file);
  UnicodeString ErrorMsg() const override { return FErrorMsg; }
  void SetErrorMsg(const UnicodeString& v) override { FErrorMsg = v; }
  UnicodeString ErrorPos() const override { return FErrorPos; }
  void SetErrorPos(const UnicodeString& v) override { FErrorPos = v; }
  UnicodeString ErrorUnit() const override { return FErrorUnit; }
  void SetErrorUnit(const UnicodeString& v) override { FErrorUnit = v; }
  bool ExtendedCharset() const override { return false; }
  std::vector<UnicodeString> IncludePath() const override { return FIncludePath; }
  bool GetUnit(const UnicodeString&, UnicodeString&) override { return false; }

 private:
  UnicodeString FErrorMsg, FErrorPos, FErrorUnit;
  std::vector<UnicodeString> FIncludePath;
};

void WriteOut(const UnicodeString& line);
void WriteErr(const UnicodeString& line);
// "UNIT:LINE:COL: MESSAGE" (no unit for the main text).
UnicodeString ErrorLine(const UnicodeString& msg, const UnicodeString& pos, const UnicodeString& unit);

}  // namespace qd4::qd4script
