// Text at tessql's boundary with the terminal.
//
// The terminal, the scripts that .read runs and the files .import reads speak
// UTF-8; the engine keeps 8-bit text in the ANSI code page (CodePage.h). Text
// crosses over here and nowhere else. Going in, a character the code page cannot
// hold, or bytes that are not UTF-8, stop the command with an error that names
// them: a silent "?" would end up stored in a contact for good. Going out, every
// byte of the code page has a character, so nothing can fail.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tools {

class ETerminalTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// UTF-8 to the ANSI code page; ETerminalTextError for a character the code page
// lacks ('the character "中" (U+4E2D) is not in the code page windows-1252') or a
// byte that does not belong to UTF-8 (its offset counted from offsetBase, where
// the text is a piece of a longer one).
std::string AnsiFromTerminal(std::string_view utf8, size_t offsetBase = 0);
// UTF-16 to the ANSI code page, under the same rule.
std::string AnsiFromWide(std::u16string_view text);

std::string TerminalFromAnsi(std::string_view ansi);
// The same, appended to out (a table per byte; plain ASCII is copied in runs).
void AppendTerminalFromAnsi(std::string& out, std::string_view ansi);
// Lone surrogates become U+FFFD.
std::string TerminalFromWide(std::u16string_view text);

}  // namespace tools
