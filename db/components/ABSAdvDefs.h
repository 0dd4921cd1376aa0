// TABSAdvFieldDefs and TABSAdvIndexDefs: the component definitions of a
// table, which carry everything the engine supports beyond the platform's
// field and index definitions: defaults, limits, auto-increment settings,
// BLOB compression and block size, and the column lengths of indexes.
// Datasets, SQL statements and scripts describe a table through them; the
// converters (ABSDefConverters.h) turn them into the platform's and the
// engine's definitions.
//
// The lists own their items.  Field lists of an index ("Fields",
// "DescFields", "CaseInsFields") are names separated by ";" ("," is
// accepted too); MaxIndexedSizes one number per column, separated by ";".
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "db/core/ABSCompression.h"
#include "db/core/ABSStreams.h"
#include "db/core/ABSTypes.h"
#include "db/core/ABSVariant.h"
#include "platform/classes/Object.h"
#include "platform/data/IndexDefs.h"

namespace qd4 {

class TABSDataSet;

class TABSAdvFieldDef : public TObject {
  QD4_DECLARE_CLASS(TABSAdvFieldDef, TObject)

 public:
  TABSAdvFieldDef() = default;
  // Copies every field, the three values with their data.
  void Assign(const TABSAdvFieldDef& Source);

  UnicodeString Name;
  int32_t ObjectID = -1;
  TABSAdvancedFieldType DataType = aftUnknown;
  bool Required = false;
  int32_t Size = 0;
  TABSVariant DefaultValue;
  TABSVariant MinValue;
  TABSVariant MaxValue;
  int64_t AutoincIncrement = 1;
  int64_t AutoincInitialValue = 0;
  int64_t AutoincMinValue = 0;
  int64_t AutoincMaxValue = INT64_MAX;
  bool AutoincCycled = false;
  TABSCompressionAlgorithm BLOBCompressionAlgorithm = acaNone;
  uint8_t BLOBCompressionMode = 0;
  int32_t BLOBBlockSize = DefaultStreamBlockSize;
};

class TABSAdvFieldDefs : public TObject {
  QD4_DECLARE_CLASS(TABSAdvFieldDefs, TObject)

 public:
  TABSAdvFieldDefs() = default;
  int Count() const { return int(FItems.size()); }
  // An index outside raises EListError.
  TABSAdvFieldDef* Items(int Index) const;
  TABSAdvFieldDef* operator[](int Index) const { return Items(Index); }
  // Frees the item it replaces; the list owns Value.
  void SetItems(int Index, TABSAdvFieldDef* Value);
  TABSAdvFieldDef* AddFieldDef();
  TABSAdvFieldDef* Add(const UnicodeString& Name, TABSAdvancedFieldType DataType, int32_t Size = 0,
                       bool Required = false, TABSCompressionAlgorithm BLOBCompressionAlgorithm = acaNone,
                       uint8_t BLOBCompressionMode = 0);
  // The first of that name ignoring case (locale rules); none: 30349
  // "Field '%s' not found".
  void DeleteFieldDef(const UnicodeString& FieldName);
  // The first whose name equals Name after ASCII upper-casing; nil when none.
  TABSAdvFieldDef* Find(const UnicodeString& Name) const;
  void Clear() { FItems.clear(); }
  void Assign(const TABSAdvFieldDefs& Source);
  // Exchanges the definitions of the two lists.
  void Swap(TABSAdvFieldDefs& Other) { FItems.swap(Other.FItems); }

 private:
  std::vector<std::unique_ptr<TABSAdvFieldDef>> FItems;
};

class TABSAdvIndexDef : public TObject {
  QD4_DECLARE_CLASS(TABSAdvIndexDef, TObject)

 public:
  TABSAdvIndexDef() = default;
  void Assign(const TABSAdvIndexDef& Source);

  UnicodeString Name;
  UnicodeString Fields;
  UnicodeString DescFields;
  UnicodeString CaseInsFields;
  TIndexOptions Options = 0;
  bool Temporary = false;
  UnicodeString MaxIndexedSizes;
};

class TABSAdvIndexDefs : public TObject {
  QD4_DECLARE_CLASS(TABSAdvIndexDefs, TObject)

 public:
  // ADataSet (may be nil) answers Update.
  explicit TABSAdvIndexDefs(TABSDataSet* ADataSet = nullptr) : FDataSet(ADataSet) {}
  int Count() const { return int(FItems.size()); }
  TABSAdvIndexDef* Items(int Index) const;
  TABSAdvIndexDef* operator[](int Index) const { return Items(Index); }
  TABSAdvIndexDef* AddIndexDef();
  TABSAdvIndexDef* Add(const UnicodeString& Name, const UnicodeString& Fields, TIndexOptions Options = 0,
                       bool Temporary = false, const UnicodeString& DescFields = {},
                       const UnicodeString& CaseInsFields = {}, const UnicodeString& MaxIndexedSizes = {});
  // Ignoring case by the locale's rules; none: 20190 "Index '%s' not found".
  void DeleteIndexDef(const UnicodeString& IndexName);
  // Ignoring case by the locale's rules; nil when none.
  TABSAdvIndexDef* Find(const UnicodeString& Name) const;
  void Clear() { FItems.clear(); }
  // The bound dataset's index definitions refreshed from the table.
  void Update();
  // A copy of each of Source's definitions; with SkipTemporaryIndexes those
  // marked temporary or named with the engine's prefix "TEMPORARY_INDEX_" are left out.
  void Assign(const TABSAdvIndexDefs& Source, bool SkipTemporaryIndexes = false);
  // Exchanges the definitions of the two lists; each keeps its dataset.
  void Swap(TABSAdvIndexDefs& Other) { FItems.swap(Other.FItems); }
  TABSDataSet* DataSet() const { return FDataSet; }

 private:
  TABSDataSet* FDataSet;
  std::vector<std::unique_ptr<TABSAdvIndexDef>> FItems;
};

}  // namespace qd4
