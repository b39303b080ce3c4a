// Disk tables read in index order: the stored case-insensitive company index and
// temporary indexes with and without case, ascending and descending, against the
// order worked out from the rows; key search, record numbers both ways, deleting
// in index order, and several cursors with different orders while one edits.
#include <gtest/gtest.h>

#include <random>

#include "tests/engine/storage/indexes/IndexesTestSupport.h"

namespace engine::indexes_test {
namespace {

using testing::TTestFolder;

class IndexOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    FDb = std::make_unique<TDatabase>(FFolder.File("zindo_db.tdb"));
    FDb->CreateContacts();
    FEditor = &FDb->Open("Contacts");
    FTable = &FDb->Tables().GetTableData("Contacts");
    FRows = AddMixedContacts(*FTable, *FEditor);
  }
  TTesTableCursor& Reader() { return FDb->Open("Contacts"); }
  // The row's place in the given order.
  size_t PlaceOf(const std::vector<TRow>& sorted, const TTesRecordID& id) const {
    for (size_t i = 0; i < sorted.size(); ++i) {
      if (sorted[i].Id == id) return i;
    }
    ADD_FAILURE() << "record not in the model";
    return 0;
  }

  TTestFolder FFolder;
  std::unique_ptr<TDatabase> FDb;
  TTesTableCursor* FEditor = nullptr;
  TTesDiskTableData* FTable = nullptr;
  std::vector<TRow> FRows;
};

struct TOrderCase {
  const char* Index;
  bool Temporary;
  TOrder Order;
};

const TOrderCase kOrderCases[] = {
    {"idxcompanyorname", false, {true, false}},
    {"bycase", true, {false, false}},
    {"bycasedesc", true, {false, true}},
    {"nocasedesc", true, {true, true}},
};

TEST_F(IndexOrder, WalksAndRecordNumbersFollowEveryKindOfCompanyIndex) {
  for (const TOrderCase& c : kOrderCases) {
    SCOPED_TRACE(c.Index);
    TTesTableCursor& cursor = Reader();
    if (c.Temporary) FTable->AddTemporaryIndex(cursor, CompanyIndex(c.Index, c.Order));
    FTable->SetCurrentIndex(cursor, c.Index);
    const std::vector<TRow> sorted = Sorted(FRows, c.Order);
    const std::vector<TTesRecordID> expected = Ids(sorted);
    EXPECT_EQ(Walk(*FTable, cursor), expected);
    std::vector<TTesRecordID> backwards(expected.rbegin(), expected.rend());
    EXPECT_EQ(Walk(*FTable, cursor, false), backwards);
    EXPECT_EQ(FTable->GetRecordCount(cursor), static_cast<int64_t>(expected.size()));
    // Record numbers count in the index's order, both ways, in a scattered order
    // so that no walk from a neighbour can stand in for the position.
    for (size_t k = 0; k < expected.size(); ++k) {
      const size_t ordinal = (k * 7) % expected.size();
      FTable->SetRecNo(cursor, static_cast<int64_t>(ordinal));
      ASSERT_EQ(cursor.Current, expected[ordinal]) << ordinal;
      const std::optional<std::string>& company = sorted[ordinal].Company;
      EXPECT_EQ(Text(*FTable, cursor, "companyorname"), company ? *company : "<null>");
      EXPECT_EQ(FTable->GetRecNo(cursor), static_cast<int64_t>(ordinal));
    }
    ASSERT_TRUE(FTable->GotoRecord(cursor, FRows[4].Id));
    EXPECT_EQ(FTable->GetRecNo(cursor), static_cast<int64_t>(PlaceOf(sorted, FRows[4].Id)));
    EXPECT_EQ(NativeOf([&] { FTable->SetRecNo(cursor, static_cast<int64_t>(expected.size())); }), 20113);
    EXPECT_EQ(NativeOf([&] { FTable->SetRecNo(cursor, -1); }), 20113);
  }
  EXPECT_TRUE(CheckProblems(*FDb, *FTable).empty());
}

// Enough rows for several leaves in each index: record numbers jump back and
// forth across leaves, and deletions by another cursor in between must not leave
// a cached position behind.
TEST_F(IndexOrder, RecordNumbersAcrossManyLeaves) {
  std::mt19937 random(5);
  FDb->Tables().StartTransaction(FDb->Session());
  for (int i = 0; i < 700; ++i) {
    std::string name = MixedCompanies()[random() % MixedCompanies().size()].value_or("Null Ltd");
    if (random() % 2) name += " " + std::to_string(random() % 50);
    FRows.push_back(AddContact(*FTable, *FEditor, name, "Bern"));
  }
  FDb->Tables().Commit(FDb->Session(), false);
  TTesTableCursor& cursor = Reader();
  FTable->AddTemporaryIndex(cursor, CompanyIndex("bycasedesc", {false, true}));
  for (const TOrderCase& c : {kOrderCases[0], kOrderCases[2]}) {
    SCOPED_TRACE(c.Index);
    FTable->SetCurrentIndex(cursor, c.Index);
    EXPECT_EQ(Walk(*FTable, cursor), Ids(Sorted(FRows, c.Order)));
    for (int round = 0; round < 3; ++round) {
      const std::vector<TRow> sorted = Sorted(FRows, c.Order);
      for (int k = 0; k < 40; ++k) {
        const int64_t ordinal = static_cast<int64_t>(random() % sorted.size());
        FTable->SetRecNo(cursor, ordinal);
        ASSERT_EQ(cursor.Current, sorted[static_cast<size_t>(ordinal)].Id) << ordinal;
        const size_t row = random() % FRows.size();
        ASSERT_TRUE(FTable->GotoRecord(cursor, FRows[row].Id));
        ASSERT_EQ(FTable->GetRecNo(cursor), static_cast<int64_t>(PlaceOf(sorted, FRows[row].Id)));
      }
      // Another cursor deletes a few rows between the rounds.
      for (int d = 0; d < 5; ++d) {
        const size_t row = random() % FRows.size();
        ASSERT_TRUE(FTable->GotoRecord(*FEditor, FRows[row].Id));
        ASSERT_TRUE(FTable->DeleteRecord(*FEditor));
        FRows.erase(FRows.begin() + static_cast<ptrdiff_t>(row));
      }
    }
  }
  EXPECT_TRUE(CheckProblems(*FDb, *FTable).empty());
}

TEST_F(IndexOrder, ChangingTheIndexKeepsTheCurrentRecordAndUnknownNamesFail) {
  TTesTableCursor& cursor = Reader();
  FTable->AddTemporaryIndex(cursor, CompanyIndex("bycase", {false, false}));
  ASSERT_TRUE(FTable->GotoRecord(cursor, FRows[7].Id));  // "Abc"
  for (const char* name : {"IDXCOMPANYORNAME", "ByCase", ""}) {
    SCOPED_TRACE(name);
    FTable->SetCurrentIndex(cursor, name);
    EXPECT_EQ(cursor.Current, FRows[7].Id);
    ASSERT_EQ(FTable->GetRecord(cursor, TTesNavigateDirection::Current), grFound);
    EXPECT_EQ(Text(*FTable, cursor, "companyorname"), "Abc");
  }
  FTable->SetCurrentIndex(cursor, "idxCompanyOrName");
  EXPECT_EQ(cursor.IndexName, "idxcompanyorname");
  // Next from the record that was current before the change is its successor in
  // the new order.
  const std::vector<TRow> sorted = Sorted(FRows, {true, false});
  const size_t at = PlaceOf(sorted, FRows[7].Id);
  ASSERT_EQ(FTable->GetRecord(cursor, TTesNavigateDirection::Next), grFound);
  EXPECT_EQ(cursor.Current, sorted[at + 1].Id);

  TTesTableCursor& other = Reader();
  EXPECT_EQ(NativeOf([&] { FTable->SetCurrentIndex(cursor, "idxnothing"); }), 10325);
  EXPECT_EQ(NativeOf([&] { FTable->SetCurrentIndex(other, "bycase"); }), 10325);  // not its own
  EXPECT_EQ(cursor.IndexName, "idxcompanyorname");
  EXPECT_EQ(NativeOf([&] { FTable->FindKey(other, {}); }), 20258);
}

TEST_F(IndexOrder, FindKeyLandsOnTheFirstEntryNotBelowTheValues) {
  TTesTableCursor& cursor = Reader();
  FTable->AddTemporaryIndex(cursor, CompanyIndex("bycase", {false, false}));
  TTesIndexDef placeThenCompany("byplace");
  placeThenCompany.AddColumn("place", false, true);
  placeThenCompany.AddColumn("companyorname");
  FTable->AddTemporaryIndex(cursor, placeThenCompany);

  struct TCase {
    const char* Index;
    TOrder Order;
    const char* Company;
  };
  const TCase cases[] = {
      {"idxcompanyorname", {true, false}, "ABC"},  // ties without case: the first of them
      {"idxcompanyorname", {true, false}, "abcd"},
      {"idxcompanyorname", {true, false}, "Mountain Engineering B"},
      {"idxcompanyorname", {true, false}, "Mountain Engineering alpha AG"},  // past the key's prefix
      {"bycase", {false, false}, "ABC"},
      {"bycase", {false, false}, "Bravo"},
      {"bycase", {false, false}, "bravo"},
      {"bycase", {false, false}, "A"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Index) + " " + c.Company);
    FTable->SetCurrentIndex(cursor, c.Index);
    const std::vector<TRow> sorted = Sorted(FRows, c.Order);
    const std::optional<std::string> search(c.Company);
    const auto first = std::find_if(sorted.begin(), sorted.end(), [&](const TRow& row) {
      return CompareCompanies(row.Company, search, c.Order.CaseInsensitive) >= 0;
    });
    ASSERT_NE(first, sorted.end());
    TTesVariant value;
    value.SetAsString(c.Company);
    const bool equal = FTable->FindKey(cursor, {value});
    EXPECT_EQ(cursor.Current, first->Id);
    EXPECT_EQ(equal, CompareCompanies(first->Company, search, c.Order.CaseInsensitive) == 0);
    // The walk goes on from there.
    if (first + 1 != sorted.end()) {
      ASSERT_EQ(FTable->GetRecord(cursor, TTesNavigateDirection::Next), grFound);
      EXPECT_EQ(cursor.Current, (first + 1)->Id);
    }
  }

  // Past every key: no record, the cursor after the last one.
  FTable->SetCurrentIndex(cursor, "bycase");
  TTesVariant last;
  last.SetAsString("zzzz");
  EXPECT_FALSE(FTable->FindKey(cursor, {last}));
  EXPECT_TRUE(cursor.Current.IsNone());
  EXPECT_EQ(FTable->GetRecord(cursor, TTesNavigateDirection::Next), grNone);
  ASSERT_EQ(FTable->GetRecord(cursor, TTesNavigateDirection::Prior), grFound);
  EXPECT_EQ(cursor.Current, Sorted(FRows, {false, false}).back().Id);

  // A search on the leading column of a two-column index: the first Chur row in
  // place order, whatever its company.
  FTable->SetCurrentIndex(cursor, "byplace");
  TTesVariant place;
  place.SetAsString("chur");
  EXPECT_TRUE(FTable->FindKey(cursor, {place}));
  std::vector<TRow> chur;
  for (const TRow& row : FRows) {
    if (row.Place == "Chur") chur.push_back(row);
  }
  EXPECT_EQ(cursor.Current, Sorted(chur, {false, false}).front().Id);
  EXPECT_EQ(Text(*FTable, cursor, "place"), "Chur");
}

TEST_F(IndexOrder, DeletingInIndexOrderMovesToTheNextInThatOrder) {
  TTesTableCursor& cursor = Reader();
  FTable->AddTemporaryIndex(cursor, CompanyIndex("bycasedesc", {false, true}));
  for (const char* index : {"idxcompanyorname", "bycasedesc"}) {
    SCOPED_TRACE(index);
    const TOrder order = std::string(index) == "bycasedesc" ? TOrder{false, true} : TOrder{true, false};
    FTable->SetCurrentIndex(cursor, index);
    // From the middle, then at the end, where the prior record takes over.
    for (int step = 0; step < 2; ++step) {
      std::vector<TRow> sorted = Sorted(FRows, order);
      const size_t at = step == 0 ? sorted.size() / 2 : sorted.size() - 1;
      FTable->SetRecNo(cursor, static_cast<int64_t>(at));
      ASSERT_TRUE(FTable->DeleteRecord(cursor));
      const TTesRecordID expected = at + 1 < sorted.size() ? sorted[at + 1].Id : sorted[at - 1].Id;
      EXPECT_EQ(cursor.Current, expected);
      std::erase_if(FRows, [&](const TRow& row) { return row.Id == sorted[at].Id; });
      EXPECT_EQ(Walk(*FTable, cursor), Ids(Sorted(FRows, order)));
    }
  }
  EXPECT_TRUE(CheckProblems(*FDb, *FTable).empty());
}

// Cursor A reads the stored index, B its own case-sensitive temporary index, C
// edits in record order: inserts, a change of letter case only, a change of a
// letter, and the deletion of A's current record.
TEST_F(IndexOrder, CursorsKeepTheirOwnOrdersWhileAnotherEdits) {
  TTesTableCursor& a = Reader();
  TTesTableCursor& b = Reader();
  FTable->SetCurrentIndex(a, "idxcompanyorname");
  FTable->AddTemporaryIndex(b, CompanyIndex("bycase", {false, false}));
  FTable->SetCurrentIndex(b, "bycase");
  const TOrder orderA{true, false};
  const TOrder orderB{false, false};

  auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(Walk(*FTable, a), Ids(Sorted(FRows, orderA)));
    EXPECT_EQ(Walk(*FTable, b), Ids(Sorted(FRows, orderB)));
  };
  auto update = [&](size_t row, const std::string& company) {
    ASSERT_TRUE(FTable->GotoRecord(*FEditor, FRows[row].Id));
    SetText(*FTable, *FEditor, "companyorname", company);
    ASSERT_TRUE(FTable->UpdateRecord(*FEditor));
    FRows[row].Company = company;
  };

  FRows.push_back(AddContact(*FTable, *FEditor, "aBc", "Bern"));
  FRows.push_back(AddContact(*FTable, *FEditor, std::nullopt, "Basel"));
  check("inserts");
  update(0, "ABC");  // case only: stays among its equals in A, moves in B
  check("case-only update");
  update(1, "Aardvark");
  check("letter update");

  // A stands on a record; C deletes it; A's Next and Prior go on from its place.
  std::vector<TRow> sortedA = Sorted(FRows, orderA);
  const size_t at = 5;
  FTable->SetRecNo(a, static_cast<int64_t>(at));
  ASSERT_EQ(a.Current, sortedA[at].Id);
  ASSERT_TRUE(FTable->GotoRecord(*FEditor, sortedA[at].Id));
  ASSERT_TRUE(FTable->DeleteRecord(*FEditor));
  std::erase_if(FRows, [&](const TRow& row) { return row.Id == sortedA[at].Id; });
  ASSERT_EQ(FTable->GetRecord(a, TTesNavigateDirection::Next), grFound);
  EXPECT_EQ(a.Current, sortedA[at + 1].Id);
  FTable->SetRecNo(a, static_cast<int64_t>(at));  // the entry after the deleted one
  ASSERT_TRUE(FTable->GotoRecord(*FEditor, a.Current));
  ASSERT_TRUE(FTable->DeleteRecord(*FEditor));
  std::erase_if(FRows, [&](const TRow& row) { return row.Id == sortedA[at + 1].Id; });
  EXPECT_EQ(FTable->GetRecNo(a), static_cast<int64_t>(at));
  ASSERT_EQ(FTable->GetRecord(a, TTesNavigateDirection::Prior), grFound);
  EXPECT_EQ(a.Current, sortedA[at - 1].Id);
  check("deletes");
  EXPECT_TRUE(CheckProblems(*FDb, *FTable).empty());
}

TEST_F(IndexOrder, TemporaryIndexFollowsCommitAndRollback) {
  TTesTableCursor& b = Reader();
  FTable->AddTemporaryIndex(b, CompanyIndex("bycase", {false, false}));
  FTable->SetCurrentIndex(b, "bycase");
  const std::vector<TRow> before = FRows;

  FDb->Tables().StartTransaction(FDb->Session());
  AddContact(*FTable, *FEditor, "Aaron", "Bern");
  ASSERT_TRUE(FTable->GotoRecord(*FEditor, FRows[2].Id));
  SetText(*FTable, *FEditor, "companyorname", "zzz");
  ASSERT_TRUE(FTable->UpdateRecord(*FEditor));
  ASSERT_TRUE(FTable->GotoRecord(*FEditor, FRows[3].Id));
  ASSERT_TRUE(FTable->DeleteRecord(*FEditor));
  EXPECT_EQ(Walk(*FTable, b).size(), before.size());
  FDb->Tables().Rollback(FDb->Session());
  EXPECT_EQ(Walk(*FTable, b), Ids(Sorted(before, {false, false})));

  FDb->Tables().StartTransaction(FDb->Session());
  FRows.push_back(AddContact(*FTable, *FEditor, "Aaron", "Bern"));
  FDb->Tables().Commit(FDb->Session(), false);
  EXPECT_EQ(Walk(*FTable, b), Ids(Sorted(FRows, {false, false})));
  EXPECT_TRUE(CheckProblems(*FDb, *FTable).empty());
}

// A table whose rows do not fit in one sort batch: the temporary indexes come
// from runs merged on the way into the tree, also when a rollback rebuilds them.
TEST_F(IndexOrder, TemporaryIndexesOfTablesBeyondOneSortBatch) {
  std::mt19937 random(11);
  FDb->Tables().StartTransaction(FDb->Session());
  for (int i = 0; i < 4000; ++i) {
    std::string name = MixedCompanies()[random() % MixedCompanies().size()].value_or("Null Ltd");
    name += " " + std::to_string(random() % 300);
    FRows.push_back(AddContact(*FTable, *FEditor, name, "Bern"));
  }
  FDb->Tables().Commit(FDb->Session(), false);
  TTesTableCursor& cursor = Reader();
  for (const TOrderCase& c : {kOrderCases[1], kOrderCases[2]})
    FTable->AddTemporaryIndex(cursor, CompanyIndex(c.Index, c.Order));
  const std::vector<TRow> before = FRows;
  for (int pass = 0; pass < 2; ++pass) {
    for (const TOrderCase& c : {kOrderCases[1], kOrderCases[2]}) {
      SCOPED_TRACE(std::string(c.Index) + (pass ? " after the rollback" : ""));
      FTable->SetCurrentIndex(cursor, c.Index);
      const std::vector<TRow> sorted = Sorted(before, c.Order);
      EXPECT_EQ(Walk(*FTable, cursor), Ids(sorted));
      for (size_t ordinal : {size_t{0}, sorted.size() / 3, sorted.size() - 1}) {
        FTable->SetRecNo(cursor, static_cast<int64_t>(ordinal));
        EXPECT_EQ(cursor.Current, sorted[ordinal].Id) << ordinal;
      }
    }
    if (pass == 0) {
      FDb->Tables().StartTransaction(FDb->Session());
      AddContact(*FTable, *FEditor, "Aaron", "Bern");
      ASSERT_TRUE(FTable->GotoRecord(*FEditor, FRows[7].Id));
      ASSERT_TRUE(FTable->DeleteRecord(*FEditor));
      FDb->Tables().Rollback(FDb->Session());
    }
  }
  EXPECT_TRUE(CheckProblems(*FDb, *FTable).empty());
}

}  // namespace
}  // namespace engine::indexes_test
