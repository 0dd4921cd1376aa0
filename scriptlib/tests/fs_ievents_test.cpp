#include "scriptlib/standard/fs_ievents.h"

#include <gtest/gtest.h>

#include "LibScript.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

namespace qd4::test {
namespace {

const char kHandlers[] = R"(
var seen: String;
procedure OneParam(Sender: TObject); begin seen := 'one'; end;
procedure SetAction(Sender: TObject; var Action: Integer); begin seen := IntToStr(Action); Action := caNone; end;
procedure KeyBare(Sender: TObject); begin seen := 'bare'; end;
procedure EmptyKey(Sender: TObject; var Key: Char); begin Key := ''; end;
procedure Resize(Sender: TObject; var W, H: Integer; var R: Boolean); begin W := W * 2; H := 7; R := False; end;
begin end.
)";

TfsProcVariable* Proc(TfsScript& s, const char16_t* name) {
  auto* p = dynamic_cast<TfsProcVariable*>(s.Find(name));
  EXPECT_NE(p, nullptr);
  return p;
}

TEST(EventAdapters, CopyBackWhatTheProcedureDeclares) {
  auto s = RunScript(kHandlers);
  TButton sender;

  // A close procedure with only Sender leaves the form's Action alone.
  TCloseAction action = caFree;
  TfsCloseEvent(&sender, Proc(*s, u"OneParam")).DoEvent(&sender, action);
  EXPECT_EQ(action, caFree);
  EXPECT_EQ(Str(s->GetVariables(u"seen")), "one");
  TfsCloseEvent(&sender, Proc(*s, u"SetAction")).DoEvent(&sender, action);
  EXPECT_EQ(action, caNone);
  EXPECT_EQ(Str(s->GetVariables(u"seen")), "2");

  // A key procedure without the Key parameter: the read-back fails with the
  // engine's list index error, after the procedure ran.
  uint16_t key = VK_RETURN;
  EXPECT_THROW(TfsKeyEvent(&sender, Proc(*s, u"KeyBare")).DoEvent(&sender, key, 0), EListError);
  EXPECT_EQ(Str(s->GetVariables(u"seen")), "bare");

  // Key left empty: the control receives #0.
  char16_t ch = u'x';
  TfsKeyPressEvent(&sender, Proc(*s, u"EmptyKey")).DoEvent(&sender, ch);
  EXPECT_EQ(ch, u'\0');

  int32_t w = 10, h = 20;
  bool resize = true;
  TfsCanResizeEvent(&sender, Proc(*s, u"Resize")).DoEvent(&sender, w, h, resize);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 7);
  EXPECT_FALSE(resize);
}

// TMenu.Items reaches the top-level items of a menu made outside the script.
TEST(MenusLibrary, MenuItemsAreTheTopLevelItems) {
  InitLibraries();
  TPopupMenu menu;
  for (const char16_t* caption : {u"Open", u"Save"}) {
    auto* item = new TMenuItem(&menu);
    item->SetCaption(caption);
    menu.Items()->Add(item);
  }
  auto* sub = new TMenuItem(&menu);
  sub->SetCaption(u"Recent");
  menu.Items()->Items(0)->Add(sub);
  auto s = RunScript(
      "var r: String;\nbegin r := pm.Items[1].Caption + ' ' + pm.Items[0][0].Caption + ' ' +"
      " IntToStr(pm.Items[0].Count); end.",
      u"PascalScript", [&](TfsScript& sc) { sc.AddObject(u"pm", &menu); });
  EXPECT_EQ(Str(s->GetVariables(u"r")), "Save Recent 1");
}

}  // namespace
}  // namespace qd4::test
