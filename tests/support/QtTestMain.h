// The QApplication of a Qt test program. Include this header in exactly one
// unit of the program: it registers a GoogleTest environment that makes the
// application before the first test and destroys it after the last, so tests
// can make windows, run event loops and use QTest's keyboard and mouse.
// The platform plugin comes from QT_QPA_PLATFORM (ctest sets offscreen; a
// test that starts its own X server sets DISPLAY for the processes it runs).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace zindo_testing {

class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "zindo-test";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    FApp = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { FApp.reset(); }

 private:
  std::unique_ptr<QApplication> FApp;
};

inline ::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

}  // namespace zindo_testing
