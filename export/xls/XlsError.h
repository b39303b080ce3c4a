// Errors of the workbook writer and the texts it raises.
//
// Every failure of loading, changing or saving a workbook is an EXlsError carrying
// one of the fixed English texts below (formatted with Format where the text has
// arguments). Failures of the compound-document service are EOleError, which also
// carries the service's own code. Callers show the message as it is; nothing here
// is localised.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/core/Format.h"

namespace exporter {

class EXlsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writing a file failed; Cause is the system's or the service's text for why
// ("No space left on device"), which a caller saving under another name reuses.
class EXlsWriteError : public EXlsError {
 public:
  EXlsWriteError(const std::string& message, std::string cause) : EXlsError(message), FCause(std::move(cause)) {}
  const std::string& Cause() const { return FCause; }

 private:
  std::string FCause;
};

// A failure reported by the compound-document service (libgsf), with its code.
class EOleError : public EXlsError {
 public:
  EOleError(const std::string& message, int code) : EXlsError(message), FCode(code) {}
  int Code() const { return FCode; }

 private:
  int FCode;
};

namespace msg {
inline constexpr const char* ErrorReading = "Error reading Excel records. File invalid";
inline constexpr const char* PasswordProtected = "File is password protected";
inline constexpr const char* InvalidVersion = "Template file is saved with an invalid Excel version";
inline constexpr const char* SheetNameExists = "Sheet name already exists: %s";
inline constexpr const char* SectionNotLoaded = "A section of the workbook is not loaded";
inline constexpr const char* SelectVisibleSheet = "To save this file, you must select a visible sheet";
inline constexpr const char* NoVisibleSheets = "There are not visible sheets on the file";
inline constexpr const char* ErrorWriting = "Error writing output file";
inline constexpr const char* ErrorWritingFile = "Error writing output file \"%s\". %s";
inline constexpr const char* CannotCreateFile = "Cannot create file \"%s\". %s";
inline constexpr const char* InvalidSheetNumber = "Sheet number \"%d\" invalid. Must be between %d and %d";
inline constexpr const char* InvalidStringRecord = "Invalid String record";
inline constexpr const char* TooManyEntries = "Too many entries for this kind of record (%d out of a maximum of %d)";
inline constexpr const char* InvalidRow = "Invalid Row (%d)";
inline constexpr const char* InvalidColumn = "Invalid Column (%d)";
inline constexpr const char* InvalidCellValue = "Invalid cell value: \"%s\"";
inline constexpr const char* FileInvalid = "The file \"%s\" is invalid";
inline constexpr const char* CantReadFile = "Can't read file \"%s\"";
inline constexpr const char* CantFindFile = "Can't find the file \"%s\"";
inline constexpr const char* CantWriteFile = "Can't write to file \"%s\". Check it is not in use by another user";
inline constexpr const char* InternalSST = "Shared string without references met while saving";
inline constexpr const char* InternalSize = "Workbook section size differs from what was written";
}  // namespace msg

[[noreturn]] inline void RaiseXls(const char* text) { throw EXlsError(text); }
[[noreturn]] inline void RaiseXls(const char* format, const platform::TFormatArgs& args) {
  throw EXlsError(platform::Format(format, args));
}

}  // namespace exporter
