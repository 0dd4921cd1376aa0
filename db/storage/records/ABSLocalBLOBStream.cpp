/*
 * Forwards stream calls to the temporary stream it owns, after refusing writes and size changes in
 * bomRead mode. Position and size are those of that stream, so a seek made directly on it also
 * shows here. The other open modes are not told apart.
 */
#include "db/storage/records/ABSLocalBLOBStream.h"

#include "db/core/ABSBlobStream.h"
#include "db/core/ABSException.h"

namespace qd4 {

TABSLocalBLOBStream::TABSLocalBLOBStream(TABSStream* TemporaryStream, TABSCursor* Cursor, TABSBLOBOpenMode OpenMode,
                                         int32_t FieldNo)
    : FOpenMode(OpenMode), FTemporaryStream(TemporaryStream), FFieldNo(FieldNo), FCursor(Cursor) {}

TABSLocalBLOBStream::~TABSLocalBLOBStream() {
  if (auto* c = dynamic_cast<TABSCompressedBLOBStream*>(FTemporaryStream)) {
    // The pointer must be fetched before the wrapper is deleted; the stream beneath goes last, so
    // it still exists while the wrapper's destructor runs.
    TStream* beneath = c->CompressedStream();
    delete FTemporaryStream;
    delete beneath;
  } else {
    delete FTemporaryStream;
  }
}

int64_t TABSLocalBLOBStream::Read(void* Buffer, int64_t Count) { return FTemporaryStream->Read(Buffer, Count); }

int64_t TABSLocalBLOBStream::Write(const void* Buffer, int64_t Count) {
  if (FOpenMode == bomRead) throw EABSException(ABSErr::CannotWriteToReadLocalBLOBStreamWrite2);
  return FTemporaryStream->Write(Buffer, Count);
}

int64_t TABSLocalBLOBStream::Seek(int64_t Offset, TSeekOrigin Origin) { return FTemporaryStream->Seek(Offset, Origin); }

int64_t TABSLocalBLOBStream::Size() { return FTemporaryStream->Size(); }

void TABSLocalBLOBStream::SetSize(int64_t NewSize) {
  if (FOpenMode == bomRead) throw EABSException(ABSErr::CannotWriteToReadSetSize);
  FTemporaryStream->SetSize(NewSize);
}

}  // namespace qd4
