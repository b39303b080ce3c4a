/*
 * Recognises EXPLAIN statements and prints query plans, both for them and for the dot-command. The
 * text is converted from the terminal's UTF-8 to the database's ANSI text for the SQL session, and
 * the plan lines are converted back for printing.
 */
#include "tools/tessql/PlanCommands.h"

#include <cctype>
#include <ostream>
#include <stdexcept>

#include "tools/tessql/Shell.h"
#include "tools/tessql/TerminalText.h"

namespace tools {

bool IsExplain(const std::string& statement, std::string& query) {
  static const std::string keyword = "EXPLAIN";
  size_t at = statement.find_first_not_of(" \t\r\n");
  // The extra 1 asks for a character after the keyword, which keeps the indexing below in range.
  // "EXPLAIN" alone is therefore not taken as an explain statement.
  if (at == std::string::npos || statement.size() < at + keyword.size() + 1) return false;
  for (size_t i = 0; i < keyword.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(statement[at + i])) != keyword[i]) return false;
  }
  at += keyword.size();
  if (!std::isspace(static_cast<unsigned char>(statement[at]))) return false;
  // For "explain select 1" at is 7 here, so query becomes "select 1". It is left untouched
  // whenever the result is false.
  query = statement.substr(at + 1);
  return true;
}

void PrintPlan(TShell& shell, const std::string& query) {
  if (query.find_first_not_of(" \t\r\n") == std::string::npos) throw std::runtime_error("usage: .plan SELECT ...");
  for (const std::string& line : shell.Sql().Explain(AnsiFromTerminal(query))) {
    shell.Out() << TerminalFromAnsi(line) << "\n";
  }
}

void RegisterPlanCommands(TShell& shell) {
  // A raw command gets its tail unsplit, so the quotes and blanks inside the SQL reach the query
  // unchanged.
  shell.AddRawCommand(
      ".plan", "SELECT ...: how the query would run (join order, join methods, indexes)",
      [](TShell& shell, const std::string& tail) {
        std::string query = tail;
        // A dot-command line does not pass through the statement splitter, so its closing
        // semicolon is still there; "SELECT 1 ; " becomes "SELECT 1".
        while (!query.empty() && (query.back() == ';' || std::isspace(static_cast<unsigned char>(query.back())))) {
          query.pop_back();
        }
        PrintPlan(shell, query);
      });
}

}  // namespace tools
