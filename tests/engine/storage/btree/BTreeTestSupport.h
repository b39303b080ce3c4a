// A scratch database of small pages for tree tests, and a table of records kept
// in memory that the indexes read their tie values from.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/storage/BTreeRecordIndex.h"
#include "engine/storage/DiskPageManager.h"
#include "tests/engine/storage/TestFolder.h"

namespace engine::testing {

inline constexpr int32_t kSession = 0;

class TTreeDatabase {
 public:
  explicit TTreeDatabase(uint16_t pageSize = 256) {
    FPages = std::make_unique<TTesDiskPageManager>();
    FPages->CreateDatabaseFile(FFolder.File("tree.tdb"), {}, 4, pageSize);
  }
  ~TTreeDatabase() {
    FPages->RollbackSession(kSession);
    FPages->CloseDatabaseFile();
  }
  TTesDiskPageManager& Pages() { return *FPages; }

 private:
  TTestFolder FFolder;
  std::unique_ptr<TTesDiskPageManager> FPages;
};

// The stored records, by RecordID.
struct TRecordTable {
  std::map<TTesRecordID, TTesRecordValues> Rows;
  TTesRecordReader Reader() {
    return [this](int32_t, const TTesRecordID& id, TTesRecordValues& values) { values = Rows.at(id); };
  }
};

inline TTesVariant Text(const std::string& text) {
  TTesVariant value;
  value.SetAsString(text);
  return value;
}

inline TTesVariant NullText() {
  TTesVariant value;
  value.SetNull(btString);
  return value;
}

inline TTesVariant Int(int32_t number) {
  TTesVariant value;
  value.SetAsInteger(number);
  return value;
}

}  // namespace engine::testing
