// Opening arbitrary bytes as a database file: no crash, no hang, and every
// failure an ETesException. After a successful open the headers and the first
// pages are read as tessql's .info and .pages would.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/common/Exception.h"
#include "engine/storage/DiskPageManager.h"
#include "engine/storage/PageHeader.h"

namespace {

// The one scratch file of this process, removed when the fuzzer exits.
struct TScratch {
  std::string Name =
      (std::filesystem::temp_directory_path() / ("tessaral-fuzz-" + std::to_string(::getpid()) + ".tdb")).string();
  ~TScratch() {
    std::error_code ignored;
    std::filesystem::remove(Name, ignored);
    std::filesystem::remove(Name + "-journal", ignored);
  }
};

const std::string& ScratchName() {
  static const TScratch scratch;
  return scratch.Name;
}

void Exercise(bool readOnly) {
  engine::TTesDiskPageManagerSettings settings;
  settings.LockWait.Attempts = 1;  // nobody else holds the scratch file
  settings.Flush = engine::TTesFlushMode::Off;
  engine::TTesDiskPageManager db(settings);
  bool multiUser = false;
  try {
    db.OpenDatabaseFile(ScratchName(), {}, multiUser, false, readOnly);
    db.ReadCryptoHeader();
    db.CurrentObjectID();
    int32_t total = db.GetTotalPageCount();
    uint8_t header[engine::TTesPageHeader::kSize];
    for (int32_t pageNo = 0; pageNo < total && pageNo < 8; ++pageNo) {
      db.ReadPagePart(header, pageNo, sizeof header, 0);
      (void)engine::PageTypeName(engine::TTesPageHeader::Type(header) % 13);
    }
    if (total > 2) {
      engine::TTesPageGuard page = db.FetchPage(0, 2, engine::kTesAnyPageType);
    }
    db.CloseDatabaseFile();
  } catch (const engine::ETesException&) {
    // Every refusal must be one of these.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(ScratchName(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::filesystem::remove(ScratchName() + "-journal");
  Exercise(true);
  Exercise(false);
  return 0;
}
