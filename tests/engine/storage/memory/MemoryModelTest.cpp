// Random inserts, updates (letter-case-only changes included) and deletes on a
// Contacts table of each engine, in and out of transactions with random
// rollbacks, compared after every transaction with a model of the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>

#include "engine/storage/MemoryDatabaseData.h"
#include "engine/storage/TemporaryDatabaseData.h"
#include "platform/core/Collation.h"
#include "tests/engine/storage/memory/MemoryTestSupport.h"

namespace engine::memory_test {
namespace {

// Rows by identifier: name and place.
using TModel = std::map<TTesRecordID, std::pair<std::string, std::string>>;

// The sort ignores case, so "Aa1" and "aA1" tie and the identifier decides. Without that second
// key the expected order would be undefined, since std::sort does not keep the order of equals.
std::vector<std::string> NamesInIndexOrder(const TModel& model) {
  std::vector<std::pair<std::string, TTesRecordID>> rows;
  for (const auto& [id, row] : model) rows.push_back({row.first, id});
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    const int c = platform::UserCollation().CompareAnsi(a.first, b.first, true);
    return c != 0 ? c < 0 : a.second < b.second;
  });
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(row.first);
  return names;
}

// The map is keyed by record identifier, so plain iteration already gives the order a cursor
// without an index must follow.
std::vector<std::string> PlacesInRecordOrder(const TModel& model) {
  std::vector<std::string> places;
  for (const auto& [id, row] : model) places.push_back(row.second);
  return places;
}

template <typename TDatabase>
void RunModel(uint32_t seed) {
  TDatabase database;
  TTesTableData& table = CreateContacts(database, "contacts");
  TCursor byName(table);
  TCursor byRecord(table);
  // The other cursor gets no index and keeps reading in record order, so one table is checked in
  // both orders.
  table.SetCurrentIndex(*byName, "idxcompanyorname");
  std::mt19937 random(seed);
  TModel model;
  TModel committed;
  auto randomName = [&] {
    static const char* stems[] = {"Aa", "ab", "Bc", "bC", "de Wit", "De Wit", "Zz", "o'Brien"};
    return std::string(stems[random() % 8]) + std::to_string(random() % 5);
  };
  // The model must not be empty here, or the modulo would divide by zero. An empty model forces
  // action 0 below, which is an insert and does not pick.
  auto pick = [&](TTesTableCursor& cursor) {
    auto it = model.begin();
    std::advance(it, static_cast<long>(random() % model.size()));
    ASSERT_TRUE(table.GotoRecord(cursor, it->first));
  };
  for (int round = 0; round < 40; ++round) {
    const bool transaction = random() % 2 == 0;
    if (transaction) database.StartTransaction(0);
    for (int step = 0; step < 25; ++step) {
      // Edits go through either cursor, so the other one has to find its way.
      TTesTableCursor& cursor = random() % 2 ? *byName : *byRecord;
      // Actions 0 and 1 both insert, so the table tends to grow: half the steps insert, a quarter
      // update and a quarter delete.
      const uint32_t action = model.empty() ? 0 : random() % 4;
      if (action <= 1) {
        const std::string name = randomName();
        const std::string place = std::to_string(random() % 100);
        ASSERT_TRUE(InsertContact(table, cursor, name, place));
        model[cursor.Current] = {name, place};
      } else if (action == 2) {
        pick(cursor);
        std::string name = model[cursor.Current].first;
        if (random() % 2) {
          // Only the letter case changes: the case-insensitive key stays put.
          for (char& c : name) c = static_cast<char>(std::isupper(c) ? std::tolower(c) : std::toupper(c));
        } else {
          name = randomName();
        }
        // The edit only reaches the cursor's buffer. UpdateRecord stores it, and the model follows
        // after that has succeeded.
        Set(table, cursor, "companyorname", name);
        ASSERT_TRUE(table.UpdateRecord(cursor));
        model[cursor.Current].first = name;
      } else {
        pick(cursor);
        // The identifier is copied first because DeleteRecord moves the cursor to a neighbour, and
        // erasing by cursor.Current afterwards would remove the wrong row from the model.
        const TTesRecordID id = cursor.Current;
        ASSERT_TRUE(table.DeleteRecord(cursor));
        model.erase(id);
      }
    }
    if (transaction) {
      if (random() % 2) {
        database.Rollback(0);
        // The model falls back to the state after the previous round, which is what the tables
        // must show again.
        model = committed;
      } else {
        database.Commit(0, false);
      }
    }
    // This also runs for rounds without a transaction, whose edits stand at once and must survive
    // a later rollback.
    committed = model;
    ASSERT_EQ(Walk(table, *byName, "companyorname"), NamesInIndexOrder(model)) << "round " << round;
    ASSERT_EQ(Walk(table, *byRecord, "place"), PlacesInRecordOrder(model)) << "round " << round;
    ASSERT_EQ(table.GetRecordCount(*byName), static_cast<int64_t>(model.size()));
  }
  EXPECT_TRUE(static_cast<TTesProcessTableData&>(table).CheckTable().empty());
}

TEST(ProcessTableModel, MemoryTableFollowsTheModel) {
  // A fixed seed repeats the same run of edits, so a failing round can be reproduced from the
  // traced seed.
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    RunModel<TTesMemoryDatabaseData>(seed);
  }
}

TEST(ProcessTableModel, TemporaryTableFollowsTheModel) { RunModel<TTesTemporaryDatabaseData>(4); }

}  // namespace
}  // namespace engine::memory_test
