// The address book's windows under test: a private settings folder and a
// database folder of the test's own, the data module opened as the program
// opens it, the message dialogs answered from a script and recorded, and modal
// windows driven from a timer while their event loop runs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/DataModule.h"
#include "app/Functions.h"
#include "app/MainForm.h"
#include "app/Startup.h"
#include "app/Variables.h"
#include "platform/desktop/TaskDialog.h"
#include "tests/engine/storage/TestFolder.h"

namespace app::testing {

class TAppTest : public ::testing::Test {
 public:
  void SetUp() override {
    // QSettings reads XDG_CONFIG_HOME once per process; each test gets its own folder.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(FConfig.File("config")));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(FConfig.File("config")));
    Variables() = TVariables{};
    platform::TTaskDialog::SetAnswerHook([this](const platform::TTaskDialogRequest& request) {
      Dialogs.push_back(request.Instruction);
      DialogContents.push_back(request.Content);
      if (Answers.empty()) return 0;
      const int answer = Answers.front();
      Answers.pop_front();
      return answer;
    });
  }
  void TearDown() override {
    for (QTimer* timer : PendingTimers()) delete timer;
    PendingTimers().clear();
    CloseWindow();
    platform::TTaskDialog::SetAnswerHook(nullptr);
  }

  // The settings file the program reads and writes.
  std::string SettingsFile() const { return FConfig.File("config") + "/Marvane/Zindo.conf"; }
  void WriteSettingsFile(const std::string& text) const {
    std::filesystem::create_directories(FConfig.File("config") + "/Marvane");
    { std::ofstream(SettingsFile()) << text; }
    // QSettings keeps a file it has read until its time stamp changes: each
    // write gets a time of its own.
    static int writes = 0;
    std::filesystem::last_write_time(SettingsFile(),
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(++writes));
  }

  std::string DatabaseFolder() const { return FData.File("database") + "/"; }

  // Opens the database as the program does; the main window too when asked.
  bool Open(bool window = true) {
    FDM = std::make_unique<TDM>();
    if (!OpenContactDatabase(*FDM, DatabaseFolder())) return false;
    if (window) {
      FMain = std::make_unique<TfrmMainForm>(*FDM);
      FMain->show();
      QApplication::processEvents();
    }
    return true;
  }
  void CloseWindow() {
    FMain.reset();
    if (FDM) CloseContactDatabase(*FDM);
    FDM.reset();
  }

  // Runs action on the modal window once it is up (from inside its event loop).
  static void WhenModal(std::function<void(QWidget&)> action) {
    auto* timer = new QTimer;
    PendingTimers().push_back(timer);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      timer->stop();
      auto& pending = PendingTimers();
      pending.erase(std::remove(pending.begin(), pending.end(), timer), pending.end());
      timer->deleteLater();
      action(*modal);
    });
    timer->start();
  }
  static std::vector<QTimer*>& PendingTimers() {
    static std::vector<QTimer*> timers;
    return timers;
  }

  template <typename T>
  static T& Child(QWidget& window, const char* name) {
    T* child = window.findChild<T*>(name);
    if (!child) throw std::runtime_error(std::string("no control ") + name);
    return *child;
  }
  template <typename T>
  T& Main(const char* name) {
    return Child<T>(*FMain, name);
  }

  // Types text into widget key by key, also characters that have no key of
  // their own (QTest's key clicks know only ASCII).
  static void TypeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(widget, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(widget, &release);
    }
  }

  // The texts of a grid column, top to bottom, for every row the model has.
  std::vector<std::string> Column(int column);
  int64_t ContactsCount() { return FDM->ContactsCount(); }

  std::vector<std::string> Dialogs;
  std::vector<std::string> DialogContents;
  std::deque<int> Answers;
  engine::testing::TTestFolder FConfig;
  engine::testing::TTestFolder FData;
  std::unique_ptr<TDM> FDM;
  std::unique_ptr<TfrmMainForm> FMain;
};

}  // namespace app::testing
