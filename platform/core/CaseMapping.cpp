/*
 * Changes case without changing the length of the text, by table lookup for 8-bit text and by an
 * ICU call per unit for wide text. A TCaseMapping fills its two tables once, either by copying
 * built-in ones or by sending each byte through MapUnit, and MapBytes then just indexes them.
 * UserCaseMapping keeps one mapping per code page. The Ansi functions fetch it anew on each call,
 * so a switch of code page takes effect at the next call.
 */
#include "platform/core/CaseMapping.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>

#include "platform/core/BuiltInTables.h"
#include "platform/core/CodePage.h"
#include "platform/core/Locale.h"

namespace platform {

namespace {

// The other case of one UTF-16 unit under the locale, or the unit itself when the
// other case is not exactly one unit.
char16_t MapUnit(char16_t unit, const char* locale, bool upper) {
  // MapWide visits the two halves of a pair separately, and half a character has no case, so
  // characters outside the basic plane keep theirs.
  if (U16_IS_SURROGATE(unit)) {
    return unit;
  }
  const UChar source = static_cast<UChar>(unit);
  UChar target[4];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = upper ? u_strToUpper(target, 4, &source, 1, locale, &status)
                               : u_strToLower(target, 4, &source, 1, locale, &status);
  // A result too long for the buffer sets a failure status; a shorter one of several units is
  // caught by its length. Lower-casing U+0130 under the root locale gives i and a combining dot,
  // length 2, so U+0130 is returned.
  if (U_FAILURE(status) || length != 1) {
    return unit;
  }
  return static_cast<char16_t>(target[0]);
}

std::u16string MapWide(std::u16string_view text, std::string_view localeId, bool upper) {
  const std::string locale(localeId);
  std::u16string result(text);
  for (char16_t& unit : result) {
    unit = MapUnit(unit, locale.c_str(), upper);
  }
  return result;
}

std::string MapBytes(std::string_view text, const std::array<uint8_t, 256>& table) {
  std::string result(text);
  for (char& c : result) {
    // Where char is signed, byte 0xE9 would become the index -23 without the inner cast.
    c = static_cast<char>(table[static_cast<uint8_t>(c)]);
  }
  return result;
}

}  // namespace

TCaseMapping::TCaseMapping(const TCodePage& codePage, std::string_view localeId, TSource source) {
  if (const builtin::TCaseTable* table =
          source == TSource::BuiltIn ? builtin::FindCaseTable(codePage.Name(), localeId) : nullptr) {
    std::copy(std::begin(table->Upper), std::end(table->Upper), FUpper.begin());
    std::copy(std::begin(table->Lower), std::end(table->Lower), FLower.begin());
    return;
  }
  const std::string locale(localeId);
  for (int byte = 0; byte < 256; ++byte) {
    const char16_t unit = codePage.Decode(static_cast<uint8_t>(byte));
    const char16_t upper = MapUnit(unit, locale.c_str(), true);
    const char16_t lower = MapUnit(unit, locale.c_str(), false);
    // Encode answers '?' for a missing character, so CanEncode is asked first. In windows-1252
    // byte 0xFF is U+00FF, whose upper case U+0178 encodes as 0x9F; 0xB5 has the upper case
    // U+039C, which the page lacks, and stays 0xB5.
    FUpper[byte] = codePage.CanEncode(upper) ? codePage.Encode(upper) : static_cast<uint8_t>(byte);
    FLower[byte] = codePage.CanEncode(lower) ? codePage.Encode(lower) : static_cast<uint8_t>(byte);
  }
}

std::string TCaseMapping::UpperCase(std::string_view text) const { return MapBytes(text, FUpper); }
std::string TCaseMapping::LowerCase(std::string_view text) const { return MapBytes(text, FLower); }

const TCaseMapping& UserCaseMapping() {
  // One mapping per code page the process has used; they live as long as it does.
  struct TEntry {
    const TCodePage* CodePage;
    std::unique_ptr<TCaseMapping> Mapping;
  };
  static std::mutex lock;
  static std::list<TEntry> entries;
  const TCodePage& codePage = AnsiCodePage();
  // Neither code pages nor mappings ever go, so the pair this thread found last
  // answers without the lock while the code page stays the same.
  thread_local const TCodePage* lastCodePage = nullptr;
  thread_local const TCaseMapping* lastMapping = nullptr;
  // lastCodePage starts null and matches no real page, so lastMapping is read only after both have
  // been set.
  if (lastCodePage == &codePage) return *lastMapping;
  std::lock_guard guard(lock);
  for (const TEntry& entry : entries) {
    if (entry.CodePage == &codePage) {
      lastCodePage = &codePage;
      lastMapping = entry.Mapping.get();
      return *entry.Mapping;
    }
  }
  // The locale is read here, once per code page. The mapping is built under the lock, so two
  // threads cannot both add one for the same page.
  entries.push_back({&codePage, std::make_unique<TCaseMapping>(codePage, UserLocaleId())});
  lastCodePage = &codePage;
  lastMapping = entries.back().Mapping.get();
  return *entries.back().Mapping;
}

std::string AnsiUpperCase(std::string_view text) { return UserCaseMapping().UpperCase(text); }
std::string AnsiLowerCase(std::string_view text) { return UserCaseMapping().LowerCase(text); }

std::u16string WideUpperCase(std::u16string_view text, std::string_view localeId) {
  return MapWide(text, localeId, true);
}
std::u16string WideLowerCase(std::u16string_view text, std::string_view localeId) {
  return MapWide(text, localeId, false);
}
std::u16string WideUpperCase(std::u16string_view text) { return MapWide(text, UserLocaleId(), true); }
std::u16string WideLowerCase(std::u16string_view text) { return MapWide(text, UserLocaleId(), false); }

}  // namespace platform
