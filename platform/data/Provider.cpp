/*
 * Builds a client dataset's data packet by copying the records of another dataset.
 * TDataSetProvider::Data fills a temporary TClientDataSet and returns its packet, while two scope
 * guards put the source back as it was found. The provider does not own its dataset; free
 * notifications tell it when the pointer must be dropped.
 */
#include "platform/data/Provider.h"

#include "platform/classes/Published.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DatabaseError.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TCustomProvider, TComponent) {}

Variant TCustomProvider::Data() {
  DatabaseError(dbconsts::SNoDataProvider, this);
  return Variant();
}

QD4_IMPLEMENT_CLASS(TBaseProvider, TCustomProvider) {}

QD4_IMPLEMENT_CLASS(TDataSetProvider, TBaseProvider) {
  r.AddProperty(Published(u"DataSet", &TDataSetProvider::DataSet, &TDataSetProvider::SetDataSet));
}

void TDataSetProvider::SetDataSet(TDataSet* Value) {
  if (FDataSet == Value) return;
  // The old dataset's notification is withdrawn before the new one is requested, so only the
  // current dataset is watched.
  if (FDataSet) FDataSet->RemoveFreeNotification(this);
  FDataSet = Value;
  if (Value) Value->FreeNotification(this);
}

void TDataSetProvider::Notification(TComponent* AComponent, TOperation Operation) {
  TBaseProvider::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FDataSet) FDataSet = nullptr;
}

namespace {

// Closes a dataset opened for the packet, on every path.
struct TOpened {
  TDataSet* DataSet;
  bool Was;
  // Was is recorded before Open runs, so the destructor closes only what this guard opened.
  explicit TOpened(TDataSet* d) : DataSet(d), Was(d->Active()) {
    if (!Was) d->Open();
  }
  ~TOpened() {
    if (!Was) DataSet->Close();
  }
};

// The position and controls of an open dataset, given back on every path.
struct TKeptPlace {
  TDataSet* DataSet;
  TBookmark Place;
  explicit TKeptPlace(TDataSet* d) : DataSet(d), Place(d->BookmarkAvailable() ? d->GetBookmark() : TBookmark()) {
    d->DisableControls();
  }
  ~TKeptPlace() {
    // An exception must not leave a destructor, and EnableControls has to run to balance
    // DisableControls even if the move fails.
    try {
      if (!Place.empty() && DataSet->BookmarkValid(Place)) DataSet->GotoBookmark(Place);
    } catch (...) {
    }
    DataSet->EnableControls();
  }
};

}  // namespace

Variant TDataSetProvider::Data() {
  if (!FDataSet) DatabaseError(dbconsts::SNoDataProvider, this);
  TOpened opened(FDataSet);
  // Declared after opened and so destroyed first: the place is restored while the dataset is still
  // open.
  TKeptPlace kept(FDataSet);
  std::vector<TField*> source;
  TClientDataSet packet;
  for (int i = 0; i < FDataSet->Fields()->Count(); ++i) {
    TField* f = FDataSet->Fields()->Fields(i);
    if (f->FieldKind() != fkData) continue;
    // source and the packet's field definitions grow together, so one index serves both in the
    // copy loop.
    source.push_back(f);
    packet.FieldDefs()->Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
  }
  packet.CreateDataSet();
  for (FDataSet->First(); !FDataSet->Eof(); FDataSet->Next()) {
    packet.Append();
    for (size_t i = 0; i < source.size(); ++i) packet.Fields()->Fields(int(i))->SetAsVariant(source[i]->AsVariant());
    packet.Post();
  }
  return packet.Data();
}

}  // namespace qd4
