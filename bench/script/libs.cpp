// The script libraries: what registering every library into a new script
// costs (each form and module the host opens pays it), a control's property
// read and written through a script, and string-list adds and finds through
// a script, each against the same calls made natively.
//   bench_scriptlib [N]    N string-list lines (default 100000); below 10000
//                          (a smoke run) a few registrations only
//   bench_scriptlib N --workload NAME
//                          every workload once, and only NAME's instructions
//                          counted under callgrind (--collect-atstart=no):
//                          how run.sh --callgrind measures on a loaded machine
// One line per workload: workload <TAB> seconds <TAB> microseconds per operation
// (register-all-libraries-fastest: the fastest of the registrations timed one
// by one)
// (with --workload: NAME <TAB> operations).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include "platform/classes/Strings.h"
#include "platform/rtl/NumConvert.h"
#include "platform/ui/StdCtrls.h"
#include "script/fs_iinterpreter.h"
#include "script/fs_ilbuilder.h"
#include "script/fs_imembers.h"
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

// The workload whose instructions alone are counted (--workload), or none.
std::string gCounted;

void Report(const char* workload, double seconds, int64_t ops) {
  std::printf("%s\t%.4f\t%.3f\n", workload, seconds, seconds * 1e6 / double(ops));
}

// Best of three timed, or, with --workload, once (counted when it is the one).
void Measure(const char* workload, int64_t ops, const std::function<void()>& f) {
  if (gCounted.empty()) {
    Report(workload, Best(f), ops);
    return;
  }
  const bool counted = gCounted == workload;
  if (counted) CALLGRIND_TOGGLE_COLLECT;
  f();
  if (counted) {
    CALLGRIND_TOGGLE_COLLECT;
    std::printf("%s\t%lld\n", workload, static_cast<long long>(ops));
  }
}

std::unique_ptr<TfsScript> Compiled(const std::string& source) {
  auto s = std::make_unique<TfsScript>(nullptr);
  s->SetParent(fsGlobalUnit());
  s->SetMainProg(true);
  s->Lines().SetText(Utf8ToUnicode(source));
  if (!s->Compile()) {
    std::fprintf(stderr, "compile: %s %s\n", UnicodeToUtf8(s->ErrorPos()).c_str(),
                 UnicodeToUtf8(s->ErrorMsg()).c_str());
    std::exit(1);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (argc > 3 && std::string(argv[2]) == "--workload") gCounted = argv[3];
  fsInitBuilder();
  InitScriptLibraries();
  fsGlobalUnit();

  // A new script with every library, as the host makes one per form; the
  // first look-up of a name completes that name's declaration.
  const int kScripts = n >= 10000 ? 200 : 10;
  Measure("register-all-libraries", kScripts, [&] {
    for (int i = 0; i < kScripts; ++i) {
      TfsScript s(nullptr);
      s.AddRTTI();
    }
  });
  // The same, the fastest single registration of them: what one form open
  // pays when the machine does not interrupt it.
  if (gCounted.empty()) {
    double best = 1e9;
    for (int i = 0; i < kScripts; ++i)
      best = std::min(best, Seconds([] {
                        TfsScript s(nullptr);
                        s.AddRTTI();
                      }));
    Report("register-all-libraries-fastest", best, 1);
  }
  Measure("register-all-and-list-every-name", kScripts / 10, [&] {
    for (int i = 0; i < kScripts / 10; ++i) {
      TfsScript s(nullptr);
      s.AddRTTI();
      s.GetItem(0);
    }
  });

  const std::string count = std::to_string(n);

  // A published property (Left) and a library property (ItemIndex) of a control
  // (k is not summed over the loop: an Integer would overflow at 10^5).
  TListBox box;
  for (int i = 0; i < 10; ++i) box.Items()->Add(IntToStr(i));
  auto props = Compiled("var b: TListBox; i, k: Integer;\nbegin\n  k := 0;\n  for i := 1 to " + count +
                        " do begin b.Left := i; k := b.Left; b.ItemIndex := i mod 10; k := k + b.ItemIndex; "
                        "end;\nend.");
  props->SetVariables(u"b", fsObjectToValue(&box));
  Measure("script-control-property-read-write", int64_t(n) * 4, [&] { props->Execute(); });
  Measure("native-control-property-read-write", int64_t(n) * 4, [&] {
    int64_t k = 0;
    for (int i = 1; i <= n; ++i) {
      box.SetLeft(i);
      k += box.Left();
      box.SetItemIndex(i % 10);
      k += box.ItemIndex();
    }
    if (k <= 0) std::exit(1);
  });
  auto adds = Compiled(
      "var l: TStringList; i: Integer;\nbegin\n  l := TStringList.Create;\n  l.Sorted := True;\n"
      "  for i := 1 to " +
      count + " do l.Add(IntToStr(i * 7919 mod " + count + "));\nend.");
  auto finds = Compiled("var l: TStringList; i, k, found: Integer;\nbegin\n  found := 0;\n  for i := 1 to " + count +
                        " do if l.Find(IntToStr(i), k) then found := found + 1;\nend.");
  TStringList* list = nullptr;
  Measure("script-stringlist-sorted-add", n, [&] {
    adds->Execute();
    if (list) list->Free();
    list = ObjectFromHandle<TStringList>(adds->GetVariables(u"l").AsInteger());
  });
  finds->SetVariables(u"l", Variant(int32_t(list->Handle())));
  Measure("script-stringlist-find", n, [&] { finds->Execute(); });
  if (finds->GetVariables(u"found").AsInteger() <= 0) return 1;

  Measure("native-stringlist-sorted-add", n, [&] {
    TStringList l;
    l.SetSorted(true);
    for (int i = 1; i <= n; ++i) l.Add(IntToStr(int64_t(i) * 7919 % n));
  });
  Measure("native-stringlist-find", n, [&] {
    int k, found = 0;
    for (int i = 1; i <= n; ++i) found += list->Find(IntToStr(i), k);
    if (found <= 0) std::exit(1);
  });
  list->Free();
  return 0;
}
