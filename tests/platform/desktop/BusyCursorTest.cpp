// The busy cursor and shell open: small process-wide services of the windows.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>

#include "platform/desktop/BusyCursor.h"
#include "platform/desktop/ShellOpen.h"

namespace {

using platform::BeginBusyCursor;
using platform::BusyCursorShown;
using platform::EndBusyCursor;

// With no override cursor set, overrideCursor() is null and the arrow stands in for it. A check
// that has to tell "no override" from an arrow override therefore compares overrideCursor() with
// nullptr itself.
Qt::CursorShape Shown() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor != nullptr ? cursor->shape() : Qt::ArrowCursor;
}

TEST(BusyCursorTest, DoesNotNest) {
  // The override cursor belongs to the whole process, so one left over by an earlier test would
  // spoil the null checks below.
  ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EndBusyCursor();  // without a Begin: nothing to end
  EXPECT_FALSE(BusyCursorShown());

  BeginBusyCursor();
  EXPECT_TRUE(BusyCursorShown());
  EXPECT_EQ(Shown(), Qt::WaitCursor);
  BeginBusyCursor();
  EndBusyCursor();  // one End ends two Begins
  EXPECT_FALSE(BusyCursorShown());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EndBusyCursor();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(BusyCursorTest, LeavesSomebodyElsesCursorAlone) {
  // Qt keeps override cursors on a stack. This cross is pushed without Begin, so the End that
  // follows has nothing of its own to pop and must leave it on top.
  QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
  EndBusyCursor();
  EXPECT_EQ(Shown(), Qt::CrossCursor);
  BeginBusyCursor();
  EXPECT_EQ(Shown(), Qt::WaitCursor);
  EndBusyCursor();
  EXPECT_EQ(Shown(), Qt::CrossCursor);
  // Pops the test's own cross so that later tests in the process start with an empty stack.
  QGuiApplication::restoreOverrideCursor();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(ShellOpenTest, AddressesBecomeTheURLsTheDesktopOpens) {
  const std::pair<const char*, const char*> cases[] = {
      {"www.example.com", "http://www.example.com"},
      {"http://www.example.com/contact", "http://www.example.com/contact"},
      {"https://example.com/a b?q=é", "https://example.com/a%20b?q=%C3%A9"},
      {"mailto:ada@example.com", "mailto:ada@example.com"},
      {"  www.example.nl  ", "http://www.example.nl"},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& [address, url] : cases) EXPECT_EQ(platform::ShellOpenUrl(address), url) << address;
  // Nothing to open is refused before any handler is asked.
  EXPECT_FALSE(platform::ShellOpen(""));
}

TEST(ShellOpenTest, TheHookSeesTheAddressAsGiven) {
  std::vector<std::string> asked;
  platform::SetShellOpenHook([&](const std::string& address) {
    asked.push_back(address);
    // The hook's answer becomes the result of ShellOpen: true for the mailto address, false for
    // "refused".
    return address != "refused";
  });
  EXPECT_TRUE(platform::ShellOpen("mailto:ada@example.com"));
  EXPECT_FALSE(platform::ShellOpen("refused"));
  // The hook holds a reference to the local vector, so it has to be removed before the test
  // returns.
  platform::SetShellOpenHook({});
  EXPECT_EQ(asked, (std::vector<std::string>{"mailto:ada@example.com", "refused"}));
}

}  // namespace
