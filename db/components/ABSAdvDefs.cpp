/*
 * Fills, searches and copies the field and index definitions of a table, held in two owning lists
 * that work alike. Either list may owe a copy of another list, or be owed from, so the members
 * settle such debts before they touch items: Settle before a mere read, SettleAll before a change
 * or before an item pointer goes out. Assign copies at once; a copy put off by AssignLater ends in
 * the same CopyNow, called from Pay. Lookups by name return nullptr when nothing matches, while
 * deletions by name and bad indexes throw.
 */
#include "db/components/ABSAdvDefs.h"

#include "db/components/ABSDataSet.h"
#include "db/core/ABSException.h"
#include "platform/classes/Published.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

namespace {

[[noreturn]] void ListIndexError(int Index) {
  throw EListError(u"List index out of bounds (" + IntToStr(Index) + u")");
}

}  // namespace

QD4_IMPLEMENT_CLASS(TABSAdvFieldDef, TObject) {
  r.AddProperty(Published(u"Name", &TABSAdvFieldDef::Name));
  r.AddProperty(Published(u"Required", &TABSAdvFieldDef::Required));
  r.AddProperty(Published(u"Size", &TABSAdvFieldDef::Size));
}

// Members are copied one by one, so a new member of the class must be added here too, or every
// list copy made through CopyNow silently loses it.
void TABSAdvFieldDef::Assign(const TABSAdvFieldDef& Source) {
  if (&Source == this) return;
  Name = Source.Name;
  ObjectID = Source.ObjectID;
  DataType = Source.DataType;
  Required = Source.Required;
  Size = Source.Size;
  DefaultValue.Assign(Source.DefaultValue);
  MinValue.Assign(Source.MinValue);
  MaxValue.Assign(Source.MaxValue);
  AutoincIncrement = Source.AutoincIncrement;
  AutoincInitialValue = Source.AutoincInitialValue;
  AutoincMinValue = Source.AutoincMinValue;
  AutoincMaxValue = Source.AutoincMaxValue;
  AutoincCycled = Source.AutoincCycled;
  BLOBCompressionAlgorithm = Source.BLOBCompressionAlgorithm;
  BLOBCompressionMode = Source.BLOBCompressionMode;
  BLOBBlockSize = Source.BLOBBlockSize;
}

QD4_IMPLEMENT_CLASS(TABSAdvFieldDefs, TObject) {
  r.AddProperty(Published(u"Count", &TABSAdvFieldDefs::Count, nullptr));
}

TABSAdvFieldDef* TABSAdvFieldDefs::Items(int Index) const {
  // The caller may write through the returned pointer, so a list still owed a copy of this one
  // must get it first, with the old values.
  SettleAll();
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
  return FItems[size_t(Index)].get();
}

void TABSAdvFieldDefs::SetItems(int Index, TABSAdvFieldDef* Value) {
  SettleAll();
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
  // The list takes ownership of Value and frees the old item, so pointers to that item dangle
  // afterwards.
  FItems[size_t(Index)].reset(Value);
}

TABSAdvFieldDef* TABSAdvFieldDefs::AddFieldDef() {
  SettleAll();
  FItems.push_back(std::make_unique<TABSAdvFieldDef>());
  // Items are allocated singly, so this pointer survives later growth of the vector.
  return FItems.back().get();
}

TABSAdvFieldDef* TABSAdvFieldDefs::Add(const UnicodeString& Name, TABSAdvancedFieldType DataType, int32_t Size,
                                       bool Required, TABSCompressionAlgorithm BLOBCompressionAlgorithm,
                                       uint8_t BLOBCompressionMode) {
  // Names are not checked for duplicates. Settings without a parameter keep their defaults, such
  // as an AutoincIncrement of 1.
  TABSAdvFieldDef* d = AddFieldDef();
  d->Name = Name;
  d->DataType = DataType;
  d->Size = Size;
  d->Required = Required;
  d->BLOBCompressionAlgorithm = BLOBCompressionAlgorithm;
  d->BLOBCompressionMode = BLOBCompressionMode;
  return d;
}

void TABSAdvFieldDefs::DeleteFieldDef(const UnicodeString& FieldName) {
  SettleAll();
  for (auto it = FItems.begin(); it != FItems.end(); ++it)
    if (AnsiSameText((*it)->Name, FieldName)) {
      FItems.erase(it);
      // Leaves at once: erase has invalidated the iterator, and a later duplicate of the name
      // stays.
      return;
    }
  throw EABSException(ABSErr::FieldNotFoundDeleteFieldDef, {FieldName});
}

TABSAdvFieldDef* TABSAdvFieldDefs::Find(const UnicodeString& Name) const {
  SettleAll();
  // Only ASCII letters are folded: "ID" finds "id", but "É" does not find "é".
  const UnicodeString key = UpperCase(Name);
  for (const auto& d : FItems)
    if (UpperCase(d->Name) == key) return d.get();
  return nullptr;
}

void TABSAdvFieldDefs::Assign(const TABSAdvFieldDefs& Source) {
  if (&Source == this) return;
  // The order matters: a copy owed here is void, since new values replace it; then a list waiting
  // for this one's old items gets them before they are overwritten. Source is only read, so Settle
  // is enough for it.
  Drop();
  SettleAll();
  Source.Settle();
  CopyNow(Source);
}

void TABSAdvFieldDefs::CopyNow(const TABSAdvFieldDefs& Source) {
  // The definitions already there take the new values: a reopen copies the
  // same count again without making new objects.
  if (FItems.size() > Source.FItems.size()) FItems.resize(Source.FItems.size());
  // With 2 items here and 3 in Source, the first two are overwritten and AddFieldDef supplies the
  // third. Its SettleAll finds nothing to pay, because Pay clears both links before it calls
  // CopyNow.
  for (size_t i = 0; i < Source.FItems.size(); ++i)
    (i < FItems.size() ? FItems[i].get() : AddFieldDef())->Assign(*Source.FItems[i]);
}

QD4_IMPLEMENT_CLASS(TABSAdvIndexDef, TObject) {
  r.AddProperty(Published(u"Name", &TABSAdvIndexDef::Name));
  r.AddProperty(Published(u"Fields", &TABSAdvIndexDef::Fields));
  r.AddProperty(Published(u"DescFields", &TABSAdvIndexDef::DescFields));
  r.AddProperty(Published(u"CaseInsFields", &TABSAdvIndexDef::CaseInsFields));
  r.AddProperty(Published(u"Options", &TABSAdvIndexDef::Options, tkSet, u"TIndexOptions"));
  r.AddProperty(Published(u"Temporary", &TABSAdvIndexDef::Temporary));
  r.AddProperty(Published(u"MaxIndexedSizes", &TABSAdvIndexDef::MaxIndexedSizes));
}

void TABSAdvIndexDef::Assign(const TABSAdvIndexDef& Source) {
  Name = Source.Name;
  Fields = Source.Fields;
  DescFields = Source.DescFields;
  CaseInsFields = Source.CaseInsFields;
  Options = Source.Options;
  Temporary = Source.Temporary;
  MaxIndexedSizes = Source.MaxIndexedSizes;
}

QD4_IMPLEMENT_CLASS(TABSAdvIndexDefs, TObject) {
  r.AddProperty(Published(u"Count", &TABSAdvIndexDefs::Count, nullptr));
}

TABSAdvIndexDef* TABSAdvIndexDefs::Items(int Index) const {
  SettleAll();
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
  return FItems[size_t(Index)].get();
}

TABSAdvIndexDef* TABSAdvIndexDefs::AddIndexDef() {
  SettleAll();
  FItems.push_back(std::make_unique<TABSAdvIndexDef>());
  return FItems.back().get();
}

TABSAdvIndexDef* TABSAdvIndexDefs::Add(const UnicodeString& Name, const UnicodeString& Fields, TIndexOptions Options,
                                       bool Temporary, const UnicodeString& DescFields,
                                       const UnicodeString& CaseInsFields, const UnicodeString& MaxIndexedSizes) {
  TABSAdvIndexDef* d = AddIndexDef();
  d->Name = Name;
  d->Fields = Fields;
  d->Options = Options;
  d->Temporary = Temporary;
  d->DescFields = DescFields;
  d->CaseInsFields = CaseInsFields;
  d->MaxIndexedSizes = MaxIndexedSizes;
  return d;
}

void TABSAdvIndexDefs::DeleteIndexDef(const UnicodeString& IndexName) {
  SettleAll();
  for (auto it = FItems.begin(); it != FItems.end(); ++it)
    if (AnsiSameText((*it)->Name, IndexName)) {
      FItems.erase(it);
      return;
    }
  throw EABSException(ABSErr::IndexNotFoundDeleteIndexDef, {IndexName});
}

TABSAdvIndexDef* TABSAdvIndexDefs::Find(const UnicodeString& Name) const {
  SettleAll();
  for (const auto& d : FItems)
    if (AnsiSameText(d->Name, Name)) return d.get();
  return nullptr;
}

void TABSAdvIndexDefs::Update() {
  // A list made without a dataset leaves its definitions as they are.
  if (FDataSet) FDataSet->UpdateIndexDefs();
}

void TABSAdvIndexDefs::Assign(const TABSAdvIndexDefs& Source, bool SkipTemporaryIndexes) {
  if (&Source == this) return;
  Drop();
  SettleAll();
  Source.Settle();
  CopyNow(Source, SkipTemporaryIndexes);
}

// A copy made through Pay leaves SkipTemporaryIndexes at false, so temporary indexes come along.
void TABSAdvIndexDefs::CopyNow(const TABSAdvIndexDefs& Source, bool SkipTemporaryIndexes) {
  // As for fields: the definitions already there take the new values.
  size_t n = 0;
  // n counts the definitions kept, not those read: from A, TEMPORARY_INDEX_1, B with skipping on,
  // A goes to slot 0 and B to slot 1.
  for (const auto& s : Source.FItems) {
    // By the flag and by the prefix the engine names its own temporary
    // indexes with, never by a name that merely contains the word.
    if (SkipTemporaryIndexes && (s->Temporary || AnsiUpperCase(s->Name).rfind(u"TEMPORARY_INDEX_", 0) == 0)) continue;
    (n < FItems.size() ? FItems[n].get() : AddIndexDef())->Assign(*s);
    ++n;
  }
  // Cuts leftover items, possible only now that the number kept is known: 2 in that example.
  FItems.resize(n);
}

}  // namespace qd4
