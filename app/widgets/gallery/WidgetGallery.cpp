// zindo_widget_gallery: renders sample windows made of the program's widgets,
// in each of the six styles, to PNG files, so that the styles can be looked at
// without the program or its database. The windows copy the shape of the
// program's own (main window, contact editor, search, export settings, the
// message dialog, the menus) with sample data; hover and pressed states are
// set by hand, since no mouse moves offscreen.
//
//   zindo_widget_gallery [folder]     (default /tmp/zindo-gallery; run with
//                                      QT_QPA_PLATFORM=offscreen)
//
// Writes style-<n>.png, one sheet of every sample per style, ribbon-<n>.png,
// the ribbon magnified, and icons.png.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QDialog>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <memory>

#include "app/widgets/CaptionStrip.h"
#include "app/widgets/GlowButton.h"
#include "app/widgets/Icons.h"
#include "app/widgets/Ribbon.h"
#include "app/widgets/RibbonToolBar.h"
#include "app/widgets/ShapeButton.h"
#include "app/widgets/Styles.h"
#include "app/widgets/WindowFrame.h"

using namespace app;

namespace {

// For each style the code sets the application's style sheet, builds five sample windows, shows
// and grabs them, and paints the pictures with those of the menus and a tooltip onto one sheet
// that is saved as PNG. The window builders share small helpers for ribbon buttons, groups,
// caption strips and button rows, which create child widgets and mostly hand them back, so that a
// builder can set a state such as hovered, disabled or pressed. The style has to be applied before
// the windows are built, and a window has to be shown before it is grabbed. The names are in style
// order but count from 0, so style n is kStyleNames[n - 1].
const char* const kStyleNames[] = {"Office2003 Blue", "Office2003 Olive",    "Office2003 Silver",
                                   "Office2007 Luna", "Office2007 Obsidian", "Office2007 Silver"};

// Adds a button at the right end of a group and returns it, so that the caller can set its state.
// The group needs its layout already, as ToolBar gives it; a bar without one has a null layout()
// here.
TGlowButton* RibbonButton(TRibbonToolBar* bar, const QString& text, const QString& icon) {
  auto* button = new TGlowButton(bar);
  button->setText(text);
  button->setIcon(RibbonIcon(icon));
  bar->layout()->addWidget(button);
  return button;
}

// Appends an empty group to the page's layout, so the page must have been given a layout first.
// The row created here is what RibbonButton later finds through bar->layout().
TRibbonToolBar* ToolBar(QWidget* page, const QString& caption) {
  auto* bar = new TRibbonToolBar(page);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(3, 3, 3, 0);
  row->setSpacing(1);
  bar->SetCaption(caption);
  page->layout()->addWidget(bar);
  return bar;
}

// Makes a caption strip as a child of window but puts it into no layout; the caller does that. The
// colour is copied once, from the style passed in, so a strip made for one style would keep its
// caption colour if another style were applied.
TCaptionStrip* Strip(QWidget* window, const QString& caption, int style) {
  auto* strip = new TCaptionStrip(window);
  strip->setObjectName("CaptionStrip");
  strip->setFixedHeight(29);
  strip->SetCaption(caption);
  strip->SetCaptionColor(StyleCaptionTextColor(style));
  return strip;
}

// Sets the attribute that underMouse() reads and from which Qt's style options take their
// mouse-over state. It asks for no repaint, so it belongs before the window is grabbed.
void Hover(QWidget* widget) { widget->setAttribute(Qt::WA_UnderMouse, true); }

std::unique_ptr<QWidget> MainWindow(int style) {
  auto window = std::make_unique<QDialog>();
  // Done before the window has other children: the frame filter then sees each direct child arrive
  // and raises its border above it again. The window must also still be hidden, because changing
  // window flags hides a visible one.
  ApplyWindowFrame(*window);
  auto* column = new QVBoxLayout(window.get());
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* ribbon = new TRibbon(window.get());
  auto* ribbonColumn = new QVBoxLayout(ribbon);
  ribbonColumn->setContentsMargins(0, 0, 0, 0);
  ribbonColumn->setSpacing(0);
  ribbonColumn->addWidget(Strip(ribbon, "Zindo", style));
  auto* pages = new QTabWidget(ribbon);
  pages->setObjectName("RibbonPages");
  ribbonColumn->addWidget(pages);
  // Made without a parent; addTab below hands the page to the tab widget, which then owns it.
  auto* page1 = new QWidget;
  auto* row = new QHBoxLayout(page1);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(3);
  pages->addTab(page1, "Address book");
  pages->addTab(new QWidget, "Textblocks");

  auto* contact = ToolBar(page1, "Contact");
  RibbonButton(contact, "Add", "add-contact");
  Hover(RibbonButton(contact, "Edit", "edit-contact"));
  RibbonButton(contact, "Delete", "delete-contact");
  auto* search = ToolBar(page1, "Search");
  RibbonButton(search, "Search", "search");
  RibbonButton(search, "Clear", "clear-search")->setEnabled(false);
  auto* text = RibbonButton(search, "", "");
  text->setEnabled(false);
  auto* word = ToolBar(page1, "MSWord");
  RibbonButton(word, "Address", "address");
  // Held down by code, so the button is drawn pressed without a mouse press.
  RibbonButton(word, "Salutation", "salutation")->setDown(true);
  RibbonButton(word, "Both", "both");
  auto* exportBar = ToolBar(page1, "Export");
  auto* exportAs = RibbonButton(exportBar, "Export as", "export");
  // This menu is not opened for a picture. It is attached so that the button is drawn as one that
  // has a menu.
  auto* exportMenu = new QMenu(exportAs);
  exportMenu->addAction("CSV (comma-separated values)");
  exportAs->setMenu(exportMenu);
  exportAs->setPopupMode(QToolButton::InstantPopup);
  RibbonButton(exportBar, "Settings", "settings");
  RibbonButton(ToolBar(page1, "Help"), "Help", "help");
  RibbonButton(ToolBar(page1, "About"), "About", "about");
  // Takes up the spare width at the right, so the groups keep their own widths and stay together
  // at the left.
  row->addStretch();

  // The orb is a direct child of the ribbon and is added to no layout here, unlike the strip and
  // the pages. It is created before Attach is called, as they are.
  auto* orb = new TShapeButton(ribbon);
  orb->setObjectName("ShapeButton2");
  ribbon->Attach();
  // Pages count from 0, so this hides "Textblocks" and leaves "Address book" as the page in the
  // picture.
  ribbon->SetPageVisible(1, false);
  column->addWidget(ribbon);

  auto* panel = new QWidget(window.get());
  auto* panelColumn = new QVBoxLayout(panel);
  panelColumn->setContentsMargins(4, 4, 4, 4);
  auto* grid = new QTableView(panel);
  auto* model = new QStandardItemModel(0, 4, grid);
  model->setHorizontalHeaderLabels({"Company or Name", "Street", "Zip Code", "Place"});
  // The four cells of a row match the four header labels in number and order. The rows are already
  // sorted by the first column, which the sort arrow set below relies on.
  const char* rows[][4] = {
      {"Aardwerk (Jan de Vries)", "Kerkstraat 12", "1017 GC", "Amsterdam"},
      {"Bakkerij Brood & Zo", "Marktplein 3", "3511 LK", "Utrecht"},
      {"Chen Li", "Rue de la Paix 8", "75002", "Paris"},
      {"Delta Logistics Ltd.", "14 Harbour Road", "BS1 5TY", "Bristol"},
      {"Eriksson, Anna", "Storgatan 22", "111 51", "Stockholm"},
      {"Fietsenmaker Bos", "Dorpsweg 41", "7421 AB", "Deventer"},
      {"Garage Van Dam", "Industrieweg 7", "5651 GH", "Eindhoven"},
      {"Huisartsenpraktijk Oost", "Linnaeusstraat 90", "1093 EK", "Amsterdam"},
      {"Ibarra, Lucía", "Calle Mayor 5", "28013", "Madrid"},
      {"Jansen Installatietechniek", "Spoorlaan 150", "5038 CD", "Tilburg"},
      {"Kowalski, Piotr", "ul. Długa 17", "80-827", "Gdańsk"},
      {"Laurent & Fils", "Avenue Foch 31", "69006", "Lyon"},
      {"Müller GmbH", "Hauptstraße 101", "10827", "Berlin"},
      {"O'Brien, Siobhán", "Grafton Street 60", "D02 VP84", "Dublin"},
  };
  for (const auto& r : rows) {
    QList<QStandardItem*> items;
    // The literals hold UTF-8 text such as "Gdańsk", hence the explicit conversion. The model
    // takes ownership of the items once the row is appended.
    for (const char* cell : r) items << new QStandardItem(QString::fromUtf8(cell));
    model->appendRow(items);
  }
  // The model has to be set before the column widths and the selected row, since the view has no
  // columns or rows until then.
  grid->setModel(model);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->verticalHeader()->hide();
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Forced on so that the scroll bar is in the picture however many rows fit; the 14 rows of 22
  // pixels need only 308.
  grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  grid->setColumnWidth(0, 235);
  grid->setColumnWidth(1, 235);
  grid->setColumnWidth(2, 100);
  // The first three columns take 235 + 235 + 100 = 570 pixels, and "Place" fills what is left of
  // the width.
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->horizontalHeader()->setSortIndicatorShown(true);
  // Only draws the arrow. Sorting is not enabled on the view, so the rows stay in the order in
  // which they were appended.
  grid->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
  // Rows count from 0, so this is the third one, "Chen Li", the contact that the editor sample
  // shows as well.
  grid->selectRow(2);
  grid->verticalHeader()->setDefaultSectionSize(22);
  panelColumn->addWidget(grid);
  // The stretch of 1 gives the table the spare height, while the ribbon and the status bar keep
  // theirs.
  column->addWidget(panel, 1);

  auto* status = new QStatusBar(window.get());
  status->setSizeGripEnabled(false);
  auto* powered = new QLabel("Powered By Marvane");
  status->addPermanentWidget(powered);
  column->addWidget(status);
  // The program's window is 763 pixels wide; the ribbon's groups need more in
  // a 9-point desktop font, so the sample is as wide as they ask.
  window->resize(qMax(763, window->minimumSizeHint().width()), 546);
  return window;
}

// The button is only made a child of parent; placing it in a layout is left to the caller.
TGlowButton* DialogButton(QWidget* parent, const QString& text, bool isDefault = false) {
  auto* button = new TGlowButton(parent);
  button->setText(text);
  button->SetDefault(isDefault);
  return button;
}

// Builds the right-aligned OK and Close row. The layout has no parent yet, so the caller must add
// it to one, which then owns it and places the buttons. Both buttons are children of parent, not
// of the row.
QHBoxLayout* ButtonRow(QWidget* parent, const QString& ok, const QString& close, bool okEnabled = true) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  DialogButton(parent, ok, true);
  // Finds the button made on the line before. findChildren lists children in child order, and a
  // new child goes to the end, so buttons made earlier under the same parent, such as the web and
  // mail buttons of the editor, come before it. The lookup therefore has to stay ahead of the
  // creation of the Close button.
  auto* okButton = parent->findChildren<TGlowButton*>().last();
  okButton->setEnabled(okEnabled);
  row->addWidget(okButton);
  row->addWidget(DialogButton(parent, close));
  return row;
}

// Builds the editor with its tabs on the left side. Normal, read-only and disabled fields stand in
// the same forms, so that their looks can be compared under one style.
std::unique_ptr<QWidget> ContactEditor(int style) {
  auto window = std::make_unique<QDialog>();
  ApplyWindowFrame(*window);
  auto* column = new QVBoxLayout(window.get());
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(Strip(window.get(), "Contact", style));
  auto* pager = new QTabWidget(window.get());
  pager->setTabPosition(QTabWidget::West);
  auto* details = new QWidget;
  auto* detailsColumn = new QVBoxLayout(details);
  auto* searchInfo = new QGroupBox("Search information", details);
  auto* searchForm = new QFormLayout(searchInfo);
  searchForm->addRow("Company or Name", new QLineEdit("Chen Li"));
  searchForm->addRow("Street", new QLineEdit("Rue de la Paix 8"));
  searchForm->addRow("Zip Code", new QLineEdit("75002"));
  auto* place = new QLineEdit("Paris");
  place->setReadOnly(true);
  searchForm->addRow("Place (read-only)", place);
  detailsColumn->addWidget(searchInfo);
  auto* contactInfo = new QGroupBox("Contact information", details);
  auto* contactForm = new QFormLayout(contactInfo);
  contactForm->addRow("Telephone", new QLineEdit("+33 1 42 60 00 00"));
  auto* fax = new QLineEdit("(disabled)");
  fax->setEnabled(false);
  contactForm->addRow("Fax", fax);
  auto* webRow = new QHBoxLayout;
  auto* web = new QLineEdit("https://example.org");
  webRow->addWidget(web);
  auto* webButton = new TGlowButton(contactInfo);
  webButton->setIcon(RibbonIcon("web"));
  webButton->setToolTip("Open the web address");
  webRow->addWidget(webButton);
  contactForm->addRow("Internet", webRow);
  auto* mailRow = new QHBoxLayout;
  mailRow->addWidget(new QLineEdit("li.chen@example.org"));
  auto* mailButton = new TGlowButton(contactInfo);
  mailButton->setIcon(RibbonIcon("mail"));
  // Disabled, while the web button above stays enabled, so the picture has an icon-only button in
  // both states.
  mailButton->setEnabled(false);
  mailRow->addWidget(mailButton);
  contactForm->addRow("E-mail", mailRow);
  detailsColumn->addWidget(contactInfo);
  detailsColumn->addLayout(ButtonRow(details, "Save", "Close"));
  pager->addTab(details, "Details");

  auto* msword = new QWidget;
  auto* mswordColumn = new QVBoxLayout(msword);
  auto* letter = new QGroupBox("MSWord", msword);
  auto* letterColumn = new QVBoxLayout(letter);
  letterColumn->addWidget(new QTextEdit("Chen Li\nRue de la Paix 8\n75002\nParis"));
  letterColumn->addWidget(DialogButton(letter, "Copy search information"));
  mswordColumn->addWidget(letter);
  pager->addTab(msword, "MSWord");
  column->addWidget(pager, 1);
  window->resize(460, 470);
  return window;
}

std::unique_ptr<QWidget> SearchDialog(int style) {
  auto window = std::make_unique<QDialog>();
  ApplyWindowFrame(*window);
  auto* column = new QVBoxLayout(window.get());
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The strip's pointer is not kept: its close button is marked as hovered, and the next line
  // finds the strip again by type. That works because it is the only caption strip in the window.
  Hover(Strip(window.get(), "Search", style)->CloseButton());
  column->addWidget(window->findChild<TCaptionStrip*>());
  auto* body = new QVBoxLayout;
  body->setContentsMargins(10, 8, 10, 10);
  auto* forBox = new QGroupBox("Search for", window.get());
  auto* forColumn = new QVBoxLayout(forBox);
  auto* text = new QLineEdit("brien");
  text->setFocus();
  forColumn->addWidget(text);
  body->addWidget(forBox);
  auto* inBox = new QGroupBox("Search in", window.get());
  auto* inGrid = new QVBoxLayout(inBox);
  auto* company = new QCheckBox("Company or Name");
  company->setChecked(true);
  inGrid->addWidget(company);
  auto* street = new QCheckBox("Street");
  // An unchecked box under the mouse, between a plain checked one above and a plain unchecked one
  // below.
  Hover(street);
  inGrid->addWidget(street);
  inGrid->addWidget(new QCheckBox("Zip Code"));
  auto* placeBox = new QCheckBox("Place (disabled)");
  placeBox->setChecked(true);
  placeBox->setEnabled(false);
  inGrid->addWidget(placeBox);
  body->addWidget(inBox);
  body->addLayout(ButtonRow(window.get(), "OK", "Close"));
  column->addLayout(body);
  window->resize(330, 300);
  return window;
}

std::unique_ptr<QWidget> ExportDialog(int style) {
  auto window = std::make_unique<QDialog>();
  ApplyWindowFrame(*window);
  auto* column = new QVBoxLayout(window.get());
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // As in the search sample, the strip is found again by type on the next line; here the minimise
  // button is the hovered one.
  Hover(Strip(window.get(), "Export", style)->MinimizeButton());
  column->addWidget(window->findChild<TCaptionStrip*>());
  auto* body = new QVBoxLayout;
  body->setContentsMargins(10, 8, 10, 10);
  auto* csv = new QGroupBox("CSV (comma-separated values)", window.get());
  auto* csvForm = new QFormLayout(csv);
  auto* delimiter = new QComboBox;
  delimiter->addItems({"Automatic", ",", ";", "Tab"});
  csvForm->addRow("Delimiter", delimiter);
  auto* disabledCombo = new QComboBox;
  disabledCombo->addItem("(disabled)");
  disabledCombo->setEnabled(false);
  csvForm->addRow("Disabled", disabledCombo);
  // A row without a label spans both columns of the form.
  csvForm->addRow(new QCheckBox("Quote empty cells"));
  auto* always = new QCheckBox("Always quote cells");
  always->setChecked(true);
  csvForm->addRow(always);
  body->addWidget(csv);
  // The false disables OK, which ButtonRow has also made the default button, so this sample shows
  // a default button that is disabled.
  body->addLayout(ButtonRow(window.get(), "OK", "Close", false));
  column->addLayout(body);
  window->resize(330, 230);
  return window;
}

std::unique_ptr<QWidget> MessageDialog(int style) {
  auto window = std::make_unique<QDialog>();
  ApplyWindowFrame(*window);
  auto* column = new QVBoxLayout(window.get());
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(Strip(window.get(), "Zindo", style));
  auto* body = new QVBoxLayout;
  body->setContentsMargins(14, 10, 14, 12);
  auto* instruction = new QLabel("Delete");
  QFont big = instruction->font();
  // Scales from the label's own font, so the heading follows the desktop's font size: 9 points
  // become 12.15.
  big.setPointSizeF(big.pointSizeF() * 1.35);
  instruction->setFont(big);
  body->addWidget(instruction);
  body->addWidget(new QLabel("Are you sure you want to delete this contact?"));
  auto* yes = new QCommandLinkButton("Delete contact");
  Hover(yes);
  body->addWidget(yes);
  body->addWidget(new QCommandLinkButton("Don't delete contact"));
  column->addLayout(body);
  window->resize(380, 200);
  return window;
}

// Shows the window and lets the pending events run, so that the layout and the frame filter have
// done their work before the picture is taken. The window stays visible afterwards, and the image
// no longer depends on it.
QImage Grab(QWidget& window) {
  window.show();
  QApplication::processEvents();
  return window.grab().toImage();
}

// Pictures a context menu, the application menu, its style submenu and a tooltip on one
// transparent sheet. The menus are opened with popup, which returns at once, where exec would wait
// for a choice. They are local objects with owner as parent, so they are destroyed, and leave
// owner, on return.
QImage MenuPictures(QWidget& owner) {
  QMenu context(&owner);
  context.addAction(RibbonIcon("add-contact"), "Add");
  context.addAction(RibbonIcon("edit-contact"), "Edit");
  QAction* remove = context.addAction(RibbonIcon("delete-contact"), "Delete");
  remove->setEnabled(false);
  context.addSeparator();
  QAction* search = context.addAction(RibbonIcon("search"), "Search");

  QMenu application(&owner);
  QMenu* styles = application.addMenu("Style");
  for (int i = 0; i < kStyleCount; ++i) {
    QAction* a = styles->addAction(kStyleNames[i]);
    a->setCheckable(true);
    // The check mark is fixed at index 3, "Office2007 Luna", whichever style is being rendered.
    a->setChecked(i == 3);
  }
  application.addMenu("Hotkey")->addAction("CTRL + ALT + Z");
  for (int i = 0; i < 3; ++i) application.addAction(QString())->setEnabled(false);

  // The menus start at x 0, 170 and 320, and the tooltip at y 200, which leaves it 40 pixels of
  // height. A menu wider than its slot is partly painted over by the next one.
  QImage sheet(560, 240, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(Qt::transparent);
  QPainter painter(&sheet);
  context.popup(QPoint(0, 0));
  context.setActiveAction(search);
  QApplication::processEvents();
  painter.drawPixmap(0, 0, context.grab());
  context.hide();
  application.popup(QPoint(0, 0));
  application.setActiveAction(application.actions().first());
  QApplication::processEvents();
  painter.drawPixmap(170, 0, application.grab());
  styles->popup(QPoint(0, 0));
  // Highlights the second entry while the fourth is the checked one, so both looks appear on
  // separate rows.
  styles->setActiveAction(styles->actions().at(1));
  QApplication::processEvents();
  painter.drawPixmap(320, 0, styles->grab());
  styles->hide();
  application.hide();

  QToolTip::showText(QPoint(10, 10), "Open the file menu from here", &owner);
  QApplication::processEvents();
  // QToolTip gives no access to its window, so it is looked up among the top-level widgets by the
  // name of Qt's internal class. If none is visible, that part of the sheet just stays empty.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->inherits("QTipLabel") && top->isVisible()) painter.drawPixmap(0, 200, top->grab());
  }
  QToolTip::hideText();
  return sheet;
}

QImage IconSheet() {
  const QStringList names = {"add-contact", "edit-contact", "delete-contact", "search",   "clear-search", "address",
                             "salutation",  "both",         "export",         "settings", "help",         "about",
                             "web",         "mail"};
  // One column of 72 pixels for each name and one more for the program icon: 14 names give 40 + 15
  // * 72 = 1120 pixels.
  QImage sheet(40 + (names.size() + 1) * 72, 150, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(QColor("#dbe7f7"));
  QPainter painter(&sheet);
  int x = 10;
  // Draws one icon at three sizes and then moves x on, so the order of the calls is the order of
  // the columns. The widest line of a column ends at 38 + 32 = 70, within the step of 72.
  const auto draw = [&](const QIcon& icon) {
    painter.drawPixmap(x, 10, icon.pixmap(64, 64));
    painter.drawPixmap(x, 84, icon.pixmap(32, 32));
    painter.drawPixmap(x + 38, 84, icon.pixmap(16, 16));
    // the 16-pixel picture magnified, to judge it pixel by pixel
    painter.drawImage(QRect(x + 38, 104, 32, 32), icon.pixmap(16, 16).toImage());
    x += 72;
  };
  for (const QString& name : names) draw(RibbonIcon(name));
  draw(ProgramIcon());
  return sheet;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/zindo-gallery");
  QDir().mkpath(folder);

  for (int style = 1; style <= kStyleCount; ++style) {
    // Comes before the windows are built, because the main window takes its width from a size hint
    // that depends on the style in force.
    ApplyStyle(style);
    auto main = MainWindow(style);
    auto contact = ContactEditor(style);
    auto search = SearchDialog(style);
    auto exportSettings = ExportDialog(style);
    auto message = MessageDialog(style);
    // The elements of a braced list are evaluated from left to right, so the main window is
    // already on show when MenuPictures uses it as the owner of the menus and the tooltip.
    const QImage pictures[] = {Grab(*main),           Grab(*contact), Grab(*search),
                               Grab(*exportSettings), Grab(*message), MenuPictures(*main)};
    // Room for the samples at their set sizes. The main window ends at y 28 + 546 = 574, above the
    // second row at 590; the menus end at x 750 + 560 = 1310. The editor moves right with the main
    // window's width: at 763 it ends at 783 + 460 = 1243, and above 850 its right edge would be
    // cut off.
    QImage sheet(1330, 1120, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor("#808080"));
    QPainter painter(&sheet);
    painter.setPen(Qt::white);
    painter.drawText(10, 18, QString("%1  %2").arg(style).arg(kStyleNames[style - 1]));
    painter.drawImage(10, 28, pictures[0]);
    painter.drawImage(pictures[0].width() + 20, 28, pictures[1]);
    painter.drawImage(10, 590, pictures[2]);
    painter.drawImage(350, 590, pictures[3]);
    painter.drawImage(350, 830, pictures[4]);
    painter.drawImage(750, 590, pictures[5]);
    painter.end();
    sheet.save(QString("%1/style-%2.png").arg(folder).arg(style));
    // The ribbon twice as large, to judge it pixel by pixel.
    const QImage ribbon = pictures[0].copy(0, 0, 620, 150);
    // scaled does not smooth by default, so each pixel becomes a plain block of 2 by 2 and the
    // picture measures 1240 by 300.
    ribbon.scaled(ribbon.size() * 2).save(QString("%1/ribbon-%2.png").arg(folder).arg(style));
  }
  IconSheet().save(folder + "/icons.png");
  return 0;
}
