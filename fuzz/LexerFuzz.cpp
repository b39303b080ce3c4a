// libFuzzer target for the SQL lexer; the checks live in LexerFuzz.h.
#include "fuzz/LexerFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::LexerFuzzOne(data, size);
  return 0;
}
