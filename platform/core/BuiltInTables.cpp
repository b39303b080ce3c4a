#include "platform/core/BuiltInTables.h"

#include <unicode/uversion.h>

#include <cstring>
#include <iterator>

namespace platform::builtin {

namespace {

#ifdef ZINDO_TABLE_GENERATOR
// The generator itself reads everything from ICU.
constexpr char kIcuVersion[] = "";
constexpr const std::string_view* kCodePageNames = nullptr;
constexpr const TCodePageTable* kCodePages = nullptr;
constexpr size_t kCodePageCount = 0;
constexpr const std::string_view* kLocaleIds = nullptr;
constexpr const TRankTable* kRankTables = nullptr;
constexpr size_t kLocaleCount = 0;
constexpr const TCaseTable* kCaseTables = nullptr;
constexpr const uint8_t* kCaseTableOf = nullptr;
#else
// Written by the generator: kIcuVersion; kCodePageNames[] with kCodePages[];
// kLocaleIds[] with kRankTables[]; the distinct kCaseTables[] and
// kCaseTableOf[code page * locale count + locale], the case table of each pair.
// The names are kept apart from the tables so that a lookup reads one small
// array, not a page of every table.
#include "platform/core/GeneratedTables.inc"
constexpr size_t kCodePageCount = std::size(kCodePages);
constexpr size_t kLocaleCount = std::size(kLocaleIds);
static_assert(std::size(kCodePageNames) == kCodePageCount && std::size(kRankTables) == kLocaleCount);
static_assert(std::size(kCaseTableOf) == kCodePageCount * kLocaleCount);
#endif

template <typename Names>
size_t IndexOf(const Names& names, size_t count, std::string_view name) {
  for (size_t i = 0; i < count; ++i) {
    if (names[i] == name) return i;
  }
  return count;
}

bool SameIcu() {
  static const bool same = [] {
    UVersionInfo version;
    u_getVersion(version);
    char text[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, text);
    return kIcuVersion[0] != '\0' && std::strcmp(text, kIcuVersion) == 0;
  }();
  return same;
}

}  // namespace

const TCodePageTable* FindCodePage(std::string_view name) {
  if (!SameIcu()) return nullptr;
  const size_t i = IndexOf(kCodePageNames, kCodePageCount, name);
  return i < kCodePageCount ? &kCodePages[i] : nullptr;
}

const TRankTable* FindRanks(std::string_view localeId) {
  if (!SameIcu()) return nullptr;
  const size_t i = IndexOf(kLocaleIds, kLocaleCount, localeId);
  return i < kLocaleCount ? &kRankTables[i] : nullptr;
}

const TCaseTable* FindCaseTable(std::string_view codePageName, std::string_view localeId) {
  if (!SameIcu()) return nullptr;
  const size_t codePage = IndexOf(kCodePageNames, kCodePageCount, codePageName);
  const size_t locale = IndexOf(kLocaleIds, kLocaleCount, localeId);
  if (codePage == kCodePageCount || locale == kLocaleCount) return nullptr;
  return &kCaseTables[kCaseTableOf[codePage * kLocaleCount + locale]];
}

std::vector<std::string_view> CodePageNames() {
  std::vector<std::string_view> names;
  for (size_t i = 0; i < kCodePageCount; ++i) names.push_back(kCodePageNames[i]);
  return names;
}

std::vector<std::string_view> LocaleIds() {
  std::vector<std::string_view> ids;
  for (size_t i = 0; i < kLocaleCount; ++i) ids.push_back(kLocaleIds[i]);
  return ids;
}

}  // namespace platform::builtin
