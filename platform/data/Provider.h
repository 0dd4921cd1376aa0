// The providers: components that hand a client dataset its data packet.
// TCustomProvider and TBaseProvider are the bases; TDataSetProvider takes
// the packet from another dataset.  A client dataset whose ProviderName
// names a provider of its owner takes the provider's packet when it opens
// without data.
#pragma once

#include "platform/classes/Component.h"
#include "platform/rtl/Variant.h"

namespace qd4 {

class TDataSet;

class TCustomProvider : public TComponent {
  QD4_DECLARE_CLASS(TCustomProvider, TComponent)

 public:
  explicit TCustomProvider(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
  // The data packet of every record, as TCustomClientDataSet::Data gives
  // it.  A provider without a source raises "Missing data provider or data
  // packet".
  virtual Variant Data();
};

class TBaseProvider : public TCustomProvider {
  QD4_DECLARE_CLASS(TBaseProvider, TCustomProvider)

 public:
  explicit TBaseProvider(TComponent* AOwner = nullptr) : TCustomProvider(AOwner) {}
};

class TDataSetProvider : public TBaseProvider {
  QD4_DECLARE_CLASS(TDataSetProvider, TBaseProvider)

 public:
  explicit TDataSetProvider(TComponent* AOwner = nullptr) : TBaseProvider(AOwner) {}

  TDataSet* DataSet() const { return FDataSet; }
  // Freeing the dataset unbinds it.
  void SetDataSet(TDataSet* Value);

  // The data fields of DataSet and all its records from the first, in its
  // order.  A closed dataset is opened for it and closed again; an open one
  // keeps its current record.  A field type the packet cannot carry raises.
  Variant Data() override;

  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TDataSet* FDataSet = nullptr;
};

}  // namespace qd4
