/*
 * Keeps a single map from designed windowed controls to their hooks and answers lookups by
 * climbing the Parent() chain from the given control, so the innermost designed ancestor wins.
 */
#include "platform/ui/DesignerHook.h"

#include <unordered_map>

#include "platform/ui/Controls.h"

namespace qd4 {

namespace {

// Designed controls are few; the user-interface model runs on one thread.
std::unordered_map<const TWinControl*, TDesignerHook*>& Hooks() {
  static std::unordered_map<const TWinControl*, TDesignerHook*> h;
  return h;
}

}  // namespace

void SetDesignerHook(TWinControl* Target, TDesignerHook* Hook) {
  if (!Target) return;
  if (Hook) Hooks()[Target] = Hook;
  else Hooks().erase(Target);
}

TDesignerHook* DesignerHookOf(const TControl* Control) {
  // Spares the climb and its dynamic_casts while nothing is being designed.
  if (Hooks().empty()) return nullptr;
  for (const TControl* c = Control; c; c = c->Parent())
    if (auto* w = dynamic_cast<const TWinControl*>(c))
      if (auto it = Hooks().find(w); it != Hooks().end()) return it->second;
  return nullptr;
}

}  // namespace qd4
