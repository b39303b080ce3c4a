// Raise helpers of the framework's errors (see DatabaseError.h).
#include "framework/DatabaseError.h"

namespace framework {

void Abort() { throw EAbort(); }

void DatabaseError(std::string_view message) { throw EDatabaseError(std::string(message)); }

void DatabaseErrorFmt(std::string_view format, const platform::TFormatArgs& args) {
  std::string text;
  try {
    text = platform::Format(format, args);
  } catch (const platform::EFormatError&) {
    text = std::string(format);
  }
  throw EDatabaseError(text);
}

}  // namespace framework
