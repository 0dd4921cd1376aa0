/*
 * Publishes the common dialogs to a script engine from constant tables and type lists that the
 * constructor hands over in one pass. Option types go in first, then the dialog classes, then
 * three global functions whose signatures use some of those types. When a script calls one of
 * them, a small handler reads the arguments by zero-based position, runs the platform dialog and
 * wraps its answer in a Variant.
 */
#include "scriptlib/standard/fs_idialogsrtti.h"

#include "platform/ui/Dialogs.h"
#include "scriptlib/standard/fs_idecls.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TfsDialogsRTTI, TComponent) {}

namespace {

using namespace fsdecl;

const TfsMemberDecl kCommonDialog[] = {
    fsMethod(u"function Execute: Boolean", [](TSelf i, TCall) { return Variant(fsSelf<TCommonDialog>(i).Execute()); }),
};

// Each row gives a class, its script ancestor and its own members. TCommonDialog stands first
// because the rows are registered in order and the others name it as ancestor; their empty lists
// leave Execute declared once.
const TfsClassDecl kClasses[] = {
    {&TCommonDialog::StaticClass, u"TComponent", kCommonDialog}, {&TOpenDialog::StaticClass, u"TCommonDialog", {}},
    {&TSaveDialog::StaticClass, u"TCommonDialog", {}},           {&TColorDialog::StaticClass, u"TCommonDialog", {}},
    {&TFontDialog::StaticClass, u"TCommonDialog", {}},           {&TPrintDialog::StaticClass, u"TCommonDialog", {}},
    {&TPrinterSetupDialog::StaticClass, u"TCommonDialog", {}},
};

// The casts carry the script's numbers over unchanged, so the type and button names registered in
// the constructor must keep the platform's order.
Variant CallMessageDlg(TCall c) {
  return Variant(MessageDlg(fsStr(c, 0), static_cast<TMsgDlgType>(fsInt(c, 1)),
                            static_cast<TMsgDlgButtons>(fsInt(c, 2)), fsInt(c, 3)));
}

Variant CallInputBox(TCall c) { return Variant(InputBox(fsStr(c, 0), fsStr(c, 1), fsStr(c, 2))); }

// InputQuery edits a local copy, which goes back into position 2, the var parameter, whatever the
// answer was. With s holding 'Bob', typing 'Ann' and accepting leaves s as 'Ann' and returns True.
Variant CallInputQuery(TCall c) {
  UnicodeString value = fsStr(c, 2);
  bool ok = InputQuery(fsStr(c, 0), fsStr(c, 1), value);
  c.SetVParam(2, Variant(value));
  return Variant(ok);
}

// The order of parameters in each declaration fixes the positions its handler reads, so the two
// must change together.
const TfsMethodEntry kFunctions[] = {
    {u"function MessageDlg(Msg: string; DlgType: TMsgDlgType; Buttons: TMsgDlgButtons; HelpCtx: Longint): Integer",
     CallMessageDlg, u"ctOther"},
    {u"function InputBox(ACaption, APrompt, ADefault: string): string", CallInputBox, u"ctOther"},
    {u"function InputQuery(ACaption, APrompt: string; var Value: string): Boolean", CallInputQuery, u"ctOther"},
};

}  // namespace

TfsDialogsRTTIFunctions::TfsDialogsRTTIFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  // The strings hold names without numbers, so a member's place in its list matters: inserting one
  // in the middle would shift those after it.
  AScript->AddEnumSet(u"TOpenOptions",
                      u"ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate, "
                      u"ofAllowMultiSelect, ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt, "
                      u"ofShareAware, ofNoReadOnlyReturn, ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames, "
                      u"ofOldStyleDialog, ofNoDereferenceLinks, ofEnableIncludeNotify, ofEnableSizing");
  AScript->AddEnum(u"TFileEditStyle", u"fsEdit, fsComboBox");
  AScript->AddEnumSet(u"TColorDialogOptions", u"cdFullOpen, cdPreventFullOpen, cdShowHelp, cdSolidColor, cdAnyColor");
  AScript->AddEnumSet(u"TFontDialogOptions",
                      u"fdAnsiOnly, fdTrueTypeOnly, fdEffects, fdFixedPitchOnly, fdForceFontExist, fdNoFaceSel, "
                      u"fdNoOEMFonts, fdNoSimulations, fdNoSizeSel, fdNoStyleSel, fdNoVectorFonts, fdShowHelp, "
                      u"fdWysiwyg, fdLimitSize, fdScalableOnly, fdApplyButton");
  AScript->AddEnum(u"TFontDialogDevice", u"fdScreen, fdPrinter, fdBoth");
  AScript->AddEnum(u"TPrintRange", u"prAllPages, prSelection, prPageNums");
  AScript->AddEnumSet(u"TPrintDialogOptions",
                      u"poPrintToFile, poPageNums, poSelection, poWarning, poHelp, poDisablePrintToFile");
  AScript->AddEnum(u"TMsgDlgType", u"mtWarning, mtError, mtInformation, mtConfirmation, mtCustom");
  AScript->AddEnumSet(u"TMsgDlgButtons",
                      u"mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp");
  for (const TfsClassDecl& c : kClasses) fsAddClass(AScript, c);
  AScript->AddMethods(kFunctions);
}

}  // namespace qd4
