/*
 * Shows a table's definition or record count and checks the whole database file, working on the
 * storage layer's page manager without sending SQL. The commands for one table find its entry by
 * name in the system table list, load its stored metadata, roll the system session back and then
 * print. Names and messages are converted between the engine's ANSI code page and the terminal's
 * text on the way in and out.
 */
#include "tools/tessql/TableCommands.h"

#include <ostream>
#include <stdexcept>

#include "engine/storage/DatabaseCheck.h"
#include "engine/storage/SystemFiles.h"
#include "engine/storage/TableDataCheck.h"
#include "platform/core/Collation.h"
#include "tools/tessql/Shell.h"
#include "tools/tessql/TerminalText.h"

namespace tools {

namespace {

using engine::TTesDiskPageManager;

// The system directory gives the page where the table list starts, and the list is opened from
// there. It is read again for each command, so tables created or dropped in between are seen.
std::vector<engine::TTesTableEntry> TableEntries(TTesDiskPageManager& db) {
  engine::TTesSystemDirectory directory(db);
  directory.Open();
  engine::TTesTableList list(db);
  list.Open(directory.StartPage(engine::sfTableList));
  return list.Entries();
}

// Returns a copy, because the list it searches is gone when the function ends. Having no match is
// an error, so callers always get a real entry.
engine::TTesTableEntry EntryOf(TShell& shell, const std::vector<std::string>& arguments, const char* command) {
  if (arguments.size() != 1) throw std::runtime_error(std::string("usage: ") + command + " TABLE");
  for (const engine::TTesTableEntry& entry : TableEntries(shell.Database())) {
    // Stored names are in the ANSI code page, so the typed name is converted before the
    // comparison.
    if (platform::SameName(entry.Name, AnsiFromTerminal(arguments[0]))) return entry;
  }
  throw std::runtime_error("no table " + arguments[0]);
}

const char* KindName(engine::TTesConstraintType type) {
  switch (type) {
    case engine::ctPrimary: return "primary key";
    case engine::ctUnique: return "unique";
    case engine::ctNotNull: return "not null";
    case engine::ctCheck: return "check";
    // Any type not listed above prints as a foreign key, so a new constraint type needs its own
    // case.
    default: return "foreign key";
  }
}

void Schema(TShell& shell, const std::vector<std::string>& arguments) {
  TTesDiskPageManager& db = shell.Database();
  const engine::TTesTableEntry entry = EntryOf(shell, arguments, ".schema");
  std::unique_ptr<engine::TTesTableMetadata> metadata = engine::ReadStoredMetadata(db, entry);
  // Nothing was changed, so there is nothing to commit. The metadata is held in its own object and
  // can be printed after the rollback.
  db.RollbackSession(engine::kTesSystemSession);
  std::ostream& out = shell.Out();
  const engine::TTesFieldDefs& fields = metadata->FieldDefs();
  for (int i = 0; i < fields.Count(); ++i) {
    out << "field|" << TerminalFromAnsi(fields[i].Name()) << "|"
        << engine::SqlNameOfAdvancedType(fields[i].AdvancedType()) << "|" << fields[i].DeclaredSize() << "\n";
  }
  const engine::TTesIndexDefs& indexes = metadata->IndexDefs();
  for (int i = 0; i < indexes.Count(); ++i) {
    out << "index|" << TerminalFromAnsi(indexes[i].Name()) << "|";
    bool first = true;
    // A descending, case-insensitive column prints as "Name desc nocase length 20", and further
    // columns follow after ", ".
    for (const engine::TTesIndexColumn& column : indexes[i].Columns()) {
      out << (first ? "" : ", ") << TerminalFromAnsi(column.FieldName) << (column.Descending ? " desc" : "")
          << (column.CaseInsensitive ? " nocase" : "") << " length " << column.LengthLimit;
      first = false;
    }
    // Both flags keep their place when empty, so an index line has five parts: a unique index that
    // is not primary ends in "||unique".
    out << "|" << (indexes[i].Primary() ? "primary" : "") << "|" << (indexes[i].Unique() ? "unique" : "") << "\n";
  }
  const engine::TTesConstraintDefs& constraints = metadata->ConstraintDefs();
  for (int i = 0; i < constraints.Count(); ++i) {
    out << "constraint|" << TerminalFromAnsi(constraints[i].Name()) << "|" << KindName(constraints[i].ConstraintType())
        << "|" << TerminalFromAnsi(constraints[i].Subject().Name) << "\n";
  }
}

// The number comes from the table's stored state; no rows are counted, so the time does not grow
// with them. Reading the state needs the metadata first.
void Count(TShell& shell, const std::vector<std::string>& arguments) {
  TTesDiskPageManager& db = shell.Database();
  const engine::TTesTableEntry entry = EntryOf(shell, arguments, ".count");
  std::unique_ptr<engine::TTesTableMetadata> metadata = engine::ReadStoredMetadata(db, entry);
  const engine::TTesTableState state = engine::ReadStoredState(db, entry, *metadata);
  db.RollbackSession(engine::kTesSystemSession);
  shell.Out() << state.RecordCount << "\n";
}

void Check(TShell& shell, const std::vector<std::string>&) {
  // One committed state, whoever else writes the file meanwhile.
  engine::TTesFileAccess access(shell.Database(), engine::TTesAccessKind::Read);
  const engine::TTesCheckReport report = engine::CheckWholeDatabase(shell.Database());
  std::ostream& out = shell.Out();
  for (const std::string& problem : report.Problems) out << TerminalFromAnsi(problem) << "\n";
  if (!report.Leaked.empty()) {
    out << "leaked:";
    for (int32_t pageNo : report.Leaked) out << " " << pageNo;
    out << "\n";
  }
  if (!report.Clean()) {
    // Findings go to the output stream and the failure to the error stream; flushing first keeps
    // them in order when both reach the same place.
    out.flush();
    // 2 problems and 3 leaked pages give "2 problem(s) found, 3 page(s) leaked: marked used,
    // reached by nothing". Throwing makes the command fail, so a script can tell the outcome from
    // the exit status.
    std::string failure;
    if (!report.Problems.empty()) failure = std::to_string(report.Problems.size()) + " problem(s) found";
    if (!report.Leaked.empty()) {
      failure += (failure.empty() ? "" : ", ") + std::to_string(report.Leaked.size()) +
                 " page(s) leaked: marked used, reached by nothing";
    }
    throw std::runtime_error(failure);
  }
  out << "ok\n";
}

}  // namespace

// .schema and .count need exactly one table name; .check covers the whole file and ignores its
// arguments.
void RegisterTableCommands(TShell& shell) {
  shell.AddCommand(".schema", "show a table's fields, indexes and constraints", Schema);
  shell.AddCommand(".count", "show a table's record count", Count);
  shell.AddCommand(".check", "check page chains, system files, free-space maps and every table; ok when sound", Check);
}

}  // namespace tools
