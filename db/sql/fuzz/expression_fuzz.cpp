/*
 * Hands each libFuzzer input to the expression check, ignoring the count.
 */
#include "db/sql/fuzz/ExpressionFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qd4::FuzzSQLExpression(Data, Size);
  return 0;
}
