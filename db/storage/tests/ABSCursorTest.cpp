// The cursor's shared helpers: record layout, field access, projection,
// positions, index name and ranges.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/core/tests/ABSNativeCode.h"
#include "db/storage/cursors/ABSCursor.h"
#include "db/storage/tests/ABSTestCursor.h"

namespace qd4 {
namespace {

// Holds one record buffer for a test body and gives it back to the engine's memory manager at
// scope end, also when a fatal assertion returns early. Its size comes from the cursor's layout,
// so the tests build it after Define.
struct TBuffer {
  uint8_t* P;
  explicit TBuffer(const TABSCursor& c) : P(c.AllocateRecordBuffer()) {}
  ~TBuffer() { EngineMemoryManager().FreeAndNillMem(P); }
};

// With no fields, a record still takes 7 bytes. A defined cursor puts the same 7 after its fields:
// 1 + 4 + 5 + 8 = 18 is where the bookmark starts, and 18 + 7 = 25 is the whole buffer.
TEST(ABSCursor, RecordLayoutSizes) {
  TTestCursor empty;
  // Called by hand because this cursor skips Define, which leaves the sizes computed for the other
  // one.
  empty.InitRecordLayoutSizes();
  EXPECT_EQ(empty.FBookmarkOffset, 0);
  EXPECT_EQ(empty.FRecordSize, 7);
  EXPECT_EQ(empty.FKeyBufferSize, 6);
  TTestCursor c;
  c.Define();
  // bitmap 1 + int 4 + varchar 5 + wide 8
  EXPECT_EQ(c.FBookmarkOffset, 18);
  EXPECT_EQ(c.FRecordBufferSize, 25);
  EXPECT_EQ(c.FCalculatedFieldsOffset, 25);
  EXPECT_EQ(c.FKeyOffset, 18);
  EXPECT_EQ(c.FFieldValuesOffset, 1);
}

TEST(ABSCursor, FieldValues) {
  TTestCursor c;
  c.Define();
  TBuffer buf(c);
  c.FCurrentRecordBuffer = buf.P;
  c.InternalInitRecord(buf.P, true);
  // Starts out typed so that the read shows a NULL field also resets the variant's type, not just
  // its value.
  TABSVariant v(bftSignedInt32);
  c.GetFieldValue(v, 0, true);
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataType(), bftUnknown);

  TABSVariant text;
  text.SetAsWideString(u"42");
  c.SetFieldValue(text, 0, false);
  EXPECT_EQ(text.DataType(), bftSignedInt32);  // the caller's value was cast
  TABSVariant back;
  c.GetFieldValue(back, 0, false);
  EXPECT_EQ(back.AsInteger(), 42);
  int32_t raw = 0;
  EXPECT_TRUE(c.GetFieldData(0, &raw, buf.P));
  EXPECT_EQ(raw, 42);
  // A variant never assigned is NULL; storing it makes GetFieldData return false for the field
  // that held 42.
  TABSVariant null;
  c.SetFieldValue(null, 0, true);
  EXPECT_FALSE(c.GetFieldData(0, &raw, buf.P));

  // The fields are numbered 0 to 2, so 3 is the first number out of range. For the variant
  // accessors the last argument selects which error code is raised.
  const struct {
    std::function<void()> F;
    int32_t Code;
  } bad[] = {
      {[&] { c.GetFieldValue(back, 3, true); }, 20191}, {[&] { c.GetFieldValue(back, 3, false); }, 10317},
      {[&] { c.SetFieldValue(back, 3, true); }, 20192}, {[&] { c.SetFieldValue(back, 3, false); }, 20193},
      {[&] { c.GetFieldData(3, &raw, buf.P); }, 10005}, {[&] { c.SetFieldData(3, &raw, buf.P); }, 10006},
  };
  for (const auto& b : bad) EXPECT_EQ(NativeCode(b.F), b.Code);
}

TEST(ABSCursor, ClearStringFieldsGarbage) {
  TTestCursor c;
  c.Define();
  TBuffer buf(c);
  // Non-zero filler makes any byte that the cleanup skips or wrongly touches visible.
  std::memset(buf.P, 0xAB, size_t(c.FRecordBufferSize));
  buf.P[0] = 0;  // nothing NULL
  const int32_t s = (*c.FFieldDefs)[1]->MemoryOffset, w = (*c.FFieldDefs)[2]->MemoryOffset;
  // Three bytes include the terminator, so the field's last two still hold filler that must become
  // zero.
  std::memcpy(buf.P + s, "ab", 3);
  std::memcpy(buf.P + w, u"x", 4);
  c.ClearStringFieldsGarbage(buf.P);
  const uint8_t s_expected[5] = {'a', 'b', 0, 0, 0};
  EXPECT_EQ(std::memcmp(buf.P + s, s_expected, 5), 0);
  const uint8_t w_expected[8] = {'x', 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(buf.P + w, w_expected, 8), 0);
  EXPECT_EQ(buf.P[1], 0xAB);  // the integer is left alone
  SetFieldNull(buf.P, 1, true);
  // The cleanup above already zeroed this text, so a byte is dirtied again to give the NULL case
  // something to clear.
  buf.P[s] = 'z';
  c.ClearStringFieldsGarbage(buf.P);
  EXPECT_EQ(buf.P[s], 0);  // a NULL text is zeroed whole
}

TEST(ABSCursor, ProjectionNamesAndErrors) {
  TTestCursor c;
  c.Define();
  // Repeated aliases get suffixes in list order, while FieldNoReference keeps the source field's
  // number: w comes first here but is field 2.
  c.ApplyProjection({u"w", u"n", u"s"}, {u"A", u"A", u"A"});
  ASSERT_EQ(c.FVisibleFieldDefs->Count(), 3);
  EXPECT_EQ((*c.FVisibleFieldDefs)[0]->Name(), u"A");
  EXPECT_EQ((*c.FVisibleFieldDefs)[1]->Name(), u"A_1");
  EXPECT_EQ((*c.FVisibleFieldDefs)[2]->Name(), u"A_2");
  EXPECT_EQ((*c.FVisibleFieldDefs)[0]->FieldNoReference, 2);
  EXPECT_EQ(NativeCode([&] { c.ApplyProjection({u"n"}, {}); }), 10321);
  EXPECT_EQ(NativeCode([&] { c.ApplyProjection({}, {}); }), 10322);
  EXPECT_EQ(NativeCode([&] { c.ApplyProjection({u"zz"}, {u""}); }), 10323);
  EXPECT_EQ(NativeCode([&] { c.RenameField(u"zz", u"q"); }), 30345);
  // The new name differs from the existing s only in case, which counts as a duplicate.
  EXPECT_EQ(NativeCode([&] { c.RenameField(u"n", u"S"); }), 30346);
}

TEST(ABSCursor, IndexNamePositionsAndRanges) {
  TTestCursor c;
  auto* i = c.FIndexDefs->AddCreated();
  i->SetName(u"ByName");
  i->ObjectID = 12;
  c.SetIndexName(u"BYNAME");
  EXPECT_EQ(c.FIndexID, 12);
  EXPECT_TRUE(c.IsIndexApplied());
  // An unknown name raises no error; it drops the index applied before.
  c.SetIndexName(u"none");
  EXPECT_EQ(c.FIndexID, -1);
  EXPECT_FALSE(c.IsIndexApplied());

  c.FirstPosition = true;
  c.CurrentRecordID = {5, 6};
  TABSCursorPosition* p = c.SavePosition();
  // Both values are overwritten so that the checks below can pass only through RestorePosition.
  c.FirstPosition = false;
  c.CurrentRecordID = {};
  c.RestorePosition(p);
  c.FreePosition(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_TRUE(c.FirstPosition);
  EXPECT_EQ(c.CurrentRecordID, (TABSPageItemID{5, 6}));

  uint8_t key[8] = {};
  EXPECT_FALSE(c.IsViewRestricted());
  // One key buffer is enough for a range; the other may be null.
  c.ApplyRange(key, nullptr, 1, 0, true, false);
  EXPECT_TRUE(c.IsRangeApplied());
  EXPECT_TRUE(c.IsViewRestricted());
  c.ResetRange();
  EXPECT_FALSE(c.IsRangeApplied());
  // The range is already reset, so the distinct count alone restricts the view here.
  c.FDistinctFieldCount = 1;
  EXPECT_TRUE(c.IsViewRestricted());
}

}  // namespace
}  // namespace qd4
