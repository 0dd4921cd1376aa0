// A fresh headless backend and an empty application for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Forms.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/Json.h"
#include "platform/ui/UILibrary.h"

namespace qd4 {

class UITest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitUILibrary();
    auto b = std::make_unique<THeadlessBackend>();
    Backend = b.get();
    // A strict failure raises here instead of ending the test process.
    Backend->OnStrictFailure = [this](const UnicodeString& why) {
      StrictFailures.push_back(why);
      throw Exception(u"strict: " + why);
    };
    SetUIBackend(std::move(b));
    Application().Initialize();
  }

  void TearDown() override {
    Application().DestroyComponents();
    Application().SetMainForm(nullptr);
    Application().Initialize();
    SetUIBackend(nullptr);
  }

  // The transcript lines of a kind, parsed.
  std::vector<TJsonValue> Lines(const char16_t* kind = nullptr) const {
    std::vector<TJsonValue> out;
    for (const std::string& l : Backend->Transcript()) {
      TJsonValue v = TJsonValue::Parse(l);
      if (!kind || (v.Find(u"kind") && v.Find(u"kind")->AsString() == kind)) out.push_back(v);
    }
    return out;
  }

  static UnicodeString Str(const TJsonValue& v, const char16_t* key) {
    const TJsonValue* f = v.Find(key);
    return f && f->IsString() ? f->AsString() : UnicodeString();
  }

  THeadlessBackend* Backend = nullptr;
  std::vector<UnicodeString> StrictFailures;
};

}  // namespace qd4
