// Field objects and their conversions (see Field.h).
#include "framework/Field.h"

#include <unicode/ucnv.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "framework/DataSet.h"
#include "framework/DatabaseError.h"
#include "framework/Names.h"
#include "platform/core/ByteOrder.h"

namespace framework {

namespace {

// Strips only spaces and tabs, so a line break at either end stays and makes the number parsers
// below reject the text. The result points into the caller's characters and must not outlive them.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// std::from_chars skips neither blanks nor a plus sign, so both are removed first: " +42 " gives
// 42. The value counts only if the whole text was used and it fits 64 bits. "12x" returns false
// although out already holds 12, so callers must not use out after a failure.
bool ParseInt64(std::string_view text, int64_t& out) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Works like ParseInt64, but std::from_chars also reads "inf" and "nan", which the isfinite test
// turns down. The decimal separator is a point whatever the locale.
bool ParseDouble(std::string_view text, double& out) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

// Without a precision argument std::to_chars writes the shortest text that reads back to the same
// double, so 0.1 gives "0.1" in any locale. It adds no terminating zero, so the string is built
// from the two ends.
std::string DoubleText(double value) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

std::string IntText(int64_t value) { return std::to_string(value); }

// The Bytes helpers build the native form that SetNative hands on. Each writer must stay paired
// with the platform reader of the same width in the getters below, or stored values would read
// back changed.
std::string Bytes16(int16_t v) {
  std::string s(2, '\0');
  platform::WriteI16(s.data(), v);
  return s;
}
std::string Bytes32(int32_t v) {
  std::string s(4, '\0');
  platform::WriteI32(s.data(), v);
  return s;
}
std::string Bytes64(int64_t v) {
  std::string s(8, '\0');
  platform::WriteI64(s.data(), v);
  return s;
}
std::string BytesDouble(double v) {
  std::string s(8, '\0');
  platform::WriteF64(s.data(), v);
  return s;
}

// windows-1252 <-> UTF-16 through ICU; one converter per thread.
struct TConverterCloser {
  // std::unique_ptr calls this for a non-null pointer only, so a failed open closes nothing. The
  // converter kept by AnsiConverter is closed when its thread ends.
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// A UConverter carries conversion state and must not be used by two threads at once, hence
// thread_local. The lambda runs on the first call in a thread. If the open fails, the null result
// is kept for that thread, so every caller has to test for it.
UConverter* AnsiConverter() {
  thread_local std::unique_ptr<UConverter, TConverterCloser> converter = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, TConverterCloser> c(ucnv_open("windows-1252", &status));
    if (U_FAILURE(status)) return std::unique_ptr<UConverter, TConverterCloser>();
    // Makes a character outside windows-1252 come out as "?" instead of the substitution character
    // ICU would use by default.
    ucnv_setSubstChars(c.get(), "?", 1, &status);
    return c;
  }();
  return converter.get();
}

std::u16string AnsiToWide(std::string_view text) {
  UConverter* c = AnsiConverter();
  if (!c || text.empty()) return std::u16string(text.begin(), text.end());
  // Each windows-1252 byte becomes one UTF-16 unit, so twice the length plus one leaves room for
  // the terminator ICU adds when it fits. For "abc" the buffer has 7 units and n is 3.
  std::u16string out(text.size() * 2 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(c, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                  static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::u16string(text.begin(), text.end());
  // The count from ICU leaves out the terminator, so this cuts the buffer back to the text itself.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// An unmappable character is no error here, because the converter substitutes "?". A surrogate
// pair is one character, so "A" followed by a pair, three units, gives the two bytes "A?".
std::string WideToAnsi(const std::u16string& text) {
  UConverter* c = AnsiConverter();
  std::string out(text.size() * 2 + 1, '\0');
  UErrorCode status = U_ZERO_ERROR;
  if (!c || text.empty()) return std::string();
  const int32_t n = ucnv_fromUChars(c, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                    static_cast<int32_t>(text.size()), &status);
  // When the conversion as a whole fails, the result keeps the length of the text in units but
  // none of its characters.
  if (U_FAILURE(status)) return std::string(text.size(), '?');
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// ftInteger and ftAutoInc take the default, 32-bit range. The ranges must agree with the widths
// written in TIntegerField::SetAsLargeIntValue, which narrows a value on the strength of this
// check alone.
void IntegerRange(TFieldType type, int64_t& lo, int64_t& hi) {
  switch (type) {
    case ftSmallint:
      lo = std::numeric_limits<int16_t>::min();
      hi = std::numeric_limits<int16_t>::max();
      break;
    case ftWord:
      lo = 0;
      hi = std::numeric_limits<uint16_t>::max();
      break;
    case ftLargeint:
      lo = std::numeric_limits<int64_t>::min();
      hi = std::numeric_limits<int64_t>::max();
      break;
    default:
      lo = std::numeric_limits<int32_t>::min();
      hi = std::numeric_limits<int32_t>::max();
      break;
  }
}

}  // namespace

// ---- TField ----

TField::TField(TFieldType dataType, std::string fieldName, int size)
    : FFieldName(std::move(fieldName)), FDataType(dataType), FSize(size) {}

// A field made by CreateField has no dataset until TDataSet, its friend, sets one. Until then
// reading and writing both raise instead of following a null pointer.
bool TField::GetData(std::string& data) const {
  if (!FDataSet) DatabaseError(messages::SNoDataSet);
  return FDataSet->GetFieldValue(*this, data);
}

void TField::SetData(const std::string* data) {
  if (!FDataSet) DatabaseError(messages::SNoDataSet);
  FDataSet->SetFieldValue(*this, data);
}

// Fetches the value just to learn whether there is one, so an As... accessor reads a non-NULL
// value from the dataset more than once. That matters most for large BLOBs.
bool TField::IsNull() const {
  std::string data;
  return !GetData(data);
}

std::string TField::Native() const {
  std::string data;
  // The result is dropped because the As... accessors test IsNull before they call a converter.
  // Code that calls Native directly must make that test itself.
  GetData(data);
  // A dataset that hands back a fixed-size value of another size would make
  // the readers below run past it.
  const std::size_t fixed = FieldTypeFixedSize(FDataType);
  // A fixed size of 0 means the type has no set length, and the data then passes unchecked.
  if (fixed != 0 && data.size() != fixed)
    DatabaseErrorFmt(messages::SFieldSizeError, {data.size(), FFieldName, static_cast<int64_t>(fixed)});
  return data;
}

// Goes through AsLargeInt, so NULL gives 0 and each type uses its own conversion. A wider value
// raises instead of wrapping: 3000000000 in an ftLargeint field is an error here but reads fine
// with AsLargeInt.
int32_t TField::AsInteger() const {
  const int64_t value = AsLargeInt();
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    DatabaseErrorFmt(messages::SFieldRangeError,
                     {IntText(value), FFieldName, IntText(std::numeric_limits<int32_t>::min()),
                      IntText(std::numeric_limits<int32_t>::max())});
  return static_cast<int32_t>(value);
}

// GetDisplayValue expects a value, except in TBlobField, which tests for NULL itself. OnGetText
// runs for NULL too and gets the default text to start from, so a handler can show something for
// an empty field.
std::string TField::DisplayText() const {
  // BLOB kinds name themselves even when NULL.
  std::string text = IsNull() && !IsBlobFieldType(FDataType) ? std::string() : GetDisplayValue();
  if (OnGetText) OnGetText(*this, text, true);
  return text;
}

// Starts from AsString rather than GetDisplayValue, so the user edits the full value and not its
// shown form. The false argument lets one OnGetText handler tell the two uses apart.
std::string TField::Text() const {
  std::string text = AsString();
  if (OnGetText) OnGetText(*this, text, false);
  return text;
}

// A handler takes the place of the normal assignment. If it doesn't store a value itself, the
// field keeps the old one.
void TField::SetText(std::string_view text) {
  if (OnSetText)
    OnSetText(*this, text);
  else
    SetAsString(text);
}

void TField::AccessError(std::string_view typeName) const {
  DatabaseErrorFmt(messages::SFieldAccessError, {FFieldName, typeName});
}

// The text comes first and the field name second, the reverse of AccessError, so a message passed
// here must have its placeholders in that order.
void TField::ParseError(std::string_view message, std::string_view text) const {
  DatabaseErrorFmt(message, {text, FFieldName});
}

// These defaults need no return statement because AccessError is [[noreturn]]. A field class
// overrides just the conversions its type offers: TBooleanField has no integer form, so AsLargeInt
// raises on a value, while NULL still gives 0 because the accessor tests that first.
std::string TField::GetAsString() const { AccessError("String"); }
int64_t TField::GetAsLargeInt() const { AccessError("Integer"); }
double TField::GetAsFloat() const { AccessError("Float"); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
TDateTime TField::GetAsDateTime() const { AccessError("DateTime"); }
// The default setters raise before anything reaches SetData, so a refused assignment leaves the
// record as it was.
void TField::SetAsStringValue(std::string_view) { AccessError("String"); }
void TField::SetAsLargeIntValue(int64_t) { AccessError("Integer"); }
void TField::SetAsFloatValue(double) { AccessError("Float"); }
void TField::SetAsBooleanValue(bool) { AccessError("Boolean"); }
void TField::SetAsDateTimeValue(TDateTime) { AccessError("DateTime"); }

// ---- TStringField ----

TStringField::TStringField(std::string fieldName, int size, TFieldType dataType)
    : TField(dataType, std::move(fieldName), size) {}

std::string TStringField::GetAsString() const { return Native(); }

// GetAsString is virtual, so a TWideStringField converts to ANSI first and then shares this
// parser. An empty but non-NULL text raises here, whereas NULL never gets this far and reads as 0.
int64_t TStringField::GetAsLargeInt() const {
  const std::string text = GetAsString();
  int64_t value = 0;
  if (!ParseInt64(text, value)) ParseError(messages::SInvalidIntegerValue, text);
  return value;
}

double TStringField::GetAsFloat() const {
  const std::string text = GetAsString();
  double value = 0;
  if (!ParseDouble(text, value)) ParseError(messages::SInvalidFloatValue, text);
  return value;
}

// Looks at the first character only and never raises: "Yes", "true" and "1" are true, and anything
// else is false. Nothing is trimmed, so a leading blank gives false.
bool TStringField::GetAsBoolean() const {
  const std::string text = GetAsString();
  const char c = text.empty() ? '\0' : text.front();
  return c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == '1';
}

TDateTime TStringField::GetAsDateTime() const {
  const std::string text = GetAsString();
  TTimeStamp stamp;
  if (!TextToTimeStamp(text, stamp)) ParseError(messages::SInvalidDateTimeValue, text);
  return TimeStampToDateTime(stamp);
}

void TStringField::SetAsStringValue(std::string_view value) {
  // A negative Size turned into size_t would become a huge length and switch the cut off, so it
  // counts as 0. An empty text is stored as an empty string, not as NULL; Clear is the way to
  // NULL.
  const std::string data(value.substr(0, static_cast<std::size_t>(Size() > 0 ? Size() : 0)));
  SetNative(data);
}

// This and the next three setters go through the virtual SetAsStringValue, so the cut to Size
// applies to them and TWideStringField gets its 16-bit form without overriding them.
void TStringField::SetAsLargeIntValue(int64_t value) { SetAsStringValue(IntText(value)); }
void TStringField::SetAsFloatValue(double value) { SetAsStringValue(DoubleText(value)); }
void TStringField::SetAsBooleanValue(bool value) { SetAsStringValue(value ? "True" : "False"); }
void TStringField::SetAsDateTimeValue(TDateTime value) {
  SetAsStringValue(TimeStampToText(DateTimeToTimeStamp(value)));
}

TGuidField::TGuidField(std::string fieldName) : TStringField(std::move(fieldName), GuidSize, ftGuid) {}

// ---- TWideStringField ----

TWideStringField::TWideStringField(std::string fieldName, int size)
    : TStringField(std::move(fieldName), size, ftWideString) {}

// Callable from outside, so it uses GetData and handles NULL itself instead of relying on Native.
std::u16string TWideStringField::AsWideString() const {
  std::string data;
  if (!GetData(data)) return {};
  // Two bytes make one unit, and an odd last byte is ignored: 7 bytes give 3 units.
  std::u16string out(data.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char16_t>(platform::ReadU16(data.data() + 2 * i));
  return out;
}

void TWideStringField::SetAsWideString(const std::u16string& value) {
  // Size counts UTF-16 units, not bytes, so a field of size 10 stores up to 20 bytes.
  const std::size_t units = std::min(value.size(), static_cast<std::size_t>(Size() > 0 ? Size() : 0));
  std::string data(units * 2, '\0');
  for (std::size_t i = 0; i < units; ++i) platform::WriteU16(data.data() + 2 * i, value[i]);
  SetNative(data);
}

std::string TWideStringField::GetAsString() const { return WideToAnsi(AsWideString()); }
void TWideStringField::SetAsStringValue(std::string_view value) { SetAsWideString(AnsiToWide(value)); }

// ---- TIntegerField ----

TIntegerField::TIntegerField(std::string fieldName, TFieldType dataType) : TField(dataType, std::move(fieldName), 0) {
  // The two limits have no default value in the class, so they must be set here before any setter
  // compares against them.
  IntegerRange(dataType, FMinValue, FMaxValue);
}

int64_t TIntegerField::GetAsLargeInt() const {
  // Native has compared the length with the type's fixed size, which the reads below depend on.
  // ftWord needs the unsigned read, or a stored 65535 would come back as -1.
  const std::string data = Native();
  switch (DataType()) {
    case ftSmallint: return platform::ReadI16(data.data());
    case ftWord: return platform::ReadU16(data.data());
    case ftLargeint: return platform::ReadI64(data.data());
    default: return platform::ReadI32(data.data());
  }
}

std::string TIntegerField::GetAsString() const { return IntText(GetAsLargeInt()); }
double TIntegerField::GetAsFloat() const { return static_cast<double>(GetAsLargeInt()); }

// Text of blanks alone counts as empty and sets NULL. ParseError doesn't return, so v holds a
// fully parsed number when it goes on to the range check.
void TIntegerField::SetAsStringValue(std::string_view value) {
  if (Trim(value).empty()) {
    Clear();
    return;
  }
  int64_t v = 0;
  if (!ParseInt64(value, v)) ParseError(messages::SInvalidIntegerValue, value);
  SetAsLargeIntValue(v);
}

void TIntegerField::SetAsLargeIntValue(int64_t value) {
  // Must come before the switch, whose casts would silently drop the high bits of a value that is
  // too large.
  if (value < FMinValue || value > FMaxValue)
    DatabaseErrorFmt(messages::SFieldRangeError, {IntText(value), FieldName(), IntText(FMinValue), IntText(FMaxValue)});
  switch (DataType()) {
    case ftSmallint: SetNative(Bytes16(static_cast<int16_t>(value))); break;
    // The double cast keeps the 16 bits as they are: 40000 passes through Bytes16 as -25536, and
    // ReadU16 turns the same bits back into 40000.
    case ftWord: SetNative(Bytes16(static_cast<int16_t>(static_cast<uint16_t>(value)))); break;
    case ftLargeint: SetNative(Bytes64(value)); break;
    default: SetNative(Bytes32(static_cast<int32_t>(value))); break;
  }
}

void TIntegerField::SetAsFloatValue(double value) {
  // Halves round away from zero, and the range is tested on the rounded value: for ftSmallint
  // 32767.4 is stored as 32767, while 32767.5 becomes 32768 and raises. The message shows the
  // value as it was given.
  const double rounded = std::round(value);
  if (!std::isfinite(rounded) || rounded < static_cast<double>(FMinValue) || rounded > static_cast<double>(FMaxValue))
    DatabaseErrorFmt(messages::SFieldRangeError,
                     {DoubleText(value), FieldName(), IntText(FMinValue), IntText(FMaxValue)});
  SetAsLargeIntValue(static_cast<int64_t>(rounded));
}

// ---- TFloatField ----

TFloatField::TFloatField(std::string fieldName, TFieldType dataType) : TField(dataType, std::move(fieldName), 0) {}

// The temporary string from Native lives until the end of the full expression, so the pointer is
// still valid while ReadF64 runs. Don't split it off into a variable of its own.
double TFloatField::GetAsFloat() const { return platform::ReadF64(Native().data()); }
std::string TFloatField::GetAsString() const { return DoubleText(GetAsFloat()); }

int64_t TFloatField::GetAsLargeInt() const {
  const double v = std::round(GetAsFloat());
  // The limit lies a little below 2^63, about 9.223e18, because the largest int64_t has no exact
  // double to compare with.
  if (v < -9.2e18 || v > 9.2e18) AccessError("Integer");
  return static_cast<int64_t>(v);
}

void TFloatField::SetAsStringValue(std::string_view value) {
  if (Trim(value).empty()) {
    Clear();
    return;
  }
  double v = 0;
  if (!ParseDouble(value, v)) ParseError(messages::SInvalidFloatValue, value);
  SetAsFloatValue(v);
}

// A double holds whole numbers exactly up to 2^53. Beyond that the nearest double is stored:
// 9007199254740993 becomes 9007199254740992.
void TFloatField::SetAsLargeIntValue(int64_t value) { SetAsFloatValue(static_cast<double>(value)); }

// The text and integer setters end here too, so this one test keeps infinities and NaN out of the
// record.
void TFloatField::SetAsFloatValue(double value) {
  if (!std::isfinite(value)) ParseError(messages::SInvalidFloatValue, DoubleText(value));
  SetNative(BytesDouble(value));
}

// Affects DisplayText only: a currency value of 2.5 shows as "2.50", while AsString and Text give
// "2.5".
std::string TFloatField::GetDisplayValue() const {
  if (DataType() != ftCurrency) return GetAsString();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", GetAsFloat());
  return buf;
}

// ---- TBooleanField ----

TBooleanField::TBooleanField(std::string fieldName) : TField(ftBoolean, std::move(fieldName), 0) {}

// Any non-zero 16-bit value reads as true, so data that marks true with -1 works as well as the 1
// written by SetAsBooleanValue.
bool TBooleanField::GetAsBoolean() const { return platform::ReadI16(Native().data()) != 0; }
std::string TBooleanField::GetAsString() const { return GetAsBoolean() ? "True" : "False"; }

// Stricter than reading a boolean from a TStringField: the whole trimmed word must match, so "Yes"
// raises here. Blank text sets NULL.
void TBooleanField::SetAsStringValue(std::string_view value) {
  const std::string_view v = Trim(value);
  if (v.empty()) {
    Clear();
  } else if (SameName(v, "True") || SameName(v, "T") || v == "1") {
    SetAsBooleanValue(true);
  } else if (SameName(v, "False") || SameName(v, "F") || v == "0") {
    SetAsBooleanValue(false);
  } else {
    ParseError(messages::SInvalidBoolValue, value);
  }
}

void TBooleanField::SetAsBooleanValue(bool value) { SetNative(Bytes16(value ? 1 : 0)); }

// ---- TDateTimeField ----

TDateTimeField::TDateTimeField(std::string fieldName, TFieldType dataType)
    : TField(dataType, std::move(fieldName), 0) {}

TDateTime TDateTimeField::GetAsDateTime() const {
  const std::string data = Native();
  TTimeStamp stamp;
  switch (DataType()) {
    case ftDate: stamp.Date = platform::ReadI32(data.data()); break;
    case ftTime:
      // A time alone has no day, so it gets DateDelta, the same date SetAsStringValue starts from
      // when it parses a time.
      stamp.Date = DateDelta;
      stamp.Time = platform::ReadI32(data.data());
      break;
    default:
      stamp.Date = platform::ReadI32(data.data());
      // The full form is two 32-bit numbers, the date in bytes 0 to 3 and the time in bytes 4 to
      // 7, in the order SetAsDateTimeValue writes them.
      stamp.Time = platform::ReadI32(data.data() + 4);
      break;
  }
  return TimeStampToDateTime(stamp);
}

double TDateTimeField::GetAsFloat() const { return GetAsDateTime(); }

std::string TDateTimeField::GetAsString() const {
  const TTimeStamp stamp = DateTimeToTimeStamp(GetAsDateTime());
  switch (DataType()) {
    case ftDate: return DateToText(stamp.Date);
    case ftTime: return TimeToText(stamp.Time);
    default: return TimeStampToText(stamp);
  }
}

void TDateTimeField::SetAsStringValue(std::string_view value) {
  if (Trim(value).empty()) {
    Clear();
    return;
  }
  // Each parser fills only the part its type has, so these values stand for the other: a date gets
  // time 0 and a time gets the date DateDelta.
  TTimeStamp stamp{DateDelta, 0};
  const bool ok = DataType() == ftTime   ? TextToTime(value, stamp.Time)
                  : DataType() == ftDate ? TextToDate(value, stamp.Date)
                                         : TextToTimeStamp(value, stamp);
  if (!ok) ParseError(messages::SInvalidDateTimeValue, value);
  // Takes the long way through TDateTime so that parsed text meets the same range check as every
  // other assignment.
  SetAsDateTimeValue(TimeStampToDateTime(stamp));
}

void TDateTimeField::SetAsFloatValue(double value) { SetAsDateTimeValue(value); }

void TDateTimeField::SetAsDateTimeValue(TDateTime value) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  int y = 0, m = 0, d = 0;
  DecodeDate(stamp.Date, y, m, d);
  // Accepts day numbers from 1 up to the end of year 9999. The test covers the whole value, so an
  // ftTime field also refuses a time whose date part is out of range, although that part isn't
  // stored.
  if (!std::isfinite(value) || stamp.Date < 1 || y > 9999)
    ParseError(messages::SInvalidDateTimeValue, DoubleText(value));
  // The half a type doesn't keep is dropped here: an ftDate field given a date with a time stores
  // just the date.
  switch (DataType()) {
    case ftDate: SetNative(Bytes32(stamp.Date)); break;
    case ftTime: SetNative(Bytes32(stamp.Time)); break;
    default: SetNative(Bytes32(stamp.Date) + Bytes32(stamp.Time)); break;
  }
}

// ---- TBytesField ----

TBytesField::TBytesField(std::string fieldName, int size, TFieldType dataType)
    : TField(dataType, std::move(fieldName), size) {}

std::string TBytesField::GetAsString() const { return Native(); }

void TBytesField::SetAsStringValue(std::string_view value) {
  std::string data(value);
  // With Size 4, "ab" is stored as those two bytes and two zero bytes. A longer value isn't cut
  // but passed on at its full length, and ftVarBytes data is never padded.
  if (DataType() == ftBytes && data.size() < static_cast<std::size_t>(Size()))
    data.resize(static_cast<std::size_t>(Size()), '\0');
  SetNative(data);
}

// ---- TBlobField ----

TBlobField::TBlobField(std::string fieldName, TFieldType dataType) : TField(dataType, std::move(fieldName), 0) {}

std::string TBlobField::GetAsString() const { return Native(); }
// The bytes are stored unchanged, and an empty text gives an empty value rather than NULL.
void TBlobField::SetAsStringValue(std::string_view value) { SetNative(std::string(value)); }

// DisplayText calls this for NULL as well, so the NULL test has to be made here.
std::string TBlobField::GetDisplayValue() const {
  std::string name = IsMemoFieldType(DataType()) ? "Memo" : DataType() == ftGraphic ? "Graphic" : "Blob";
  if (!IsNull()) {
    // Changes ASCII letters only, without the locale: "Memo" becomes "MEMO", its capital M left
    // alone.
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return "(" + name + ")";
}

// ---- factory ----

std::unique_ptr<TField> CreateField(TFieldType dataType, std::string fieldName, int size) {
  // Size is used for the plain, wide and byte string types and ignored for the rest; a GUID sets
  // its own. Where one class serves several types, dataType is passed on so that DataType() still
  // reports the exact one. The new field is unbound.
  switch (dataType) {
    case ftString:
    case ftFixedChar: return std::make_unique<TStringField>(std::move(fieldName), size, dataType);
    case ftGuid: return std::make_unique<TGuidField>(std::move(fieldName));
    case ftWideString: return std::make_unique<TWideStringField>(std::move(fieldName), size);
    case ftSmallint: return std::make_unique<TSmallintField>(std::move(fieldName));
    case ftInteger: return std::make_unique<TIntegerField>(std::move(fieldName));
    case ftWord: return std::make_unique<TWordField>(std::move(fieldName));
    case ftAutoInc: return std::make_unique<TAutoIncField>(std::move(fieldName));
    case ftLargeint: return std::make_unique<TLargeintField>(std::move(fieldName));
    case ftFloat: return std::make_unique<TFloatField>(std::move(fieldName));
    case ftCurrency: return std::make_unique<TCurrencyField>(std::move(fieldName));
    case ftBCD: return std::make_unique<TBCDField>(std::move(fieldName));
    case ftBoolean: return std::make_unique<TBooleanField>(std::move(fieldName));
    case ftDate: return std::make_unique<TDateField>(std::move(fieldName));
    case ftTime: return std::make_unique<TTimeField>(std::move(fieldName));
    case ftDateTime:
    case ftTimeStamp: return std::make_unique<TDateTimeField>(std::move(fieldName), dataType);
    case ftBytes: return std::make_unique<TBytesField>(std::move(fieldName), size);
    case ftVarBytes: return std::make_unique<TVarBytesField>(std::move(fieldName), size);
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob: return std::make_unique<TMemoField>(std::move(fieldName), dataType);
    case ftGraphic: return std::make_unique<TGraphicField>(std::move(fieldName));
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob: return std::make_unique<TBlobField>(std::move(fieldName), dataType);
    default: break;
  }
  // The name is moved only in the cases that return, so it is still whole here for the message.
  DatabaseErrorFmt(messages::SUnknownFieldType, {fieldName});
}

}  // namespace framework
