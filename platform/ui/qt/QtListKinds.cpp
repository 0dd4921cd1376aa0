// Lists and combos: list boxes and check list boxes, combo boxes (also a
// standard view's).
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include "platform/ui/StdCtrls.h"
#include "platform/ui/qt/QtConvert.h"
#include "platform/ui/qt/QtKinds.h"

namespace qd4 {

namespace {

// Items as the combo box's list, when they differ from it.
void SetComboItems(QComboBox* cb, const QStringList& items) {
  // Refilling drops the combo box's current index, so an unchanged list is left alone. Callers set
  // the index after this call.
  QStringList now;
  for (int i = 0; i < cb->count(); ++i) now << cb->itemText(i);
  if (now != items) {
    cb->clear();
    cb->addItems(items);
  }
}

}  // namespace

// Also a check list box's, whose checks go to the model too.
void BuildList(const TQtSite& s, TEntry& e) {
  auto* l = new QListWidget;
  auto* lb = static_cast<TCustomListBox*>(e.Control);
  l->setSelectionMode(lb->MultiSelect() ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
  // Captures the site and not the control, which may be freed before a click comes. With single
  // selection a click on the row the model already has is not sent; with MultiSelect each click
  // is, because Qt toggles the row even when it is the current one.
  QObject::connect(l, &QListWidget::itemClicked, l, [=](QListWidgetItem* item) {
    auto* m = dynamic_cast<TCustomListBox*>(s.Control());
    if (!m || s.Syncing()) return;
    int row = l->row(item);
    if (m->MultiSelect() || row != m->ItemIndex()) Guard(m, [&] { UserSelect(m, row); });
    // Puts the model's selection back on the widget, whether the model took the click, refused it
    // or chose another row.
    s.SyncAgain(m, ccState);
  });
  // itemChanged also comes for changes of text or flags, so the check state is compared with the
  // model's first. A partially checked item counts as unchecked here: if Checked(row) is false
  // too, nothing is sent.
  if (e.Kind == TKind::CheckList)
    QObject::connect(l, &QListWidget::itemChanged, l, [=](QListWidgetItem* item) {
      auto* m = dynamic_cast<TCheckListBox*>(s.Control());
      if (!m || s.Syncing()) return;
      int row = l->row(item);
      if ((item->checkState() == Qt::Checked) != m->Checked(row)) Guard(m, [&] { UserCheckItem(m, row); });
      s.SyncAgain(m, ccItems);
    });
  e.Widget = l;
}

// Copies everything whatever the change was. Only a different count rebuilds the rows: 4 rows
// against the model's 5 are cleared and refilled, while 5 against 5 with one new caption ends in a
// single setText.
void SyncList(const TQtSite&, TEntry& e, TControlChange) {
  auto* l = static_cast<QListWidget*>(e.Widget);
  auto* m = static_cast<TCustomListBox*>(e.Control);
  auto* cl = dynamic_cast<TCheckListBox*>(e.Control);
  if (l->count() != m->Count()) {
    l->clear();
    for (int i = 0; i < m->Count(); ++i) l->addItem(ToQt(m->Items()->Strings(i)));
  }
  for (int i = 0; i < m->Count(); ++i) {
    QListWidgetItem* item = l->item(i);
    QString s = ToQt(m->Items()->Strings(i));
    if (item->text() != s) item->setText(s);
    if (cl) {
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(cl->State(i) == cbChecked  ? Qt::Checked
                          : cl->State(i) == cbGrayed ? Qt::PartiallyChecked
                                                     : Qt::Unchecked);
    }
    // With single selection the row comes from ItemIndex, as Selected is asked only under
    // MultiSelect.
    item->setSelected(m->MultiSelect() ? m->Selected(i) : i == m->ItemIndex());
  }
  // ClearAndSelect would wipe the other selected rows of a multi-select list, so those keep Qt's
  // current row.
  if (!m->MultiSelect()) l->setCurrentRow(m->ItemIndex(), QItemSelectionModel::ClearAndSelect);
}

void BuildCombo(const TQtSite& s, TEntry& e) {
  auto* cb = new QComboBox;
  // activated comes only from the user's choice, not from setCurrentIndex, and also when the same
  // item is chosen again.
  QObject::connect(cb, &QComboBox::activated, cb, [=](int i) {
    auto* m = dynamic_cast<TCustomCombo*>(s.Control());
    if (!m || s.Syncing()) return;
    Guard(m, [&] { UserSelect(m, i); });
    s.SyncAgain(m, ccState);
  });
  e.Widget = cb;
}

void SyncCombo(const TQtSite& s, TEntry& e, TControlChange) {
  auto* cb = static_cast<QComboBox*>(e.Widget);
  auto* m = static_cast<TCustomCombo*>(e.Control);
  auto* box = dynamic_cast<TCustomComboBox*>(e.Control);
  // A TCustomCombo that is no TCustomComboBox has no Style to ask and counts as editable.
  bool editable = !box || box->Style() == csDropDown || box->Style() == csSimple;
  if (cb->isEditable() != editable) {
    cb->setEditable(editable);
    // setEditable(true) makes a new line edit, after Ensure has looked for one, so it is routed
    // and connected here at each switch to editable.
    if (QLineEdit* le = cb->lineEdit()) {
      s.Route(le, e);
      QObject::connect(le, &QLineEdit::textEdited, le, [s](const QString& text) {
        auto* m = dynamic_cast<TCustomCombo*>(s.Control());
        if (!m || s.Syncing()) return;
        Guard(m, [&] { UserSetText(m, FromQt(text)); });
      });
    }
  }
  QStringList items;
  for (int i = 0; i < m->Items()->Count(); ++i) items << ToQt(m->Items()->Strings(i));
  SetComboItems(cb, items);
  // The order matters: a change of index overwrites the edit text with the item's, so the model's
  // text comes last. It is set only when different, because setEditText moves the caret to the
  // end, which would disturb typing.
  cb->setCurrentIndex(m->ItemIndex());
  if (editable && cb->currentText() != ToQt(m->Text())) cb->setEditText(ToQt(m->Text()));
}

void BuildViewCombo(const TQtSite& s, TEntry& e) {
  auto* cb = new QComboBox;
  QObject::connect(cb, &QComboBox::activated, cb, [=](int i) {
    TControl* m = s.Control();
    if (!m || s.Syncing()) return;
    Guard(m, [&] { UserSelect(m, i); });
    s.SyncAgain(m, ccState);
  });
  e.Widget = cb;
}

// The kind ViewCombo is given only to controls that have a standard view, so m is used without a
// test.
void SyncViewCombo(const TQtSite& s, TEntry& e, TControlChange) {
  auto* cb = static_cast<QComboBox*>(e.Widget);
  TStandardView* m = ViewOf(e.Control);
  bool editable = m->ViewEditable();
  if (cb->isEditable() != editable) {
    cb->setEditable(editable);
    if (QLineEdit* le = cb->lineEdit()) {
      QObject::connect(le, &QLineEdit::textEdited, le, [s](const QString& text) {
        auto* w = dynamic_cast<TWinControl*>(s.Control());
        if (!w || s.Syncing()) return;
        Guard(w, [&] { UserSetText(w, FromQt(text)); });
      });
    }
  }
  QStringList items;
  for (const UnicodeString& i : m->ViewItems()) items << ToQt(i);
  SetComboItems(cb, items);
  QString text = ToQt(m->ViewText());
  // A view gives its text and no index. With items Red, Green, Blue the text Green gives 1; Gre
  // gives -1, no current item, and an editable box then shows Gre through setEditText. Among
  // duplicates the first is taken.
  cb->setCurrentIndex(int(items.indexOf(text)));
  if (editable && cb->currentText() != text) cb->setEditText(text);
}

}  // namespace qd4
