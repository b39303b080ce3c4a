// The program's settings in the per-user settings tree, and what each reader
// does when a key or value is missing, unreadable or out of range.
//
//   "\Software\Marvane\Zindo"                      Language 1..5, Style 1..6,
//                                                  HotKey 1..6 or -1
//   "\Software\Marvane\Zindo\Address book\Search"  Items 1..15: fields searched
//
// Readers open their key read-only and never fail: every problem has its
// fallback. Writers open their key for writing, creating it; a failure while
// writing propagates (platform::ESettingsError).
#pragma once

#include <optional>

namespace app {

inline constexpr const char* kZindoKey = "\\Software\\Marvane\\Zindo";
inline constexpr const char* kSearchKey = "\\Software\\Marvane\\Zindo\\Address book\\Search";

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

}  // namespace app
