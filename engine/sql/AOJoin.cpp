/*
 * Resolves which columns join two inputs, then builds the joined rows in one of two ways. The
 * constructor turns USING, NATURAL and plain ON equalities into index pairs and keeps the rest of
 * ON as conditions tested on each combined row. When CanStream holds, OpenInputs prepares the
 * inputs and ProduceEach hands each row to a sink; Produce instead reads both sides whole and
 * collects the rows. Both ways build rows with Combine and test them with Matches, which needs the
 * conditions bound to FCombined first. Join pairs and conditions have to be settled before either
 * way starts.
 */
#include "engine/sql/AOJoin.h"

#include <algorithm>
#include <numeric>

#include "engine/common/Assert.h"
#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "engine/sql/Expression.h"
#include "platform/core/Collation.h"

namespace engine {

namespace {

// The field an input offers under a name; SELECT * of a join reads every field.
int FieldOfSide(const TTesAO& side, const std::string& tableName, const std::string& name) {
  return side.FindField(tableName, name);
}

}  // namespace

// Both inputs must already know their fields: the widths and the positions stored in FJoinFields
// are fixed here, and opening the join later refreshes only types and sizes.
TTesAOJoin::TTesAOJoin(std::unique_ptr<TTesAO> left, std::unique_ptr<TTesAO> right, TTesJoinKind kind, bool natural,
                       TTesExpression* on, const std::vector<std::string>& usingFields)
    : FKind(kind) {
  FLeft = std::move(left);
  FRight = std::move(right);
  FLeftWidth = FLeft->Fields().size();
  FRightWidth = FRight->Fields().size();
  for (const TTesAO* side : {FLeft.get(), FRight.get()}) {
    for (size_t i = 0; i < side->Fields().size(); ++i) {
      TTesAOField field = side->Fields()[i];
      field.Expression = nullptr;
      // SourceField counts within the field's own side, so a left and a right field can carry the
      // same number; only the position in FFields tells the sides apart.
      field.SourceField = static_cast<int>(i);
      FFields.push_back(std::move(field));
    }
  }

  std::vector<std::string> names = usingFields;
  // An explicit list takes precedence over NATURAL. If the two sides share no name the list stays
  // empty, no join pair is made, and without ON conditions every pair of rows matches.
  if (natural && names.empty()) {
    for (int l : FLeft->VisibleFields()) {
      const std::string& name = FLeft->Fields()[static_cast<size_t>(l)].Name;
      if (FieldOfSide(*FRight, "", name) >= 0) names.push_back(name);
    }
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const int l = FieldOfSide(*FLeft, "", names[i]);
    const int r = FieldOfSide(*FRight, "", names[i]);
    if (l < 0) RaiseTesError(native::N10331, std::string(), names[i], static_cast<int>(i), 0);
    if (r < 0) RaiseTesError(native::N10332, std::string(), names[i], static_cast<int>(i), 0);
    FJoinFields.emplace_back(l, r);
  }

  if (on != nullptr) {
    std::vector<TTesConjunct>& conjuncts = on->SplitForPushDown();
    for (size_t i = 0; i < conjuncts.size(); ++i) {
      TTesExprNode& node = *conjuncts[i].Node;
      // Each conjunct is marked placed because it ends up here either as a join pair or in
      // FOnConditions. The conditions are pointers into the ON expression, which therefore has to
      // outlive the join.
      on->MarkPlaced(i);
      if (node.Operator() == eoEqual && node.OperandCount() == 2 && node.Operand(0).Operator() == eoField &&
          node.Operand(1).Operator() == eoField) {
        auto& a = static_cast<TTesExprNodeField&>(node.Operand(0));
        auto& b = static_cast<TTesExprNodeField&>(node.Operand(1));
        const int sideA = SideOf(a);
        const int sideB = SideOf(b);
        // The equality may be written either way round. With a on the left and b on the right, ON
        // b.id = a.id gives sideA 1 and sideB 0, so the operands are swapped and the pair is still
        // stored left first. An equality within one side, or with a field found on both sides or
        // neither, stays an ordinary condition.
        if (sideA >= 0 && sideB >= 0 && sideA != sideB) {
          TTesExprNodeField& leftField = sideA == 0 ? a : b;
          TTesExprNodeField& rightField = sideA == 0 ? b : a;
          FJoinFields.emplace_back(FieldOfSide(*FLeft, leftField.TableName(), leftField.FieldName()),
                                   FieldOfSide(*FRight, rightField.TableName(), rightField.FieldName()));
          continue;
        }
      }
      FOnConditions.push_back(&node);
    }
    TesCheapConditionsFirst(FOnConditions);
  }
}

void TTesAOJoin::AddJoinFields(int leftField, int rightField) {
  FJoinFields.emplace_back(leftField, rightField);
  // Outer kinds are left as they are. A pair added to an outer join would decide which rows match,
  // giving rows filled with NULL where a WHERE equality would have removed them.
  if (FKind == TTesJoinKind::Cross) FKind = TTesJoinKind::Inner;
}

// The indices refer to the left-then-right layout, which FFields has only until the first call.
// With widths 2 and 1, order {2, 0, 1} puts the right side's single field first. The assertion
// checks only the length; that no index repeats is up to the caller, and Combine relies on it when
// it moves values out.
void TTesAOJoin::SetOutputOrder(const std::vector<int>& order) {
  TES_ASSERT(order.size() == FLeftWidth + FRightWidth);
  std::vector<TTesAOField> fields;
  fields.reserve(order.size());
  for (int from : order) fields.push_back(FFields[static_cast<size_t>(from)]);
  FFields = std::move(fields);
  FOutputOrder = order;
}

int TTesAOJoin::SideOf(const TTesExprNodeField& field) const {
  const bool inLeft = FieldOfSide(*FLeft, field.TableName(), field.FieldName()) >= 0;
  const bool inRight = FieldOfSide(*FRight, field.TableName(), field.FieldName()) >= 0;
  if (inLeft == inRight) return -1;
  return inLeft ? 0 : 1;
}

// A null pointer stands for a side without a partner, whose fields become NULL. With widths 2 and
// 3, a missing left row gives 2 NULLs before the right values, and a missing right row pads the
// left values to 5. The input rows are copied, so they can be combined again with other partners.
TTesRow TTesAOJoin::Combine(const TTesRow* left, const TTesRow* right) const {
  TTesRow row;
  row.reserve(FLeftWidth + FRightWidth);
  if (left != nullptr) {
    row.insert(row.end(), left->begin(), left->end());
  } else {
    row.resize(FLeftWidth);
  }
  if (right != nullptr) {
    row.insert(row.end(), right->begin(), right->end());
  } else {
    row.resize(FLeftWidth + FRightWidth);
  }
  if (FOutputOrder.empty()) return row;
  TTesRow ordered(row.size());
  for (size_t i = 0; i < FOutputOrder.size(); ++i) ordered[i] = std::move(row[static_cast<size_t>(FOutputOrder[i])]);
  return ordered;
}

bool TTesAOJoin::Matches(const TTesRow& combined) {
  if (FOnConditions.empty()) return true;
  // FCombined only points at the row, so the row must stay alive while the conditions run. It must
  // also be in output order, as Combine returns it, because FCombined was built from FFields.
  FCombined->SetRow(&combined);
  return TesPassesConditions(FOnConditions);
}

// Negative means the left key is smaller; the first differing column decides. The indices are
// positions within each side, so this takes uncombined rows. Callers drop rows with a NULL key
// beforehand, since NULL must not count as equal here. Values that cannot be compared raise 10328
// with both field names.
int TTesAOJoin::CompareKeys(const TTesRow& left, const TTesRow& right) const {
  for (const auto& [l, r] : FJoinFields) {
    try {
      const int order = TesCompareValues(left[static_cast<size_t>(l)], right[static_cast<size_t>(r)]);
      if (order != 0) return order;
    } catch (const ETesException& e) {
      RaiseTesError(native::N10328, FLeft->Fields()[static_cast<size_t>(l)].Name,
                    FRight->Fields()[static_cast<size_t>(r)].Name, std::string(e.what()));
    }
  }
  return 0;
}

// Right and full joins are excluded because a right row is known to be unmatched only after the
// last left row, and ProduceEach does not track that. Sorting and DISTINCT likewise need the whole
// result.
bool TTesAOJoin::CanStream() const {
  return !FDistinct && FSort.empty() &&
         (FKind == TTesJoinKind::Inner || FKind == TTesJoinKind::Cross || FKind == TTesJoinKind::Left);
}

void TTesAOJoin::OpenInputs(const TTesSQLContext& context) {
  FStreaming = true;
  FLeft->Open(context);
  FRight->Open(context);
  FCombined = std::make_unique<TTesRowFieldSource>(FFields);
  for (TTesExprNode* condition : FOnConditions) condition->Bind(*FCombined);
  // the inputs' field types are settled once they have run
  for (size_t i = 0; i < FFields.size(); ++i) {
    // Maps an output position back to the left-then-right layout. With a left width of 3, from = 4
    // is field 1 of the right input.
    const size_t from = FOutputOrder.empty() ? i : static_cast<size_t>(FOutputOrder[i]);
    const TTesAOField& source = from < FLeftWidth ? FLeft->Fields()[from] : FRight->Fields()[from - FLeftWidth];
    FFields[i].Type = source.Type;
    FFields[i].Size = source.Size;
  }
}

void TTesAOJoin::ProduceEach(const std::function<void(TTesRow&)>& sink) {
  // Without a left row there is nothing to give: the right side, with its
  // conditions and subqueries, is not read for nothing.
  if (!FLeft->First()) return;
  std::vector<TTesRow> right;
  for (bool more = FRight->First(); more; more = FRight->Next()) {
    TTesRow row;
    TesReadRow(*FRight, row);
    right.push_back(std::move(row));
  }
  // the right rows with a key in key order (a NULL key matches nothing)
  std::vector<size_t> order;
  if (!FJoinFields.empty()) {
    // Right rows with a NULL key can be left out entirely, as no join kind that streams gives
    // unmatched right rows.
    for (size_t i = 0; i < right.size(); ++i) {
      const bool nullKey = std::any_of(FJoinFields.begin(), FJoinFields.end(), [&](const std::pair<int, int>& p) {
        return right[i][static_cast<size_t>(p.second)].IsNull();
      });
      if (!nullKey) order.push_back(i);
    }
    // Sorts indices rather than rows, and stably, so partners with equal keys come in the order
    // the right input gave them. The lookup below needs this order to agree with CompareKeys.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      for (const auto& p : FJoinFields) {
        const int c =
            TesCompareValues(right[a][static_cast<size_t>(p.second)], right[b][static_cast<size_t>(p.second)]);
        if (c != 0) return c < 0;
      }
      return false;
    });
  }
  TTesRow left;
  do {
    TesReadRow(*FLeft, left);
    bool matched = false;
    auto tryPair = [&](const TTesRow& partner) {
      TTesRow combined = Combine(&left, &partner);
      if (!Matches(combined)) return;
      matched = true;
      sink(combined);
    };
    if (FJoinFields.empty()) {
      for (const TTesRow& partner : right) tryPair(partner);
    } else {
      const bool nullKey = std::any_of(FJoinFields.begin(), FJoinFields.end(), [&](const std::pair<int, int>& p) {
        return left[static_cast<size_t>(p.first)].IsNull();
      });
      if (!nullKey) {
        // Binary search for the first right row whose key is not smaller than the left one; the
        // searched value 0 is a dummy the comparison ignores. With right keys 1, 3, 3, 5 and left
        // key 3 it stops at the first 3, and the loop then tries both 3s and ends at 5.
        auto first = std::lower_bound(order.begin(), order.end(), size_t{0},
                                      [&](size_t r, size_t) { return CompareKeys(left, right[r]) > 0; });
        for (auto at = first; at != order.end() && CompareKeys(left, right[*at]) == 0; ++at) tryPair(right[*at]);
      }
    }
    // Reached with nothing matched when the key is NULL, when no right key is equal, or when every
    // partner failed the rest of ON.
    if (!matched && FKind == TTesJoinKind::Left) {
      TTesRow alone = Combine(&left, nullptr);
      sink(alone);
    }
  } while (FLeft->Next());
}

// Handles every join kind by holding both inputs in memory. Clearing FStreaming makes
// TypeFromSource answer false for this run.
void TTesAOJoin::Produce(const TTesSQLContext& context, std::vector<TTesRow>& rows) {
  FStreaming = false;
  FLeft->Open(context);
  FRight->Open(context);
  FCombined = std::make_unique<TTesRowFieldSource>(FFields);
  for (TTesExprNode* condition : FOnConditions) condition->Bind(*FCombined);

  auto readAll = [](TTesAO& side) {
    std::vector<TTesRow> all;
    for (bool more = side.First(); more; more = side.Next()) {
      TTesRow row;
      TesReadRow(side, row);
      all.push_back(std::move(row));
    }
    return all;
  };
  const std::vector<TTesRow> left = readAll(*FLeft);
  // Without a left row only a right or full join has rows to give: the right
  // side, with its conditions and subqueries, is not read for nothing.
  if (left.empty() && FKind != TTesJoinKind::Right && FKind != TTesJoinKind::Full) return;
  const std::vector<TTesRow> right = readAll(*FRight);
  // The flags are indexed by input position, not sorted position. Rows with a NULL key never enter
  // the merge, so their flags stay false and an outer join still gives them.
  std::vector<bool> leftMatched(left.size(), false);
  std::vector<bool> rightMatched(right.size(), false);

  auto tryPair = [&](size_t l, size_t r) {
    TTesRow combined = Combine(&left[l], &right[r]);
    if (!Matches(combined)) return;
    leftMatched[l] = true;
    rightMatched[r] = true;
    rows.push_back(std::move(combined));
  };

  if (FJoinFields.empty()) {
    for (size_t l = 0; l < left.size(); ++l) {
      for (size_t r = 0; r < right.size(); ++r) tryPair(l, r);
      if (!leftMatched[l] && (FKind == TTesJoinKind::Left || FKind == TTesJoinKind::Full)) {
        rows.push_back(Combine(&left[l], nullptr));
      }
    }
  } else {
    auto hasNullKey = [&](const TTesRow& row, bool isLeft) {
      return std::any_of(FJoinFields.begin(), FJoinFields.end(), [&](const std::pair<int, int>& p) {
        return row[static_cast<size_t>(isLeft ? p.first : p.second)].IsNull();
      });
    };
    // each side in key order; rows with a NULL key match nothing
    std::vector<size_t> lo, ro;
    for (size_t i = 0; i < left.size(); ++i) {
      if (!hasNullKey(left[i], true)) lo.push_back(i);
    }
    for (size_t i = 0; i < right.size(); ++i) {
      if (!hasNullKey(right[i], false)) ro.push_back(i);
    }
    auto leftKeyOrder = [&](size_t a, size_t b) {
      for (const auto& p : FJoinFields) {
        const int order =
            TesCompareValues(left[a][static_cast<size_t>(p.first)], left[b][static_cast<size_t>(p.first)]);
        if (order != 0) return order < 0;
      }
      return false;
    };
    auto rightKeyOrder = [&](size_t a, size_t b) {
      for (const auto& p : FJoinFields) {
        const int order =
            TesCompareValues(right[a][static_cast<size_t>(p.second)], right[b][static_cast<size_t>(p.second)]);
        if (order != 0) return order < 0;
      }
      return false;
    };
    std::stable_sort(lo.begin(), lo.end(), leftKeyOrder);
    std::stable_sort(ro.begin(), ro.end(), rightKeyOrder);

    // Merges the two sorted index lists. With left keys 1, 2, 2 and right keys 2, 2, 3, the 1 is
    // skipped, then runs of two and two give four candidate pairs, and the loop ends as the left
    // list is used up.
    size_t i = 0, j = 0;
    while (i < lo.size() && j < ro.size()) {
      const int order = CompareKeys(left[lo[i]], right[ro[j]]);
      if (order < 0) {
        ++i;
      } else if (order > 0) {
        ++j;
      } else {
        size_t iEnd = i + 1, jEnd = j + 1;
        while (iEnd < lo.size() && CompareKeys(left[lo[iEnd]], right[ro[j]]) == 0) ++iEnd;
        while (jEnd < ro.size() && CompareKeys(left[lo[i]], right[ro[jEnd]]) == 0) ++jEnd;
        for (size_t a = i; a < iEnd; ++a) {
          for (size_t b = j; b < jEnd; ++b) tryPair(lo[a], ro[b]);
        }
        // Both runs can be passed at once: the lists are sorted, so no later row on either side
        // has this key.
        i = iEnd;
        j = jEnd;
      }
    }
    // Waits until the merge is over, so that it also covers left rows the loop never reached
    // because the right list ran out first.
    if (FKind == TTesJoinKind::Left || FKind == TTesJoinKind::Full) {
      for (size_t l = 0; l < left.size(); ++l) {
        if (!leftMatched[l]) rows.push_back(Combine(&left[l], nullptr));
      }
    }
  }
  // Shared by both branches: unmatched right rows come last, in input order, once all left rows
  // have been tried.
  if (FKind == TTesJoinKind::Right || FKind == TTesJoinKind::Full) {
    for (size_t r = 0; r < right.size(); ++r) {
      if (!rightMatched[r]) rows.push_back(Combine(nullptr, &right[r]));
    }
  }
}

}  // namespace engine
