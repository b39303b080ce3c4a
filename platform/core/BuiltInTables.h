// Tables read from ICU when the program is built: the byte tables of the Windows
// code pages, the collation rank tables of common locales and the case tables of
// each of those code pages under each of those locales (see CodePage.h,
// Collation.h and CaseMapping.h for what they hold). A process whose code page and locale they
// cover never loads ICU's converter or collation data, which would otherwise be
// the larger part of its resident set at start-up.
//
// The tables are ICU's own answers, so they are used only while the ICU the
// process runs with is the version they were read from; with any other version
// (a library upgraded after the build) every lookup finds nothing and the callers
// ask ICU as before. The generator (platform/core/generator) builds them with the
// very code that builds them at run time, compiled with ZINDO_TABLE_GENERATOR,
// under which no built-in tables exist.
//
// Thread safety: the tables are constant data.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::builtin {

struct TCodePageTable {
  char16_t ToUnicode[256];
};

inline constexpr int kRankUnits = 0x180;

struct TRankTable {
  bool SecondaryBackwards;
  uint8_t RankBytes[3];
  // Primary, secondary and tertiary rank of every character below kRankUnits.
  uint16_t Ranks[kRankUnits][3];
};

struct TCaseTable {
  uint8_t Upper[256];
  uint8_t Lower[256];
};

// The table of the code page of exactly this name, or null.
const TCodePageTable* FindCodePage(std::string_view name);
// The rank table of exactly this locale id, or null.
const TRankTable* FindRanks(std::string_view localeId);

// The case table of the code page and the locale of exactly these names, or null.
const TCaseTable* FindCaseTable(std::string_view codePageName, std::string_view localeId);

// What the build holds, whatever the ICU of the process: the names of the code
// pages and the locale ids of the rank and case tables.
std::vector<std::string_view> CodePageNames();
std::vector<std::string_view> LocaleIds();

}  // namespace platform::builtin
