// Default values that are expressions, and index bounds taken from filter
// expressions, through the stand-in expression.
#include <gtest/gtest.h>

#include <functional>

#include "db/core/ABSException.h"
#include "db/core/ABSStreams.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/storage/tests/ABSExpressionStandIn.h"

namespace qd4 {
namespace {

TEST(ABSExpressionIntf, IsDefaultValueExpression) {
  TStandInExpressions registered;
  struct Case {
    TABSBaseFieldType Type;
    const char16_t* Text;  // nil: a null value
    bool Expected;
  } cases[] = {
      {bftVarchar, u"0", false},     // a number evaluates to its own text
      {bftVarchar, u"NOW()", true},  // a function call
      {bftVarchar, u"'abc'", true},  // the value lacks the quotes
      {bftVarchar, u"[f]", false},   // refers to a field
      {bftVarchar, u"a b", false},   // does not parse
      {bftVarchar, u"", false},     {bftVarchar, nullptr, false}, {bftWideVarchar, u"NOW()", true},
  };
  for (const auto& c : cases) {
    TABSVariant v(c.Type);
    if (c.Text) v.SetAsWideString(c.Text);
    EXPECT_EQ(IsDefaultValueExpression(v), c.Expected) << (c.Text ? int(c.Text[0]) : -1);
  }
  TABSVariant number;
  number.SetAsInteger(5);
  EXPECT_FALSE(IsDefaultValueExpression(number));
}

TEST(ABSExpressionIntf, WithoutAnExpressionEngineDefaultsArePlainValues) {
  TABSVariant v;
  v.SetAsWideString(u"NOW()");
  EXPECT_FALSE(IsDefaultValueExpression(v));
  EXPECT_EQ(CreateExpression(), nullptr);
}

TEST(ABSExpressionIntf, FieldRecordRebuildsItsDefaultExpression) {
  TStandInExpressions registered;
  TABSFieldDef f;
  f.SetName(u"D");
  f.SetFieldDefDataType(aftString, 20);
  f.DefaultValue.SetAsAnsiString("NOW()");
  TABSMemoryStream s;
  f.SaveToStream(s);
  s.Seek(0, soBeginning);
  TABSFieldDef g;
  g.LoadFromStream(s);
  ASSERT_NE(g.DefaultValueExpr, nullptr);
  EXPECT_EQ(g.DefaultValueExpr->GetValue(true)->AsWideString(), u"fn:NOW");
  TABSFieldDef h;
  h.Assign(g);
  EXPECT_NE(h.DefaultValueExpr, nullptr);
  h.DefaultValue.SetAsAnsiString("7");
  h.RebuildDefaultValueExpr();
  EXPECT_EQ(h.DefaultValueExpr, nullptr);
}

TEST(ABSScanSearch, BoundsFromExpressionsAreExtractedAndReturned) {
  TABSIndexDefs indexes;
  auto* two = indexes.AddCreated();
  two->ObjectID = 1;
  two->AssignByNames({u"a", u"b"}, {u"", u""}, {u"", u""});
  auto* one = indexes.AddCreated();
  one->ObjectID = 2;
  one->AssignByNames({u"c"}, {u""}, {u""});

  TStandInNode na{1, false, 10}, nb{1, true, 0}, nc{2, false, 30};
  TStandInExpression e;
  e.Nodes = {&na, &nb, &nc};
  TABSScanSearchConditionArray a;
  a.AddExpression(&e);
  TABSScanSearchCondition given;  // an index bound given by the caller
  given.IndexID = 1;
  given.KeyFieldCount = 1;
  a.AddCondition(given);
  a.CreateIndexScanConditionsFromExpressions(indexes, 0);
  // expression, given bound, bound from na, bound from nc
  ASSERT_EQ(a.Count(), 4);
  EXPECT_EQ(a[1]->KeyFieldCount, 2);  // extended by nb
  EXPECT_TRUE(a[2]->CreatedFromExpression);
  EXPECT_EQ(a[2]->KeyRecordBuffer[0], 10);
  EXPECT_FALSE(a[2]->ExternalKeyRecordBuffer());
  EXPECT_NE(a[2]->KeyRecordBuffer, &na.Key);  // an owned copy

  int32_t start = 3, end = -1;
  a.RemoveUnusedConditionsCreatedFromExpressions(start, end);
  ASSERT_EQ(a.Count(), 3);
  EXPECT_EQ(start, 2);
  a.ExtractChosenConditionsFromExpressions(start, end);
  EXPECT_EQ(e.Nodes, (std::vector<TStandInNode*>{&na, &nb}));
  a.ReturnExtractedConditionsToExpressions(start, end);
  EXPECT_EQ(e.Nodes, (std::vector<TStandInNode*>{&na, &nb, &nc}));

  std::string message;
  try {
    a.Delete(5);
  } catch (const EABSException& x) {
    message = UnicodeToUtf8(x.Message());
  }
  EXPECT_NE(message.find("ItemNo = 5, ItemCount = 3"), std::string::npos) << message;
}

}  // namespace
}  // namespace qd4
