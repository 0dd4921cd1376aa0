// Bars: scroll bars, track bars, progress bars and status bars.
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QSlider>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/qt/QtConvert.h"
#include "platform/ui/qt/QtKinds.h"

namespace qd4 {

// A scroll bar's or a track bar's.
void BuildSlider(const TQtSite& s, TEntry& e) {
  QAbstractSlider* sl = e.Kind == TKind::Track ? static_cast<QAbstractSlider*>(new QSlider)
                                               : static_cast<QAbstractSlider*>(new QScrollBar);
  // Runs for a person's move and for a value set by code alike. The Syncing test drops the second
  // sort, so a value coming from the model is not reported back as input. After UserScroll,
  // SyncAgain is asked for ccState.
  QObject::connect(sl, &QAbstractSlider::valueChanged, sl, [=](int v) {
    TControl* m = s.Control();
    if (!m || s.Syncing()) return;
    Guard(m, [&] { UserScroll(m, v); });
    s.SyncAgain(m, ccState);
  });
  e.Widget = sl;
}

// The range has to be set before the value, because Qt clamps a value to the range in force when
// it is set.
void SyncScrollBar(const TQtSite&, TEntry& e, TControlChange) {
  auto* sb = static_cast<QScrollBar*>(e.Widget);
  auto* m = static_cast<TScrollBar*>(e.Control);
  sb->setOrientation(m->Kind() == sbVertical ? Qt::Vertical : Qt::Horizontal);
  // The thumb's page counts as part of the model's range, so the highest position is Max less
  // PageSize - 1. With Min 0, Max 100 and PageSize 10 the bar ends at 91; with PageSize 0 it ends
  // at 100. The outer max keeps the end from falling below Min when the page is larger than the
  // range.
  sb->setRange(m->Min(), std::max(m->Min(), m->Max() - std::max(0, m->PageSize() - 1)));
  // A PageSize of 0 falls back to LargeChange, and the step is at least 1.
  sb->setPageStep(std::max(1, m->PageSize() ? m->PageSize() : m->LargeChange()));
  sb->setSingleStep(m->SmallChange());
  sb->setValue(m->Position());
}

void SyncTrack(const TQtSite&, TEntry& e, TControlChange) {
  auto* sl = static_cast<QSlider*>(e.Widget);
  auto* m = static_cast<TTrackBar*>(e.Control);
  sl->setOrientation(m->Orientation() == trVertical ? Qt::Vertical : Qt::Horizontal);
  sl->setRange(m->Min(), m->Max());
  sl->setSingleStep(m->LineSize());
  sl->setPageStep(m->PageSize());
  sl->setTickPosition(m->TickStyle() == tsNone ? QSlider::NoTicks : QSlider::TicksBelow);
  sl->setTickInterval(m->Frequency());
  sl->setValue(m->Position());
}

void BuildProgress(const TQtSite&, TEntry& e) { e.Widget = new QProgressBar; }

void SyncProgress(const TQtSite&, TEntry& e, TControlChange) {
  auto* p = static_cast<QProgressBar*>(e.Widget);
  auto* m = static_cast<TProgressBar*>(e.Control);
  p->setOrientation(m->Orientation() == pbVertical ? Qt::Vertical : Qt::Horizontal);
  p->setRange(m->Min(), m->Max());
  p->setValue(m->Position());
  p->setTextVisible(false);
}

void BuildStatus(const TQtSite&, TEntry& e) {
  auto* w = new QWidget;
  auto* lay = new QHBoxLayout(w);
  lay->setContentsMargins(2, 0, 2, 0);
  lay->setSpacing(2);
  e.Widget = w;
}

// The labels are thrown away and made anew on each sync, so a changed number of panels needs no
// matching with the old ones.
void SyncStatus(const TQtSite&, TEntry& e, TControlChange) {
  auto* m = static_cast<TStatusBar*>(e.Control);
  auto* lay = static_cast<QHBoxLayout*>(e.Widget->layout());
  // takeAt hands over the layout item, which does not own its widget, so both are deleted here.
  while (QLayoutItem* i = lay->takeAt(0)) {
    delete i->widget();
    delete i;
  }
  // A positive width fixes the label; otherwise the label gets stretch 1 and shares the space left
  // over.
  auto add = [&](const UnicodeString& s, int width) {
    auto* l = new QLabel(ToQt(s), e.Widget);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if (width > 0) l->setFixedWidth(width);
    lay->addWidget(l, width > 0 ? 0 : 1);
  };
  // The last panel is passed width 0 whatever its own width. Panels of 50, 80 and 120 give two
  // fixed labels and a third that fills the rest.
  if (m->SimplePanel() || m->Panels()->Count() == 0) add(m->SimpleText(), 0);
  else
    for (int i = 0; i < m->Panels()->Count(); ++i)
      add(m->Panels()->Items(i)->Text(), i + 1 < m->Panels()->Count() ? m->Panels()->Items(i)->Width() : 0);
}

}  // namespace qd4
