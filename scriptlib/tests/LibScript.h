// Runs scripts with the libraries registered, for the library tests, and a
// fresh temporary folder for the files they write.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/UString.h"
#include "script/fs_iinterpreter.h"
#include "script/fs_ilbuilder.h"
#include "scriptlib/ScriptLibraries.h"

namespace qd4::test {

inline void InitLibraries() {
  fsInitBuilder();
  InitScriptLibraries();
}

// A compiled and executed program under the global script; a compile error
// fails the test, a run-time error propagates as the exception.
// Before runs on the script before it compiles (to add objects to it).
inline std::unique_ptr<TfsScript> RunScript(const std::string& source, const char16_t* lang = u"PascalScript",
                                            const std::function<void(TfsScript&)>& Before = {}) {
  InitLibraries();
  auto s = std::make_unique<TfsScript>(nullptr);
  if (Before) Before(*s);
  s->SetParent(fsGlobalUnit());
  s->SetMainProg(true);
  s->SetSyntaxType(lang);
  s->Lines().SetText(U8(source));
  EXPECT_TRUE(s->Compile()) << UnicodeToUtf8(s->ErrorPos() + u": " + s->ErrorMsg());
  s->Execute();
  return s;
}

// The value of a PascalScript expression, with optional declarations before it.
inline Variant Eval(const std::string& expression, const std::string& decls = "") {
  auto s = RunScript(decls + "\nvar qd4r: Variant;\nbegin qd4r := " + expression + "; end.");
  return s->GetVariables(u"qd4r");
}

inline std::string Str(const Variant& v) { return UnicodeToUtf8(VarToStr(v)); }

class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qd4-scriptlib-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    FPath = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // A file name inside, as a script literal needs it.
  std::string File(const std::string& name) const { return FPath + "/" + name; }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

}  // namespace qd4::test
