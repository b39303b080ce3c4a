// The program's pictures: its icon and the pictures of the ribbon's buttons,
// drawn as SVG (32-pixel design) and kept in the widgets' resources as
// :/icons/<name>.svg. The icons are rendered for each size they are asked for,
// so they stay sharp on the ribbon (32), in menus (16) and on the application
// button.
//
// Button pictures: add-contact, edit-contact, delete-contact, search,
// clear-search, address, salutation, both, export, settings, help, about, web,
// mail.
#pragma once

#include <QIcon>
#include <QString>

namespace app {

// The widgets' resources live in a static library; this registers them (once)
// with Qt's resource system. The functions of this folder call it themselves;
// code that names ":/icons/..." or ":/styles/..." before any of them runs calls
// it first.
void InitWidgetResources();

QIcon ProgramIcon();
// The picture of that name (list above); a null icon for an unknown name.
QIcon RibbonIcon(const QString& name);

}  // namespace app
