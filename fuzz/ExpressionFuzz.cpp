// libFuzzer target for the expression parser and evaluator; the checks live in
// ExpressionFuzz.h.
#include "fuzz/ExpressionFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ExpressionFuzzOne(data, size);
  return 0;
}
