/*
 * Derives a locale's separators and short formats from ICU, and parses dates and times typed by
 * its users into day serials. LocaleFormats gets ICU's short patterns, rewrites them with
 * FormatFromIcuPattern and picks the separators from the same patterns. TLocaleDateParser builds
 * its list of strict forms once, in the constructor; Parse tries them in that order, and the first
 * that reads the whole text decides. Both sides pass through PlainSpace, so the width of a space
 * does not matter to a match. DaySerial turns the parsed date into the whole part of the serial.
 */
#include "platform/core/LocaleFormats.h"

#include <unicode/dcfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <vector>

#include "platform/core/CodePage.h"
#include "platform/core/Locale.h"

namespace platform {

namespace {

// The root locale has ISO-like patterns nobody types; a user without a locale is
// given the English conventions, as with the month names.
icu::Locale IcuLocale(std::string_view localeId) {
  const std::string id = localeId.empty() ? std::string("en_US") : std::string(localeId);
  icu::Locale locale(id.c_str());
  UErrorCode status = U_ZERO_ERROR;
  // Locales such as th_TH default to another calendar, whose years would not fit DaySerial's
  // Gregorian arithmetic.
  locale.setKeywordValue("calendar", "gregorian", status);
  return locale;
}

std::u16string ToU16(const icu::UnicodeString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.getBuffer()), static_cast<size_t>(text.length()));
}

icu::UnicodeString ToIcu(std::u16string_view text) {
  return icu::UnicodeString(reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()));
}

// Writes one to three bytes depending on the size of c: U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Spaces of other widths (ICU puts a narrow no-break space before "AM") are plain
// spaces for the user who types them.
char16_t PlainSpace(char16_t c) { return c == 0x00A0 || c == 0x202F || c == 0x2009 ? u' ' : c; }

// A separator as the one ANSI byte the grid's texts carry; the no-break spaces of
// some locales' grouping become 0xA0.
char AnsiSeparator(const icu::UnicodeString& symbol, char fallback) {
  // A symbol of more than one UTF-16 unit cannot be one byte, so the fallback stands in for it.
  if (symbol.length() != 1) return fallback;
  const char16_t c = symbol.charAt(0);
  if (c == 0x202F || c == 0x00A0) return static_cast<char>(0xA0);
  const std::string ansi = AnsiCodePage().FromUtf16(std::u16string_view(&c, 1));
  // Both tests are needed for the byte to stand for c itself: one byte of output, and a character
  // the code page can encode.
  return ansi.size() == 1 && AnsiCodePage().CanEncode(c) ? ansi[0] : fallback;
}

bool IsPatternLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The first literal character of a pattern that is not a space: the separator
// between its fields.
char PatternSeparator(const icu::UnicodeString& pattern, char fallback) {
  // Text inside quotes is skipped, so a literal word is not taken for a separator. "d.MM.yy" gives
  // '.' and "h:mm a" gives ':'. A separator outside ASCII gives the fallback.
  bool quoted = false;
  for (int32_t i = 0; i < pattern.length(); ++i) {
    const char16_t c = pattern.charAt(i);
    if (c == u'\'') {
      quoted = !quoted;
    } else if (!quoted && !IsPatternLetter(c) && PlainSpace(c) != u' ' && c != u',') {
      return c < 0x80 ? static_cast<char>(c) : fallback;
    }
  }
  return fallback;
}

// ICU's factories hand over ownership of a bare pointer.
icu::UnicodeString PatternOf(icu::DateFormat* created) {
  // Owns the object from here on, so it is freed on return. When it is null or not a
  // SimpleDateFormat, the pattern stays empty, which callers must check for.
  const std::unique_ptr<icu::DateFormat> format(created);
  icu::UnicodeString pattern;
  if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get())) simple->toPattern(pattern);
  return pattern;
}

icu::UnicodeString DatePattern(icu::DateFormat::EStyle style, const icu::Locale& locale) {
  return PatternOf(icu::DateFormat::createDateInstance(style, locale));
}

icu::UnicodeString TimePattern(icu::DateFormat::EStyle style, const icu::Locale& locale) {
  return PatternOf(icu::DateFormat::createTimeInstance(style, locale));
}

}  // namespace

// Walks the pattern piece by piece: quoted text, single literal characters, and runs of one
// repeated letter, whose length selects the form. "d 'de' MMMM" becomes d "de" mmmm, and "h:mm a"
// becomes h:mm AMPM.
std::string FormatFromIcuPattern(std::u16string_view pattern) {
  std::string out;
  size_t i = 0;
  // Stays set once an hour letter has been seen. In the output 'm' serves for months and minutes
  // alike, so minutes after an hour are written "mm" even where ICU has a single 'm'.
  bool afterHour = false;
  while (i < pattern.size()) {
    const char16_t c = pattern[i];
    if (c == u'\'') {
      // '' is a quote; 'text' is literal text.
      if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
        out += "\"'\"";
        i += 2;
        continue;
      }
      std::string literal;
      // A doubled quote inside the literal is one apostrophe; a single one ends it. Without a
      // closing quote, the rest of the pattern is literal.
      for (++i; i < pattern.size(); ++i) {
        if (pattern[i] == u'\'') {
          if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
            literal += '\'';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        AppendUtf8(literal, PlainSpace(pattern[i]));
      }
      if (!literal.empty()) out += "\"" + literal + "\"";
      continue;
    }
    if (!IsPatternLetter(c)) {
      const char16_t plain = PlainSpace(c);
      // Unquoted literals outside ASCII, such as direction marks, are dropped.
      if (plain < 0x80) out += static_cast<char>(plain);
      ++i;
      continue;
    }
    size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    i += run;
    switch (c) {
      case u'y':
      // Only a run of exactly two means a short year; ICU's single 'y' is the full year.
      case u'u': out += run == 2 ? "yy" : "yyyy"; break;
      case u'M':
      case u'L': out += run == 1 ? "m" : run == 2 ? "mm" : run == 3 ? "mmm" : "mmmm"; break;
      case u'd': out += run == 1 ? "d" : "dd"; break;
      case u'E':
      case u'c':
      case u'e': out += run <= 3 ? "ddd" : "dddd"; break;
      case u'h':
      case u'H':
      case u'K':
      case u'k':
        out += run == 1 ? "h" : "hh";
        afterHour = true;
        break;
      case u'm': out += run == 1 && !afterHour ? "m" : "mm"; break;
      case u's': out += run == 1 ? "s" : "ss"; break;
      case u'a':
      case u'b':
      case u'B': out += "AMPM"; break;
      default:
        // Eras, zones, quarters and the like have no place in a cell's format;
        // the separator written before them goes with them.
        while (!out.empty() && (out.back() == ' ' || out.back() == ',')) out.pop_back();
        break;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Counts years from March, so that a leap day is the last day of its year and needs no special
// case. The month must be 1 to 12; the day is simply added, without a check. For 1970-01-01, y is
// 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 is 0, so the serial is
// 25569.
long long DaySerial(int year, int month, int day) {
  // Days from civil (proleptic Gregorian), counted from 1970-01-01.
  const long long y = static_cast<long long>(year) - (month <= 2 ? 1 : 0);
  // Integer division rounds towards zero, so negative years are shifted first to round down: y =
  // -1 gives era -1 and yoe 399, keeping yoe within 0 to 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long mp = (month + 9) % 12;
  // March has mp 0 and February 11. The fraction gives the days before the month: for April, mp 1,
  // it is 155 / 5 = 31.
  const long long doy = (153 * mp + 2) / 5 + day - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long fromEpoch = era * 146097 + doe - 719468;
  return fromEpoch + 25569;  // 1970-01-01 is serial 25569
}

TLocaleFormats LocaleFormats(std::string_view localeId) {
  const icu::Locale locale = IcuLocale(localeId);
  TLocaleFormats formats;
  // Keeps the id as it was given, so it is empty for the root locale although the conventions are
  // those of en_US.
  formats.LocaleId = std::string(localeId);
  UErrorCode status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols symbols(locale, status);
  // Whatever ICU cannot supply, here or below, keeps the default set in TLocaleFormats.
  if (U_SUCCESS(status)) {
    formats.DecimalSeparator =
        AnsiSeparator(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol), '.');
    formats.ThousandSeparator =
        AnsiSeparator(symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol), ',');
  }
  const icu::UnicodeString date = DatePattern(icu::DateFormat::kShort, locale);
  const icu::UnicodeString time = TimePattern(icu::DateFormat::kShort, locale);
  if (!date.isEmpty()) {
    formats.ShortDateFormat = FormatFromIcuPattern(ToU16(date));
    // Searches the ICU pattern and not the converted format, since PatternSeparator knows ICU's
    // single quotes only.
    formats.DateSeparator = PatternSeparator(date, '/');
  }
  if (!time.isEmpty()) {
    formats.ShortTimeFormat = FormatFromIcuPattern(ToU16(time));
    formats.TimeSeparator = PatternSeparator(time, ':');
  }
  return formats;
}

const TLocaleFormats& UserLocaleFormats() {
  static const TLocaleFormats formats = LocaleFormats(UserLocaleId());
  return formats;
}

// Defined here so that the header needs no ICU types. The order of Forms is the order in which
// Parse tries them.
struct TLocaleDateParser::TForms {
  struct TForm {
    std::unique_ptr<icu::SimpleDateFormat> Format;
    // False for forms with a time only. A cleared calendar still reports 1970-01-01 as its date,
    // which must not reach the serial.
    bool HasDate;
  };
  std::vector<TForm> Forms;
};

TLocaleDateParser::TLocaleDateParser(std::string_view localeId) : FForms(std::make_unique<TForms>()) {
  const icu::Locale locale = IcuLocale(localeId);
  std::vector<icu::UnicodeString> dates, times;
  for (auto style : {icu::DateFormat::kShort, icu::DateFormat::kMedium}) {
    dates.push_back(DatePattern(style, locale));
    times.push_back(TimePattern(style, locale));
  }
  // Order matters for ambiguous texts: the locale's own dates and times come first, the short
  // style before the medium one, and the fixed ISO and 24-hour forms last.
  std::vector<icu::UnicodeString> patterns;
  for (const auto& d : dates) patterns.push_back(d);
  for (const auto& t : times) patterns.push_back(t);
  for (const auto& d : dates)
    for (const auto& t : times) patterns.push_back(d + icu::UnicodeString(u" ") + t);
  // A 24-hour time after the locale's date is read too, as people type it in
  // 12-hour locales ("12/31/2007 18:00").
  for (const auto& d : dates)
    for (const char16_t* hours : {u" H:mm", u" H:mm:ss"}) patterns.push_back(d + icu::UnicodeString(hours));
  for (const char16_t* iso : {u"yyyy-MM-dd", u"yyyy-MM-dd HH:mm", u"yyyy-MM-dd HH:mm:ss", u"H:mm", u"H:mm:ss"})
    patterns.emplace_back(iso);

  for (auto pattern : patterns) {
    if (pattern.isEmpty()) continue;
    // Each character is replaced by exactly one other, so the length stays the same while the loop
    // runs. The loop variable is a copy, so patterns itself is not changed.
    for (int32_t i = 0; i < pattern.length(); ++i) pattern.setCharAt(i, PlainSpace(pattern.charAt(i)));
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status)) continue;
    format->setLenient(false);
    auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), locale, status);
    if (U_FAILURE(status)) continue;
    // The calendar adopted below replaces the one the format was created with, so strictness has
    // to be set on it as well. GMT keeps clock changes from making a local time invalid or
    // shifting it.
    calendar->setLenient(false);
    format->adoptCalendar(calendar.release());
    bool hasDate = false;
    for (int32_t i = 0; i < pattern.length(); ++i) {
      const char16_t c = pattern.charAt(i);
      // Upper-case 'M' is the month; lower-case 'm' is minutes and does not count as a date.
      if (c == u'y' || c == u'M' || c == u'L' || c == u'd') hasDate = true;
    }
    FForms->Forms.push_back({std::move(format), hasDate});
  }
}

TLocaleDateParser::~TLocaleDateParser() = default;

std::optional<double> TLocaleDateParser::Parse(std::u16string_view text) const {
  size_t first = 0, last = text.size();
  while (first < last && text[first] == u' ') ++first;
  while (last > first && text[last - 1] == u' ') --last;
  // An empty or blank text is no date.
  if (first == last) return std::nullopt;
  std::u16string plain(text.substr(first, last - first));
  for (char16_t& c : plain) c = PlainSpace(c);
  const icu::UnicodeString input = ToIcu(plain);
  for (const auto& form : FForms->Forms) {
    // Parsing writes into a calendar, so each attempt works on its own copy and the form's
    // calendar stays as it was built.
    std::unique_ptr<icu::Calendar> calendar(form.Format->getCalendar()->clone());
    // Without this, fields the text does not give would come from the clone's current time; now
    // missing seconds read as 0.
    calendar->clear();
    icu::ParsePosition position(0);
    form.Format->parse(input, *calendar, position);
    // A form may stop early without an error: "12:30x" is read up to index 5 of 6, so the end
    // position must be checked too.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) continue;
    UErrorCode status = U_ZERO_ERROR;
    // The strict calendar checks its fields when they are first read, not during parsing. An
    // impossible date such as 31 February sets status here, and the check after the reads moves on
    // to the next form.
    const int hour = calendar->get(UCAL_HOUR_OF_DAY, status);
    const int minute = calendar->get(UCAL_MINUTE, status);
    const int second = calendar->get(UCAL_SECOND, status);
    double serial = 0;
    if (form.HasDate) {
      const int year = calendar->get(UCAL_EXTENDED_YEAR, status);
      // ICU numbers months from 0, DaySerial from 1.
      const int month = calendar->get(UCAL_MONTH, status) + 1;
      const int day = calendar->get(UCAL_DATE, status);
      serial = static_cast<double>(DaySerial(year, month, day));
    }
    if (U_FAILURE(status)) continue;
    // 18:00 gives 64800 / 86400 = 0.75. With a date of serial -1, 06:00 gives -1.25.
    const double fraction = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // A date before 1899-12-30 counts its time backwards from midnight, as the
    // serial's sign runs the other way.
    return serial < 0 ? serial - fraction : serial + fraction;
  }
  return std::nullopt;
}

}  // namespace platform
