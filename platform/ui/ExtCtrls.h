// Extended controls: shapes, paint boxes, images, bevels, timers, panels and
// splitters.
//
// A timer runs while it is enabled with a non-zero interval, on the backend's
// clock (the headless backend's clock is virtual and moves only when its
// actions say so); each tick raises OnTimer.  Enabling it again, or changing the
// interval, starts the interval anew.
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Picture.h"

namespace qd4 {

enum TShapeType : uint8_t { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

class TShape : public TGraphicControl {
  QD4_DECLARE_CLASS(TShape, TGraphicControl)

 public:
  explicit TShape(TComponent* AOwner = nullptr);
  ~TShape() override;

  TShapeType Shape() const { return FShape; }
  void SetShape(TShapeType v);
  TPen* Pen() const { return FPen; }
  void SetPen(TPen* v) { FPen->Assign(v); }
  TBrush* Brush() const { return FBrush; }
  void SetBrush(TBrush* v) { FBrush->Assign(v); }

 protected:
  void Paint() override;

 private:
  TShapeType FShape = stRectangle;
  TPen* FPen;
  TBrush* FBrush;
};

class TPaintBox : public TGraphicControl {
  QD4_DECLARE_CLASS(TPaintBox, TGraphicControl)

 public:
  explicit TPaintBox(TComponent* AOwner = nullptr);
  TNotifyEvent OnPaint;

 protected:
  void Paint() override { OnPaint(this); }
};

class TImage : public TGraphicControl {
  QD4_DECLARE_CLASS(TImage, TGraphicControl)

 public:
  explicit TImage(TComponent* AOwner = nullptr);
  ~TImage() override;

  TPicture* Picture() const { return FPicture; }
  void SetPicture(TPicture* v) { FPicture->Assign(v); }
  // The picture's bitmap canvas; an empty picture gets a bitmap of the image's
  // size.  EInvalidOperation "Can only modify an image if it contains a
  // bitmap" for another kind of picture.
  TCanvas* Canvas() override;
  bool Stretch() const { return FStretch; }
  void SetStretch(bool v);
  bool Center() const { return FCenter; }
  void SetCenter(bool v);
  bool Proportional() const { return FProportional; }
  void SetProportional(bool v);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool v);
  // Where the picture lands in the client area.
  TRect DestRect() const;

 protected:
  void Paint() override;
  TCanvas* PaintCanvas() override { return TGraphicControl::PaintCanvas(); }

 private:
  void PictureChanged();
  TPicture* FPicture;
  bool FStretch = false, FCenter = false, FProportional = false, FTransparent = false, FAutoSize = false;
};

enum TBevelShape : uint8_t { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle : uint8_t { bsLowered, bsRaised };

class TBevel : public TGraphicControl {
  QD4_DECLARE_CLASS(TBevel, TGraphicControl)

 public:
  explicit TBevel(TComponent* AOwner = nullptr);
  TBevelShape Shape() const { return FShape; }
  void SetShape(TBevelShape v);
  TBevelStyle Style() const { return FStyle; }
  void SetStyle(TBevelStyle v);

 protected:
  void Paint() override;

 private:
  TBevelShape FShape = bsBox;
  TBevelStyle FStyle = bsLowered;
};

class TTimer : public TComponent {
  QD4_DECLARE_CLASS(TTimer, TComponent)

 public:
  explicit TTimer(TComponent* AOwner = nullptr);
  ~TTimer() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v);
  uint32_t Interval() const { return FInterval; }
  void SetInterval(uint32_t v);
  bool Running() const { return FRunning; }
  // A tick (the backend calls it); raises OnTimer.
  void Timer();
  void Loaded() override;

  TNotifyEvent OnTimer;

 private:
  void UpdateTimer();
  bool FEnabled = true;
  uint32_t FInterval = 1000;
  bool FRunning = false;
};

class TCustomPanel : public TCustomControl {
  QD4_DECLARE_CLASS(TCustomPanel, TCustomControl)

 public:
  explicit TCustomPanel(TComponent* AOwner = nullptr);

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment v);
  TBevelCut BevelInner() const { return FBevelInner; }
  void SetBevelInner(TBevelCut v);
  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut v);
  int32_t BevelWidth() const { return FBevelWidth; }
  void SetBevelWidth(int32_t v);
  int32_t BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(int32_t v);
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle v);
  bool FullRepaint() const { return FFullRepaint; }
  void SetFullRepaint(bool v) { FFullRepaint = v; }
  bool ShowCaption() const { return FShowCaption; }
  void SetShowCaption(bool v);

 protected:
  // Inside the border and the bevels.
  TRect AdjustClientRect() const override;
  void Paint() override;

 private:
  void Relayout();
  TAlignment FAlignment = taCenter;
  TBevelCut FBevelInner = bvNone;
  TBevelCut FBevelOuter = bvRaised;
  int32_t FBevelWidth = 1;
  int32_t FBorderWidth = 0;
  TBorderStyle FBorderStyle = bsNone;
  bool FFullRepaint = true;
  bool FShowCaption = true;
};

class TPanel : public TCustomPanel {
  QD4_DECLARE_CLASS(TPanel, TCustomPanel)

 public:
  using TCustomPanel::TCustomPanel;
};

enum TResizeStyle : uint8_t { rsNone, rsLine, rsUpdate, rsPattern };

class TSplitter : public TGraphicControl {
  QD4_DECLARE_CLASS(TSplitter, TGraphicControl)

 public:
  explicit TSplitter(TComponent* AOwner = nullptr);

  int32_t MinSize() const { return FMinSize; }
  void SetMinSize(int32_t v) { FMinSize = std::max(1, v); }
  bool Beveled() const { return FBeveled; }
  void SetBeveled(bool v) { FBeveled = v; }
  bool AutoSnap() const { return FAutoSnap; }
  void SetAutoSnap(bool v) { FAutoSnap = v; }
  TResizeStyle ResizeStyle() const { return FResizeStyle; }
  void SetResizeStyle(TResizeStyle v) { FResizeStyle = v; }
  // The control the splitter resizes: the neighbour aligned on its side.
  TControl* ResizeControl() const;
  // The user dragged the splitter by Delta pixels (towards the far side is
  // positive): the neighbour grows or shrinks, no smaller than MinSize, then OnMoved.
  void MoveBy(int32_t Delta);

  TNotifyEvent OnMoved;

 private:
  int32_t FMinSize = 30;
  bool FBeveled = false;
  bool FAutoSnap = true;
  TResizeStyle FResizeStyle = rsPattern;
};

}  // namespace qd4
