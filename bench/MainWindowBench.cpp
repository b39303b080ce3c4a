// The address book's main window over a large contact list, offscreen, beside
// the same statements in SQLite.
//
// The run makes one database as the program makes it (OpenContactDatabase on
// an empty folder: the table "Contacts" with its five indexes), fills it with
// ZINDO_BENCH_ROWS (100000) contacts of ContactGenerator.h in one transaction,
// and an SQLite file with the same rows in the same schema. Then each measure
// runs in a process of its own, so that no heap and no cache of one measure
// reaches the next, and reports its peak resident set (VmHWM) and its growth
// from before the database opens:
//   start   the data module opened on the existing file, the main window made
//           and shown, until the grid has painted its first rows
//   sort    header clicks, each until the grid has repainted: street (the
//           direction flips on every click: descending), company or name
//           (ascending), company or name again (descending)
//   search  a search for ZINDO_BENCH_SEARCH ("an") in all four fields, as the
//           search command runs it, until its first rows are painted
// During every step a 1 ms timer measures the longest time the event loop was
// held (the longest gap between two of its ticks), and the query's own hooks
// time its Close and Open inside the step, so that the window's own part of
// the hold shows; the model says how many records it read. The peers run each statement of a step alone,
// in a process of their own as well: Tessaral's executor (the query the window
// opens, without the window) and sqlite3's C API (prepare, step), each read
// for the rows one screen of the grid shows and, in another process, to the
// end; sqlite* marks SQLite given ORDER BY ... COLLATE NOCASE, which lets it
// walk its index. Ratios are Tessaral / SQLite: below 1 Tessaral is faster or
// smaller.
//
// ZINDO_BENCH_FOLDER keeps the files in a folder of the caller's; QT_QPA_PLATFORM
// is offscreen unless given.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTableView>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/ContactGridModel.h"
#include "app/DataModule.h"
#include "app/MainForm.h"
#include "app/MainFormRules.h"
#include "app/SearchRules.h"
#include "app/Startup.h"
#include "app/Variables.h"
#include "bench/ContactGenerator.h"
#include "engine/sql/LocalSession.h"
#include "engine/sql/SQLExecutor.h"
#include "engine/storage/DiskDatabaseData.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

size_t RowCount() {
  const char* text = std::getenv("ZINDO_BENCH_ROWS");
  return text && *text ? static_cast<size_t>(std::atoll(text)) : 100000;
}
std::string SearchText() {
  const char* text = std::getenv("ZINDO_BENCH_SEARCH");
  return text && *text ? text : "an";
}

// A /proc/self/status value in KiB.
long StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  }
  return -1;
}

// The peak from here on: clears VmHWM down to the resident set of now.
long ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return StatusKiB("VmRSS:");
}

// ---- the steps and their statements ----------------------------------------------

enum TScenario { scStart, scSort, scSearch };

struct TStep {
  std::string Title;
  int Column = 0;         // the header clicked; 0 for the start and the search
  bool Search = false;    // the search command instead of a click
  std::string Statement;  // what the window's query runs for the step
};

TScenario ScenarioOf(const std::string& name) {
  if (name == "start") return scStart;
  if (name == "sort") return scSort;
  if (name == "search") return scSearch;
  throw std::runtime_error("no such measure: " + name);
}

// The field a header click sorts by: grid column k shows field k - 1.
const char* FieldOfColumn(int column) { return column == 3 ? "street" : "companyorname"; }

// The steps of a scenario with the statements the program's own rules build
// for them, so that the peers run exactly what the window runs.
std::vector<TStep> Steps(TScenario scenario) {
  std::vector<TStep> steps;
  if (scenario == scStart) steps.push_back({"start to the first rows painted", 0, false, app::kContactsStatement});
  if (scenario == scSort) {
    app::TSortOrder order;
    const struct {
      int Column;
      const char* Title;
    } clicks[] = {{3, "click on street"}, {2, "click on company or name"}, {2, "click on company or name again"}};
    for (const auto& click : clicks) {
      order = app::SortAfterClick(order, click.Column, false);
      const std::string statement =
          app::ContactsStatement("", app::kAllSearchFields, FieldOfColumn(click.Column), order.Descending);
      steps.push_back({std::string(click.Title) + (order.Descending ? " (descending)" : " (ascending)"), click.Column,
                       false, statement});
    }
  }
  if (scenario == scSearch) {
    steps.push_back({"search for '" + SearchText() + "' to its first rows painted", 0, true,
                     app::ContactsStatement(app::MakeSearchExpression(SearchText()), app::kAllSearchFields,
                                            "companyorname", false)});
  }
  return steps;
}

// Whether the list is open before the measured steps, as it is when the user
// clicks a header or searches: the window is started, the peers run the list
// statement first.
bool StartsWithList(TScenario scenario) { return scenario != scStart; }

// A child's figures, one "name value" per line on its standard output.
void Report(const std::string& name, double value) { std::printf("%s %.9g\n", name.c_str(), value); }

// ---- the window --------------------------------------------------------------------

// Counts the paint events of the grid's viewport.
class TPaintCounter : public QObject {
 public:
  int Paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return QObject::eventFilter(watched, event);
  }
};

// Ticks every millisecond while the event loop runs; the longest gap between
// two ticks is the longest time anything held the loop.
class TLoopProbe : public QObject {
 public:
  TLoopProbe() {
    FTimer.setTimerType(Qt::PreciseTimer);
    FTimer.setInterval(1);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
      const Clock::time_point now = Clock::now();
      LongestGap = std::max(LongestGap, Seconds(FLast, now));
      FLast = now;
    });
    Reset();
    FTimer.start();
  }
  void Reset() {
    FLast = Clock::now();
    LongestGap = 0;
  }
  double LongestGap = 0;

 private:
  QTimer FTimer;
  Clock::time_point FLast;
};

// Runs the event loop until done() holds; false after the time limit.
bool RunUntil(const std::function<bool()>& done, double limit = 120) {
  const Clock::time_point start = Clock::now();
  while (!done()) {
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    if (Seconds(start, Clock::now()) > limit) return false;
  }
  return true;
}
void RunFor(double seconds) {
  const Clock::time_point start = Clock::now();
  RunUntil([&] { return Seconds(start, Clock::now()) >= seconds; });
}

class TWindowRun {
 public:
  explicit TWindowRun(std::string folder) : FFolder(std::move(folder)) {}
  ~TWindowRun() {
    FForm.reset();
    if (FDM) app::CloseContactDatabase(*FDM);
  }

  // One step: post runs it from the event loop; the step ends when the query
  // has opened and the grid has painted after that.
  void Run(const std::string& key, const TStep& step, const std::function<void()>& post) {
    FProbe.Reset();
    FCloseSeconds = 0;
    const int opens = FOpens;
    const int64_t readBefore = FForm ? FForm->GridModel().RecordsRead() : 0;
    const Clock::time_point start = Clock::now();
    post();
    if (!RunUntil([&] { return FOpens > opens && FCounter.Paints > FPaintsAtOpen; }))
      throw std::runtime_error(key + ": the grid did not repaint");
    const Clock::time_point painted = Clock::now();
    // The tick after the paint closes the gap the paint held.
    RunFor(0.05);
    Report(key + ".total", Seconds(start, painted));
    Report(key + ".hold", FProbe.LongestGap);
    Report(key + ".open", FOpenSeconds);
    Report(key + ".close", FCloseSeconds);
    Report(key + ".read", static_cast<double>(FForm->GridModel().RecordsRead() - readBefore));
    if (FDM->qryContacts().SQLText() != step.Statement) {
      std::fprintf(stderr, "%s: the window ran\n%s\ninstead of\n%s\n", key.c_str(),
                   FDM->qryContacts().SQLText().c_str(), step.Statement.c_str());
      Report(key + ".mismatch", 1);
    }
    QTableView& grid = Grid();
    const int first = grid.rowAt(0);
    int last = grid.rowAt(grid.viewport()->height() - 1);
    if (last < 0) last = grid.model()->rowCount() - 1;
    Report(key + ".screen", first < 0 ? 0 : last - first + 1);
    Report(key + ".rows", grid.model()->rowCount());
    const QString text = grid.model()->data(grid.model()->index(std::max(first, 0), 2)).toString();
    if (first >= 0 && text.isEmpty()) Report(key + ".blank", 1);
  }

  // The data module opened on the file, the main window made and shown.
  void Start() {
    FDM = std::make_unique<app::TDM>();
    engine::TTesQuery& query = FDM->qryContacts();
    query.BeforeOpen = [this](framework::TDataSet&) { FOpenStart = Clock::now(); };
    query.BeforeClose = [this](framework::TDataSet&) { FCloseStart = Clock::now(); };
    query.AfterClose = [this](framework::TDataSet&) { FCloseSeconds = Seconds(FCloseStart, Clock::now()); };
    query.AfterOpen = [this](framework::TDataSet&) {
      FOpenSeconds = Seconds(FOpenStart, Clock::now());
      FPaintsAtOpen = FCounter.Paints;
      ++FOpens;
    };
    if (!app::OpenContactDatabase(*FDM, FFolder)) throw std::runtime_error("the database did not open");
    FForm = std::make_unique<app::TfrmMainForm>(*FDM);
    FDM->SetDialogParent(FForm.get());
    Grid().viewport()->installEventFilter(&FCounter);
    FForm->show();
    FForm->raise();
    FForm->activateWindow();
  }

  // A left click in the middle of column's header, delivered by the event loop.
  void PostHeaderClick(int column) {
    QHeaderView& header = *Grid().horizontalHeader();
    const QPointF at(header.sectionViewportPosition(column) + header.sectionSize(column) / 2.0, header.height() / 2.0);
    const QPointF global = header.viewport()->mapToGlobal(at);
    QCoreApplication::postEvent(header.viewport(), new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                                   Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(header.viewport(), new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                                   Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
  }

  // The search command's work once the search window has given its text: the
  // same variables and the same statement builder, in the same order.
  void PostSearch(const std::string& text) {
    QTimer::singleShot(0, FForm.get(), [this, text] {
      app::TVariables& variables = app::Variables();
      variables.SearchText = text;
      variables.SearchExpression = app::MakeSearchExpression(text);
      variables.SkipSortToggle = true;
      FForm->DBGrid1CanSort(FForm->SortOrder().Column);
    });
  }

  QTableView& Grid() { return *FForm->findChild<QTableView*>("DBGrid1"); }

 private:
  std::string FFolder;
  std::unique_ptr<app::TDM> FDM;
  std::unique_ptr<app::TfrmMainForm> FForm;
  TPaintCounter FCounter;
  TLoopProbe FProbe;
  Clock::time_point FOpenStart, FCloseStart;
  double FOpenSeconds = 0, FCloseSeconds = 0;
  int FOpens = 0;
  int FPaintsAtOpen = 0;
};

int WindowChild(int argc, char** argv, TScenario scenario, const std::string& folder) {
  QApplication application(argc, argv);
  const long base = ResetPeak();
  {
    TWindowRun run(folder);
    const std::vector<TStep> steps = Steps(scenario);
    const TStep list{"start", 0, false, app::kContactsStatement};
    run.Run(scenario == scStart ? "s0" : "before", list, [&] { QTimer::singleShot(0, [&] { run.Start(); }); });
    if (scenario != scStart) {
      for (size_t i = 0; i < steps.size(); ++i) {
        const TStep& step = steps[i];
        run.Run("s" + std::to_string(i), step, [&] {
          if (step.Search)
            run.PostSearch(SearchText());
          else
            run.PostHeaderClick(step.Column);
        });
      }
    }
    Report("hwm", static_cast<double>(StatusKiB("VmHWM:")));
    Report("growth", static_cast<double>(StatusKiB("VmHWM:") - base));
  }
  return 0;
}

// ---- the peers -----------------------------------------------------------------------

// Tessaral's executor on the statement alone, with a live result, as the
// window's query opens it. screen rows are read; all of them when toEnd.
int TessaralChild(TScenario scenario, const std::string& file, int screen, bool toEnd) {
  const long base = ResetPeak();
  const Clock::time_point opening = Clock::now();
  engine::TTesLocalSession session;
  session.DatabaseName = "bench";
  session.FileName = file;
  session.Open();
  auto executor = std::make_unique<engine::TTesSQLExecutor>(session);
  auto read = [&](const std::string& statement, Clock::time_point start, const std::string& key) {
    executor->SetRequestLive(true);
    executor->Execute(statement);
    executor->SetRequestLive(false);
    engine::TTesQueryResult* result = executor->Result();
    if (!result) throw std::runtime_error("the query gave no result");
    engine::TTesVariant value;
    const int columns = result->ColumnCount();
    int rows = 0;
    bool more = result->First();
    while (more && rows < screen) {
      for (int c = 0; c < columns; ++c) result->GetValue(c, value);
      if (++rows < screen) more = result->Next();
    }
    const Clock::time_point shown = Clock::now();
    if (toEnd && more) {
      for (more = result->Next(); more; more = result->Next()) {
        for (int c = 0; c < columns; ++c) result->GetValue(c, value);
        ++rows;
      }
    }
    const Clock::time_point end = Clock::now();
    executor->Close();
    if (key.empty()) return;
    Report(key + (toEnd ? ".end" : ".screen"), Seconds(start, toEnd ? end : shown));
    Report(key + ".rows", rows);
  };
  if (StartsWithList(scenario)) read(app::kContactsStatement, Clock::now(), "");
  const std::vector<TStep> steps = Steps(scenario);
  for (size_t i = 0; i < steps.size(); ++i) {
    read(steps[i].Statement, scenario == scStart ? opening : Clock::now(), "s" + std::to_string(i));
  }
  executor.reset();
  session.Close();
  Report("hwm", static_cast<double>(StatusKiB("VmHWM:")));
  Report("growth", static_cast<double>(StatusKiB("VmHWM:") - base));
  return 0;
}

// SQLite's ORDER BY a column of binary collation cannot use the NOCASE index;
// the variant with the index's collation shows SQLite at its best.
std::string WithIndexCollation(std::string statement) {
  const size_t at = statement.find("ORDER BY ");
  if (at == std::string::npos) return statement;
  size_t end = statement.find(' ', at + 9);
  if (end == std::string::npos) end = statement.size();
  statement.insert(end, " COLLATE NOCASE");
  return statement;
}

int SQLiteChild(TScenario scenario, const std::string& file, int screen, bool toEnd, bool nocase) {
  const long base = ResetPeak();
  const Clock::time_point opening = Clock::now();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    throw std::runtime_error("sqlite3_open failed");
  size_t bytes = 0;
  auto read = [&](const std::string& text, Clock::time_point start, const std::string& key) {
    const std::string statement = nocase ? WithIndexCollation(text) : text;
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, statement.c_str(), -1, &query, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
    const int columns = sqlite3_column_count(query);
    int rows = 0;
    auto step = [&] {
      if (sqlite3_step(query) != SQLITE_ROW) return false;
      bytes += static_cast<size_t>(sqlite3_column_int64(query, 0));
      for (int c = 1; c < columns; ++c) {
        sqlite3_column_text(query, c);
        bytes += static_cast<size_t>(sqlite3_column_bytes(query, c));
      }
      ++rows;
      return true;
    };
    bool more = true;
    while (rows < screen && (more = step())) {
    }
    const Clock::time_point shown = Clock::now();
    if (toEnd && more) {
      while (step()) {
      }
    }
    const Clock::time_point end = Clock::now();
    sqlite3_finalize(query);
    if (key.empty()) return;
    Report(key + (toEnd ? ".end" : ".screen"), Seconds(start, toEnd ? end : shown));
    Report(key + ".rows", rows);
  };
  if (StartsWithList(scenario)) read(app::kContactsStatement, Clock::now(), "");
  const std::vector<TStep> steps = Steps(scenario);
  for (size_t i = 0; i < steps.size(); ++i) {
    read(steps[i].Statement, scenario == scStart ? opening : Clock::now(), "s" + std::to_string(i));
  }
  sqlite3_close(db);
  benchmark::DoNotOptimize(bytes);
  Report("hwm", static_cast<double>(StatusKiB("VmHWM:")));
  Report("growth", static_cast<double>(StatusKiB("VmHWM:") - base));
  return 0;
}

// ---- the run -------------------------------------------------------------------------

using TFigures = std::map<std::string, double>;

// Runs this program with arguments in a process of its own; its figures.
TFigures RunChild(const std::vector<std::string>& arguments) {
  int channel[2];
  if (::pipe(channel) != 0) throw std::runtime_error("pipe failed");
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    ::dup2(channel[1], STDOUT_FILENO);
    std::vector<char*> argv;
    static char name[] = "bench_MainWindowBench";
    argv.push_back(name);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  ::close(channel[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, static_cast<size_t>(got));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::string commandLine;
  for (const std::string& argument : arguments) commandLine += " " + argument;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the measure" + commandLine + " failed");
  TFigures figures;
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(at, end - at);
    const size_t space = line.find(' ');
    if (space != std::string::npos) figures[line.substr(0, space)] = std::atof(line.c_str() + space + 1);
    at = end + 1;
  }
  return figures;
}

bool& OwnFolder() {
  static bool own = false;
  return own;
}
std::string RunFolder() {
  if (const char* given = std::getenv("ZINDO_BENCH_FOLDER"); given && *given) return given;
  std::string pattern = (std::filesystem::temp_directory_path() / "zindo-windowbench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  OwnFolder() = true;
  return pattern;
}

// The database as the program makes it on its first start, with contacts put
// in its table instead of the one sample contact.
void MakeTessaral(const std::string& folder, const std::vector<bench::TContact>& contacts) {
  {
    app::TDM dataModule;
    if (!app::OpenContactDatabase(dataModule, folder)) throw std::runtime_error("the database was not made");
    app::WriteSearchItems(app::kAllSearchFields);
    app::CloseContactDatabase(dataModule);
  }
  if (contacts.empty()) return;  // the first start's file: the sample contact alone
  engine::TTesLocalSession session;
  session.DatabaseName = "bench";
  session.FileName = folder + app::kDatabaseFileName;
  session.Storage.Flush = engine::TTesFlushMode::Off;
  session.Open();
  {
    engine::TTesSQLExecutor executor(session);
    executor.Execute("DELETE FROM Contacts");
    executor.Execute("START TRANSACTION");
    const std::string text = bench::InsertText(":");
    engine::TTesSQLParams& params = executor.Params();
    for (const bench::TContact& c : contacts) {
      params.Clear();
      for (int f = 0; f < bench::kFieldCount; ++f) params.Add("p" + std::to_string(f)).SetAsString(c.Values[f]);
      executor.Execute(text);
    }
    params.Clear();
    executor.Execute("COMMIT");
  }
  session.Close();
}

void MakeSQLite(const std::string& file, const std::vector<bench::TContact>& contacts) {
  std::filesystem::remove(file);
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
  auto exec = [&](const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
  };
  exec("PRAGMA journal_mode=DELETE");
  exec("PRAGMA synchronous=OFF");
  exec("PRAGMA page_size=4096");
  for (const std::string& statement : bench::SQLiteContactsSchema()) exec(statement);
  exec("BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, bench::InsertText("?").c_str(), -1, &insert, nullptr);
  for (const bench::TContact& c : contacts) {
    for (int f = 0; f < bench::kFieldCount; ++f)
      sqlite3_bind_text(insert, f + 1, c.Values[f].data(), static_cast<int>(c.Values[f].size()), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  exec("COMMIT");
  sqlite3_close(db);
}

double Ms(double seconds) { return seconds * 1000; }
double Ratio(double tessaral, double sqlite) { return sqlite > 0 ? tessaral / sqlite : 0; }

void Line(const char* key, const std::string& title, double tessaral, double sqlite, const char* unit) {
  std::printf("%-4s %-58s tessaral %10.3f %s, sqlite %10.3f %s, ratio %.2f\n", key, title.c_str(), tessaral, unit,
              sqlite, unit, Ratio(tessaral, sqlite));
}

int Parent(int argc, char** argv) {
  const std::string folder = RunFolder();
  ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  if (const char* platform = std::getenv("QT_QPA_PLATFORM"); !platform || !*platform)
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string big = folder + "/contacts/", small = folder + "/first-start/";
  const std::string sqliteFile = folder + "/contacts.sqlite";
  const size_t count = RowCount();
  {
    const std::vector<bench::TContact> contacts = bench::MakeContacts(count, 20241218);
    std::filesystem::remove_all(big);
    std::filesystem::remove_all(small);
    QApplication application(argc, argv);
    MakeTessaral(big, contacts);
    MakeTessaral(small, {});
    MakeSQLite(sqliteFile, contacts);
  }
  const std::string tessaralFile = big + app::kDatabaseFileName;

  std::map<std::string, TFigures> window;
  for (const char* name : {"start", "sort", "search"}) window[name] = RunChild({"--window", name, big});
  TFigures empty = RunChild({"--window", "start", small});
  const int screen = std::max(1, static_cast<int>(window["start"]["s0.screen"]));

  std::printf("rows: %zu, search text '%s', one screen of the grid: %d rows, a block of the model: %d rows\n", count,
              SearchText().c_str(), screen, app::TContactGridModel::kBlockRows);
  std::printf(
      "window: the step in the window until the grid has painted; statement: the same SQL alone, "
      "first screen / to the end;\nsqlite*: with ORDER BY ... COLLATE NOCASE, the collation of its index\n");
  bool smallReads = true, sameRows = true;
  double longestOwnShare = 0;  // the window's own part of a step's hold, beyond its query
  std::string longestOwnStep;
  int number = 0;
  for (const char* name : {"start", "sort", "search"}) {
    const TScenario scenario = ScenarioOf(name);
    const std::string screenText = std::to_string(screen);
    TFigures tScreen = RunChild({"--tessaral", name, tessaralFile, screenText, "screen"});
    TFigures tEnd = RunChild({"--tessaral", name, tessaralFile, screenText, "end"});
    TFigures sScreen = RunChild({"--sqlite", name, sqliteFile, screenText, "screen"});
    TFigures sEnd = RunChild({"--sqlite", name, sqliteFile, screenText, "end"});
    TFigures nScreen = RunChild({"--sqlite-nocase", name, sqliteFile, screenText, "screen"});
    TFigures nEnd = RunChild({"--sqlite-nocase", name, sqliteFile, screenText, "end"});
    TFigures& w = window[name];
    const std::vector<TStep> steps = Steps(scenario);
    for (size_t i = 0; i < steps.size(); ++i) {
      const std::string s = "s" + std::to_string(i);
      const std::string n = std::to_string(++number);
      std::string statement = steps[i].Statement;
      for (char& ch : statement) ch = ch == '\n' ? ' ' : ch;
      std::printf("\n%s. %s\n     %s\n", n.c_str(), steps[i].Title.c_str(), statement.c_str());
      Line((n + "w").c_str(), "window until painted / sqlite first screen", Ms(w[s + ".total"]),
           Ms(sScreen[s + ".screen"]), "ms");
      Line((n + "a").c_str(), "statement, first " + screenText + " rows", Ms(tScreen[s + ".screen"]),
           Ms(sScreen[s + ".screen"]), "ms");
      Line((n + "a*").c_str(), "statement, first " + screenText + " rows (sqlite*)", Ms(tScreen[s + ".screen"]),
           Ms(nScreen[s + ".screen"]), "ms");
      Line((n + "b").c_str(),
           "statement to the end (" + std::to_string(static_cast<long>(tEnd[s + ".rows"])) + " rows)",
           Ms(tEnd[s + ".end"]), Ms(sEnd[s + ".end"]), "ms");
      Line((n + "b*").c_str(), "statement to the end (sqlite*)", Ms(tEnd[s + ".end"]), Ms(nEnd[s + ".end"]), "ms");
      const double hold = w[s + ".hold"], query = w[s + ".open"] + w[s + ".close"];
      std::printf("     records the model read: %.0f (%.0f rows in the grid)\n", w[s + ".read"], w[s + ".rows"]);
      std::printf(
          "     longest hold of the event loop %.3f ms: the query's close and open in it %.3f + %.3f ms, "
          "the window's own part %.3f ms (the statement alone, first screen: %.3f ms)\n",
          Ms(hold), Ms(w[s + ".close"]), Ms(w[s + ".open"]), Ms(hold - query), Ms(tScreen[s + ".screen"]));
      if (w[s + ".read"] > 2 * app::TContactGridModel::kBlockRows) smallReads = false;
      if (hold - query > longestOwnShare) {
        longestOwnShare = hold - query;
        longestOwnStep = steps[i].Title;
      }
      if (tEnd[s + ".rows"] != sEnd[s + ".rows"]) {
        sameRows = false;
        std::printf("     the statement gave tessaral %.0f rows, sqlite %.0f\n", tEnd[s + ".rows"], sEnd[s + ".rows"]);
      }
      if (w.count(s + ".mismatch")) std::printf("     the window ran another statement (see its error output)\n");
      if (w.count(s + ".blank")) std::printf("     the first row painted was blank\n");
    }
    std::printf("\n");
    const std::string m = "m" + std::string(name).substr(0, 2);
    Line(m.c_str(), std::string("peak growth: window (") + name + ") / sqlite first screens", w["growth"],
         sScreen["growth"], "KiB");
    Line("", "  the window's beyond the window over one contact", w["growth"] - empty["growth"], sScreen["growth"],
         "KiB");
    Line("", "peak growth: statements alone, first screens", tScreen["growth"], sScreen["growth"], "KiB");
    Line("", "peak growth: statements alone, to the end", tEnd["growth"], sEnd["growth"], "KiB");
    std::printf("     VmHWM of the window's process %.0f KiB, of sqlite's %.0f KiB\n", w["hwm"], sScreen["hwm"]);
  }
  std::printf(
      "\nthe window over the first start's file (one contact): start %.3f ms, hold %.3f ms, "
      "peak growth %.0f KiB, VmHWM %.0f KiB\n",
      Ms(empty["s0.total"]), Ms(empty["s0.hold"]), empty["growth"], empty["hwm"]);
  std::printf(
      "every first screen read at most two blocks: %s; same rows in both engines: %s; the window's longest "
      "own part of a hold, beyond its query: %.3f ms (%s)\n",
      smallReads ? "yes" : "NO", sameRows ? "yes" : "NO", Ms(longestOwnShare), longestOwnStep.c_str());
  if (OwnFolder()) std::filesystem::remove_all(folder);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc >= 4 && std::string(argv[1]) == "--window") {
      return WindowChild(argc, argv, ScenarioOf(argv[2]), argv[3]);
    }
    if (argc == 6) {
      const std::string kind = argv[1];
      const TScenario scenario = ScenarioOf(argv[2]);
      const int screen = std::atoi(argv[4]);
      const bool toEnd = std::string(argv[5]) == "end";
      if (kind == "--tessaral") return TessaralChild(scenario, argv[3], screen, toEnd);
      if (kind == "--sqlite") return SQLiteChild(scenario, argv[3], screen, toEnd, false);
      if (kind == "--sqlite-nocase") return SQLiteChild(scenario, argv[3], screen, toEnd, true);
    }
    return Parent(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_MainWindowBench: %s\n", error.what());
    return 1;
  }
}
