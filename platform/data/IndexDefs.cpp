/*
 * Keeps the definitions of a dataset's indexes and finds the one that serves a given field list. A
 * definition stores its plain field list and its expression apart, and the ixExpression bit in its
 * options decides which of the two SetFields writes and Fields reads, so code that fills a
 * definition sets the options first. The lookup by fields runs Update beforehand, which has the
 * dataset bring the definitions up to date, and then searches them in collection order.
 */
#include "platform/data/IndexDefs.h"

#include "platform/classes/Published.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/Collation.h"

namespace qd4 {

using namespace dbconsts;

QD4_IMPLEMENT_CLASS(TIndexDef, TNamedItem) {
  r.AddProperty(Published(u"Fields", &TIndexDef::Fields, &TIndexDef::SetFields));
  r.AddProperty(Published(u"Expression", &TIndexDef::Expression, &TIndexDef::SetExpression));
  r.AddProperty(Published(u"DescFields", &TIndexDef::DescFields, &TIndexDef::SetDescFields));
  r.AddProperty(Published(u"CaseInsFields", &TIndexDef::CaseInsFields, &TIndexDef::SetCaseInsFields));
  r.AddProperty(Published(u"Options", &TIndexDef::Options, &TIndexDef::SetOptions, tkSet, u"TIndexOptions"));
  r.AddProperty(Published(u"Source", &TIndexDef::Source, &TIndexDef::SetSource));
  r.AddProperty(Published(u"GroupingLevel", &TIndexDef::GroupingLevel, &TIndexDef::SetGroupingLevel));
}

TIndexDef::TIndexDef(const UnicodeString& Name, const UnicodeString& Fields, TIndexOptions Options) {
  SetName(Name);
  // Goes before SetFields, which looks at ixExpression to choose the string it fills.
  FOptions = Options;
  SetFields(Fields);
}

void TIndexDef::SetFields(const UnicodeString& Value) {
  if (FOptions & ixExpression) FExpression = Value;
  else FFields = Value;
  Changed(false);
}

void TIndexDef::SetExpression(const UnicodeString& Value) {
  FExpression = Value;
  // An empty expression leaves the bit as it was, so clearing the text does not turn the index
  // back into a plain one.
  if (!Value.empty()) FOptions |= ixExpression;
  Changed(false);
}

void TIndexDef::SetDescFields(const UnicodeString& Value) {
  FDescFields = Value;
  Changed(false);
}

void TIndexDef::SetCaseInsFields(const UnicodeString& Value) {
  FCaseInsFields = Value;
  Changed(false);
}

void TIndexDef::SetOptions(TIndexOptions Value) {
  FOptions = Value;
  Changed(false);
}

void TIndexDef::Assign(const TPersistent* Source) {
  if (const auto* s = dynamic_cast<const TIndexDef*>(Source)) {
    if (auto* c = Collection()) c->BeginUpdate();
    SetName(s->Name());
    // The strings are copied member by member because SetFields would send the text to one of the
    // two according to the options still in place here.
    FFields = s->FFields;
    FExpression = s->FExpression;
    FDescFields = s->FDescFields;
    FCaseInsFields = s->FCaseInsFields;
    FSource = s->FSource;
    FOptions = s->FOptions;
    FGroupingLevel = s->FGroupingLevel;
    Changed(false);
    if (auto* c = Collection()) c->EndUpdate();
    return;
  }
  TNamedItem::Assign(Source);
}

QD4_IMPLEMENT_CLASS(TIndexDefs, TDefCollection) { r.AddProperty(Published(u"Count", &TIndexDefs::Count, nullptr)); }

TIndexDefs::TIndexDefs(TDataSet* ADataSet) : TDefCollection(ADataSet, ADataSet, TIndexDef::StaticClass()) {}

TIndexDef* TIndexDefs::Add(const UnicodeString& Name, const UnicodeString& Fields, TIndexOptions Options) {
  // Empty names are exempt from this check, so it does not stop several unnamed definitions.
  if (!Name.empty() && IndexOf(Name) >= 0) DatabaseErrorFmt(SDuplicateIndexName, {Name}, DataSet());
  BeginUpdate();
  TIndexDef* d = nullptr;
  try {
    d = AddIndexDef();
    d->SetName(Name);
    d->SetOptions(Options);
    d->SetFields(Fields);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  return d;
}

TIndexDef* TIndexDefs::Find(UnicodeStringView Name) const {
  auto* d = static_cast<TIndexDef*>(TDefCollection::Find(Name));
  if (!d) DatabaseErrorFmt(SIndexNotFound, {Name}, DataSet());
  return d;
}

TIndexDef* TIndexDefs::GetIndexForFields(const UnicodeString& Fields, bool CaseInsensitive) {
  Update();
  const size_t l = Fields.size();
  for (bool exact : {true, false}) {
    for (int i = 0; i < Count(); ++i) {
      TIndexDef* d = Items(i);
      if (d->Options() & (ixDescending | ixExpression)) continue;
      // Works one way only: without CaseInsensitive, an index marked ixCaseInsensitive can still
      // be returned.
      if (CaseInsensitive && !(d->Options() & ixCaseInsensitive)) continue;
      const UnicodeString& f = d->Fields();
      // The first pass wants the whole list, the second a prefix that ends at a name boundary:
      // "City" has length 4 and matches "City;Name", where f[4] is ";", but not "CityCode", where
      // f[4] is "C".
      if (exact) {
        if (AnsiSameText(Fields, f)) return d;
      } else if (f.size() >= l && AnsiSameText(Fields, UnicodeStringView(f).substr(0, l)) &&
                 (f.size() == l || f[l] == u';')) {
        return d;
      }
    }
  }
  return nullptr;
}

TIndexDef* TIndexDefs::FindIndexForFields(const UnicodeString& Fields) {
  TIndexDef* d = GetIndexForFields(Fields, false);
  if (!d) DatabaseErrorFmt(SNoIndexForFields, {Fields}, DataSet());
  return d;
}

void TIndexDefs::Update() {
  if (!DataSet()) return;
  UpdateDefs([this] { DataSet()->UpdateIndexDefs(); });
}

}  // namespace qd4
