/*
 * Reads stored forms from text, binary and resource streams, builds live components from them and
 * writes them back. Two layers are covered: the codecs, which turn streams into a TFormObject tree
 * and back, and the TReader and TWriter, which turn that tree into components with properties,
 * references and events. The main proof is the round trip: a form read and written again must give
 * the same text, whichever format lay between. Streams are read from their current position, so a
 * test rewinds each one after writing to it. The remaining tests pin the error messages, the
 * detection of formats and the layout of the text.
 */
#include <cfloat>
#include <map>

#include "UITestEnv.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/FormStreams.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/TreeView.h"

namespace qd4 {
namespace {

using namespace std::literals;

// A stored form as the designer writes it: nested properties, a collection, string
// lists, binary data, references (one to a component read later) and events.
const char* const kStoredForm = R"(object Orders: TForm
  Left = 10
  Top = 20
  Caption = 'Orders '#1047#1072#1082#1072#1079#1099
  ClientHeight = 300
  ClientWidth = 400
  Color = clBtnFace
  Font.Name = 'Arial'
  Font.Style = [fsBold, fsItalic]
  Menu = MainMenu1
  ActiveControl = Edit1
  OnCreate = FormCreate
  object Panel1: TPanel
    Left = 0
    Top = 0
    Width = 400
    Height = 41
    Align = alTop
    Caption = 'Top'
    TabOrder = 0
    object Edit1: TEdit
      Left = 8
      Top = 8
      Width = 121
      Height = 21
      Anchors = [akLeft, akTop, akRight]
      PopupMenu = Pop
      Text = 'it''s'
      OnChange = Edit1Change
    end
  end
  object Memo1: TMemo
    Left = 8
    Top = 50
    Lines.Strings = (
      'first line'
      'second line')
  end
  object Combo1: TComboBox
    Left = 8
    Top = 150
    ItemIndex = 1
    Items.Strings = (
      'One'
      'Two')
    Style = csDropDownList
  end
  object StatusBar1: TStatusBar
    Panels = <
      item
        Text = 'Ready'
        Width = 120
      end
      item
        Alignment = taCenter
      end>
  end
  object Pages: TPageControl
    Left = 200
    Top = 50
    ActivePage = Second
    object First: TTabSheet
      Caption = 'First'
    end
    object Second: TTabSheet
      Caption = 'Second'
      object Check1: TCheckBox
        Checked = True
        State = cbChecked
      end
    end
  end
  object MainMenu1: TMainMenu
    object File1: TMenuItem
      Caption = '&File'
      object Exit1: TMenuItem
        Caption = 'E&xit'
        ShortCut = 16472
        OnClick = Exit1Click
      end
    end
  end
  object Pop: TPopupMenu
  end
  object Timer1: TTimer
    Interval = 250
    Enabled = False
  end
end
)";

// Replaces whatever the stream held and rewinds it, so the next reader starts at the first byte.
void Fill(TMemoryStream& m, std::string_view s) {
  m.Clear();
  m.WriteBuffer(s.data(), int64_t(s.size()));
  m.SetPosition(0);
}

// Copies the whole stream whatever its position is, and does not move it.
std::string AsString(TMemoryStream& m) {
  return std::string(reinterpret_cast<const char*>(m.Memory()), size_t(m.Size()));
}

class FormStreamTest : public UITest {
 protected:
  // The form is listed before the reading starts: many tests expect an exception from the reader,
  // and the form must still be freed then.
  TForm* Read(std::string_view text, TReader* reader = nullptr) {
    TMemoryStream m;
    Fill(m, text);
    auto* f = new TForm(nullptr);
    Forms.push_back(f);
    ReadComponentFromStream(m, f, reader);
    return f;
  }
  // The forms go before the base class takes its environment down.
  void TearDown() override {
    for (TForm* f : Forms) f->Free();
    UITest::TearDown();
  }
  // Names events as the reader recorded them.
  static void NameEvents(TWriter& w, const TReader& r) {
    // The list is copied into the handler, so the writer may be used after the reader is gone. A
    // binding is matched by object and event name together, and an event that was never bound
    // gives an empty name.
    auto bindings = r.EventBindings();
    w.OnGetMethodName = [bindings](TObject* o, const TEventInfo& e) {
      for (const TEventBinding& b : bindings)
        if (b.Instance == o && b.EventName == e.Name) return b.MethodName;
      return UnicodeString();
    };
  }
  std::vector<TForm*> Forms;
};

TEST_F(FormStreamTest, AStoredTextFormBuildsTheComponents) {
  TReader r;
  std::vector<UnicodeString> bound;
  // The handler only notes what it is told, as component, event and method name, to check the
  // order later.
  r.OnBindEvent = [&](TObject* o, const TEventInfo& e, const UnicodeString& m) {
    bound.push_back(static_cast<TComponent*>(o)->Name() + u"." + e.Name + u"=" + m);
  };
  TForm* f = Read(kStoredForm, &r);
  EXPECT_EQ(f->Name(), u"Orders");
  EXPECT_EQ(f->Caption(), U8("Orders Заказы"));
  EXPECT_EQ(f->ClientWidth(), 400);
  EXPECT_EQ(f->Font()->Style(), fsBold | fsItalic);
  auto* panel = static_cast<TPanel*>(f->FindComponent(u"Panel1"));
  auto* edit = static_cast<TEdit*>(f->FindComponent(u"Edit1"));
  // The casts above check nothing, so a component that was not found has to stop the test here,
  // before it is used.
  ASSERT_TRUE(panel && edit);
  EXPECT_EQ(edit->Parent(), panel);
  EXPECT_EQ(edit->Owner(), f);
  // A doubled quote in the text stands for a single one.
  EXPECT_EQ(edit->Text(), u"it's");
  EXPECT_EQ(edit->Anchors(), akLeft | akTop | akRight);
  EXPECT_EQ(edit->Font()->Name(), u"Arial");             // from the form, through the panel
  EXPECT_EQ(panel->Width(), 400);                        // aligned once loaded
  EXPECT_EQ(f->Menu(), f->FindComponent(u"MainMenu1"));  // a reference read before its target
  EXPECT_EQ(f->ActiveControl(), edit);
  EXPECT_EQ(edit->PopupMenu(), f->FindComponent(u"Pop"));
  auto* memo = static_cast<TMemo*>(f->FindComponent(u"Memo1"));
  EXPECT_EQ(memo->Lines()->Count(), 2);
  // The lines are joined with a carriage return and line feed between them, and none after the
  // last.
  EXPECT_EQ(memo->Text(), u"first line\r\nsecond line");
  auto* combo = static_cast<TComboBox*>(f->FindComponent(u"Combo1"));
  EXPECT_EQ(combo->ItemIndex(), 1);  // applied once the items were there
  // The index 1 counts from zero, so the text is that of the second item.
  EXPECT_EQ(combo->Text(), u"Two");
  auto* sb = static_cast<TStatusBar*>(f->FindComponent(u"StatusBar1"));
  ASSERT_EQ(sb->Panels()->Count(), 2);
  EXPECT_EQ(sb->Panels()->Items(0)->Text(), u"Ready");
  EXPECT_EQ(sb->Panels()->Items(0)->Width(), 120);
  // The second item sets nothing but its alignment; it checks that each item of the collection
  // gets its own values.
  EXPECT_EQ(sb->Panels()->Items(1)->Alignment(), taCenter);
  auto* pages = static_cast<TPageControl*>(f->FindComponent(u"Pages"));
  EXPECT_EQ(pages->PageCount(), 2);
  // The form names this sheet before the sheet itself has been read, so the reference can be
  // settled only later.
  EXPECT_EQ(pages->ActivePage()->Name(), u"Second");
  EXPECT_EQ(f->FindComponent(u"Check1")->Is<TCheckBox>(), true);
  EXPECT_TRUE(static_cast<TCheckBox*>(f->FindComponent(u"Check1"))->Checked());
  auto* menu = static_cast<TMainMenu*>(f->FindComponent(u"MainMenu1"));
  ASSERT_EQ(menu->Items()->Count(), 1);
  EXPECT_EQ(menu->Items()->Items(0)->Items(0)->Name(), u"Exit1");
  // The stored 16472 is 16384 for the Ctrl key plus 88, the code of X.
  EXPECT_EQ(static_cast<TMenuItem*>(f->FindComponent(u"Exit1"))->ShortCutValue(), ShortCut('X', ssCtrl));
  auto* timer = static_cast<TTimer*>(f->FindComponent(u"Timer1"));
  EXPECT_EQ(timer->Interval(), 250u);
  EXPECT_FALSE(timer->Running());
  // Events are bound in the order in which they stand in the stream, and those of nested
  // components and menu items are included.
  EXPECT_EQ(bound, (std::vector<UnicodeString>{u"Orders.OnCreate=FormCreate", u"Edit1.OnChange=Edit1Change",
                                               u"Exit1.OnClick=Exit1Click"}));
  EXPECT_TRUE(r.UnresolvedReferences().empty());
  EXPECT_FALSE(f->InState(csLoading));
  // Both the root and its children must have left the loading state, or setters would still behave
  // as if in the middle of reading.
  EXPECT_FALSE(edit->InState(csLoading));
}

TEST_F(FormStreamTest, TextAndBinaryRoundTripsAreExact) {
  TReader r;
  TForm* f = Read(kStoredForm, &r);
  // Data no text form holds by hand: a picture, list and tree items, images.
  auto* img = new TImage(f);
  img->SetName(u"Image1");
  img->SetParent(f);
  TBitmap b;
  b.SetSize(3, 2);
  b.Canvas()->SetPixels(1, 1, clRed);
  // The bitmap is kept to the end of the test, as the picture read back is compared with it.
  img->Picture()->SetGraphic(&b);
  auto* lv = new TListView(f);
  lv->SetName(u"List1");
  lv->SetParent(f);
  lv->Columns()->Add()->SetCaption(u"Name");
  TListItem* it = lv->Items()->Add();
  it->SetCaption(U8("Позиция"));
  it->SubItems()->Add(u"sub");
  auto* tv = new TTreeView(f);
  tv->SetName(u"Tree1");
  tv->SetParent(f);
  // Root has index 0 and its child index 1 in the flat list of items, which is how the child is
  // found again below.
  tv->Items()->AddChild(tv->Items()->Add(nullptr, u"Root"), u"Leaf")->SetImageIndex(3);
  auto* il = new TImageList(f);
  il->SetName(u"Images");
  il->Add(&b);

  TWriter w;
  // The components hold no method names that the writer could use, so it gets them from what the
  // reader recorded.
  NameEvents(w, r);
  TFormObject tree = w.WriteRootComponent(f);
  UnicodeString text = TextFormToString(tree);
  // Letters outside ASCII are written as decimal codes, and every line ends with a carriage return
  // and line feed.
  EXPECT_NE(text.find(u"  Caption = 'Orders '#1047#1072#1082#1072#1079#1099\r\n"), UnicodeString::npos);
  EXPECT_NE(text.find(u"      OnChange = Edit1Change\r\n"), UnicodeString::npos);
  EXPECT_NE(text.find(u"  Menu = MainMenu1\r\n"), UnicodeString::npos);
  EXPECT_NE(text.find(u"    Picture.Data = {\r\n"), UnicodeString::npos);
  EXPECT_NE(text.find(u"    Items.Data = {"), UnicodeString::npos);
  EXPECT_NE(text.find(u"    Columns = <\r\n      item\r\n        Caption = 'Name'\r\n      end>\r\n"),
            UnicodeString::npos);
  EXPECT_EQ(text.find(u"Name = 'Orders'"), UnicodeString::npos);  // the name is in the header

  // Text: read back and written again gives the same text.
  TReader r2;
  // The copy is a new set of objects, so its events need a reader of their own: the bindings of
  // the first reader point to the first form.
  TForm* g = Read(UnicodeToUtf8(text), &r2);
  TWriter w2;
  NameEvents(w2, r2);
  EXPECT_EQ(TextFormToString(w2.WriteRootComponent(g)), text);
  auto* img2 = static_cast<TImage*>(g->FindComponent(u"Image1"));
  // The pixels themselves are compared, as equal text alone would not show that the picture was
  // rebuilt.
  EXPECT_EQ(img2->Picture()->Bitmap()->Raster(), b.Raster());
  EXPECT_EQ(static_cast<TListView*>(g->FindComponent(u"List1"))->Items()->Item(0)->SubItems()->Strings(0), u"sub");
  EXPECT_EQ(static_cast<TTreeView*>(g->FindComponent(u"Tree1"))->Items()->Item(1)->ImageIndex(), 3);
  EXPECT_EQ(static_cast<TImageList*>(g->FindComponent(u"Images"))->Count(), 1);

  // Binary, with and without the resource header.
  for (bool header : {false, true}) {
    TMemoryStream bin;
    if (header) {
      // This call takes the writer with the event names along, so both branches must produce the
      // same form.
      WriteComponentToStream(bin, g, false, &w2);
      EXPECT_EQ(bin.Memory()[0], 0xFF);
      // After the byte FF and a two-byte type comes the class name in capitals. The length of 6 is
      // given so that the closing zero is compared as well.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(bin.Memory()) + 3, 6), std::string("TFORM\0", 6));
    } else {
      WriteBinaryForm(bin, w2.WriteRootComponent(g));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(bin.Memory()), 4), "TPF0");
    }
    bin.SetPosition(0);
    // Both kinds count as binary; the header makes no difference to the detected format.
    EXPECT_EQ(TestStreamFormat(bin), sofBinary);
    TReader r3;
    auto* h = new TForm(nullptr);
    Forms.push_back(h);
    ReadComponentFromStream(bin, h, &r3);
    TWriter w3;
    NameEvents(w3, r3);
    // The text is the common measure: whichever way the form came in, writing it out must give the
    // first text again.
    EXPECT_EQ(TextFormToString(w3.WriteRootComponent(h)), text) << "header " << header;
  }

  // The converters agree with the tree codecs.
  TMemoryStream bin, back;
  WriteBinaryForm(bin, tree);
  bin.SetPosition(0);
  ObjectBinaryToText(bin, back);
  EXPECT_EQ(Utf8ToUnicode(AsString(back)), text);
  // The converter reads from the current position, which is at the end after the writing above.
  back.SetPosition(0);
  TMemoryStream res;
  ObjectTextToResource(back, res);
  res.SetPosition(0);
  TMemoryStream text2;
  // This closes the circle from text to resource and back to text, with no components built on the
  // way.
  ObjectResourceToText(res, text2);
  EXPECT_EQ(Utf8ToUnicode(AsString(text2)), text);
}

TEST_F(FormStreamTest, ValueFormsOfTheTextParse) {
  const char* text = R"(object X: TComponent
  A = -12
  B = $FF
  C = 1.5
  D = 2.25s
  E = 3.5c
  F = 45000.5d
  G = 1E3
  H = 'a' +
    'b'#13#$0A'c'
  I = [one, two]
  J = []
  K = (
    1
    'two'
    three)
  L = <>
  M = {0A0b}
  N = nil
  O = True
  P = Form.Edit
  Q = 5.150280550110437e-4936
end
)";
  TFormObject o = ParseTextForm(Utf8ToUnicode(text));
  // Find gives a pointer that is used without a check, so each name asked for must be in the text
  // above. The value is handed out as a copy.
  auto v = [&](const char16_t* n) { return *o.Find(n); };
  EXPECT_EQ(v(u"A").Int, -12);
  // A dollar sign starts a hexadecimal number: $FF is 255.
  EXPECT_EQ(v(u"B").Int, 255);
  EXPECT_EQ(v(u"C").Type, vaExtended);
  EXPECT_EQ(v(u"D").Type, vaSingle);
  EXPECT_EQ(v(u"E").Type, vaCurrency);
  // A currency is held as a whole number of ten-thousandths: 3.5 becomes 35000.
  EXPECT_EQ(v(u"E").Int, 35000);
  EXPECT_EQ(v(u"F").Type, vaDate);
  EXPECT_EQ(double(v(u"G").Float), 1000.0);
  // The plus sign joins strings across lines, and codes may be decimal or hexadecimal: #13 and
  // #$0A give the carriage return and line feed between b and c.
  EXPECT_EQ(v(u"H").Str, u"ab\r\nc");
  EXPECT_EQ(v(u"I").Names, (std::vector<UnicodeString>{u"one", u"two"}));
  EXPECT_TRUE(v(u"J").Names.empty());
  EXPECT_EQ(v(u"K").List.size(), 3u);
  // An empty pair of angle brackets is still a collection, not a missing value.
  EXPECT_EQ(v(u"L").Type, vaCollection);
  // Hexadecimal digits may be in either case.
  EXPECT_EQ(v(u"M").Binary, (TBytes{0x0A, 0x0B}));
  EXPECT_EQ(v(u"N").Type, vaNil);
  EXPECT_EQ(v(u"O").Type, vaTrue);
  // A dotted name stays one value; it is not split into its parts here.
  EXPECT_EQ(v(u"P").Str, u"Form.Edit");
  // A subnormal extended, as the binary form can hold it; overflow stays an error.
  EXPECT_GT(v(u"Q").Float, 0.0L);
  EXPECT_LT(v(u"Q").Float, LDBL_MIN);
  EXPECT_THROW(ParseTextForm(u"object X: TComponent\n  A = 1e5000\nend\n"), EParserError);
  // Written and parsed again, the tree is the same.
  EXPECT_EQ(ParseTextForm(TextFormToString(o)), o);
  // And through the binary codec.
  TMemoryStream m;
  // The tree must also survive types that look alike in text, such as the single, the currency and
  // the date, since comparing trees takes in more than the numbers.
  WriteBinaryForm(m, o);
  m.SetPosition(0);
  EXPECT_EQ(ReadBinaryForm(m), o);
}

TEST_F(FormStreamTest, ErrorsNameThePropertyAndCanBeSkipped) {
  struct TCase {
    const char* Text;
    const char16_t* Message;
  };
  // Each message gives the path from the root through the nested components to the property, and
  // then the reason. 99999999999 is a well-formed number, but does not fit the 32-bit width, so it
  // is a range error and not an invalid value.
  const TCase cases[] = {
      {"object F: TForm\n  Foo = 1\nend\n", u"Error reading F.Foo: Property Foo does not exist"},
      {"object F: TForm\n  object E: TEdit\n    Text = 5\n  end\nend\n",
       u"Error reading F.E.Text: Invalid property value"},
      {"object F: TForm\n  Align = alSideways\nend\n", u"Error reading F.Align: Invalid property value"},
      {"object F: TForm\n  Font.Nope = 1\nend\n", u"Error reading F.Font.Nope: Property Nope does not exist"},
      {"object F: TForm\n  ClientWidth = 99999999999\nend\n", u"Error reading F.ClientWidth: Range check error"},
  };
  for (const TCase& c : cases) {
    try {
      Read(c.Text);
      // Getting here means that the bad form was accepted.
      ADD_FAILURE() << c.Text;
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
  // A handler that marks errors handled skips the property and goes on.
  TReader r;
  std::vector<UnicodeString> seen;
  r.OnError = [&](TReader&, const UnicodeString& msg, bool& handled) {
    seen.push_back(msg);
    // Without this the error would be raised after the handler returns, as in the cases above.
    handled = true;
  };
  TForm* f = Read("object F: TForm\n  Foo = 1\n  Caption = 'kept'\nend\n", &r);
  // The caption stands after the bad property, so it shows that reading went on.
  EXPECT_EQ(f->Caption(), u"kept");
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(FormStreamTest, StructureErrorsAlwaysRaise) {
  struct TCase {
    // A std::string and not a plain pointer, because the binary cases contain zero bytes that
    // would end the text early.
    std::string Text;
    const char16_t* Start;
  };
  const TCase cases[] = {
      {"object F: TForm\n  object X: TNoSuchClass\n  end\nend\n", u"Class TNoSuchClass not found"},
      {"object F: TForm\n  object X: TStringList\n  end\nend\n", u"Class TStringList is not a component"},
      {"object F: TForm\n  Caption = 'open\nend\n", u"Unterminated string on line 2"},
      {"object F: TForm\n  Caption = \nend\n", u"'end' expected but end of file found on line 4"},
      {"object F: TForm\n  Left = 1\n", u"'end' expected but end of file found on line 3"},
      {"object F TForm\nend\n", u"'=' expected but 'end' found on line 2"},
      {"object F: TForm\n  Tag = )\nend\n", u"Invalid property value on line 2"},
      {"thing F: TForm\nend\n", u"Unsupported resource format"},
      {"object T" + std::string(255, 'G') + "\nend\n", u"Name too long for a form stream on line 1"},
      {"object F: TForm\n  " + std::string(256, 'L') + " = 1\nend\n", u"Name too long for a form stream on line 2"},
      {"TPF0\x05TForm\x01"s, u"Invalid stream format"},
      {"\xFF\x0A\x00TFORM\x00\x30\x10\xFF\xFF\x00\x00TPF0"s, u"Invalid stream format"},
  };
  for (const TCase& c : cases) {
    try {
      Read(c.Text);
      ADD_FAILURE() << std::string(c.Text);
    } catch (const Exception& e) {
      // Only the beginning is compared, as the table may leave out the rest of a message.
      EXPECT_EQ(e.Message().rfind(c.Start, 0), 0u) << UnicodeToUtf8(e.Message());
    }
  }
}

TEST_F(FormStreamTest, ItemDataWithCountsPastItsSizeRaises) {
  // Each count claims more entries than the bytes left could hold.
  struct TCase {
    const char* Class;
    const char* Hex;
  };
  // The numbers are little-endian, so FFFFFF7F is 2147483647. The leading 01000000 stands for one
  // item, whose fields are then filled up with zeros until the count that the row is about.
  const TCase cases[] = {
      {"TListView", "FFFFFF7F"},                                                    // items
      {"TListView", "0100000000000000000000000000000000000000FFFFFF7F"},            // sub-items
      {"TListView", "01000000000000000000000000000000FFFFFF7F"},                    // caption
      {"TTreeView", "FFFFFF7F"},                                                    // roots
      {"TTreeView", "010000000000000000000000000000000000000000FFFFFF7F00000000"},  // children
  };
  for (const TCase& c : cases) {
    std::string text = std::string("object F: TForm\n  object L: ") + c.Class + "\n    Items.Data = {\n      " + c.Hex +
                       "}\n  end\nend\n";
    try {
      Read(text);
      ADD_FAILURE() << text;
    } catch (const EReadError& e) {
      // The failure must come as a read error with the full path of the property. An exception of
      // another type would leave the loop and fail the test.
      EXPECT_EQ(e.Message(), u"Error reading F.L.Items.Data: Invalid stream format") << text;
    }
  }
}

TEST_F(FormStreamTest, RootsGetUniqueNamesAndNewRootsTheirClass) {
  TMemoryStream m;
  Fill(m, "object Dlg: TForm\n  Caption = 'x'\nend\n");
  // No root is passed in, so the reader has to create one from the class named in the stream, with
  // the application as its owner.
  auto* a = static_cast<TForm*>(ReadComponentFromStream(m, nullptr, nullptr, &Application()));
  // The same bytes are read a second time while the first form still has the name Dlg, so the
  // second one becomes Dlg_1.
  m.SetPosition(0);
  auto* b = static_cast<TForm*>(ReadComponentFromStream(m, nullptr, nullptr, &Application()));
  EXPECT_EQ(a->Name(), u"Dlg");
  EXPECT_EQ(b->Name(), u"Dlg_1");
  EXPECT_EQ(b->Caption(), u"x");
  EXPECT_EQ(b->Owner(), &Application());
}

TEST_F(FormStreamTest, UnresolvedReferencesStayNilAndAreListed) {
  TReader r;
  TForm* f = Read("object F: TForm\n  Menu = Missing\n  ActiveControl = Other.Edit\nend\n", &r);
  // A reference that finds no target does not raise; the property just stays empty and the reader
  // lists it.
  EXPECT_EQ(f->Menu(), nullptr);
  ASSERT_EQ(r.UnresolvedReferences().size(), 2u);
  EXPECT_EQ(r.UnresolvedReferences()[0].Reference, u"Missing");
  // A reference to a component of another form on the screen.
  TForm other(nullptr);
  // The other form must exist under this name before the next form is read, since the reference is
  // looked up by form name and component name.
  other.SetName(u"Other");
  auto* e = new TEdit(&other);
  e->SetName(u"Edit");
  TReader r2;
  TForm* g = Read("object G: TForm\n  object L: TLabel\n    FocusControl = Other.Edit\n  end\nend\n", &r2);
  EXPECT_EQ(static_cast<TLabel*>(g->FindComponent(u"L"))->FocusControl(), e);
  // A reference found on another form must not stay in the list.
  EXPECT_TRUE(r2.UnresolvedReferences().empty());
}

TEST_F(FormStreamTest, TextEncodingsAndDetection) {
  // UTF-8 after a byte-order mark, the ANSI code page otherwise.
  TForm* a = Read("\xEF\xBB\xBFobject F: TForm\n  Caption = '\xD0\x96'\nend\n");
  EXPECT_EQ(a->Caption(), U8("Ж"));
  // The same letter is now a single byte of the code page, and there is no mark in front to
  // announce UTF-8.
  AnsiString ansi = UnicodeToAnsi(U8("object F: TForm\n  Caption = 'Ж'\nend\n"));
  TForm* b = Read(std::string(ansi.data(), ansi.size()));
  EXPECT_EQ(b->Caption(), U8("Ж"));
  struct TCase {
    // A view keeps its length, which matters for the case with a zero byte in it.
    std::string_view Bytes;
    TStreamOriginalFormat Format;
  };
  // Leading blanks are skipped and the keywords match in any case. The keyword must be a whole
  // word: objects is not taken for object.
  const TCase cases[] = {{"  \r\nobject", sofText}, {"inherited X: T", sofText},
                         {"INLINE", sofText},       {"\xEF\xBB\xBFobject", sofUTF8Text},
                         {"TPF0", sofBinary},       {"\xFF\x0A\x00X"sv, sofBinary},
                         {"objects", sofUnknown},   {"", sofUnknown},
                         {"{}", sofUnknown}};
  for (const TCase& c : cases) {
    TMemoryStream m;
    Fill(m, c.Bytes);
    EXPECT_EQ(TestStreamFormat(m), c.Format) << std::string(c.Bytes);
    // Detection must put the position back, so that the stream can be read right after it.
    EXPECT_EQ(m.Position(), 0);
  }
}

TEST_F(FormStreamTest, ChildPositionsAndInheritedFlagsSurvive) {
  const char* text = "inherited F: TForm\n  inline Sub: TPanel [2]\n  end\nend\n";
  TFormObject o = ParseTextForm(Utf8ToUnicode(text));
  EXPECT_EQ(o.Flags, ffInherited);
  // The number in brackets sets a flag of its own besides the position, so a child without
  // brackets differs from one at position 0.
  EXPECT_EQ(o.Children[0].Flags, ffInline | ffChildPos);
  EXPECT_EQ(o.Children[0].ChildPos, 2);
  EXPECT_EQ(TextFormToString(o), Utf8ToUnicode("inherited F: TForm\r\n  inline Sub: TPanel [2]\r\n  end\r\nend\r\n"));
  TMemoryStream m;
  WriteBinaryForm(m, o);
  m.SetPosition(0);
  // The flags and the position must pass through the binary form too, not only through the text.
  EXPECT_EQ(ReadBinaryForm(m), o);
}

TEST_F(FormStreamTest, LongStringsWrapAndCodesKeepEveryCharacter) {
  TFormObject o;
  o.ClassName = u"TComponent";
  // A hundred characters are too long for one line of text, and the letter, the tab and the quote
  // after them each need different treatment.
  UnicodeString s(100, u'x');
  s += U8("ё\t'");
  o.Add(u"S", TFormValue::String(s));
  UnicodeString text = TextFormToString(o);
  // The break closes the quotes, adds a plus sign and goes on in the next line, indented deeper
  // than the property.
  EXPECT_NE(text.find(u"' +\r\n    'x"), UnicodeString::npos);
  // The letter is written as 1105 and the tab as 9. The quote stays a quoted string: doubled
  // inside, with one more on each side, which makes four.
  EXPECT_NE(text.find(u"#1105#9''''"), UnicodeString::npos);
  EXPECT_EQ(ParseTextForm(text).Find(u"S")->Str, s);
  // The whole text must be plain ASCII, so that it reads the same under any ANSI code page.
  for (char16_t c : text) EXPECT_LT(c, 0x80);
}

}  // namespace
}  // namespace qd4
