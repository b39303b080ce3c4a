// ShellOpen: hands a web address or a "mailto:" address to the desktop's default
// handler (QDesktopServices::openUrl). Returns false when no handler took it or
// the text makes no address. Tests replace the opener through SetShellOpenHook
// to see what was asked; an empty hook puts the desktop's opener back.
//
// The text is taken as a user types it into an address box: "www.example.com"
// opens as http://www.example.com, a text with a scheme ("https://...",
// "mailto:...") as it stands (ShellOpenUrl tells which URL that is).
#pragma once

#include <functional>
#include <string>

namespace platform {

bool ShellOpen(const std::string& address);
void SetShellOpenHook(std::function<bool(const std::string&)> hook);
// The URL ShellOpen hands on for address, fully encoded; empty when none.
std::string ShellOpenUrl(const std::string& address);

}  // namespace platform
