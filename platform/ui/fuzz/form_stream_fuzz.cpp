/*
 * Passes each libFuzzer input to FuzzFormStream; a std::logic_error escapes as a finding.
 */
#include "platform/ui/fuzz/FormStreamFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qd4::FuzzFormStream(Data, Size);
  return 0;
}
