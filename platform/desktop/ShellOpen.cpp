// Shell open through QDesktopServices, with a replaceable opener for tests.
#include "platform/desktop/ShellOpen.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

namespace {

// Returned by reference so that SetShellOpenHook can assign through it.
std::function<bool(const std::string&)>& ShellOpenHook() {
  static std::function<bool(const std::string&)> hook;
  return hook;
}

}  // namespace

std::string ShellOpenUrl(const std::string& address) {
  const QString text = QString::fromStdString(address).trimmed();
  if (text.isEmpty()) return {};
  const QUrl url = QUrl::fromUserInput(text);
  if (!url.isValid() || url.scheme().isEmpty()) return {};
  return url.toString(QUrl::FullyEncoded).toStdString();
}

bool ShellOpen(const std::string& address) {
  // The hook gets the raw text, untrimmed and before a URL is made, so a test also sees addresses
  // that ShellOpenUrl would turn down.
  if (const auto& hook = ShellOpenHook()) return hook(address);
  const std::string url = ShellOpenUrl(address);
  // The text is already fully encoded, so it is parsed strictly and not corrected a second time.
  return !url.empty() && QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

void SetShellOpenHook(std::function<bool(const std::string&)> hook) { ShellOpenHook() = std::move(hook); }

}  // namespace platform
