/*
 * Builds the single shared TVariables on first use, with default values.
 */
#include "app/Variables.h"

namespace app {

TVariables& Variables() {
  static TVariables variables;
  return variables;
}

}  // namespace app
