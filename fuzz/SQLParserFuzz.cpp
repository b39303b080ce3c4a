// libFuzzer target for the statement parser; the checks live in SQLParserFuzz.h.
#include "fuzz/SQLParserFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SQLParserFuzzOne(data, size);
  return 0;
}
