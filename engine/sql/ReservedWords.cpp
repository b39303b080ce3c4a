// The reserved-word table and its lookup (see ReservedWords.h).
#include "engine/sql/ReservedWords.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace engine {

namespace {

// The words stand in the order of their codes, packed as they were listed.
// clang-format off
constexpr std::array<std::string_view, TesReservedWordCount> kReservedWords = {
    "ABSOLUTE", "ACTION", "ADD", "ALL", "ALLOCATE", "ALTER", "AND", "ANY", "ARE", "AS", "ASC",
    "ASSERTION", "AT", "AUTHORIZATION", "AVG", "BEGIN", "BETWEEN", "BIT", "BIT_LENGTH", "BOTH",
    "BY", "CASCADE", "CASCADED", "CASE", "CAST", "CATALOG", "CHAR", "CHARACTER", "CHAR_LENGTH",
    "CHARACTER_LENGTH", "CHECK", "CLOSE", "COALESCE", "COLLATE", "COLLATION", "COLUMN",
    "COMMIT", "CONNECT", "CONNECTION", "CONSTRAINT", "CONSTRAINTS", "CONTINUE", "CONVERT",
    "CORRESPONDING", "COUNT", "CREATE", "CROSS", "CURRENT", "CURRENT_DATE", "CURRENT_TIME",
    "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR", "DATE", "DAY", "DEALLOCATE", "DEC",
    "DECIMAL", "DECLARE", "DEFAULT", "DEFERRABLE", "DEFERRED", "DELETE", "DESC", "DESCRIBE",
    "DESCRIPTOR", "DIAGNOSTICS", "DISCONNECT", "DISTINCT", "DOMAIN", "DOUBLE", "DROP", "ELSE",
    "END", "END-EXEC", "ESCAPE", "EXCEPT", "EXCEPTION", "EXEC", "EXECUTE", "EXISTS", "EXTERNAL",
    "EXTRACT", "FALSE", "FETCH", "FIRST", "FLOAT", "FOR", "FOREIGN", "FOUND", "FROM", "FULL",
    "GET", "GLOBAL", "GO", "GOTO", "GRANT", "GROUP", "HAVING", "HOUR", "IDENTITY", "IMMEDIATE",
    "IN", "INDICATOR", "INITIALLY", "INNER", "INPUT", "INSENSITIVE", "INSERT", "INT", "INTEGER",
    "INTERSECT", "INTERVAL", "INTO", "IS", "ISOLATION", "JOIN", "KEY", "LANGUAGE", "LAST",
    "LEADING", "LEFT", "LEVEL", "LIKE", "LOCAL", "LOWER", "MATCH", "MAX", "MEMORY", "MIN",
    "MINUS", "MINUTE", "MODULE", "MONTH", "NAMES", "NATIONAL", "NATURAL", "NCHAR", "NEXT", "NO",
    "NOT", "NULL", "NULLIF", "NUMERIC", "OCTET_LENGTH", "OF", "ON", "ONLY", "OPEN", "OPTION",
    "OR", "ORDER", "OUTER", "OUTPUT", "OVERLAPS", "PAD", "PARTIAL", "POSITION", "PRECISION",
    "PREPARE", "PRESERVE", "PRIMARY", "PRIOR", "PRIVILEGES", "PROCEDURE", "PUBLIC", "READ",
    "REAL", "REFERENCES", "RELATIVE", "RESTRICT", "REVOKE", "RIGHT", "ROLLBACK", "ROWS",
    "SCHEMA", "SCROLL", "SECOND", "SECTION", "SELECT", "SESSION", "SESSION_USER", "SET", "SIZE",
    "SMALLINT", "SOME", "SPACE", "SQL", "SQLCODE", "SQLERROR", "SQLSTATE", "SUBSTRING", "SUM",
    "SYSTEM_USER", "TABLE", "TEMPORARY", "THEN", "TIME", "TIMESTAMP", "TIMEZONE_HOUR",
    "TIMEZONE_MINUTE", "TO", "TOP", "TRAILING", "TRANSACTION", "TRANSLATE", "TRANSLATION",
    "TRIM", "TRUE", "UNION", "UNIQUE", "UNKNOWN", "UPDATE", "UPPER", "USAGE", "USER", "USING",
    "VALUE", "VALUES", "VARCHAR", "VARYING", "VIEW", "WHEN", "WHENEVER", "WHERE", "WITH",
    "WORK", "WRITE", "YEAR", "ZONE", "PASSWORD", "BLOBBLOCKSIZE", "BLOBCOMPRESSIONMODE",
    "BLOBCOMPRESSIONALGORITHM", "LASTAUTOINC", "MODIFY", "NEW", "INDEX", "NOCASE", "LTRIM",
    "RTRIM", "POS", "LENGTH", "SYSDATE", "NOW", "TODATE", "TOSTRING", "AUTOINDEXES",
    "NOAUTOINDEXES", "INCREMENT", "LASTVALUE", "MAXVALUE", "MINVALUE", "CYCLED", "NOMAXVALUE",
    "NOMINVALUE", "NOCYCLED", "INITIALVALUE", "STARTVALUE", "RENAME", "START", "FLUSH",
    "AUTOINC", "MIMETOBIN", "ROWNUM", "IF", "TRUNCATE", "ABS", "ACOS", "ASIN", "ATAN", "CEIL",
    "COS", "EXP", "FLOOR", "LOG", "POWER", "RAND", "ROUND", "SIGN", "SIN", "SQR", "SQRT",
    "HALFEVEN", "HALFPOS", "HALFNEG", "HALFDOWN", "HALFUP", "RNDNEG", "RNDPOS", "RNDDOWN",
    "RNDUP",
};
// clang-format on

static_assert(kReservedWords[kwAlter] == "ALTER" && kReservedWords[kwSelect] == "SELECT" &&
              kReservedWords[kwOrder] == "ORDER" && kReservedWords[kwRndup] == "RNDUP");

// Built on first use; entry 0 is left out so that lookup can never return it.
const std::unordered_map<std::string_view, uint16_t>& KeywordIndex() {
  // C++ runs this initializer once, even if several threads arrive together, and the map is const
  // afterwards, so lookups need no lock.
  static const std::unordered_map<std::string_view, uint16_t> index = [] {
    std::unordered_map<std::string_view, uint16_t> map;
    // Starting at 1 means ABSOLUTE is not found by the lookup, although TesReservedWord(0) still
    // returns it.
    for (uint16_t code = 1; code < TesReservedWordCount; ++code) {
      // The keys are views of string literals, which live as long as the program, so no text is
      // copied. emplace keeps the first entry, so a word listed twice would keep its lower code.
      map.emplace(kReservedWords[code], code);
    }
    return map;
  }();
  return index;
}

// Longest reserved word; longer words need no upper-casing to be rejected.
constexpr size_t kLongestWord = [] {
  // Worked out at compile time because it also sizes the buffer in TesLookupKeyword. With the
  // present table it is 24, the length of BLOBCOMPRESSIONALGORITHM.
  size_t longest = 0;
  for (std::string_view word : kReservedWords) longest = std::max(longest, word.size());
  return longest;
}();

}  // namespace

// Turns a code back into its word. A code past the table gives an empty view; otherwise the view
// points at static text and stays valid.
std::string_view TesReservedWord(uint16_t code) {
  if (code >= TesReservedWordCount) return {};
  return kReservedWords[code];
}

// Finds the code of a word in either case: "select" and "Select" both become "SELECT" and give
// kwSelect. Text that is not in the index gives kwNone.
uint16_t TesLookupKeyword(std::string_view word) {
  // This test must come before the copy below, which writes word.size() characters into a buffer
  // of kLongestWord.
  if (word.empty() || word.size() > kLongestWord) return kwNone;
  // ASCII upper-casing on purpose: every reserved word is ASCII, and a locale
  // mapping (such as the Turkish dotted i) must not change which words are reserved.
  std::array<char, kLongestWord> upper{};
  for (size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    // For 's' this is 115 - 97 + 65 = 83, which is 'S'. Digits, underscores, hyphens and bytes
    // outside ASCII pass through unchanged.
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const auto& index = KeywordIndex();
  // The view covers just the characters written, because the zeros that fill the rest of the
  // buffer would otherwise become part of the key.
  auto found = index.find(std::string_view(upper.data(), word.size()));
  if (found == index.end()) return kwNone;
  return found->second;
}

}  // namespace engine
