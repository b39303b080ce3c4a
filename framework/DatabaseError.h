// The dataset framework's error types and its fixed messages.
//
// Component-level misuse (a missing name, a wrong state) raises EDatabaseError
// with a message and no number. The engine's record-operation error derives from
// it, so the dataset's error events (OnEditError, OnPostError, OnDeleteError)
// receive both. EAbort is the silent exception: it unwinds an operation that an
// event handler abandoned, and the program's general error display shows nothing
// for it. EAbort is deliberately not an EDatabaseError, so that an abort raised
// inside an operation is never offered to an error event again.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/core/Format.h"

namespace framework {

class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
};

class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

// Abandons the current operation without a message.
[[noreturn]] void Abort();

[[noreturn]] void DatabaseError(std::string_view message);
// Expands format with args (Pascal-style, platform/core/Format.h); a misfit of
// the arguments keeps the raw format rather than losing the error.
[[noreturn]] void DatabaseErrorFmt(std::string_view format, const platform::TFormatArgs& args);

// Messages of the framework, exactly as the program and its tests see them.
namespace messages {
inline constexpr std::string_view SFieldIndexError = "Field index out of range";
inline constexpr std::string_view SCircularDataLink = "Circular datalinks are not allowed";
inline constexpr std::string_view SNotEditing = "Dataset not in edit or insert mode";
inline constexpr std::string_view SIndexFieldMissing = "Cannot access index field '%s'";
inline constexpr std::string_view SDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr std::string_view SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr std::string_view SDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr std::string_view SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr std::string_view SFieldNotFound = "Field '%s' not found";
inline constexpr std::string_view SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr std::string_view SFieldRequired = "Field '%s' must have a value";
inline constexpr std::string_view SFieldTypeMismatch = "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr std::string_view SFieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr std::string_view SFieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr std::string_view SInvalidIntegerValue = "'%s' is not a valid integer value for field '%s'";
inline constexpr std::string_view SInvalidFloatValue = "'%s' is not a valid floating point value for field '%s'";
inline constexpr std::string_view SInvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr std::string_view SInvalidDateTimeValue = "'%s' is not a valid date and time for field '%s'";
inline constexpr std::string_view SFieldSizeError = "Value of %d bytes does not fit field '%s' of size %d";
inline constexpr std::string_view SUnknownFieldType = "Field '%s' is of an unknown type";
inline constexpr std::string_view SDuplicateName = "Duplicate name '%s' in %s";
inline constexpr std::string_view SIndexNotFound = "Index '%s' not found";
inline constexpr std::string_view SNoIndexForFields = "No index for fields '%s'";
inline constexpr std::string_view SParameterNotFound = "Parameter '%s' not found";
inline constexpr std::string_view SParamAccessError = "Cannot access parameter '%s' as type %s";
inline constexpr std::string_view SListIndexError = "List index out of bounds (%d)";
inline constexpr std::string_view SBookmarkInvalid = "Record not found";
inline constexpr std::string_view SNoDataSet = "Missing DataSet property";
inline constexpr std::string_view SLocateKeyCount = "Count of key fields (%d) does not match count of key values (%d)";
// Raised as plain dataset errors by the engine's datasets.
inline constexpr std::string_view SErrorAddingRecord = "Error adding record";
inline constexpr std::string_view SDatabaseNameBlank = "DatabaseName property is blank";
inline constexpr std::string_view SMissingTableName = "Missing TableName property";
}  // namespace messages

}  // namespace framework
