// The icons are rendered through QSvgRenderer rather than left to Qt's SVG
// icon plug-in, so that a missing SVG module fails the build instead of
// leaving the ribbon without pictures. Each QIcon gets a pixmap for every size
// the program shows it at; other sizes scale the nearest one.
#include "app/widgets/Icons.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

static void InitWidgetResourcesOnce() { Q_INIT_RESOURCE(widgets); }

namespace app {

namespace {

constexpr int kIconSizes[] = {16, 20, 24, 32, 40, 48, 64, 128};

QIcon RenderIcon(const QString& path) {
  InitWidgetResources();
  QSvgRenderer renderer(path);
  if (!renderer.isValid()) return {};
  QIcon icon;
  for (const int size : kIconSizes) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

void InitWidgetResources() {
  static const bool initialised = [] {
    InitWidgetResourcesOnce();
    return true;
  }();
  (void)initialised;
}

QIcon ProgramIcon() { return RenderIcon(QStringLiteral(":/icons/zindo.svg")); }

QIcon RibbonIcon(const QString& name) {
  const QString path = QStringLiteral(":/icons/%1.svg").arg(name);
  InitWidgetResources();
  if (!QFile::exists(path)) return {};
  return RenderIcon(path);
}

}  // namespace app
