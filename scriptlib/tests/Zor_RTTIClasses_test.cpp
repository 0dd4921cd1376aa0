/*
 * Runs short scripts against registry, form, bitmap, clipboard, dataset, tree and drag-and-drop
 * objects, then checks the outcome from C++. The C++ side builds most of the objects and gives
 * them to the script, in RunScript's callback, under the names the script uses. Results come back
 * in script variables, often several packed into one string, and the C++ objects are checked
 * directly as well. Procedures bound to events belong to the script that RunScript returns, so
 * that script has to stay alive while the events fire.
 */
#include "scriptlib/host/Zor_RTTIClasses.h"

#include <gtest/gtest.h>

#include "HeadlessLibTest.h"
#include "LibScript.h"
#include "platform/data/ClientDataSet.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/Clipbrd.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/TreeView.h"
#include "script/fs_imembers.h"

namespace qd4::test {
namespace {

class ZorBridges : public HeadlessLibTest {};

// Root keys read unsigned, so they differ from the signed constants; the low
// 32 bits of a constant select the root.
TEST_F(ZorBridges, RegistryObjects) {
  TempFolder dir;
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because setenv may invalidate the pointer getenv returned. After that the
  // pointer serves just to tell an unset variable from an empty one.
  const std::string keep = saved ? saved : "";
  ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
  auto s = RunScript(
      "var r: TRegistry; l: TStringList; a, b: String;\n"
      "begin\n"
      "  r := TRegistry.Create(KEY_ALL_ACCESS); l := TStringList.Create;\n"
      "  a := IntToStr(r.RootKey) + ' ' + BoolToStr(r.RootKey = HKEY_CURRENT_USER);\n"
      "  if r.OpenKey('Software\\QD4\\Test', True) then begin r.WriteString('Name', 'Иван'); r.WriteString('Two', "
      "'2'); end;\n"
      "  a := a + ' ' + r.ReadString('Name'); r.GetValueNames(l); a := a + ' ' + l.CommaText; r.CloseKey;\n"
      "  r.OpenKey('Software\\QD4', False); r.GetKeyNames(l); a := a + ' ' + l.CommaText;\n"
      "  r.RootKey := HKEY_LOCAL_MACHINE; b := IntToStr(r.RootKey);\n"
      "  b := b + ' ' + BoolToStr(r.OpenKey('Software\\QD4\\Test', False));\n"
      "  l.Free; r.Free;\n"
      "end.");
  // A variable that was unset before is removed again, not left empty, so later tests in this
  // process see the environment they started with.
  if (saved) ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
  // RootKey reads as 0x80000001, that is 2147483649, while the constant holds the same 32 bits as
  // signed, -2147483647, so the comparison writes 0. BoolToStr gives -1 for True. The last word is
  // the one key found below Software\QD4.
  EXPECT_EQ(Str(s->GetVariables(u"a")), "2147483649 0 Иван Name,Two Test");
  EXPECT_EQ(Str(s->GetVariables(u"b")), "2147483650 0") << "the local machine's root has no such key";
}

TEST_F(ZorBridges, ControlsFormsCanvasAndClipboard) {
  auto* form = new TForm(&Application());
  form->SetName(u"Main");
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  panel->SetName(u"pnl");
  auto* edit = new TEdit(form);
  edit->SetParent(panel);
  // The bitmap and the dataset are locals declared before the script, so the script is destroyed
  // first and does not outlive them.
  TBitmap bmp;
  bmp.SetSize(20, 20);
  TClientDataSet cds;
  cds.FieldDefs()->Add(u"n", ftInteger);
  cds.CreateDataSet();
  auto s = RunScript(
      "var a, b: String; changes: Integer;\n"
      "procedure Changed(Sender: TField); begin changes := changes + 1; b := b + Sender.FieldName; end;\n"
      "begin\n"
      "  a := IntToStr(f.ControlCount) + f.Controls[0].Name + IntToStr(TWinControl(f.Controls[0]).ControlCount);\n"
      "  a := a + ' ' + BoolToStr(f.Handle > 0) + ' ' + IntToStr(f.MDIChildCount);\n"
      "  f.Controls[0].Enabled := False; a := a + ' ' + BoolToStr(f.Controls[0].Enabled);\n"
      "  bmp.Canvas.Brush.Color := clRed; bmp.Canvas.FillRect([0, 0, 10, 10]);\n"
      "  Clipboard.AsText := 'скопировано'; a := a + ' ' + Clipboard.AsText;\n"
      "  Screen.Cursor := crHourGlass; a := a + ' ' + IntToStr(Screen.Cursor); Screen.Cursor := crDefault;\n"
      "  ds.FieldByName('n').OnChange := @Changed;\n"
      "  ds.Append; ds.FieldByName('n').AsInteger := 5; ds.Post;\n"
      "  if ds.FieldByName('n').DataSet = ds then b := b + ' same';\n"
      "end.",
      u"PascalScript", [&](TfsScript& sc) {
        sc.AddObject(u"f", form);
        sc.AddObject(u"bmp", &bmp);
        sc.AddObject(u"ds", &cds);
        sc.AddObject(u"Screen", &Screen());
      });
  // Read in order: the form has 1 control, pnl, which itself holds 1 control, because the edit's
  // parent is the panel although the form owns it. Then a non-zero handle (-1), no MDI children,
  // the panel disabled (0), the clipboard text and crHourGlass as -11.
  EXPECT_EQ(Str(s->GetVariables(u"a")), "1pnl1 -1 0 0 скопировано -11");
  EXPECT_FALSE(panel->Enabled());
  // OnChange fires once, for the assignment of 5; neither Append nor Post adds another n. The
  // field's DataSet compares equal to ds, so a script can compare object references.
  EXPECT_EQ(Str(s->GetVariables(u"b")), "n same");
  EXPECT_EQ(Clipboard().AsText(), u"скопировано");
  const TRaster& r = *bmp.Canvas()->Raster();
  // FillRect leaves out the right and bottom edges: with the rectangle 0, 0, 10, 10 the last
  // painted pixel is (9, 9), and column 10 keeps its colour.
  EXPECT_EQ(PixelToColor(r.Pixel(9, 9)), clRed);
  EXPECT_NE(PixelToColor(r.Pixel(10, 10)), clRed) << "ten by ten at the origin";
  EXPECT_NE(PixelToColor(r.Pixel(10, 0)), clRed);
}

// The indexed properties take an assignment, which changes nothing; TOleControl
// is a windowed control to the scripts.
TEST_F(ZorBridges, IndexedPropertiesTakeAssignmentsThatChangeNothing) {
  // The MDI form is set up and shown before its child. The child lands in main's MDIChildren
  // although the application owns it.
  auto* main = static_cast<TForm*>(Application().CreateForm(TForm::StaticClass()));
  main->SetName(u"Main");
  main->SetFormStyle(fsMDIForm);
  main->Show();
  auto* child = new TForm(&Application());
  child->SetName(u"Child");
  child->SetFormStyle(fsMDIChild);
  child->Show();
  auto* panel = new TPanel(main);
  panel->SetName(u"pnl");
  panel->SetParent(main);
  auto* actions = new TActionList(main);
  (new TAction(main))->SetActionList(actions);
  // The action was given no index; joining the empty list put it at 0, where it gets the name the
  // script reads.
  actions->Actions(0)->SetName(u"actGo");
  auto s = RunScript(
      "var a: String; o: TOleControl;\n"
      "begin\n"
      "  f.Controls[0] := nil; f.MDIChildren[0] := nil; al.Actions[0] := nil;\n"
      "  a := f.Controls[0].Name + ' ' + f.MDIChildren[0].Name + ' ' + al.Actions[0].Name;\n"
      "  a := a + ' ' + IntToStr(f.ControlCount) + IntToStr(f.MDIChildCount) + IntToStr(al.ActionCount);\n"
      "  o := TOleControl.Create(nil); o.Parent := f;\n"
      "  a := a + ' ' + o.ClassName + ' ' + BoolToStr(o is TWinControl) + ' ' + IntToStr(o.ControlCount) + ' ' +\n"
      "    BoolToStr(f.Controls[f.ControlCount - 1] = o);\n"
      "end.",
      u"PascalScript", [&](TfsScript& sc) {
        sc.AddObject(u"f", main);
        sc.AddObject(u"al", actions);
      });
  // 111 is one control, one MDI child and one action, counted before the script adds its own
  // control. That control has no owner and joins the form through Parent, so it becomes the form's
  // last control, which the final -1 confirms.
  EXPECT_EQ(Str(s->GetVariables(u"a")), "pnl Child actGo 111 TOleControl -1 0 -1");
  // The same elements are read once more from C++, so an assignment of nil that replaced one of
  // them would show here too.
  EXPECT_EQ(main->Controls(0), panel);
  EXPECT_EQ(main->MDIChildren(0), child);
}

TEST_F(ZorBridges, TreeNodesMoveAndTheirEvents) {
  auto* form = new TForm(&Application());
  auto* tv = new TTreeView(form);
  tv->SetParent(form);
  // These nodes exist before the script binds OnAddition, so their texts do not appear in the
  // recorded string.
  TTreeNode* n1 = tv->Items()->Add(nullptr, u"one");
  TTreeNode* n2 = tv->Items()->Add(nullptr, u"two");
  tv->Items()->AddChild(n2, u"child");
  auto s = RunScript(
      "var added: String; e: String;\n"
      "procedure NodeAdded(Sender: TObject; Node: TTreeNode); begin added := added + Node.Text; end;\n"
      "begin\n"
      "  tv.OnAddition := @NodeAdded;\n"
      "  n1.MoveTo(n2, 2);\n"
      "  tv.Items.Add(nil, 'three');\n"
      "  try n1.MoveTo(n2, 7); except e := ExceptionClassName; end;\n"
      "end.",
      u"PascalScript", [&](TfsScript& sc) {
        sc.AddObject(u"tv", tv);
        sc.AddObject(u"n1", n1);
        sc.AddObject(u"n2", n2);
      });
  // This also holds after the second MoveTo, whose mode 7 raises an exception: the failed call
  // leaves the node where the first one put it.
  EXPECT_EQ(n1->Parent(), n2);
  EXPECT_EQ(n2->GetLastChild(), n1) << "MoveTo(Node2, 2): the last child";
  EXPECT_EQ(Str(s->GetVariables(u"added")), "onethree") << "the moved node is added again";
  EXPECT_EQ(Str(s->GetVariables(u"e")), "EConvertError");
}

// A drag-over procedure's Accept comes back; one that leaves it hands back
// what it received.
TEST_F(ZorBridges, DragEventsOfControls) {
  auto* form = new TForm(&Application());
  auto* a = new TButton(form);
  a->SetParent(form);
  auto* b = new TButton(form);
  b->SetParent(form);
  auto s = RunScript(
      "var got: String;\n"
      "procedure Over(Sender, Source: TObject; X, Y: Integer; State: Integer; var Accept: Boolean);\n"
      "begin got := got + IntToStr(X) + ',' + IntToStr(Y) + ':' + IntToStr(State); if X > 5 then Accept := True; end;\n"
      "procedure Dropped(Sender, Source: TObject; X, Y: Integer); begin got := got + ' drop'; end;\n"
      "begin a.OnDragOver := @Over; a.OnDragDrop := @Dropped; end.",
      u"PascalScript", [&](TfsScript& sc) { sc.AddObject(u"a", a); });
  // The script body has just bound the handlers; the events are raised from here, with a as the
  // sender and b as the source. Accept is reset before the second call so that the True of the
  // first cannot leak into it.
  bool accept = false;
  a->OnDragOver(a, b, 9, 2, dsDragMove, accept);
  EXPECT_TRUE(accept);
  accept = false;
  a->OnDragOver(a, b, 1, 2, dsDragEnter, accept);
  EXPECT_FALSE(accept);
  a->OnDragDrop(a, b, 9, 2);
  // The pieces run together: 9,2:2 for the move, 1,2:0 for the enter, then the drop. The number
  // after the colon is the drag state's ordinal, since the script takes State as an Integer. X = 9
  // passes the test X > 5 and X = 1 does not.
  EXPECT_EQ(Str(s->GetVariables(u"got")), "9,2:21,2:0 drop");
}

}  // namespace
}  // namespace qd4::test
