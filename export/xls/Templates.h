// The built-in workbook templates, resources XLSEMPTYSHEET and XLSEMPTYWSHEET.
//
// XLSEMPTYSHEET (13,824 bytes) is a whole compound document: version 3, 512-byte
// sectors, mini-stream cutoff 4096; sectors 0-7 hold "Workbook", 8-15
// "\x05SummaryInformation", 16-23 "\x05DocumentSummaryInformation" (4096 bytes
// each), sector 24 the one FAT sector and sector 25 the directory; the root entry
// carries the class identifier of an Excel workbook. Its "Workbook" stream is the
// globals section and one worksheet "Sheet1", padded with zeros to 4096 bytes.
// XLSEMPTYWSHEET (243 bytes) is the record sequence of one empty worksheet (BOF to
// EOF, not selected). Both are built once in code, so no file is read at run time.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace exporter {

inline constexpr std::string_view XlsEmptySheetName = "XLSEMPTYSHEET";
inline constexpr std::string_view XlsEmptyWSheetName = "XLSEMPTYWSHEET";

// The bytes of a template resource by name; an unknown name gives an empty block.
const std::vector<uint8_t>& TemplateResource(std::string_view name);

}  // namespace exporter
