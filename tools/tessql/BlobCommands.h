// tessql's BLOB values: how they print, and the .blob command that moves the
// bytes of a file into a BLOB or memo column and back.
//
//   .blob load TABLE COLUMN FILE WHERE condition
//       every row the condition selects takes the bytes of FILE in COLUMN
//   .blob save TABLE COLUMN FILE WHERE condition
//       the value of the one row the condition selects is written to FILE
//       (more or fewer rows than one is an error; NULL writes an empty file)
//
// FILE may be quoted with ' or " (doubling the quote inside). The condition is
// SQL; the file's bytes reach the engine as a parameter, and the table and
// column names as quoted names, so that neither can change what the statement
// does. A memo column takes the file as 8-bit text, a wide memo as UTF-16LE.
// FILE is written through a temporary file beside it and renamed, so that a
// failed save leaves an existing file as it was; as with .export, it is never
// the open database, its journal or another Tessaral database.
//
// Printing: a BLOB or GRAPHIC value shows in list and CSV mode as its size and
// the hexadecimal bytes of its first 16 bytes ("5 bytes: 68656c6c6f", "..."
// after a longer head), and in json mode as its base64 text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/common/Variant.h"

namespace tools {

class TShell;

// True for the values BlobListText and BlobJsonText print.
bool IsBlobValue(const engine::TTesVariant& value);
std::string BlobListText(const engine::TTesVariant& value);
// The base64 text in double quotes.
std::string BlobJsonText(const engine::TTesVariant& value);
std::string Base64Text(const std::vector<uint8_t>& bytes);

void RegisterBlobCommands(TShell& shell);

}  // namespace tools
