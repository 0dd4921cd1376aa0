/*
 * Keeps one process-wide pointer to the registered user interface and answers with a static
 * declining object while that pointer is null.
 */
#include "db/components/ABSEngineUI.h"

#include <atomic>

namespace qd4 {

namespace {

class TDecliningUI : public TABSEngineUI {
 public:
  bool AskPassword(const UnicodeString&, const UnicodeString&, UnicodeString&) override { return false; }
  bool Confirm(const UnicodeString&) override { return false; }
  void ShowMessage(const UnicodeString&, TABSMessageKind) override {}
};

TDecliningUI GDeclining;
// Atomic because SetEngineUI swaps it in one step while EngineUI may be loading it.
std::atomic<TABSEngineUI*> GUI{nullptr};

}  // namespace

TABSEngineUI* SetEngineUI(TABSEngineUI* UI) { return GUI.exchange(UI); }

TABSEngineUI& EngineUI() {
  TABSEngineUI* ui = GUI.load();
  return ui ? *ui : GDeclining;
}

}  // namespace qd4
