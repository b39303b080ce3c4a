// The workbook loader's fuzz entry, shared by the libFuzzer target and the test
// that replays the seed corpus. A file is any bytes: they are opened as a compound
// document, its "Workbook" stream loaded into the model and the model saved back.
// A bad file must end in one of the loader's own messages (EXlsError); any other
// exception escapes and counts as a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "export/xls/XLSFile.h"
#include "export/xls/XlsError.h"

namespace fuzz {

// 1 when the bytes loaded and saved, 0 when the loader refused them.
inline int WorkbookFuzzOne(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  exporter::TXLSFile file;
  try {
    file.OpenMemory(bytes, "fuzz.xls");
  } catch (const exporter::EXlsError&) {
    return 0;
  }
  try {
    return file.Workbook().SaveToStream().empty() ? 0 : 1;
  } catch (const exporter::EXlsError&) {
    return 0;  // e.g. a kept record too long to write back: refused, not lost silently
  }
}

}  // namespace fuzz
