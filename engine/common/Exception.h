// The engine's exceptions.
//
// ETesException is the general engine error; its NativeErrorCode tells the site of
// the failure and its message always ends in " - Native error: " and that number.
// It is built in one of two forms:
//   plain      text + " - Native error: " + the number as "%.5d" (zero-padded to 5)
//   formatted  Format(text, args) + " - Native error: " + the number as "%5d"
//              (blank-padded to width 5); when the arguments do not fit the
//              format, the raw format + " Arguments are invalid!" stands instead.
// ETesEngineError is raised only by the dataset record operations; it carries one
// of the codes -1 to -13 and derives from the framework's EDatabaseError so that
// the dataset's error events receive it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/common/ErrorCatalogue.h"
#include "framework/DatabaseError.h"
#include "platform/core/Format.h"

namespace engine {

class ETesException : public std::runtime_error {
 public:
  // Plain form.
  ETesException(int32_t nativeErrorCode, std::string_view text);
  // Formatted form.
  ETesException(int32_t nativeErrorCode, std::string_view format, const platform::TFormatArgs& args);

  int32_t NativeErrorCode() const { return FNativeErrorCode; }

 private:
  int32_t FNativeErrorCode;
};

// Record-operation codes of ETesEngineError; 0 is success.
enum TTesRecordResult : int32_t {
  trrOk = 0,
  trrAddError = -1,
  trrUpdateError = -2,
  trrDeleteError = -3,
  trrUpdateModified = -4,
  trrDeleteModified = -5,
  trrUpdateDeleted = -6,
  trrDeleteDeleted = -7,
  trrConstraintFailed = -8,
  trrTempUpdate = -9,
  trrTempDelete = -10,
  trrTempCancel = -11,
  trrRecordLocked = -12,
  trrTableLocked = -13,
};

// The fixed text of a record-operation code (empty for 0, -8 and unknown codes).
std::string_view TesRecordResultText(int32_t code);

class ETesEngineError : public framework::EDatabaseError {
 public:
  // text is used only for code -8, where it is the failed constraint's message.
  ETesEngineError(int32_t errorCode, std::string_view text = {});

  int32_t ErrorCode() const { return FErrorCode; }
  const std::string& ErrorText() const { return FErrorText; }

 private:
  int32_t FErrorCode;
  std::string FErrorText;
};

// Raise sites: RaiseTesError(native::N20007) in the plain form;
// RaiseTesError(native::N30425, pageNo) in the formatted form.
[[noreturn]] void RaiseTesError(const TTesNativeError& error);
[[noreturn]] void RaiseTesErrorArgs(const TTesNativeError& error, const platform::TFormatArgs& args);

template <typename... Args>
[[noreturn]] void RaiseTesError(const TTesNativeError& error, Args&&... args) {
  if constexpr (sizeof...(Args) == 0) {
    RaiseTesError(error);
  } else {
    RaiseTesErrorArgs(error, platform::TFormatArgs{platform::TFormatArg(std::forward<Args>(args))...});
  }
}

// Does nothing for code 0; otherwise raises ETesEngineError with that code (text
// is used only for -8). The dataset calls it after every add, edit, post and
// delete on its cursor.
void CheckRecordResult(int32_t code, std::string_view text = {});

}  // namespace engine
