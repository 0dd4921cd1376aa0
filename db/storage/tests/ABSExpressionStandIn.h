// A small stand-in for the SQL layer's expression, enough to drive the
// default-value and scan-condition seams until the real one is linked.
//
// Default texts it parses: a decimal integer (evaluates to itself), a
// 'quoted' text (evaluates to the text without quotes), NAME() (evaluates to
// "fn:NAME"), and [field] (refers to a field).  Anything else fails to parse.
//
// As a filter it is a list of comparison nodes, each serving one index; a
// node with Extends set serves the next column of a multi-column bound.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "db/core/ABSException.h"
#include "db/core/ABSVariant.h"
#include "db/schema/ABSExpressionIntf.h"
#include "db/schema/ABSIndexDefs.h"
#include "db/storage/records/ABSScanSearch.h"
#include "platform/rtl/Variant.h"

namespace qd4 {

struct TStandInNode {
  int32_t IndexID = -1;
  bool Extends = false;
  uint8_t Key = 0;
};

inline TABSExprNode* AsNode(TStandInNode* n) { return reinterpret_cast<TABSExprNode*>(n); }

class TStandInExpression : public TABSExpression {
 public:
  bool ParseForDefaultValueExpression(const UnicodeString& Text) override {
    FFields = false;
    if (Text.empty()) return false;
    if (Text.front() == u'[' && Text.back() == u']') return FFields = true;
    if (Text.size() >= 2 && Text.front() == u'\'' && Text.back() == u'\'') {
      FValue.SetAsWideString(Text.substr(1, Text.size() - 2));
      return true;
    }
    if (Text.size() > 2 && Text.substr(Text.size() - 2) == u"()") {
      FValue.SetAsWideString(u"fn:" + Text.substr(0, Text.size() - 2));
      return true;
    }
    int64_t v = 0;
    for (char16_t c : Text) {
      if (c < u'0' || c > u'9') return false;
      v = v * 10 + (c - u'0');
    }
    FValue.Clear();
    FValue.SetAsInt64(v);
    return true;
  }
  // The stand-in parses no filters or searches.
  void ParseForFilter(TABSCursor*, const UnicodeString& Text, bool, bool) override { Refuse(Text); }
  void ParseForLocate(TABSCursor*, const UnicodeString& Text, const Variant&, bool, bool) override { Refuse(Text); }
  void ParseForIsAnyRecordMatchCondition(TABSCursor*, const UnicodeString& Text, TABSDataOperator,
                                         const TABSVariant&) override {
    Refuse(Text);
  }
  bool IsFieldsExpression() override { return FFields; }
  TABSVariant* GetValue(bool) override { return &FValue; }
  bool GetResult() override { return true; }
  void AssignCursorBuffer(uint8_t*, bool) override {}
  void AssignCursor(TABSCursor*, TObject*, TABSCursor*) override {}
  bool IsEmpty() override { return Nodes.empty(); }
  void CreateIndexScanConditions(TABSIndexDefs&, TABSScanSearchConditionArray& Conditions, int32_t) override {
    for (TStandInNode* n : std::vector<TStandInNode*>(Nodes)) {
      if (n->Extends) continue;
      TABSScanSearchCondition c(true);
      c.IndexID = n->IndexID;
      c.Condition = scEqual;
      c.KeyFieldCount = 1;
      c.CreatedFromExpression = true;
      c.KeyRecordBuffer = &n->Key;
      c.KeyRecordBufferSize = 1;
      c.ParentExpressions.push_back(this);
      c.ParentExpressionNodes.push_back(AsNode(n));
      Conditions.AddCondition(c);
    }
  }
  bool ExtendMultiFieldIndexCondition(TABSScanSearchCondition& Condition, TABSIndexDef& IndexDef) override {
    if (Condition.KeyFieldCount >= IndexDef.ColumnCount()) return false;
    for (TStandInNode* n : Nodes) {
      if (!n->Extends || n->IndexID != Condition.IndexID) continue;
      bool used = false;
      for (auto* p : Condition.ParentExpressionNodes) used = used || p == AsNode(n);
      if (used) continue;
      ++Condition.KeyFieldCount;
      Condition.ParentExpressions.push_back(this);
      Condition.ParentExpressionNodes.push_back(AsNode(n));
      return true;
    }
    return false;
  }
  void RemoveExtractedNodes(TABSScanSearchConditionArray& Conditions, int32_t No, int32_t EndNo) override {
    for (int32_t i = 0; i < Conditions.Count(); ++i) {
      if (!((No >= 0 && No <= 255 && i == No) || (EndNo >= 0 && EndNo <= 255 && i == EndNo))) continue;
      const TABSScanSearchCondition& c = *Conditions[i];
      for (size_t j = 0; j < c.ParentExpressions.size(); ++j)
        if (c.ParentExpressions[j] == this)
          std::erase(Nodes, reinterpret_cast<TStandInNode*>(c.ParentExpressionNodes[j]));
    }
  }
  void AddNode(TABSExprNode* Node) override { Nodes.push_back(reinterpret_cast<TStandInNode*>(Node)); }

  std::vector<TStandInNode*> Nodes;  // not owned

 private:
  [[noreturn]] static void Refuse(const UnicodeString& Text) {
    throw EABSException(30543, u"Cannot parse '%s': no SQL expressions are registered", {Text});
  }
  TABSVariant FValue;
  bool FFields = false;
};

// Registers the stand-in for the lifetime of the object.
struct TStandInExpressions {
  TStandInExpressions() {
    SetExpressionFactory([] { return std::make_unique<TStandInExpression>(); });
  }
  ~TStandInExpressions() { SetExpressionFactory(nullptr); }
};

}  // namespace qd4
