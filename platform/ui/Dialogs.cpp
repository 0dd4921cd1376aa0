/*
 * Turns calls for message boxes and standard dialogs into request records, passes them to
 * UIBackend() and copies the answers back. The box functions fill a TMessageBoxRequest; MessageDlg
 * and MessageBoxRequest return the modal result it yields. Text entry, folder choice and the
 * dialog classes fill a TDialogRequest and use its contents only when ExecuteDialog answers true.
 * A dialog's Execute copies its fields into the request, calls TCommonDialog::Run and stores the
 * answer on confirmation alone, so a cancelled dialog keeps its earlier values.
 */
#include "platform/ui/Dialogs.h"

#include "platform/rtl/Paths.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Graphic.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TCommonDialog, TComponent) {
  r.AddProperty(Published(u"HelpContext", &TCommonDialog::HelpContext, &TCommonDialog::SetHelpContext));
  r.AddEvent(EventProperty(u"OnClose", u"TNotifyEvent", &TCommonDialog::OnClose));
  r.AddEvent(EventProperty(u"OnShow", u"TNotifyEvent", &TCommonDialog::OnShow));
}

QD4_IMPLEMENT_CLASS(TOpenDialog, TCommonDialog) {
  r.AddProperty(Published(u"DefaultExt", &TOpenDialog::DefaultExt, &TOpenDialog::SetDefaultExt));
  r.AddProperty(Published(u"FileName", &TOpenDialog::FileName, &TOpenDialog::SetFileName, tkUString, u"TFileName"));
  // Files is registered without a setter: the dialog owns the list and Execute refills it.
  r.AddProperty(Published(u"Files", &TOpenDialog::Files, nullptr));
  r.AddProperty(Published(u"Filter", &TOpenDialog::Filter, &TOpenDialog::SetFilter));
  r.AddProperty(Published(u"FilterIndex", &TOpenDialog::FilterIndex, &TOpenDialog::SetFilterIndex));
  r.AddProperty(Published(u"InitialDir", &TOpenDialog::InitialDir, &TOpenDialog::SetInitialDir));
  // TOpenOptions is a plain alias of uint32_t, so the C++ type cannot tell a set from a number;
  // the kind and the type name are passed explicitly.
  r.AddProperty(Published(u"Options", &TOpenDialog::Options, &TOpenDialog::SetOptions, tkSet, u"TOpenOptions"));
  r.AddProperty(Published(u"Title", &TOpenDialog::Title, &TOpenDialog::SetTitle));
}
// The save and picture dialogs differ from TOpenDialog in the Kind() they report and, for the
// picture ones, in the filter set on construction, so they register no properties of their own.
QD4_IMPLEMENT_CLASS(TSaveDialog, TOpenDialog) {}
QD4_IMPLEMENT_CLASS(TOpenPictureDialog, TOpenDialog) {}
QD4_IMPLEMENT_CLASS(TSavePictureDialog, TOpenPictureDialog) {}

QD4_IMPLEMENT_CLASS(TColorDialog, TCommonDialog) {
  r.AddProperty(Published(u"Color", &TColorDialog::Color, &TColorDialog::SetColor, tkInteger, u"TColor"));
  r.AddProperty(Published(u"CustomColors", &TColorDialog::CustomColors, &TColorDialog::SetCustomColors));
  r.AddProperty(
      Published(u"Options", &TColorDialog::Options, &TColorDialog::SetOptions, tkSet, u"TColorDialogOptions"));
}

QD4_IMPLEMENT_CLASS(TFontDialog, TCommonDialog) {
  r.AddProperty(
      Published(u"Device", &TFontDialog::Device, &TFontDialog::SetDevice, tkEnumeration, u"TFontDialogDevice"));
  r.AddProperty(Published(u"Font", &TFontDialog::Font, &TFontDialog::SetFont));
  r.AddProperty(Published(u"MaxFontSize", &TFontDialog::MaxFontSize, &TFontDialog::SetMaxFontSize));
  r.AddProperty(Published(u"MinFontSize", &TFontDialog::MinFontSize, &TFontDialog::SetMinFontSize));
  r.AddProperty(Published(u"Options", &TFontDialog::Options, &TFontDialog::SetOptions, tkSet, u"TFontDialogOptions"));
}

QD4_IMPLEMENT_CLASS(TPrintDialog, TCommonDialog) {
  // The print settings are public data members, not getter and setter pairs, so one member pointer
  // registers each.
  r.AddProperty(Published(u"Collate", &TPrintDialog::Collate));
  r.AddProperty(Published(u"Copies", &TPrintDialog::Copies));
  r.AddProperty(Published(u"FromPage", &TPrintDialog::FromPage));
  r.AddProperty(Published(u"MaxPage", &TPrintDialog::MaxPage));
  r.AddProperty(Published(u"MinPage", &TPrintDialog::MinPage));
  r.AddProperty(Published(u"Options", &TPrintDialog::Options, tkSet, u"TPrintDialogOptions"));
  r.AddProperty(Published(u"PrintRange", &TPrintDialog::PrintRange, tkEnumeration, u"TPrintRange"));
  r.AddProperty(Published(u"PrintToFile", &TPrintDialog::PrintToFile));
  r.AddProperty(Published(u"ToPage", &TPrintDialog::ToPage));
}
QD4_IMPLEMENT_CLASS(TPrinterSetupDialog, TCommonDialog) {}

// ---- boxes ----

int32_t MessageDlg(const UnicodeString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx) {
  (void)HelpCtx;
  // Indexed by bit number: bit i of Buttons stands for results[i]. The table must stay in the
  // order of the button bits, or a button would answer another one's result.
  static const TModalResult results[11] = {mrYes,    mrNo,  mrOk,      mrCancel,   mrAbort, mrRetry,
                                           mrIgnore, mrAll, mrNoToAll, mrYesToAll, mrHelp};
  TMessageBoxRequest r;
  r.Kind = u"MessageDlg";
  r.Text = Msg;
  switch (DlgType) {
    case mtWarning: r.Caption = u"Warning", r.Icon = u"warning"; break;
    case mtError: r.Caption = u"Error", r.Icon = u"error"; break;
    case mtInformation: r.Caption = u"Information", r.Icon = u"information"; break;
    case mtConfirmation: r.Caption = u"Confirm", r.Icon = u"confirmation"; break;
    default: r.Caption = Application().Title(); break;
  }
  for (int i = 0; i < 11; ++i)
    if (Buttons & (1u << i)) r.Buttons.push_back(results[i]);
  auto has = [&](TMsgDlgButtons b) { return (Buttons & b) != 0; };
  // A box with just Yes and No gets Yes as its default and No as the answer to closing it. An
  // empty set gives mrNone and mrCancel; the empty() tests also keep front() off an empty list.
  r.Default = has(mbOK) ? mrOk : has(mbYes) ? mrYes : r.Buttons.empty() ? mrNone : r.Buttons.front();
  r.Cancel = has(mbCancel) ? mrCancel : has(mbNo) ? mrNo : r.Buttons.empty() ? mrCancel : r.Default;
  return UIBackend().MessageBox(r);
}

void ShowMessage(const UnicodeString& Msg) {
  TMessageBoxRequest r;
  r.Kind = u"ShowMessage";
  r.Caption = Application().Title();
  r.Text = Msg;
  r.Buttons = {mrOk};
  r.Default = r.Cancel = mrOk;
  UIBackend().MessageBox(r);
}

int32_t MessageBoxRequest(const UnicodeString& Text, const UnicodeString& Caption, uint32_t Flags) {
  TMessageBoxRequest r;
  r.Kind = u"MessageBox";
  r.Caption = Caption;
  r.Text = Text;
  // The low four bits hold one number that names a whole button set, not separate flags, so they
  // are masked and compared as a value. Unknown numbers fall back to OK alone, which means Buttons
  // always has an entry.
  switch (Flags & 0xF) {
    case MB_OKCANCEL: r.Buttons = {mrOk, mrCancel}; break;
    case MB_ABORTRETRYIGNORE: r.Buttons = {mrAbort, mrRetry, mrIgnore}; break;
    case MB_YESNOCANCEL: r.Buttons = {mrYes, mrNo, mrCancel}; break;
    case MB_YESNO: r.Buttons = {mrYes, mrNo}; break;
    case MB_RETRYCANCEL: r.Buttons = {mrRetry, mrCancel}; break;
    default: r.Buttons = {mrOk}; break;
  }
  switch (Flags & 0xF0) {
    case MB_ICONERROR: r.Icon = u"error"; break;
    case MB_ICONQUESTION: r.Icon = u"confirmation"; break;
    case MB_ICONWARNING: r.Icon = u"warning"; break;
    case MB_ICONINFORMATION: r.Icon = u"information"; break;
    default: break;
  }
  size_t d = (Flags & MB_DEFBUTTON3) ? 2 : (Flags & MB_DEFBUTTON2) ? 1 : 0;
  // Limits the index to the buttons present: the second-button flag on an OK box gives min(1, 0) =
  // 0, so OK is the default. The subtraction cannot wrap because Buttons is not empty here.
  r.Default = r.Buttons[std::min(d, r.Buttons.size() - 1)];
  auto has = [&](TModalResult m) { return std::find(r.Buttons.begin(), r.Buttons.end(), m) != r.Buttons.end(); };
  // mrAbort is reached only for the Abort, Retry, Ignore set, the one set without Cancel, No or
  // OK.
  r.Cancel = has(mrCancel) ? mrCancel : has(mrNo) ? mrNo : has(mrOk) ? mrOk : mrAbort;
  return UIBackend().MessageBox(r);
}

bool InputQuery(const UnicodeString& ACaption, const UnicodeString& APrompt, UnicodeString& Value) {
  TDialogRequest r;
  r.Kind = dkInputQuery;
  r.Title = ACaption;
  r.Prompt = APrompt;
  r.Value = Value;
  // The backend edits the request's copy, so Value stays as it was if the user cancels.
  if (!UIBackend().ExecuteDialog(r)) return false;
  Value = r.Value;
  return true;
}

UnicodeString InputBox(const UnicodeString& ACaption, const UnicodeString& APrompt, const UnicodeString& ADefault) {
  UnicodeString v = ADefault;
  return InputQuery(ACaption, APrompt, v) ? v : ADefault;
}

bool SelectDirectory(const UnicodeString& Caption, const UnicodeString& Root, UnicodeString& Directory,
                     TSelectDirExtOpts Options) {
  TDialogRequest r;
  r.Kind = dkSelectDirectory;
  r.Title = Caption;
  r.Root = Root;
  r.Directory = Directory;
  r.Options = Options;
  if (!UIBackend().ExecuteDialog(r)) return false;
  Directory = r.Directory;
  return true;
}

bool DirectoryWithin(const UnicodeString& Directory, const UnicodeString& Root) {
  if (Root.empty()) return true;
  // Both paths end in a delimiter before the prefix test, so a folder /data2 does not pass as
  // lying within /data, while /data itself and /data/x do.
  const UnicodeString d = IncludeTrailingPathDelimiter(ExpandFileName(Directory));
  const UnicodeString r = IncludeTrailingPathDelimiter(ExpandFileName(Root));
  return d.compare(0, r.size(), r) == 0;
}

// ---- dialogs ----

bool TCommonDialog::Run(TDialogRequest& r) {
  // OnShow fires after Execute has filled the request, so properties its handler changes do not
  // affect this showing. OnClose fires on confirmation and on cancelling alike, before Execute
  // stores the answer, so its handler still sees the old values.
  OnShow(this);
  bool ok = UIBackend().ExecuteDialog(r);
  OnClose(this);
  return ok;
}

TOpenDialog::TOpenDialog(TComponent* AOwner) : TCommonDialog(AOwner), FFiles(new TStringList) {}
TOpenDialog::~TOpenDialog() { delete FFiles; }

bool TOpenDialog::Execute() {
  TDialogRequest r;
  r.Kind = Kind();
  r.Title = FTitle;
  r.Filter = FFilter;
  r.FilterIndex = FFilterIndex;
  r.InitialDir = FInitialDir;
  r.FileName = FFileName;
  r.DefaultExt = FDefaultExt;
  r.Options = FOptions;
  if (!Run(r)) return false;
  // An answer that gives only FileName counts as a selection of one, which makes front() below
  // valid. With a DefaultExt of txt, notes becomes notes.txt, while notes.md and an empty name
  // stay as they are.
  if (r.Files.empty()) r.Files.push_back(r.FileName);
  // The dialog adds the default extension to a name typed without one.
  for (UnicodeString& f : r.Files)
    if (!FDefaultExt.empty() && ExtractFileExt(f).empty() && !f.empty()) f += u"." + FDefaultExt;
  // FileName becomes the first file of the selection; Files is cleared first so that it holds this
  // selection alone.
  FFileName = r.Files.front();
  FFiles->Clear();
  for (const UnicodeString& f : r.Files) FFiles->Add(f);
  FFilterIndex = r.FilterIndex;
  return true;
}

// The filter is built once, at construction; a later SetFilter replaces it.
TOpenPictureDialog::TOpenPictureDialog(TComponent* AOwner) : TOpenDialog(AOwner) { SetFilter(GraphicFilter()); }

TColorDialog::TColorDialog(TComponent* AOwner) : TCommonDialog(AOwner), FCustomColors(new TStringList) {}
TColorDialog::~TColorDialog() { delete FCustomColors; }

bool TColorDialog::Execute() {
  TDialogRequest r;
  r.Kind = dkColor;
  r.Color = FColor;
  if (!Run(r)) return false;
  FColor = r.Color;
  return true;
}

TFontDialog::TFontDialog(TComponent* AOwner) : TCommonDialog(AOwner), FFont(new TFont) {}
TFontDialog::~TFontDialog() { delete FFont; }

bool TFontDialog::Execute() {
  TDialogRequest r;
  r.Kind = dkFont;
  r.FontName = FFont->Name();
  r.FontSize = FFont->Size();
  r.FontStyle = FFont->Style();
  r.FontColor = FFont->Color();
  if (!Run(r)) return false;
  // The answer is written into the existing TFont, so pointers obtained from Font() stay valid.
  FFont->SetName(r.FontName);
  int32_t size = r.FontSize;
  // A limit of zero or less is off. With limits 8 and 72 a chosen 100 becomes 72. The maximum is
  // applied last, so it wins if the two limits cross.
  if (FMinFontSize > 0 && size < FMinFontSize) size = FMinFontSize;
  if (FMaxFontSize > 0 && size > FMaxFontSize) size = FMaxFontSize;
  FFont->SetSize(size);
  FFont->SetStyle(r.FontStyle);
  FFont->SetColor(r.FontColor);
  return true;
}

bool TPrintDialog::Execute() {
  TDialogRequest r;
  r.Kind = dkPrint;
  r.Copies = Copies;
  // MinPage and MaxPage only go out with the request; the page range itself is read back after
  // confirmation.
  r.FromPage = FromPage, r.ToPage = ToPage, r.MinPage = MinPage, r.MaxPage = MaxPage;
  r.PrintRange = PrintRange;
  r.PrintToFile = PrintToFile;
  r.Options = Options;
  if (!Run(r)) return false;
  // Callers can rely on at least one copy after a confirmed dialog, even if the backend answers
  // zero or less.
  Copies = std::max(1, r.Copies);
  FromPage = r.FromPage, ToPage = r.ToPage;
  PrintRange = r.PrintRange;
  PrintToFile = r.PrintToFile;
  return true;
}

bool TPrinterSetupDialog::Execute() {
  TDialogRequest r;
  r.Kind = dkPrinterSetup;
  return Run(r);
}

}  // namespace qd4
