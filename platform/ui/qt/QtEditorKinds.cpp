// Editors: edits and memos (also a standard view's), date pickers and
// calendars, a standard view's date and spin editors.
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextBlock>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/qt/QtConvert.h"
#include "platform/ui/qt/QtKinds.h"

namespace qd4 {

namespace {

// A memo's text: the model's lines end in CR LF, Qt's in LF.
QString MemoToQt(const UnicodeString& s) {
  QString q = ToQt(s);
  q.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return q;
}
// Expects line breaks of a single LF, as toPlainText gives them; "a\nb" grows from three units to
// four.
UnicodeString MemoFromQt(const QString& s) {
  QString q = s;
  q.replace(QLatin1String("\n"), QLatin1String("\r\n"));
  return FromQt(q);
}
// A Qt position in a memo as the model counts it (two units a line break).
int32_t MemoPosFromQt(const QString& text, int pos) {
  pos = std::clamp(pos, 0, int(text.size()));
  // Adds one unit for each break before the position. In "ab\ncd" Qt's 3, just before the c,
  // becomes 4, its place in "ab\r\ncd".
  return int32_t(pos + QStringView(text).left(pos).count(u'\n'));
}
// The inverse of MemoPosFromQt: steps through Qt's text, counting a break as two, until pos is
// reached. In "ab\ncd" 4 gives 3, and so does 3, which lies between CR and LF. A position past the
// end gives the end, a negative one the start.
int MemoPosToQt(const QString& text, int32_t pos) {
  int q = 0;
  for (int32_t m = 0; q < text.size() && m < pos; ++q) m += text[q] == u'\n' ? 2 : 1;
  return q;
}

}  // namespace

void BuildEdit(const TQtSite& s, TEntry& e) {
  auto* ed = new QLineEdit;
  // The control is looked up at each signal and may be gone by then. While Syncing is set, the
  // caret is being moved on the model's behalf, as in PushCaret, and must not be written back.
  auto caret = [=]() {
    auto* m = dynamic_cast<TCustomEdit*>(s.Control());
    if (!m || s.Syncing()) return;
    // With a selection the cursor may stand at either end, so the start comes from the selection
    // itself.
    int start = ed->hasSelectedText() ? ed->selectionStart() : ed->cursorPosition();
    m->SetSelStart(start);
    m->SetSelLength(ed->hasSelectedText() ? int32_t(ed->selectedText().size()) : 0);
  };
  // An edit Qt made itself (a paste, a cut, a delete): the model takes the
  // text, and keeps Qt's caret rather than its own.
  QObject::connect(ed, &QLineEdit::textEdited, ed, [=](const QString& text) {
    if (s.Syncing()) return;
    if (auto* t = dynamic_cast<TWinControl*>(s.Control())) Guard(t, [&] { UserSetText(t, FromQt(text)); });
    caret();
  });
  // Both signals are needed, since the cursor can move without a selection and a selection can be
  // dropped without the cursor moving.
  QObject::connect(ed, &QLineEdit::cursorPositionChanged, ed, caret);
  QObject::connect(ed, &QLineEdit::selectionChanged, ed, caret);
  e.Widget = ed;
}

void SyncEdit(const TQtSite&, TEntry& e, TControlChange) {
  auto* ed = static_cast<QLineEdit*>(e.Widget);
  auto* m = static_cast<TCustomEdit*>(e.Control);
  ed->setReadOnly(m->ReadOnly());
  ed->setEchoMode(m->PasswordChar() ? QLineEdit::Password : QLineEdit::Normal);
  // 32767 is QLineEdit's own default; a MaxLength of 0 or less sets no limit of the model's.
  ed->setMaxLength(m->MaxLength() > 0 ? m->MaxLength() : 32767);
  QString t = ToQt(m->Text());
  // setText moves the cursor to the end and clears the undo history, so it runs just for a text
  // that differs, and PushCaret then puts the model's caret back.
  if (ed->text() != t) {
    ed->setText(t);
    PushCaret(e);
  }
}

void BuildMemo(const TQtSite& s, TEntry& e) {
  auto* ed = new QPlainTextEdit;
  auto caret = [=]() {
    auto* m = dynamic_cast<TCustomMemo*>(s.Control());
    if (!m || s.Syncing()) return;
    QString t = ed->toPlainText();
    QTextCursor cur = ed->textCursor();
    // Both ends are converted against the same text, so the length counts a break as two: all of
    // "ab\ncd" is 0 to 5 in Qt and 0 to 6 in the model.
    int32_t a = MemoPosFromQt(t, cur.selectionStart()), b = MemoPosFromQt(t, cur.selectionEnd());
    m->SetSelStart(a);
    m->SetSelLength(b - a);
  };
  // textChanged also fires for changes made by code, unlike the textEdited signal used by
  // BuildEdit. Hence both the Syncing test and the comparison with the model's text before it is
  // handed on.
  QObject::connect(ed, &QPlainTextEdit::textChanged, ed, [=]() {
    auto* m = dynamic_cast<TCustomMemo*>(s.Control());
    if (!m || s.Syncing()) return;
    UnicodeString text = MemoFromQt(ed->toPlainText());
    if (text != m->Text()) Guard(m, [&] { UserSetText(m, text); });
    caret();
  });
  QObject::connect(ed, &QPlainTextEdit::cursorPositionChanged, ed, caret);
  e.Widget = ed;
}

void SyncMemo(const TQtSite&, TEntry& e, TControlChange) {
  auto* ed = static_cast<QPlainTextEdit*>(e.Widget);
  auto* m = static_cast<TCustomMemo*>(e.Control);
  ed->setReadOnly(m->ReadOnly());
  ed->setLineWrapMode(m->WordWrap() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  QString t = MemoToQt(m->Text());
  if (ed->toPlainText() != t) {
    ed->setPlainText(t);
    PushCaret(e);
  }
}

// Moves Qt's caret and selection to where the model has them. The cursor signals this raises would
// run the caret handlers and write back into the model, so Syncing is set meanwhile. Its former
// value is restored and not simply cleared, because a caller may already have set it.
void PushCaret(TEntry& e) {
  if (e.Kind != TKind::Edit && e.Kind != TKind::Memo) return;  // only the model's own edits keep a caret
  bool was = e.Syncing;
  e.Syncing = true;
  if (auto* ed = qobject_cast<QLineEdit*>(e.Widget)) {
    auto* m = static_cast<TCustomEdit*>(e.Control);
    if (m->SelLength() > 0) ed->setSelection(m->SelStart(), m->SelLength());
    else ed->setCursorPosition(m->SelStart());
  } else if (auto* pe = qobject_cast<QPlainTextEdit*>(e.Widget)) {
    auto* m = static_cast<TCustomEdit*>(e.Control);
    QString t = pe->toPlainText();
    QTextCursor cur = pe->textCursor();
    // The first call sets anchor and cursor together; the second, with KeepAnchor, moves the
    // cursor alone and so spans the selection.
    cur.setPosition(MemoPosToQt(t, m->SelStart()));
    cur.setPosition(MemoPosToQt(t, m->SelStart() + m->SelLength()), QTextCursor::KeepAnchor);
    pe->setTextCursor(cur);
  }
  e.Syncing = was;
}

void BuildDate(const TQtSite& s, TEntry& e) {
  auto* d = new QDateTimeEdit;
  d->setCalendarPopup(true);
  // dateTimeChanged also fires when SyncDate sets the value, so Syncing has to be set during that
  // call or the model's own date would return as a user's choice.
  QObject::connect(d, &QDateTimeEdit::dateTimeChanged, d, [=](const QDateTime& v) {
    TControl* m = s.Control();
    if (!m || s.Syncing()) return;
    Guard(m, [&] { UserDate(m, FromQtDateTime(v)); });
  });
  e.Widget = d;
}

void SyncDate(const TQtSite&, TEntry& e, TControlChange) {
  static_cast<QDateTimeEdit*>(e.Widget)->setDateTime(
      ToQtDateTime(static_cast<TDateTimePicker*>(e.Control)->DateTime()));
}

void BuildCalendar(const TQtSite& s, TEntry& e) {
  auto* cal = new QCalendarWidget;
  // clicked comes from the mouse alone, so setSelectedDate in SyncCalendar does not raise it. The
  // calendar has no time of day and sends midnight.
  QObject::connect(cal, &QCalendarWidget::clicked, cal, [=](QDate d) {
    TControl* m = s.Control();
    if (!m || s.Syncing()) return;
    Guard(m, [&] { UserDate(m, FromQtDateTime(QDateTime(d, QTime(0, 0)))); });
  });
  e.Widget = cal;
}

void SyncCalendar(const TQtSite&, TEntry& e, TControlChange) {
  static_cast<QCalendarWidget*>(e.Widget)->setSelectedDate(
      ToQtDateTime(static_cast<TMonthCalendar*>(e.Control)->Date()).date());
}

// Also a button edit's, with its button at the end.
void BuildViewEdit(const TQtSite& s, TEntry& e) {
  auto* ed = new QLineEdit;
  QObject::connect(ed, &QLineEdit::textEdited, ed, [=](const QString& text) {
    TControl* m = s.Control();
    if (!m || s.Syncing()) return;
    if (auto* t = dynamic_cast<TWinControl*>(m)) Guard(t, [&] { UserSetText(t, FromQt(text)); });
  });
  if (e.Kind == TKind::ViewButtonEdit) {
    QAction* a = ed->addAction(ed->style()->standardIcon(QStyle::SP_ArrowRight), QLineEdit::TrailingPosition);
    a->setObjectName(QStringLiteral("button"));
    QObject::connect(a, &QAction::triggered, ed, [=] {
      TControl* m = s.Control();
      if (!m || s.Syncing()) return;
      Guard(m, [&] { UserEditButton(m, 0); });
    });
  }
  e.Widget = ed;
}

void SyncViewEdit(const TQtSite&, TEntry& e, TControlChange) {
  auto* ed = static_cast<QLineEdit*>(e.Widget);
  TStandardView* m = ViewOf(e.Control);
  ed->setReadOnly(m->ViewReadOnly());
  QString t = ToQt(m->ViewText());
  // Setting an equal text would throw the cursor to the end while the user types.
  if (ed->text() != t) ed->setText(t);
}

void BuildViewMemo(const TQtSite& s, TEntry& e) {
  auto* ed = new QPlainTextEdit;
  QObject::connect(ed, &QPlainTextEdit::textChanged, ed, [=] {
    TControl* m = s.Control();
    if (!m || s.Syncing()) return;
    if (auto* t = dynamic_cast<TWinControl*>(m)) Guard(t, [&] { UserSetText(t, MemoFromQt(ed->toPlainText())); });
  });
  e.Widget = ed;
}

void SyncViewMemo(const TQtSite&, TEntry& e, TControlChange) {
  auto* ed = static_cast<QPlainTextEdit*>(e.Widget);
  TStandardView* m = ViewOf(e.Control);
  ed->setReadOnly(m->ViewReadOnly());
  QString t = MemoToQt(m->ViewText());
  if (ed->toPlainText() != t) ed->setPlainText(t);
}

void BuildViewDate(const TQtSite& s, TEntry& e) {
  auto* d = new QDateEdit;
  d->setCalendarPopup(true);
  d->setSpecialValueText(QStringLiteral(" "));  // no date
  QObject::connect(d, &QDateEdit::dateChanged, d, [=](QDate v) {
    TControl* m = s.Control();
    if (!m || s.Syncing()) return;
    // The minimum date stands for "no date", because Qt shows the special text at that value. It
    // goes to the model as Null, so the minimum itself cannot be entered as a date.
    if (v == d->minimumDate()) Guard(m, [&] { UserPickValue(m, Null()); });
    else Guard(m, [&] { UserDate(m, FromQtDateTime(QDateTime(v, QTime(0, 0)))); });
  });
  e.Widget = d;
}

void SyncViewDate(const TQtSite&, TEntry& e, TControlChange) {
  auto* d = static_cast<QDateEdit*>(e.Widget);
  Variant v = ViewOf(e.Control)->ViewValue();
  // Empty and Null values, and those that AsDateTime rejects, end at the minimum date, which
  // BuildViewDate displays as blank.
  bool none = v.IsEmpty() || v.IsNull();
  TDateTime t = 0;
  if (!none) {
    try {
      t = v.AsDateTime();
    } catch (const Exception&) {
      none = true;  // a value that is no date shows as none
    }
  }
  d->setDate(none ? d->minimumDate() : ToQtDateTime(t).date());
}

void BuildViewSpin(const TQtSite& s, TEntry& e) {
  auto* sp = new QDoubleSpinBox;
  QObject::connect(sp, &QDoubleSpinBox::valueChanged, sp, [=](double v) {
    TControl* m = s.Control();
    if (!m || s.Syncing()) return;
    Guard(m, [&] { UserPickValue(m, Variant(v)); });
  });
  e.Widget = sp;
}

void SyncViewSpin(const TQtSite&, TEntry& e, TControlChange) {
  auto* sp = static_cast<QDoubleSpinBox*>(e.Widget);
  TStandardView* m = ViewOf(e.Control);
  sp->setReadOnly(m->ViewReadOnly());
  // The spin box rounds its range and value to its decimals, so these come first; at two decimals
  // 1.2345 would become 1.23.
  sp->setDecimals(m->ViewDecimals());
  double lo = m->ViewMinValue(), hi = m->ViewMaxValue();
  // Equal limits count as no range too: 0 and 0 would otherwise pin the value at 0.
  if (lo >= hi) lo = -1e15, hi = 1e15;  // no range set
  sp->setRange(lo, hi);
  sp->setSingleStep(m->ViewIncrement());
  Variant v = m->ViewValue();
  // Stays 0 when the value is empty, Null or not convertible to a number.
  double x = 0;
  try {
    x = v.IsEmpty() || v.IsNull() ? 0 : v.AsDouble();
  } catch (const Exception&) {
  }
  // Clamped to the range set above. A changed value raises valueChanged, which the handler in
  // BuildViewSpin ignores while Syncing is set.
  sp->setValue(x);
}

}  // namespace qd4
