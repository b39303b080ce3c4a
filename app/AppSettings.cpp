#include "app/AppSettings.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "platform/desktop/Settings.h"

namespace app {
namespace {

// The value of name in an open key, or fallback when it is missing or unreadable.
int ReadOr(const platform::TSettingsKey& key, const char* name, int fallback) {
  try {
    if (!key.ValueExists(name)) return fallback;
    return key.ReadInteger(name);
  } catch (const platform::ESettingsError&) {
    return fallback;
  }
}

int Clamp(int value, int low, int high, int fallback) { return value < low || value > high ? fallback : value; }

// Opens path for writing, creating it, writes the values and closes the key
// however the writing ends. Nothing is written when the key cannot be opened.
void WriteIntegers(const char* path, std::initializer_list<std::pair<const char*, int>> values) {
  platform::TSettingsKey key;
  if (!key.OpenKey(path, true)) return;
  try {
    for (const auto& [name, value] : values) key.WriteInteger(name, value);
  } catch (...) {
    key.CloseKey();
    throw;
  }
  key.CloseKey();
}

// The one value name of the key at path, or fallback when the key is missing.
int ReadOneOr(const char* path, const char* name, int missingKey, int fallback) {
  platform::TSettingsKey key;
  if (!key.OpenKeyReadOnly(path)) return missingKey;
  const int value = ReadOr(key, name, fallback);
  key.CloseKey();
  return value;
}

}  // namespace

TMainSettings ReadMainSettings() {
  TMainSettings settings;
  platform::TSettingsKey key;
  if (key.OpenKeyReadOnly(kZindoKey)) {
    settings.Language = ReadOr(key, "Language", 1);
    settings.Style = ReadOr(key, "Style", 1);
    settings.HotKey = ReadOr(key, "HotKey", 1);
    key.CloseKey();
  }
  settings.Style = Clamp(settings.Style, 1, 6, 1);
  settings.Language = Clamp(settings.Language, 1, 5, 1);
  settings.HotKey = Clamp(settings.HotKey, 1, 6, 1);
  return settings;
}

void SaveSettings(const TMainSettings& settings) {
  WriteIntegers(kZindoKey, {{"Language", settings.Language}, {"Style", settings.Style}, {"HotKey", settings.HotKey}});
}

std::optional<int> ReadSearchWindowItems() {
  // -1 stands for the missing key: no stored value can be -1 after the clamp.
  const int items = ReadOneOr(kSearchKey, "Items", -1, 1);
  if (items == -1) return std::nullopt;
  return Clamp(items, 1, 15, 1);
}

int ReadSearchItems() { return Clamp(ReadOneOr(kSearchKey, "Items", 1, 1), 1, 15, 1); }

void WriteSearchItems(int items) { WriteIntegers(kSearchKey, {{"Items", items}}); }

std::optional<TExportSettings> ReadExportWindowSettings() {
  platform::TSettingsKey key;
  if (!key.OpenKeyReadOnly(kExportKey)) return std::nullopt;
  TExportSettings settings;
  settings.Items = Clamp(ReadOr(key, "Items", 1), 1, 15, 1);
  settings.Header = ReadOr(key, "Header", 0) != 0;
  settings.Delimiter = Clamp(ReadOr(key, "Delimiter", 0), 0, 3, 0);
  settings.QuoteEmptyCells = ReadOr(key, "QuoteEmptyCells", 0) != 0;
  settings.AlwaysQuotes = ReadOr(key, "AlwaysQuotes", 0) != 0;
  key.CloseKey();
  return settings;
}

TExportSettings ReadExportSettings() {
  TExportSettings settings;
  platform::TSettingsKey key;
  if (!key.OpenKeyReadOnly(kExportKey)) return settings;
  settings.Items = Clamp(ReadOr(key, "Items", 15), 1, 15, 15);
  settings.Header = ReadOr(key, "Header", 0) != 0;
  settings.Delimiter = Clamp(ReadOr(key, "Delimiter", 0), 0, 3, 0);
  settings.QuoteEmptyCells = ReadOr(key, "QuoteEmptyCells", 0) != 0;
  settings.AlwaysQuotes = ReadOr(key, "AlwaysQuotes", 1) != 0;
  key.CloseKey();
  return settings;
}

void WriteExportSettings(const TExportSettings& settings) {
  WriteIntegers(kExportKey, {{"Items", settings.Items},
                             {"Header", settings.Header ? 1 : 0},
                             {"Delimiter", settings.Delimiter},
                             {"QuoteEmptyCells", settings.QuoteEmptyCells ? 1 : 0},
                             {"AlwaysQuotes", settings.AlwaysQuotes ? 1 : 0}});
}

}  // namespace app
