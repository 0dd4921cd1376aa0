// Compiles and runs a script text in a program of its own, for the tests of
// what a script can do to the process that runs it.
#pragma once

#include <memory>
#include <string>

#include "script/fs_iinterpreter.h"

namespace qd4::test {

struct TScriptOutcome {
  std::string Error;  // "" or "Class: message at position" ("compile: message")
  Variant Value;      // of the variable named, after the run
};

inline TScriptOutcome RunScript(const char16_t* lang, const std::string& text, const char16_t* name = u"r") {
  auto s = std::make_unique<TfsScript>(nullptr);
  s->SetParent(fsGlobalUnit());
  s->SetSyntaxType(lang);
  s->Lines().SetText(Utf8ToUnicode(text));
  TScriptOutcome o;
  if (!s->Compile()) {
    o.Error = "compile: " + UnicodeToUtf8(s->ErrorMsg());
    return o;
  }
  try {
    s->Execute();
  } catch (const Exception& e) {
    o.Error = UnicodeToUtf8(e.ClassName() + u": " + e.Message() + u" at " + s->ErrorPos());
  }
  if (TfsCustomVariable* v = s->Find(name)) o.Value = v->GetValue();
  return o;
}

}  // namespace qd4::test
