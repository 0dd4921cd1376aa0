// The client dataset's packet loader as a fuzz entry point: any byte string
// is loaded as a data packet; what loaded is walked through its fields and
// saved again, and the saved packet must load to the same bytes.  The
// dataset errors are expected answers; anything else (a crash, another
// exception, a second save that differs) is a fault.  Shared by the
// libFuzzer program and the bounded replay in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/data/ClientDataSet.h"

namespace qd4 {

// True when the bytes loaded as a packet.
inline bool FuzzPacketLoad(const uint8_t* Data, size_t Size) {
  // A hostile packet may ask for this much and no more.
  struct TLimit {
    int64_t Saved = TCustomClientDataSet::MemoryLimit();
    TLimit() { TCustomClientDataSet::SetMemoryLimit(int64_t(64) << 20); }
    ~TLimit() { TCustomClientDataSet::SetMemoryLimit(Saved); }
  } limit;
  TClientDataSet cds;
  try {
    cds.LoadPacket(Data, Size);
  } catch (const EDatabaseError&) {
    return false;
  }
  for (cds.First(); !cds.Eof(); cds.Next())
    for (TField* f : *cds.Fields()) {
      (void)f->IsNull();
      (void)f->DisplayText();
    }
  const std::vector<uint8_t> saved = cds.SavePacket();
  TClientDataSet again;
  again.LoadPacket(saved.data(), saved.size());
  if (again.SavePacket() != saved) std::abort();
  return true;
}

}  // namespace qd4
