// Buttons and labels: push buttons, check boxes (also a standard view's),
// radio buttons and labels.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "platform/ui/StdCtrls.h"
#include "platform/ui/qt/QtConvert.h"
#include "platform/ui/qt/QtKinds.h"

namespace qd4 {

namespace {

// Drops each "&" that has a character after it and copies that character unseen, so a doubled "&"
// leaves one. "Save && E&xit" becomes "Save & Exit", and an "&" at the very end stays.
UnicodeString StripAccel(const UnicodeString& s) {
  UnicodeString r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'&' && i + 1 < s.size()) ++i;
    r += s[i];
  }
  return r;
}

}  // namespace

void BuildButton(const TQtSite&, TEntry& e) { e.Widget = new QPushButton; }

void SyncButton(const TQtSite&, TEntry& e, TControlChange) {
  auto* b = static_cast<QPushButton*>(e.Widget);
  b->setText(CaptionToQt(e.Control->Caption()));
  b->setDefault(static_cast<TButton*>(e.Control)->Default());
}

void BuildCheck(const TQtSite&, TEntry& e) { e.Widget = new QCheckBox; }

void SyncCheck(const TQtSite&, TEntry& e, TControlChange) {
  auto* b = static_cast<QCheckBox*>(e.Widget);
  auto* m = static_cast<TCustomCheckBox*>(e.Control);
  b->setText(CaptionToQt(m->Caption()));
  // A grayed state turns the third state on even where AllowGrayed is false, so the box can show
  // it. The next sync with another state turns it off again.
  b->setTristate(m->AllowGrayed() || m->State() == cbGrayed);
  b->setCheckState(m->State() == cbChecked  ? Qt::Checked
                   : m->State() == cbGrayed ? Qt::PartiallyChecked
                                            : Qt::Unchecked);
}

// Counterpart of SyncCheck for a control reached through its TStandardView; it knows only checked
// and unchecked.
void SyncViewCheck(const TQtSite&, TEntry& e, TControlChange) {
  auto* b = static_cast<QCheckBox*>(e.Widget);
  TStandardView* m = ViewOf(e.Control);
  b->setText(CaptionToQt(m->ViewCaption()));
  b->setChecked(m->ViewChecked());
}

void BuildRadio(const TQtSite&, TEntry& e) {
  auto* r = new QRadioButton;
  r->setAutoExclusive(false);  // the model unchecks the group's others
  e.Widget = r;
}

void SyncRadio(const TQtSite&, TEntry& e, TControlChange) {
  auto* b = static_cast<QRadioButton*>(e.Widget);
  b->setText(CaptionToQt(e.Control->Caption()));
  b->setChecked(static_cast<TRadioButton*>(e.Control)->Checked());
}

void BuildLabel(const TQtSite&, TEntry& e) {
  auto* l = new QLabel;
  // Without this QLabel would guess the format, and a caption such as "<b>x</b>" would be shown as
  // markup instead of as its characters.
  l->setTextFormat(Qt::PlainText);
  e.Widget = l;
}

void SyncLabel(const TQtSite& s, TEntry& e, TControlChange change) {
  auto* l = static_cast<QLabel*>(e.Widget);
  auto* m = static_cast<TCustomLabel*>(e.Control);
  // A QLabel without a buddy draws "&" as an ordinary character, so the accelerator marks are
  // removed here. With ShowAccelChar off the caption is shown unchanged.
  l->setText(ToQt(m->ShowAccelChar() ? StripAccel(m->Caption()) : m->Caption()));
  l->setWordWrap(m->WordWrap());
  Qt::Alignment a = m->Alignment() == taCenter         ? Qt::AlignHCenter
                    : m->Alignment() == taRightJustify ? Qt::AlignRight
                                                       : Qt::AlignLeft;
  // Horizontal and vertical alignment are separate flags in Qt and are joined into one value. Any
  // layout other than tlCenter and tlBottom counts as top.
  a |= m->Layout() == tlCenter ? Qt::AlignVCenter : m->Layout() == tlBottom ? Qt::AlignBottom : Qt::AlignTop;
  l->setAlignment(a);
  // Only a text change has the label placed again; it comes last, when text, wrapping and
  // alignment are already set.
  if (change == ccText) s.Place(e);
}

}  // namespace qd4
