// The syntax editor and form designer kit: the syntax memo with its lines and
// gutter, its plain-text, RTF and HTML exporters and printer, the syntax
// analyzer, and the form designer with its object tree, component combo box
// and inspector list.
//
// The memo's text is its lines joined by CR LF; character positions
// (CaretStrPos, SelStart, InsertTxt) count UTF-16 units in that text from 0.
// The caret is a column X and a line Y from 0; it may stand past the end of a
// line, and typing there fills the gap with blanks.  Every change of the text
// raises OnTextChanged(Pos, Count, LineChange): where it happened, the
// characters added (negative: removed) and the lines added (negative:
// removed).  Keys and ExecCommand move the caret, select and edit by the
// command numbers below; an unknown command does nothing.  With an analyzer
// that has a grammar the memo paints each token in its kind's colour and
// style, and the RTF and HTML exporters write them so.
//
// The designer, while Active, takes the user's mouse on its Target and the
// controls inside it (DesignerHook.h): a press selects a control, a drag moves
// it on a grid of GridSize pixels, and no handler of a designed control runs.
// What it changes is the model itself, so writing the target to a form stream
// writes the design.  Object trees, component combo boxes and inspector lists
// attached to a designer (their FormDesigner) follow its target and its
// selection: the tree lists the target's components by parent, handing
// each node's sprig (the item's class, TSprig) to
// OnCreateSprigNode with the node's text and whether to show it; the combo box
// lists them and selects the one the user picks; the inspector lists the
// selected component's published properties as "Name=Value" lines, asking
// OnAcceptProperty (with the property's type name as the editor value) which to
// show and under which name, and edits their values, through the property
// editors registered for them (host/DesignEditors.h) where there are some.  Printing needs a printer, which this
// platform does not have: Print raises EPrinter.
#pragma once

#include <memory>
#include <vector>

#include "host/DesignEditors.h"
#include "platform/classes/Collection.h"
#include "platform/classes/Event.h"
#include "platform/classes/Strings.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DesignerHook.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/TreeView.h"

namespace qd4 {

// Memo commands for ExecCommand.  A selecting command (SelLeft ...) is the
// moving one plus ecSelection and extends the selection from its anchor.
inline constexpr int32_t ecLeft = 1, ecRight = 2, ecUp = 3, ecDown = 4, ecWordLeft = 5, ecWordRight = 6,
                         ecLineStart = 7, ecLineEnd = 8, ecEditorTop = 15, ecEditorBottom = 16, ecSelection = 100,
                         ecSelectAll = 199, ecDeleteLastChar = 501, ecDeleteChar = 502, ecDeleteLine = 507,
                         ecClearAll = 508, ecLineBreak = 509, ecCut = 603, ecCopy = 604, ecPaste = 605;

class TCustomSyntaxMemo;

class TSyntMemoStrings : public TStringList {
  QD4_DECLARE_CLASS(TSyntMemoStrings, TStringList)

 public:
  TSyntMemoStrings() = default;
  // Inserts s (which may hold line breaks) at character position Pos of the
  // text, clamped to the text.
  void InsertTxt(const UnicodeString& s, int32_t Pos);
  // The whole text, lines joined by CR LF, no break after the last.
  UnicodeString JoinedText() const;
  // Position <-> column and line.
  TPoint StrPosToCaretPos(int32_t Pos) const;
  int32_t CaretPosToStrPos(TPoint P) const;

 protected:
  void Changed() override;

 private:
  friend class TCustomSyntaxMemo;
  // Replaces Count characters at Pos with s; the one way the memo edits.
  void Replace(int32_t Pos, int32_t Count, const UnicodeString& s);
  TCustomSyntaxMemo* FMemo = nullptr;
  int FOwnEdit = 0;
  int32_t FLastLength = 0, FLastLines = 0;
};

class TCustomGutterObject : public TCollectionItem {
  QD4_DECLARE_CLASS(TCustomGutterObject, TCollectionItem)

 public:
  using TCollectionItem::TCollectionItem;
  int32_t Line() const { return FLine; }
  void SetLine(int32_t v) { FLine = v; }
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t v) { FImageIndex = v; }

 private:
  int32_t FLine = 0, FImageIndex = -1;
};

class TGutterObject : public TCustomGutterObject {
  QD4_DECLARE_CLASS(TGutterObject, TCustomGutterObject)

 public:
  using TCustomGutterObject::TCustomGutterObject;
};

class TGutterObjects : public TCollection {
  QD4_DECLARE_CLASS(TGutterObjects, TCollection)

 public:
  explicit TGutterObjects(TPersistent* AOwner = nullptr) : TCollection(TGutterObject::StaticClass(), AOwner) {}
  TGutterObject* Add() { return static_cast<TGutterObject*>(TCollection::Add()); }
};

class TGutter : public TPersistent {
  QD4_DECLARE_CLASS(TGutter, TPersistent)

 public:
  TGutter();
  ~TGutter() override;
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t v) { FWidth = v < 0 ? 0 : v; }
  TGutterObjects* Objects() const { return FObjects; }
  void SetObjects(TGutterObjects* v) { FObjects->Assign(v); }

 private:
  int32_t FWidth = 30;
  TGutterObjects* FObjects;
};

class TLoadableComponent : public TComponent {
  QD4_DECLARE_CLASS(TLoadableComponent, TComponent)

 public:
  using TComponent::TComponent;
};

// What the analyzer tells apart in a text.
enum TSyntTokenKind : uint8_t { stkKeyword, stkIdentifier, stkNumber, stkString, stkComment, stkSymbol };
inline constexpr int kSyntTokenKinds = 6;

// A token: Start and Length count UTF-16 units in the memo's text (lines
// joined by CR LF) from 0; a block comment may run over several lines.
struct TSyntToken {
  int32_t Start = 0;
  int32_t Length = 0;
  TSyntTokenKind Kind = stkSymbol;
};

// The syntax analyzer: LexerName names a script language (PascalScript,
// C++Script, JScript, BasicScript or another registered one), whose grammar
// gives the keywords, comment markers, string quotes, hexadecimal prefix and
// identifier characters.  An empty or unknown name is no grammar: the text
// has no tokens and the memo shows it plain.  Each kind has a colour and a
// font style, which the memo paints and the formatted exporters write.
class TSyntAnalyzer : public TLoadableComponent {
  QD4_DECLARE_CLASS(TSyntAnalyzer, TLoadableComponent)

 public:
  explicit TSyntAnalyzer(TComponent* AOwner = nullptr);
  ~TSyntAnalyzer() override;
  const UnicodeString& LexerName() const { return FLexerName; }
  void SetLexerName(const UnicodeString& v);
  // Whether LexerName found a grammar.
  bool HasGrammar() const { return FGrammar != nullptr; }
  // The tokens of Text in order; blanks and line breaks belong to none.
  std::vector<TSyntToken> Analyze(const UnicodeString& Text) const;

  TColor KindColor(TSyntTokenKind Kind) const { return FColors[Kind]; }
  void SetKindColor(TSyntTokenKind Kind, TColor Value) { FColors[Kind] = Value; }
  TFontStyles KindStyle(TSyntTokenKind Kind) const { return FStyles[Kind]; }
  void SetKindStyle(TSyntTokenKind Kind, TFontStyles Value) { FStyles[Kind] = Value; }

 private:
  struct TGrammar;
  UnicodeString FLexerName;
  std::unique_ptr<TGrammar> FGrammar;
  TColor FColors[kSyntTokenKinds];
  TFontStyles FStyles[kSyntTokenKinds];
};

using TTextChangedEvent = TEvent<void(TObject* Sender, int32_t Pos, int32_t Count, int32_t LineChange)>;

class TCustomSyntaxMemo : public TCustomControl {
  QD4_DECLARE_CLASS(TCustomSyntaxMemo, TCustomControl)

 public:
  explicit TCustomSyntaxMemo(TComponent* AOwner = nullptr);
  ~TCustomSyntaxMemo() override;

  TSyntMemoStrings* Lines() const { return FLines; }
  void SetLines(TStrings* v) { FLines->Assign(v); }
  TGutter* Gutter() const { return FGutter; }
  void SetGutter(TGutter* v);
  TSyntAnalyzer* SyntaxAnalyzer() const { return FAnalyzer; }
  void SetSyntaxAnalyzer(TSyntAnalyzer* v);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }

  TPoint CaretPos() const { return FCaret; }
  // Clamps the line to the text and the column to 0 or more; drops the selection.
  void SetCaretPos(TPoint P);
  int32_t CaretStrPos() const;
  void SetCaretStrPos(int32_t v);
  int32_t SelStart() const { return FSelLength ? FSelStart : CaretStrPos(); }
  int32_t SelLength() const { return FSelLength; }
  // Selects Length characters from Start (clamped); the caret goes to the end.
  void SetSelection(int32_t Start, int32_t Length);
  void SetSelStart(int32_t v) { SetSelection(v, 0); }
  void SetSelLength(int32_t v) { SetSelection(SelStart(), v); }
  UnicodeString SelText() const;
  // Replaces the selection (or inserts at the caret) with s.
  void SetSelText(const UnicodeString& s);

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  void Clear();
  void ExecCommand(int32_t Command);

  TTextChangedEvent OnTextChanged;

  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
  // Whether the user's edits may change the text now.
  virtual bool CanEdit() { return !FReadOnly; }
  // After every change of the text, before OnTextChanged.
  virtual void TextModified() {}
  void Paint() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char16_t& Key) override;

 private:
  friend class TSyntMemoStrings;
  void TextChanged(int32_t Pos, int32_t Count, int32_t LineChange);
  void MoveCaret(int32_t Command);
  int32_t ClampPos(int32_t p) const;

  TSyntMemoStrings* FLines;
  TGutter* FGutter;
  TSyntAnalyzer* FAnalyzer = nullptr;
  TPoint FCaret{};
  int32_t FSelStart = 0, FSelLength = 0, FAnchor = -1;
  int FUpdateCount = 0;
  bool FReadOnly = false;
};

class TSyntaxMemo : public TCustomSyntaxMemo {
  QD4_DECLARE_CLASS(TSyntaxMemo, TCustomSyntaxMemo)

 public:
  using TCustomSyntaxMemo::TCustomSyntaxMemo;
};

// The memo of a dataset's text field, linked through a data source: it shows
// the current record's field and follows the dataset as it opens, scrolls or
// changes the field; the first change the user makes puts the dataset into
// edit state (a field or dataset that cannot be modified refuses the change),
// and posting the record writes the memo's text into the field.  Without a
// data source it is a plain memo.
class TDataSource;
class TField;

class TDBSyntaxMemo : public TCustomSyntaxMemo {
  QD4_DECLARE_CLASS(TDBSyntaxMemo, TCustomSyntaxMemo)

 public:
  explicit TDBSyntaxMemo(TComponent* AOwner = nullptr);
  ~TDBSyntaxMemo() override;
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* v);
  const UnicodeString& DataField() const { return FDataField; }
  void SetDataField(const UnicodeString& v);
  // The linked field while the dataset is active, else nil.
  TField* Field() const;
  // The field's text into the memo (empty without a field), unmodified.
  void LoadMemo();
  // The memo's text into the field, when the user changed it.
  void UpdateData();
  bool Modified() const { return FModified; }

  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
  bool CanEdit() override;
  void TextModified() override;

 private:
  class TMemoDataLink;
  std::unique_ptr<TMemoDataLink> FDataLink;
  UnicodeString FDataField;
  bool FLoading = false, FWriting = false, FModified = false;
};

// Exporters: ExportAll renders the memo's text, SaveToFile writes what was
// rendered last (rendering first when nothing was), as UTF-8.  Without a memo
// ExportAll raises EInvalidOperation "No syntax memo to export".
class TPlainTextSyntExport : public TComponent {
  QD4_DECLARE_CLASS(TPlainTextSyntExport, TComponent)

 public:
  using TComponent::TComponent;
  ~TPlainTextSyntExport() override;
  TCustomSyntaxMemo* SyntMemo() const { return FMemo; }
  void SetSyntMemo(TCustomSyntaxMemo* v);
  void ExportAll();
  void SaveToFile(const UnicodeString& AFileName);
  const std::string& Output() const { return FOutput; }
  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
  virtual std::string Render(const TSyntMemoStrings& Lines) const;

 private:
  TCustomSyntaxMemo* FMemo = nullptr;
  std::string FOutput;
  bool FExported = false;
};

// The formatted exporters write each token in its kind's colour and style
// when the memo's analyzer has a grammar.
class TBaseFormattedExport : public TPlainTextSyntExport {
  QD4_DECLARE_CLASS(TBaseFormattedExport, TPlainTextSyntExport)

 public:
  using TPlainTextSyntExport::TPlainTextSyntExport;

 protected:
  const TSyntAnalyzer* Analyzer() const;
};

class TRTFSyntExport : public TBaseFormattedExport {
  QD4_DECLARE_CLASS(TRTFSyntExport, TBaseFormattedExport)

 public:
  using TBaseFormattedExport::TBaseFormattedExport;

 protected:
  std::string Render(const TSyntMemoStrings& Lines) const override;
};

class THTMLSyntExport : public TBaseFormattedExport {
  QD4_DECLARE_CLASS(THTMLSyntExport, TBaseFormattedExport)

 public:
  using TBaseFormattedExport::TBaseFormattedExport;

 protected:
  std::string Render(const TSyntMemoStrings& Lines) const override;
};

class TecCustomPrinter : public TComponent {
  QD4_DECLARE_CLASS(TecCustomPrinter, TComponent)

 public:
  using TComponent::TComponent;
  // EPrinter: there is no printer.
  void Print();
};

class TecSyntPrinter : public TecCustomPrinter {
  QD4_DECLARE_CLASS(TecSyntPrinter, TecCustomPrinter)

 public:
  using TecCustomPrinter::TecCustomPrinter;
};

// ---- the designer ----

class TzCustomFormDesigner;

// What follows a designer: its target's components or its selection changed.
class TDesignerView {
 public:
  virtual ~TDesignerView() = default;
  virtual void DesignerChanged() = 0;
};

class TBaseDesigner : public TComponent, public TDesignerHook {
  QD4_DECLARE_CLASS(TBaseDesigner, TComponent)

 public:
  using TComponent::TComponent;
};

// The designer is what its property editors work for (DesignEditors.h):
// the script procedures bound to events are kept in ScriptEvents as the
// lines of a stored form's events ("Component.Event=Procedure", the form's
// own without the component; nested events by their dotted path).  The
// classes of this platform publish no methods, so every handler it binds
// is a script procedure.
class TzCustomFormDesigner : public TBaseDesigner, public TFormDesignerIntf {
  QD4_DECLARE_CLASS(TzCustomFormDesigner, TBaseDesigner)

 public:
  explicit TzCustomFormDesigner(TComponent* AOwner = nullptr);
  ~TzCustomFormDesigner() override;

  TStrings* ScriptEvents() const { return FScriptEvents.get(); }
  TComponent* DesignRoot() const override { return FTarget; }
  bool MethodExists(const UnicodeString& Name) const override;
  UnicodeString ScriptEventOf(TComponent* Component, const UnicodeString& Path) const override;
  void SetScriptEvent(TComponent* Component, const UnicodeString& Binding) override;
  UnicodeString GetPropText(TObject* Instance, const TPropInfo& Prop) const override;
  void SetPropText(TObject* Instance, const TPropInfo& Prop, const UnicodeString& Text) override;
  // Marks the design modified and tells the views.
  void DesignModified() override;

  TWinControl* Target() const { return FTarget; }
  // Changing the target of an active designer moves the design to the new one.
  void SetTarget(TWinControl* v);
  bool Active() const { return FActive; }
  void SetActive(bool v);
  int32_t GridSize() const { return FGridSize; }
  void SetGridSize(int32_t v) { FGridSize = v < 1 ? 1 : v; }
  bool Modified() const { return FModified; }
  void SetModified(bool v) { FModified = v; }
  // The selected component: the target's own or one it owns (nullptr for none).
  TComponent* Selected() const { return FSelected; }
  void SetSelected(TComponent* c);

  // The target, then every component it owns, in creation order.
  std::vector<TComponent*> Components() const;
  void AddView(TDesignerView* v);
  void RemoveView(TDesignerView* v);
  // Tells the views (after a change the designer did not make itself).
  void Changed();

  void Notification(TComponent* AComponent, TOperation Operation) override;
  void DesignMouseDown(TControl* Control, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void DesignMouseMove(TControl* Control, TShiftState Shift, int32_t X, int32_t Y) override;
  void DesignMouseUp(TControl* Control, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  int32_t Snap(int32_t v) const;
  TWinControl* FTarget = nullptr;
  TComponent* FSelected = nullptr;
  bool FActive = false, FModified = false;
  int32_t FGridSize = 8;
  std::vector<TDesignerView*> FViews;
  std::unique_ptr<TStringList> FScriptEvents;
  TControl* FDragged = nullptr;
  TPoint FDragFrom{}, FStartPos{};
};

class TzFormDesigner : public TzCustomFormDesigner {
  QD4_DECLARE_CLASS(TzFormDesigner, TzCustomFormDesigner)

 public:
  explicit TzFormDesigner(TComponent* AOwner = nullptr) : TzCustomFormDesigner(AOwner) {}
};

// The part every view shares: its designer, kept with free notification.
template <class Base>
class TDesignerViewOf : public Base, public TDesignerView {
 public:
  using Base::Base;
  ~TDesignerViewOf() override { Detach(); }
  TzCustomFormDesigner* FormDesigner() const { return FDesigner; }
  void SetFormDesigner(TzCustomFormDesigner* d) {
    if (d == FDesigner) return;
    Detach();
    FDesigner = d;
    if (d) {
      d->AddView(this);
      d->FreeNotification(this);
    }
    DesignerChanged();
  }
  void Notification(TComponent* AComponent, TOperation Operation) override {
    Base::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FDesigner) {
      FDesigner = nullptr;
      DesignerChanged();
    }
  }

 private:
  void Detach() {
    if (!FDesigner) return;
    FDesigner->RemoveView(this);
    FDesigner->RemoveFreeNotification(this);
    FDesigner = nullptr;
  }
  TzCustomFormDesigner* FDesigner = nullptr;
};

// The object tree's entries as the designer sees them: a sprig stands for one
// component of the design under one node of the tree.  It keeps the item's
// class, not the item, so a sprig outliving its component answers no less.
class TInformant : public TObject {
  QD4_DECLARE_CLASS(TInformant, TObject)

 public:
  TInformant() = default;
};

class TSprig : public TInformant {
  QD4_DECLARE_CLASS(TSprig, TInformant)

 public:
  TSprig(TClass AItemClass, TTreeNode* ANode) : FItemClass(AItemClass), FTreeNode(ANode) {}
  TClass ItemClass() const { return FItemClass; }
  UnicodeString ItemClassName() const { return FItemClass ? FItemClass->ClassName() : UnicodeString(); }
  TTreeNode* TreeNode() const { return FTreeNode; }

 private:
  TClass FItemClass = nullptr;
  TTreeNode* FTreeNode = nullptr;
};

using TCreateSprigNodeEvent = TEvent<void(TObject* Sender, TSprig* Sprig, UnicodeString& Text, bool& Accept)>;

class TCustomDesignerObjTree : public TDesignerViewOf<TTreeView> {
  QD4_DECLARE_CLASS(TCustomDesignerObjTree, TTreeView)

 public:
  using TDesignerViewOf<TTreeView>::TDesignerViewOf;
  void DesignerChanged() override;

  TCreateSprigNodeEvent OnCreateSprigNode;
  // The sprigs of the nodes the tree shows now, in the order they were made.
  int32_t SprigCount() const { return static_cast<int32_t>(FSprigs.size()); }
  TSprig* Sprigs(int32_t Index) const { return FSprigs.at(static_cast<size_t>(Index)).get(); }

 private:
  void AddSprig(TTreeNode* Parent, TComponent* c, const std::vector<TComponent*>& all);
  std::vector<std::unique_ptr<TSprig>> FSprigs;
};

class TDesignerObjTree : public TCustomDesignerObjTree {
  QD4_DECLARE_CLASS(TDesignerObjTree, TCustomDesignerObjTree)

 public:
  using TCustomDesignerObjTree::TCustomDesignerObjTree;
};

class TComponentCombo : public TDesignerViewOf<TCustomComboBox> {
  QD4_DECLARE_CLASS(TComponentCombo, TCustomComboBox)

 public:
  using TDesignerViewOf<TCustomComboBox>::TDesignerViewOf;
  void DesignerChanged() override;

 protected:
  void Change() override;

 private:
  std::vector<TComponent*> FShown;
  bool FFilling = false;
};

// PropEdit is the property's type name (its name for a property that is not
// published, the line of a script event editor).
using TAcceptPropertyEvent = TEvent<void(const Variant& PropEdit, UnicodeString& PropName, bool& Accept)>;

// The inspector's lines are the shown properties of the designer's
// selection; a line's value is edited in place (Enter or a double click asks
// for the new text) or by SetValue.  Values are written as stored forms write
// them: enumerations, sets ("[akLeft, akTop]") and colours by name,
// components by their name in the designer's target, Boolean as True/False.
// A property with a registered editor (Zor_Reg.h) shows and takes its value
// through the editor; after the published properties come the editors
// registered for names the class does not publish (the script event
// editors, whose lines have no value and whose nested events the editor
// lists).
class TCustomInspectorList : public TDesignerViewOf<TCustomListBox> {
  QD4_DECLARE_CLASS(TCustomInspectorList, TCustomListBox)

 public:
  using TDesignerViewOf<TCustomListBox>::TDesignerViewOf;
  void DesignerChanged() override;
  // The property of line Index, nil outside the lines and for an editor's
  // own line.
  const TPropInfo* PropertyAt(int32_t Index) const;
  // The editor of line Index, nil when it has none.
  TPropertyEditor* PropertyEditorAt(int32_t Index) const;
  // Sets line Index's property of the selected component from Value, marks
  // the designer modified and refreshes its views.  A line outside raises
  // EListError; a read-only property or a value its type does not take
  // raises EPropertyError and changes nothing.
  void SetValue(int32_t Index, const UnicodeString& Value);
  // Asks for the selected line's new value; a refused value is shown in a box.
  void EditValue();

  TAcceptPropertyEvent OnAcceptProperty;

 protected:
  void DblClick() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;

 private:
  struct TLine {
    const TPropInfo* Prop = nullptr;
    std::unique_ptr<TPropertyEditor> Editor;
  };
  std::vector<TLine> FShown;
  uint32_t FGeneration = 0;  // DesignerChanged calls
};

class TInspectorList : public TCustomInspectorList {
  QD4_DECLARE_CLASS(TInspectorList, TCustomInspectorList)

 public:
  using TCustomInspectorList::TCustomInspectorList;
};

}  // namespace qd4
