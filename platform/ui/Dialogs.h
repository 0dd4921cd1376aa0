// Message boxes and the standard dialogs.
//
// Everything here asks the backend (UIBackend.h), which shows the box or
// dialog and brings the user's answer back; the headless backend writes each
// to its transcript and answers from its answers file.  A box answers the
// modal result of the button pressed; a dialog's Execute answers whether the
// user confirmed, and then holds what the user chose.
#pragma once

#include "platform/classes/Component.h"
#include "platform/classes/Published.h"
#include "platform/classes/Strings.h"
#include "platform/os/Messages.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/UIBackend.h"

namespace qd4 {

// The platform's message dialog: the icon and caption of DlgType, the buttons
// of the set in the set's order.  The default button is OK, else Yes, else the
// first; closing the box answers Cancel, else No, else the default.
int32_t MessageDlg(const UnicodeString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx = 0);
// An OK box captioned with the application's title.
void ShowMessage(const UnicodeString& Msg);
// The platform's message box (MB_ flags of Forms.h); answers IDOK ...
int32_t MessageBoxRequest(const UnicodeString& Text, const UnicodeString& Caption, uint32_t Flags);
// True when confirmed; Value then holds the text entered and is unchanged otherwise.
bool InputQuery(const UnicodeString& ACaption, const UnicodeString& APrompt, UnicodeString& Value);
// The text entered, or ADefault when cancelled.
UnicodeString InputBox(const UnicodeString& ACaption, const UnicodeString& APrompt, const UnicodeString& ADefault);

// TSelectDirExtOpts bits: a New Folder button, an edit line for the name, network
// shares, the newer dialog, files beside the folders, and a typed folder
// checked to exist.
using TSelectDirExtOpts = uint32_t;
inline constexpr TSelectDirExtOpts sdNewFolder = 1u << 0, sdShowEdit = 1u << 1, sdShowShares = 1u << 2,
                                   sdNewUI = 1u << 3, sdShowFiles = 1u << 4, sdValidateDir = 1u << 5;
// The folder chooser, starting at Directory (at Root when Directory is empty)
// and confined to Root ("" for the whole file system).  True when the user
// confirmed; Directory then holds the folder chosen, unchanged otherwise.
bool SelectDirectory(const UnicodeString& Caption, const UnicodeString& Root, UnicodeString& Directory,
                     TSelectDirExtOpts Options = sdNewUI);
// Whether Directory is Root or lies below it, both taken absolute and
// normalised (ExpandFileName); every folder lies within the root "".
bool DirectoryWithin(const UnicodeString& Directory, const UnicodeString& Root);

// TOpenOptions bits.
using TOpenOptions = uint32_t;
inline constexpr TOpenOptions ofReadOnly = 1u << 0, ofOverwritePrompt = 1u << 1, ofHideReadOnly = 1u << 2,
                              ofNoChangeDir = 1u << 3, ofShowHelp = 1u << 4, ofNoValidate = 1u << 5,
                              ofAllowMultiSelect = 1u << 6, ofExtensionDifferent = 1u << 7, ofPathMustExist = 1u << 8,
                              ofFileMustExist = 1u << 9, ofCreatePrompt = 1u << 10, ofShareAware = 1u << 11,
                              ofNoReadOnlyReturn = 1u << 12, ofNoTestFileCreate = 1u << 13,
                              ofNoNetworkButton = 1u << 14, ofNoLongNames = 1u << 15, ofOldStyleDialog = 1u << 16,
                              ofNoDereferenceLinks = 1u << 17, ofEnableIncludeNotify = 1u << 18,
                              ofEnableSizing = 1u << 19;

class TCommonDialog : public TComponent {
  QD4_DECLARE_CLASS(TCommonDialog, TComponent)

 public:
  explicit TCommonDialog(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
  virtual bool Execute() = 0;
  // With a window as the dialog's owner (the model has one dialog owner: the
  // active form), the same as Execute.
  bool ExecutePW(HWND ParentWnd) {
    (void)ParentWnd;
    return Execute();
  }
  int32_t HelpContext() const { return FHelpContext; }
  void SetHelpContext(int32_t v) { FHelpContext = v; }

  TNotifyEvent OnShow;
  TNotifyEvent OnClose;

 protected:
  bool Run(TDialogRequest& r);

 private:
  int32_t FHelpContext = 0;
};

class TOpenDialog : public TCommonDialog {
  QD4_DECLARE_CLASS(TOpenDialog, TCommonDialog)

 public:
  explicit TOpenDialog(TComponent* AOwner = nullptr);
  ~TOpenDialog() override;
  bool Execute() override;

  const UnicodeString& DefaultExt() const { return FDefaultExt; }
  void SetDefaultExt(const UnicodeString& v) { FDefaultExt = v; }
  const UnicodeString& FileName() const { return FFileName; }
  void SetFileName(const UnicodeString& v) { FFileName = v; }
  TStrings* Files() const { return FFiles; }
  const UnicodeString& Filter() const { return FFilter; }
  void SetFilter(const UnicodeString& v) { FFilter = v; }
  int32_t FilterIndex() const { return FFilterIndex; }
  void SetFilterIndex(int32_t v) { FFilterIndex = v; }
  const UnicodeString& InitialDir() const { return FInitialDir; }
  void SetInitialDir(const UnicodeString& v) { FInitialDir = v; }
  TOpenOptions Options() const { return FOptions; }
  void SetOptions(TOpenOptions v) { FOptions = v; }
  const UnicodeString& Title() const { return FTitle; }
  void SetTitle(const UnicodeString& v) { FTitle = v; }

 protected:
  virtual TDialogKind Kind() const { return dkOpen; }

 private:
  UnicodeString FDefaultExt, FFileName, FFilter, FInitialDir, FTitle;
  TStrings* FFiles;
  int32_t FFilterIndex = 1;
  TOpenOptions FOptions = ofHideReadOnly | ofEnableSizing;
};

class TSaveDialog : public TOpenDialog {
  QD4_DECLARE_CLASS(TSaveDialog, TOpenDialog)

 public:
  explicit TSaveDialog(TComponent* AOwner = nullptr) : TOpenDialog(AOwner) {}

 protected:
  TDialogKind Kind() const override { return dkSave; }
};

class TOpenPictureDialog : public TOpenDialog {
  QD4_DECLARE_CLASS(TOpenPictureDialog, TOpenDialog)

 public:
  // The filter of every registered graphic format.
  explicit TOpenPictureDialog(TComponent* AOwner = nullptr);

 protected:
  TDialogKind Kind() const override { return dkOpenPicture; }
};

class TSavePictureDialog : public TOpenPictureDialog {
  QD4_DECLARE_CLASS(TSavePictureDialog, TOpenPictureDialog)

 public:
  explicit TSavePictureDialog(TComponent* AOwner = nullptr) : TOpenPictureDialog(AOwner) {}

 protected:
  TDialogKind Kind() const override { return dkSavePicture; }
};

using TColorDialogOptions = uint32_t;
inline constexpr TColorDialogOptions cdFullOpen = 1, cdPreventFullOpen = 2, cdShowHelp = 4, cdSolidColor = 8,
                                     cdAnyColor = 16;

class TColorDialog : public TCommonDialog {
  QD4_DECLARE_CLASS(TColorDialog, TCommonDialog)

 public:
  explicit TColorDialog(TComponent* AOwner = nullptr);
  ~TColorDialog() override;
  bool Execute() override;

  TColor Color() const { return FColor; }
  void SetColor(TColor v) { FColor = v; }
  TStrings* CustomColors() const { return FCustomColors; }
  void SetCustomColors(TStrings* v) { FCustomColors->Assign(v); }
  TColorDialogOptions Options() const { return FOptions; }
  void SetOptions(TColorDialogOptions v) { FOptions = v; }

 private:
  TColor FColor = clBlack;
  TStrings* FCustomColors;
  TColorDialogOptions FOptions = 0;
};

using TFontDialogOptions = uint32_t;
inline constexpr TFontDialogOptions fdEffects = 1u << 2;
enum TFontDialogDevice : uint8_t { fdScreen, fdPrinter, fdBoth };

class TFontDialog : public TCommonDialog {
  QD4_DECLARE_CLASS(TFontDialog, TCommonDialog)

 public:
  explicit TFontDialog(TComponent* AOwner = nullptr);
  ~TFontDialog() override;
  bool Execute() override;

  TFont* Font() const { return FFont; }
  void SetFont(TFont* v) { FFont->Assign(v); }
  TFontDialogOptions Options() const { return FOptions; }
  void SetOptions(TFontDialogOptions v) { FOptions = v; }
  TFontDialogDevice Device() const { return FDevice; }
  void SetDevice(TFontDialogDevice v) { FDevice = v; }
  int32_t MinFontSize() const { return FMinFontSize; }
  void SetMinFontSize(int32_t v) { FMinFontSize = v; }
  int32_t MaxFontSize() const { return FMaxFontSize; }
  void SetMaxFontSize(int32_t v) { FMaxFontSize = v; }

 private:
  TFont* FFont;
  TFontDialogOptions FOptions = fdEffects;
  TFontDialogDevice FDevice = fdScreen;
  int32_t FMinFontSize = 0, FMaxFontSize = 0;
};

using TPrintDialogOptions = uint32_t;
inline constexpr TPrintDialogOptions poPrintToFile = 1, poPageNums = 2, poSelection = 4, poWarning = 8, poHelp = 16,
                                     poDisablePrintToFile = 32;

class TPrintDialog : public TCommonDialog {
  QD4_DECLARE_CLASS(TPrintDialog, TCommonDialog)

 public:
  explicit TPrintDialog(TComponent* AOwner = nullptr) : TCommonDialog(AOwner) {}
  bool Execute() override;

  int32_t Copies = 1;
  int32_t FromPage = 0, ToPage = 0, MinPage = 0, MaxPage = 0;
  TPrintDialogOptions Options = 0;
  TPrintRange PrintRange = prAllPages;
  bool PrintToFile = false;
  bool Collate = false;
};

class TPrinterSetupDialog : public TCommonDialog {
  QD4_DECLARE_CLASS(TPrinterSetupDialog, TCommonDialog)

 public:
  explicit TPrinterSetupDialog(TComponent* AOwner = nullptr) : TCommonDialog(AOwner) {}
  bool Execute() override;
};

}  // namespace qd4
