// The saved text of a grid cell: what every writer puts into a file for a cell.
//
//  1. The text the grid displays in the cell (the field's display text; in the
//     header row the column title).
//  2. When that is empty and the cell is a check box, the check-true or check-false
//     text, by the state of the box.
//  3. Text beginning with "{\" is rich text and is reduced to its plain text.
//  4. Anything else, markup included, is used unchanged.
//
// Texts are 8-bit in the ANSI code page, windows-1252; this unit also gives that code
// page's mapping to Unicode (platform/core/CodePage.h's table), which the rich-text
// reader and the XML writer need.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace exporter {

// A cell's check box, when it has one.
struct TCheckBoxCell {
  bool Checked = false;
};

std::string SavedCellText(std::string_view displayText, const std::optional<TCheckBoxCell>& checkBox,
                          std::string_view checkTrueText, std::string_view checkFalseText);

// Plain text of an RTF document: the text of the body with paragraph and line marks
// as CR LF, tabs as Tab, escaped and hexadecimal characters as their bytes and Unicode
// characters as their windows-1252 byte where there is one (else the fallback text
// the document carries). Font, colour and style tables, pictures and other
// destinations are left out, and so is the mark ending the last paragraph. Malformed
// input never fails: what cannot be read is skipped.
std::string RichTextToPlain(std::string_view rtf);

// The Unicode code point of a windows-1252 byte. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control character of the same
// number, as the system's converter maps them.
char32_t AnsiToUnicode(uint8_t ansi);

// The windows-1252 byte of a code point, if the code page has it.
std::optional<uint8_t> UnicodeToAnsi(char32_t codePoint);

}  // namespace exporter
