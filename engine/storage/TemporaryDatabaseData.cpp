#include "engine/storage/TemporaryDatabaseData.h"

namespace engine {

TTesTemporaryDatabaseData::TTesTemporaryDatabaseData(TTesTemporaryTableSettings settings)
    : FSettings(std::move(settings)) {}

TTesTemporaryDatabaseData::~TTesTemporaryDatabaseData() { DropAllTables(); }

std::unique_ptr<TTesProcessTableData> TTesTemporaryDatabaseData::MakeTableData(const std::string& name,
                                                                              TTesProcessTableHooks hooks) {
  return std::make_unique<TTesTemporaryTableData>(name, std::move(hooks), FSettings);
}

}  // namespace engine
