/*
 * Picks, holds and replaces the process's one UI backend. The first UIBackend call chooses it from
 * QD4_UI, the registered factories and the display variables, so a window backend must be
 * registered before then to be considered. One mutex guards both the backend and the factory list.
 */
#include "platform/ui/UIBackend.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/rtl/Collation.h"
#include "platform/ui/HeadlessBackend.h"

namespace qd4 {

namespace {

struct TBackends {
  std::mutex Lock;
  std::unique_ptr<TUIBackend> Current;
  std::vector<std::pair<UnicodeString, TUIBackendFactory>> Factories;
};

TBackends& Backends() {
  // Never deleted, so it stays usable while other statics are being destroyed at exit.
  static TBackends* b = new TBackends;
  return *b;
}

UnicodeString Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? Utf8ToUnicode(v) : UnicodeString();
}

// Runs with Lock held, so a factory must not call UIBackend or RegisterUIBackend.
std::unique_ptr<TUIBackend> Choose(TBackends& b) {
  UnicodeString want = Env("QD4_UI");
  if (SameText(want, u"headless")) return THeadlessBackend::FromEnvironment();
  for (auto& [name, f] : b.Factories)
    if (SameText(name, want)) return f();
  bool display = !Env("DISPLAY").empty() || !Env("WAYLAND_DISPLAY").empty();
  if (display && !b.Factories.empty()) return b.Factories.front().second();
  return THeadlessBackend::FromEnvironment();
}

}  // namespace

TUIBackend& UIBackend() {
  TBackends& b = Backends();
  std::lock_guard<std::mutex> g(b.Lock);
  if (!b.Current) b.Current = Choose(b);
  return *b.Current;
}

void SetUIBackend(std::unique_ptr<TUIBackend> Backend) {
  TBackends& b = Backends();
  std::unique_ptr<TUIBackend> old;
  {
    // The old backend is destroyed after this block, once the lock is released.
    std::lock_guard<std::mutex> g(b.Lock);
    old = std::move(b.Current);
    b.Current = std::move(Backend);
  }
}

void RegisterUIBackend(const UnicodeString& Name, TUIBackendFactory Factory) {
  TBackends& b = Backends();
  std::lock_guard<std::mutex> g(b.Lock);
  for (auto& [n, f] : b.Factories)
    if (SameText(n, Name)) {
      f = std::move(Factory);
      return;
    }
  b.Factories.emplace_back(Name, std::move(Factory));
}

}  // namespace qd4
