// The six styles and the pictures: every sheet is complete and parses, its
// images load, its writing can be read on its backgrounds, the caption colour
// suits each caption strip, and every picture renders.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cmath>
#include <cstdlib>

#include "app/widgets/CaptionStrip.h"
#include "app/widgets/GlowButton.h"
#include "app/widgets/Icons.h"
#include "app/widgets/Ribbon.h"
#include "app/widgets/RibbonToolBar.h"
#include "app/widgets/ShapeButton.h"
#include "app/widgets/Styles.h"
#include "support/QtTestMain.h"

namespace app::testing {
namespace {

// The test program runs offscreen unless QT_QPA_PLATFORM says otherwise (the
// list of variables ctest is given does not reach the program whole); this
// runs before the application is made.
[[maybe_unused]] const bool kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0;

// Collects what Qt says while a style is applied and used; Qt reports a sheet
// it cannot read as a warning "Could not parse ... stylesheet".
class TMessageCatcher {
 public:
  TMessageCatcher() {
    FMessages().clear();
    FPrevious = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { FMessages().push_back(text); });
  }
  ~TMessageCatcher() { qInstallMessageHandler(FPrevious); }
  static std::vector<QString>& FMessages() {
    static std::vector<QString> messages;
    return messages;
  }

 private:
  QtMessageHandler FPrevious;
};

// One widget of every kind the sheets style, polished and painted.
void PaintEveryKindOfWidget() {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* ribbon = new TRibbon(&window);
  auto* strip = new TCaptionStrip(ribbon);
  strip->setObjectName("CaptionStrip");
  auto* pages = new QTabWidget(ribbon);
  pages->setObjectName("RibbonPages");
  auto* page = new QWidget;
  auto* bar = new TRibbonToolBar(page);
  (new QVBoxLayout(bar))->addWidget(new TGlowButton(bar));
  pages->addTab(page, "Page1");
  new TShapeButton(ribbon);
  ribbon->Attach();
  column->addWidget(ribbon);
  auto* side = new QTabWidget(&window);
  side->setTabPosition(QTabWidget::West);
  side->addTab(new QWidget, "Details");
  column->addWidget(side);
  auto* box = new QGroupBox("Search in", &window);
  (new QVBoxLayout(box))->addWidget(new QCheckBox("Street"));
  column->addWidget(box);
  for (QWidget* w : std::initializer_list<QWidget*>{new QLineEdit, new QTextEdit, new QComboBox, new QTableView,
                                                    new QCommandLinkButton("Delete contact", "Sure?"), new QStatusBar,
                                                    new TGlowButton})
    column->addWidget(w);
  QMenu menu;
  menu.addAction("Add");
  menu.ensurePolished();
  window.ensurePolished();
  window.grab();
  menu.grab();
}

TEST(Styles, EveryStyleIsCompleteParsesAndLoadsItsImages) {
  for (int style = 1; style <= kStyleCount; ++style) {
    const QString sheet = StyleSheet(style);
    ASSERT_FALSE(sheet.isEmpty()) << style;
    // Every name of the shared sheet has a value in this style.
    const QRegularExpressionMatch unnamed = QRegularExpression(R"(@[a-z][a-z0-9-]*)").match(sheet);
    EXPECT_FALSE(unnamed.hasMatch()) << style << " leaves " << unnamed.captured(0).toStdString();

    for (auto it = QRegularExpression(R"(url\(([^)]*)\))").globalMatch(sheet); it.hasNext();) {
      const QString path = it.next().captured(1);
      EXPECT_FALSE(QImage(path).isNull()) << style << " cannot load " << path.toStdString();
    }

    TMessageCatcher catcher;
    ApplyStyle(style);
    PaintEveryKindOfWidget();
    for (const QString& message : TMessageCatcher::FMessages())
      ADD_FAILURE() << "style " << style << ": " << message.toStdString();
    EXPECT_EQ(qApp->styleSheet(), sheet);
  }
  // Beneath the sheets, the base style is Fusion whatever the desktop's is.
  qApp->setStyleSheet(QString());
  EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
}

TEST(Styles, AStyleOutsideOneToSixIsStyleOne) {
  for (const int style : {0, 7, -1, 100}) {
    EXPECT_EQ(StyleSheet(style), StyleSheet(1)) << style;
    EXPECT_EQ(StyleCaptionTextColor(style), StyleCaptionTextColor(1)) << style;
  }
  for (int style = 2; style <= kStyleCount; ++style) EXPECT_NE(StyleSheet(style), StyleSheet(1)) << style;
}

// The contrast ratio of two colours as the web's accessibility guidelines
// define it: 1 for equal colours, 21 for black on white.
double Contrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(Styles, TheCaptionColourCanBeReadOnEveryStylesCaptionStrip) {
  for (int style = 1; style <= kStyleCount; ++style) {
    const QColor caption = StyleCaptionTextColor(style);
    ASSERT_TRUE(caption.isValid()) << style;
    for (const char* background : {"caption-top", "caption-bottom"})
      EXPECT_GE(Contrast(caption, StyleColor(style, background)), 4.5) << style << " on " << background;
  }
  // Light writing on the dark strips, dark writing on the light ones.
  EXPECT_GT(StyleCaptionTextColor(1).lightness(), 200);
  EXPECT_GT(StyleCaptionTextColor(5).lightness(), 200);
  for (const int light : {3, 4, 6}) EXPECT_LT(StyleCaptionTextColor(light).lightness(), 120) << light;
  EXPECT_NE(StyleCaptionTextColor(4), StyleCaptionTextColor(6));
}

TEST(Styles, WritingCanBeReadOnItsBackgroundInEveryStyle) {
  const struct {
    const char* Text;
    const char* Background;
  } pairs[] = {
      {"window-text", "window"},
      {"edit-text", "edit-bg"},
      {"edit-text", "edit-readonly-bg"},
      {"grid-text", "grid-base"},
      {"grid-text", "grid-alt"},
      {"selection-text", "selection-bottom"},
      {"highlight-text", "highlight"},
      {"header-text", "header-bottom"},
      {"status-text", "status-bottom"},
      {"menu-text", "menu-bg"},
      {"menu-text", "menu-hover-bottom"},
      {"tab-text", "ribbon-top"},
      {"tab-selected-text", "tab-bottom"},
      {"group-button-text", "group-bottom"},
      {"group-caption-text", "group-caption-bottom"},
      {"button-text", "button-bottom"},
      {"glow-text", "glow-mid2"},
      {"side-tab-text", "side-tab-bottom"},
      {"side-tab-selected-text", "pane-bg"},
      {"groupbox-title", "window"},
      {"tip-text", "tip-bottom"},
      {"link-text", "window"},
  };
  for (int style = 1; style <= kStyleCount; ++style) {
    for (const auto& pair : pairs) {
      const QColor text = StyleColor(style, pair.Text);
      const QColor background = StyleColor(style, pair.Background);
      ASSERT_TRUE(text.isValid() && background.isValid()) << style << " " << pair.Text << " " << pair.Background;
      EXPECT_GE(Contrast(text, background), 4.5) << style << ": " << pair.Text << " on " << pair.Background;
    }
  }
}

TEST(Styles, AnUnknownNameHasNoColour) {
  EXPECT_FALSE(StyleColor(4, "no-such-name").isValid());
  EXPECT_TRUE(StyleColor(4, "window").isValid());
}

TEST(Icons, EveryPictureRendersAtTheSizesTheProgramShows) {
  const char* const names[] = {"add-contact", "edit-contact", "delete-contact", "search",   "clear-search", "address",
                               "salutation",  "both",         "export",         "settings", "help",         "about",
                               "web",         "mail"};
  std::vector<QIcon> icons;
  for (const char* name : names) icons.push_back(RibbonIcon(name));
  icons.push_back(ProgramIcon());
  for (size_t i = 0; i < icons.size(); ++i) {
    const char* name = i < std::size(names) ? names[i] : "program";
    ASSERT_FALSE(icons[i].isNull()) << name;
    for (const int size : {16, 32, 48}) {
      const QImage image = icons[i].pixmap(size, size).toImage();
      ASSERT_EQ(image.size(), QSize(size, size)) << name;
      int drawn = 0;
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) drawn += image.pixelColor(x, y).alpha() > 128;
      // A picture covers a fair part of its square and leaves some of it clear.
      EXPECT_GT(drawn, size * size / 5) << name << " at " << size;
      EXPECT_LT(drawn, size * size) << name << " at " << size;
    }
  }
  EXPECT_TRUE(RibbonIcon("no-such-picture").isNull());
}

}  // namespace
}  // namespace app::testing
