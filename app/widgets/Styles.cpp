// The six styles are one style sheet, :/styles/common.qss, written with named
// colours (@window, @glow-top, ...), and one palette file per style,
// :/styles/<n>.qss. A palette file holds lines "@name: value;" that give every
// name its colour (or image, or radius) and may go on with rules of its own,
// which come after the common ones and so win over them. StyleSheet puts the
// two together and replaces every name by its value.
//
// Invariants: every style defines every name the common sheet uses (the tests
// check that no "@" is left); the caption colour a window draws with is the
// palette's caption-text, so the strip and StyleCaptionTextColor never differ.
// ApplyStyle also gives the application a palette from the same names, so that
// what the sheets do not cover (dialogs of Qt's own, a focus frame) matches.
#include "app/widgets/Styles.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QPalette>
#include <QPointer>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>
#include <array>

#include "app/widgets/Icons.h"

namespace app {

namespace {

struct TStyleParts {
  QHash<QString, QString> Names;
  QString Rules;  // the palette file's own rules, names not yet replaced
};

int ClampStyle(int style) { return style >= 1 && style <= kStyleCount ? style : 1; }

QString ReadResource(const QString& path) {
  InitWidgetResources();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  return QString::fromUtf8(file.readAll());
}

TStyleParts ReadPalette(int style) {
  static const QRegularExpression definition(R"(^\s*@([a-z][a-z0-9-]*)\s*:\s*([^;]*);\s*$)");
  TStyleParts parts;
  const QString text = ReadResource(QStringLiteral(":/styles/%1.qss").arg(style));
  for (const QString& line : text.split('\n')) {
    const QRegularExpressionMatch match = definition.match(line);
    if (match.hasMatch())
      parts.Names.insert(match.captured(1), match.captured(2).trimmed());
    else
      parts.Rules += line + '\n';
  }
  return parts;
}

QString ReplaceNames(const QString& sheet, const QHash<QString, QString>& names) {
  static const QRegularExpression name(R"(@([a-z][a-z0-9-]*))");
  QString result;
  result.reserve(sheet.size() * 2);
  qsizetype last = 0;
  for (auto it = name.globalMatch(sheet); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    result += QStringView(sheet).mid(last, match.capturedStart() - last);
    const auto value = names.constFind(match.captured(1));
    result += value != names.cend() ? *value : match.captured(0);
    last = match.capturedEnd();
  }
  result += QStringView(sheet).mid(last);
  return result;
}

const TStyleParts& Palette(int style) {
  static const auto palettes = [] {
    std::array<TStyleParts, kStyleCount> all;
    for (int i = 0; i < kStyleCount; ++i) all[i] = ReadPalette(i + 1);
    return all;
  }();
  return palettes[ClampStyle(style) - 1];
}

QPalette ApplicationPalette(int style) {
  const auto colour = [style](const char* name) { return StyleColor(style, QString::fromLatin1(name)); };
  QPalette palette;
  const QColor window = colour("window");
  const QColor text = colour("window-text");
  const QColor disabled = colour("disabled-text");
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, colour("edit-bg"));
  palette.setColor(QPalette::AlternateBase, colour("grid-alt"));
  palette.setColor(QPalette::Text, colour("edit-text"));
  palette.setColor(QPalette::Button, colour("button-bottom"));
  palette.setColor(QPalette::ButtonText, colour("button-text"));
  palette.setColor(QPalette::Highlight, colour("highlight"));
  palette.setColor(QPalette::HighlightedText, colour("highlight-text"));
  palette.setColor(QPalette::ToolTipBase, colour("tip-bottom"));
  palette.setColor(QPalette::ToolTipText, colour("tip-text"));
  palette.setColor(QPalette::Link, colour("link-text"));
  palette.setColor(QPalette::PlaceholderText, disabled);
  palette.setColor(QPalette::Light, window.lighter(130));
  palette.setColor(QPalette::Midlight, window.lighter(110));
  palette.setColor(QPalette::Mid, window.darker(130));
  palette.setColor(QPalette::Dark, window.darker(160));
  palette.setColor(QPalette::Shadow, window.darker(250));
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, disabled);
  palette.setColor(QPalette::Disabled, QPalette::Base, colour("edit-disabled-bg"));
  return palette;
}

}  // namespace

QString StyleSheet(int style) {
  const TStyleParts& parts = Palette(style);
  return ReplaceNames(ReadResource(QStringLiteral(":/styles/common.qss")) + parts.Rules, parts.Names);
}

QColor StyleColor(int style, const QString& name) {
  const TStyleParts& parts = Palette(style);
  const auto value = parts.Names.constFind(name);
  return value != parts.Names.cend() ? QColor::fromString(*value) : QColor();
}

QColor StyleCaptionTextColor(int style) { return StyleColor(style, QStringLiteral("caption-text")); }

void ApplyStyle(int style) {
  // While a sheet is set, QApplication::style() is the sheet's own style in
  // front of the base one, so the Fusion style made here is remembered; the
  // application deletes it when another base style replaces it.
  static QPointer<QStyle> fusion;
  if (!fusion) {
    fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    QApplication::setStyle(fusion);
  }
  QApplication::setPalette(ApplicationPalette(style));
  qApp->setStyleSheet(StyleSheet(style));
}

}  // namespace app
