// A fresh Qt window backend on the offscreen platform (no display needed) and
// an empty application for each test; and what a test sees of a widget.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <set>

#include "platform/ui/Forms.h"
#include "platform/ui/UILibrary.h"
#include "platform/ui/qt/QtBackend.h"

namespace qd4 {

// Distinct colours of a widget as drawn: a page or window painted with its
// controls has more than its background.
inline int DistinctColours(QWidget* w) {
  QImage img = w->grab().toImage();
  std::set<QRgb> seen;
  for (int y = 0; y < img.height(); y += 2)
    for (int x = 0; x < img.width(); x += 2) seen.insert(img.pixel(x, y));
  return int(seen.size());
}

class QtOffscreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }

  void SetUp() override {
    InitLibrary();
    auto b = std::make_unique<TQtBackend>();
    Backend = b.get();
    SetUIBackend(std::move(b));
    Application().Initialize();
  }

  void TearDown() override {
    Application().DestroyComponents();
    Application().SetMainForm(nullptr);
    Application().Initialize();
    SetUIBackend(nullptr);
  }

  // The classes the tests make; a pack's tests register theirs too.
  virtual void InitLibrary() { InitUILibrary(); }

  // The widget of a control once pending events have run, or null.
  template <class W>
  W* Widget(const TControl* c) {
    Backend->ProcessEvents();
    return qobject_cast<W*>(Backend->WidgetOf(c));
  }

  TQtBackend* Backend = nullptr;
};

}  // namespace qd4
