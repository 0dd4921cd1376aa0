/*
 * Keeps the column descriptions of a dataset and makes field objects from them. Definitions come
 * in through Add, or through Update, which has the dataset run InitFieldDefs; the setters here
 * store a value and report it with Changed(false). CreateField looks up the field class for the
 * type, copies the description onto a new object and joins it to the dataset last, so the dataset
 * receives a field that is already set up. A type has to be set before its size and precision,
 * since setting the type resets both.
 */
#include "platform/data/FieldDefs.h"

#include "platform/classes/Published.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/FieldClasses.h"

namespace qd4 {

using namespace dbconsts;

QD4_IMPLEMENT_CLASS(TFieldDef, TNamedItem) {
  r.AddProperty(Published(u"DataType", &TFieldDef::DataType, &TFieldDef::SetDataType, tkEnumeration, u"TFieldType"));
  r.AddProperty(Published(u"Size", &TFieldDef::Size, &TFieldDef::SetSize));
  r.AddProperty(Published(u"Precision", &TFieldDef::Precision, &TFieldDef::SetPrecision));
  r.AddProperty(
      Published(u"Attributes", &TFieldDef::Attributes, &TFieldDef::SetAttributes, tkSet, u"TFieldAttributes"));
  r.AddProperty(Published(u"Required", &TFieldDef::Required, &TFieldDef::SetRequired));
  // Has no setter here because the number may be computed from the position in the collection.
  r.AddProperty(Published(u"FieldNo", &TFieldDef::FieldNo, nullptr));
  r.AddProperty(Published(u"InternalCalcField", &TFieldDef::InternalCalcField, &TFieldDef::SetInternalCalcField));
}

void TFieldDef::SetDataType(TFieldType Value) {
  FDataType = Value;
  switch (Value) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
    case ftVarBytes: FSize = 20; break;
    case ftBytes: FSize = 16; break;
    case ftBCD:
    case ftFMTBcd: FSize = 4; break;
    case ftGuid: FSize = 38; break;
    default: FSize = 0;
  }
  // A precision given for the former type does not carry over; callers set it again after the
  // type.
  FPrecision = 0;
  Changed(false);
}

void TFieldDef::SetSize(int Value) {
  FSize = Value;
  Changed(false);
}

void TFieldDef::SetPrecision(int Value) {
  FPrecision = Value;
  Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes Value) {
  FAttributes = Value;
  Changed(false);
}

// Required is just one bit of the attributes, so the others survive: 2 (read-only) becomes 6 when
// set and 2 again when cleared.
void TFieldDef::SetRequired(bool Value) { SetAttributes(Value ? FAttributes | faRequired : FAttributes & ~faRequired); }

TClass TFieldDef::FieldClass() const { return DefaultFieldClass(FDataType); }

TField* TFieldDef::CreateField(TComponent* Owner) {
  // The class record answers without a dynamic_cast (a fifth of a default field's making).
  TCollection* owner = Collection();
  // A definition in no collection, or in one that is not a TDefCollection, makes a field without a
  // dataset.
  auto* coll = owner && owner->Is<TDefCollection>() ? static_cast<TDefCollection*>(owner) : nullptr;
  return CreateField(Owner, coll ? coll->DataSet() : nullptr, false);
}

TField* TFieldDef::CreateField(TComponent* Owner, TDataSet* ds, bool NameFree) {
  TClass c = FieldClass();
  if (!c) DatabaseErrorFmt(SUnknownFieldType, {Name()});
  auto* f = static_cast<TField*>(c->Create(Owner));
  // The field classes of the types override no Notification, and each
  // class record of a type makes an object of exactly that class.
  f->FPlainNotification = true;
  f->UpdateIgnoresNotifications();
  try {
    f->SetFieldType(FDataType);
    // The call is skipped when both sizes are 0. A definition of size 0 still overrides a field
    // class that starts with another size, and a GUID is given 38 whatever the definition says.
    if (FSize != 0 || f->Size() != 0) f->SetSize(FDataType == ftGuid ? 38 : FSize);
    // A field of no dataset takes its name as is (SetFieldName's checks are
    // against the dataset's list and the display label, both empty here).
    if (!f->FDataSet && f->FDisplayLabel.empty()) f->FFieldName = Name();
    else f->SetFieldName(Name());
    f->SetRequired(Required());
    if (FAttributes & faReadonly) f->SetReadOnly(true);
    // Precision 0 means none was given and leaves the field's own default; classes other than
    // these two ignore a precision.
    if (FPrecision > 0) {
      if (auto* bcd = dynamic_cast<TBCDField*>(f)) bcd->SetPrecision(FPrecision);
      if (auto* flt = dynamic_cast<TFloatField*>(f)) flt->SetPrecision(FPrecision);
    }
    if (FInternalCalcField) f->SetFieldKind(fkInternalCalc);
    if (ds && NameFree && !f->FFieldName.empty()) f->JoinDataSet(ds);
    else if (ds) f->SetDataSet(ds);
  } catch (...) {
    // The caller never receives a field that failed halfway, so it is freed here before the error
    // goes on.
    f->Free();
    throw;
  }
  return f;
}

void TFieldDef::Assign(const TPersistent* Source) {
  if (const auto* s = dynamic_cast<const TFieldDef*>(Source)) {
    if (auto* c = Collection()) c->BeginUpdate();
    SetName(s->Name());
    // The members are written directly because SetDataType would put default sizes in place; one
    // Changed then covers the whole copy.
    FDataType = s->FDataType;
    FSize = s->FSize;
    FPrecision = s->FPrecision;
    FAttributes = s->FAttributes;
    FInternalCalcField = s->FInternalCalcField;
    Changed(false);
    if (auto* c = Collection()) c->EndUpdate();
    return;
  }
  TNamedItem::Assign(Source);
}

QD4_IMPLEMENT_CLASS(TFieldDefs, TDefCollection) { r.AddProperty(Published(u"Count", &TFieldDefs::Count, nullptr)); }

TFieldDefs::TFieldDefs(TDataSet* ADataSet) : TDefCollection(ADataSet, ADataSet, TFieldDef::StaticClass()) {}

TFieldDef* TFieldDefs::Add(const UnicodeString& Name, TFieldType DataType, int Size, bool Required) {
  if (Name.empty()) DatabaseError(SFieldNameMissing, DataSet());
  if (IndexOf(Name) >= 0) DatabaseErrorFmt(SDuplicateFieldName, {Name}, DataSet());
  BeginUpdate();
  TFieldDef* d = nullptr;
  try {
    d = AddFieldDef();
    d->SetName(Name);
    d->SetDataType(DataType);
    // Size 0 keeps the default that SetDataType has just set: an ftString gets 20 without a size
    // and 50 when 50 is passed.
    if (Size != 0) d->SetSize(Size);
    d->SetRequired(Required);
  } catch (...) {
    // Closes the update begun above on the failing path too, so that the two calls stay paired.
    EndUpdate();
    throw;
  }
  EndUpdate();
  return d;
}

TFieldDef* TFieldDefs::Find(UnicodeStringView Name) const {
  auto* d = static_cast<TFieldDef*>(TDefCollection::Find(Name));
  if (!d) DatabaseErrorFmt(SFieldNotFound, {Name}, DataSet());
  return d;
}

void TFieldDefs::Update() {
  if (!DataSet()) return;
  UpdateDefs([this] { DataSet()->InitFieldDefs(); });
}

}  // namespace qd4
