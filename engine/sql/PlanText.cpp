/*
 * Turns a tree of planned operators into indented lines of text. TesDescribePlan starts Describe
 * at depth 0, and Describe adds an operator's own line before it calls itself for the left and
 * then the right input, so a parent stands above what feeds it. The vector of lines is shared by
 * all these calls. Its order carries meaning: the indent and the position together tell which
 * operator reads which input.
 */
#include "engine/sql/PlanText.h"

#include "engine/sql/AOGroupBy.h"
#include "engine/sql/AOJoin.h"
#include "engine/sql/AOSQLTopRowCount.h"
#include "engine/sql/AOTable.h"
#include "engine/sql/AOUnion.h"

namespace engine {

namespace {

std::string QualifiedName(const TTesAOField& field) {
  return field.TableName.empty() ? field.Name : field.TableName + "." + field.Name;
}

const char* JoinKindName(TTesJoinKind kind) {
  switch (kind) {
    case TTesJoinKind::Cross: return "CROSS";
    case TTesJoinKind::Inner: return "INNER";
    case TTesJoinKind::Left: return "LEFT";
    case TTesJoinKind::Right: return "RIGHT";
    case TTesJoinKind::Full: return "FULL";
  }
  return "?";
}

// True when a lone aggregate can be told as a table's record count: no group fields, a table input
// without conditions or DISTINCT, and COUNT(*) as the sole aggregate in the computed fields.
// COUNT(*) + 1 passes, COUNT(*) beside a SUM does not, and without a COUNT(*) the answer is false.
bool CountsFromRecordCount(const TTesAOGroupBy& group) {
  if (!group.GroupFields().empty() || group.Input().Kind() != TTesAOKind::Table) return false;
  if (!group.Input().Conditions().empty() || group.Input().Distinct()) return false;
  bool counts = false;
  for (const TTesAOField& field : group.Fields()) {
    if (field.Expression == nullptr) continue;
    bool onlyCountAll = true;
    // The visitor takes non-const nodes, hence the cast; it reads their operators and changes
    // nothing.
    const_cast<TTesExprNode*>(field.Expression)->ForEach([&](TTesExprNode& node) {
      if (node.Operator() >= eoSum && node.Operator() <= eoCountAll) {
        if (node.Operator() == eoCountAll) {
          counts = true;
        } else {
          onlyCountAll = false;
        }
      }
    });
    if (!onlyCountAll) return false;
  }
  return counts;
}

void Describe(const TTesAO& op, int depth, std::vector<std::string>& lines) {
  std::string line(static_cast<size_t>(depth) * 2, ' ');
  switch (op.Kind()) {
    case TTesAOKind::Table: {
      const auto& table = static_cast<const TTesAOTable&>(op);
      line += "SCAN " + table.Name().TableName;
      if (!table.Name().Alias.empty()) line += " AS " + table.Name().Alias;
      if (!table.Sort().empty()) {
        const std::string index = table.StoredSortIndex();
        line += index.empty() ? " ORDER BY temporary index" : " ORDER BY index " + index;
      }
      break;
    }
    case TTesAOKind::Join: {
      const auto& join = static_cast<const TTesAOJoin&>(op);
      line += std::string("JOIN ") + JoinKindName(join.JoinKind());
      if (join.JoinFields().empty()) {
        line += " nested loop";
      } else {
        line += join.Streams() ? " lookup (" : " merge (";
        for (size_t i = 0; i < join.JoinFields().size(); ++i) {
          // Each pair holds positions in two different field lists, l in the left input's and r in
          // the right input's, so the two must not be swapped.
          const auto& [l, r] = join.JoinFields()[i];
          line += (i ? " AND " : "") + QualifiedName(join.Left()->Fields()[static_cast<size_t>(l)]) + " = " +
                  QualifiedName(join.Right()->Fields()[static_cast<size_t>(r)]);
        }
        line += ")";
      }
      break;
    }
    case TTesAOKind::GroupBy: {
      const auto& group = static_cast<const TTesAOGroupBy&>(op);
      if (CountsFromRecordCount(group)) {
        line += "COUNT(*) from the record count of " + static_cast<const TTesAOTable&>(group.Input()).Name().TableName;
        lines.push_back(line);
        // Leaves before the inputs are visited: the count stands in for the scan, so no SCAN line
        // follows.
        return;
      }
      const size_t keys = group.GroupFields().size();
      line += keys == 0 ? "AGGREGATE one group"
                        : "GROUP BY " + std::to_string(keys) + (keys == 1 ? " field" : " fields") + ", sorted";
      break;
    }
    case TTesAOKind::TableExpr: line += "PROJECT"; break;
    case TTesAOKind::Union: line += "UNION"; break;
    case TTesAOKind::TopRowCount:
      line += "TOP " + std::to_string(static_cast<const TTesAOSQLTopRowCount&>(op).RowCount());
      break;
  }
  // A table has already told its order by naming its index, so it is left out here to avoid a
  // second ORDER BY.
  if (op.Kind() != TTesAOKind::Table && !op.Sort().empty()) {
    const size_t n = op.Sort().size();
    line += " ORDER BY " + std::to_string(n) + (n == 1 ? " field" : " fields");
  }
  if (op.Distinct()) line += " DISTINCT";
  if (!op.Conditions().empty()) {
    const size_t n = op.Conditions().size();
    line += " WHERE " + std::to_string(n) + (n == 1 ? " condition" : " conditions");
  }
  lines.push_back(line);
  if (op.Left() != nullptr) Describe(*op.Left(), depth + 1, lines);
  if (op.Right() != nullptr) Describe(*op.Right(), depth + 1, lines);
}

}  // namespace

std::vector<std::string> TesDescribePlan(const TTesAO& top) {
  std::vector<std::string> lines;
  Describe(top, 0, lines);
  return lines;
}

}  // namespace engine
