// What a script can do to the stack of the process that runs it: recursion
// ends the script with a script error, the process and its next script go on,
// and how deep a script may go follows the thread's real stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <string>

#include "platform/rtl/NumConvert.h"
#include "platform/rtl/StackLimit.h"
#include "script/fs_idesignator.h"
#include "script/fs_iinterpreter.h"
#include "script/fs_ilbuilder.h"
#include "script/tests/fs_script_run.h"

namespace qd4 {
namespace {

class TStackTest : public ::testing::Test {
 protected:
  void SetUp() override { fsInitBuilder(); }
  // Other suites of this program expect no builder installed.
  void TearDown() override {
    SetfsProgramBuilder(nullptr);
    SetfsLateBindingResolver(nullptr);
  }

 public:
  using TOutcome = test::TScriptOutcome;
  static TOutcome Run(const char16_t* lang, const std::string& text, const char16_t* name = u"r") {
    return test::RunScript(lang, text, name);
  }
};

TEST_F(TStackTest, EndlessRecursionIsAScriptErrorAndTheNextScriptRuns) {
  struct {
    const char16_t* Lang;
    const char* Text;
    const char* Error;
  } cases[] = {
      {u"PascalScript", "procedure P; begin P end;\nbegin P end.", "EStackOverflow: Stack overflow at 2:7"},
      {u"PascalScript",
       "function F(n: Integer): Integer; begin Result := F(n + 1) + 1 end;\nvar r: Integer;\nbegin r := F(0) end.",
       "EStackOverflow: Stack overflow at 3:7"},
      {u"C++Script", "void P() { P(); }\n{\n  P();\n}", "EStackOverflow: Stack overflow at 3:3"},
      {u"JScript", "function P() { P(); }\nP();", "EStackOverflow: Stack overflow at 2:1"},
      {u"BasicScript", "Sub P\n  P\nEnd Sub\nP", "EStackOverflow: Stack overflow at 4:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Run(c.Lang, c.Text).Error, c.Error);
    // The same process runs the next script, recursion included.
    TOutcome next =
        Run(u"PascalScript",
            "function F(n: Integer): Integer; begin if n = 0 then Result := 0 else Result := 1 + F(n - 1) end;\n"
            "var r: Integer;\nbegin r := F(1000) end.");
    EXPECT_EQ(next.Error, "");
    EXPECT_EQ(next.Value, Variant(1000));
  }
}

// Each call of a procedure that is running already finds its own locals again
// after the calls it makes, however they end: values of every kind (texts and
// arrays shared with the callee), var parameters, an exception caught deeper
// down, and the stack's limit reached and caught.
TEST_F(TStackTest, RecursionGivesEachCallItsOwnLocalsBack) {
  const char* text = R"(var r, f, q, e: Variant; c: Integer;
// Value parameters and locals kept as they are stored.
function Plain(n: Integer; s: Variant; d: Double): Variant;
var v, a: Variant; k: Integer; b: Boolean; x: Double;
begin
  v := s + '.' + IntToStr(n); k := n * 3; b := n mod 2 = 0; x := d * 2;
  a := VarArrayCreate([0, 1], 12); a[0] := v; a[1] := k;
  if n = 0 then Result := v
  else begin
    Result := Plain(n - 1, v, (n - 1) * 1.5);
    if (v <> s + '.' + IntToStr(n)) or (k <> n * 3) or (b <> (n mod 2 = 0)) or (x <> n * 3.0) or
       (d <> n * 1.5) or (a[0] <> v) or (a[1] <> k) then Result := 'broken at ' + IntToStr(n);
  end;
end;
// A text local and a var parameter: the frame that copies and writes back.
function Texts(n: Integer; var count: Integer): String;
var t: String; v: Variant;
begin
  t := 'level' + IntToStr(n); v := t; count := count + 1;
  if n = 0 then Result := t
  else begin
    Result := Texts(n - 1, count) + ',' + t;
    if (t <> 'level' + IntToStr(n)) or (v <> t) then Result := 'broken at ' + IntToStr(n);
  end;
end;
// An exception from the bottom, caught halfway up.
function Fail(n: Integer; s: Variant): Integer;
var v: Variant; k: Integer;
begin
  v := s + IntToStr(n); k := n;
  if n = 0 then RaiseException('bottom');
  if n = 20 then
    try
      Result := Fail(n - 1, v);
    except
      Result := 1000;
    end
  else Result := Fail(n - 1, v) + 1;
  if (v <> s + IntToStr(n)) or (k <> n) then Result := -n;
end;
function Endless(n: Integer; s: Variant): Integer;
var v: Variant;
begin
  v := s; Result := Endless(n + 1, v) + 1;
end;
begin
  r := Plain(300, 'x', 300 * 1.5);
  c := 0;
  f := Texts(200, c);
  q := Fail(60, 'y');
  try
    Endless(0, 'z');
  except
    e := ExceptionMessage;
  end;
  // Once more after the limit was reached: the frames left on the way out are gone.
  if Plain(300, 'x', 300 * 1.5) <> r then r := 'broken after the limit';
end.)";
  std::u16string plain = u"x";
  for (int n = 300; n >= 0; --n) plain += u"." + IntToStr(n);
  std::u16string texts = u"level0";
  for (int n = 1; n <= 200; ++n) texts += u",level" + IntToStr(n);
  auto s = std::make_unique<TfsScript>(nullptr);
  s->SetParent(fsGlobalUnit());
  s->Lines().SetText(Utf8ToUnicode(text));
  ASSERT_TRUE(s->Compile()) << UnicodeToUtf8(s->ErrorMsg());
  s->Execute();
  EXPECT_EQ(s->GetVariables(u"r"), Variant(plain));
  EXPECT_EQ(s->GetVariables(u"f"), Variant(texts));
  EXPECT_EQ(s->GetVariables(u"c"), Variant(201));
  EXPECT_EQ(s->GetVariables(u"q"), Variant(1000 + 40));
  EXPECT_EQ(s->GetVariables(u"e"), Variant(u"Stack overflow"));
}

// How deep a script reaches before the error, on a thread with a stack of the
// given size; -1 when it ends otherwise.
struct TDepthRun {
  size_t Stack;
  int Depth = -1;
};

void* RunToTheEnd(void* arg) {
  auto* run = static_cast<TDepthRun*>(arg);
  TStackTest::TOutcome o = TStackTest::Run(u"PascalScript",
                                           "var n: Integer; s: String;\nprocedure P; begin n := n + 1; P end;\n"
                                           "begin try P except s := ExceptionClassName end end.",
                                           u"n");
  TStackTest::TOutcome s = TStackTest::Run(u"PascalScript", "var r: String;\nbegin r := 'ran' end.");
  if (o.Error.empty() && s.Value == Variant(u"ran")) run->Depth = o.Value.AsInteger();
  return nullptr;
}

int DepthOn(size_t stack) {
  TDepthRun run{stack};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack);
  pthread_t t;
  if (pthread_create(&t, &attr, RunToTheEnd, &run) != 0) return -2;
  pthread_attr_destroy(&attr);
  pthread_join(t, nullptr);
  return run.Depth;
}

TEST_F(TStackTest, TheDepthFollowsTheThreadsStack) {
  const int small = DepthOn(size_t{1} << 20);
  const int large = DepthOn(size_t{16} << 20);
  EXPECT_GT(small, 100);
  // Sixteen times the stack, well over eight times the depth (the reserve
  // at the bottom is the larger part of a small stack).
  EXPECT_GT(large, 8 * small);
}

// Calls of a procedure that is not running yet take no frame of saved
// locals, so they are checked as well: a chain of distinct procedures.
TEST_F(TStackTest, ChainsOfDistinctProceduresAreCheckedToo) {
  std::string text;
  const int n = 3000;
  for (int i = 0; i < n; ++i)
    text += "procedure P" + std::to_string(i) + "; begin P" + std::to_string(i + 1) + " end;\n";
  text = "var r: Integer;\n" + text + "procedure P" + std::to_string(n) + "; begin r := 1 end;\nbegin P0 end.";
  TDepthRun run{size_t{256} << 10};
  struct TArg {
    std::string* Text;
    std::string Error;
  } arg{&text, ""};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, run.Stack);
  pthread_t t;
  ASSERT_EQ(pthread_create(
                &t, &attr,
                [](void* p) -> void* {
                  auto* a = static_cast<TArg*>(p);
                  a->Error = TStackTest::Run(u"PascalScript", *a->Text).Error;
                  return nullptr;
                },
                &arg),
            0);
  pthread_attr_destroy(&attr);
  pthread_join(t, nullptr);
  EXPECT_EQ(arg.Error.rfind("EStackOverflow: Stack overflow", 0), 0u) << "[" << arg.Error << "]";
}

}  // namespace
}  // namespace qd4
