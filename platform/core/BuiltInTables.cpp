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
constexpr const std::string_view* kRankLocaleIds = nullptr;
constexpr const TRankTable* kRankTables = nullptr;
constexpr size_t kRankTableCount = 0;
#else
// kIcuVersion, kCodePageNames[] with kCodePages[] and kRankLocaleIds[] with
// kRankTables[], written by the generator. The names are kept apart from the
// tables so that a lookup reads one small array, not a page of every table.
#include "platform/core/GeneratedTables.inc"
constexpr size_t kCodePageCount = std::size(kCodePages);
constexpr size_t kRankTableCount = std::size(kRankTables);
static_assert(std::size(kCodePageNames) == kCodePageCount && std::size(kRankLocaleIds) == kRankTableCount);
#endif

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
  for (size_t i = 0; i < kCodePageCount; ++i) {
    if (kCodePageNames[i] == name) return &kCodePages[i];
  }
  return nullptr;
}

const TRankTable* FindRanks(std::string_view localeId) {
  if (!SameIcu()) return nullptr;
  for (size_t i = 0; i < kRankTableCount; ++i) {
    if (kRankLocaleIds[i] == localeId) return &kRankTables[i];
  }
  return nullptr;
}

std::vector<std::string_view> CodePageNames() {
  std::vector<std::string_view> names;
  for (size_t i = 0; i < kCodePageCount; ++i) names.push_back(kCodePageNames[i]);
  return names;
}

std::vector<std::string_view> RankLocaleIds() {
  std::vector<std::string_view> ids;
  for (size_t i = 0; i < kRankTableCount; ++i) ids.push_back(kRankLocaleIds[i]);
  return ids;
}

}  // namespace platform::builtin
