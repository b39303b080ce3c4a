// A table of the "TEMP" database: the intermediate and result tables of query
// execution.
//
// Records go to a TTesTemporaryRecordManager (append-only, in memory up to its
// budget of a few MiB, then in an unlinked temporary file), the
// indexes to a TTesTemporaryPageManager of the table's own; identifiers are
// insertion positions (TemporaryRecordManager.h). Auto-increment values and
// constraints are left to the layer above: the dataset layer reports them.
// Dropping the table (or destroying the object) closes both temporary files,
// and the system gives their space back.
//
// The rest (cursors, order, rollback) is TTesProcessTableData's.
//
// Locking: every operation takes the table latch.
#pragma once

#include <memory>
#include <string>

#include "engine/storage/MemoryTableData.h"
#include "engine/storage/TemporaryPageManager.h"
#include "engine/storage/TemporaryRecordManager.h"

namespace engine {

struct TTesTemporaryTableSettings {
  TTesTemporaryRecordSettings Records;
  TTesTemporaryPageManagerSettings Pages;
};

class TTesTemporaryTableData final : public TTesProcessTableData {
 public:
  TTesTemporaryTableData(std::string name, TTesProcessTableHooks hooks = {}, TTesTemporaryTableSettings settings = {});

  TTesTableEngine Engine() const override { return TTesTableEngine::Temporary; }
  // Records and index pages that never leave memory, from the next CreateTable
  // on; the table made already keeps its stores.
  void SetMemoryOnly(bool memoryOnly);
  // Valid while the table exists.
  const TTesTemporaryRecordManager& TemporaryRecords() const;
  const TTesTemporaryPageManager& IndexPages() const;

 protected:
  std::unique_ptr<TTesPageManager> MakePages() override;
  std::unique_ptr<TTesSlotRecordManager> MakeRecords(int32_t recordSize) override;
  bool KeepsConstraints() const override { return false; }

 private:
  TTesTemporaryTableSettings FSettings;
};

}  // namespace engine
