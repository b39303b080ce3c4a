#include "platform/core/Locale.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/locid.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/core/CodePage.h"

namespace platform {

std::string LocaleIdFromEnvironment(std::string_view lcAll, std::string_view lcCollate, std::string_view lang) {
  std::string_view chosen;
  for (const std::string_view value : {lcAll, lcCollate, lang}) {
    if (!value.empty()) {
      chosen = value;
      break;
    }
  }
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

std::string ToAnsi(const icu::UnicodeString& text) {
  return AnsiCodePage().FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.getBuffer()),
                                                      static_cast<size_t>(text.length())));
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
  if (U_FAILURE(status)) {
    status = U_ZERO_ERROR;
    symbols = icu::DateFormatSymbols(icu::Locale("en"), status);
  }
  TLocaleNames names;
  int32_t count = 0;
  const icu::UnicodeString* months = symbols.getMonths(count, icu::DateFormatSymbols::FORMAT,
                                                       icu::DateFormatSymbols::WIDE);
  for (int32_t i = 0; i < 12 && i < count; ++i) {
    names.LongMonthNames[i] = ToAnsi(months[i]);
  }
  months = symbols.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
  for (int32_t i = 0; i < 12 && i < count; ++i) {
    names.ShortMonthNames[i] = ToAnsi(months[i]);
  }
  // ICU counts days from index 1 = Sunday.
  const icu::UnicodeString* days = symbols.getWeekdays(count, icu::DateFormatSymbols::FORMAT,
                                                       icu::DateFormatSymbols::WIDE);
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

namespace platform {

namespace {

// A separator of a pattern: the first character that is not a field letter.
char SeparatorOf(const std::string& pattern, char fallback) {
  for (const char c : pattern) {
    if (!std::isalpha(static_cast<unsigned char>(c)) && c != ' ' && c != '\'') return c;
  }
  return fallback;
}

// The ICU pattern of a style, with the no-break spaces some locales put between
// time and day period turned into blanks, as users type them.
icu::UnicodeString IcuPatternOf(icu::DateFormat::EStyle dateStyle, icu::DateFormat::EStyle timeStyle,
                                const icu::Locale& locale) {
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, locale));
  auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get());
  icu::UnicodeString pattern;
  if (simple) simple->toPattern(pattern);
  pattern.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x202F)), icu::UnicodeString(u' '));
  pattern.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x00A0)), icu::UnicodeString(u' '));
  return pattern;
}

std::string PatternOf(icu::DateFormat::EStyle dateStyle, icu::DateFormat::EStyle timeStyle, const icu::Locale& locale) {
  return ToAnsi(IcuPatternOf(dateStyle, timeStyle, locale));
}

char SymbolOf(const icu::DecimalFormatSymbols& symbols, icu::DecimalFormatSymbols::ENumberFormatSymbol which,
              char fallback) {
  const std::string text = ToAnsi(symbols.getSymbol(which));
  // A separator outside the code page (a narrow no-break space, say) reads as a
  // plain blank.
  if (text.size() != 1) return text.empty() ? fallback : ' ';
  return text[0] == '?' ? ' ' : text[0];
}

}  // namespace

TLocaleFormats LocaleFormats(std::string_view localeId) {
  const icu::Locale locale(std::string(localeId.empty() ? "en_US_POSIX" : localeId).c_str());
  TLocaleFormats formats;
  UErrorCode status = U_ZERO_ERROR;
  const icu::DecimalFormatSymbols symbols(locale, status);
  if (U_SUCCESS(status)) {
    formats.DecimalSeparator = SymbolOf(symbols, icu::DecimalFormatSymbols::kDecimalSeparatorSymbol, '.');
    formats.ThousandSeparator = SymbolOf(symbols, icu::DecimalFormatSymbols::kGroupingSeparatorSymbol, ',');
  }
  formats.ShortDateFormat = PatternOf(icu::DateFormat::kShort, icu::DateFormat::kNone, locale);
  formats.ShortTimeFormat = PatternOf(icu::DateFormat::kNone, icu::DateFormat::kShort, locale);
  formats.DateSeparator = SeparatorOf(formats.ShortDateFormat, '/');
  formats.TimeSeparator = SeparatorOf(formats.ShortTimeFormat, ':');
  return formats;
}

const TLocaleFormats& UserLocaleFormats() {
  static const TLocaleFormats formats = LocaleFormats(UserLocaleId());
  return formats;
}

std::optional<double> ParseLocaleDateTime(std::string_view text, std::string_view localeId) {
  const icu::Locale locale(std::string(localeId.empty() ? "en_US_POSIX" : localeId).c_str());
  const std::u16string wide = AnsiCodePage().ToUtf16(text);
  icu::UnicodeString input(reinterpret_cast<const UChar*>(wide.data()), static_cast<int32_t>(wide.size()));
  input.trim();
  if (input.isEmpty()) return std::nullopt;
  using Style = icu::DateFormat::EStyle;
  const icu::UnicodeString dates[] = {
      IcuPatternOf(Style::kShort, Style::kNone, locale), IcuPatternOf(Style::kMedium, Style::kNone, locale),
      IcuPatternOf(Style::kLong, Style::kNone, locale), icu::UnicodeString(u"yyyy-MM-dd")};
  const icu::UnicodeString times[] = {IcuPatternOf(Style::kNone, Style::kShort, locale),
                                      IcuPatternOf(Style::kNone, Style::kMedium, locale),
                                      icu::UnicodeString(u"H:mm"), icu::UnicodeString(u"H:mm:ss")};
  struct TPattern {
    icu::UnicodeString Pattern;
    bool TimeOnly;
  };
  std::vector<TPattern> patterns;
  for (const auto& date : dates) {
    patterns.push_back({date, false});
    for (const auto& time : times) patterns.push_back({date + u" " + time, false});
  }
  for (const auto& time : times) patterns.push_back({time, true});

  for (const TPattern& pattern : patterns) {
    if (pattern.Pattern.isEmpty()) continue;
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(pattern.Pattern, locale, status);
    if (U_FAILURE(status)) continue;
    format.adoptTimeZone(icu::TimeZone::createTimeZone("Etc/UTC"));
    format.setLenient(false);
    icu::ParsePosition position(0);
    const UDate parsed = format.parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) continue;
    // Milliseconds since 1 January 1970 UTC; that day is day 25569 of the
    // date-times, and a time alone is parsed on it.
    const double days = parsed / 86400000.0 + 25569.0;
    return pattern.TimeOnly ? days - 25569.0 : days;
  }
  return std::nullopt;
}

}  // namespace platform
