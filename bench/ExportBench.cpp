// The program's export of the contact list against its peers, in one run:
//   XLS of 50,000 and 65,000 contacts through the program's path (the live
//       query, TContactExportView, ExportContacts with the program's settings:
//       all twelve columns, no header, text cells) against SheetJS (npm
//       "xlsx", bookType "biff8") writing the same rows into the sheet "Zindo";
//   CSV of 50,000, 65,000 and 100,000 contacts through the same path (every
//       cell quoted, commas) against "sqlite3 -csv" writing the list query of
//       the same rows.
// Each side runs in a process of its own, so that its peak resident set
// (getrusage of the child) is its own; the program's side also reports how far
// its resident set grew during the export itself. Times are the export alone:
// the list is open (the program shows it), SheetJS has its rows in memory,
// sqlite3's time includes its start. Each figure is printed with the ratio
// program / peer: below 1 the program is faster or smaller.
//
// SheetJS is installed by bench/sheetjs/install into build/bench/sheetjs
// (never committed); the bench runs the script when it is missing.
// ZINDO_BENCH_FOLDER (default: a new folder under /tmp) holds the files.
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/ContactExportView.h"
#include "app/DataModule.h"
#include "app/ExportCommand.h"
#include "app/Startup.h"
#include "platform/core/CodePage.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFields = 12;  // companyorname .. salutation

std::string Folder() {
  static const std::string folder = [] {
    if (const char* given = std::getenv("ZINDO_BENCH_FOLDER"); given && *given) return std::string(given);
    std::string pattern = "/tmp/zindo-export-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }();
  return folder;
}
std::string FileIn(const std::string& name) { return Folder() + "/" + name; }

// A deterministic contact list: names of companies and people, streets, zip
// codes with leading zeros, places, telephone numbers with plus signs, web and
// mail addresses, remarks of varied length (some of several lines), four-line
// addresses and salutations. ANSI (windows-1252) text.
std::vector<std::vector<std::string>> Contacts(int count) {
  static const char* const firms[] = {"Albatross", "Bakker",    "Café Lumière", "Delta",   "Ellis",      "Fairview",
                                      "Gruber",    "Harbour",   "Ivory",        "Jansen",  "Kingfisher", "Lindqvist",
                                      "Meridian",  "Northwind", "O'Brien",      "Pelican", "Quayside",   "Rosenthal"};
  static const char* const kinds[] = {"Travel", "& Zonen", "Books", "Freight", "Dental", "GmbH", "Ltd", "Press"};
  static const char* const streets[] = {"Harbour Lane", "Kerkstraat", "Rue de la Paix", "King Street",
                                        "Hauptstraße",  "Mill Road",  "Dorpsweg",       "Elm Avenue"};
  static const char* const places[] = {"Portland ME", "Amsterdam", "Paris", "Leeds", "Wien", "Cork", "Utrecht"};
  static const char* const words[] = {"orders",      "delivered", "before",  "noon",    "ask", "for",   "printed",
                                      "letterheads", "invoice",   "monthly", "contact", "by",  "phone", "only"};
  uint64_t state = 0x2545F4914F6CDD1DULL;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::vector<std::vector<std::string>> rows;
  rows.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> c(kFields);
    const uint64_t r = next();
    const std::string firm = firms[r % 18];
    c[0] = firm + " " + kinds[(r >> 8) % 8] + " " + std::to_string(next() % 100000);
    c[1] = std::to_string(1 + (r >> 16) % 300) + " " + streets[(r >> 24) % 8];
    char zip[8];
    std::snprintf(zip, sizeof zip, "%05u", static_cast<unsigned>((r >> 32) % 100000));
    c[2] = zip;
    c[3] = places[(r >> 40) % 7];
    c[4] = "+31 20 " + std::to_string(1000000 + next() % 9000000);
    if (r % 3) c[5] = "+31 20 " + std::to_string(1000000 + next() % 9000000);
    if (r % 4 == 0) c[6] = "06 " + std::to_string(10000000 + next() % 90000000);
    c[7] = "https://www." + std::to_string(i) + ".example/";
    c[8] = "info" + std::to_string(i) + "@example.org";
    const int length = static_cast<int>(next() % 40);
    for (int w = 0; w < length; ++w) {
      c[9] += (w ? (w % 12 == 0 ? "\r\n" : " ") : "");
      c[9] += words[next() % 14];
    }
    c[10] = c[0] + "\r\n" + c[1] + "\r\n" + c[3] + " " + c[2] + "\r\nNederland";
    c[11] = "Dear " + firm + ",";
    rows.push_back(std::move(c));
  }
  return rows;
}

std::string DatabaseFolder(int count) { return FileIn("db" + std::to_string(count)) + "/"; }

// The program's database with count contacts (the sample contact and count - 1 more).
void MakeDatabase(int count) {
  fs::remove_all(DatabaseFolder(count));
  app::TDM dm;
  if (!app::OpenContactDatabase(dm, DatabaseFolder(count))) throw std::runtime_error("cannot open the database");
  engine::TTesTable& table = dm.tblContacts();
  const auto rows = Contacts(count - 1);
  dm.dbZindo().StartTransaction();
  for (const auto& row : rows) {
    table.Append();
    for (int f = 0; f < kFields; ++f) table.Fields(f + 1).SetAsString(row[static_cast<size_t>(f)]);
    table.Post();
  }
  dm.dbZindo().Commit(true);
  app::CloseContactDatabase(dm);
}

long StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  return -1;
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The child: --child xls|csv|json COUNT OUT. Opens the program's database and
// its list as the program does, then exports it (or, for json, writes the
// list's rows for SheetJS). Prints "SECONDS GROWTH_KIB".
int Child(const std::string& what, int count, const std::string& out) {
  app::TDM dm;
  if (!app::OpenContactDatabase(dm, DatabaseFolder(count))) return 2;
  engine::TTesQuery& list = dm.qryContacts();
  std::ofstream("/proc/self/clear_refs") << "5";
  const long start = StatusKiB("VmRSS:");
  double seconds = 0;
  if (what == "json") {
    std::ofstream json(out, std::ios::binary);
    json << "[";
    bool first = true;
    for (list.First(); !list.Eof(); list.Next()) {
      json << (first ? "" : ",\n") << "[";
      first = false;
      for (int f = 1; f <= kFields; ++f) {
        std::string text = platform::AnsiCodePage().ToUtf8(list.Fields(f).DisplayText());
        for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "\n");
        json << (f > 1 ? "," : "") << JsonString(text);
      }
      json << "]";
    }
    json << "]\n";
  } else {
    seconds = Seconds([&] {
      app::TContactExportView view(list, app::ExportColumns(15), std::vector<std::string>(14));
      app::ExportContacts(what == "xls" ? app::efXls : app::efCsv, out, view, app::TExportSettings{});
    });
  }
  std::printf("%.4f %ld\n", seconds, StatusKiB("VmHWM:") - start);
  app::CloseContactDatabase(dm);
  return 0;
}

struct TRun {
  double Seconds = 0;  // as the child measured it, or its wall time
  long GrowthKiB = -1;
  long PeakKiB = 0;  // the child's peak resident set
};

// Runs argv as a child, its standard output to outFile (or read back), and
// returns its time and peak resident set.
TRun RunChild(const std::vector<std::string>& argv, const std::string& outFile = "", bool timed = false) {
  int channel[2];
  if (::pipe(channel) != 0) throw std::runtime_error("pipe");
  const auto start = std::chrono::steady_clock::now();
  // posix_spawn, not fork: a forked child would count the parent's pages it
  // shares until exec as its own resident set.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, channel[0]);
  if (!outFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
  }
  posix_spawn_file_actions_addclose(&actions, channel[1]);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = -1;
  const int spawned = ::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
  ::close(channel[1]);
  std::string output;
  char buffer[256];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, static_cast<size_t>(got));
  ::close(channel[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + std::string(" failed: ") + output);
  TRun run;
  run.PeakKiB = usage.ru_maxrss;
  if (timed) {
    run.Seconds = wall;
  } else {
    std::sscanf(output.c_str(), "%lf %ld", &run.Seconds, &run.GrowthKiB);
  }
  return run;
}

// The same rows in SQLite, with the Contacts columns and indexes.
void MakeSQLite(int count, const std::string& file) {
  fs::remove(file);
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  auto exec = [db](const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  };
  exec("PRAGMA synchronous=OFF");
  exec(
      "CREATE TABLE CONTACTS (id INTEGER PRIMARY KEY, companyorname VARCHAR(50), street VARCHAR(50), "
      "zipcode VARCHAR(20), place VARCHAR(30), telephone VARCHAR(25), fax VARCHAR(25), mobile VARCHAR(25), "
      "internet VARCHAR(50), \"e-mail\" VARCHAR(50), remarks VARCHAR(1024), address VARCHAR(200), "
      "salutation VARCHAR(50))");
  for (const char* field : {"companyorname", "street", "zipcode", "place"}) {
    exec(("CREATE INDEX idx" + std::string(field) + " ON CONTACTS (" + field + " COLLATE NOCASE)").c_str());
  }
  exec("BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO CONTACTS VALUES (NULL,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
  for (const auto& row : Contacts(count)) {
    for (int f = 0; f < kFields; ++f) {
      const std::string text = platform::AnsiCodePage().ToUtf8(row[static_cast<size_t>(f)]);
      sqlite3_bind_text(insert, f + 1, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  exec("COMMIT");
  sqlite3_close(db);
}

std::string SheetJSFolder() { return ZINDO_BINARY_DIR "/bench/sheetjs"; }

void Line(const char* title, double ours, double theirs, const char* unit) {
  std::printf("  %-44s %10.3f %s %10.3f %s  ratio %.2f\n", title, ours, unit, theirs, unit,
              theirs > 0 ? ours / theirs : 0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = "/proc/self/exe";
  // The program's settings stay in the bench's folder, never the user's.
  setenv("ZINDO_BENCH_FOLDER", Folder().c_str(), 1);
  setenv("XDG_CONFIG_HOME", FileIn("config").c_str(), 1);
  if (argc == 5 && std::string(argv[1]) == "--child") return Child(argv[2], std::atoi(argv[3]), argv[4]);
  // The files are made by children too, so that this process stays small: a
  // child's peak resident set counts its parent's pages from before its exec.
  if (argc == 3 && std::string(argv[1]) == "--make") {
    MakeDatabase(std::atoi(argv[2]));
    MakeSQLite(std::atoi(argv[2]), FileIn("contacts.sqlite"));
    return 0;
  }

  const std::string exe = fs::read_symlink(self).string();
  if (std::system(("\"" ZINDO_SOURCE_DIR "/bench/sheetjs/install\" \"" + SheetJSFolder() + "\"").c_str()) != 0) {
    std::fprintf(stderr, "SheetJS could not be installed\n");
    return 1;
  }
  setenv("NODE_PATH", (SheetJSFolder() + "/node_modules").c_str(), 1);
  std::printf("folder: %s\n", Folder().c_str());
  std::printf("%-46s %14s %14s\n", "", "program", "peer");
  for (int count : {50000, 65000, 100000}) {
    const std::string n = std::to_string(count);
    RunChild({exe, "--make", n}, "", true);
    std::printf("%d contacts\n", count);
    if (count <= 65000) {
      // A new file each time; writing into an existing workbook is measured below.
      fs::remove(FileIn("program.xls"));
      fs::remove(FileIn("sheetjs.xls"));
      const TRun ours = RunChild({exe, "--child", "xls", n, FileIn("program.xls")});
      RunChild({exe, "--child", "json", n, FileIn("rows.json")});
      TRun theirs =
          RunChild({"node", ZINDO_SOURCE_DIR "/bench/sheetjs/write.js", FileIn("rows.json"), FileIn("sheetjs.xls")});
      Line("XLS time (program / SheetJS biff8)", ours.Seconds, theirs.Seconds, "s  ");
      Line("XLS peak resident set", ours.PeakKiB / 1024.0, theirs.PeakKiB / 1024.0, "MiB");
      std::printf("  %-44s %10.1f MiB\n", "XLS growth of the program during the export", ours.GrowthKiB / 1024.0);
      // Exported again into the file it wrote: the workbook is read, its sheet
      // "Zindo" emptied and written anew.
      const TRun again = RunChild({exe, "--child", "xls", n, FileIn("program.xls")});
      std::printf("  %-44s %10.3f s\n", "XLS again into the existing workbook", again.Seconds);
    }
    const TRun ours = RunChild({exe, "--child", "csv", n, FileIn("program.csv")});
    const TRun theirs =
        RunChild({"sqlite3", "-csv", FileIn("contacts.sqlite"), "SELECT * FROM CONTACTS ORDER BY COMPANYORNAME"},
                 FileIn("sqlite.csv"), true);
    Line("CSV time (program / sqlite3 -csv)", ours.Seconds, theirs.Seconds, "s  ");
    Line("CSV peak resident set", ours.PeakKiB / 1024.0, theirs.PeakKiB / 1024.0, "MiB");
    std::printf("  %-44s %10.1f MiB\n", "CSV growth of the program during the export", ours.GrowthKiB / 1024.0);
    std::fflush(stdout);
    fs::remove_all(DatabaseFolder(count));
  }
  std::printf("goals: XLS at most 0.5x SheetJS's time, CSV at most 1.2x sqlite3's\n");
  return 0;
}
