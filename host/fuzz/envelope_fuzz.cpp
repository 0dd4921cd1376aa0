/*
 * Passes each libFuzzer input to FuzzEnvelope, which aborts on a changed round trip.
 */
#include "host/fuzz/EnvelopeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qd4::FuzzEnvelope(Data, Size);
  return 0;
}
