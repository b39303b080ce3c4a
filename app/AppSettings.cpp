#include "app/AppSettings.h"

#include <string>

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
  platform::TSettingsKey key;
  if (!key.OpenKey(kZindoKey, true)) return;
  try {
    key.WriteInteger("Language", settings.Language);
    key.WriteInteger("Style", settings.Style);
    key.WriteInteger("HotKey", settings.HotKey);
  } catch (...) {
    key.CloseKey();
    throw;
  }
  key.CloseKey();
}

std::optional<int> ReadSearchWindowItems() {
  platform::TSettingsKey key;
  if (!key.OpenKeyReadOnly(kSearchKey)) return std::nullopt;
  const int items = ReadOr(key, "Items", 1);
  key.CloseKey();
  return Clamp(items, 1, 15, 1);
}

int ReadSearchItems() {
  platform::TSettingsKey key;
  if (!key.OpenKeyReadOnly(kSearchKey)) return 1;
  const int items = ReadOr(key, "Items", 1);
  key.CloseKey();
  return Clamp(items, 1, 15, 1);
}

void WriteSearchItems(int items) {
  platform::TSettingsKey key;
  key.OpenKey(kSearchKey, true);
  try {
    key.WriteInteger("Items", items);
  } catch (...) {
    key.CloseKey();
    throw;
  }
  key.CloseKey();
}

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
  platform::TSettingsKey key;
  key.OpenKey(kExportKey, true);
  try {
    key.WriteInteger("Items", settings.Items);
    key.WriteInteger("Header", settings.Header ? 1 : 0);
    key.WriteInteger("Delimiter", settings.Delimiter);
    key.WriteInteger("QuoteEmptyCells", settings.QuoteEmptyCells ? 1 : 0);
    key.WriteInteger("AlwaysQuotes", settings.AlwaysQuotes ? 1 : 0);
  } catch (...) {
    key.CloseKey();
    throw;
  }
  key.CloseKey();
}

}  // namespace app
