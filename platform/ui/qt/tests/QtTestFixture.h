// A fresh Qt window backend on the offscreen platform (no display needed) and
// an empty application for each test.
#pragma once

#include <gtest/gtest.h>

#include <QWidget>

#include <cstdlib>
#include <memory>

#include "platform/ui/Forms.h"
#include "platform/ui/UILibrary.h"
#include "platform/ui/qt/QtBackend.h"

namespace qd4 {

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
