#include "scriptlib/ScriptLibraries.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "LibScript.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "script/fs_imembers.h"

namespace qd4::test {
namespace {

// The names and kinds of a script's walk, one text per entry.
std::vector<UnicodeString> WalkOf(const TfsScript& s) {
  std::vector<UnicodeString> r;
  r.reserve(static_cast<size_t>(s.Count()));
  for (int i = 0; i < s.Count(); ++i) {
    TfsCustomVariable* v = s.GetItem(i);
    r.push_back(s.GetName(i) + u"|" + (v ? U8(typeid(*v).name()) + u"|" + v->TypeName() : UnicodeString(u"-")));
  }
  return r;
}

// Scripts look the libraries up in one registration, whose modules are made
// when a name is not a standard one: so no library may hide a standard
// routine, constant or type by registering its name again.
TEST(ScriptLibraries, NoLibraryRegistersAStandardNameAgain) {
  InitLibraries();
  const std::vector<TfsLibraryModule> modules = fsLibraryModules();
  ASSERT_EQ(modules.front().Name, u"TfsSysFunctions");
  TfsScript s;
  s.SetAddedBy(fsRTTIMark);
  s.Add(UnicodeString(), modules.front().Class(&s));
  std::vector<std::pair<UnicodeString, TfsCustomVariable*>> standard;
  for (int i = 0; i < s.Count(); ++i)
    if (TfsCustomVariable* v = s.GetItem(i)) standard.emplace_back(s.GetName(i), v);
  ASSERT_GT(standard.size(), 100u);
  for (size_t m = 1; m < modules.size(); ++m) {
    s.Add(UnicodeString(), modules[m].Class(&s));
    for (const auto& [name, v] : standard)
      EXPECT_EQ(s.Find(name), v) << UnicodeToUtf8(modules[m].Name + u" hides " + name);
  }
  s.SetAddedBy(nullptr);
}

// What a script that adds RTTI sees is what it saw when every library
// registered into it: the same entries in the same order.
TEST(ScriptLibraries, AScriptWalksTheLibrariesAsIfTheyRegisteredIntoIt) {
  InitLibraries();
  TfsScript eager;
  eager.SetAddedBy(fsRTTIMark);
  for (const TfsLibraryModule& m : fsLibraryModules()) eager.Add(UnicodeString(), m.Class(&eager));
  eager.SetAddedBy(nullptr);
  TfsScript shared;
  shared.AddRTTI();
  for (TfsScript* s : {&eager, &shared}) {
    s->AddVariable(u"Client_CID", u"integer", 0);
    s->AddMethod(u"function Format(const Fmt: string; Args: array): string", TfsCallMethodNewEvent());
  }
  EXPECT_EQ(WalkOf(shared), WalkOf(eager));
}

// Two forms of one class, each with its own script, as the host opens them:
// each script sees its own form's components and not the other's.
TEST(ScriptLibraries, FormScriptsSeeTheirOwnComponentsOnly) {
  InitLibraries();
  TForm first, second;
  first.SetName(u"First");
  second.SetName(u"Second");
  auto* button = new TButton(&first);
  button->SetName(u"OkButton");
  auto* edit = new TEdit(&second);
  edit->SetName(u"NameEdit");
  auto compile = [](TForm& form, const char* code) {
    auto s = std::make_unique<TfsScript>(nullptr);
    s->AddRTTI();
    s->SetParent(fsGlobalUnit());
    s->AddForm(&form);
    s->AddObject(u"Self", &form);
    s->Lines().SetText(U8(code));
    const bool ok = s->Compile();
    if (ok) s->Execute();
    return ok ? UnicodeString(u"OK") : s->ErrorMsg();
  };
  EXPECT_EQ(compile(first, "begin Self.OkButton.Caption := 'Yes'; end."), u"OK");
  EXPECT_EQ(button->Caption(), u"Yes");
  EXPECT_NE(compile(second, "begin Self.OkButton.Caption := 'No'; end."), u"OK");
  EXPECT_EQ(compile(second, "begin Self.NameEdit.Text := 'Ann'; end."), u"OK");
  EXPECT_EQ(edit->Text(), u"Ann");
  EXPECT_NE(compile(first, "begin Self.NameEdit.Text := 'Bob'; end."), u"OK");
  // The registered class is as the libraries made it.
  TfsClassVariable* form = fsGlobalUnit()->FindClass(u"TForm");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Find(u"OkButton", true), nullptr);
  EXPECT_EQ(form->Find(u"NameEdit", true), nullptr);
  EXPECT_NE(form->Find(u"Close"), nullptr);
}

}  // namespace
}  // namespace qd4::test
