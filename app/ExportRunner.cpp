#include "app/ExportRunner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QProgressDialog>
#include <QTableView>

#include "app/AppSettings.h"
#include "app/ContactExportView.h"
#include "app/ExportCommand.h"
#include "app/Functions.h"
#include "app/Texts.h"
#include "app/Variables.h"
#include "framework/DatabaseError.h"
#include "platform/desktop/BusyCursor.h"

namespace app {
namespace {

// An export shows its progress once it is expected to run longer than this.
constexpr int kProgressDelay = 500;

std::function<void(QProgressDialog&)>& ProgressHook() {
  static std::function<void(QProgressDialog&)> hook;
  return hook;
}

// "Cancel" in the progress dialog: an abort, which the general error display
// shows nothing for.
class EExportCancelled : public framework::EAbort {};

// The grid shows the exported groups' columns while the writer reads it, and
// the list's columns again however the export ends.
class TExportColumns {
 public:
  TExportColumns(QTableView& grid, int items) : FGrid(grid) {
    FGrid.setUpdatesEnabled(false);
    for (int column = 0; column < TContactExportView::kColumns; ++column) FGrid.setColumnHidden(column, false);
    for (int column : ExportHiddenColumns(items)) FGrid.setColumnHidden(column, true);
  }
  ~TExportColumns() {
    RestoreListColumns(FGrid);
    FGrid.setUpdatesEnabled(true);
  }
  TExportColumns(const TExportColumns&) = delete;
  TExportColumns& operator=(const TExportColumns&) = delete;

 private:
  QTableView& FGrid;
};

class TBusyCursor {
 public:
  TBusyCursor() { platform::BeginBusyCursor(); }
  ~TBusyCursor() { platform::EndBusyCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// The progress of the rows read. The dialog is asked at most every 50
// milliseconds, so that a long list does not spend its time in the event loop;
// it shows itself once the export is expected to run past the delay.
class TExportProgress {
 public:
  // steps: what the whole export counts in rows (the workbook is saved after
  // its rows are read, which takes about as long again).
  TExportProgress(QWidget& window, int steps) : FDialog(&window) {
    const TDialogTextsIn texts = DialogTextsIn(DialogTexts(dlgExportProgress), Variables().Language);
    FDialog.setObjectName("ExportProgress");
    FDialog.setWindowTitle(kDialogTitle);
    FDialog.setLabelText(texts.Instruction);
    FDialog.setCancelButtonText(texts.Button1);
    FDialog.setWindowModality(Qt::WindowModal);
    FDialog.setAutoReset(false);
    FDialog.setAutoClose(false);
    FDialog.setRange(0, std::max(1, steps));
    FDialog.setMinimumDuration(kProgressDelay);
    // The dialog's clock starts at its first value, which is its minimum.
    FDialog.setValue(0);
    FTimer.start();
  }
  ~TExportProgress() { FDialog.hide(); }

  void Step(int row) {
    if (FTimer.elapsed() < FNext) return;
    FNext = FTimer.elapsed() + 50;
    if (ProgressHook() && !FDialog.isVisible()) {
      FDialog.show();
      ProgressHook()(FDialog);
    }
    FDialog.setValue(row);
    if (FDialog.isVisible()) QApplication::processEvents();
    if (FDialog.wasCanceled()) throw EExportCancelled();
  }

 private:
  QProgressDialog FDialog;
  QElapsedTimer FTimer;
  qint64 FNext = 0;
};

QLocale LanguageLocale(int language) {
  switch (language) {
    case lnSpanish: return QLocale(QLocale::Spanish, QLocale::Spain);
    case lnGerman: return QLocale(QLocale::German, QLocale::Germany);
    case lnFrench: return QLocale(QLocale::French, QLocale::France);
    case lnDutch: return QLocale(QLocale::Dutch, QLocale::Netherlands);
    default: return QLocale(QLocale::English, QLocale::UnitedStates);
  }
}

// How the grid draws its cells, for the HTML and XLS writers.
exporter::TCellAttributes GridLook(const QTableView& grid) {
  exporter::TCellAttributes look;
  const QFont font = grid.font();
  look.Font.Name = ToAnsi(font.family());
  look.Font.PixelsPerInch = grid.logicalDpiY() > 0 ? grid.logicalDpiY() : 96;
  const int pixels =
      font.pixelSize() > 0 ? font.pixelSize() : qRound(font.pointSizeF() * look.Font.PixelsPerInch / 72.0);
  look.Font.Height = -std::max(1, pixels);
  look.Font.Bold = font.bold();
  look.Font.Italic = font.italic();
  const QColor text = grid.palette().color(QPalette::Text);
  look.Font.Color = exporter::TRgb{static_cast<uint8_t>(text.red()), static_cast<uint8_t>(text.green()),
                                   static_cast<uint8_t>(text.blue())};
  look.HorzAlign = exporter::THorzAlign::Left;
  look.VertAlign = exporter::TVertAlign::Top;
  look.WordWrap = grid.wordWrap();
  return look;
}

exporter::TRgb FixedColor(const QTableView& grid) {
  const QColor color = grid.horizontalHeader()->palette().color(QPalette::Button);
  return {static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()), static_cast<uint8_t>(color.blue())};
}

}  // namespace

void RestoreListColumns(QTableView& grid) {
  for (int column = 0; column < TContactExportView::kColumns; ++column) grid.setColumnHidden(column, false);
  grid.setColumnWidth(2, 235);
  grid.setColumnWidth(3, 235);
  grid.setColumnWidth(4, 100);
  for (int column : ListHiddenColumns()) grid.setColumnHidden(column, true);
}

void TExportRunner::SetProgressHook(std::function<void(QProgressDialog&)> hook) { ProgressHook() = std::move(hook); }

TExportRunner::TExportRunner(QWidget& window, QTableView& grid, framework::TDataSet& list)
    : FWindow(window), FGrid(grid), FList(list) {}

void TExportRunner::Run(int tag) {
  const TExportFormatInfo& format = ExportFormatInfo(tag);
  QString fileName;
  {
    QFileDialog SaveDialog1(&FWindow);
    SaveDialog1.setObjectName("SaveDialog1");
    SaveDialog1.setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1.setFileMode(QFileDialog::AnyFile);
    // Choosing an existing file replaces it without a question of its own.
    SaveDialog1.setOption(QFileDialog::DontConfirmOverwrite);
    SaveDialog1.setOption(QFileDialog::DontUseNativeDialog);
    SaveDialog1.setDefaultSuffix(QString::fromLatin1(format.Extension));
    SaveDialog1.setNameFilter(QString::fromStdString(QtFileFilter(format.Filter)));
    SaveDialog1.selectFile(QString());
    if (SaveDialog1.exec() != QDialog::Accepted || SaveDialog1.selectedFiles().isEmpty()) return;
    fileName = SaveDialog1.selectedFiles().front();
  }
  if (fileName.isEmpty()) return;

  const TExportSettings settings = ReadExportSettings();
  const int language = Variables().Language;
  TExportColumns columns(FGrid, settings.Items);
  TBusyCursor busy;

  exporter::TColumnVisibility visibility(TContactExportView::kColumns);
  std::vector<std::string> titles;
  for (int column = 0; column < TContactExportView::kColumns; ++column) {
    visibility.SetVisible(column, !FGrid.isColumnHidden(column));
    titles.push_back(ToAnsi(FGrid.model()->headerData(column, Qt::Horizontal).toString()));
  }
  TContactExportView view(FList, visibility, std::move(titles), GridLook(FGrid), FixedColor(FGrid));
  TExportProgress progress(FWindow, tag == efXls ? 2 * view.RowCount() : view.RowCount());
  view.SetRowHook([&progress](int row, int) { progress.Step(row); });
  try {
    ExportContacts(tag, QFile::encodeName(fileName).toStdString(), view, settings);
  } catch (const EXlsTooLong& tooLong) {
    platform::EndBusyCursor();
    const TDialogTextsIn texts = DialogTextsIn(DialogTexts(dlgXlsTooLong), language);
    const QLocale locale = LanguageLocale(language);
    ShowMessageDialog(QString(kDialogTitle), texts.Instruction,
                      texts.Content.arg(locale.toString(tooLong.Limit()), locale.toString(tooLong.Contacts())),
                      texts.Button1, texts.Button2, diInformation, &FWindow);
  } catch (const EExportCancelled&) {
    // the old file is as it was
  }
}

}  // namespace app
