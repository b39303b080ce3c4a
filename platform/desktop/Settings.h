// TSettingsKey: the per-user settings tree, opened one key at a time.
//
// The program's settings are integers under a key path such as
// "\Software\Marvane\Zindo\Address book\Search". They live in QSettings'
// native file for organization "Marvane" and application "Zindo"
// ($XDG_CONFIG_HOME/Marvane/Zindo.conf): the root key "\Software\Marvane\Zindo"
// is the file's top level, and a subkey is the group of the same path with "/"
// ("Address book/Search"). A key counts as missing when its group holds no
// values (QSettings has no empty groups); OpenKey with create makes it exist for
// this object, and the first WriteInteger makes it exist in the file.
//
// The shape is that of a registry object: a reader opens the key read-only and
// falls back when OpenKey fails or a value is missing or unreadable; a writer
// opens it for writing, creating it. ReadInteger raises ESettingsError for a
// missing value or one that is not an integer, ReadString for a missing value;
// WriteInteger raises it when the key is not open for writing or the file
// cannot be written (checked through QSettings::status after a sync).
//
// Threads: one thread.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

class QSettings;

namespace platform {

class ESettingsError : public std::runtime_error {
 public:
  explicit ESettingsError(const std::string& message) : std::runtime_error(message) {}
};

class TSettingsKey {
 public:
  TSettingsKey();
  ~TSettingsKey();
  TSettingsKey(const TSettingsKey&) = delete;
  TSettingsKey& operator=(const TSettingsKey&) = delete;

  // Opens path for reading; false when the key is missing.
  bool OpenKeyReadOnly(const std::string& path);
  // Opens path for writing; with create a missing key is made (always true then).
  bool OpenKey(const std::string& path, bool create);
  void CloseKey();
  bool ValueExists(const std::string& name) const;
  int ReadInteger(const std::string& name) const;
  // A text value, in UTF-8. The file's format reads a value with unquoted
  // commas ("pipe,name=x") as a list; its parts are joined back with ",".
  std::string ReadString(const std::string& name) const;
  void WriteInteger(const std::string& name, int value);

 private:
  std::unique_ptr<QSettings> FSettings;
  std::string FGroup;
  bool FOpen = false;
  bool FWritable = false;
};

}  // namespace platform
