/*
 * Builds the message texts of the engine's two exception classes and throws them. Each text is put
 * together by a free helper before the exception object exists, because the base classes take
 * their message in the constructor. RaiseTesError and RaiseTesErrorArgs turn a catalogue entry
 * into an ETesException, while CheckRecordResult turns a record-operation code into an
 * ETesEngineError.
 */
#include "engine/common/Exception.h"

#include <cstdio>

namespace engine {

namespace {

constexpr std::string_view kNativeTail = " - Native error: ";

std::string PlainMessage(int32_t code, std::string_view text) {
  char number[24];
  // Precision pads digits with zeros, so 51 becomes "00051"; 24 characters hold the longest int32
  // with its sign.
  std::snprintf(number, sizeof number, "%.5d", code);
  return std::string(text) + std::string(kNativeTail) + number;
}

std::string FormattedMessage(int32_t code, std::string_view format, const platform::TFormatArgs& args) {
  std::string text;
  // A format that does not match its arguments must not replace the error being reported, so
  // EFormatError is absorbed here and the native code still reaches the caller.
  try {
    text = platform::Format(format, args);
  } catch (const platform::EFormatError&) {
    text = std::string(format) + " Arguments are invalid!";
  }
  char number[24];
  // Width pads with blanks instead: 51 becomes "   51".
  std::snprintf(number, sizeof number, "%5d", code);
  return text + std::string(kNativeTail) + number;
}

std::string EngineErrorText(int32_t code, std::string_view text) {
  // Only a failed constraint has a text of its own; for other codes the caller's text is dropped
  // in favour of the fixed one.
  if (code == trrConstraintFailed) return std::string(text);
  return std::string(TesRecordResultText(code));
}

}  // namespace

ETesException::ETesException(int32_t nativeErrorCode, std::string_view text)
    : std::runtime_error(PlainMessage(nativeErrorCode, text)), FNativeErrorCode(nativeErrorCode) {}

ETesException::ETesException(int32_t nativeErrorCode, std::string_view format, const platform::TFormatArgs& args)
    : std::runtime_error(FormattedMessage(nativeErrorCode, format, args)), FNativeErrorCode(nativeErrorCode) {}

std::string_view TesRecordResultText(int32_t code) {
  switch (code) {
    case trrAddError: return "Error adding record";
    case trrUpdateError: return "Error updating record";
    case trrDeleteError: return "Error deleting record";
    case trrUpdateModified: return "Error updating record - record was modified by other process";
    case trrDeleteModified: return "Error deleting record - record was modified by other process";
    case trrUpdateDeleted: return "Error updating record - record was deleted by other process";
    case trrDeleteDeleted: return "Error deleting record - record was deleted by other process";
    case trrTempUpdate: return "Cannot update record in temporary mode";
    case trrTempDelete: return "Cannot delete record in temporary mode";
    case trrTempCancel: return "Cannot cancel operation in temporary mode";
    case trrRecordLocked: return "Record is locked";
    case trrTableLocked: return "Table is locked";
    default: return {};
  }
}

// The text is worked out twice because the base class is initialised before FErrorText can be
// used.
ETesEngineError::ETesEngineError(int32_t errorCode, std::string_view text)
    : framework::EDatabaseError("Tessaral Engine Error # " + std::to_string(errorCode) + " " +
                                EngineErrorText(errorCode, text)),
      FErrorCode(errorCode),
      FErrorText(EngineErrorText(errorCode, text)) {}

void RaiseTesError(const TTesNativeError& error) { throw ETesException(error.Number, error.Text); }

void RaiseTesErrorArgs(const TTesNativeError& error, const platform::TFormatArgs& args) {
  throw ETesException(error.Number, error.Text, args);
}

void CheckRecordResult(int32_t code, std::string_view text) {
  if (code != trrOk) throw ETesEngineError(code, text);
}

}  // namespace engine
