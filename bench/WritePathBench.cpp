// The write path at process level: the tessql shell against the sqlite3 shell,
// each reading the same SQL script of literal INSERTs (as a user's script or a
// program piping SQL would) into the address book's Contacts table with its
// indexes, at equal durability:
//   autocommit    10,000 INSERTs (ZINDO_BENCH_AUTOCOMMIT), each its own commit
//   transaction   100,000 INSERTs (ZINDO_BENCH_ROWS) in one transaction
// each with flushing (tessql --flush full; sqlite3 in its default rollback
// journal with synchronous=FULL) and without (--flush off; synchronous=OFF).
// Printed per workload: wall time, peak resident set and the ratio
// tessql / sqlite3. With ZINDO_BENCH_STRACE=1 (and strace installed) the
// autocommit runs with flushing are repeated under "strace -f -c" and the
// system calls per commit are printed for both, and those of the one
// transaction per thousand rows. ZINDO_BENCH_KEEP=1 keeps the folder.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ContactGenerator.h"
#include "bench/TessaralBench.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct TRun {
  double Seconds = 0;
  long PeakKiB = 0;
};

// Runs argv with stdin from input and stdout to /dev/null; its wall time and peak.
TRun Run(const std::vector<std::string>& argv, const std::string& input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = -1;
  const int spawned = ::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  TRun run;
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.PeakKiB = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
  return run;
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string InsertStatements(const std::vector<bench::TContact>& contacts) {
  std::string head = bench::InsertText(":");
  head = head.substr(0, head.find("VALUES (") + 8);
  std::string out;
  for (const bench::TContact& c : contacts) {
    out += head;
    for (int f = 0; f < bench::kFieldCount; ++f) out += (f ? ", " : "") + Quoted(c.Values[f]);
    out += ");\n";
  }
  return out;
}

const char kTessaralSchema[] =
    "CREATE TABLE Contacts (id AUTOINC, companyorname VARCHAR(50), street VARCHAR(50), zipcode VARCHAR(20), "
    "place VARCHAR(30), telephone VARCHAR(25), fax VARCHAR(25), mobile VARCHAR(25), internet VARCHAR(50), "
    "[e-mail] VARCHAR(50), remarks VARCHAR(1024), address VARCHAR(200), salutation VARCHAR(50), "
    "PRIMARY KEY idxprimary (id), INDEX idxcompanyorname (companyorname NOCASE), INDEX idxstreet (street "
    "NOCASE), INDEX idxzipcode (zipcode NOCASE), INDEX idxplace (place NOCASE));\n";

void Write(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }

// A fresh pair of files with the schema; the script paths for the workload.
struct TSide {
  std::string Database;
  std::vector<std::string> Command;
};

// The run's folder: made by the first image, handed to the second.
std::string FolderGiven;

std::string Folder() {
  if (!FolderGiven.empty()) return FolderGiven;
  static const std::string folder = [] {
    const fs::path path = fs::temp_directory_path() / ("writepath-bench-" + std::to_string(::getpid()));
    fs::create_directories(path);
    return path.string();
  }();
  return folder;
}

TSide Tessaral(bool flush) {
  TSide side;
  side.Database = Folder() + "/contacts.tdb";
  fs::remove(side.Database);
  fs::remove(side.Database + "-journal");
  const std::string schema = Folder() + "/tessaral-schema.sql";
  Write(schema, kTessaralSchema);
  Run({ZINDO_TESSQL, "--create", "--page-size", "4096", "--extent-pages", "4", side.Database}, schema);
  side.Command = {ZINDO_TESSQL, "--flush", flush ? "full" : "off", side.Database};
  return side;
}

TSide SQLite(bool flush) {
  TSide side;
  side.Database = Folder() + "/contacts.sqlite";
  fs::remove(side.Database);
  std::string schema;
  for (const std::string& statement : bench::SQLiteContactsSchema()) schema += statement + ";\n";
  Write(Folder() + "/sqlite-schema.sql", schema);
  Run({"sqlite3", side.Database}, Folder() + "/sqlite-schema.sql");
  side.Command = {"sqlite3", "-cmd", std::string("PRAGMA synchronous=") + (flush ? "FULL" : "OFF"), side.Database};
  return side;
}

void Line(const std::string& what, const TRun& ours, const TRun& theirs) {
  std::printf("  %-34s %8.2f s %8.2f s %6.2fx   %7.1f MiB %7.1f MiB %6.2fx\n", what.c_str(), ours.Seconds,
              theirs.Seconds, ours.Seconds / theirs.Seconds, ours.PeakKiB / 1024.0, theirs.PeakKiB / 1024.0,
              static_cast<double>(ours.PeakKiB) / static_cast<double>(theirs.PeakKiB));
}

// Calls of each kind from an "strace -c" summary.
std::map<std::string, long> StraceCounts(const std::string& file) {
  std::map<std::string, long> counts;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // % time, seconds, usecs/call, calls, [errors,] syscall
    if (w.size() >= 5 && std::isdigit(static_cast<unsigned char>(w[0][0]))) counts[w.back()] = std::atol(w[3].c_str());
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t rows = bench::Setting("ZINDO_BENCH_ROWS", 100000);
  const size_t autocommits = bench::Setting("ZINDO_BENCH_AUTOCOMMIT", 10000);
  const std::string autocommitScript = Folder() + "/autocommit.sql";
  const std::string tessaralBulk = Folder() + "/bulk-tessaral.sql";
  const std::string sqliteBulk = Folder() + "/bulk-sqlite.sql";
  if (argc < 2 || std::string(argv[1]) != "--run") {
    // The scripts are made here, and the runs start from a fresh image of this
    // program: a child's peak resident set counts the memory of the process it
    // was started from, and the contacts and scripts would dwarf sqlite3's.
    {
      const std::vector<bench::TContact> contacts = bench::MakeContacts(std::max(rows, autocommits), 19);
      const std::vector<bench::TContact> few(contacts.begin(), contacts.begin() + static_cast<long>(autocommits));
      const std::vector<bench::TContact> many(contacts.begin(), contacts.begin() + static_cast<long>(rows));
      Write(autocommitScript, InsertStatements(few));
      const std::string inserts = InsertStatements(many);
      Write(tessaralBulk, "START TRANSACTION;\n" + inserts + "COMMIT;\n");
      Write(sqliteBulk, "BEGIN;\n" + inserts + "COMMIT;\n");
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string folder = Folder();
    ::execl(self.c_str(), self.c_str(), "--run", folder.c_str(), static_cast<char*>(nullptr));
    std::perror("exec");
    return 1;
  }
  FolderGiven = argv[2];
  std::printf("tessql against sqlite3, %zu single-row commits and %zu rows in one transaction\n", autocommits, rows);
  std::printf("  %-34s %10s %10s %7s   %11s %11s %7s\n", "workload", "tessql", "sqlite3", "ratio", "tessql peak",
              "sqlite3 peak", "ratio");
  for (const bool flush : {true, false}) {
    const std::string mode = flush ? " (flush)" : " (no flush)";
    TSide ours = Tessaral(flush);
    TSide theirs = SQLite(flush);
    const TRun a = Run(ours.Command, autocommitScript);
    const TRun b = Run(theirs.Command, autocommitScript);
    Line("autocommit" + mode, a, b);
    ours = Tessaral(flush);
    theirs = SQLite(flush);
    const TRun c = Run(ours.Command, tessaralBulk);
    const TRun d = Run(theirs.Command, sqliteBulk);
    Line("one transaction" + mode, c, d);
    std::printf("  %-34s %8.1f MiB %6.1f MiB\n", "file size", fs::file_size(ours.Database) / 1048576.0,
                fs::file_size(theirs.Database) / 1048576.0);
  }
  if (bench::Setting("ZINDO_BENCH_STRACE", 0) != 0) {
    const char* kinds[] = {"fdatasync", "fsync", "pwrite64", "pread64", "openat", "unlink", "fcntl", "newfstatat"};
    // Per commit for the single-row commits, per thousand rows for the bulk load.
    for (const bool bulk : {false, true}) {
      std::printf("system calls %s (strace -f -c, with flushing)\n",
                  bulk ? "per 1,000 rows of the one transaction" : "per commit, autocommit");
      std::printf("  %-10s", "");
      for (const char* kind : kinds) std::printf(" %10s", kind);
      std::printf("\n");
      for (const bool tessaral : {true, false}) {
        TSide side = tessaral ? Tessaral(true) : SQLite(true);
        const std::string out = Folder() + "/strace.txt";
        std::vector<std::string> command = {"strace", "-f", "-c", "-o", out};
        command.insert(command.end(), side.Command.begin(), side.Command.end());
        Run(command, bulk ? (tessaral ? tessaralBulk : sqliteBulk) : autocommitScript);
        const std::map<std::string, long> counts = StraceCounts(out);
        const double per = bulk ? static_cast<double>(rows) / 1000.0 : static_cast<double>(autocommits);
        std::printf("  %-10s", tessaral ? "tessql" : "sqlite3");
        for (const char* kind : kinds) {
          const auto it = counts.find(kind);
          std::printf(" %10.2f", it == counts.end() ? 0.0 : static_cast<double>(it->second) / per);
        }
        std::printf("\n");
      }
    }
  }
  std::printf("goals: autocommit at most 1.0x, one transaction at most 1.5x the time and 1.5x the peak\n");
  // ZINDO_BENCH_KEEP=1 leaves the scripts and files, for profiling one side.
  if (bench::Setting("ZINDO_BENCH_KEEP", 0) != 0) {
    std::printf("kept in %s\n", Folder().c_str());
  } else {
    fs::remove_all(Folder());
  }
  return 0;
}
