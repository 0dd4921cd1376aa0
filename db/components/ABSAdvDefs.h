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
#include <utility>
#include <vector>

#include "db/core/ABSCompression.h"
#include "db/core/ABSStreams.h"
#include "db/core/ABSTypes.h"
#include "db/core/ABSVariant.h"
#include "platform/classes/Object.h"
#include "platform/data/IndexDefs.h"

namespace qd4 {

class TABSDataSet;

namespace detail {
// A list that may be a pending copy of another of its kind (AssignLater):
// the copy is made when either list is next used, and a Swap of the
// source's items takes the pending copy along with them.  A dataset fills
// its restructure lists so at each open, and a reopen of the same table
// moves its definitions back and forth without ever copying them.
template <class TList>
class TPendingCopy {
 public:
  TPendingCopy() = default;
  TPendingCopy(const TPendingCopy&) = delete;
  TPendingCopy& operator=(const TPendingCopy&) = delete;
  // The copy the list owes is not made: for a list that goes, unread,
  // with its source (a dataset's destruction).
  void ForgoCopy() { Drop(); }

 protected:
  ~TPendingCopy() = default;
  // Before the list is read: the copy it owes is made.
  void Settle() const {
    if (FCopyOf) Pay();
  }
  // Before the list changes or hands out an item: also the copy another
  // list owes of it.
  void SettleAll() const {
    Settle();
    if (FCopiedBy) FCopiedBy->Pay();
  }
  void Owe(TPendingCopy& Source) {
    if (FCopyOf == &Source) return;
    SettleAll();
    Source.SettleAll();
    FCopyOf = &Source;
    Source.FCopiedBy = this;
  }
  // The list is assigned now: what it owed is void.
  void Drop() {
    if (!FCopyOf) return;
    FCopyOf->FCopiedBy = nullptr;
    FCopyOf = nullptr;
  }
  // The pending copies follow the items that Swap exchanges.
  void SwapPending(TPendingCopy& Other) {
    Settle();
    Other.Settle();
    std::swap(FCopiedBy, Other.FCopiedBy);
    if (FCopiedBy) FCopiedBy->FCopyOf = this;
    if (Other.FCopiedBy) Other.FCopiedBy->FCopyOf = &Other;
  }
  // For the list's destructor, while its items are whole.
  void Release() {
    Drop();
    if (FCopiedBy) FCopiedBy->Pay();
  }

 private:
  void Pay() const {
    TPendingCopy* source = FCopyOf;
    source->FCopiedBy = nullptr;
    FCopyOf = nullptr;
    static_cast<TList*>(const_cast<TPendingCopy*>(this))->CopyNow(*static_cast<TList*>(source));
  }

  mutable TPendingCopy* FCopyOf = nullptr;
  mutable TPendingCopy* FCopiedBy = nullptr;
};
}  // namespace detail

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

class TABSAdvFieldDefs : public TObject, public detail::TPendingCopy<TABSAdvFieldDefs> {
  QD4_DECLARE_CLASS(TABSAdvFieldDefs, TObject)

 public:
  TABSAdvFieldDefs() = default;
  ~TABSAdvFieldDefs() override { Release(); }
  int Count() const {
    Settle();
    return int(FItems.size());
  }
  // An index outside raises EListError.
  TABSAdvFieldDef* Items(int Index) const;
  TABSAdvFieldDef* operator[](int Index) const { return Items(Index); }
  // Frees the item it replaces; the list owns Value.
  void SetItems(int Index, TABSAdvFieldDef* Value);
  TABSAdvFieldDef* AddFieldDef();
  TABSAdvFieldDef* Add(const UnicodeString& Name, TABSAdvancedFieldType DataType, int32_t Size = 0,
                       bool Required = false, TABSCompressionAlgorithm BLOBCompressionAlgorithm = acaNone,
                       uint8_t BLOBCompressionMode = 0);
  // The first of that name ignoring case (locale rules); none: FieldNotFoundDeleteFieldDef
  // "Field '%s' not found".
  void DeleteFieldDef(const UnicodeString& FieldName);
  // The first whose name equals Name after ASCII upper-casing; nil when none.
  TABSAdvFieldDef* Find(const UnicodeString& Name) const;
  void Clear() {
    SettleAll();
    FItems.clear();
  }
  void Assign(const TABSAdvFieldDefs& Source);
  // Becomes a copy of Source when either list is next used (an item
  // pointer taken from this list before sees the copy once the list is
  // used again).
  void AssignLater(TABSAdvFieldDefs& Source) { Owe(Source); }
  // Exchanges the definitions of the two lists.
  void Swap(TABSAdvFieldDefs& Other) {
    SwapPending(Other);
    FItems.swap(Other.FItems);
  }

 private:
  friend class detail::TPendingCopy<TABSAdvFieldDefs>;
  void CopyNow(const TABSAdvFieldDefs& Source);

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

class TABSAdvIndexDefs : public TObject, public detail::TPendingCopy<TABSAdvIndexDefs> {
  QD4_DECLARE_CLASS(TABSAdvIndexDefs, TObject)

 public:
  // ADataSet (may be nil) answers Update.
  explicit TABSAdvIndexDefs(TABSDataSet* ADataSet = nullptr) : FDataSet(ADataSet) {}
  ~TABSAdvIndexDefs() override { Release(); }
  int Count() const {
    Settle();
    return int(FItems.size());
  }
  TABSAdvIndexDef* Items(int Index) const;
  TABSAdvIndexDef* operator[](int Index) const { return Items(Index); }
  TABSAdvIndexDef* AddIndexDef();
  TABSAdvIndexDef* Add(const UnicodeString& Name, const UnicodeString& Fields, TIndexOptions Options = 0,
                       bool Temporary = false, const UnicodeString& DescFields = {},
                       const UnicodeString& CaseInsFields = {}, const UnicodeString& MaxIndexedSizes = {});
  // Ignoring case by the locale's rules; none: IndexNotFoundDeleteIndexDef "Index '%s' not found".
  void DeleteIndexDef(const UnicodeString& IndexName);
  // Ignoring case by the locale's rules; nil when none.
  TABSAdvIndexDef* Find(const UnicodeString& Name) const;
  void Clear() {
    SettleAll();
    FItems.clear();
  }
  // The bound dataset's index definitions refreshed from the table.
  void Update();
  // A copy of each of Source's definitions; with SkipTemporaryIndexes those
  // marked temporary or named with the engine's prefix "TEMPORARY_INDEX_" are left out.
  void Assign(const TABSAdvIndexDefs& Source, bool SkipTemporaryIndexes = false);
  // As Assign(Source) when either list is next used (an item pointer taken
  // from this list before sees the copy once the list is used again).
  void AssignLater(TABSAdvIndexDefs& Source) { Owe(Source); }
  // Exchanges the definitions of the two lists; each keeps its dataset.
  void Swap(TABSAdvIndexDefs& Other) {
    SwapPending(Other);
    FItems.swap(Other.FItems);
  }
  TABSDataSet* DataSet() const { return FDataSet; }

 private:
  friend class detail::TPendingCopy<TABSAdvIndexDefs>;
  void CopyNow(const TABSAdvIndexDefs& Source, bool SkipTemporaryIndexes = false);

  TABSDataSet* FDataSet;
  std::vector<std::unique_ptr<TABSAdvIndexDef>> FItems;
};

}  // namespace qd4
