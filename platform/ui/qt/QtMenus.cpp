// Menus: a form's main menu as its window's menu bar, a menu item's items as
// a Qt menu (a popup menu's too).
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "platform/ui/Menus.h"
#include "platform/ui/qt/QtConvert.h"
#include "platform/ui/qt/QtKinds.h"

namespace qd4 {

namespace {

TMenuItem* LiveItem(TObjectHandle h) {
  return dynamic_cast<TMenuItem*>(IsLiveHandle(h) ? ObjectFromHandle(h) : nullptr);
}

// A click on the item h, to the model.
void ConnectClick(QAction* a, TObjectHandle h) {
  QObject::connect(a, &QAction::triggered, a, [h] {
    if (TMenuItem* it = LiveItem(h)) Guard(it, [&] { UserClick(it); });
  });
}

// The item h's items as the sub-menu m, filled again each time it opens.
void ConnectSubMenu(QMenu* m, TObjectHandle h) {
  QObject::connect(m, &QMenu::aboutToShow, m, [m, h] { FillMenu(m, h); });
  FillMenu(m, h);
}

}  // namespace

// A sub-menu is filled again each time it opens, so captions, checks and
// enabled states are always the model's.
void FillMenu(QMenu* m, TObjectHandle h) {
  for (QMenu* old : m->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) old->deleteLater();
  m->clear();
  TMenuItem* item = LiveItem(h);
  if (!item) return;
  for (int i = 0; i < item->Count(); ++i) {
    TMenuItem* k = item->Items(i);
    if (!k->Visible()) continue;
    if (k->IsLine()) {
      m->addSeparator();
      continue;
    }
    TObjectHandle kh = ObjectToHandle(k);
    if (k->Count() > 0) {
      QMenu* sub = m->addMenu(CaptionToQt(k->Caption()));
      sub->setEnabled(k->Enabled());
      ConnectSubMenu(sub, kh);
      continue;
    }
    QString text = CaptionToQt(k->Caption());
    if (k->ShortCutValue()) text += u'\t' + ToQt(ShortCutToText(k->ShortCutValue()));
    QAction* a = m->addAction(text);
    a->setEnabled(k->Enabled());
    a->setCheckable(k->Checked() || k->AutoCheck() || k->RadioItem());
    a->setChecked(k->Checked());
    ConnectClick(a, kh);
  }
}

void BuildMenuBar(TEntry& e) {
  auto* f = static_cast<TCustomForm*>(e.Control);
  auto* win = static_cast<QMainWindow*>(e.Widget);
  TMainMenu* menu = f->Menu();
  if (!menu) {
    if (win->menuWidget()) win->menuBar()->hide();
    return;
  }
  QMenuBar* bar = win->menuBar();
  bar->clear();
  bar->show();
  for (int i = 0; i < menu->Items()->Count(); ++i) {
    TMenuItem* top = menu->Items()->Items(i);
    if (!top->Visible()) continue;
    TObjectHandle th = ObjectToHandle(top);
    if (top->Count() > 0) {
      QMenu* m = bar->addMenu(CaptionToQt(top->Caption()));
      m->setEnabled(top->Enabled());
      ConnectSubMenu(m, th);
    } else {
      QAction* a = bar->addAction(CaptionToQt(top->Caption()));
      a->setEnabled(top->Enabled());
      ConnectClick(a, th);
    }
  }
}

}  // namespace qd4
