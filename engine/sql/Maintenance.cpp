// The maintenance copy of a database file (see Maintenance.h).
#include "engine/sql/Maintenance.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "engine/storage/RollbackJournal.h"
#include "engine/storage/TableData.h"

namespace engine {

namespace {

// A connection of the copy; disconnected however the copy ends.
class TConnection {
 public:
  explicit TConnection(TTesDiskDatabaseData& data) : FData(data) {
    // MultiUser keeps its default, so the copy's connection is exclusive. If the connect throws,
    // the destructor does not run, and no disconnect is tried for a session that never connected.
    FSession.Exclusive = true;
    FData.ConnectSession(FSession);
  }
  ~TConnection() {
    try {
      FData.DisconnectSession(FSession);
    } catch (...) {
    }
  }
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;
  int32_t Session() const { return FSession.SessionNo; }

 private:
  TTesDiskDatabaseData& FData;
  TTesSessionConnection FSession;
};

// Keeps a table open for the lifetime of the object. CopyTable relies on this to close both tables
// when it throws halfway. The table data must outlive it, as only a reference is held.
class TOpenTable {
 public:
  TOpenTable(TTesTableData& table, int32_t session) : FTable(table) {
    Cursor.Session = session;
    FTable.OpenTable(Cursor);
  }
  ~TOpenTable() {
    try {
      FTable.CloseTable(Cursor);
    } catch (...) {
    }
  }
  TOpenTable(const TOpenTable&) = delete;
  TOpenTable& operator=(const TOpenTable&) = delete;
  TTesTableCursor Cursor;

 private:
  TTesTableData& FTable;
};

int64_t CopyTable(TTesDiskDatabaseData& from, int32_t fromSession, TTesDiskDatabaseData& to, int32_t toSession,
                  const std::string& name) {
  TTesTableData& source = from.GetTableData(name);
  TOpenTable reading(source, fromSession);
  const TTesTableMetadata& metadata = source.Metadata();
  TTesFieldDefs fields;
  for (int i = 0; i < metadata.FieldDefs().Count(); ++i) {
    const TTesFieldDef& field = metadata.FieldDefs()[i];
    fields.Add(std::make_unique<TTesFieldDef>(field));
  }
  TTesConstraintDefs constraints;
  for (int i = 0; i < metadata.ConstraintDefs().Count(); ++i) constraints.Add(metadata.ConstraintDefs()[i].Clone());
  TTesIndexDefs indexes;
  for (int i = 0; i < metadata.IndexDefs().Count(); ++i) {
    if (metadata.IndexDefs()[i].Temporary()) continue;
    auto index = std::make_unique<TTesIndexDef>(metadata.IndexDefs()[i]);
    index->SetRootPage(-1);
    indexes.Add(std::move(index));
  }
  TTesTableData& target = to.CreateTableData(name);
  TTesTableCursor creator;
  creator.Session = toSession;
  target.CreateTable(creator, std::move(fields), std::move(constraints), std::move(indexes));
  TOpenTable writing(target, toSession);
  int64_t records = 0;
  // Record order: every stored row once, whatever the indexes say.
  reading.Cursor.IndexName.clear();
  for (TTesNavigateDirection direction = TTesNavigateDirection::First;
       source.GetRecord(reading.Cursor, direction) == grFound; direction = TTesNavigateDirection::Next) {
    writing.Cursor.Buffer = reading.Cursor.Buffer;
    uint8_t* buffer = writing.Cursor.Buffer.data();
    const TTesRecordLayout& layout = target.Layout();
    for (int32_t f = 0; f < layout.FieldCount(); ++f) {
      if (!layout.Field(f).IsBlob()) continue;
      // the source's reference and cache handle mean nothing in the copy
      const bool null = TTesRecordLayout::IsNull(buffer, f);
      uint8_t none[TTesBlobReference::Size];
      TTesBlobReference{}.Encode(none);
      layout.SetBlobReference(buffer, f, none);
      std::fill_n(buffer + layout.Field(f).MemoryOffset + TTesRecordLayout::kBlobReferenceSize, 4, uint8_t{0});
      TTesRecordLayout::SetNull(buffer, f, true);
      if (!null) {
        target.SetStoredBlob(writing.Cursor, buffer, f,
                             source.ReadStoredBlob(fromSession, reading.Cursor.Buffer.data(), f));
      }
    }
    if (!target.InsertRecord(writing.Cursor)) RaiseTesError(native::N20141);
    ++records;
  }
  return records;
}

}  // namespace

TTesMaintenanceResult TesCopyDatabase(const TTesDatabaseSettings& source, TTesDatabaseSettings target,
                                      const TTesMaintenanceProgress& progress) {
  TTesMaintenanceResult result;
  const std::string copy = source.FileName + ".tmp";
  target.FileName = copy;
  target.ReadOnly = false;
  const std::string copyJournal = TTesRollbackJournal::JournalName(copy);
  std::error_code ignored;
  auto removeCopy = [&] {
    std::filesystem::remove(copy, ignored);
    std::filesystem::remove(copyJournal, ignored);
  };
  try {
    removeCopy();
    {
      TTesDiskDatabaseData from(source);
      TConnection fromConnection(from);
      // The copy keeps the page size, extent size and connection count of the file.
      target.PageSize = from.PageSize();
      target.ExtentPageCount = from.ExtentPageCount();
      target.MaxConnections = from.MaxConnections();
      // The copy is worth nothing until it is whole: it is flushed once, below,
      // rather than at each of its commits.
      const TTesFlushMode flush = target.PageManager.Flush;
      target.PageManager.Flush = TTesFlushMode::Off;
      TTesDiskDatabaseData to(target);
      target.PageManager.Flush = flush;
      to.CreateDatabase();
      TConnection toConnection(to);
      const std::vector<std::string> tables = from.GetTablesList();
      const int count = static_cast<int>(tables.size());
      for (int i = 0; i < count; ++i) {
        bool abort = false;
        if (progress) progress(i * 100 / count, abort);
        if (abort) throw std::runtime_error("Operation aborted");
        result.Records += CopyTable(from, fromConnection.Session(), to, toConnection.Session(), tables[i]);
        ++result.Tables;
      }
      bool abort = false;
      if (progress) progress(100, abort);
      if (abort) throw std::runtime_error("Operation aborted");
    }
    platform::TFileSystem& files =
        target.PageManager.FileSystem ? *target.PageManager.FileSystem : platform::TFileSystem::Native();
    if (target.PageManager.Flush == TTesFlushMode::Full) {
      std::unique_ptr<platform::TFile> written;
      if (files.Open(copy, platform::TFileAccess::ReadWrite, platform::TFileDisposition::OpenExisting, written) != 0 ||
          written->Sync() != 0) {
        throw std::runtime_error("Cannot flush the copy of the database");
      }
    }
    // One step replaces the original, so there is never a moment without a
    // database file under its name.
    std::filesystem::rename(copy, source.FileName);
    if (target.PageManager.Flush == TTesFlushMode::Full) files.SyncFolderOf(source.FileName);
    result.Done = true;
  } catch (const ETesException& error) {
    removeCopy();
    result.Message = *error.what() ? error.what() : "Unknown error";
    result.NativeError = error.NativeErrorCode();
  } catch (const std::exception& error) {
    removeCopy();
    result.Message = *error.what() ? error.what() : "Unknown error";
  } catch (...) {
    removeCopy();
    result.Message = "Unknown error";
  }
  return result;
}

}  // namespace engine
