// The "TEMP" database: the temporary tables of query execution, kept in the
// process (TemporaryTableData.h).
//
// As "MEMORY" (MemoryDatabaseData.h): no file, object ids from a counter
// starting at 1, tables by name without regard to case, the same undo-log
// transactions. Destroying the object drops every table it still holds, and
// with them their temporary files.
//
// The settings given here go to every table it makes (tests make the memory
// limit small to see the spill to the file).
//
// Locking: as TTesProcessDatabaseData.
#pragma once

#include "engine/storage/MemoryDatabaseData.h"
#include "engine/storage/TemporaryTableData.h"

namespace engine {

class TTesTemporaryDatabaseData final : public TTesProcessDatabaseData {
 public:
  explicit TTesTemporaryDatabaseData(TTesTemporaryTableSettings settings = {});
  ~TTesTemporaryDatabaseData() override;

  TTesTableEngine Engine() const override { return TTesTableEngine::Temporary; }
  using TTesProcessDatabaseData::CreateTableData;
  // A table about to be created whose records and index pages never leave
  // memory (a session that keeps intermediate results out of temporary files).
  TTesTableData& CreateTableData(const std::string& name, bool memoryOnly);

 protected:
  std::unique_ptr<TTesProcessTableData> MakeTableData(const std::string& name, TTesProcessTableHooks hooks) override;

 private:
  TTesTemporaryTableSettings FSettings;
};

}  // namespace engine
