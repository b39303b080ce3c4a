// The text of a planned query, one line per operator, each input indented
// under the operator that reads it: the order the tables are joined in, how
// each join finds its pairs and the index each table is read through, so
// that a user can see why a query is slow. Told from the plan alone: nothing
// is opened or read.
//
//   JOIN INNER lookup (t1.a = t2.b)        the left input read a row at a
//                                          time, each row's partners looked
//                                          up in the right one, held sorted
//   JOIN LEFT merge (...)                  both inputs sorted and merged
//   JOIN CROSS nested loop                 every pair tried
//   SCAN contacts ORDER BY index idx...    a stored index gives the order
//   SCAN contacts ORDER BY temporary index a temporary index is built for it
//   SCAN contacts COUNT(*) from the record count
//   GROUP BY 1 field / AGGREGATE one group, PROJECT, UNION, TOP n
// "WHERE n conditions" follows an operator that tests conditions of its own.
#pragma once

#include <string>
#include <vector>

#include "engine/sql/AO.h"

namespace engine {

std::vector<std::string> TesDescribePlan(const TTesAO& top);

}  // namespace engine
