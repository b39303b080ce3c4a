/*
 * Passes each libFuzzer input to WorkbookFuzzOne, ignoring whether it loaded or was refused.
 */
#include "fuzz/WorkbookFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WorkbookFuzzOne(data, size);
  return 0;
}
