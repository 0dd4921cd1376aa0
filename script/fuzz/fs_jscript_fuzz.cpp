/*
 * Feeds each input to the shared source check as JScript text.
 */
#include "script/fuzz/fs_fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return qd4::fsFuzzSource(u"JScript", data, size);
}
