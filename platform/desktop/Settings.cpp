// The settings tree on QSettings: a registry-shaped key object over the
// program's one native settings file.
//
// Key paths are written as in the registry, "\Software\Marvane\Zindo" followed
// by subkeys separated by "\"; the leading "\" may be left out and the parts
// compare without regard to letter case, as registry paths do (a subkey that
// exists in another case is that key; a new one is made as written). The root
// is the file's top level, each subkey a nested group ("Address book\Search"
// is the group "Address book/Search"). Paths outside the root do not open: the
// file holds only the program's own tree.
//
// A key exists when its group holds at least one value, directly or below it;
// that is how a registry key with values in a subkey exists too. The file's
// system-wide fallbacks (/etc/xdg) are off: the tree is per user only.
//
// Values are written as plain decimal text, so the file stays readable and
// hand-editable; a value reads as an integer only when it is such text (or a
// native integer) within 32 bits.
#include "platform/desktop/Settings.h"

#include <QSettings>
#include <QStringList>
#include <QVariant>

namespace platform {

namespace {

const QStringList& RootParts() {
  static const QStringList parts = {QStringLiteral("Software"), QStringLiteral("Marvane"), QStringLiteral("Zindo")};
  return parts;
}

// Enters the group of a key path in settings, each subkey matched to an
// existing group without regard to letter case (QSettings' groups are case
// sensitive, registry keys are not); false when the path lies outside the root.
bool EnterKey(QSettings& settings, const std::string& path) {
  const QStringList parts = QString::fromStdString(path).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  const QStringList& root = RootParts();
  if (parts.size() < root.size()) return false;
  for (qsizetype i = 0; i < root.size(); ++i) {
    if (parts[i].compare(root[i], Qt::CaseInsensitive) != 0) return false;
  }
  for (qsizetype i = root.size(); i < parts.size(); ++i) {
    const QString& subkey = parts[i];
    if (subkey.contains(QLatin1Char('/'))) return false;  // would name another group
    QString group = subkey;
    for (const QString& existing : settings.childGroups()) {
      if (existing.compare(subkey, Qt::CaseInsensitive) == 0) group = existing;
    }
    settings.beginGroup(group);
  }
  return true;
}

// QSettings reads "/" and "\" in a key as group separators.
bool IsPlainValueName(const QString& name) {
  return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

std::unique_ptr<QSettings> OpenSettingsFile() {
  auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Marvane"),
                                              QStringLiteral("Zindo"));
  settings->setFallbacksEnabled(false);
  return settings;
}

bool ToInteger(const QVariant& value, int& result) {
  bool ok = false;
  qlonglong number = 0;
  switch (value.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::QByteArray: number = value.toString().toLongLong(&ok, 10); break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      number = value.toLongLong(&ok);
      if (value.metaType().id() == QMetaType::ULongLong && value.toULongLong() > 0x7fffffffULL) ok = false;
      break;
    default: return false;
  }
  if (!ok || number < INT32_MIN || number > INT32_MAX) return false;
  result = static_cast<int>(number);
  return true;
}

}  // namespace

TSettingsKey::TSettingsKey() = default;
TSettingsKey::~TSettingsKey() = default;

bool TSettingsKey::OpenKeyReadOnly(const std::string& path) {
  CloseKey();
  auto settings = OpenSettingsFile();
  if (!EnterKey(*settings, path) || settings->allKeys().isEmpty()) return false;
  FGroup = settings->group().toStdString();
  FSettings = std::move(settings);
  FOpen = true;
  FWritable = false;
  return true;
}

bool TSettingsKey::OpenKey(const std::string& path, bool create) {
  CloseKey();
  auto settings = OpenSettingsFile();
  if (!EnterKey(*settings, path) || (!create && settings->allKeys().isEmpty())) return false;
  FGroup = settings->group().toStdString();
  FSettings = std::move(settings);
  FOpen = true;
  FWritable = true;
  return true;
}

void TSettingsKey::CloseKey() {
  FSettings.reset();
  FGroup.clear();
  FOpen = false;
  FWritable = false;
}

bool TSettingsKey::ValueExists(const std::string& name) const {
  const QString key = QString::fromStdString(name);
  return FOpen && IsPlainValueName(key) && FSettings->contains(key);
}

int TSettingsKey::ReadInteger(const std::string& name) const {
  if (!ValueExists(name)) throw ESettingsError("Settings value \"" + name + "\" does not exist");
  int result = 0;
  if (!ToInteger(FSettings->value(QString::fromStdString(name)), result)) {
    throw ESettingsError("Settings value \"" + name + "\" is not an integer");
  }
  return result;
}

std::string TSettingsKey::ReadString(const std::string& name) const {
  if (!ValueExists(name)) throw ESettingsError("Settings value \"" + name + "\" does not exist");
  const QVariant value = FSettings->value(QString::fromStdString(name));
  if (value.metaType().id() == QMetaType::QStringList) return value.toStringList().join(QLatin1Char(',')).toStdString();
  return value.toString().toStdString();
}

void TSettingsKey::WriteInteger(const std::string& name, int value) {
  if (!FOpen || !FWritable) throw ESettingsError("Settings key is not open for writing");
  const QString key = QString::fromStdString(name);
  if (!IsPlainValueName(key)) throw ESettingsError("Invalid settings value name \"" + name + "\"");
  FSettings->setValue(key, value);
  FSettings->sync();
  if (FSettings->status() != QSettings::NoError) {
    throw ESettingsError("Settings file " + FSettings->fileName().toStdString() + " cannot be written");
  }
}

}  // namespace platform
