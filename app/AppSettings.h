// The program's settings in the per-user settings tree, and what each reader
// does when a key or value is missing, unreadable or out of range.
//
//   "\Software\Marvane\Zindo"                      Language 1..5, Style 1..6,
//                                                  HotKey 1..6 or -1
//   "\Software\Marvane\Zindo\Address book\Search"  Items 1..15: fields searched
//   "\Software\Marvane\Zindo\Address book\Export"  Items 1..15: column groups,
//                                                  Header, Delimiter 0..3,
//                                                  QuoteEmptyCells, AlwaysQuotes
//
// Readers open their key read-only and never fail: every problem has its
// fallback. Writers open their key for writing, creating it; a failure while
// writing propagates (platform::ESettingsError).
#pragma once

#include <optional>

namespace app {

inline constexpr const char* kZindoKey = "\\Software\\Marvane\\Zindo";
inline constexpr const char* kSearchKey = "\\Software\\Marvane\\Zindo\\Address book\\Search";
inline constexpr const char* kExportKey = "\\Software\\Marvane\\Zindo\\Address book\\Export";

struct TMainSettings {
  int Language = 1;
  int Style = 1;
  int HotKey = 1;
};

// The three values of the start-up, each 1 when missing, unreadable or out of
// range (a stored HotKey of -1 included: the program tries a hot key again).
TMainSettings ReadMainSettings();
// Writes Language, Style and HotKey (-1 included). Nothing is written when the
// key cannot be opened.
void SaveSettings(const TMainSettings& settings);

// The search window's "Items": nullopt when the key is missing (all four fields
// are ticked then); 1 for a missing, unreadable or out-of-range value, and for
// 0, which would leave no field to search.
std::optional<int> ReadSearchWindowItems();
// The search command's and the sort's "Items": 1 for a missing key or value and
// for anything outside 1..15.
int ReadSearchItems();
void WriteSearchItems(int items);

// The export's five values. Items: 1 search information, 2 contact information,
// 4 remarks, 8 MSWord (address + salutation); Delimiter: 0 automatic, 1 comma,
// 2 semicolon, 3 Tab. A boolean is stored as 0 or 1; any non-zero value is on.
struct TExportSettings {
  int Items = 15;
  bool Header = false;
  int Delimiter = 0;
  bool QuoteEmptyCells = false;
  bool AlwaysQuotes = true;
  friend bool operator==(const TExportSettings&, const TExportSettings&) = default;
};

// The export settings window's: nullopt when the key is missing (the window
// then ticks all four groups, leaves the header off, chooses "Automatic",
// leaves empty cells bare and quotes every cell). A missing or unreadable value
// gives Items 1, a boolean off, Delimiter 0; out of range gives Items 1 and
// Delimiter 0. An Items of 0, which only a hand-edited file holds and which
// would leave no group to export, counts as out of range.
std::optional<TExportSettings> ReadExportWindowSettings();
// The export command's: a missing key gives the defaults above (15, off, 0,
// off, on); a missing or unreadable value its default; Items outside 1..15
// gives 15 and Delimiter outside 0..3 gives 0.
TExportSettings ReadExportSettings();
// Writes all five values (the window's "OK").
void WriteExportSettings(const TExportSettings& settings);

}  // namespace app
