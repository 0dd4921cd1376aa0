// A short tour of the platform layer and a form of clients in windows (make run
// now runs the demo application of demo/ on the host).
// Prints plain text, then runs the demo application: a stored form of clients,
// in windows on a desktop (with the headless backend where there is no display,
// where it ends at once).  Exits 0; any failure prints its message and exits 1.
//
//   qd4demo                 the tour, then the demo application
//   qd4demo --layout [--screenshot FILE]
//                           shows the demo's main form and prints each control's
//                           name, place in the client area and text as the
//                           backend shows them (TSV), and saves the window
//   qd4demo --grid-edit [--screenshot FILE]
//                           shows the clients in a data-aware grid, edits a
//                           cell in place by the user's double click and keys
//                           (window backend only), prints the editor's facts
//                           and saves the window with the editor open
#include <cstring>
#include <iostream>

#include "platform/classes/IniFiles.h"
#include "platform/classes/Streams.h"
#include "platform/classes/Strings.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/UString.h"
#include "platform/rtl/Variant.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FormStreams.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Grids.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/UILibrary.h"
#include "platform/uipack/cxGrid.h"
#include "platform/uipack/cxLibrary.h"
#ifdef QD4_HAVE_QT
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableView>

#include "platform/ui/qt/QtBackend.h"
#endif

using namespace qd4;

namespace {

// Shows the platform layer at work in one of three modes, which main picks by the first argument.
// The default is a tour of small, independent sections that print through Say, followed by the
// demo application. The layout and grid modes each load a form from text stored here, show it and
// print tab-separated facts about it. Code and stored text meet by component name, so a name or
// class changed in one has to be changed in the other. Layout falls back to the model's own
// numbers without the window backend, while GridEdit needs real widgets and throws.
void Say(const UnicodeString& s) { std::cout << UnicodeToUtf8(s) << "\n"; }

void Heading(const char* title) { std::cout << "\n== " << title << "\n"; }

void TextAndCodePages() {
  Heading("text and code pages");
  UnicodeString s = U8("Информационная база");
  AnsiString ansi = UnicodeToAnsi(s);
  // The text has 19 UTF-16 units. A single-byte Cyrillic code page gives 19 bytes as well, where
  // UTF-8 would need 37.
  Say(Format(U8("%s: %d UTF-16 units, %d bytes in code page %d"),
             {s, static_cast<int>(s.size()), static_cast<int>(ansi.size()), static_cast<int>(GetAnsiCodePage())}));
  Say(U8("upper case: ") + AnsiUpperCase(s));
  Say(U8("\"ёж\" vs \"ЁЖ\" ignoring case: ") + (AnsiSameText(U8("ёж"), U8("ЁЖ")) ? U8("same") : U8("different")));
  AnsiString all;
  // The counter is an int because an unsigned char could never reach 256 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  Say(U8("all 256 bytes survive ANSI -> UTF-16 -> ANSI: ") +
      (UnicodeToAnsi(AnsiToUnicode(all)) == all ? U8("yes") : U8("NO")));
}

void FormatsAndDates() {
  Heading("formats and dates (Russian settings)");
  TDateTime when = EncodeDateTime(2024, 2, 29, 13, 5, 9, 0);
  Say(U8("FormatFloat(\"#,##0.00\", 1234567.891) = ") + FormatFloat(u"#,##0.00", 1234567.891L));
  Say(U8("FloatToStr(2.5) = ") + FloatToStr(2.5L));
  Say(U8("DateTimeToStr = ") + DateTimeToStr(when));
  Say(U8("FormatDateTime(\"d mmmm yyyy, dddd\") = ") + FormatDateTime(u"d mmmm yyyy, dddd", when));
  // Each "%%" prints one percent sign, so the line shows the format itself before its result:
  // 3.14159 under %5.1f is "3.1" padded to five places, and 42 under %-4d is padded on the right
  // to four.
  Say(Format(u"Format(\"%%5.1f|%%-4d|%%x\") = %5.1f|%-4d|%x", {3.14159, 42, 255}));
  try {
    // The result is dropped because the call is made for its error: the trailing "a" is not part
    // of a number, and the handler prints the class and message.
    StrToInt(u"12a");
  } catch (const EConvertError& e) {
    Say(e.ClassName() + u": " + e.Message());
  }
}

void Variants() {
  Heading("variants");
  Variant a = 7, b = UnicodeString(u"35"), c = 2.5;
  Say(u"7 + '35' = " + VarToStr(a + b));
  // Prints the type of the product beside its value, 17.5, since an integer and a floating-point
  // operand have to settle on one type.
  Say(u"7 * 2.5 = " + VarToStr(a * c) + u" (" + VarTypeAsText(VarType(a * c)) + u")");
  try {
    Variant bad = UnicodeString(u"abc");
    // "abc" has no numeric value to add to 7, so the sum is what should fail here; the handler
    // takes the base class and prints the actual one.
    VarToStr(a + bad);
  } catch (const Exception& e) {
    Say(e.ClassName() + u": " + e.Message());
  }
}

void StringList() {
  Heading("string list");
  TStringList list;
  // The quotes keep "яблоко красное" together as one item in spite of its space, so the list gets
  // four items.
  list.SetCommaText(U8("груша,\"яблоко красное\",Арбуз,банан"));
  list.SetSorted(true);
  Say(u"sorted: " + list.CommaText());
  // As in the VCL, the duplicates setting matters for a sorted list, so sorting is switched on
  // first.
  list.SetDuplicates(dupError);
  try {
    // Differs from the stored "банан" only in case, so an error here shows that the list compares
    // without regard to case.
    list.Add(U8("БАНАН"));
  } catch (const EStringListError& e) {
    Say(e.ClassName() + u": " + e.Message());
  }
  TStringList pairs;
  pairs.Add(u"host=localhost");
  pairs.Add(u"port=8080");
  // Asks for the name in capitals although the pair was added as "port", to show that the lookup
  // ignores case.
  Say(u"Values[port] = " + pairs.Values(u"PORT"));
}

void IniFile(const UnicodeString& dir) {
  Heading("ini file");
  // Plain concatenation: dir has to end with a path separator, here and in Streams.
  UnicodeString name = dir + u"demo.ini";
  {
    // The block ends the writer's life before the file is opened again, so the second instance
    // reads what reached the disk.
    TIniFile ini(name);
    ini.WriteString(U8("Сервер"), u"Host", u"localhost");
    ini.WriteInteger(U8("Сервер"), u"Port", 8080);
    ini.WriteBool(U8("Сервер"), u"Secure", true);
    ini.WriteDate(U8("Сервер"), u"Since", EncodeDate(2024, 2, 29));
  }
  TMemIniFile back(name);
  // Section and key names are asked for in another case than they were written. The defaults ("?",
  // 0, false) differ from the written values, so a failed lookup would show in the output.
  Say(Format(U8("read back by a second instance: Host=%s Port=%d Secure=%s Since=%s"),
             {back.ReadString(U8("СЕРВЕР"), u"host", u"?"), back.ReadInteger(U8("Сервер"), u"port", 0),
              back.ReadBool(U8("Сервер"), u"secure", false) ? u"true" : u"false",
              DateToStr(back.ReadDate(U8("Сервер"), u"since", 0))}));
  TStringList lines;
  lines.LoadFromFile(name);
  Say(Format(u"the file holds %d lines, %d bytes", {lines.Count(), static_cast<int64_t>(FileSize(name))}));
  DeleteFile(name);
}

void Streams(const UnicodeString& dir) {
  Heading("streams");
  TMemoryStream mem;
  TStringStream text(Utf8ToAnsi("строка в коде 1251"));
  // As in the VCL, a count of 0 copies the whole source from its start, whatever its position.
  mem.CopyFrom(text, 0);
  // The text has 18 characters, so position 100 lies well past the end. Writing one byte there
  // grows the stream to 101 bytes.
  mem.SetPosition(100);
  mem.WriteBuffer("!", 1);
  Say(Format(u"memory stream: %d bytes after writing past the end", {mem.Size()}));
  UnicodeString name = dir + u"demo.bin";
  mem.SaveToFile(name);
  {
    // f denies writing to others for as long as it is open, so the attempt to open a writer has to
    // come inside this block.
    TFileStream f(name, fmOpenRead | fmShareDenyWrite);
    // Six bytes hold the word "строка" when the ANSI code page uses one byte per letter.
    AnsiString head(6, '\0');
    f.ReadBuffer(head.data(), 6);
    Say(u"file stream starts with: " + AnsiToUnicode(head));
    try {
      TFileStream writer(name, fmOpenWrite | fmShareDenyNone);
    } catch (const EFOpenError& e) {
      Say(e.ClassName() + u" while another stream denies writing");
    }
    f.Seek(0, soEnd);
    char c;
    try {
      // ReadBuffer must deliver the full count or throw, so asking for a single byte at the end
      // raises the error being shown.
      f.ReadBuffer(&c, 1);
    } catch (const EReadError& e) {
      Say(e.ClassName() + u" at the end: " + e.Message());
    }
  }
  // Comes after the block so that f has closed the file before it is deleted.
  DeleteFile(name);
}

// The demo application's main form, stored as the designer writes it.
const char* const kClientsForm = R"(object Clients: TForm
  Left = 60
  Top = 40
  Caption = 'qd4 '#8212' '#1050#1083#1080#1077#1085#1090#1099
  ClientHeight = 360
  ClientWidth = 560
  Position = poDesigned
  Menu = MainMenu1
  object NameLabel: TLabel
    Left = 12
    Top = 14
    Width = 60
    Height = 13
    Caption = '&'#1060#1072#1084#1080#1083#1080#1103':'
    FocusControl = NameEdit
  end
  object NameEdit: TEdit
    Left = 90
    Top = 10
    Width = 180
    Height = 21
    TabOrder = 0
  end
  object CityLabel: TLabel
    Left = 12
    Top = 44
    Width = 60
    Height = 13
    Caption = #1043#1086#1088#1086#1076':'
  end
  object CityCombo: TComboBox
    Left = 90
    Top = 40
    Width = 180
    Height = 21
    Style = csDropDownList
    ItemIndex = 0
    Items.Strings = (
      #1052#1086#1089#1082#1074#1072
      #1058#1074#1077#1088#1100
      #1050#1072#1079#1072#1085#1100)
    TabOrder = 1
  end
  object VipCheck: TCheckBox
    Left = 90
    Top = 70
    Width = 180
    Height = 17
    Caption = #1055#1086#1089#1090#1086#1103#1085#1085#1099#1081' '#1082#1083#1080#1077#1085#1090
    TabOrder = 2
  end
  object KindGroup: TGroupBox
    Left = 290
    Top = 6
    Width = 256
    Height = 81
    Caption = #1042#1080#1076
    TabOrder = 3
    object PersonRadio: TRadioButton
      Left = 12
      Top = 22
      Width = 200
      Height = 17
      Caption = #1063#1072#1089#1090#1085#1086#1077' '#1083#1080#1094#1086
      Checked = True
      TabOrder = 0
    end
    object CompanyRadio: TRadioButton
      Left = 12
      Top = 48
      Width = 200
      Height = 17
      Caption = #1054#1088#1075#1072#1085#1080#1079#1072#1094#1080#1103
      TabOrder = 1
    end
  end
  object AddButton: TButton
    Left = 12
    Top = 100
    Width = 100
    Height = 25
    Caption = '&'#1044#1086#1073#1072#1074#1080#1090#1100
    Default = True
    TabOrder = 4
  end
  object DeleteButton: TButton
    Left = 120
    Top = 100
    Width = 100
    Height = 25
    Caption = #1059#1076#1072#1083#1080#1090#1100
    TabOrder = 5
  end
  object CloseButton: TButton
    Left = 446
    Top = 100
    Width = 100
    Height = 25
    Caption = #1047#1072#1082#1088#1099#1090#1100
    Cancel = True
    TabOrder = 6
  end
  object ClientGrid: TStringGrid
    Left = 12
    Top = 136
    Width = 534
    Height = 180
    ColCount = 3
    RowCount = 1
    FixedCols = 0
    TabOrder = 7
  end
  object StatusBar1: TStatusBar
    SimplePanel = True
  end
  object MainMenu1: TMainMenu
    object FileMenu: TMenuItem
      Caption = '&'#1060#1072#1081#1083
      object OpenItem: TMenuItem
        Caption = '&'#1054#1090#1082#1088#1099#1090#1100'...'
      end
      object Line1: TMenuItem
        Caption = '-'
      end
      object ExitItem: TMenuItem
        Caption = #1042'&'#1099#1093#1086#1076
      end
    end
  end
end
)";

UnicodeString Accelless(const UnicodeString& s) {
  UnicodeString r;
  for (size_t i = 0; i < s.size(); ++i) {
    // Skips the accelerator mark and keeps the character after it: "&Open" gives "Open" and "A&&B"
    // gives "A&B". An "&" at the very end has nothing to mark and is kept.
    if (s[i] == u'&' && i + 1 < s.size()) ++i;
    r += s[i];
  }
  return r;
}

// The demo's main form from its stored text, with its handlers.
TForm* MakeClientsForm() {
  TMemoryStream m;
  m.WriteBuffer(kClientsForm, int64_t(std::strlen(kClientsForm)));
  // Writing left the position at the end; without the rewind the reader would find no data.
  m.SetPosition(0);
  // The form is made first and the stored text is then read into it. Going through CreateForm ties
  // it to the application, as RunDemo needs: it drops the returned pointer and just calls Run.
  auto* f = static_cast<TForm*>(Application().CreateForm(TForm::StaticClass()));
  ReadComponentFromStream(m, f);
  // The results are cast without a check, so each name used below must exist in kClientsForm with
  // the class it is cast to.
  auto find = [f](const char16_t* name) { return f->FindComponent(name); };
  auto* name = static_cast<TEdit*>(find(u"NameEdit"));
  auto* city = static_cast<TComboBox*>(find(u"CityCombo"));
  auto* vip = static_cast<TCheckBox*>(find(u"VipCheck"));
  auto* grid = static_cast<TStringGrid*>(find(u"ClientGrid"));
  auto* status = static_cast<TStatusBar*>(find(u"StatusBar1"));
  grid->SetCells(0, 0, U8("Фамилия"));
  grid->SetCells(1, 0, U8("Город"));
  grid->SetCells(2, 0, U8("Постоянный"));
  grid->SetColWidths(0, 220);
  grid->SetColWidths(1, 160);
  grid->SetColWidths(2, 120);
  // Captures copies of the pointers, not references to locals, because the click handlers keep a
  // copy of add and run long after this function has returned.
  auto add = [=](const UnicodeString& who, const UnicodeString& where, bool regular) {
    int32_t row = grid->RowCount();
    grid->SetRowCount(row + 1);
    // A grid needs at least one row that is not fixed, so the heading row can be fixed only once
    // the first client gives it a second row.
    if (row == 1) grid->SetFixedRows(1);
    grid->SetCells(0, row, who);
    grid->SetCells(1, row, where);
    grid->SetCells(2, row, regular ? U8("да") : U8("нет"));
    // Row 0 is the heading, so the new row's index is also the number of clients: the first one
    // lands in row 1 and shows 1.
    status->SetSimpleText(Format(U8("Клиентов: %d"), {row}));
  };
  add(U8("Иванов"), U8("Москва"), true);
  add(U8("Петрова"), U8("Тверь"), false);
  static_cast<TButton*>(find(u"AddButton"))->OnClick = TNotifyEvent(
      [=](TObject*) {
        if (name->Text().empty()) {
          MessageDlg(U8("Введите фамилию клиента."), mtWarning, mbOK);
          return;
        }
        add(name->Text(), city->Text(), vip->Checked());
        // Only the name is cleared; the city and the check box keep their state for the next
        // client.
        name->Clear();
      },
      f);
  static_cast<TButton*>(find(u"DeleteButton"))->OnClick = TNotifyEvent(
      [=](TObject*) {
        int32_t row = grid->Row();
        // Nothing to delete when only the heading is left or the selection is on it.
        if (grid->RowCount() <= 1 || row < grid->FixedRows()) return;
        if (MessageDlg(U8("Удалить клиента ") + grid->Cells(0, row) + u"?", mtConfirmation, mbYes | mbNo) != mrYes)
          return;
        // Moves each later row up by one and then drops the last. With clients in rows 1 to 3 and
        // row 1 chosen, row 2 goes to 1 and row 3 to 2. For the last row the loop does nothing.
        for (int32_t r = row; r + 1 < grid->RowCount(); ++r)
          for (int32_t c = 0; c < grid->ColCount(); ++c) grid->SetCells(c, r, grid->Cells(c, r + 1));
        // The reverse of the step in add: with two rows left, the heading must stop being fixed
        // before the count falls to one.
        if (grid->RowCount() == 2) grid->SetFixedRows(0);
        grid->SetRowCount(grid->RowCount() - 1);
        status->SetSimpleText(Format(U8("Клиентов: %d"), {grid->RowCount() - 1}));
      },
      f);
  TNotifyEvent close([f](TObject*) { f->Close(); }, f);
  static_cast<TButton*>(find(u"CloseButton"))->OnClick = close;
  static_cast<TMenuItem*>(find(u"ExitItem"))->OnClick = close;
  static_cast<TMenuItem*>(find(u"OpenItem"))->OnClick = TNotifyEvent(
      [=](TObject*) {
        TOpenDialog d(nullptr);
        d.SetFilter(U8("Базы клиентов (*.qdb)|*.qdb|Все файлы|*.*"));
        // The chosen name is only shown in the status bar; the file itself is not opened.
        if (d.Execute()) status->SetSimpleText(d.FileName());
      },
      f);
  return f;
}

// Each control of the main form as the model places it: name, place in the
// client area, and the text a person reads on it.
void PrintModelLayout(TForm* f) {
  for (int i = 0; i < f->ComponentCount(); ++i) {
    auto* c = dynamic_cast<TControl*>(f->Components(i));
    // The form also owns components that are not controls, such as the menu and its items, and
    // those have no place to print.
    if (!c) continue;
    int32_t x = 0, y = 0;
    // Left and Top are relative to the parent, so they are added up to the form. PersonRadio at
    // 12, 22 inside KindGroup at 290, 6 comes out at 302, 28.
    for (const TControl* p = c; p && p != f; p = p->Parent()) x += p->Left(), y += p->Top();
    UnicodeString text;
    // Edits and combo boxes show their text, buttons, labels and group boxes their caption. Other
    // controls, such as the grid, leave the last column empty.
    if (auto* e = dynamic_cast<TCustomEdit*>(c)) text = e->Text();
    else if (auto* cb = dynamic_cast<TCustomCombo*>(c)) text = cb->Text();
    else if (dynamic_cast<TButtonControl*>(c) || dynamic_cast<TCustomLabel*>(c) || dynamic_cast<TCustomGroupBox*>(c))
      text = Accelless(c->Caption());
    Say(c->Name() + u"\t" + IntToStr(x) + u"\t" + IntToStr(y) + u"\t" + IntToStr(c->Width()) + u"\t" +
        IntToStr(c->Height()) + u"\t" + text);
  }
}

int Layout(int argc, char** argv) {
  UnicodeString shot;
  // argv[1] is the mode, so the search starts at 2. The bound makes sure a file name follows; if
  // the option is repeated, the last one counts.
  for (int i = 2; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--screenshot") == 0) shot = Utf8ToUnicode(argv[i + 1]);
  InitUILibrary();
  Application().Initialize();
  TForm* f = MakeClientsForm();
  f->Show();
#ifdef QD4_HAVE_QT
  if (auto* qt = dynamic_cast<TQtBackend*>(&UIBackend())) {
    // Showing a form queues events whose handling can queue more, so several rounds are run before
    // sizes are read.
    for (int i = 0; i < 20; ++i) qt->ProcessEvents();
    for (const auto& w : qt->WidgetFacts(f))
      Say(w.Name + u"\t" + IntToStr(w.Bounds.Left) + u"\t" + IntToStr(w.Bounds.Top) + u"\t" +
          IntToStr(w.Bounds.Width()) + u"\t" + IntToStr(w.Bounds.Height()) + u"\t" + w.Text);
    if (!shot.empty()) qt->SaveScreenshot(f, shot);
    return 0;
  }
#endif
  // A screenshot that cannot be made is an error, raised before the model's layout is printed.
  if (!shot.empty()) throw Exception(u"--screenshot needs the window backend (QD4_UI=qt and a display)");
  PrintModelLayout(f);
  return 0;
}

// The clients in a data-aware grid, stored as the designer writes it.
const char* const kGridForm = R"(object GridClients: TForm
  Left = 60
  Top = 40
  Caption = 'qd4 '#8212' '#1050#1083#1080#1077#1085#1090#1099
  ClientHeight = 200
  ClientWidth = 600
  Position = poDesigned
  object dsClients: TDataSource
  end
  object Grid: TcxGrid
    Left = 8
    Top = 8
    Width = 584
    Height = 184
    object View: TcxGridDBTableView
      DataController.DataSource = dsClients
      object colName: TcxGridDBColumn
        Caption = #1060#1072#1084#1080#1083#1080#1103
        DataBinding.FieldName = 'NAME'
        Width = 190
      end
      object colCity: TcxGridDBColumn
        Caption = #1043#1086#1088#1086#1076
        DataBinding.FieldName = 'CITY'
        PropertiesClassName = 'TcxComboBoxProperties'
        Properties.DropDownListStyle = True
        Properties.Items.Strings = (
          #1052#1086#1089#1082#1074#1072
          #1058#1074#1077#1088#1100
          #1050#1072#1079#1072#1085#1100)
        Width = 120
      end
      object colRegular: TcxGridDBColumn
        Caption = #1055#1086#1089#1090#1086#1103#1085#1085#1099#1081
        DataBinding.FieldName = 'REGULAR'
        PropertiesClassName = 'TcxCheckBoxProperties'
        Width = 100
      end
      object colOrders: TcxGridDBColumn
        Caption = #1047#1072#1082#1072#1079#1086#1074
        DataBinding.FieldName = 'ORDERS'
        PropertiesClassName = 'TcxSpinEditProperties'
        Width = 80
      end
      object colSince: TcxGridDBColumn
        Caption = #1057
        DataBinding.FieldName = 'SINCE'
        PropertiesClassName = 'TcxDateEditProperties'
        Width = 90
      end
    end
    object Level: TcxGridLevel
      GridView = View
    end
  end
end
)";

int GridEdit(int argc, char** argv) {
  UnicodeString shot;
  for (int i = 2; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--screenshot") == 0) shot = Utf8ToUnicode(argv[i + 1]);
  // kGridForm uses the Tcx classes, so this mode starts the pack library where Layout starts the
  // UI library.
  InitPackLibrary();
  Application().Initialize();
  TClientDataSet clients(nullptr);
  // The field names must match the DataBinding.FieldName values in kGridForm, and all of them are
  // defined before CreateDataSet builds the set from them.
  clients.FieldDefs()->Add(u"NAME", ftString, 40);
  clients.FieldDefs()->Add(u"CITY", ftString, 20);
  clients.FieldDefs()->Add(u"REGULAR", ftBoolean, 0);
  clients.FieldDefs()->Add(u"ORDERS", ftInteger, 0);
  clients.FieldDefs()->Add(u"SINCE", ftDate, 0);
  clients.CreateDataSet();
  struct {
    const char* Name;
    const char* City;
    bool Regular;
    int32_t Orders;
    int Year;
  } rows[] = {
      {"Иванов", "Москва", true, 12, 2019}, {"Петрова", "Тверь", false, 3, 2022}, {"Сидоров", "Казань", true, 7, 2021}};
  for (const auto& r : rows) {
    // Values go in the order of the field definitions above. The date is 1 March of the row's
    // year.
    std::vector<Variant> v{Variant(U8(r.Name)), Variant(U8(r.City)), Variant(r.Regular), Variant(r.Orders),
                           Variant(EncodeDate(uint16_t(r.Year), 3, 1))};
    clients.AppendRecord(v);
  }
  // Appending leaves the last record current, so the cursor is put back on the first.
  clients.First();
  TMemoryStream m;
  m.WriteBuffer(kGridForm, int64_t(std::strlen(kGridForm)));
  m.SetPosition(0);
  // No form is passed in here, unlike in MakeClientsForm: the reader makes it from the class named
  // in the text.
  auto* f = static_cast<TForm*>(ReadComponentFromStream(m, nullptr, nullptr, &Application()));
  // The stored text links the view to dsClients but cannot name a data set that lives in this
  // function, so the link is made here, before the form is shown.
  static_cast<TDataSource*>(f->FindComponent(u"dsClients"))->SetDataSet(&clients);
  auto* grid = static_cast<TcxGrid*>(f->FindComponent(u"Grid"));
  f->Show();
#ifdef QD4_HAVE_QT
  if (auto* qt = dynamic_cast<TQtBackend*>(&UIBackend())) {
    for (int i = 0; i < 20; ++i) qt->ProcessEvents();
    auto* table = qobject_cast<QTableView*>(qt->WidgetOf(grid));
    if (!table) throw Exception(u"The grid is not shown as a table");
    // The person double-clicks Petrova's name and types on.
    QPoint at = table->visualRect(table->model()->index(1, 0)).center();
    // The order in which Qt reports a real double click: the second press arrives as the
    // double-click event, between two releases.
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                           QEvent::MouseButtonRelease}) {
      // The buttons argument is the state after the event, so none is held once a release is
      // reported.
      QMouseEvent e(t, at, table->viewport()->mapToGlobal(at), Qt::LeftButton,
                    t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(table->viewport(), &e);
      qt->ProcessEvents();
    }
    int row = -1, col = -1;
    // Fills in row and col as well, which are then printed and used to find the cell that the
    // editor should cover.
    TControl* editor = grid->ViewCellEditor(row, col);
    QWidget* w = editor ? qt->WidgetOf(editor) : nullptr;
    if (!w) throw Exception(u"No cell editor opened");
    for (QChar ch : QStringLiteral("-Водкина")) {
      // The key code is 0 because the letter travels in the event's text, which is what a Qt
      // editor inserts.
      QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(w, &down);
      qt->ProcessEvents();
    }
    for (int i = 0; i < 20; ++i) qt->ProcessEvents();
    // Prints the widget's class, the cell, the text as shown and whether the editor covers the
    // cell. geometry() is relative to the widget's parent, so it can equal visualRect only in the
    // viewport's coordinates.
    Say(u"editor\t" + Utf8ToUnicode(w->metaObject()->className()) + u"\t" + IntToStr(row) + u"\t" + IntToStr(col) +
        u"\t" + static_cast<TStandardView*>(dynamic_cast<TcxCustomEdit*>(editor))->ViewText() + u"\t" +
        (w->isVisible() && w->geometry() == table->visualRect(table->model()->index(row, col)) ? u"over the cell"
                                                                                               : u"misplaced"));
    // Taken before anything closes the editor, so the picture shows it open.
    if (!shot.empty()) qt->SaveScreenshot(f, shot);
    return 0;
  }
#endif
  (void)grid;
  // Reached when the program is built without Qt or the active backend is another one: there is no
  // widget to send events to.
  throw Exception(u"--grid-edit needs the window backend (QD4_UI=qt and a display)");
}

void RunDemo() {
  InitUILibrary();
  Application().Initialize();
  Application().SetTitle(U8("qd4 — демонстрация"));
  MakeClientsForm();
  Application().Run();
}

}  // namespace

int main(int argc, char** argv) {
  try {
#ifdef QD4_HAVE_QT
    // Has to come before the first call of UIBackend, so that the window backend can be chosen.
    RegisterQtBackend();
#endif
    if (argc > 1 && std::strcmp(argv[1], "--layout") == 0) return Layout(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--grid-edit") == 0) return GridEdit(argc, argv);
    // One folder serves both file sections; IniFile and Streams each delete the file they made in
    // it.
    UnicodeString dir = GetPrivateTempDir();
    Say(U8("qd4 platform layer tour"));
    TextAndCodePages();
    FormatsAndDates();
    Variants();
    StringList();
    IniFile(dir);
    Streams(dir);
    Heading("demo application");
    Say(UIBackend().Name() == u"headless" ? U8("no display: the demo's windows are not shown (QD4_UI=headless)")
                                          : U8("the demo application's windows are open"));
    // Comes last because Run holds on to the message loop until the application ends.
    RunDemo();
    return 0;
  } catch (const Exception& e) {
    std::cerr << UnicodeToUtf8(e.ClassName()) << ": " << e.what() << "\n";
    return 1;
  }
}
