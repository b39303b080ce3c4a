// Text helpers of the workbook writer.
//
// The model takes and gives texts as UTF-8; BIFF8 stores them as UTF-16 code units,
// written with 8-bit characters (each unit's low byte) when every unit is below 256
// and with 16-bit characters otherwise. Invalid UTF-8 bytes are taken as Latin-1
// characters, so no input text is refused or lost.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace exporter {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// True when every code unit is below 256 (the text can be stored with 8-bit characters).
bool IsCompressible(std::u16string_view text);

// Upper case of every character that has a single upper-case form, as sheet names
// are compared.
std::u16string UpperCase(std::u16string_view text);

// BIFF8 string with an 8-bit character count and an option byte (sheet and font
// names); fails with "Invalid String record" at 256 units or more.
void AppendShortString(std::vector<uint8_t>& out, std::u16string_view text, bool alwaysWide = false);
// BIFF8 string with a 16-bit character count and an option byte.
void AppendLongString(std::vector<uint8_t>& out, std::u16string_view text);

// Reads a BIFF8 string at pos (count of countBytes 1 or 2, option byte, characters;
// runs and far-east data skipped); fails with the reading error when it overruns.
std::u16string ReadBiffString(const std::vector<uint8_t>& data, size_t& pos, int countBytes);

}  // namespace exporter
