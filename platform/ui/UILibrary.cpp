/*
 * Registers what the UI library adds to the class system: the names of its enum, set and integer
 * types, its classes, and the picture file formats. InitUILibrary is the sole entry point and does
 * its work once per process. It initialises the classes library first, then hands the type and
 * class tables to RegisterLater as one callback, and registers the file formats directly. The
 * tables are plain data kept in step by hand with the C++ declarations they mirror, so a change to
 * an enum there needs the same change here.
 */
#include "platform/ui/UILibrary.h"

#include <mutex>

#include "platform/classes/ClassesLibrary.h"
#include "platform/classes/TypeNames.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/AppEvnts.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Clipbrd.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Grids.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Jpeg.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Metafile.h"
#include "platform/ui/Picture.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/TrayIcon.h"
#include "platform/ui/TreeView.h"

namespace qd4 {

namespace {

// A declaration table, one line per type: as long as the types it names.
void RegisterTypeNames() {
  // An enum is registered with names alone, so the place in the list is all that can tell a name's
  // ordinal: alNone is 0 and alClient is 5. Keep each list in the order of its C++ enum, and add
  // or move a name in both places together.
  RegisterEnumType(u"TAlign", {u"alNone", u"alTop", u"alBottom", u"alLeft", u"alRight", u"alClient", u"alCustom"});
  // Sets list their elements by position too, the first name being element 0. The order of sides
  // is not that of TAlign: akRight is 2 and akBottom 3, while alBottom is 2 and alRight 4, so one
  // cannot be cast to the other.
  RegisterSetType(u"TAnchors", {u"akLeft", u"akTop", u"akRight", u"akBottom"});
  RegisterEnumType(u"TAlignment", {u"taLeftJustify", u"taRightJustify", u"taCenter"});
  // Repeats the first two names of TAlignment at the same positions, 0 and 1, and leaves out
  // taCenter.
  RegisterEnumType(u"TLeftRight", {u"taLeftJustify", u"taRightJustify"});
  RegisterEnumType(u"TTextLayout", {u"tlTop", u"tlCenter", u"tlBottom"});
  RegisterEnumType(u"TBevelCut", {u"bvNone", u"bvLowered", u"bvRaised", u"bvSpace"});
  RegisterEnumType(u"TBorderStyle", {u"bsNone", u"bsSingle"});
  // bsNone and bsSingle also belong to TBorderStyle, so a bare name does not identify its type.
  // Both lists hold them at 0 and 1; keep them aligned.
  RegisterEnumType(u"TFormBorderStyle",
                   {u"bsNone", u"bsSingle", u"bsSizeable", u"bsDialog", u"bsToolWindow", u"bsSizeToolWin"});
  RegisterEnumType(u"TFormStyle", {u"fsNormal", u"fsMDIChild", u"fsMDIForm", u"fsStayOnTop"});
  RegisterEnumType(u"TWindowState", {u"wsNormal", u"wsMinimized", u"wsMaximized"});
  RegisterEnumType(u"TPosition", {u"poDesigned", u"poDefault", u"poDefaultPosOnly", u"poDefaultSizeOnly",
                                  u"poScreenCenter", u"poDesktopCenter", u"poMainFormCenter", u"poOwnerFormCenter"});
  RegisterEnumType(u"TCloseAction", {u"caNone", u"caHide", u"caFree", u"caMinimize"});
  RegisterSetType(u"TBorderIcons", {u"biSystemMenu", u"biMinimize", u"biMaximize", u"biHelp"});
  RegisterEnumType(u"TEditCharCase", {u"ecNormal", u"ecUpperCase", u"ecLowerCase"});
  // By position ssHorizontal is 1, ssVertical 2 and ssBoth 3, so the ordinal also reads as a mask
  // of two bits. A name put in between would break that.
  RegisterEnumType(u"TScrollStyle", {u"ssNone", u"ssHorizontal", u"ssVertical", u"ssBoth"});
  RegisterEnumType(u"TComboBoxStyle",
                   {u"csDropDown", u"csSimple", u"csDropDownList", u"csOwnerDrawFixed", u"csOwnerDrawVariable"});
  RegisterEnumType(u"TCheckBoxState", {u"cbUnchecked", u"cbChecked", u"cbGrayed"});
  RegisterEnumType(u"TListBoxStyle", {u"lbStandard", u"lbOwnerDrawFixed", u"lbOwnerDrawVariable"});
  RegisterEnumType(u"TScrollBarKind", {u"sbHorizontal", u"sbVertical"});
  // The three modifier keys come first, then the mouse buttons in the order of TMouseButton:
  // ssLeft, ssRight and ssMiddle are 3, 4 and 5 where mbLeft, mbRight and mbMiddle are 0, 1 and 2.
  RegisterSetType(u"TShiftState", {u"ssShift", u"ssAlt", u"ssCtrl", u"ssLeft", u"ssRight", u"ssMiddle", u"ssDouble"});
  RegisterEnumType(u"TMouseButton", {u"mbLeft", u"mbRight", u"mbMiddle"});
  RegisterEnumType(u"TDragState", {u"dsDragEnter", u"dsDragLeave", u"dsDragMove"});
  RegisterSetType(u"TFontStyles", {u"fsBold", u"fsItalic", u"fsUnderline", u"fsStrikeOut"});
  RegisterEnumType(u"TFontPitch", {u"fpDefault", u"fpVariable", u"fpFixed"});
  RegisterEnumType(u"TPenStyle",
                   {u"psSolid", u"psDash", u"psDot", u"psDashDot", u"psDashDotDot", u"psClear", u"psInsideFrame"});
  // Sixteen modes, 0 to 15, in an order unlike that of the Win32 R2_ codes: pmCopy is 4 here while
  // R2_COPYPEN is 13. A backend that needs those codes has to map them, not cast.
  RegisterEnumType(u"TPenMode", {u"pmBlack", u"pmWhite", u"pmNop", u"pmNot", u"pmCopy", u"pmNotCopy", u"pmMergePenNot",
                                 u"pmMaskPenNot", u"pmMergeNotPen", u"pmMaskNotPen", u"pmMerge", u"pmNotMerge",
                                 u"pmMask", u"pmNotMask", u"pmXor", u"pmNotXor"});
  RegisterEnumType(u"TBrushStyle", {u"bsSolid", u"bsClear", u"bsHorizontal", u"bsVertical", u"bsFDiagonal",
                                    u"bsBDiagonal", u"bsCross", u"bsDiagCross"});
  // The position is not the bit depth: pf8bit is 3 and pf24bit is 6.
  RegisterEnumType(u"TPixelFormat", {u"pfDevice", u"pf1bit", u"pf4bit", u"pf8bit", u"pf15bit", u"pf16bit", u"pf24bit",
                                     u"pf32bit", u"pfCustom"});
  RegisterEnumType(u"TTransparentMode", {u"tmAuto", u"tmFixed"});
  RegisterEnumType(u"TJPEGPerformance", {u"jpBestQuality", u"jpBestSpeed"});
  RegisterEnumType(u"TShapeType",
                   {u"stRectangle", u"stSquare", u"stRoundRect", u"stRoundSquare", u"stEllipse", u"stCircle"});
  RegisterEnumType(u"TBevelShape",
                   {u"bsBox", u"bsFrame", u"bsTopLine", u"bsBottomLine", u"bsLeftLine", u"bsRightLine", u"bsSpacer"});
  RegisterEnumType(u"TBevelStyle", {u"bsLowered", u"bsRaised"});
  RegisterEnumType(u"TResizeStyle", {u"rsNone", u"rsLine", u"rsUpdate", u"rsPattern"});
  // Sides run left, right, top, bottom here, but top, bottom, left, right in TTabPosition, so
  // ordinals do not carry over between the two.
  RegisterEnumType(u"TButtonLayout", {u"blGlyphLeft", u"blGlyphRight", u"blGlyphTop", u"blGlyphBottom"});
  RegisterEnumType(u"TButtonState", {u"bsUp", u"bsDisabled", u"bsDown", u"bsExclusive"});
  RegisterEnumType(u"TButtonStyle", {u"bsAutoDetect", u"bsWin31", u"bsNew"});
  // The order differs from TMsgDlgButtons: bkAbort is 7 while mbAbort is element 4. Convert
  // between the two by name, not by position.
  RegisterEnumType(u"TBitBtnKind", {u"bkCustom", u"bkOK", u"bkCancel", u"bkHelp", u"bkYes", u"bkNo", u"bkClose",
                                    u"bkAbort", u"bkRetry", u"bkIgnore", u"bkAll"});
  RegisterEnumType(u"TTabPosition", {u"tpTop", u"tpBottom", u"tpLeft", u"tpRight"});
  RegisterEnumType(u"TTabStyle", {u"tsTabs", u"tsButtons", u"tsFlatButtons"});
  RegisterEnumType(u"TStatusPanelStyle", {u"psText", u"psOwnerDraw"});
  RegisterEnumType(u"TStatusPanelBevel", {u"pbNone", u"pbLowered", u"pbRaised"});
  // Matches TSortType in TreeView.h, where stBoth is 3, the combination of stData (1) and stText
  // (2).
  RegisterEnumType(u"TSortType", {u"stNone", u"stData", u"stText", u"stBoth"});
  RegisterEnumType(u"TTrackBarOrientation", {u"trHorizontal", u"trVertical"});
  RegisterEnumType(u"TTickMark", {u"tmBottomRight", u"tmTopLeft", u"tmBoth"});
  RegisterEnumType(u"TTickStyle", {u"tsNone", u"tsAuto", u"tsManual"});
  RegisterEnumType(u"TProgressBarOrientation", {u"pbHorizontal", u"pbVertical"});
  RegisterEnumType(u"TIconArrangement", {u"iaTop", u"iaLeft"});
  // arDefault is fifth, ordinal 4, so a zero value means arAlignBottom and not the default
  // arrangement.
  RegisterEnumType(u"TListArrangement",
                   {u"arAlignBottom", u"arAlignLeft", u"arAlignRight", u"arAlignTop", u"arDefault", u"arSnapToGrid"});
  RegisterEnumType(u"TViewStyle", {u"vsIcon", u"vsSmallIcon", u"vsList", u"vsReport"});
  RegisterEnumType(u"TToolButtonStyle", {u"tbsButton", u"tbsCheck", u"tbsDropDown", u"tbsSeparator", u"tbsDivider"});
  RegisterEnumType(u"TDateTimeKind", {u"dtkDate", u"dtkTime"});
  RegisterEnumType(u"TDTDateMode", {u"dmComboBox", u"dmUpDown"});
  RegisterEnumType(u"TDTDateFormat", {u"dfShort", u"dfLong"});
  RegisterEnumType(u"TDTCalAlignment", {u"dtaLeft", u"dtaRight"});
  // The week starts at Monday with 0 and ends at Sunday with 6; dowLocaleDefault, 7, is not a day.
  // Code that counts days from Sunday has to shift before comparing.
  RegisterEnumType(u"TCalDayOfWeek", {u"dowMonday", u"dowTuesday", u"dowWednesday", u"dowThursday", u"dowFriday",
                                      u"dowSaturday", u"dowSunday", u"dowLocaleDefault"});
  // Same order as the enum in TreeView.h: naAdd is 0, naAddChild 2 and naInsert 4.
  RegisterEnumType(u"TNodeAttachMode", {u"naAdd", u"naAddFirst", u"naAddChild", u"naAddChildFirst", u"naInsert"});
  RegisterEnumType(u"TItemChange", {u"ctText", u"ctImage", u"ctState"});
  // The positions agree with the Win32 SB_ scroll codes, from scLineUp as SB_LINEUP (0) to
  // scEndScroll as SB_ENDSCROLL (8).
  RegisterEnumType(u"TScrollCode", {u"scLineUp", u"scLineDown", u"scPageUp", u"scPageDown", u"scPosition", u"scTrack",
                                    u"scTop", u"scBottom", u"scEndScroll"});
  // Laid out four to a row, so an element's number is its row times four plus its column, both
  // from 0: ofFileMustExist is 2 * 4 + 1 = 9. These are not the Win32 OFN_ flags;
  // OFN_FILEMUSTEXIST is 0x1000, which is bit 12. The last element, ofEnableSizing, is 19, so the
  // set fits the 32-bit Options of TDialogRequest.
  RegisterSetType(u"TOpenOptions",
                  {u"ofReadOnly",         u"ofOverwritePrompt",    u"ofHideReadOnly",        u"ofNoChangeDir",
                   u"ofShowHelp",         u"ofNoValidate",         u"ofAllowMultiSelect",    u"ofExtensionDifferent",
                   u"ofPathMustExist",    u"ofFileMustExist",      u"ofCreatePrompt",        u"ofShareAware",
                   u"ofNoReadOnlyReturn", u"ofNoTestFileCreate",   u"ofNoNetworkButton",     u"ofNoLongNames",
                   u"ofOldStyleDialog",   u"ofNoDereferenceLinks", u"ofEnableIncludeNotify", u"ofEnableSizing"});
  RegisterSetType(u"TColorDialogOptions",
                  {u"cdFullOpen", u"cdPreventFullOpen", u"cdShowHelp", u"cdSolidColor", u"cdAnyColor"});
  RegisterSetType(u"TFontDialogOptions", {u"fdAnsiOnly", u"fdTrueTypeOnly", u"fdEffects", u"fdFixedPitchOnly",
                                          u"fdForceFontExist", u"fdNoFaceSel", u"fdNoOEMFonts", u"fdNoSimulations",
                                          u"fdNoSizeSel", u"fdNoStyleSel", u"fdNoVectorFonts", u"fdShowHelp",
                                          u"fdWysiwyg", u"fdLimitSize", u"fdScalableOnly", u"fdApplyButton"});
  RegisterEnumType(u"TFontDialogDevice", {u"fdScreen", u"fdPrinter", u"fdBoth"});
  RegisterEnumType(u"TPrintRange", {u"prAllPages", u"prSelection", u"prPageNums"});
  // Shares the po prefix with TPosition but no name; the two lists are unrelated.
  RegisterSetType(u"TPrintDialogOptions",
                  {u"poPrintToFile", u"poPageNums", u"poSelection", u"poWarning", u"poHelp", u"poDisablePrintToFile"});
  RegisterEnumType(u"TMsgDlgType", {u"mtWarning", u"mtError", u"mtInformation", u"mtConfirmation", u"mtCustom"});
  // The position must equal the shift in the mb constants of UIBackend.h: mbCancel is the fourth
  // name, element 3, and is declared as 1 << 3. A box with Yes and No is thus 1 + 2 = 3, and
  // mbHelp, element 10, is 1024.
  RegisterSetType(u"TMsgDlgButtons", {u"mbYes", u"mbNo", u"mbOK", u"mbCancel", u"mbAbort", u"mbRetry", u"mbIgnore",
                                      u"mbAll", u"mbNoToAll", u"mbYesToAll", u"mbHelp"});
  // Fifteen elements, 0 to 14, five to a row except the second, which holds six: goEditing closes
  // that row as element 10 and goTabs starts the next as 11.
  RegisterSetType(u"TGridOptions",
                  {u"goFixedVertLine", u"goFixedHorzLine", u"goVertLine", u"goHorzLine", u"goRangeSelect",
                   u"goDrawFocusSelected", u"goRowSizing", u"goColSizing", u"goRowMoving", u"goColMoving", u"goEditing",
                   u"goTabs", u"goRowSelect", u"goAlwaysShowEditor", u"goThumbTracking"});

  // From here on the names come with explicit values, so order carries no meaning and values may
  // be negative or have gaps. The colours come from the ColorNames table, which is where a new
  // colour name belongs.
  RegisterIntegerIdents(u"TColor", ColorNames());
  // Each name is paired with the constant it spells, so changing a constant's value needs no edit
  // here, while a new cursor needs its own pair.
  RegisterIntegerIdents(u"TCursor",
                        {{u"crDefault", crDefault},     {u"crNone", crNone},           {u"crArrow", crArrow},
                         {u"crCross", crCross},         {u"crIBeam", crIBeam},         {u"crSizeNESW", crSizeNESW},
                         {u"crSizeNS", crSizeNS},       {u"crSizeNWSE", crSizeNWSE},   {u"crSizeWE", crSizeWE},
                         {u"crUpArrow", crUpArrow},     {u"crHourGlass", crHourGlass}, {u"crDrag", crDrag},
                         {u"crNoDrop", crNoDrop},       {u"crHSplit", crHSplit},       {u"crVSplit", crVSplit},
                         {u"crMultiDrag", crMultiDrag}, {u"crSQLWait", crSQLWait},     {u"crNo", crNo},
                         {u"crAppStart", crAppStart},   {u"crHelp", crHelp},           {u"crHandPoint", crHandPoint},
                         {u"crSizeAll", crSizeAll}});
  RegisterIntegerIdents(u"TModalResult", {{u"mrNone", mrNone},
                                          {u"mrOk", mrOk},
                                          {u"mrCancel", mrCancel},
                                          {u"mrAbort", mrAbort},
                                          {u"mrRetry", mrRetry},
                                          {u"mrIgnore", mrIgnore},
                                          {u"mrYes", mrYes},
                                          {u"mrNo", mrNo},
                                          {u"mrClose", mrClose},
                                          {u"mrHelp", mrHelp},
                                          {u"mrTryAgain", mrTryAgain},
                                          {u"mrContinue", mrContinue},
                                          {u"mrAll", mrAll},
                                          {u"mrNoToAll", mrNoToAll},
                                          {u"mrYesToAll", mrYesToAll}});
  // Literal numbers, the Windows character set codes, so nothing but this table ties a name to its
  // value. They are sparse, jumping from SYMBOL_CHARSET at 2 to MAC_CHARSET at 77, which a
  // positional list could not express, and with OEM_CHARSET at 255 they all fit in one byte.
  RegisterIntegerIdents(u"TFontCharset", {{u"ANSI_CHARSET", 0},
                                          {u"DEFAULT_CHARSET", 1},
                                          {u"SYMBOL_CHARSET", 2},
                                          {u"MAC_CHARSET", 77},
                                          {u"SHIFTJIS_CHARSET", 128},
                                          {u"HANGEUL_CHARSET", 129},
                                          {u"JOHAB_CHARSET", 130},
                                          {u"GB2312_CHARSET", 134},
                                          {u"CHINESEBIG5_CHARSET", 136},
                                          {u"GREEK_CHARSET", 161},
                                          {u"TURKISH_CHARSET", 162},
                                          {u"VIETNAMESE_CHARSET", 163},
                                          {u"HEBREW_CHARSET", 177},
                                          {u"ARABIC_CHARSET", 178},
                                          {u"BALTIC_CHARSET", 186},
                                          {u"RUSSIAN_CHARSET", 204},
                                          {u"THAI_CHARSET", 222},
                                          {u"EASTEUROPE_CHARSET", 238},
                                          {u"OEM_CHARSET", 255}});
}

// Hands over each class by its StaticClass(), grouped by area. Abstract-style bases such as
// TGraphic and TCustomForm are listed beside the classes built on them, and a new UI class has to
// be added to one of these lists to be registered here.
void RegisterUIClasses() {
  RegisterClasses({TGraphicsObject::StaticClass(), TFont::StaticClass(), TPen::StaticClass(), TBrush::StaticClass(),
                   TCanvas::StaticClass(), TGraphic::StaticClass(), TBitmap::StaticClass(), TJPEGImage::StaticClass(),
                   TMetafile::StaticClass(), TMetafileCanvas::StaticClass(), TPicture::StaticClass(),
                   TCustomImageList::StaticClass(), TDragImageList::StaticClass(), TImageList::StaticClass(),
                   TClipboard::StaticClass()});
  RegisterClasses({TBasicAction::StaticClass(), TContainedAction::StaticClass(), TCustomAction::StaticClass(),
                   TAction::StaticClass(), TCustomActionList::StaticClass(), TActionList::StaticClass(),
                   TMargins::StaticClass(), TPadding::StaticClass()});
  // TWinControl is listed in this group, ahead of the later groups with controls derived from it,
  // such as TTreeView.
  RegisterClasses({TDragObject::StaticClass(), TBaseDragControlObject::StaticClass(), TDragControlObject::StaticClass(),
                   TControl::StaticClass(), TWinControl::StaticClass(), TCustomControl::StaticClass(),
                   TGraphicControl::StaticClass(), TControlScrollBar::StaticClass(),
                   TScrollingWinControl::StaticClass(), TScrollBox::StaticClass(), TCustomForm::StaticClass(),
                   TForm::StaticClass(), TDataModule::StaticClass(), TScreen::StaticClass(),
                   TApplication::StaticClass()});
  RegisterClasses({TCustomLabel::StaticClass(),   TLabel::StaticClass(),          TCustomEdit::StaticClass(),
                   TEdit::StaticClass(),          TCustomMemo::StaticClass(),     TMemo::StaticClass(),
                   TButtonControl::StaticClass(), TButton::StaticClass(),         TCustomCheckBox::StaticClass(),
                   TCheckBox::StaticClass(),      TRadioButton::StaticClass(),    TCustomListBox::StaticClass(),
                   TListBox::StaticClass(),       TCustomCombo::StaticClass(),    TCustomComboBox::StaticClass(),
                   TComboBox::StaticClass(),      TCustomGroupBox::StaticClass(), TGroupBox::StaticClass(),
                   TScrollBar::StaticClass(),     TCheckListBox::StaticClass()});
  RegisterClasses({TShape::StaticClass(), TPaintBox::StaticClass(), TImage::StaticClass(), TBevel::StaticClass(),
                   TTimer::StaticClass(), TTrayIcon::StaticClass(), TApplicationEvents::StaticClass(),
                   TCustomPanel::StaticClass(), TPanel::StaticClass(), TSplitter::StaticClass(), TBitBtn::StaticClass(),
                   TSpeedButton::StaticClass()});
  // Item and collection classes are listed as well as the controls: TTreeNode and TTreeNodes
  // descend from TPersistent, not from TWinControl, and so need their own entries beside
  // TTreeView.
  RegisterClasses({TTabControl::StaticClass(),    TTabSheet::StaticClass(),       TPageControl::StaticClass(),
                   TStatusPanel::StaticClass(),   TStatusPanels::StaticClass(),   TStatusBar::StaticClass(),
                   TTrackBar::StaticClass(),      TProgressBar::StaticClass(),    TToolButton::StaticClass(),
                   TToolBar::StaticClass(),       TDateTimePicker::StaticClass(), TMonthCalColors::StaticClass(),
                   TMonthCalendar::StaticClass(), TCustomRichEdit::StaticClass(), TRichEdit::StaticClass(),
                   TTreeNode::StaticClass(),      TTreeNodes::StaticClass(),      TTreeView::StaticClass(),
                   TListColumn::StaticClass(),    TListColumns::StaticClass(),    TListItem::StaticClass(),
                   TListItems::StaticClass(),     TIconOptions::StaticClass(),    TListView::StaticClass()});
  RegisterClasses({TCustomGrid::StaticClass(), TDrawGrid::StaticClass(), TStringGrid::StaticClass(),
                   TMenuItem::StaticClass(), TMenu::StaticClass(), TMainMenu::StaticClass(), TPopupMenu::StaticClass(),
                   TCommonDialog::StaticClass(), TOpenDialog::StaticClass(), TSaveDialog::StaticClass(),
                   TOpenPictureDialog::StaticClass(), TSavePictureDialog::StaticClass(), TColorDialog::StaticClass(),
                   TFontDialog::StaticClass(), TPrintDialog::StaticClass(), TPrinterSetupDialog::StaticClass()});
}

}  // namespace

// May be called repeatedly and from several threads: the first call does the work, calls made
// meanwhile wait for it, and later ones return at once. If the work throws, the flag stays unset
// and the next call starts again from the top, repeating the steps that had already succeeded.
// Nothing run inside may call InitUILibrary itself, since it would wait on its own unfinished
// call.
void InitUILibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Comes first so that the classes library is initialised before anything of the UI is
    // registered on top of it.
    InitClassesLibrary();
    // The callback captures nothing, so it stays valid however long it is kept after this function
    // returns. Type names go in before the classes; keep both calls in the one callback so that
    // their order holds.
    RegisterLater([] {
      RegisterTypeNames();
      RegisterUIClasses();
    });
    // The file formats are registered right here, outside the callback above, so they must not
    // count on its tables being in place.
    RegisterFileFormat(u"bmp", u"Bitmaps", TBitmap::StaticClass());
    // Four extensions share one class and one description; like the others they are written in
    // lower case without the dot.
    for (const char16_t* ext : {u"jpg", u"jpeg", u"jpe", u"jfif"})
      RegisterFileFormat(ext, u"JPEG Image File", TJPEGImage::StaticClass());
    RegisterFileFormat(u"qmf", u"Metafiles", TMetafile::StaticClass());
  });
}

}  // namespace qd4
