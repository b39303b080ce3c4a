// Trees whose pages take only a few entries: long keys on small pages. Two
// leaf entries and three inner entries to a page are the least that keeps a
// tree balanced; such trees must stay about log2(n) deep under random and
// ascending inserts and deletes, in order against a model. Fewer inner entries
// are refused when the index is made, before any page is taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <set>

#include "engine/common/Exception.h"
#include "tests/engine/storage/btree/BTreeTestSupport.h"

namespace engine {
namespace {

using testing::kSession;
using testing::Text;
using testing::TRecordTable;
using testing::TTreeDatabase;

constexpr int kDataArea = TTesPageHeader::kSize + TTesIndexPage::kEntries;

struct TFanoutCase {
  const char* Name;
  uint16_t PageSize;
  int32_t FieldSize;  // one whole text column: keys of FieldSize + 1 bytes
  int LeafEntries;    // what a page takes, worked out by hand
  int InnerEntries;
  bool Ascending;  // keys in rising order instead of at random
  int Inserts;
};

void PrintTo(const TFanoutCase& c, std::ostream* out) { *out << c.Name; }

class TFanoutTree {
 public:
  explicit TFanoutTree(const TFanoutCase& setup) : FSetup(setup), FDb(setup.PageSize) {
    FFields = {{"name", btString, setup.FieldSize}};
    FDefinition.Name = "idxlong";
    FDefinition.Columns = {{"name", false, false, setup.FieldSize}};
    FIndex = std::make_unique<TTesBTreeRecordIndex>(FDb.Pages(), FDefinition, FFields, FTable.Reader());
  }

  TTesBTreeRecordIndex& Index() { return *FIndex; }
  TTesDiskPageManager& Pages() { return FDb.Pages(); }

  void Insert(const std::string& text) {
    const TTesRecordID id{static_cast<int32_t>(3 + FNext / 100), static_cast<uint16_t>(FNext % 100)};
    ++FNext;
    TTesRecordValues values{Text(text)};
    FTable.Rows[id] = values;
    FIndex->InsertKey(kSession, values, id);
    FModel.insert({text, id});
  }

  void Delete(size_t k) {
    auto at = std::next(FModel.begin(), static_cast<ptrdiff_t>(k));
    FIndex->DeleteKey(kSession, FTable.Rows.at(at->second), at->second);
    FTable.Rows.erase(at->second);
    FModel.erase(at);
  }

  size_t Size() const { return FModel.size(); }

  // Depth within log2 of the leaves (at least one entry each) plus the root,
  // integrity, count and leaf order against the model.
  void Verify() {
    const TTesBTreeShape shape = FIndex->Shape(kSession);
    const double leaves = std::max<double>(1.0, static_cast<double>(FModel.size()));
    const int bound = 2 + static_cast<int>(std::ceil(std::log2(leaves)));
    ASSERT_LE(shape.Depth, bound) << "entries " << FModel.size();
    const std::vector<std::string> problems = FIndex->CheckIntegrity(kSession);
    ASSERT_TRUE(problems.empty()) << problems.front();
    ASSERT_EQ(FIndex->EntryCount(kSession), static_cast<int64_t>(FModel.size()));
    TTesKeyPath path;
    auto expected = FModel.begin();
    for (bool more = FIndex->First(kSession, path); more; more = FIndex->Next(kSession, path), ++expected) {
      ASSERT_NE(expected, FModel.end());
      ASSERT_EQ(FIndex->RecordIDAt(kSession, path), expected->second);
    }
    ASSERT_EQ(expected, FModel.end());
  }

 private:
  TFanoutCase FSetup;
  TTreeDatabase FDb;
  TRecordTable FTable;
  std::vector<TTesIndexField> FFields;
  TTesIndexDefinition FDefinition;
  std::unique_ptr<TTesBTreeRecordIndex> FIndex;
  // Texts of plain digits and letters order by bytes under any collation.
  std::set<std::pair<std::string, TTesRecordID>> FModel;
  int FNext = 0;
};

std::string Numbered(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "k%07d", n);
  return text;
}

class SmallFanoutTree : public ::testing::TestWithParam<TFanoutCase> {};

TEST_P(SmallFanoutTree, StaysShallowAndInOrder) {
  const TFanoutCase& setup = GetParam();
  TFanoutTree tree(setup);
  // The case really is the small fan-out it names.
  const int data = setup.PageSize - kDataArea;
  ASSERT_EQ(data / (tree.Index().LeafEntrySize()), setup.LeafEntries);
  ASSERT_EQ(data / (tree.Index().InnerEntrySize()), setup.InnerEntries);
  ASSERT_TRUE(tree.Index().EntriesFitPages());
  tree.Index().CreateRoot(kSession);

  std::mt19937 random(setup.Inserts);
  for (int n = 0; n < setup.Inserts; ++n) {
    tree.Insert(Numbered(setup.Ascending ? n : static_cast<int>(random() % 1000000)));
    if (n % 500 == 499) {
      tree.Verify();
      if (HasFatalFailure()) return;
    }
  }
  tree.Verify();
  if (HasFatalFailure()) return;
  EXPECT_GE(tree.Index().Shape(kSession).Depth, 6);
  // Deletes mixed with inserts, then the tree emptied.
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < setup.Inserts / 4 && tree.Size() > 0; ++i) tree.Delete(random() % tree.Size());
    for (int i = 0; i < setup.Inserts / 8; ++i) tree.Insert(Numbered(static_cast<int>(random() % 1000000)));
    tree.Verify();
    if (HasFatalFailure()) return;
  }
  while (tree.Size() > 0) tree.Delete(random() % tree.Size());
  tree.Verify();
  EXPECT_EQ(tree.Index().Shape(kSession).PageCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Pages, SmallFanoutTree,
                         ::testing::Values(TFanoutCase{"TwoPerLeaf256Random", 256, 61, 2, 3, false, 4000},
                                           TFanoutCase{"TwoPerLeaf256Ascending", 256, 61, 2, 3, true, 4000},
                                           TFanoutCase{"ThreePerPage256Random", 256, 55, 3, 3, false, 3000},
                                           TFanoutCase{"ThreePerPage1024Ascending", 1024, 300, 3, 3, true, 3000},
                                           TFanoutCase{"TwoPerLeaf4096Random", 4096, 1341, 2, 3, false, 2000}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TRefusedCase {
  const char* Name;
  uint16_t PageSize;
  int32_t FieldSize;
};

void PrintTo(const TRefusedCase& c, std::ostream* out) { *out << c.Name; }

class TooFewPerPage : public ::testing::TestWithParam<TRefusedCase> {};

// Two inner entries to a page: refused with 20174 before a page is taken.
TEST_P(TooFewPerPage, RefusedWhenTheIndexIsMade) {
  const TRefusedCase& setup = GetParam();
  TFanoutCase asFanout{setup.Name, setup.PageSize, setup.FieldSize, 0, 0, false, 0};
  TFanoutTree tree(asFanout);
  EXPECT_LT((setup.PageSize - kDataArea) / tree.Index().InnerEntrySize(), TTesBTree::kMinInnerEntries);
  EXPECT_FALSE(tree.Index().EntriesFitPages());
  const int32_t pagesBefore = tree.Pages().GetTotalPageCount();
  try {
    tree.Index().CreateRoot(kSession);
    ADD_FAILURE() << "the index was made";
  } catch (const ETesException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 20174);
    EXPECT_NE(std::string(e.what()).find("Cannot create index"), std::string::npos) << e.what();
  }
  EXPECT_EQ(tree.Index().RootPageNo(), -1);
  EXPECT_EQ(tree.Pages().GetTotalPageCount(), pagesBefore);
}

INSTANTIATE_TEST_SUITE_P(Pages, TooFewPerPage,
                         ::testing::Values(TRefusedCase{"TwoInner256", 256, 62}, TRefusedCase{"OneInner256", 256, 120},
                                           TRefusedCase{"TwoInner4096", 4096, 1500},
                                           TRefusedCase{"TwoVarchar1024Of4096", 4096, 2 * 1025}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace engine
