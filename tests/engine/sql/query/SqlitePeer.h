// SQLite through its C API as the peer of the query tests: an in-memory
// database, statements run on it, and rows in the form the tests compare.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "QueryFixture.h"

namespace engine::testing {

class TSqlitePeer {
 public:
  TSqlitePeer() { EXPECT_EQ(sqlite3_open(":memory:", &FDatabase), SQLITE_OK); }
  ~TSqlitePeer() { sqlite3_close(FDatabase); }
  TSqlitePeer(const TSqlitePeer&) = delete;
  TSqlitePeer& operator=(const TSqlitePeer&) = delete;

  void Exec(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(FDatabase, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << error;
  }

  // The rows of a query, each value Normal, NULL as "NULL".
  TTextRows Rows(const std::string& sql) {
    TTextRows rows;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(FDatabase, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(FDatabase);
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const unsigned char* text = sqlite3_column_text(statement, i);
        row.push_back(text == nullptr ? "NULL" : Normal(reinterpret_cast<const char*>(text)));
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return rows;
  }

  static std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.12g", value + 0.0);
    return text;
  }
  // A value as both sides are compared: numbers by their value (2 against 2.0,
  // -0 against 0).
  static std::string Normal(const std::string& value) {
    if (value.empty() || value == "NULL") return value;
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    if (end != nullptr && *end == '\0') return Number(number == 0 ? 0.0 : number);
    return value;
  }

 private:
  sqlite3* FDatabase = nullptr;
};

}  // namespace engine::testing
