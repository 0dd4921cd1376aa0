// The answers file as a fuzz entry point: any bytes are read as the lines of
// an answers file, and what they answer and do is then asked of them: a
// message box, an input query, an open dialog, and a modal form with one of
// the common input controls and a timer, on which the actions click, type,
// select, move the clock and close.  The system's own exceptions (a line
// that is no answer or action, an action on a control that is not there)
// are expected answers; anything else escaping, or a crash, is a fault.
// Shared by the libFuzzer program and the corpus replay in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/UILibrary.h"

namespace qd4 {

// True when the bytes were read as an answers file.
inline bool FuzzAnswers(const uint8_t* Data, size_t Size) {
  InitUILibrary();
  auto owned = std::make_unique<THeadlessBackend>();
  THeadlessBackend* backend = owned.get();
  SetUIBackend(std::move(owned));
  struct TReset {
    ~TReset() {
      Application().DestroyComponents();
      Application().SetMainForm(nullptr);
      Application().Initialize();
      SetUIBackend(nullptr);
    }
  } reset;
  Application().Initialize();
  try {
    backend->AddAnswers(std::string_view(reinterpret_cast<const char*>(Data), Size));
  } catch (const Exception&) {
    return false;
  }
  auto ask = [](auto f) {
    try {
      f();
    } catch (const Exception&) {
    }
  };
  ask([] { Application().MessageBox(u"Save the changes?", u"Fuzz", MB_YESNOCANCEL | MB_ICONQUESTION); });
  ask([] {
    UnicodeString v = u"value";
    InputQuery(u"Fuzz", u"Name", v);
  });
  ask([] {
    TOpenDialog d(nullptr);
    d.SetFilter(u"Text|*.txt|All|*.*");
    d.Execute();
  });
  ask([] {
    auto* f = new TForm(nullptr);
    struct TFree {
      TForm* F;
      TObjectHandle H;
      ~TFree() {
        if (IsLiveHandle(H)) F->Free();
      }
    } owner{f, ObjectToHandle(f)};
    f->SetName(u"Main");
    f->SetBounds(0, 0, 400, 300);
    auto add = [f](auto* c, const char16_t* name) {
      c->SetName(name);
      c->SetParent(f);
      return c;
    };
    add(new TEdit(f), u"Edit");
    add(new TMemo(f), u"Memo");
    add(new TCheckBox(f), u"Check");
    add(new TListBox(f), u"List")->Items()->SetCommaText(u"a,b,c");
    add(new TComboBox(f), u"Combo")->Items()->SetCommaText(u"One,Two");
    auto* pages = add(new TPageControl(f), u"Pages");
    for (const char16_t* cap : {u"First", u"Second"}) {
      auto* s = new TTabSheet(f);
      s->SetCaption(cap);
      s->SetPageControl(pages);
    }
    auto* ok = add(new TButton(f), u"btnOk");
    ok->SetModalResult(mrOk);
    auto* timer = new TTimer(f);
    timer->SetInterval(1);
    int ticks = 0;
    timer->OnTimer = TNotifyEvent([&ticks](TObject*) { ++ticks; }, f);
    f->ShowModal();
  });
  return true;
}

}  // namespace qd4
