// TIndexDef and TIndexDefs: the indexes of a dataset (fields, descending
// fields, case-insensitive fields, options) and the search for an index over
// given fields.  Field lists are names separated by ";".
#pragma once

#include "platform/data/DefCollection.h"

namespace qd4 {

// Index options, a set in the platform's bit order.
using TIndexOptions = uint8_t;
inline constexpr TIndexOptions ixPrimary = 1, ixUnique = 2, ixDescending = 4, ixCaseInsensitive = 8, ixExpression = 16,
                               ixNonMaintained = 32;

class TIndexDef : public TNamedItem {
  QD4_DECLARE_CLASS(TIndexDef, TNamedItem)

 public:
  explicit TIndexDef(TCollection* Collection = nullptr) : TNamedItem(Collection) {}
  TIndexDef(const UnicodeString& Name, const UnicodeString& Fields, TIndexOptions Options);

  // The field list, or the expression of an expression index.
  const UnicodeString& Fields() const { return (FOptions & ixExpression) ? FExpression : FFields; }
  void SetFields(const UnicodeString& Value);
  const UnicodeString& Expression() const { return FExpression; }
  void SetExpression(const UnicodeString& Value);
  const UnicodeString& DescFields() const { return FDescFields; }
  void SetDescFields(const UnicodeString& Value);
  const UnicodeString& CaseInsFields() const { return FCaseInsFields; }
  void SetCaseInsFields(const UnicodeString& Value);
  TIndexOptions Options() const { return FOptions; }
  void SetOptions(TIndexOptions Value);
  const UnicodeString& Source() const { return FSource; }
  void SetSource(const UnicodeString& Value) { FSource = Value; }
  int GroupingLevel() const { return FGroupingLevel; }
  void SetGroupingLevel(int Value) { FGroupingLevel = Value; }

  void Assign(const TPersistent* Source) override;

 private:
  UnicodeString FFields;
  UnicodeString FExpression;
  UnicodeString FDescFields;
  UnicodeString FCaseInsFields;
  UnicodeString FSource;
  TIndexOptions FOptions = 0;
  int FGroupingLevel = 0;
};

class TIndexDefs : public TDefCollection {
  QD4_DECLARE_CLASS(TIndexDefs, TDefCollection)

 public:
  explicit TIndexDefs(TDataSet* ADataSet = nullptr);

  TIndexDef* Items(int Index) const { return static_cast<TIndexDef*>(TCollection::Items(Index)); }
  TIndexDef* operator[](int Index) const { return Items(Index); }
  TIndexDef* AddIndexDef() { return static_cast<TIndexDef*>(Add()); }
  TIndexDef* Add(const UnicodeString& Name, const UnicodeString& Fields, TIndexOptions Options);
  using TCollection::Add;
  // The definition of that name; none raises "Index '%s' not found".
  TIndexDef* Find(UnicodeStringView Name) const;
  // The first index, neither descending nor an expression (and
  // case-insensitive when asked), whose fields are exactly Fields (ignoring
  // case), else the first whose fields begin with Fields; nullptr when none.
  TIndexDef* GetIndexForFields(const UnicodeString& Fields, bool CaseInsensitive);
  // As GetIndexForFields (case-sensitive); none raises "No index for fields '%s'".
  TIndexDef* FindIndexForFields(const UnicodeString& Fields);
  // Brings the definitions up to date from the dataset (TDataSet::UpdateIndexDefs).
  void Update();
};

}  // namespace qd4
