/*
 * Exercises Variant arrays: creation from bounds, access by index, resizing, errors and release.
 * Arrays behave as values, so a write through one variable must not show in a copy, however deeply
 * arrays are nested. Failures are compared by exact class name and message through RaisesClass.
 * The last test frees a very deep nest on a thread with a small stack.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/VarArray.h"

using namespace qd4;

namespace {

::testing::AssertionResult RaisesClass(const std::function<void()>& f, const char16_t* cls, const char* msg) {
  try {
    f();
  } catch (const Exception& e) {
    // The name is compared exactly, so an exception of a derived class counts as a failure too.
    if (e.ClassName() != cls || std::string(e.what()) != msg)
      return ::testing::AssertionFailure() << UnicodeToUtf8(e.ClassName()) << ": " << e.what();
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "nothing raised";
}

}  // namespace

TEST(VarArray, CreateAndBounds) {
  // Bounds are given as low and high pairs, one pair per dimension: 1..3 by 0..4 makes 3 * 5 = 15
  // elements.
  Variant a = VarArrayCreate({1, 3, 0, 4}, varInteger);
  EXPECT_EQ(VarType(a), varArray | varInteger);
  EXPECT_TRUE(VarIsArray(a));
  EXPECT_EQ(VarArrayDimCount(a), 2);
  EXPECT_EQ(VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 3);
  EXPECT_EQ(VarArrayLowBound(a, 2), 0);
  EXPECT_EQ(VarArrayHighBound(a, 2), 4);
  EXPECT_EQ(a.Array()->ElementCount(), 15u);
  // A plain value answers 0 dimensions, whereas asking for its bounds raises.
  EXPECT_EQ(VarArrayDimCount(Variant(5)), 0);
  // New elements are the element type's empty value.
  struct {
    TVarType t;
    Variant want;
  } empties[] = {{varInteger, Variant(0)},
                 {varUString, Variant(u"")},
                 {varBoolean, Variant(false)},
                 {varDouble, Variant(0.0)},
                 {varVariant, Variant()}};
  for (auto& e : empties) {
    Variant x = VarArrayCreate({0, 0}, e.t);
    Variant got = VarArrayGet(x, {0});
    // The type is checked separately because == converts its operands: an Empty element would
    // equal the Integer 0.
    EXPECT_EQ(got.VarType(), e.want.VarType());
    EXPECT_TRUE(got == e.want);
  }
  // An empty array: high bound one below low.
  Variant none = VarArrayCreate({0, -1}, varVariant);
  EXPECT_EQ(none.Array()->ElementCount(), 0u);
}

TEST(VarArray, ElementsByIndex) {
  Variant a = VarArrayCreate({1, 3, -2, 2}, varVariant);
  // A low bound may be negative. The values i * 10 + j differ for all 15 cells, so swapped or
  // shifted indexes would be noticed.
  for (int i = 1; i <= 3; ++i)
    for (int j = -2; j <= 2; ++j) VarArrayPut(a, Variant(i * 10 + j), {i, j});
  for (int i = 1; i <= 3; ++i)
    for (int j = -2; j <= 2; ++j) EXPECT_EQ(VarArrayGet(a, {i, j}).AsInteger(), i * 10 + j);
  // Typed arrays convert what is put into them.
  Variant b = VarArrayCreate({0, 1}, varInteger);
  VarArrayPut(b, Variant(u"12"), {0});
  EXPECT_EQ(VarArrayGet(b, {0}).VarType(), varInteger);
  EXPECT_EQ(VarArrayGet(b, {0}).AsInteger(), 12);
  // A failed conversion leaves the element as it was.
  EXPECT_THROW(VarArrayPut(b, Variant(u"x"), {0}), EVariantTypeCastError);
  EXPECT_EQ(VarArrayGet(b, {0}).AsInteger(), 12);
}

TEST(VarArray, Errors) {
  Variant a = VarArrayCreate({0, 2}, varVariant);
  const char* bad = "Variant or safe array index out of bounds";
  // A wrong number of indexes is reported like an index out of range, and dimensions count from 1,
  // so 0 is as bad as 2 here. Creation refuses an odd number of bounds, a high bound more than one
  // below the low, and the 100001 * 100001 elements of the byte array.
  struct {
    std::function<void()> f;
    const char16_t* cls;
    const char* msg;
  } cases[] = {
      {[&] { VarArrayGet(a, {3}); }, u"EVariantBadIndexError", bad},
      {[&] { VarArrayGet(a, {-1}); }, u"EVariantBadIndexError", bad},
      {[&] {
         VarArrayGet(a, {0, 0});
       },
       u"EVariantBadIndexError", bad},
      {[&] { VarArrayPut(a, Variant(1), {3}); }, u"EVariantBadIndexError", bad},
      {[&] { VarArrayLowBound(a, 2); }, u"EVariantBadIndexError", bad},
      {[&] { VarArrayHighBound(a, 0); }, u"EVariantBadIndexError", bad},
      {[] { VarArrayGet(Variant(1), {0}); }, u"EVariantNotAnArrayError", "Variant is not an array"},
      {[] { VarArrayLowBound(Variant(1), 1); }, u"EVariantNotAnArrayError", "Variant is not an array"},
      {[] {
         Variant v(1);
         VarArrayRedim(v, 3);
       },
       u"EVariantNotAnArrayError", "Variant is not an array"},
      {[] {
         VarArrayCreate({0, 1, 2}, varVariant);
       },
       u"EVariantArrayCreateError", "Error creating variant or safe array"},
      {[] {
         VarArrayCreate({5, 2}, varVariant);
       },
       u"EVariantArrayCreateError", "Error creating variant or safe array"},
      {[] {
         VarArrayCreate({0, 100000, 0, 100000}, varByte);
       },
       u"EVariantArrayCreateError", "Error creating variant or safe array"},
      {[] {
         VarArrayCreate({0, 1}, varNull);
       },
       u"EVariantBadVarTypeError", "Invalid variant type"},
      {[&] { a + Variant(1); }, u"EVariantInvalidOpError", "Invalid variant operation"},
      {[&] { (void)(a == a); }, u"EVariantInvalidOpError", "Invalid variant operation"},
      {[&] { a.AsInteger(); }, u"EVariantTypeCastError",
       "Could not convert variant of type (Array Variant) into type (Integer)"},
  };
  for (auto& c : cases) EXPECT_TRUE(RaisesClass(c.f, c.cls, c.msg));
}

TEST(VarArray, CopiesAreValues) {
  Variant a = VarArrayOf({Variant(1), Variant(u"two"), Null()});
  EXPECT_EQ(VarType(a), varArray | varVariant);
  EXPECT_EQ(VarArrayLowBound(a, 1), 0);
  EXPECT_EQ(VarArrayHighBound(a, 1), 2);
  EXPECT_TRUE(VarArrayGet(a, {2}).IsNull());
  Variant b = a;
  VarArrayPut(b, Variant(9), {0});
  EXPECT_EQ(VarArrayGet(a, {0}).AsInteger(), 1);
  EXPECT_EQ(VarArrayGet(b, {0}).AsInteger(), 9);
  // Nested arrays are values too.
  Variant outer = VarArrayOf({a});
  Variant copy = outer;
  // The element comes out as a value of its own. Changing inner leaves copy alone until it is put
  // back two lines below.
  Variant inner = VarArrayGet(copy, {0});
  VarArrayPut(inner, Variant(5), {1});
  VarArrayPut(copy, inner, {0});
  EXPECT_EQ(VarArrayGet(VarArrayGet(outer, {0}), {1}).AsString(), u"two");
  EXPECT_EQ(VarArrayGet(VarArrayGet(copy, {0}), {1}).AsInteger(), 5);
}

TEST(VarArray, RedimKeepsElements) {
  Variant a = VarArrayCreate({0, 1, 0, 1}, varInteger);
  VarArrayPut(a, Variant(1), {0, 0});
  VarArrayPut(a, Variant(2), {1, 0});
  VarArrayPut(a, Variant(3), {0, 1});
  VarArrayPut(a, Variant(4), {1, 1});
  Variant before = a;
  // Redim sets the high bound of the last dimension only. Elements keep their index pairs, so {1,
  // 0} still holds 2, and new cells get the type's empty value, 0.
  VarArrayRedim(a, 3);
  EXPECT_EQ(VarArrayHighBound(a, 2), 3);
  EXPECT_EQ(VarArrayHighBound(before, 2), 1);  // the copy is untouched
  int want[2][2] = {{1, 3}, {2, 4}};
  for (int i = 0; i <= 1; ++i)
    for (int j = 0; j <= 1; ++j) EXPECT_EQ(VarArrayGet(a, {i, j}).AsInteger(), want[i][j]);
  EXPECT_EQ(VarArrayGet(a, {1, 3}).AsInteger(), 0);
  VarArrayRedim(a, 0);
  EXPECT_EQ(VarArrayGet(a, {1, 0}).AsInteger(), 2);
  EXPECT_THROW(VarArrayGet(a, {0, 1}), EVariantBadIndexError);
  // One below the low bound of 0 makes the array empty; -5 is further below and raises.
  VarArrayRedim(a, -1);
  EXPECT_EQ(a.Array()->ElementCount(), 0u);
  EXPECT_THROW(VarArrayRedim(a, -5), EVariantArrayCreateError);
}

TEST(VarArray, DeeplyNestedArraysAreFreedWithoutRecursion) {
  // Each array holds the previous one and a text: freeing the outermost must
  // free all of them without a call per level, which would overflow the
  // 256 KiB stack of the thread that frees them.
  auto run = [](void*) -> void* {
    Variant a = VarArrayOf({Variant(u"leaf")});
    // Each step wraps the previous array, so a ends 100000 levels above the leaf.
    for (int i = 0; i < 100000; ++i) a = VarArrayOf({a, Variant(u"level")});
    Variant shared = VarArrayGet(a, {0});  // a copy keeps the inner part alive
    a = Variant();
    // Goes three levels further in, dropping the outer array at each step. The assignment of an
    // empty Variant below then releases the other 99996 levels and the leaf at once.
    for (int i = 0; i < 3; ++i) shared = VarArrayGet(shared, {0});
    bool ok = VarArrayGet(shared, {1}).AsString() == u"level";
    shared = Variant();
    // The thread reports through its return value: any non-null pointer means the text was intact.
    return ok ? reinterpret_cast<void*>(1) : nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 << 10);
  pthread_t t;
  // On failure the test returns here, before the join, when there is no thread to wait for.
  ASSERT_EQ(pthread_create(&t, &attr, run, nullptr), 0);
  pthread_attr_destroy(&attr);
  void* ok = nullptr;
  pthread_join(t, &ok);
  EXPECT_NE(ok, nullptr);
}
