// The pack's classes that carry no behaviour of their own: each is declared
// as data over its nearest class with behaviour (an editor over its kind's
// properties class), so stored forms make them, scripts find them by name
// and their published properties are those of that class.
#pragma once

#include "platform/uipack/cxEdit.h"
#include "platform/uipack/cxGrid.h"
#include "platform/uipack/cxMisc.h"
#include "platform/uipack/cxTreeList.h"

namespace qd4 {

// Each use makes a whole class, closing semicolon included, so the lines below take none.
// Inheriting the constructors means the parent's setup runs unchanged: a TcxMemo built with an
// owner runs the constructor of TcxCustomMemo and so starts with TcxMemoProperties, without naming
// that class itself. The parent must be a complete type at the point of use. The macro body opens
// with QD4_DECLARE_CLASS, ahead of the public label, and both macros are undefined at the end of
// this header so that their names do not reach its includers.
#define QD4_CX_CLASS(Name, Parent)  \
  class Name : public Parent {      \
    QD4_DECLARE_CLASS(Name, Parent) \
   public:                          \
    using Parent::Parent;           \
  };
// An editor whose properties are of class Props.
#define QD4_CX_EDIT(Name, Parent, Props)                                                                       \
  class Name : public Parent {                                                                                 \
    QD4_DECLARE_CLASS(Name, Parent)                                                                            \
   public:                                                                                                     \
    explicit Name(TComponent* AOwner = nullptr) : Parent(AOwner) { SetPropertiesClass(Props::StaticClass()); } \
  };

// Order matters from here on: a parent must stand above its children or come from an included
// header. Constructors run from base to derived and each QD4_CX_EDIT step may swap the properties
// object, so the last one decides. A TcxCustomDateEdit starts with text properties, gets combo box
// ones from TcxCustomDropDownEdit, then pop-up ones, then TcxDateEditProperties; what was set on
// an earlier object goes with it. When the class is already right, as for TcxRichEdit over
// TcxCustomMemo, the object is kept. A plain QD4_CX_CLASS editor, such as TcxCustomLabel, keeps
// what its parent chose.
QD4_CX_CLASS(TcxInterfacedPersistent, TPersistent)
QD4_CX_CLASS(TcxProgressBarProperties, TcxCustomEditProperties)
QD4_CX_CLASS(TcxEditAlignment, TObject)
QD4_CX_CLASS(TcxStyleController, TComponent)
QD4_CX_CLASS(TcxEditStyleController, TcxStyleController)
QD4_CX_CLASS(TcxCustomGroupBox, TcxCustomEdit)
QD4_CX_CLASS(TcxGroupBox, TcxCustomGroupBox)
QD4_CX_EDIT(TcxCustomMemo, TcxCustomTextEdit, TcxMemoProperties)
QD4_CX_CLASS(TcxMemo, TcxCustomMemo)
QD4_CX_CLASS(TcxDBMemo, TcxCustomMemo)
QD4_CX_EDIT(TcxRichEdit, TcxCustomMemo, TcxMemoProperties)
QD4_CX_EDIT(TcxCustomSpinEdit, TcxCustomMaskEdit, TcxSpinEditProperties)
QD4_CX_CLASS(TcxSpinEdit, TcxCustomSpinEdit)
QD4_CX_CLASS(TcxDBSpinEdit, TcxCustomSpinEdit)
QD4_CX_CLASS(TcxComboBox, TcxCustomComboBox)
QD4_CX_CLASS(TcxCustomLookupEdit, TcxCustomComboBox)
QD4_CX_CLASS(TcxCustomDBLookupEdit, TcxCustomLookupEdit)
QD4_CX_EDIT(TcxCustomLookupComboBox, TcxCustomDBLookupEdit, TcxLookupComboBoxProperties)
QD4_CX_CLASS(TcxLookupComboBox, TcxCustomLookupComboBox)
QD4_CX_CLASS(TcxDBLookupComboBox, TcxCustomLookupComboBox)
QD4_CX_EDIT(TcxCustomExtLookupComboBox, TcxCustomDBLookupEdit, TcxExtLookupComboBoxProperties)
QD4_CX_CLASS(TcxExtLookupComboBox, TcxCustomExtLookupComboBox)
QD4_CX_CLASS(TcxDBExtLookupComboBox, TcxCustomExtLookupComboBox)
QD4_CX_EDIT(TcxCustomCurrencyEdit, TcxCustomTextEdit, TcxCurrencyEditProperties)
QD4_CX_CLASS(TcxCurrencyEdit, TcxCustomCurrencyEdit)
QD4_CX_CLASS(TcxDBCurrencyEdit, TcxCustomCurrencyEdit)
QD4_CX_CLASS(TcxDBTextEdit, TcxCustomTextEdit)
QD4_CX_EDIT(TcxCustomPopupEdit, TcxCustomDropDownEdit, TcxPopupEditProperties)
QD4_CX_EDIT(TcxCustomDateEdit, TcxCustomPopupEdit, TcxDateEditProperties)
QD4_CX_CLASS(TcxDateEdit, TcxCustomDateEdit)
QD4_CX_CLASS(TcxPopupEdit, TcxCustomPopupEdit)
QD4_CX_EDIT(TcxCustomBlobEdit, TcxCustomPopupEdit, TcxBlobEditProperties)
QD4_CX_CLASS(TcxBlobEdit, TcxCustomBlobEdit)
QD4_CX_CLASS(TcxDBPopupEdit, TcxCustomPopupEdit)
QD4_CX_CLASS(TcxMRUEdit, TcxCustomMRUEdit)
QD4_CX_CLASS(TcxCheckBoxStyle, TcxEditStyle)
QD4_CX_CLASS(TcxCustomButton, TButton)
QD4_CX_CLASS(TcxButton, TcxCustomButton)
QD4_CX_CLASS(TcxEditDataBinding, TObject)
QD4_CX_CLASS(TcxDBEditDataBinding, TcxEditDataBinding)
QD4_CX_CLASS(TcxDBTextEditDataBinding, TcxDBEditDataBinding)
QD4_CX_CLASS(TcxBarEditItem, TcxCustomBarEditItem)
QD4_CX_CLASS(TdxBarSubItem, TCustomdxBarSubItem)
QD4_CX_CLASS(TdxBarSpinEdit, TdxBarEdit)
QD4_CX_CLASS(TdxBarCustomCombo, TCustomdxBarCombo)
QD4_CX_CLASS(TdxBarCombo, TdxBarCustomCombo)
QD4_CX_CLASS(TdxBarPopupMenu, TdxBarCustomPopupMenu)
QD4_CX_CLASS(TCustomdxBarContainerItem, TCustomdxBarSubItem)
QD4_CX_CLASS(TdxBarListItem, TCustomdxBarContainerItem)
QD4_CX_CLASS(TdxStatusBar, TdxCustomStatusBar)
QD4_CX_CLASS(TdxRibbonStatusBar, TdxCustomStatusBar)
QD4_CX_EDIT(TcxProgressBar, TcxCustomEdit, TcxProgressBarProperties)
QD4_CX_EDIT(TcxCustomButtonEdit, TcxCustomMaskEdit, TcxButtonEditProperties)
QD4_CX_CLASS(TcxButtonEdit, TcxCustomButtonEdit)
QD4_CX_CLASS(TcxDBButtonEdit, TcxCustomButtonEdit)
QD4_CX_EDIT(TcxCustomCheckBox, TcxCustomEdit, TcxCheckBoxProperties)
QD4_CX_CLASS(TcxCheckBox, TcxCustomCheckBox)
QD4_CX_EDIT(TcxTextEdit, TcxCustomTextEdit, TcxTextEditProperties)
QD4_CX_EDIT(TcxMaskEdit, TcxCustomMaskEdit, TcxMaskEditProperties)
QD4_CX_CLASS(TcxRadioButton, TRadioButton)
QD4_CX_CLASS(TcxCustomButtonGroup, TcxCustomGroupBox)
QD4_CX_CLASS(TcxCustomRadioGroup, TcxCustomButtonGroup)
QD4_CX_CLASS(TcxRadioGroup, TcxCustomRadioGroup)
QD4_CX_EDIT(TcxDBMaskEdit, TcxCustomMaskEdit, TcxMaskEditProperties)
QD4_CX_CLASS(TcxGridBandCustomOptions, TPersistent)
QD4_CX_CLASS(TcxGridBandPosition, TcxGridBandCustomOptions)
QD4_CX_CLASS(TcxvgCustomRowStyles, TcxStyles)
QD4_CX_CLASS(TcxCategoryRowStyles, TcxvgCustomRowStyles)
QD4_CX_CLASS(TcxEditorRowStyles, TcxCategoryRowStyles)
QD4_CX_CLASS(TcxCustomLabel, TcxCustomEdit)
QD4_CX_CLASS(TcxLabel, TcxCustomLabel)
QD4_CX_CLASS(TcxDBLabel, TcxCustomLabel)
QD4_CX_CLASS(TcxLabelEditStyle, TcxEditStyle)
QD4_CX_CLASS(TcxCustomShellComboBox, TcxCustomPopupEdit)
QD4_CX_CLASS(TcxShellComboBox, TcxCustomShellComboBox)
QD4_CX_CLASS(TcxLookupGridOptions, TObject)
QD4_CX_CLASS(TcxLookupDBGridOptions, TcxLookupGridOptions)
QD4_CX_EDIT(TcxCustomImageComboBox, TcxCustomComboBox, TcxImageComboBoxProperties)
QD4_CX_CLASS(TcxImageComboBox, TcxCustomImageComboBox)
QD4_CX_CLASS(TcxDBImageComboBox, TcxCustomImageComboBox)
QD4_CX_CLASS(TcxSplitter, TcxCustomSplitter)
QD4_CX_CLASS(TcxFontNameComboBox, TcxCustomFontNameComboBox)
QD4_CX_EDIT(TcxCustomImage, TcxCustomEdit, TcxImageProperties)
QD4_CX_CLASS(TcxImage, TcxCustomImage)
QD4_CX_CLASS(TdxRibbon, TcxControl)

#undef QD4_CX_CLASS
#undef QD4_CX_EDIT

}  // namespace qd4
