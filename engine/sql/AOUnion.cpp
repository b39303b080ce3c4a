/*
 * Combines the rows of two inputs as a set operation. The constructor pairs the columns of both
 * sides by position or by name, and Produce reads both inputs completely into memory, reduced to
 * those columns. Union appends and, without ALL, sorts to drop duplicates; except and intersect
 * sort both sides and merge them in one pass. Rows are compared on all output fields throughout.
 */
#include "engine/sql/AOUnion.h"

#include <algorithm>

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "platform/core/Collation.h"

namespace engine {

TTesAOUnion::TTesAOUnion(std::unique_ptr<TTesAO> left, std::unique_ptr<TTesAO> right, int kind, bool all,
                         bool corresponding, const std::vector<std::string>& correspondingBy)
    : FUnionKind(kind), FAll(all) {
  FLeft = std::move(left);
  FRight = std::move(right);
  if (kind < 1 || kind > 3) RaiseTesError(native::N10336, kind);
  const std::vector<int> leftVisible = FLeft->VisibleFields();
  const std::vector<int> rightVisible = FRight->VisibleFields();
  if (corresponding) {
    std::vector<std::string> names = correspondingBy;
    if (names.empty()) {
      for (int l : leftVisible) {
        const std::string& name = FLeft->Fields()[static_cast<size_t>(l)].Name;
        const bool inRight = std::any_of(rightVisible.begin(), rightVisible.end(), [&](int r) {
          return platform::SameName(FRight->Fields()[static_cast<size_t>(r)].Name, name);
        });
        if (inRight) names.push_back(name);
      }
    }
    auto find = [](const TTesAO& side, const std::vector<int>& visible, const std::string& name) {
      for (int f : visible) {
        if (platform::SameName(side.Fields()[static_cast<size_t>(f)].Name, name)) return f;
      }
      return -1;
    };
    // The list's order becomes the output order. A name missing on both sides is reported for the
    // left one.
    for (const std::string& name : names) {
      const int l = find(*FLeft, leftVisible, name);
      const int r = find(*FRight, rightVisible, name);
      if (l < 0 || r < 0) RaiseTesError(native::N10341, name, l < 0 ? std::string("left") : std::string("right"));
      FLeftColumns.push_back(l);
      FRightColumns.push_back(r);
    }
  } else {
    if (leftVisible.size() != rightVisible.size()) {
      RaiseTesError(native::N10276, static_cast<int>(leftVisible.size()), static_cast<int>(rightVisible.size()));
    }
    FLeftColumns = leftVisible;
    FRightColumns = rightVisible;
  }
  if (FLeftColumns.empty()) RaiseTesError(native::N10337, 0);
  // Entry i of both column lists feeds output field i, so the lists must stay equally long.
  for (size_t i = 0; i < FLeftColumns.size(); ++i) {
    TTesAOField field = FLeft->Fields()[static_cast<size_t>(FLeftColumns[i])];
    const TTesAOField& other = FRight->Fields()[static_cast<size_t>(FRightColumns[i])];
    field.Expression = nullptr;
    field.SourceField = static_cast<int>(i);
    field.Visible = true;
    // The wider side counts: sizes 10 and 30 give 30, so right-hand text fits as well.
    field.Size = std::max(field.Size, other.Size);
    FFields.push_back(std::move(field));
  }
}

void TTesAOUnion::Produce(const TTesSQLContext& context, std::vector<TTesRow>& rows) {
  FLeft->Open(context);
  FRight->Open(context);
  auto readAll = [](TTesAO& side, const std::vector<int>& columns) {
    std::vector<TTesRow> all;
    TTesRow full;
    for (bool more = side.First(); more; more = side.Next()) {
      TesReadRow(side, full);
      TTesRow row;
      row.reserve(columns.size());
      for (int c : columns) row.push_back(full[static_cast<size_t>(c)]);
      all.push_back(std::move(row));
    }
    return all;
  };
  std::vector<TTesRow> left = readAll(*FLeft, FLeftColumns);
  std::vector<TTesRow> right = readAll(*FRight, FRightColumns);

  std::vector<TTesAOSortField> all;
  // Ascending and case-sensitive on every field, so abc and ABC stay two different rows.
  for (size_t i = 0; i < FFields.size(); ++i) all.push_back({static_cast<int>(i), false, false});
  auto less = [&](const TTesRow& a, const TTesRow& b) { return TesCompareRows(a, b, all) < 0; };
  auto equal = [&](const TTesRow& a, const TTesRow& b) { return TesCompareRows(a, b, all) == 0; };

  if (FUnionKind == 1) {
    rows = std::move(left);
    for (TTesRow& row : right) rows.push_back(std::move(row));
    if (!FAll) {
      // std::unique removes neighbours only, so equal rows have to be sorted together first. With
      // ALL the rows keep left-then-right input order.
      TesSortRows(rows, all);
      rows.erase(std::unique(rows.begin(), rows.end(), equal), rows.end());
    }
    return;
  }
  TesSortRows(left, all);
  TesSortRows(right, all);
  // Duplicates go before the merge; otherwise A, A except A would leave one A behind.
  if (!FAll) {
    left.erase(std::unique(left.begin(), left.end(), equal), left.end());
    right.erase(std::unique(right.begin(), right.end(), equal), right.end());
  }
  // both sorted: each left row meets at most one right copy of itself
  size_t j = 0;
  for (TTesRow& row : left) {
    while (j < right.size() && less(right[j], row)) ++j;
    // The skip above stops at the first right row not below this one. With left A, A, B and right
    // A, the first A pairs and uses up the right copy, so EXCEPT ALL keeps A, B and INTERSECT ALL
    // keeps A.
    const bool paired = j < right.size() && equal(right[j], row);
    if (paired) ++j;
    if ((FUnionKind == 2 && !paired) || (FUnionKind == 3 && paired)) rows.push_back(std::move(row));
  }
}

}  // namespace engine
