/*
 * Passes each libFuzzer input to FuzzAnswers, ignoring whether it was readable.
 */
#include "platform/ui/fuzz/AnswersFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qd4::FuzzAnswers(Data, Size);
  return 0;
}
