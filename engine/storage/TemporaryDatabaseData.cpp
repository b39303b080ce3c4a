/*
 * Supplies a database data object whose tables are all temporary ones built with the same
 * settings.
 */
#include "engine/storage/TemporaryDatabaseData.h"

namespace engine {

TTesTemporaryDatabaseData::TTesTemporaryDatabaseData(TTesTemporaryTableSettings settings)
    : FSettings(std::move(settings)) {}

// Tables are dropped here because the base destructor runs after FSettings and this class's
// overrides are gone.
TTesTemporaryDatabaseData::~TTesTemporaryDatabaseData() { DropAllTables(); }

TTesTableData& TTesTemporaryDatabaseData::CreateTableData(const std::string& name, bool memoryOnly) {
  // The cast relies on MakeTableData building only TTesTemporaryTableData.
  auto& table = static_cast<TTesTemporaryTableData&>(CreateTableData(name));
  table.SetMemoryOnly(memoryOnly);
  return table;
}

std::unique_ptr<TTesProcessTableData> TTesTemporaryDatabaseData::MakeTableData(const std::string& name,
                                                                               TTesProcessTableHooks hooks) {
  return std::make_unique<TTesTemporaryTableData>(name, std::move(hooks), FSettings);
}

}  // namespace engine
