// Test helper: an engine user interface that records what it was asked and
// answers from a script, registered for the helper's lifetime.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "db/components/ABSEngineUI.h"

namespace qd4::comptest {

class TTestEngineUI : public TABSEngineUI {
 public:
  TTestEngineUI() { FPrevious = SetEngineUI(this); }
  ~TTestEngineUI() override { SetEngineUI(FPrevious); }

  // Answers of the password dialog in turn: a text for OK; none left: Cancel.
  std::deque<UnicodeString> Passwords;
  // Answers of the Yes/No questions in turn; none left: No.
  std::deque<bool> Confirms;
  // What was shown, in order: "password: Caption / Label", "confirm: text",
  // "message N: text" (N the kind).
  std::vector<UnicodeString> Log;

  bool AskPassword(const UnicodeString& Caption, const UnicodeString& Label, UnicodeString& Password) override {
    Log.push_back(u"password: " + Caption + u" / " + Label);
    if (Passwords.empty()) return false;
    Password = Passwords.front();
    Passwords.pop_front();
    return true;
  }
  bool Confirm(const UnicodeString& Text) override {
    Log.push_back(u"confirm: " + Text);
    if (Confirms.empty()) return false;
    const bool r = Confirms.front();
    Confirms.pop_front();
    return r;
  }
  void ShowMessage(const UnicodeString& Text, TABSMessageKind Kind) override {
    Log.push_back(u"message " + UnicodeString(1, char16_t(u'0' + Kind)) + u": " + Text);
  }

 private:
  TABSEngineUI* FPrevious;
};

}  // namespace qd4::comptest
