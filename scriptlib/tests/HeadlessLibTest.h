// Library tests whose scripts reach windows: the libraries registered, a
// fresh headless window backend and an empty application for each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "LibScript.h"
#include "platform/ui/Forms.h"
#include "platform/ui/HeadlessBackend.h"

namespace qd4::test {

class HeadlessLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLibraries();
    SetUIBackend(std::make_unique<THeadlessBackend>());
    Application().Initialize();
  }
  void TearDown() override {
    Application().DestroyComponents();
    Application().Initialize();
    SetUIBackend(nullptr);
  }
};

}  // namespace qd4::test
