// EXPLAIN and .plan: the plan of a query, one line per operator (the join
// order, how each join finds its pairs, the index each table is read through),
// printed without running the query. "EXPLAIN SELECT ..." is taken as SQL
// text is (it may span lines and ends at its ";"); ".plan SELECT ..." is the
// rest of its line.
#pragma once

#include <string>

namespace tools {

class TShell;

// Whether the statement is "EXPLAIN <query>" (the keyword in any case); query
// takes the rest.
bool IsExplain(const std::string& statement, std::string& query);
// Prints the plan of a query (UTF-8 text, as typed).
void PrintPlan(TShell& shell, const std::string& query);
void RegisterPlanCommands(TShell& shell);

}  // namespace tools
