/*
 * Carries state and events from a dataset to the links that display or follow it. A TDataSource
 * caches the dataset's state in FState, reports it as inactive while disabled, and passes events
 * to its TDataLinks before its own handlers. Each link derives its active and editing flags from
 * the source and keeps a window of records over the dataset's buffers, shifted so the active
 * record stays inside. TMasterDataLink turns the same events into master-change or master-disable
 * calls for a detail dataset.
 */
#include "platform/data/DataSource.h"

#include <algorithm>

#include "platform/classes/Published.h"
#include "platform/data/DBConsts.h"

namespace qd4 {

using namespace dbconsts;

// --- TDataSource ---

QD4_IMPLEMENT_CLASS(TDataSource, TComponent) {
  r.AddProperty(Published(u"DataSet", &TDataSource::DataSet, &TDataSource::SetDataSet));
  r.AddProperty(Published(u"Enabled", &TDataSource::Enabled, &TDataSource::SetEnabled));
  r.AddProperty(Published(u"AutoEdit", &TDataSource::AutoEdit, &TDataSource::SetAutoEdit));
  r.AddProperty(Published(u"State", &TDataSource::State, nullptr, tkEnumeration, u"TDataSetState"));
  r.AddEvent(EventProperty(u"OnStateChange", u"TNotifyEvent", &TDataSource::FOnStateChange));
  r.AddEvent(EventProperty(u"OnDataChange", u"TDataChangeEvent", &TDataSource::FOnDataChange));
  r.AddEvent(EventProperty(u"OnUpdateData", u"TNotifyEvent", &TDataSource::FOnUpdateData));
}

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource() {
  Destroying();
  FOnStateChange.Clear();
  FOnDataChange.Clear();
  // Detaching the dataset first turns the links inactive while they are still attached. Each
  // SetDataSource(nullptr) then erases its link from FDataLinks, which is what ends the loop.
  SetDataSet(nullptr);
  while (!FDataLinks.empty()) FDataLinks.back()->SetDataSource(nullptr);
}

// Walks from the dataset to the source it takes its master from, then to that source's dataset,
// and so on. A chain still unfinished after 1024 steps counts as linked.
bool TDataSource::IsLinkedTo(const TDataSet* DataSet) const {
  // Bounded: a chain of masters is short, and a loop must not hang the check.
  for (int depth = 0; DataSet && depth < 1024; ++depth) {
    const TDataSource* s = DataSet->GetDataSource();
    if (!s) return false;
    if (s == this) return true;
    DataSet = s->DataSet();
  }
  return DataSet != nullptr;
}

void TDataSource::SetDataSet(TDataSet* ADataSet) {
  if (ADataSet == FDataSet) return;
  // Tested before anything is changed, so a refused dataset leaves the old connection in place.
  if (ADataSet && IsLinkedTo(ADataSet)) DatabaseError(SCircularDataLink, this);
  if (FDataSet) {
    FDataSet->RemoveFreeNotification(this);
    FDataSet->RemoveDataSource(this);
  }
  FDataSet = ADataSet;
  if (ADataSet) {
    ADataSet->FreeNotification(this);
    ADataSet->AddDataSource(this);
  }
  UpdateState();
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FDataSet) SetDataSet(nullptr);
}

void TDataSource::SetEnabled(bool Value) {
  FEnabled = Value;
  UpdateState();
}

void TDataSource::Edit() {
  // No null check is needed: without a dataset UpdateState yields dsInactive, not dsBrowse.
  if (FAutoEdit && FState == dsBrowse) FDataSet->Edit();
}

void TDataSource::UpdateState() { SetState(FEnabled && FDataSet ? FDataSet->State() : dsInactive); }

void TDataSource::SetState(TDataSetState Value) {
  if (FState == Value) return;
  const TDataSetState prior = FState;
  // Stored before the links are notified, because they read State() back from here.
  FState = Value;
  NotifyDataLinks(deUpdateState, 0);
  if (InState(csDestroying)) return;
  FOnStateChange(this);
  // Leaving the inactive state also counts as new data: dsInactive to dsBrowse fires both
  // handlers, dsBrowse to dsEdit only OnStateChange.
  if (prior == dsInactive) FOnDataChange(this, nullptr);
}

void TDataSource::NotifyDataLinks(TDataEvent Event, intptr_t Info) {
  // Links with one buffer first, then the grids; a link may leave meanwhile.
  const std::vector<TDataLink*> links = FDataLinks;
  // Looks the pointer up in the current list before it is dereferenced, since a link that left
  // during an earlier call may already be freed.
  auto live = [this](TDataLink* l) { return std::find(FDataLinks.begin(), FDataLinks.end(), l) != FDataLinks.end(); };
  for (auto it = links.rbegin(); it != links.rend(); ++it)
    if (live(*it) && (*it)->FBufferCount == 1) (*it)->DataEvent(Event, Info);
  for (auto it = links.rbegin(); it != links.rend(); ++it)
    if (live(*it) && (*it)->FBufferCount > 1) (*it)->DataEvent(Event, Info);
}

void TDataSource::DataEvent(TDataEvent Event, intptr_t Info) {
  if (Event == deUpdateState) {
    UpdateState();
    return;
  }
  // State events are handled above this test; otherwise an inactive source could not become active
  // again.
  if (FState == dsInactive) return;
  NotifyDataLinks(Event, Info);
  switch (Event) {
    case deFieldChange: FOnDataChange(this, reinterpret_cast<TField*>(Info)); break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: FOnDataChange(this, nullptr); break;
    case deUpdateRecord: FOnUpdateData(this); break;
    default: break;
  }
}

void TDataSource::AddDataLink(TDataLink* DataLink) {
  FDataLinks.push_back(DataLink);
  DataLink->FDataSource = this;
  if (FDataSet) FDataSet->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* DataLink) {
  DataLink->FDataSource = nullptr;
  auto it = std::find(FDataLinks.begin(), FDataLinks.end(), DataLink);
  if (it != FDataLinks.end()) FDataLinks.erase(it);
  if (FDataSet) FDataSet->UpdateBufferCount();
}

// --- TDataLink ---

QD4_IMPLEMENT_CLASS(TDataLink, TPersistent) {}

TDataLink::~TDataLink() {
  // The flags are set directly, as virtual calls from a base destructor no longer reach the
  // derived overrides.
  FActive = false;
  FEditing = false;
  if (FDataSource) FDataSource->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* ADataSource) {
  if (ADataSource == FDataSource) return;
  if (FDataSource) FDataSource->RemoveDataLink(this);
  if (ADataSource) ADataSource->AddDataLink(this);
  UpdateState();
}

void TDataLink::SetReadOnly(bool Value) {
  if (FReadOnly == Value) return;
  FReadOnly = Value;
  UpdateState();
}

void TDataLink::SetBufferCount(int Value) {
  Value = std::max(Value, 1);
  if (FBufferCount == Value) return;
  FBufferCount = Value;
  if (FActive) {
    // Fitted before and after the dataset adjusts its buffers, since UpdateRange depends on the
    // dataset's buffer count and active index.
    UpdateRange();
    DataSet()->UpdateBufferCount();
    UpdateRange();
  }
}

// Position within this link's window: with the dataset at buffer 7 and the window starting at 5,
// the result is 2.
int TDataLink::ActiveRecord() const {
  if (!FActive || FDataSource->State() == dsSetKey) return 0;
  return DataSet()->FActiveRecord - FFirstRecord;
}

void TDataLink::SetActiveRecord(int Value) {
  if (FDataSource->State() != dsSetKey) DataSet()->FActiveRecord = Value + FFirstRecord;
}

int TDataLink::RecordCount() const {
  if (!FActive) return 0;
  if (FDataSource->State() == dsSetKey) return 1;
  // Near the end the window may be partly filled: 10 records, first 7 and a window of 5 give 3.
  int r = DataSet()->FRecordCount - FFirstRecord;
  return std::min(r, FBufferCount);
}

bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource) FDataSource->Edit();
  // The answer is the link's own flag, which changes when the dataset's new state comes back
  // through UpdateState. A read-only link therefore gets false.
  return FEditing;
}

void TDataLink::UpdateRecord() {
  // While set, DataEvent skips RecordChanged, so field changes made by UpdateData do not come back
  // to this link. It must be reset on an exception too, or later changes would stay ignored.
  FUpdating = true;
  try {
    UpdateData();
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

void TDataLink::UpdateState() {
  SetActive(FDataSource && FDataSource->State() != dsInactive);
  SetEditing(FDataSource && IsEditMode(FDataSource->State()) && !FReadOnly);
}

void TDataLink::SetActive(bool Value) {
  if (FActive == Value) return;
  FActive = Value;
  // The window is placed before ActiveChanged runs, so overrides see a valid ActiveRecord.
  if (Value) UpdateRange();
  else FFirstRecord = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool Value) {
  if (FEditing == Value) return;
  FEditing = Value;
  EditingChanged();
}

// Moves the window no further than needed. With active record 7, 10 dataset buffers and a window
// of 5, min is 3 and max is 5: a first record of 0 becomes 3, 4 stays, 6 becomes 5.
void TDataLink::UpdateRange() {
  const TDataSet* ds = DataSet();
  int min = std::max(ds->FActiveRecord - FBufferCount + 1, 0);
  int max = std::max(ds->FBufferCount - FBufferCount, 0);
  max = std::min(max, ds->FActiveRecord);
  if (FFirstRecord < min) FFirstRecord = min;
  if (FFirstRecord > max) FFirstRecord = max;
}

void TDataLink::DataEvent(TDataEvent Event, intptr_t Info) {
  if (Event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!FActive) return;
  switch (Event) {
    case deFieldChange:
    case deRecordChange:
      if (!FUpdating) RecordChanged(reinterpret_cast<TField*>(Info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      int count = 0;
      if (FDataSource->State() != dsSetKey) {
        const int first = FFirstRecord;
        UpdateRange();
        // Negative when the window moved towards later buffers: from 0 to 3 gives -3.
        count = first - FFirstRecord;
      } else {
        FFirstRecord = 0;
      }
      if (Event == deDataSetChange) DataSetChanged();
      else if (Event == deDataSetScroll) DataSetScrolled(count);
      else LayoutChanged();
      break;
    }
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case deFocusControl: FocusControl(reinterpret_cast<TField**>(Info)); break;
    // The dataset opened or closed while its controls were disabled.
    case deDisabledStateChange:
      if (Info) UpdateState();
      else SetActive(false);
      break;
    default: break;
  }
}

// --- detail and master links ---

QD4_IMPLEMENT_CLASS(TDetailDataLink, TDataLink) {}

QD4_IMPLEMENT_CLASS(TMasterDataLink, TDetailDataLink) {}

void TMasterDataLink::SetFieldNames(const UnicodeString& Value) {
  if (FFieldNames == Value) return;
  FFieldNames = Value;
  ActiveChanged();
}

// DataSet() is the master here and FDataSet the detail. The field list is rebuilt each time, and a
// failed lookup leaves it empty. An active master without fields is reported as disabled.
void TMasterDataLink::ActiveChanged() {
  FFields.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(FFields, FFieldNames);
    } catch (...) {
      FFields.clear();
      throw;
    }
  }
  if (FDataSet && FDataSet->Active() && !FDataSet->InState(csDestroying)) {
    if (Active() && !FFields.empty()) FOnMasterChange(this);
    else FOnMasterDisable(this);
  }
}

void TMasterDataLink::CheckBrowseMode() {
  // Extends the master's check to the detail dataset, so its pending edits are dealt with too.
  if (FDataSet && FDataSet->Active()) FDataSet->CheckBrowseMode();
}

// A null Field stands for the whole record and always matches; a single field matters only if it
// is one of the master fields.
void TMasterDataLink::RecordChanged(TField* Field) {
  if (DataSource()->State() != dsSetKey && FDataSet && FDataSet->Active() && !FFields.empty() &&
      (!Field || std::find(FFields.begin(), FFields.end(), Field) != FFields.end()))
    FOnMasterChange(this);
}

}  // namespace qd4
