// The failure path of TES_ASSERT (Assert.h).
#include "engine/common/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace engine {

void TesAssertFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: engine invariant broken: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace engine
