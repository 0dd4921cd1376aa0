// What a script can do to the memory of the process that runs it: a script
// that asks for too much ends with a script error at its statement, gives its
// memory back, and the next script runs.
#include "script/fs_imemory.h"

#include <gtest/gtest.h>

#include "platform/rtl/VarArray.h"
#include "script/fs_idesignator.h"
#include "script/fs_ilbuilder.h"
#include "script/tests/fs_script_run.h"

namespace qd4 {
namespace {

class TMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fsInitBuilder();
    FSaved = fsScriptMemoryLimit();
    fsSetScriptMemoryLimit(size_t(32) << 20);
  }
  void TearDown() override {
    fsSetScriptMemoryLimit(FSaved);
    SetfsProgramBuilder(nullptr);
    SetfsLateBindingResolver(nullptr);
  }
  size_t FSaved = 0;
};

TEST_F(TMemoryTest, TooMuchIsAScriptErrorAtItsStatementAndTheMemoryComesBack) {
  struct {
    const char16_t* Lang;
    const char* Text;
    const char* Error;
  } cases[] = {
      {u"PascalScript", "var s: String;\nbegin\n  s := 'a';\n  SetLength(s, 2000000000)\nend.",
       "EOutOfMemory: Out of memory at 4:3"},
      {u"PascalScript", "var s: String; i: Integer;\nbegin\n  s := 'x';\n  for i := 1 to 40 do s := s + s\nend.",
       "EOutOfMemory: Out of memory at 4:23"},
      {u"C++Script", "string s; int i;\n{\n  s = \"x\";\n  for (i = 1; i <= 40; i++) s = s + s;\n}",
       "EOutOfMemory: Out of memory at 4:29"},
      {u"JScript", "var s = \"x\";\nwhile (true) s = s + s;", "EOutOfMemory: Out of memory at 2:14"},
      {u"BasicScript", "Dim s\ns = \"x\"\nWhile True\n  s = s + s\nWend", "EOutOfMemory: Out of memory at 4:3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const size_t before = HeapInUse();
    EXPECT_EQ(test::RunScript(c.Lang, c.Text).Error, c.Error);
    // What the script held went with it.
    EXPECT_LT(HeapInUse(), before + (size_t(1) << 20));
    // The same process runs the next script, which gets its own bound.
    test::TScriptOutcome next =
        test::RunScript(u"PascalScript", "var r: String;\nbegin\n  SetLength(r, 1000000);\n  r := 'ran'\nend.");
    EXPECT_EQ(next.Error, "");
    EXPECT_EQ(next.Value, Variant(UnicodeString(u"ran")));
  }
}

TEST_F(TMemoryTest, AHostCallingAScriptFunctionGetsTheBoundToo) {
  auto s = std::make_unique<TfsScript>(nullptr);
  s->SetParent(fsGlobalUnit());
  s->Lines().SetText(
      u"function Grow(n: Integer): Integer;\nvar s: String;\nbegin\n  s := 'x';\n"
      u"  while Length(s) < n do s := s + s;\n  Result := Length(s)\nend;\nbegin end.");
  ASSERT_TRUE(s->Compile()) << UnicodeToUtf8(s->ErrorMsg());
  EXPECT_EQ(s->CallFunction(u"Grow", VarArrayOf({Variant(1000)})), Variant(1024));
  EXPECT_THROW(s->CallFunction(u"Grow", VarArrayOf({Variant(1 << 30)})), EOutOfMemory);
  EXPECT_FALSE(HeapBounded());
  EXPECT_EQ(s->CallFunction(u"Grow", VarArrayOf({Variant(1000)})), Variant(1024));
}

}  // namespace
}  // namespace qd4
