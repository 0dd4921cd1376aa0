// The pack's common bases: its component and control, styles and their
// repository, the canvas it paints with, and hint styles.
#pragma once

#include <memory>
#include <vector>

#include "platform/classes/Component.h"
#include "platform/classes/Event.h"
#include "platform/classes/Published.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"

namespace qd4 {

class TcxComponent : public TComponent {
  QD4_DECLARE_CLASS(TcxComponent, TComponent)
 public:
  using TComponent::TComponent;
};

// A component that lives inside a pack control (a grid's view) and is
// written inside it in form streams.
class TcxControlChildComponent : public TcxComponent, public TStreamable {
  QD4_DECLARE_CLASS(TcxControlChildComponent, TcxComponent)
 public:
  using TcxComponent::TcxComponent;
  ~TcxControlChildComponent() override;
  TComponent* Control() const { return FControl; }
  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override { return FControl; }
  void SetParentComponent(TComponent* Value) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
  virtual void ControlChanged(TComponent* Old, TComponent* New) { (void)Old, (void)New; }

 private:
  TComponent* FControl = nullptr;
};

class TcxControl : public TCustomControl {
  QD4_DECLARE_CLASS(TcxControl, TCustomControl)
 public:
  explicit TcxControl(TComponent* AOwner = nullptr);
  bool IsFocused() const { return Focused(); }
  TNotifyEvent OnMouseLeave;
};

// A paint style: colours and font, held by a style repository.
class TcxStyle : public TComponent, public TStreamable {
  QD4_DECLARE_CLASS(TcxStyle, TComponent)
 public:
  explicit TcxStyle(TComponent* AOwner = nullptr);
  ~TcxStyle() override;
  TColor Color = clWindow;
  TColor TextColor = clWindowText;
  TFont* Font() const { return FFont; }
  void SetFont(TFont* v) { FFont->Assign(v); }
  TComponent* StyleRepository() const { return FRepository; }
  void SetStyleRepository(TComponent* v);
  bool HasParent() const override { return FRepository != nullptr; }
  TComponent* GetParentComponent() const override { return FRepository; }
  void SetParentComponent(TComponent* Value) override { SetStyleRepository(Value); }

 private:
  TFont* FFont;
  TComponent* FRepository = nullptr;
};

class TcxStyleRepository : public TComponent, public TStreamable {
  QD4_DECLARE_CLASS(TcxStyleRepository, TComponent)
 public:
  using TComponent::TComponent;
  ~TcxStyleRepository() override;
  int Count() const { return int(FItems.size()); }
  // An index outside raises EListError.
  TcxStyle* Items(int Index) const;
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;

 private:
  friend class TcxStyle;
  std::vector<TcxStyle*> FItems;
};

// A set of style slots (Content, Header, ...); the slots hold styles of a
// repository by reference.
class TcxCustomStyles : public TPersistent {
  QD4_DECLARE_CLASS(TcxCustomStyles, TPersistent)
 public:
  explicit TcxCustomStyles(TPersistent* AOwner = nullptr) : FOwner(AOwner) {}
  TPersistent* GetOwner() const override { return FOwner; }
  TcxStyle* Content = nullptr;
  TcxStyle* Background = nullptr;
  TcxStyle* Selection = nullptr;

 private:
  TPersistent* FOwner;
};
class TcxStyles : public TcxCustomStyles {
  QD4_DECLARE_CLASS(TcxStyles, TcxCustomStyles)
 public:
  using TcxCustomStyles::TcxCustomStyles;
};

// The pack's canvas: the platform canvas with the pack's text drawing.
class TcxCanvas : public TObject {
  QD4_DECLARE_CLASS(TcxCanvas, TObject)
 public:
  explicit TcxCanvas(TCanvas* ACanvas) : FCanvas(ACanvas) {}
  TCanvas* Canvas() const { return FCanvas; }
  TFont* Font() const { return FCanvas->Font(); }
  void SetFont(TFont* v) { FCanvas->Font()->Assign(v); }
  // Flags: the platform's DT_ flags; DT_CENTER (1), DT_RIGHT (2), DT_VCENTER (4),
  // DT_BOTTOM (8) place the text, the others are ignored.  A disabled text is grey.
  void DrawText(const UnicodeString& Text, const TRect& R, int32_t Flags, bool Enabled = true);
  int32_t TextWidth(const UnicodeString& Text) const { return FCanvas->TextWidth(Text); }

 private:
  TCanvas* FCanvas;
};

// Hint styles: only the pack's own TcxHintStyle has the Standard flag.
class TcxCustomHintStyle : public TPersistent {
  QD4_DECLARE_CLASS(TcxCustomHintStyle, TPersistent)
 public:
  TColor Color = clInfoBk;
};
class TcxHintStyle : public TcxCustomHintStyle {
  QD4_DECLARE_CLASS(TcxHintStyle, TcxCustomHintStyle)
 public:
  bool Standard = false;
};

struct THintInfo;
using TcxShowHintExEvent =
    TEvent<void(TObject* Sender, UnicodeString& Caption, UnicodeString& HintStr, bool& CanShow, THintInfo& HintInfo)>;
struct THintInfo {
  TControl* HintControl = nullptr;
};

class TcxCustomHintStyleController : public TComponent {
  QD4_DECLARE_CLASS(TcxCustomHintStyleController, TComponent)
 public:
  explicit TcxCustomHintStyleController(TComponent* AOwner = nullptr);
  ~TcxCustomHintStyleController() override;
  TcxCustomHintStyle* HintStyle() const { return FHintStyle.get(); }
  // Asks OnShowHintEx; answers whether the hint shows (with the texts it left).
  bool ShowHint(UnicodeString& Caption, UnicodeString& HintStr);
  TcxShowHintExEvent OnShowHintEx;

 private:
  std::unique_ptr<TcxCustomHintStyle> FHintStyle;
};
class TcxHintStyleController : public TcxCustomHintStyleController {
  QD4_DECLARE_CLASS(TcxHintStyleController, TcxCustomHintStyleController)
 public:
  using TcxCustomHintStyleController::TcxCustomHintStyleController;
};

}  // namespace qd4
