// The user's locale as the engine sees it.
//
// The locale is read from the environment the way the C library reads the
// collation category: LC_ALL, then LC_COLLATE, then LANG; the first one set and not
// empty wins. "C", "POSIX" and no setting at all mean the root locale (""), whose
// order is the plain Unicode collation order. The POSIX form "nl_NL.UTF-8@euro"
// becomes the ICU locale id "nl_NL": the code set and modifier say nothing about
// order or names.
//
// UserLocaleId() is read once per process and never changes afterwards: string
// keys of a database are ordered by it, and that order must not shift while the
// file is open.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The ICU locale id for the given environment values (an empty view = unset).
std::string LocaleIdFromEnvironment(std::string_view lcAll, std::string_view lcCollate, std::string_view lang);

// The user's locale id, fixed at first use.
const std::string& UserLocaleId();

// Names of months and days of a locale, in the ANSI code page. Index 0 of the
// month names is January; index 0 of the day names is Monday (ISO weekday - 1).
struct TLocaleNames {
  std::array<std::string, 12> LongMonthNames;
  std::array<std::string, 12> ShortMonthNames;
  std::array<std::string, 7> LongDayNames;
  std::array<std::string, 7> ShortDayNames;
};

// The names of the given ICU locale; the root locale gives the English names.
TLocaleNames LocaleNames(std::string_view localeId);

// The names of the user's locale, built once.
const TLocaleNames& UserLocaleNames();

// Number and date conventions and the date parser are in LocaleFormats.h.

}  // namespace platform
