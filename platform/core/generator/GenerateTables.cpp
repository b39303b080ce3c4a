// zindo_generate_tables OUTPUT: writes the built-in tables of BuiltInTables.h as
// C++ initialisers, read from the ICU this program runs with through the same
// TCodePage and TCollation code that reads them at run time.
#include <unicode/uversion.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/CaseMapping.h"
#include "platform/core/CodePage.h"
#include "platform/core/Collation.h"

namespace {

// The ANSI code pages of the desktop platform.
constexpr const char* kCodePageNames[] = {
    "windows-874",  "windows-1250", "windows-1251", "windows-1252", "windows-1253",
    "windows-1254", "windows-1255", "windows-1256", "windows-1257", "windows-1258",
};

// The root locale and the locale ids the environment of most users gives.
constexpr const char* kLocaleIds[] = {
    "",      "en",    "en_US", "en_GB", "en_CA", "en_AU", "de",    "de_DE", "de_AT",
    "de_CH", "fr",    "fr_FR", "es",    "es_ES", "it",    "it_IT", "nl",    "nl_NL",
    "pt",    "pt_BR", "pt_PT", "sv_SE", "da_DK", "nb_NO", "fi_FI", "pl_PL", "cs_CZ",
};

void Quote(std::ostream& out, const char* text) { out << '"' << text << '"'; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zindo_generate_tables OUTPUT\n";
    return 2;
  }
  std::ostringstream out;
  out << "// Written by zindo_generate_tables from ICU; do not edit.\n";
  UVersionInfo version;
  u_getVersion(version);
  char versionText[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(version, versionText);
  out << "constexpr char kIcuVersion[] = ";
  Quote(out, versionText);
  out << ";\n\nconstexpr std::string_view kCodePageNames[] = {\n";
  for (const char* name : kCodePageNames) {
    out << "    ";
    Quote(out, name);
    out << ",\n";
  }
  out << "};\n\nconstexpr TCodePageTable kCodePages[] = {\n";
  for (const char* name : kCodePageNames) {
    const platform::TCodePage codePage(name, platform::TCodePage::TSource::Converter);
    out << "    {{";
    for (int byte = 0; byte < 256; ++byte) {
      out << (byte % 16 == 0 ? "\n        " : " ") << "0x" << std::hex
          << static_cast<unsigned>(codePage.Decode(static_cast<uint8_t>(byte))) << std::dec << ",";
    }
    out << "\n    }},\n";
  }
  out << "};\n\nconstexpr std::string_view kLocaleIds[] = {\n";
  for (const char* id : kLocaleIds) {
    out << "    ";
    Quote(out, id);
    out << ",\n";
  }
  out << "};\n\nconstexpr TRankTable kRankTables[] = {\n";
  for (const char* id : kLocaleIds) {
    const platform::TCollation collation(id, platform::TCollation::TRankSource::Collator);
    const platform::builtin::TRankTable table = collation.RankTable();
    out << "    {" << (table.SecondaryBackwards ? "true" : "false") << ", {" << int(table.RankBytes[0]) << ", "
        << int(table.RankBytes[1]) << ", " << int(table.RankBytes[2]) << "}, {";
    for (int unit = 0; unit < platform::builtin::kRankUnits; ++unit) {
      out << (unit % 8 == 0 ? "\n        " : " ") << "{" << table.Ranks[unit][0] << ", " << table.Ranks[unit][1] << ", "
          << table.Ranks[unit][2] << "},";
    }
    out << "\n    }},\n";
  }
  out << "};\n\n";
  // Most locales map case alike; each distinct pair of tables is written once.
  std::map<std::array<uint8_t, 512>, int> caseTables;
  std::vector<const std::array<uint8_t, 512>*> caseTableOrder;
  std::vector<int> caseTableOf;
  for (const char* name : kCodePageNames) {
    const platform::TCodePage codePage(name, platform::TCodePage::TSource::Converter);
    for (const char* id : kLocaleIds) {
      const platform::TCaseMapping mapping(codePage, id, platform::TCaseMapping::TSource::Icu);
      std::array<uint8_t, 512> tables{};
      for (int byte = 0; byte < 256; ++byte) {
        tables[byte] = mapping.Upper(static_cast<uint8_t>(byte));
        tables[256 + byte] = mapping.Lower(static_cast<uint8_t>(byte));
      }
      const auto [at, added] = caseTables.emplace(tables, static_cast<int>(caseTables.size()));
      if (added) caseTableOrder.push_back(&at->first);
      caseTableOf.push_back(at->second);
    }
  }
  if (caseTables.size() > 255) {
    std::cerr << "zindo_generate_tables: too many case tables\n";
    return 1;
  }
  out << "constexpr TCaseTable kCaseTables[] = {\n";
  for (const std::array<uint8_t, 512>* tables : caseTableOrder) {
    for (int half = 0; half < 2; ++half) {
      out << (half == 0 ? "    {{" : "     {");
      for (int byte = 0; byte < 256; ++byte) {
        out << (byte % 16 == 0 ? "\n        " : " ") << int((*tables)[half * 256 + byte]) << ",";
      }
      out << (half == 0 ? "\n     },\n" : "\n    }},\n");
    }
  }
  out << "};\n\nconstexpr uint8_t kCaseTableOf[] = {";
  for (size_t i = 0; i < caseTableOf.size(); ++i) {
    out << (i % std::size(kLocaleIds) == 0 ? "\n    " : " ") << caseTableOf[i] << ",";
  }
  out << "\n};\n";
  // Written only when it changed, so that a rebuild of the generator alone does
  // not rebuild what includes the tables.
  {
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream old;
    old << in.rdbuf();
    if (in && old.str() == out.str()) return 0;
  }
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << out.str();
  return file.good() ? 0 : 1;
}
