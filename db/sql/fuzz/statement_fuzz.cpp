/*
 * Hands each libFuzzer input to the statement check, ignoring the count.
 */
#include "db/sql/fuzz/StatementFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qd4::FuzzStatementParse(Data, Size);
  return 0;
}
