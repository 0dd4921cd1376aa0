/*
 * Passes each libFuzzer input to FuzzMetadataLoad, whose result does not matter here.
 */
#include "db/schema/fuzz/MetadataFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qd4::FuzzMetadataLoad(Data, Size);
  return 0;
}
