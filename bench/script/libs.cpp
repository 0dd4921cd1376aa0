// The script libraries: what registering every library into a new script
// costs (each form and module the host opens pays it), a control's property
// read and written through a script, and string-list adds and finds through
// a script, each against the same calls made natively.
//   bench_scriptlib [N]    N string-list lines (default 100000); below 10000
//                          (a smoke run) a few registrations only
// One line per workload: workload <TAB> seconds <TAB> microseconds per operation.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "platform/classes/Strings.h"
#include "platform/ui/StdCtrls.h"
#include "platform/rtl/NumConvert.h"
#include "script/fs_iinterpreter.h"
#include "script/fs_imembers.h"
#include "script/fs_ilbuilder.h"
#include "scriptlib/ScriptLibraries.h"

using namespace qd4;

namespace {

double Seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best of three runs, so one interruption by the machine does not count.
double Best(const std::function<void()>& f) {
  double best = Seconds(f);
  for (int i = 0; i < 2; ++i) best = std::min(best, Seconds(f));
  return best;
}

void Report(const char* workload, double seconds, int64_t ops) {
  std::printf("%s\t%.4f\t%.3f\n", workload, seconds, seconds * 1e6 / double(ops));
}

std::unique_ptr<TfsScript> Compiled(const std::string& source) {
  auto s = std::make_unique<TfsScript>(nullptr);
  s->SetParent(fsGlobalUnit());
  s->SetMainProg(true);
  s->Lines().SetText(Utf8ToUnicode(source));
  if (!s->Compile()) {
    std::fprintf(stderr, "compile: %s %s\n", UnicodeToUtf8(s->ErrorPos()).c_str(), UnicodeToUtf8(s->ErrorMsg()).c_str());
    std::exit(1);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  fsInitBuilder();
  InitScriptLibraries();
  fsGlobalUnit();

  // A new script with every library, as the host makes one per form; the
  // first look-up of a name completes that name's declaration.
  const int kScripts = n >= 10000 ? 200 : 10;
  Report("register-all-libraries", Best([&] {
           for (int i = 0; i < kScripts; ++i) {
             TfsScript s(nullptr);
             s.AddRTTI();
           }
         }) / kScripts,
         1);
  Report("register-all-and-list-every-name", Best([&] {
           for (int i = 0; i < kScripts / 10; ++i) {
             TfsScript s(nullptr);
             s.AddRTTI();
             s.GetItem(0);
           }
         }) / (kScripts / 10),
         1);

  const std::string count = std::to_string(n);

  // A published property (Left) and a library property (ItemIndex) of a control.
  TListBox box;
  for (int i = 0; i < 10; ++i) box.Items()->Add(IntToStr(i));
  auto props = Compiled("var b: TListBox; i, k: Integer;\nbegin\n  k := 0;\n  for i := 1 to " + count +
                        " do begin b.Left := i; k := k + b.Left; b.ItemIndex := i mod 10; k := k + b.ItemIndex; "
                        "end;\nend.");
  props->SetVariables(u"b", fsObjectToValue(&box));
  Report("script-control-property-read-write", Best([&] { props->Execute(); }), int64_t(n) * 4);
  Report("native-control-property-read-write", Best([&] {
           int64_t k = 0;
           for (int i = 1; i <= n; ++i) {
             box.SetLeft(i);
             k += box.Left();
             box.SetItemIndex(i % 10);
             k += box.ItemIndex();
           }
           if (k <= 0) std::exit(1);
         }),
         int64_t(n) * 4);
  auto adds = Compiled("var l: TStringList; i: Integer;\nbegin\n  l := TStringList.Create;\n  l.Sorted := True;\n"
                       "  for i := 1 to " + count + " do l.Add(IntToStr(i * 7919 mod " + count + "));\nend.");
  auto finds = Compiled("var l: TStringList; i, k, found: Integer;\nbegin\n  found := 0;\n  for i := 1 to " + count +
                        " do if l.Find(IntToStr(i), k) then found := found + 1;\nend.");
  TStringList* list = nullptr;
  Report("script-stringlist-sorted-add", Best([&] {
           adds->Execute();
           if (list) list->Free();
           list = ObjectFromHandle<TStringList>(adds->GetVariables(u"l").AsInteger());
         }),
         n);
  finds->SetVariables(u"l", Variant(int32_t(list->Handle())));
  Report("script-stringlist-find", Best([&] { finds->Execute(); }), n);
  if (finds->GetVariables(u"found").AsInteger() <= 0) return 1;

  Report("native-stringlist-sorted-add", Best([&] {
           TStringList l;
           l.SetSorted(true);
           for (int i = 1; i <= n; ++i) l.Add(IntToStr(int64_t(i) * 7919 % n));
         }),
         n);
  Report("native-stringlist-find", Best([&] {
           int k, found = 0;
           for (int i = 1; i <= n; ++i) found += list->Find(IntToStr(i), k);
           if (found <= 0) std::exit(1);
         }),
         n);
  list->Free();
  return 0;
}
