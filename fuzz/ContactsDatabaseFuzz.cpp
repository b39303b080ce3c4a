// A damaged address book, used as the program and the shell use it: the bytes of a
// small sound database (the Contacts table with its primary and four
// case-insensitive indexes and a few rows) are mutated, then the file is opened
// through a local session, checked as tessql's .check checks it, every table is
// read to the end, a contact is looked up through the primary index and through a
// name index, and a contact is inserted, updated and deleted.
//
// Every refusal must be a numbered engine error: ETesException (a native number)
// or ETesEngineError (a record-operation code). Any other exception escapes and
// counts as a finding, as do crashes, sanitizer reports, hangs and runaway memory.
//
// The seed is made by the target itself: when the first corpus folder given on
// the command line holds no file, LLVMFuzzerInitialize writes the sound database
// there, so that the seed always has the engine's current format.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/common/Exception.h"
#include "engine/sql/LocalSession.h"
#include "engine/sql/SQLExecutor.h"
#include "engine/storage/DatabaseCheck.h"
#include "engine/storage/DiskDatabaseData.h"
#include "engine/storage/DiskTableData.h"
#include "tests/support/ContactsTable.h"

namespace {

using namespace engine;

// The one scratch file of this process, removed when the fuzzer exits.
struct TScratch {
  std::string Name =
      (std::filesystem::temp_directory_path() / ("tessaral-contacts-fuzz-" + std::to_string(::getpid()) + ".tdb"))
          .string();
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

void Configure(TTesLocalSession& session, const std::string& fileName) {
  session.DatabaseName = "fuzz";
  session.FileName = fileName;
  session.Storage.LockWait.Attempts = 1;  // nobody else holds the scratch file
  session.Storage.Flush = TTesFlushMode::Off;
  // Small pages: every index has inner pages with a few dozen rows.
  session.PageSize = 2048;
  session.ExtentPageCount = 4;
  session.MaxConnections = 1;
}

const char* const kCompanies[] = {"ABC Bakery",  "abc bakery", "O'Brien & Sons",   "Smith & Co", "BLACKSMITH",
                                  "apple Store", "Zeta",       "\xC9mile Caf\xE9", "de Vries",   "Zindo"};
const char* const kPlaces[] = {"Amsterdam", "Rotterdam", "Dublin", "Utrecht", "Gent"};

// The sound database the mutations start from.
std::vector<uint8_t> SeedBytes() {
  const std::string name = ScratchName() + ".seed";
  std::error_code ignored;
  std::filesystem::remove(name, ignored);
  {
    TTesLocalSession settings;
    Configure(settings, name);
    TTesDiskDatabaseData(settings.DataSettings()).CreateDatabase();
  }
  {
    TTesLocalSession session;
    Configure(session, name);
    session.Open();
    TTesFieldDefs fields;
    TTesIndexDefs indexes;
    testing::ContactsDefinitions(fields, indexes);
    TTesTableCursor cursor;
    cursor.Session = session.SessionNo;
    TTesTableData& table = session.DiskData()->CreateTableData("contacts");
    table.CreateTable(cursor, std::move(fields), TTesConstraintDefs(), std::move(indexes));
    table.OpenTable(cursor);
    for (int row = 0; row < 40; ++row) {
      cursor.Buffer = table.NewBuffer();
      const std::string values[] = {std::string(kCompanies[row % 10]) + " " + std::to_string(row),
                                    "Street " + std::to_string(row), std::to_string(1000 + row * 7), kPlaces[row % 5]};
      for (int32_t field = 0; field < 4; ++field) {
        TTesVariant value;
        value.SetAsString(values[field]);
        table.Layout().SetFieldValue(cursor.Buffer.data(), field + 1, value);
      }
      if (!table.InsertRecord(cursor)) std::abort();
    }
    table.CloseTable(cursor);
    session.Close();
  }
  std::ifstream in(name, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(name, ignored);
  return bytes;
}

// Runs one step; a numbered engine error ends only that step.
template <typename F>
void Step(F&& step) {
  try {
    step();
  } catch (const ETesException&) {
  } catch (const ETesEngineError&) {
  }
}

void ReadAll(TTesSQLExecutor& sql, const std::string& text) {
  sql.Execute(text);
  TTesQueryResult* result = sql.Result();
  if (result == nullptr) return;
  TTesVariant value;
  for (bool more = result->First(); more; more = result->Next()) {
    for (int column = 0; column < result->ColumnCount(); ++column) {
      result->GetValue(column, value);
      if (!value.IsNull()) (void)value.AsString();
    }
  }
}

void Exercise() {
  TTesLocalSession session;
  Configure(session, ScratchName());
  try {
    session.Open();
  } catch (const ETesException&) {
    return;
  }
  Step([&] { (void)CheckDatabase(session.DiskData()->Pages()); });
  std::vector<std::string> tables;
  Step([&] { tables = session.DiskData()->GetTablesList(); });
  TTesSQLExecutor sql(session);
  for (const std::string& table : tables) {
    std::string quoted = "[";
    for (char c : table) quoted += c == ']' ? std::string("]]") : std::string(1, c);
    Step([&] { ReadAll(sql, "SELECT * FROM " + quoted + "]"); });
  }
  Step([&] { ReadAll(sql, "SELECT * FROM contacts WHERE id = 17"); });
  Step([&] { ReadAll(sql, "SELECT id, place FROM contacts WHERE companyorname = 'smith & co 3'"); });
  Step([&] {
    sql.Execute(
        "INSERT INTO contacts (companyorname, street, zipcode, place) VALUES ('New', 'Lane 1', '9999', 'Gent')");
  });
  Step([&] { sql.Execute("UPDATE contacts SET street = 'Moved 2', companyorname = 'Renamed' WHERE id = 5"); });
  Step([&] { sql.Execute("DELETE FROM contacts WHERE id = 9 OR companyorname = 'zeta 6'"); });
  Step([&] { ReadAll(sql, "SELECT COUNT(*) FROM contacts"); });
  sql.Close();
  Step([&] { session.Close(); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The first argument that names a folder is the corpus libFuzzer reads first.
  for (int i = 1; i < *argc; ++i) {
    const std::string argument = (*argv)[i];
    if (argument.empty() || argument[0] == '-' || !std::filesystem::is_directory(argument)) continue;
    if (std::filesystem::directory_iterator(argument) == std::filesystem::directory_iterator()) {
      const std::vector<uint8_t> seed = SeedBytes();
      std::ofstream(argument + "/contacts.tdb", std::ios::binary)
          .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
    break;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(ScratchName(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::error_code ignored;
  std::filesystem::remove(ScratchName() + "-journal", ignored);
  Exercise();
  return 0;
}
