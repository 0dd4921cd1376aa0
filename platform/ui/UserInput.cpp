/*
 * Acts out user input on controls: clicks, keys, typed text, selections, mouse moves and picked
 * values become calls to the control's handlers and setters. Most entry points first pass their
 * target through Check, which throws EUserInput with a readable reason when a user could not reach
 * the control. Handlers may free the control, so functions of several steps take a handle first
 * and test it before touching the object again. Targets are told apart by dynamic_cast, in general
 * the toolkit's own classes first and TStandardView kinds after them. The mouse functions hand a
 * control that has a designer hook to that hook. The last part translates between key names and
 * virtual-key codes.
 */
#include "platform/ui/UserInput.h"

#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DesignerHook.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Grids.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StandardViews.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/TreeView.h"

namespace qd4 {

namespace {

// Accepts null so that error messages can be built without a test first; UserActivate relies on
// this when it is given no form.
UnicodeString NameOf(const TComponent* c) {
  if (!c) return u"(none)";
  return c->Name().empty() ? c->ClassName() : c->Name();
}

// Turns a refusal by CanTakeInput into an exception carrying its reason. After it returns, the
// caller may use the control without a null test.
void Check(const TControl* c) {
  UnicodeString why;
  if (!c) throw EUserInput(u"No control to take the input");
  if (!CanTakeInput(c, &why)) throw EUserInput(why);
}

[[noreturn]] void NoItems(const TControl* c) { throw EUserInput(NameOf(c) + u" has no items to select"); }

// Valid indexes run from 0 to count - 1, so with a count of 0 every index is refused.
void CheckIndex(const TControl* c, int32_t i, int32_t count) {
  if (i < 0 || i >= count)
    throw EUserInput(u"Item index " + IntToStr(i) + u" is out of range for " + NameOf(c) + u" (" + IntToStr(count) +
                     u" items)");
}

// The standard view a control of the pack offers, of one of the kinds given.
TStandardView* ViewOf(TControl* c, std::initializer_list<TStandardViewKind> kinds) {
  // Null covers two cases alike: the control offers no standard view, or its kind is not among
  // those listed.
  auto* v = dynamic_cast<TStandardView*>(c);
  if (!v) return nullptr;
  for (TStandardViewKind k : kinds)
    if (v->StandardViewKind() == k) return v;
  return nullptr;
}

// Runs f only while the object behind the handle lives (a handler may free it).
bool Live(TObjectHandle h) { return IsLiveHandle(h); }

// Searches depth first in child order and returns the first button that carries the flag and can
// take input. A disabled or hidden default button is therefore passed over in favour of a later
// one.
TButton* FindButton(TWinControl* root, bool wantDefault) {
  for (int i = 0; i < root->ControlCount(); ++i) {
    TControl* c = root->Controls(i);
    if (auto* b = dynamic_cast<TButton*>(c))
      if ((wantDefault ? b->Default() : b->Cancel()) && CanTakeInput(b)) return b;
    if (auto* w = dynamic_cast<TWinControl*>(c))
      if (TButton* b = FindButton(w, wantDefault)) return b;
  }
  return nullptr;
}

// Derives the character from the key code alone, with 0 meaning that the key types nothing. Letter
// codes equal the capital letters, so without Shift 32 is added: 65 becomes 97, 'a'. Shift changes
// letters only; Shift with the 1 key still gives '1'.
char16_t CharOf(uint16_t k, TShiftState shift) {
  if (shift & (ssCtrl | ssAlt)) return 0;
  if (k >= 'A' && k <= 'Z') return (shift & ssShift) ? char16_t(k) : char16_t(k + 32);
  if (k >= '0' && k <= '9') return char16_t(k);
  if (k >= VK_NUMPAD0 && k <= VK_NUMPAD0 + 9) return char16_t(u'0' + (k - VK_NUMPAD0));
  switch (k) {
    case VK_SPACE: return u' ';
    case VK_RETURN: return u'\r';
    case VK_BACK: return u'\b';
    case VK_ESCAPE: return 27;
    case VK_TAB: return u'\t';
    case VK_MULTIPLY: return u'*';
    case VK_ADD: return u'+';
    case VK_SUBTRACT: return u'-';
    case VK_DECIMAL: return u'.';
    case VK_DIVIDE: return u'/';
    default: return 0;
  }
}

// The character reaches the text of an edit-like control.
void InsertChar(TWinControl* t, char16_t ch) {
  // Edits go first because they have a caret and a selection; the branches below can only add or
  // remove at the end of the text.
  if (auto* e = dynamic_cast<TCustomEdit*>(t)) {
    if (e->ReadOnly()) return;
    auto* memo = dynamic_cast<TCustomMemo*>(t);
    if (ch == u'\b') {
      // With nothing selected, backspace selects the character before the caret and then clears
      // it: a caret at 5 selects position 4. At position 0 there is nothing to take.
      if (e->SelLength() == 0 && e->SelStart() > 0) {
        int32_t s = e->SelStart() - 1;
        e->SetSelStart(s);
        e->SetSelLength(1);
      }
      e->ClearSelection();
    } else if (ch == u'\r') {
      // A return is dropped unless the control is a memo that wants returns; tabs follow the same
      // rule through WantTabs.
      if (memo && memo->WantReturns()) e->SetSelText(u"\r\n");
    } else if (ch == u'\t') {
      if (memo && memo->WantTabs()) e->SetSelText(u"\t");
    } else if (ch >= u' ') {
      // The selection is about to be replaced, so it does not count against the limit. With 10
      // characters, 3 of them selected and a limit of 10, 7 remain and the new one fits. A limit
      // of 0 means none.
      if (e->MaxLength() > 0 && int32_t(e->Text().size()) - e->SelLength() >= e->MaxLength()) return;
      e->SetSelText(UnicodeString(1, ch));
    }
    return;
  }
  if (auto* cb = dynamic_cast<TCustomComboBox*>(t)) {
    // The text of a drop-down list comes from its items, so typing leaves it alone.
    if (cb->Style() == csDropDownList) return;
    UnicodeString s = cb->Text();
    if (ch == u'\b') {
      if (!s.empty()) s.pop_back();
    } else if (ch >= u' ') {
      if (cb->MaxLength() > 0 && int32_t(s.size()) >= cb->MaxLength()) return;
      s += ch;
    } else {
      return;
    }
    cb->SetText(s);
    return;
  }
  // The pack's text editors keep no caret: a character goes at the end.
  using K = TStandardViewKind;
  if (TStandardView* v = ViewOf(t, {K::Edit, K::ButtonEdit, K::Memo, K::Combo, K::Spin})) {
    // A combo view whose text part is not editable is treated like a read-only one.
    if (v->ViewReadOnly() || (v->StandardViewKind() == K::Combo && !v->ViewEditable())) return;
    UnicodeString s = t->Text();
    if (ch == u'\b') {
      if (!s.empty()) s.pop_back();
    } else if (ch == u'\r') {
      // Of these kinds a memo alone can hold a line break.
      if (v->StandardViewKind() != K::Memo) return;
      s += u"\r\n";
    } else if (ch >= u' ') {
      s += ch;
    } else {
      return;
    }
    t->SetText(s);
  }
}

// The form previews the character when KeyPreview is on, then the control gets it, and the text
// changes last. A zero in ch after either KeyPress swallows the character, and a control freed by
// a handler ends the work.
void TypeChar(TWinControl* t, TCustomForm* f, char16_t ch) {
  TObjectHandle ht = ObjectToHandle(t);
  if (f && f != t && f->KeyPreview()) f->KeyPress(ch);
  if (!ch || !Live(ht)) return;
  t->KeyPress(ch);
  if (ch && Live(ht)) InsertChar(t, ch);
}

// The platform's dialog keys; true when the key did its navigation.
bool DialogKey(TWinControl* t, TCustomForm* f, uint16_t k, TShiftState shift) {
  // Shortcuts come before navigation, so a menu item bound to a Ctrl or Alt combination wins over
  // the switch below. A false result leaves the key free to type its character.
  if (!f) return false;
  // Only Ctrl or Alt combinations and F1 to F24 (codes 112 to 135) are looked up as shortcuts;
  // plain letters go on to be typed.
  if ((shift & (ssCtrl | ssAlt)) || (k >= VK_F1 && k <= VK_F1 + 23)) {
    TShortCut sc = ShortCut(k, shift);
    TMenuItem* item = f->Menu() ? f->Menu()->FindItemByShortCut(sc) : nullptr;
    // The control's popup menu is asked only when the form's main menu has no match.
    if (!item && t->PopupMenu()) item = t->PopupMenu()->FindItemByShortCut(sc);
    if (item) {
      item->Click();
      return true;
    }
    for (int i = 0; i < f->ComponentCount(); ++i)
      if (auto* al = dynamic_cast<TCustomActionList*>(f->Components(i)); al && al->IsShortCut(k, shift)) return true;
  }
  auto* memo = dynamic_cast<TCustomMemo*>(t);
  switch (k) {
    case VK_TAB:
      if (shift & (ssCtrl | ssAlt)) return false;
      if (memo && memo->WantTabs()) return false;
      // When the form itself has the input there is no current control to start from, hence null.
      // Shift reverses the direction.
      f->SelectNext(t == f ? nullptr : t, !(shift & ssShift), true);
      return true;
    case VK_RETURN: {
      if (memo && memo->WantReturns()) return false;
      // A button that holds the input answers Enter itself; the form's default button is tried
      // only for other controls.
      if (auto* b = dynamic_cast<TButton*>(t)) {
        b->Click();
        return true;
      }
      if (TButton* b = FindButton(f, true)) {
        b->Click();
        return true;
      }
      return false;
    }
    case VK_ESCAPE:
      if (TButton* b = FindButton(f, false)) {
        b->Click();
        return true;
      }
      return false;
    case VK_SPACE:
      if (dynamic_cast<TButtonControl*>(t)) {
        t->Click();
        return true;
      }
      return false;
    case VK_UP:
    case VK_DOWN: {
      int32_t d = k == VK_DOWN ? 1 : -1;
      if (auto* lb = dynamic_cast<TCustomListBox*>(t); lb && !lb->MultiSelect() && lb->Count() > 0) {
        // Clamping keeps the index inside the list: with no selection (-1), Down gives 0, and Up
        // gives -2, which is raised to 0. At either end the index stays put, yet Click is still
        // called and the key counts as used.
        lb->SetItemIndex(std::clamp(lb->ItemIndex() + d, 0, lb->Count() - 1));
        lb->Click();
        return true;
      }
      if (auto* cb = dynamic_cast<TCustomCombo*>(t); cb && cb->Items()->Count() > 0) {
        cb->SelectItem(std::clamp(cb->ItemIndex() + d, 0, cb->Items()->Count() - 1));
        return true;
      }
      return false;
    }
    default: return false;
  }
}

TTreeNode* NodeAt(TTreeView* tv, int32_t i) {
  CheckIndex(tv, i, tv->Items()->Count());
  return tv->Items()->Item(i);
}

// Drops accelerator marks from a caption, so "E&xit" becomes "Exit". The character after an
// ampersand is copied as it is, which turns "&&" into one "&"; an ampersand at the very end stays.
UnicodeString StripAmp(const UnicodeString& s) {
  UnicodeString r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'&' && i + 1 < s.size()) ++i;
    r += s[i];
  }
  return r;
}

// The key's way down: the form's preview, the control, the dialog keys, the
// character it types; true when something used it.
bool KeyDownStep(TWinControl* t, uint16_t Key, TShiftState Shift, int32_t Char) {
  TCustomForm* f = t->ParentForm();
  TObjectHandle ht = ObjectToHandle(t);
  // Handlers work on this copy, so the original Key remains for the comparison further down. A
  // zero in it means that the key was swallowed.
  uint16_t k = Key;
  if (f && f != t && f->KeyPreview()) f->KeyDown(k, Shift);
  if (k && Live(ht)) t->KeyDown(k, Shift);
  // A control freed by its own handler counts as having used the key, since nothing is left to act
  // on.
  bool consumed = k == 0 || !Live(ht);
  if (!consumed) consumed = DialogKey(t, f, k, Shift);
  if (!consumed && Live(ht)) {
    // A handler that changed the key types the new key's character.
    char16_t ch = Char >= 0 && k == Key ? char16_t(Char) : CharOf(k, Shift);
    if (ch) {
      TypeChar(t, f, ch);
      // The key is used once a character was sent, even if KeyPress swallowed it or the control
      // holds no text.
      consumed = true;
    }
  }
  return consumed;
}

// Follows the same route as the press, form preview first, but a release starts no navigation and
// types nothing.
void KeyUpStep(TWinControl* t, uint16_t Key, TShiftState Shift) {
  TCustomForm* f = t->ParentForm();
  TObjectHandle ht = ObjectToHandle(t);
  uint16_t up = Key;
  if (f && f != t && f->KeyPreview()) f->KeyUp(up, Shift);
  if (up && Live(ht)) t->KeyUp(up, Shift);
}

}  // namespace

// Answers without throwing, so it also serves to ask again after a handler has run. Why may be
// null and is written only on refusal.
bool CanTakeInput(const TControl* Control, UnicodeString* Why) {
  auto fail = [&](const UnicodeString& w) {
    if (Why) *Why = w;
    return false;
  };
  if (!Control) return fail(u"No control to take the input");
  TCustomForm* f = Control->ParentForm();
  if (!f) return fail(NameOf(Control) + u" is not on a form");
  // A hidden or disabled ancestor blocks the control too. The message names the control asked
  // about, not the ancestor that caused the refusal.
  for (const TControl* c = Control; c; c = c->Parent()) {
    if (!c->Visible()) return fail(NameOf(Control) + u" is not visible");
    if (!c->Enabled()) return fail(NameOf(Control) + u" is disabled");
  }
  // The control may be fine in itself and still be out of reach while another form is modal.
  if (Screen().IsBlocked(f)) return fail(NameOf(f) + u" is under the modal form " + NameOf(Screen().ModalForm()));
  return true;
}

void UserClick(TComponent* Target) {
  if (auto* m = dynamic_cast<TMenuItem*>(Target)) {
    // Every enclosing item must be enabled and visible too, because a user reaches an item by
    // opening its parents.
    for (TMenuItem* i = m; i; i = i->Parent())
      if (!i->Enabled() || !i->Visible()) throw EUserInput(u"Menu item " + NameOf(m) + u" is disabled or hidden");
    m->Click();
    return;
  }
  auto* c = dynamic_cast<TControl*>(Target);
  if (!c) throw EUserInput(NameOf(Target) + u" cannot be clicked");
  Check(c);
  if (TDesignerHook* d = DesignerHookOf(c)) {
    const int32_t x = c->Width() / 2, y = c->Height() / 2;
    TObjectHandle h = ObjectToHandle(c);
    // The hook gets a press and a release at the middle of the control, and the control's own
    // Click is not called here. The left button's bit is set for the press and gone at the
    // release.
    d->DesignMouseDown(c, mbLeft, ssLeft, x, y);
    if (Live(h)) d->DesignMouseUp(c, mbLeft, 0, x, y);
    return;
  }
  TObjectHandle h = ObjectToHandle(c);
  // Focus moves before the press, so the exit handling of the control that loses it runs ahead of
  // the click. Forms are left out.
  if (auto* w = dynamic_cast<TWinControl*>(c); w && !dynamic_cast<TCustomForm*>(w) && w->TabStop() && w->CanFocus())
    w->SetFocus();
  // The focus change can run handlers that free, hide or disable the target; the click is then
  // dropped without an error.
  if (!Live(h) || !CanTakeInput(c)) return;
  int32_t x = c->Width() / 2, y = c->Height() / 2;
  c->MouseDown(mbLeft, ssLeft, x, y);
  if (!Live(h)) return;
  // Click comes between press and release, and each step may free the control, hence the tests
  // around it.
  c->Click();
  if (Live(h)) c->MouseUp(mbLeft, 0, x, y);
}

void UserDblClick(TControl* Target) {
  Check(Target);
  // With a designer hook a double click is reduced to a single one, and DblClick is not called.
  if (DesignerHookOf(Target)) return UserClick(Target);
  // The handle must be taken before UserClick, as the click's own handlers may free the target.
  TObjectHandle h = ObjectToHandle(Target);
  UserClick(Target);
  if (Live(h)) Target->DblClick();
}

bool UserKey(TWinControl* Target, uint16_t Key, TShiftState Shift, int32_t Char) {
  TWinControl* t = Target;
  if (!t) {
    // Without a target the key goes where the focus would be: the modal form if there is one,
    // otherwise the active form, and there its active control or the form itself.
    TCustomForm* f = Screen().ModalForm() ? Screen().ModalForm() : Screen().ActiveCustomForm();
    if (!f) throw EUserInput(u"No window has the focus");
    t = f->ActiveControl() ? f->ActiveControl() : f;
  }
  Check(t);
  TObjectHandle ht = ObjectToHandle(t);
  const bool consumed = KeyDownStep(t, Key, Shift, Char);
  // The release follows even when the press was used up; the result speaks of the press alone.
  if (Live(ht)) KeyUpStep(t, Key, Shift);
  return consumed;
}

// Unlike UserKey this refuses quietly: false means another kind of message or a control that
// cannot take input. True means delivered, not that a handler used the key.
bool QueuedKeyMessage(TWinControl* Target, const TMessage& Message) {
  if (Message.Msg != WM_KEYDOWN && Message.Msg != WM_KEYUP) return false;
  if (!CanTakeInput(Target)) return false;
  const uint16_t key = uint16_t(Message.WParam);
  // The message gives no shift state here, so 0 is passed, and -1 has the character worked out
  // from the key. Key 65 thus types 'a'.
  if (Message.Msg == WM_KEYDOWN) KeyDownStep(Target, key, 0, -1);
  else KeyUpStep(Target, key, 0);
  return true;
}

// Sends characters only, without key presses or releases. A tab therefore does not move the focus
// and a return does not press the default button. Typing stops quietly if a handler frees the
// control.
void UserType(TWinControl* Target, UnicodeStringView Text) {
  Check(Target);
  TObjectHandle h = ObjectToHandle(Target);
  for (char16_t ch : Text) {
    if (!Live(h)) return;
    TypeChar(Target, Target->ParentForm(), ch);
  }
}

// Replaces the whole text at once, as a paste over everything would, with no key events sent from
// here.
void UserSetText(TWinControl* Target, const UnicodeString& Text) {
  Check(Target);
  if (auto* e = dynamic_cast<TCustomEdit*>(Target)) {
    if (e->ReadOnly()) throw EUserInput(NameOf(e) + u" is read-only");
    e->SetText(Text);
    e->SetSelStart(int32_t(e->Text().size()));  // the caret ends after what was pasted
    return;
  }
  if (auto* cb = dynamic_cast<TCustomCombo*>(Target)) {
    cb->SetText(Text);
    return;
  }
  using K = TStandardViewKind;
  if (TStandardView* v = ViewOf(Target, {K::Edit, K::Memo, K::ButtonEdit, K::Combo, K::Spin})) {
    if (v->ViewReadOnly() || (v->StandardViewKind() == K::Combo && !v->ViewEditable()))
      throw EUserInput(NameOf(Target) + u" is read-only");
    Target->SetText(Text);
    return;
  }
  throw EUserInput(NameOf(Target) + u" has no text to edit");
}

// What Index counts depends on the target: list items, pages, tabs, nodes or rows. Hidden pages
// and tabs keep their place in the count and are refused when chosen.
void UserSelect(TControl* Target, int32_t Index) {
  Check(Target);
  if (auto* lb = dynamic_cast<TCustomListBox*>(Target)) {
    CheckIndex(lb, Index, lb->Count());
    // In a multi-select list this toggles the item, so choosing index 2 twice leaves it as it was.
    // The list view below does the same.
    if (lb->MultiSelect()) lb->SetSelected(Index, !lb->Selected(Index));
    else lb->SetItemIndex(Index);
    // Click comes after the change, so its handlers see the new selection.
    lb->Click();
  } else if (auto* cb = dynamic_cast<TCustomCombo*>(Target)) {
    CheckIndex(cb, Index, cb->Items()->Count());
    cb->SelectItem(Index);
  } else if (auto* pc = dynamic_cast<TPageControl*>(Target)) {
    CheckIndex(pc, Index, pc->PageCount());
    if (!pc->Pages(Index)->TabVisible()) throw EUserInput(u"The tab of " + NameOf(pc->Pages(Index)) + u" is hidden");
    pc->SelectPage(pc->Pages(Index));
  } else if (auto* tc = dynamic_cast<TTabControl*>(Target)) {
    CheckIndex(tc, Index, tc->Tabs()->Count());
    tc->SelectTab(Index);
  } else if (auto* tv = dynamic_cast<TTreeView*>(Target)) {
    tv->SetSelected(NodeAt(tv, Index));
    tv->Click();
  } else if (auto* lv = dynamic_cast<TListView*>(Target)) {
    CheckIndex(lv, Index, lv->Items()->Count());
    if (lv->MultiSelect()) {
      TListItem* i = lv->Items()->Item(Index);
      i->SetSelected(!i->Selected());
    } else {
      lv->SetSelected(lv->Items()->Item(Index));
    }
    lv->Click();
  } else if (auto* v = dynamic_cast<TStandardView*>(Target)) {
    using K = TStandardViewKind;
    const K k = v->StandardViewKind();
    // Kinds without selectable items get -1, which keeps them apart from an empty list: -1 reports
    // that there are no items, 0 an index out of range.
    int32_t count = k == K::Tree    ? v->ViewNodeCount()
                    : k == K::Combo ? int32_t(v->ViewItems().size())
                    : k == K::Tabs  ? v->ViewTabCount()
                    : k == K::Table ? v->ViewRowCount()
                                    : -1;
    if (count < 0) NoItems(Target);
    CheckIndex(Target, Index, count);
    if (k == K::Tabs && !v->ViewTabVisible(Index))
      throw EUserInput(u"Tab " + IntToStr(Index) + u" of " + NameOf(Target) + u" is hidden");
    if (k == K::Combo && v->ViewReadOnly()) throw EUserInput(NameOf(Target) + u" is read-only");
    // A table row is chosen with -1 as the column, since no single cell is meant.
    if (k == K::Table ? !v->ViewUserSelectCell(-1, Index) : !v->ViewUserSelect(Index)) NoItems(Target);
  } else {
    NoItems(Target);
  }
}

// Finds the index by text, ignoring case, and leaves the selecting and its further checks to
// UserSelect. Where several items have the same text, the first is taken.
void UserSelectText(TControl* Target, const UnicodeString& Text) {
  Check(Target);
  int32_t index = -1;
  auto inStrings = [&](TStrings* s) {
    for (int i = 0; i < s->Count(); ++i)
      if (SameText(s->Strings(i), Text)) return i;
    return -1;
  };
  if (auto* lb = dynamic_cast<TCustomListBox*>(Target)) index = inStrings(lb->Items());
  else if (auto* cb = dynamic_cast<TCustomCombo*>(Target)) index = inStrings(cb->Items());
  else if (auto* tc = dynamic_cast<TTabControl*>(Target)) index = inStrings(tc->Tabs());
  else if (auto* pc = dynamic_cast<TPageControl*>(Target)) {
    // Accelerator marks are stripped on both sides, so "General" finds a page captioned
    // "&General".
    for (int i = 0; i < pc->PageCount() && index < 0; ++i)
      if (SameText(StripAmp(pc->Pages(i)->Caption()), StripAmp(Text))) index = i;
  } else if (auto* tv = dynamic_cast<TTreeView*>(Target)) {
    for (int i = 0; i < tv->Items()->Count() && index < 0; ++i)
      if (SameText(tv->Items()->Item(i)->Text(), Text)) index = i;
  } else if (auto* lv = dynamic_cast<TListView*>(Target)) {
    for (int i = 0; i < lv->Items()->Count() && index < 0; ++i)
      if (SameText(lv->Items()->Item(i)->Caption(), Text)) index = i;
  } else if (auto* v = dynamic_cast<TStandardView*>(Target)) {
    using K = TStandardViewKind;
    if (v->StandardViewKind() == K::Combo) {
      std::vector<UnicodeString> items = v->ViewItems();
      for (size_t i = 0; i < items.size() && index < 0; ++i)
        if (SameText(items[i], Text)) index = int32_t(i);
    } else if (v->StandardViewKind() == K::Tabs) {
      for (int i = 0; i < v->ViewTabCount() && index < 0; ++i)
        if (SameText(StripAmp(v->ViewTabCaption(i)), StripAmp(Text))) index = i;
    } else if (v->StandardViewKind() == K::Tree) {
      // Nodes are matched by the text of their first column, 0.
      for (int i = 0; i < v->ViewNodeCount() && index < 0; ++i)
        if (SameText(v->ViewNodeText(i, 0), Text)) index = i;
    } else {
      NoItems(Target);
    }
  } else {
    NoItems(Target);
  }
  if (index < 0) throw EUserInput(NameOf(Target) + u" has no item '" + Text + u"'");
  UserSelect(Target, index);
}

// In a check list the item is toggled, not set to a given state. A single check box ignores Index
// and goes through the full click.
void UserCheckItem(TControl* Target, int32_t Index) {
  Check(Target);
  if (auto* cl = dynamic_cast<TCheckListBox*>(Target)) {
    CheckIndex(cl, Index, cl->Count());
    if (!cl->ItemEnabled(Index)) throw EUserInput(u"Item " + IntToStr(Index) + u" of " + NameOf(cl) + u" is disabled");
    cl->ToggleItem(Index);
    return;
  }
  if (dynamic_cast<TCustomCheckBox*>(Target) || ViewOf(Target, {TStandardViewKind::Check})) {
    UserClick(Target);
    return;
  }
  throw EUserInput(NameOf(Target) + u" has no items to check");
}

void UserSelectCell(TControl* Target, int32_t Col, int32_t Row) {
  Check(Target);
  auto* g = dynamic_cast<TCustomGrid*>(Target);
  if (TStandardView* v = g ? nullptr : ViewOf(Target, {TStandardViewKind::Table})) {
    // The range is tested first, so the view is not asked about a cell it does not have. Its own
    // refusal ends in the same error.
    if (Col < 0 || Row < 0 || Col >= v->ViewColumnCount() || Row >= v->ViewRowCount() ||
        !v->ViewUserSelectCell(Col, Row))
      throw EUserInput(u"Cell " + IntToStr(Col) + u"," + IntToStr(Row) + u" cannot be selected in " + NameOf(Target));
    return;
  }
  if (!g) throw EUserInput(NameOf(Target) + u" has no cells");
  // Fixed rows and columns are headings and cannot be selected: with one fixed column, column 0 is
  // refused and 1 is the first allowed.
  if (Col < g->FixedCols() || Row < g->FixedRows() || Col >= g->ColCount() || Row >= g->RowCount())
    throw EUserInput(u"Cell " + IntToStr(Col) + u"," + IntToStr(Row) + u" cannot be selected in " + NameOf(g));
  g->FocusCell(Col, Row);
}

void UserEditCell(TControl* Target, int32_t Col, int32_t Row) {
  Check(Target);
  TStandardView* v = ViewOf(Target, {TStandardViewKind::Table});
  if (!v) throw EUserInput(NameOf(Target) + u" has no cells to edit");
  if (Col < 0 || Row < 0 || Col >= v->ViewColumnCount() || Row >= v->ViewRowCount() || !v->ViewUserEditCell(Col, Row))
    throw EUserInput(u"Cell " + IntToStr(Col) + u"," + IntToStr(Row) + u" cannot be edited in " + NameOf(Target));
}

// Checks by hand instead of calling Check, so a disabled form can still be closed; it has to be
// visible and not under a modal form.
void UserClose(TCustomForm* Form) {
  if (!Form) throw EUserInput(u"No form to close");
  if (!Form->Visible()) throw EUserInput(NameOf(Form) + u" is not shown");
  if (Screen().IsBlocked(Form))
    throw EUserInput(NameOf(Form) + u" is under the modal form " + NameOf(Screen().ModalForm()));
  Form->Close();
}

// Delivers the bare press: no focus change and no Click, unlike UserClick.
void UserMouseDown(TControl* Target, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  Check(Target);
  if (TDesignerHook* d = DesignerHookOf(Target)) return d->DesignMouseDown(Target, Button, Shift, X, Y);
  Target->MouseDown(Button, Shift, X, Y);
}

void UserMouseMove(TControl* Target, TShiftState Shift, int32_t X, int32_t Y) {
  Check(Target);
  if (TDesignerHook* d = DesignerHookOf(Target)) return d->DesignMouseMove(Target, Shift, X, Y);
  // An empty hint is passed on when ShowHint is set, replacing the previous one. A control with
  // neither leaves the application's hint unchanged.
  if (!Target->Hint().empty() || Target->ShowHint()) Application().SetHint(Target->Hint());
  Target->MouseMove(Shift, X, Y);
}

void UserMouseUp(TControl* Target, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  Check(Target);
  if (TDesignerHook* d = DesignerHookOf(Target)) return d->DesignMouseUp(Target, Button, Shift, X, Y);
  TObjectHandle h = ObjectToHandle(Target);
  Target->MouseUp(Button, Shift, X, Y);
  // The popup menu opens on release of the right button, after MouseUp, whose handler may have
  // freed the control.
  if (Button == mbRight && Live(h))
    if (TPopupMenu* p = Target->PopupMenu(); p && p->AutoPopup()) {
      // Set before Popup, so that handlers run by the menu can tell which control it was opened
      // for.
      p->SetPopupComponent(Target);
      // X and Y are relative to the control, while the menu is placed in screen coordinates.
      TPoint s = Target->ClientToScreen({X, Y});
      p->Popup(s.X, s.Y);
    }
}

// Sends Click and the release but no press; a caller that needs one sends UserMouseDown first.
// Buttons other than the left skip Click.
void UserMouseClick(TControl* Target, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  Check(Target);
  if (TDesignerHook* d = DesignerHookOf(Target)) return d->DesignMouseUp(Target, Button, Shift, X, Y);
  TObjectHandle h = ObjectToHandle(Target);
  if (Button == mbLeft) Target->Click();
  // UserMouseUp would throw if the Click handler had hidden or disabled the control, so that is
  // asked beforehand and the release left out.
  if (Live(h) && CanTakeInput(Target)) UserMouseUp(Target, Button, Shift, X, Y);
}

void UserMouseDblClick(TControl* Target, TShiftState Shift, int32_t X, int32_t Y) {
  Check(Target);
  if (DesignerHookOf(Target)) return;
  TObjectHandle h = ObjectToHandle(Target);
  Target->DblClick();
  // The second press is marked with the left and double bits: a Shift of 0 arrives as 8 + 64 = 72.
  if (Live(h) && CanTakeInput(Target)) Target->MouseDown(mbLeft, Shift | ssLeft | ssDouble, X, Y);
}

void UserResize(TControl* Target, int32_t Width, int32_t Height) {
  // A form is only tested for a modal form above it, so a hidden or disabled one can be resized.
  // Null fails the cast and is refused by Check.
  if (auto* f = dynamic_cast<TCustomForm*>(Target)) {
    if (Screen().IsBlocked(f))
      throw EUserInput(NameOf(f) + u" is under the modal form " + NameOf(Screen().ModalForm()));
  } else {
    Check(Target);
  }
  Target->SetBounds(Target->Left(), Target->Top(), Width, Height);
}

void UserFocus(TWinControl* Target) {
  Check(Target);
  if (!Target->CanFocus()) throw EUserInput(NameOf(Target) + u" cannot take the focus");
  Target->SetFocus();
}

void UserScroll(TControl* Target, int32_t Position) {
  Check(Target);
  if (auto* s = dynamic_cast<TScrollBar*>(Target)) s->Scroll(scPosition, Position);
  else if (auto* t = dynamic_cast<TTrackBar*>(Target)) t->SetPosition(Position);
  else throw EUserInput(NameOf(Target) + u" cannot scroll");
}

// A date view goes through UserPickValue, which adds the read-only test.
void UserDate(TControl* Target, TDateTime Value) {
  Check(Target);
  if (auto* p = dynamic_cast<TDateTimePicker*>(Target)) p->UserChange(Value);
  else if (auto* c = dynamic_cast<TMonthCalendar*>(Target)) c->UserChange(Value);
  else if (ViewOf(Target, {TStandardViewKind::Date})) UserPickValue(Target, Variant::FromDate(Value));
  else throw EUserInput(NameOf(Target) + u" takes no date");
}

void UserPickValue(TControl* Target, const Variant& Value) {
  Check(Target);
  TStandardView* v = ViewOf(Target, {TStandardViewKind::Date, TStandardViewKind::Spin, TStandardViewKind::Check,
                                     TStandardViewKind::Edit, TStandardViewKind::Combo});
  if (!v) throw EUserInput(NameOf(Target) + u" takes no value");
  // Only read-only is refused here. A combo whose text cannot be edited still accepts a picked
  // value, unlike in UserSetText.
  if (v->ViewReadOnly()) throw EUserInput(NameOf(Target) + u" is read-only");
  v->ViewUserValue(Value);
}

void UserEditButton(TControl* Target, int32_t Index) {
  Check(Target);
  TStandardView* v = ViewOf(Target, {TStandardViewKind::ButtonEdit});
  if (!v || !v->ViewUserButton(Index)) throw EUserInput(NameOf(Target) + u" has no button " + IntToStr(Index));
}

void UserCloseTab(TControl* Target, int32_t Index) {
  Check(Target);
  TStandardView* v = ViewOf(Target, {TStandardViewKind::Tabs});
  if (!v) throw EUserInput(NameOf(Target) + u" has no tabs");
  CheckIndex(Target, Index, v->ViewTabCount());
  // A hidden tab and a visible one without a close button get the same message.
  if (!v->ViewTabVisible(Index) || !v->ViewTabHasCloseButton(Index))
    throw EUserInput(u"Tab " + IntToStr(Index) + u" of " + NameOf(Target) + u" has no close button");
  v->ViewUserCloseTab(Index);
}

void UserDragSplitter(TSplitter* Target, int32_t Delta) {
  Check(Target);
  Target->MoveBy(Delta);
}

void UserExpand(TControl* Target, int32_t Index, bool Expand) {
  Check(Target);
  auto* tv = dynamic_cast<TTreeView*>(Target);
  // The view is looked up only when the target is not a TTreeView, so a tree of that class takes
  // the path below.
  if (TStandardView* v = tv ? nullptr : ViewOf(Target, {TStandardViewKind::Tree})) {
    CheckIndex(Target, Index, v->ViewNodeCount());
    v->ViewUserExpand(Index, Expand);
    return;
  }
  if (!tv) throw EUserInput(NameOf(Target) + u" has no nodes");
  NodeAt(tv, Index)->SetExpanded(Expand);
}

void UserColumnClick(TControl* Target, int32_t Index) {
  Check(Target);
  auto* lv = dynamic_cast<TListView*>(Target);
  if (TStandardView* v = lv ? nullptr : ViewOf(Target, {TStandardViewKind::Table, TStandardViewKind::Tree})) {
    CheckIndex(Target, Index, v->ViewColumnCount());
    if (!v->ViewUserColumnClick(Index)) throw EUserInput(NameOf(Target) + u" has no columns to click");
    return;
  }
  if (!lv) throw EUserInput(NameOf(Target) + u" has no columns");
  CheckIndex(lv, Index, lv->Columns()->Count());
  lv->ColumnClick(Index);
}

void UserActivate(TCustomForm* Form) {
  if (!Form || !Form->Visible()) throw EUserInput(NameOf(Form) + u" is not shown");
  if (Screen().IsBlocked(Form))
    throw EUserInput(NameOf(Form) + u" is under the modal form " + NameOf(Screen().ModalForm()));
  Form->SetFocus();
}

// Fires the timer at once without testing whether it is enabled; null is ignored.
void UserTimer(TTimer* Timer) {
  if (Timer) Timer->Timer();
}

// Skips Check, so a hidden or disabled control can be painted too.
void UserPaint(TControl* Target) {
  if (Target) Target->PaintControl();
}

namespace {

struct TKeyName {
  const char16_t* Name;
  uint16_t Key;
};

// Serves both directions of the translation. Letters, digits, function keys and number pad digits
// are missing because the functions below compute them.
const TKeyName kKeys[] = {
    {u"VK_LBUTTON", VK_LBUTTON},
    {u"VK_RBUTTON", VK_RBUTTON},
    {u"VK_CANCEL", VK_CANCEL},
    {u"VK_MBUTTON", VK_MBUTTON},
    {u"VK_BACK", VK_BACK},
    {u"VK_TAB", VK_TAB},
    {u"VK_RETURN", VK_RETURN},
    {u"VK_SHIFT", VK_SHIFT},
    {u"VK_CONTROL", VK_CONTROL},
    {u"VK_MENU", VK_MENU},
    {u"VK_PAUSE", VK_PAUSE},
    {u"VK_CAPITAL", VK_CAPITAL},
    {u"VK_ESCAPE", VK_ESCAPE},
    {u"VK_SPACE", VK_SPACE},
    {u"VK_PRIOR", VK_PRIOR},
    {u"VK_NEXT", VK_NEXT},
    {u"VK_END", VK_END},
    {u"VK_HOME", VK_HOME},
    {u"VK_LEFT", VK_LEFT},
    {u"VK_UP", VK_UP},
    {u"VK_RIGHT", VK_RIGHT},
    {u"VK_DOWN", VK_DOWN},
    {u"VK_INSERT", VK_INSERT},
    {u"VK_DELETE", VK_DELETE},
    {u"VK_HELP", VK_HELP},
    {u"VK_LWIN", VK_LWIN},
    {u"VK_RWIN", VK_RWIN},
    {u"VK_APPS", VK_APPS},
    {u"VK_MULTIPLY", VK_MULTIPLY},
    {u"VK_ADD", VK_ADD},
    {u"VK_SEPARATOR", VK_SEPARATOR},
    {u"VK_SUBTRACT", VK_SUBTRACT},
    {u"VK_DECIMAL", VK_DECIMAL},
    {u"VK_DIVIDE", VK_DIVIDE},
    {u"VK_NUMLOCK", VK_NUMLOCK},
    {u"VK_SCROLL", VK_SCROLL},
};

}  // namespace

// Tries the table first, ignoring case, then the computed names. The result is -1 for an unknown
// name, a value no 16-bit key code can have.
int32_t VirtualKeyByName(UnicodeStringView Name) {
  for (const TKeyName& k : kKeys)
    if (SameText(k.Name, Name)) return k.Key;
  UnicodeString n(Name);
  // The prefix is optional for computed names only: "vk_a" and "a" both give 65, while "RETURN"
  // without it is unknown.
  if (n.size() > 3 && SameText(n.substr(0, 3), u"VK_")) n = n.substr(3);
  if (n.size() == 1) {
    char16_t c = n[0];
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return c;
  }
  // At least two characters are needed, because "F" alone is the letter key, handled above. "F5"
  // gives 112 + 5 - 1 = 116; "F25" is refused.
  if (n.size() >= 2 && (n[0] == u'F' || n[0] == u'f')) {
    int32_t f;
    if (TryStrToInt(n.substr(1), f) && f >= 1 && f <= 24) return VK_F1 + f - 1;
  }
  if (n.size() >= 7 && SameText(n.substr(0, 6), u"NUMPAD")) {
    int32_t d;
    // "NUMPAD7" gives 96 + 7 = 103.
    if (TryStrToInt(n.substr(6), d) && d >= 0 && d <= 9) return VK_NUMPAD0 + d;
  }
  return -1;
}

// Letters and digits come back bare, without the prefix; VirtualKeyByName reads both forms. A code
// without a name becomes its decimal number, so 200 gives "200", which is for display and is not
// read back.
UnicodeString VirtualKeyName(uint16_t Key) {
  for (const TKeyName& k : kKeys)
    if (k.Key == Key) return k.Name;
  if ((Key >= 'A' && Key <= 'Z') || (Key >= '0' && Key <= '9')) return UnicodeString(1, char16_t(Key));
  if (Key >= VK_F1 && Key < VK_F1 + 24) return u"VK_F" + IntToStr(Key - VK_F1 + 1);
  if (Key >= VK_NUMPAD0 && Key <= VK_NUMPAD0 + 9) return u"VK_NUMPAD" + IntToStr(Key - VK_NUMPAD0);
  return IntToStr(Key);
}

}  // namespace qd4
