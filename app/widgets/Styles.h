// The six visual styles: Qt style sheets (resources :/styles/<n>.qss) applied to
// the whole application at once, so every window, open or opened later,
// follows the style. Each style also fixes the caption text colour that the
// windows' caption strips copy.
//
//   1 Office2003 Blue    2 Office2003 Olive    3 Office2003 Silver
//   4 Office2007 Luna    5 Office2007 Obsidian 6 Office2007 Silver
#pragma once

#include <QColor>
#include <QString>

namespace app {

inline constexpr int kStyleCount = 6;

// The style sheet of style (1..6; anything else gives style 1).
QString StyleSheet(int style);
QColor StyleCaptionTextColor(int style);
// One named colour of a style's palette ("window", "caption-top", ...); an
// invalid colour for a name the style does not define or that is no colour.
QColor StyleColor(int style, const QString& name);
// Sets the application's style sheet (and the Fusion base style, so that the
// sheets look the same under every desktop theme).
void ApplyStyle(int style);

}  // namespace app
