/*
 * Forwards stream calls for one BLOB field to a stream that the dataset's cursor owns and may free
 * while this object lives on. The forwarding methods therefore fetch the pointer through
 * BLOBStream(), which drops it once it is stale. The constructor registers this object with the
 * dataset and the inner stream; the destructor undoes both and closes the field. Edits set the
 * inner stream's modified flag, which the destructor turns into a field change event.
 */
#include "db/components/ABSDataSetBLOBStream.h"

#include <algorithm>

#include "db/components/ABSDataSet.h"
#include "db/core/ABSBlobStream.h"
#include "db/core/ABSException.h"
#include "db/storage/records/ABSLocalBLOBStream.h"

namespace qd4 {

TABSBLOBStream::TABSBLOBStream(TField* Field, TBlobStreamMode Mode) : FField(Field) {
  FDataSet = dynamic_cast<TABSDataSet*>(Field->DataSet());
  if (!FDataSet) throw EInvalidCast(u"Invalid class typecast");
  if (Mode != bmRead && FDataSet->ReadOnly()) throw EABSException(ABSErr::DatasetIsInReadBLOBStream);
  // The caller's field object may differ from the one the dataset lists under that name; the
  // dataset's is preferred.
  TField* own = FDataSet->FindField(Field->FieldName());
  if (own) FField = own;
  FBLOBStream = FDataSet->GetInnerBlobStream(FField, Mode);
  FDataSet->AddBlobStream(this);
  if (!FBLOBStream) return;
  SetBlockSize(FBLOBStream->BlockSize());
  // Has to precede Truncate: BLOBStream() drops a local stream whose user is another object, and
  // the truncation would then do nothing.
  if (auto* l = dynamic_cast<TABSLocalBLOBStream*>(FBLOBStream)) l->SetUserBLOBStream(this);
  if (Mode == bmWrite) Truncate();
}

TABSStream* TABSBLOBStream::BLOBStream() {
  // The cursor frees its streams when a post or cancel writes them back:
  // the link holds only while the cursor still lists the stream as ours.
  if (!FBLOBStream || !FDataSet || !FDataSet->Handle()) return FBLOBStream = nullptr;
  const auto& list = FDataSet->Handle()->FBLOBStreams;
  if (std::find(list.begin(), list.end(), FBLOBStream) == list.end()) return FBLOBStream = nullptr;
  if (auto* l = dynamic_cast<TABSLocalBLOBStream*>(FBLOBStream); l && l->UserBLOBStream() != this)
    return FBLOBStream = nullptr;
  return FBLOBStream;
}

TABSBLOBStream::~TABSBLOBStream() {
  if (!FDataSet) return;
  FDataSet->RemoveBlobStream(this);
  TABSStream* inner = BLOBStream();
  if (!inner) return;
  // Read before CloseBlob, because the inner stream may not outlive that call.
  const bool modified = inner->Modified();
  if (auto* l = dynamic_cast<TABSLocalBLOBStream*>(inner)) l->SetUserBLOBStream(nullptr);
  try {
    FDataSet->CloseBlob(FField);
    if (modified) FDataSet->DataEvent(deFieldChange, intptr_t(FField));
  } catch (...) {
    // A destructor may not raise: the application's handler hears of it.
    FDataSet->InternalHandleException();
  }
}

int64_t TABSBLOBStream::Read(void* Buffer, int64_t Count) {
  TABSStream* s = BLOBStream();
  return s ? s->Read(Buffer, Count) : 0;
}

int64_t TABSBLOBStream::Write(const void* Buffer, int64_t Count) {
  TABSStream* s = BLOBStream();
  if (!s) return 0;
  const int64_t n = s->Write(Buffer, Count);
  if (Count > 0) s->SetModified(true);
  return n;
}

int64_t TABSBLOBStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  TABSStream* s = BLOBStream();
  return s ? s->Seek(Offset, Origin) : 0;
}

int64_t TABSBLOBStream::Size() {
  TABSStream* s = BLOBStream();
  return s ? s->Size() : 0;
}

void TABSBLOBStream::SetSize(int64_t NewSize) {
  TABSStream* s = BLOBStream();
  if (!s) return;
  s->SetSize(NewSize);
  // A size the inner stream did not take leaves the flag alone: Truncate at position 40 of 100
  // bytes marks a change once Size() answers 40.
  if (s->Size() == NewSize) s->SetModified(true);
}

void TABSBLOBStream::Truncate() { SetSize(Position()); }

int64_t TABSBLOBStream::CompressedSize() {
  auto* l = dynamic_cast<TABSLocalBLOBStream*>(BLOBStream());
  if (!l) return 0;
  if (auto* c = dynamic_cast<TABSCompressedBLOBStream*>(l->TemporaryStream())) return c->CompressedSize();
  return 0;
}

}  // namespace qd4
