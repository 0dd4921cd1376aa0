// The control tree: TControl, TWinControl, TCustomControl and TGraphicControl.
//
// A control has a parent (a TWinControl, or none), bounds in its parent's
// client coordinates, an alignment and anchors, visibility, an enabled state,
// a caption or text, a colour and a font.  Windowed controls (TWinControl) hold
// children in z-order, take the input focus and have a 32-bit window handle;
// graphic controls (TGraphicControl) and custom controls (TCustomControl) paint
// themselves on a canvas.
//
// Layout: when a windowed control's client area changes, or a child's bounds,
// alignment or visibility does, its children are laid out again.  Aligned
// children (alTop, alBottom, alLeft, alRight, alClient, in that order) take
// strips off the client rectangle: each kind in the order of its position
// (top to bottom for alTop, bottom up for alBottom, left to right, right to
// left), the control being moved first among equals.  Unaligned children follow
// their anchors: anchored to both sides they stretch with the parent, to the far
// side only they move with it, to neither they keep their centre.  Layout waits
// while the control or its form is loading, and between DisableAlign and
// EnableAlign.
//
// Colour and font follow the parent while ParentColor / ParentFont are set
// (changing the control's own clears them).  Events are the platform's
// method-pointer events (TEvent), published in the class records.
#pragma once

#include <vector>

#include "platform/classes/Component.h"
#include "platform/classes/Event.h"
#include "platform/classes/Published.h"
#include "platform/classes/Streamable.h"
#include "platform/os/Messages.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/UIBackend.h"
#include "platform/ui/UITypes.h"

namespace qd4 {

class TWinControl;
class TCustomForm;
class TPopupMenu;
class TControl;
class TBasicAction;

// A message the model posts itself: frees a released form.
inline constexpr UINT CM_RELEASE = 0xB000 + 33;

using TMouseEvent = TEvent<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TMouseMoveEvent = TEvent<void(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)>;
using TKeyEvent = TEvent<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = TEvent<void(TObject* Sender, char16_t& Key)>;
using TCanResizeEvent = TEvent<void(TObject* Sender, int32_t& NewWidth, int32_t& NewHeight, bool& Resize)>;

enum TDragState : uint8_t { dsDragEnter, dsDragLeave, dsDragMove };

// What a drag carries.
class TDragObject : public TObject {
  QD4_DECLARE_CLASS(TDragObject, TObject)
};
class TBaseDragControlObject : public TDragObject {
  QD4_DECLARE_CLASS(TBaseDragControlObject, TDragObject)

 public:
  explicit TBaseDragControlObject(TControl* AControl = nullptr) : FControl(AControl) {}
  TControl* Control() const { return FControl; }

 private:
  TControl* FControl;
};
class TDragControlObject : public TBaseDragControlObject {
  QD4_DECLARE_CLASS(TDragControlObject, TBaseDragControlObject)

 public:
  using TBaseDragControlObject::TBaseDragControlObject;
};

using TDragDropEvent = TEvent<void(TObject* Sender, TObject* Source, int32_t X, int32_t Y)>;
using TDragOverEvent =
    TEvent<void(TObject* Sender, TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept)>;
using TStartDragEvent = TEvent<void(TObject* Sender, TDragObject*& DragObject)>;

// The space kept around a control that aligns with margins (3 pixels a side
// by default), and inside a windowed control's client area (TPadding, 0).
class TMargins : public TPersistent {
  QD4_DECLARE_CLASS(TMargins, TPersistent)

 public:
  explicit TMargins(int32_t Default = 3) : FLeft(Default), FTop(Default), FRight(Default), FBottom(Default) {}
  int32_t Left() const { return FLeft; }
  void SetLeft(int32_t v) { Set(FLeft, v); }
  int32_t Top() const { return FTop; }
  void SetTop(int32_t v) { Set(FTop, v); }
  int32_t Right() const { return FRight; }
  void SetRight(int32_t v) { Set(FRight, v); }
  int32_t Bottom() const { return FBottom; }
  void SetBottom(int32_t v) { Set(FBottom, v); }
  void Assign(const TPersistent* Source) override;

  TNotifyEvent OnChange;

 private:
  void Set(int32_t& f, int32_t v);
  int32_t FLeft, FTop, FRight, FBottom;
};

class TPadding : public TMargins {
  QD4_DECLARE_CLASS(TPadding, TMargins)

 public:
  TPadding() : TMargins(0) {}
};

class TControl : public TComponent, public TStreamable {
  QD4_DECLARE_CLASS(TControl, TComponent)

 public:
  // Bounds are kept within +-MaxCoordinate (sizes within 0..MaxCoordinate).
  static constexpr int32_t MaxCoordinate = 1 << 24;
  explicit TControl(TComponent* AOwner = nullptr);
  ~TControl() override;
  void BeforeDestruction() override;

  TWinControl* Parent() const { return FParent; }
  // Raises EInvalidOperation for a parent that is this control or inside it.
  virtual void SetParent(TWinControl* AParent);

  int32_t Left() const { return FLeft; }
  int32_t Top() const { return FTop; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  void SetLeft(int32_t v) { SetBounds(v, FTop, FWidth, FHeight); }
  void SetTop(int32_t v) { SetBounds(FLeft, v, FWidth, FHeight); }
  void SetWidth(int32_t v) { SetBounds(FLeft, FTop, v, FHeight); }
  void SetHeight(int32_t v) { SetBounds(FLeft, FTop, FWidth, v); }
  TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
  void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
  // Negative sizes become 0; see MaxCoordinate.  A size change asks OnCanResize first and reports
  // OnResize after; the parent lays its children out again.
  virtual void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  // The client area in the control's own coordinates.
  virtual TRect ClientRect() const { return {0, 0, FWidth, FHeight}; }
  int32_t ClientWidth() const { return ClientRect().Width(); }
  int32_t ClientHeight() const { return ClientRect().Height(); }
  void SetClientWidth(int32_t v) { SetWidth(FWidth - ClientWidth() + v); }
  void SetClientHeight(int32_t v) { SetHeight(FHeight - ClientHeight() + v); }
  // Between the control's and its parent chain's top-level coordinates.
  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;

  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign v);
  TAnchors Anchors() const { return FAnchors; }
  void SetAnchors(TAnchors v);

  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible, and so is every parent up to a top-level window that is shown.
  virtual bool Showing() const;
  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool v);

  // Caption and Text are one value; each class publishes the name it uses.
  const UnicodeString& Caption() const { return FText; }
  void SetCaption(const UnicodeString& v) { SetText(v); }
  const UnicodeString& Text() const { return FText; }
  virtual void SetText(const UnicodeString& v);

  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool v);
  TFont* Font() const { return FFont; }
  void SetFont(TFont* v) { FFont->Assign(v); }
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool v);

  const UnicodeString& Hint() const { return FHint; }
  void SetHint(const UnicodeString& v) { FHint = v; }
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool v);
  bool ParentShowHint() const { return FParentShowHint; }
  void SetParentShowHint(bool v);
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor v) { FCursor = v; }
  int32_t HelpContext() const { return FHelpContext; }
  void SetHelpContext(int32_t v) { FHelpContext = v; }
  TPopupMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TPopupMenu* v);
  // With AlignWithMargins an aligned control keeps Margins free around it.
  // Shows the action's caption, state and hint; a click runs it (see ActnList.h).
  TBasicAction* Action() const { return FAction; }
  void SetAction(TBasicAction* v);
  // The action's shown properties changed.
  virtual void ActionChanged();
  TMargins* Margins() const { return FMargins; }
  void SetMargins(TMargins* v) { FMargins->Assign(v); }
  bool AlignWithMargins() const { return FAlignWithMargins; }
  void SetAlignWithMargins(bool v);

  // Raises OnClick (and what the class does on a click).
  virtual void Click();
  virtual void DblClick();
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void DragDrop(TObject* Source, int32_t X, int32_t Y) { OnDragDrop(this, Source, X, Y); }

  // Asks for a repaint.
  void Invalidate();
  void Repaint() { Invalidate(); }
  void Update() {}
  void BringToFront();
  void SendToBack();

  // Messages: Perform hands the message to WndProc, which dispatches it.
  intptr_t Perform(uint32_t Msg, uintptr_t WParam = 0, intptr_t LParam = 0);
  virtual void WndProc(TMessage& Message);

  // The form the control sits on (its top-level parent, when that is a form).
  TCustomForm* ParentForm() const;

  // Painting: controls that draw themselves answer true and paint on Canvas(),
  // a raster of their client size.
  virtual bool PaintsItself() const { return false; }
  // The canvas scripts draw on (an image's is its picture's).
  virtual TCanvas* Canvas() { return PaintCanvas(); }
  // Resizes the paint raster, fills it with the colour and calls Paint.
  void PaintControl();
  const TRaster& PaintRaster() const { return FPaintRaster; }

  // Bounds set by the parent's layout: the anchors keep the bounds they were taken from.
  void SetBoundsFromLayout(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  // The control, or a parent of it, is being read from a form stream.
  bool IsLoading() const;

  // Form streams.
  bool HasParent() const override { return FParent != nullptr; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* Value) override;
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TNotifyEvent OnResize;
  TCanResizeEvent OnCanResize;
  TDragDropEvent OnDragDrop;
  TDragOverEvent OnDragOver;
  TStartDragEvent OnStartDrag;

 protected:
  // Tells the backend; subclasses call it after a change the user can see.
  void Changed(TControlChange Change);
  virtual bool CanResize(int32_t& NewWidth, int32_t& NewHeight);
  virtual void Resize();
  virtual void Paint() {}
  // The canvas over the paint raster, nullptr for controls that do not paint.
  virtual TCanvas* PaintCanvas() { return nullptr; }
  // The parent's colour or font changed (for the Parent* properties).
  virtual void ParentColorChanged();
  virtual void ParentFontChanged();
  virtual void FontChanged();
  virtual void TextChanged() {}
  virtual void EnabledChanged() {}
  virtual void VisibleChanged();
  // The auto-size rule of the class (labels, edits); nothing by default.
  virtual void AdjustSize() {}
  void UpdateAnchorRules();

  TRaster FPaintRaster;

 private:
  friend class TWinControl;
  void ApplyAnchors(int32_t ParentClientWidth, int32_t ParentClientHeight);

  TWinControl* FParent = nullptr;
  int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  TAlign FAlign = alNone;
  TAnchors FAnchors = akLeft | akTop;
  // Bounds and parent client size when the anchors were last taken.
  TRect FAnchorBounds;
  TSize FAnchorParentSize;
  bool FAnchorsValid = false;
  bool FLayoutMove = false;
  bool FVisible = true;
  bool FEnabled = true;
  UnicodeString FText;
  TColor FColor = clBtnFace;
  bool FParentColor = true;
  TFont* FFont;
  bool FParentFont = true;
  bool FFontFromParent = false;
  UnicodeString FHint;
  bool FShowHint = false;
  bool FParentShowHint = true;
  TCursor FCursor = crDefault;
  int32_t FHelpContext = 0;
  TPopupMenu* FPopupMenu = nullptr;
  TMargins* FMargins;
  bool FAlignWithMargins = false;
  TBasicAction* FAction = nullptr;
};

class TWinControl : public TControl {
  QD4_DECLARE_CLASS(TWinControl, TControl)

 public:
  explicit TWinControl(TComponent* AOwner = nullptr);
  ~TWinControl() override;
  void BeforeDestruction() override;

  int ControlCount() const { return static_cast<int>(FControls.size()); }
  // An index outside raises EListError.
  TControl* Controls(int i) const;
  void InsertControl(TControl* AControl);
  void RemoveControl(TControl* AControl);
  bool ContainsControl(const TControl* Control) const;
  // The first child (not descendant) of that name, nullptr when none.
  TControl* FindChildControl(UnicodeStringView ControlName) const;
  // The topmost visible child at a point of the client area.
  TControl* ControlAtPos(TPoint Pos, bool AllowDisabled = false) const;

  // The window's handle, made on the first ask; never 0 while the control lives.
  // A top-level window (a form, the application's window) takes its handle
  // from the process's window manager (platform/os), so FindWindow,
  // SendMessage, PostMessage and WM_COPYDATA reach it from the user's other
  // processes too, and its caption follows Caption; the handles of other
  // windows are the upper half of the 32-bit range, which the window manager
  // never hands out.
  HWND Handle();
  bool HandleAllocated() const { return FHandle != 0; }
  // Forms and the application's window answer true (see Handle).
  virtual bool IsTopLevel() const { return false; }
  // The class name other processes see (FindWindow).
  virtual UnicodeString WindowClassName() const { return ClassName(); }

  // Focus.  SetFocus raises EInvalidOperation "Cannot focus a disabled or
  // invisible window" when CanFocus is false.
  virtual bool CanFocus() const;
  bool Focused() const;
  virtual void SetFocus();
  int32_t TabOrder() const;
  void SetTabOrder(int32_t v);
  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool v) { FTabStop = v; }
  // Windowed children in tab order, descending into each (children after their parent).
  void GetTabOrderList(std::vector<TWinControl*>& List) const;
  // The next (or previous) control after CurControl in the tab order below this
  // one that can take the focus (and has TabStop when CheckTabStop); wraps around.
  TWinControl* FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop, bool CheckParent) const;
  void SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop);

  // Keys: KeyDown, KeyPress and KeyUp raise their events (a handler may change
  // or clear the key); the form sees them first with KeyPreview.
  virtual void KeyDown(uint16_t& Key, TShiftState Shift);
  virtual void KeyPress(char16_t& Key);
  virtual void KeyUp(uint16_t& Key, TShiftState Shift);
  virtual void DoEnter();
  virtual void DoExit();

  void DisableAlign() { ++FAlignLevel; }
  void EnableAlign();
  // Lays the children out again now.
  void Realign();
  bool AlignDisabled() const { return FAlignLevel > 0; }

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void WndProc(TMessage& Message) override;
  void Loaded() override;
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;

  // Kept free inside the client area when children are aligned.
  TPadding* Padding() const { return FPadding; }
  void SetPadding(TPadding* v) { FPadding->Assign(v); }

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyUp;

 protected:
  // The client rectangle left to aligned children (borders, captions, tabs taken off).
  virtual TRect AdjustClientRect() const { return ClientRect(); }
  virtual void AlignControls(TControl* AControl);
  void ParentColorChanged() override;
  void ParentFontChanged() override;
  void FontChanged() override;
  void VisibleChanged() override;
  void EnabledChanged() override;

 private:
  friend class TControl;
  void RequestAlign(TControl* AControl);

  std::vector<TControl*> FControls;
  std::vector<TWinControl*> FTabList;
  TPadding* FPadding;
  HWND FHandle = 0;
  bool FSystemHandle = false;  // registered with the window manager
  bool FTabStop = false;
  int FAlignLevel = 0;
  bool FAlignPending = false;
  bool FAligning = false;
  TSize FLastClientSize{-1, -1};
};

// A windowed control that paints itself.
class TCustomControl : public TWinControl {
  QD4_DECLARE_CLASS(TCustomControl, TWinControl)

 public:
  explicit TCustomControl(TComponent* AOwner = nullptr);
  ~TCustomControl() override;
  bool PaintsItself() const override { return true; }

 protected:
  TCanvas* PaintCanvas() override { return FCanvas; }

 private:
  TCanvas* FCanvas;
};

// A control without a window that paints itself on its parent.
class TGraphicControl : public TControl {
  QD4_DECLARE_CLASS(TGraphicControl, TControl)

 public:
  explicit TGraphicControl(TComponent* AOwner = nullptr);
  ~TGraphicControl() override;
  bool PaintsItself() const override { return true; }

 protected:
  TCanvas* PaintCanvas() override { return FCanvas; }

 private:
  TCanvas* FCanvas;
};

// The control of a window handle, nullptr when no live window has it.
TWinControl* FindControl(HWND Handle);

// Registers the published members of a control class that shows a caption or a
// text under that name (Controls.cpp).
TPropInfo CaptionProperty(const char16_t* Name);

}  // namespace qd4
