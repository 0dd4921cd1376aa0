// TSQLFieldDef and TABSSQLIndexDesc: the column and index definitions that
// CREATE TABLE, ALTER TABLE and CREATE INDEX parse.  Every property of a
// column has a "new" flag telling whether the statement gave it, so that
// ALTER ... MODIFY changes only those; keys are index descriptions.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "db/core/ABSCompression.h"
#include "db/core/ABSTypes.h"
#include "db/core/ABSVariant.h"
#include "platform/rtl/UString.h"

namespace qd4 {

class TSQLFieldDef {
 public:
  UnicodeString FieldName;
  bool CreateIfNotExists = false;  // IF NOT EXISTS of ALTER ... ADD
  bool newFieldType = false;
  TABSAdvancedFieldType FieldType = aftUnknown;
  bool newLength = false;
  int32_t Length = 0;
  bool newRequired = false;
  bool Required = false;
  bool newAutoincIncrement = false;
  int64_t AutoincIncrement = 1;
  bool newAutoincLastValue = false;
  int64_t AutoincLastValue = 0;  // the first value the counter gives
  bool newAutoincMinValue = false;
  int64_t AutoincMinValue = 0;
  bool newAutoincMaxValue = false;
  int64_t AutoincMaxValue = INT64_MAX;
  bool newAutoincCycled = false;
  bool AutoincCycled = false;
  bool newBlobBlockSize = false;
  int32_t BlobBlockSize = 0;
  bool newBlobCompressionAlgorithm = false;
  TABSCompressionAlgorithm BlobCompressionAlgorithm = acaNone;
  bool newBlobCompressionMode = false;
  uint8_t BlobCompressionMode = 0;
  bool newDefaultValue = false;
  TABSVariant DefaultValue;
  bool newMinValue = false;
  TABSVariant MinValue;
  bool newMaxValue = false;
  TABSVariant MaxValue;
};

class TSQLFieldDefs {
 public:
  TSQLFieldDef* AddCreated() {
    FItems.push_back(std::make_unique<TSQLFieldDef>());
    return FItems.back().get();
  }
  int32_t Count() const { return int32_t(FItems.size()); }
  TSQLFieldDef* GetDef(int32_t Index) const { return FItems.at(size_t(Index)).get(); }

 private:
  std::vector<std::unique_ptr<TSQLFieldDef>> FItems;
};

struct TABSIndexField {
  UnicodeString FieldName;
  bool desc = false;
  bool nocase = false;
};

struct TABSSQLIndexDesc {
  UnicodeString IndexName;  // empty: named from its kind and fields
  bool Unique = false;
  bool Primary = false;
  std::vector<TABSIndexField> IndexFields;
};

// The three ";"-separated lists an index is added with: the fields, the
// descending ones, the case-insensitive ones.
void IndexFieldsToLists(const std::vector<TABSIndexField>& Fields, UnicodeString& FieldList, UnicodeString& DescList,
                        UnicodeString& CaseInsList);

}  // namespace qd4
