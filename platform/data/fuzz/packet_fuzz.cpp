/*
 * Feeds libFuzzer inputs to FuzzPacketLoad, ignoring whether the packet loaded.
 */
#include "platform/data/fuzz/PacketFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qd4::FuzzPacketLoad(Data, Size);
  return 0;
}
