/*
 * Checks how a localizer filled from a stream changes what cxGetResourceString returns, and how a
 * skin loaded from a stream becomes one the root look and feel accepts. Both tests feed their
 * input through Text, which hands over a rewound stream. The chosen language is reached through a
 * free function, so it acts on every caller until its localizer is destroyed.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "platform/rtl/Exceptions.h"
#include "platform/uipack/cxLocalizer.h"
#include "platform/uipack/cxMisc.h"

namespace qd4 {
namespace {

// Rewinds after writing, since the write leaves the position at the end, where a loader would find
// nothing to read.
void Text(TMemoryStream& m, std::string_view s) {
  m.WriteBuffer(s.data(), int64_t(s.size()));
  m.SetPosition(0);
}

TEST(cxLocalizer, SelectsALanguageForTheWholeProcess) {
  const UnicodeString english = u"Invalid input value";
  {
    TcxLocalizer l;
    TMemoryStream s;
    Text(s,
         "\xEF\xBB\xBF[Russian]\r\nName=Русский\r\ncxSEditValidateErrorText=Неверное значение\r\n"
         "[German]\r\ncxSEditValidateErrorText=Ungültiger Wert\r\n");
    l.LoadFromStream(s);
    // Two sections make three languages: English takes index 0 without a section of its own.
    ASSERT_EQ(l.LanguageCount(), 3);
    EXPECT_EQ(l.LanguageName(0), u"English");
    EXPECT_EQ(l.LanguageName(1), u"Русский");
    EXPECT_EQ(l.LanguageName(2), u"German");
    EXPECT_EQ(cxGetResourceString(cxSEditValidateErrorText, english), english);
    l.SetLanguageIndex(1);
    EXPECT_EQ(cxGetResourceString(cxSEditValidateErrorText, english), u"Неверное значение");
    // A name the language lacks keeps the pack's own text.
    EXPECT_EQ(cxGetResourceString(u"cxSOther", u"Other"), u"Other");
    l.SetLanguageIndex(2);
    // Names match without regard to case.
    EXPECT_EQ(cxGetResourceString(u"CXSEDITVALIDATEERRORTEXT", english), u"Ungültiger Wert");
    EXPECT_THROW(l.SetLanguageIndex(3), EListError);
    EXPECT_EQ(l.LanguageIndex(), 2);
  }
  // The localizer that chose the language took it along.
  EXPECT_EQ(cxGetResourceString(cxSEditValidateErrorText, english), english);
}

TEST(cxRootLookAndFeel, TakesOnlyALoadedSkin) {
  EXPECT_FALSE(SetRootSkin(u"NoSuchSkin", false));
  EXPECT_TRUE(RootLookAndFeel().NativeStyle);
  TMemoryStream s;
  Text(s, "[MySkin]\r\nName=MySkin\r\n");
  ASSERT_TRUE(dxSkinsUserSkinLoadFromStream(s, u"MySkin"));
  EXPECT_TRUE(SetRootSkin(u"MySkin", false));
  EXPECT_EQ(RootLookAndFeel().SkinName, u"MySkin");
  EXPECT_FALSE(RootLookAndFeel().NativeStyle);
}

}  // namespace
}  // namespace qd4
