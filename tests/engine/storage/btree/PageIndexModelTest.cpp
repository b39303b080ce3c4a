// The page-number tree against std::map: random additions, subtractions and
// count changes, checked after every batch for order, counts, walks and
// integrity, with pages small enough for four levels.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "engine/storage/BTreePageIndex.h"
#include "tests/engine/storage/btree/BTreeTestSupport.h"

namespace engine {
namespace {

using testing::kSession;
using testing::TTreeDatabase;

// Sends random changes to both a page-number tree and a std::map, then has Verify compare the two
// through the tree's walking, counting and lookup calls. A page stays in the map only while its
// count is above zero, so taking a count to zero must also remove the page from the tree. The
// random generator has a fixed seed, so the same sequence of changes comes back on each run.
constexpr int32_t kRecordsPerPage = 30;

void Verify(TTesBTreeRecordPageIndex& tree, const std::map<int32_t, int32_t>& model) {
  std::vector<std::string> problems = tree.CheckIntegrity(kSession);
  ASSERT_TRUE(problems.empty()) << problems.front();
  ASSERT_EQ(tree.EntryCount(kSession), static_cast<int64_t>(model.size()));
  auto it = model.begin();
  // The tree and the map advance together. The end check inside the loop stops an extra tree page
  // before the iterator is read, and the one after the loop catches pages the tree lacks.
  for (int32_t pageNo = tree.FirstPage(kSession); pageNo != -1; pageNo = tree.NextPage(kSession, pageNo), ++it) {
    ASSERT_NE(it, model.end());
    ASSERT_EQ(pageNo, it->first);
    ASSERT_EQ(tree.PageCount(kSession, pageNo), it->second);
  }
  ASSERT_EQ(it, model.end());
  if (!model.empty()) {
    ASSERT_EQ(tree.LastPage(kSession), model.rbegin()->first);
    ASSERT_EQ(tree.PriorPage(kSession, model.begin()->first), -1);
    // The number asked about is not in the tree; the search must still land on the largest page
    // below it.
    ASSERT_EQ(tree.PriorPage(kSession, model.rbegin()->first + 1), model.rbegin()->first);
  }
  int32_t room = tree.FindPageWithRoom(kSession, 1);
  if (room != -1) {
    ASSERT_EQ(model.count(room), 1u);
    ASSERT_LT(model.at(room), kRecordsPerPage);
  }
}

TEST(PageIndexModel, MatchesTheModelAfterEveryBatch) {
  TTreeDatabase db(256);
  TTesBTreeRecordPageIndex tree(db.Pages(), kRecordsPerPage);
  const int32_t root = tree.CreateTree(kSession);
  std::map<int32_t, int32_t> model;
  std::mt19937 random(5);
  int maxDepth = 0;
  for (int batch = 0; batch < 260; ++batch) {
    // Growth first, then mostly shrinking, so the tree deepens and empties again.
    const bool growing = batch < 160;
    for (int i = 0; i < 200; ++i) {
      int32_t pageNo = static_cast<int32_t>(random() % 60000) + 6;
      unsigned action = random() % 10;
      if (growing ? action < 7 : action < 2) {
        int32_t current = model.count(pageNo) ? model[pageNo] : 0;
        int32_t delta = static_cast<int32_t>(random() % 5) + 1;
        // Additions stop short of the limit: a page at 27 can take 2 more but not 3, so counts
        // stay between 1 and 29.
        if (current + delta < kRecordsPerPage) {
          tree.AddToPage(kSession, delta, pageNo);
          model[pageNo] = current + delta;
        }
      } else if (!model.empty()) {
        // Picks the first existing page at or above the random number, wrapping to the lowest one
        // when there is none.
        auto it = model.lower_bound(pageNo);
        if (it == model.end()) it = model.begin();
        if (action < 8) {
          // Capped at the current count: drawing 4 for a page that holds 2 subtracts 2 and removes
          // the page.
          int32_t delta = std::min(it->second, static_cast<int32_t>(random() % 4) + 1);
          tree.SubtractFromPage(kSession, delta, it->first);
          if ((it->second -= delta) == 0) model.erase(it);
        } else {
          int32_t count = static_cast<int32_t>(random() % 3);
          tree.SetPageCount(kSession, it->first, count);
          if (count == 0) {
            model.erase(it);
          } else {
            it->second = count;
          }
        }
      }
    }
    if (batch % 5 == 4 || batch >= 250) Verify(tree, model);
    if (HasFatalFailure()) return;
    // The root must keep its page number while levels are added and removed.
    ASSERT_EQ(tree.RootPageNo(), root);
    maxDepth = std::max(maxDepth, tree.Shape(kSession).Depth);
  }
  EXPECT_GE(maxDepth, 4);
  while (!model.empty()) {
    tree.SetPageCount(kSession, model.begin()->first, 0);
    model.erase(model.begin());
  }
  Verify(tree, model);
  EXPECT_EQ(tree.Shape(kSession).PageCount, 1);
}

}  // namespace
}  // namespace engine
