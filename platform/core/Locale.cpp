/*
 * Picks an ICU locale id from environment values and fetches that locale's month and day names,
 * converted to the ANSI code page. The user's variants keep their result in function statics:
 * UserLocaleNames builds on UserLocaleId, which reads the environment at its first call. A later
 * change of the environment therefore affects neither.
 */
#include "platform/core/Locale.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/core/CodePage.h"

namespace platform {

// The first value that is not empty ends the search even when it means the root locale: LC_ALL "C"
// with LANG "nl_NL" gives "".
std::string LocaleIdFromEnvironment(std::string_view lcAll, std::string_view lcCollate, std::string_view lang) {
  std::string_view chosen;
  for (const std::string_view value : {lcAll, lcCollate, lang}) {
    if (!value.empty()) {
      chosen = value;
      break;
    }
  }
  // The cut comes before the comparison below, so "C.UTF-8" is also taken as "C".
  const size_t cut = chosen.find_first_of(".@");
  if (cut != std::string_view::npos) {
    chosen = chosen.substr(0, cut);
  }
  if (chosen == "C" || chosen == "POSIX") {
    return {};
  }
  return std::string(chosen);
}

namespace {

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

// Passes pointer and length, as the buffer need not end in a zero.
std::string ToAnsi(const icu::UnicodeString& text) {
  return AnsiCodePage().FromUtf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.getBuffer()), static_cast<size_t>(text.length())));
}

}  // namespace

const std::string& UserLocaleId() {
  static const std::string localeId =
      LocaleIdFromEnvironment(Environment("LC_ALL"), Environment("LC_COLLATE"), Environment("LANG"));
  return localeId;
}

TLocaleNames LocaleNames(std::string_view localeId) {
  // The root locale's symbols are numbers-as-names; English is what a user
  // without a locale expects to read.
  const std::string id = localeId.empty() ? std::string("en") : std::string(localeId);
  UErrorCode status = U_ZERO_ERROR;
  icu::DateFormatSymbols symbols(icu::Locale(id.c_str()), status);
  // ICU calls do nothing when handed a failed status, so it is reset before English is loaded
  // instead.
  if (U_FAILURE(status)) {
    status = U_ZERO_ERROR;
    symbols = icu::DateFormatSymbols(icu::Locale("en"), status);
  }
  TLocaleNames names;
  int32_t count = 0;
  // The array belongs to symbols and must not be freed. Each call sets count anew, and the loops
  // check it so that missing names stay empty.
  const icu::UnicodeString* months =
      symbols.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
  for (int32_t i = 0; i < 12 && i < count; ++i) {
    names.LongMonthNames[i] = ToAnsi(months[i]);
  }
  months = symbols.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
  for (int32_t i = 0; i < 12 && i < count; ++i) {
    names.ShortMonthNames[i] = ToAnsi(months[i]);
  }
  // ICU counts days from index 1 = Sunday.
  const icu::UnicodeString* days =
      symbols.getWeekdays(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
  // Monday (iso 1) reads index 2 and Sunday (iso 7) wraps to 7 % 7 + 1 = 1. Index 7 is read for
  // Saturday, hence the test for more than seven entries.
  for (int32_t iso = 1; iso <= 7 && count > 7; ++iso) {
    names.LongDayNames[iso - 1] = ToAnsi(days[iso % 7 + 1]);
  }
  days = symbols.getWeekdays(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
  for (int32_t iso = 1; iso <= 7 && count > 7; ++iso) {
    names.ShortDayNames[iso - 1] = ToAnsi(days[iso % 7 + 1]);
  }
  return names;
}

const TLocaleNames& UserLocaleNames() {
  static const TLocaleNames names = LocaleNames(UserLocaleId());
  return names;
}

}  // namespace platform
