/*
 * Supplies the temporary record and page stores to the general in-process table through its two
 * factory methods. Each store receives a copy of the settings in force when it is made.
 */
#include "engine/storage/TemporaryTableData.h"

#include <mutex>

namespace engine {

TTesTemporaryTableData::TTesTemporaryTableData(std::string name, TTesProcessTableHooks hooks,
                                               TTesTemporaryTableSettings settings)
    : TTesProcessTableData(std::move(name), std::move(hooks)), FSettings(std::move(settings)) {}

// The latch keeps the two flags changing together for other holders of it.
void TTesTemporaryTableData::SetMemoryOnly(bool memoryOnly) {
  std::lock_guard latch(Latch());
  FSettings.Records.MemoryOnly = memoryOnly;
  FSettings.Pages.MemoryOnly = memoryOnly;
}

// The cast is unchecked and relies on MakeRecords building this type; IndexPages relies on
// MakePages likewise.
const TTesTemporaryRecordManager& TTesTemporaryTableData::TemporaryRecords() const {
  return static_cast<const TTesTemporaryRecordManager&>(Records());
}

const TTesTemporaryPageManager& TTesTemporaryTableData::IndexPages() const {
  return static_cast<const TTesTemporaryPageManager&>(Pages());
}

std::unique_ptr<TTesPageManager> TTesTemporaryTableData::MakePages() {
  return std::make_unique<TTesTemporaryPageManager>(FSettings.Pages);
}

std::unique_ptr<TTesSlotRecordManager> TTesTemporaryTableData::MakeRecords(int32_t recordSize) {
  return std::make_unique<TTesTemporaryRecordManager>(recordSize, FSettings.Records);
}

}  // namespace engine
