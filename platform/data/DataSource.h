// TDataSource, TDataLink and the master and detail links: how controls and
// detail datasets follow a dataset.
//
// A dataset sends its data events to its data sources; a source passes them
// to its links (those with one buffer first, then the others) and raises
// OnDataChange (field changes, record changes, scrolls, layout changes),
// OnUpdateData (before a post) and OnStateChange.  A link turns the events
// into its virtual calls: ActiveChanged, EditingChanged, RecordChanged,
// DataSetChanged, DataSetScrolled, LayoutChanged, UpdateData, CheckBrowseMode.
#pragma once

#include <vector>

#include "platform/data/DataSet.h"

namespace qd4 {

using TDataChangeEvent = TEvent<void(TObject* Sender, TField* Field)>;

class TDataSource : public TComponent {
  QD4_DECLARE_CLASS(TDataSource, TComponent)

 public:
  explicit TDataSource(TComponent* AOwner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const { return FDataSet; }
  // A dataset that has this source as its master (directly or through other
  // masters) raises "Circular datalinks are not allowed".
  void SetDataSet(TDataSet* ADataSet);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  bool AutoEdit() const { return FAutoEdit; }
  void SetAutoEdit(bool Value) { FAutoEdit = Value; }
  // The dataset's state while enabled, else dsInactive.
  TDataSetState State() const { return FState; }
  // Puts the dataset into edit state when AutoEdit and it is browsing.
  void Edit();
  // True when this source is DataSet's master, directly or through others.
  bool IsLinkedTo(const TDataSet* DataSet) const;

  const TNotifyEvent& OnStateChange() const { return FOnStateChange; }
  void SetOnStateChange(TNotifyEvent Event) { FOnStateChange = std::move(Event); }
  const TDataChangeEvent& OnDataChange() const { return FOnDataChange; }
  void SetOnDataChange(TDataChangeEvent Event) { FOnDataChange = std::move(Event); }
  const TNotifyEvent& OnUpdateData() const { return FOnUpdateData; }
  void SetOnUpdateData(TNotifyEvent Event) { FOnUpdateData = std::move(Event); }

  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent Event, intptr_t Info);
  void NotifyDataLinks(TDataEvent Event, intptr_t Info);
  void UpdateState();
  void SetState(TDataSetState Value);
  void AddDataLink(TDataLink* DataLink);
  void RemoveDataLink(TDataLink* DataLink);

  TDataSet* FDataSet = nullptr;
  std::vector<TDataLink*> FDataLinks;
  bool FEnabled = true;
  bool FAutoEdit = true;
  TDataSetState FState = dsInactive;
  TNotifyEvent FOnStateChange;
  TDataChangeEvent FOnDataChange;
  TNotifyEvent FOnUpdateData;
};

class TDataLink : public TPersistent {
  QD4_DECLARE_CLASS(TDataLink, TPersistent)

 public:
  TDataLink() = default;
  ~TDataLink() override;

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* ADataSource);
  TDataSet* DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }
  bool Active() const { return FActive; }
  bool Editing() const { return FEditing; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // Records the link shows; the dataset keeps at least as many buffers.
  int BufferCount() const { return FBufferCount; }
  void SetBufferCount(int Value);
  // The link's current record among its buffers, and how many it holds.
  int ActiveRecord() const;
  void SetActiveRecord(int Value);
  int RecordCount() const;
  bool Bof() const { return DataSet()->Bof(); }
  bool Eof() const { return DataSet()->Eof(); }
  // Puts the dataset into edit state (unless read-only); answers Editing.
  bool Edit();
  // Writes the controls' values back (UpdateData), once at a time.
  void UpdateRecord();
  int MoveBy(int Distance) { return DataSet()->MoveBy(Distance); }

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField**) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField*) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSet;
  friend class TDataSource;
  void DataEvent(TDataEvent Event, intptr_t Info);
  void UpdateState();
  void UpdateRange();
  void SetActive(bool Value);
  void SetEditing(bool Value);

  TDataSource* FDataSource = nullptr;
  TDataLink* FNext = nullptr;
  int FBufferCount = 1;
  int FFirstRecord = 0;
  bool FReadOnly = false;
  bool FActive = false;
  bool FEditing = false;
  bool FUpdating = false;
};

// A link whose dataset is a detail of the source's dataset.
class TDetailDataLink : public TDataLink {
  QD4_DECLARE_CLASS(TDetailDataLink, TDataLink)

 public:
  virtual TDataSet* DetailDataSet() const { return nullptr; }
};

// The link of a detail dataset to its master: the master fields (named in
// FieldNames, ";"-separated) and two events.  OnMasterChange runs when the
// link becomes active with fields, when the master scrolls, and when one of
// the master fields changes; OnMasterDisable when the link goes inactive or
// has no fields.  Both only while the detail dataset is active.
class TMasterDataLink : public TDetailDataLink {
  QD4_DECLARE_CLASS(TMasterDataLink, TDetailDataLink)

 public:
  explicit TMasterDataLink(TDataSet* ADataSet = nullptr) : FDataSet(ADataSet) {}

  TDataSet* DetailDataSet() const override { return FDataSet; }
  const UnicodeString& FieldNames() const { return FFieldNames; }
  void SetFieldNames(const UnicodeString& Value);
  const std::vector<TField*>& Fields() const { return FFields; }
  const TNotifyEvent& OnMasterChange() const { return FOnMasterChange; }
  void SetOnMasterChange(TNotifyEvent Event) { FOnMasterChange = std::move(Event); }
  const TNotifyEvent& OnMasterDisable() const { return FOnMasterDisable; }
  void SetOnMasterDisable(TNotifyEvent Event) { FOnMasterDisable = std::move(Event); }

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* Field) override;

 private:
  TDataSet* FDataSet;
  UnicodeString FFieldNames;
  std::vector<TField*> FFields;
  TNotifyEvent FOnMasterChange;
  TNotifyEvent FOnMasterDisable;
};

}  // namespace qd4
