// The engine-error texts of the dataset layer.
#include <gtest/gtest.h>

#include "db/components/ABSEngineError.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {
namespace {

// Builds engine errors from a code and a caller's text, checks how the two become a message, then
// raises one through CheckEngineError. The full message is a fixed prefix, the code, a space and
// the error's own text, so the parts read back from an error must join up to the whole again.
TEST(EABSEngineError, MessagesByCode) {
  // Only -8 shows the given text here; those passed with -9 and -14 do not appear. A code with no
  // text of its own, such as -14 or 5, leaves the message ending in the space after the number.
  struct Case {
    int32_t Code;
    const char16_t* Given;
    const char16_t* Message;
  } cases[] = {
      {-1, u"", u"Database Engine Error # -1 Error adding record"},
      {-2, u"", u"Database Engine Error # -2 Error updating record"},
      {-3, u"", u"Database Engine Error # -3 Error deleting record"},
      {-4, u"", u"Database Engine Error # -4 Error updating record - record was modified by other process"},
      {-5, u"", u"Database Engine Error # -5 Error deleting record - record was modified by other process"},
      {-6, u"", u"Database Engine Error # -6 Error updating record - record was deleted by other process"},
      {-7, u"", u"Database Engine Error # -7 Error deleting record - record was deleted by other process"},
      {-8, u"Key violation", u"Database Engine Error # -8 Key violation"},
      {-9, u"x", u"Database Engine Error # -9 Cannot update record in temporary mode"},
      {-10, u"", u"Database Engine Error # -10 Cannot delete record in temporary mode"},
      {-11, u"", u"Database Engine Error # -11 Cannot cancel operation in temporary mode"},
      {-12, u"", u"Database Engine Error # -12 Record is locked"},
      {-13, u"", u"Database Engine Error # -13 Table is locked"},
      {-14, u"ignored", u"Database Engine Error # -14 "},
      {5, u"", u"Database Engine Error # 5 "},
  };
  for (const Case& c : cases) {
    EABSEngineError e(c.Code, c.Given);
    EXPECT_EQ(e.Message(), c.Message) << c.Code;
    EXPECT_EQ(e.ErrorCode(), c.Code);
    EXPECT_EQ(u"Database Engine Error # " + IntToStr(c.Code) + u" " + e.ErrorMessage(), e.Message());
    EXPECT_EQ(e.ClassName(), u"EABSEngineError");
  }
}

TEST(EABSEngineError, CheckRaisesOnlyForNonZero) {
  EXPECT_NO_THROW(CheckEngineError(0, u"anything"));
  try {
    CheckEngineError(-12, u"");
    FAIL() << "no error raised";
  } catch (const EDatabaseError& e) {
    // The catch takes the base class by reference, which keeps the raised object whole, so the
    // cast can show its real type; a copy would be cut down to EDatabaseError.
    const auto* engine = dynamic_cast<const EABSEngineError*>(&e);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->ErrorCode(), -12);
    EXPECT_EQ(engine->ErrorMessage(), u"Record is locked");
  }
}

}  // namespace
}  // namespace qd4
