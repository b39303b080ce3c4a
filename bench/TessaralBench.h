// What the benchmarks that run Tessaral's SQL share: one database file of the
// address book's Contacts table with its five indexes, opened through a local
// session and an executor as the program's datasets are, the inserts and the
// live read to the end, and the settings and clock of a run.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ContactGenerator.h"
#include "engine/sql/LocalSession.h"
#include "engine/sql/SQLExecutor.h"
#include "engine/storage/DiskDatabaseData.h"

namespace bench {

// A number from the environment, or fallback.
inline size_t Setting(const char* name, size_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? static_cast<size_t>(std::atoll(text)) : fallback;
}

template <typename F>
double Time(F&& action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class TTessaralBench {
 public:
  // Opens file (made anew with 4096-byte pages, 4-page extents and the Contacts
  // table when create), encrypted with password when it names a cipher.
  TTessaralBench(const std::string& file, bool create, engine::TTesFlushMode flush,
                 const engine::TTesPassword& password = {}) {
    if (create) {
      std::filesystem::remove(file);
      engine::TTesDatabaseSettings settings;
      settings.FileName = file;
      settings.PageSize = 4096;
      settings.ExtentPageCount = 4;
      settings.Password = password;
      engine::TTesDiskDatabaseData(settings).CreateDatabase();
    }
    FSession.DatabaseName = "bench";
    FSession.FileName = file;
    FSession.Encryption = password;
    FSession.Storage.Flush = flush;
    FSession.Open();
    FExecutor = std::make_unique<engine::TTesSQLExecutor>(FSession);
    if (create) {
      FExecutor->Execute(
          "CREATE TABLE Contacts (id AUTOINC, companyorname VARCHAR(50), street VARCHAR(50), zipcode VARCHAR(20), "
          "place VARCHAR(30), telephone VARCHAR(25), fax VARCHAR(25), mobile VARCHAR(25), internet VARCHAR(50), "
          "[e-mail] VARCHAR(50), remarks VARCHAR(1024), address VARCHAR(200), salutation VARCHAR(50), "
          "PRIMARY KEY idxprimary (id), INDEX idxcompanyorname (companyorname NOCASE), INDEX idxstreet (street "
          "NOCASE), INDEX idxzipcode (zipcode NOCASE), INDEX idxplace (place NOCASE))");
    }
  }
  ~TTessaralBench() {
    FExecutor.reset();
    FSession.Close();
  }
  TTessaralBench(const TTessaralBench&) = delete;
  TTessaralBench& operator=(const TTessaralBench&) = delete;

  // Each insert its own commit (the executor's autocommit), bound as parameters.
  void Insert(const std::vector<TContact>& contacts) {
    static const std::string text = InsertText(":");
    engine::TTesSQLParams& params = FExecutor->Params();
    for (const TContact& c : contacts) {
      params.Clear();
      for (int f = 0; f < kFieldCount; ++f) params.Add("p" + std::to_string(f)).SetAsString(c.Values[f]);
      FExecutor->Execute(text);
    }
    params.Clear();
  }
  void InsertInTransaction(const std::vector<TContact>& contacts) {
    FExecutor->Execute("START TRANSACTION");
    Insert(contacts);
    FExecutor->Execute("COMMIT");
  }
  // Opened as the program opens it (a live result) and read to the end, every column.
  size_t ReadAll(const char* query) {
    FExecutor->SetRequestLive(true);
    FExecutor->Execute(query);
    FExecutor->SetRequestLive(false);
    engine::TTesQueryResult* result = FExecutor->Result();
    if (!result) throw std::runtime_error("the query gave no result");
    size_t rows = 0;
    engine::TTesVariant value;
    const int columns = result->ColumnCount();
    for (bool more = result->First(); more; more = result->Next()) {
      for (int c = 0; c < columns; ++c) result->GetValue(c, value);
      ++rows;
    }
    FExecutor->Close();
    return rows;
  }

 protected:
  engine::TTesLocalSession FSession;
  std::unique_ptr<engine::TTesSQLExecutor> FExecutor;
};

}  // namespace bench
