// TTesQuery: the dataset over the result of an SQL text.
//
// Open runs every statement of the text (SQLExecutor.h) and shows the result of
// the last one. With RequestLive and a statement that qualifies (one table, no
// join, grouping, aggregate, union, computed column, TOP or INTO), the result is
// live: the dataset's cursor works on the base table's own cursor, with the
// WHERE condition as its row predicate and the ORDER BY as its current index, so
// inserts, edits and deletes are those of the table, with its locks and codes.
// Any other result is the executor's temporary result table, read-only.
//
// The fields shown are the statement's visible output columns, in order.
//
// Parameters: with ParamCheck (the default) changing SQL rebuilds Params from
// the text: ":name" (or ":"quoted name"") marks a parameter outside quoted texts,
// and parameters that keep their names keep their values. A DataSource fills
// same-named parameters from its dataset's current record at open. Values go to
// the engine as their engine types: dates and times as date-times, NULL keeping
// its type.
//
// Changing SQL closes the query and drops its executor; an empty SQL fails with
// 20034 on Open and ExecSQL. A read-only query refreshes by running its text
// again; a live one re-reads its rows in place.
//
// The executor lives while the query is open (ExecSQL: for the one run); it is
// let go of before the database is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/DataSet.h"
#include "framework/DataLink.h"
#include "framework/Params.h"

namespace engine {

class TTesSQLExecutor;

class TTesQuery : public TTesDataSet {
 public:
  TTesQuery();
  ~TTesQuery() override;

  const std::vector<std::string>& SQL() const { return FSQL; }
  void SetSQL(std::vector<std::string> lines);
  // The text as one string, lines joined by line breaks; SetSQLText splits it.
  std::string SQLText() const;
  void SetSQLText(const std::string& text);
  bool RequestLive() const { return FRequestLive; }
  void SetRequestLive(bool value);
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool value) { FParamCheck = value; }
  framework::TParams& Params() { return FParams; }
  framework::TParam& ParamByName(std::string_view name) { return FParams.ParamByName(name); }
  framework::TDataSource* DataSource() const { return FMasterLink.DataSource(); }
  void SetDataSource(framework::TDataSource* source);
  framework::TDataSource* GetDataSource() const override { return FMasterLink.DataSource(); }

  // Runs the text without keeping a result.
  void ExecSQL();
  int64_t RowsAffected() const { return FRowsAffected; }
  // Whether the open result is a cursor on the base table.
  bool Live() const { return FLive; }

 protected:
  std::unique_ptr<TTesLocalCursor> CreateCursor(TTesDatabase& database) override;
  bool IsQuery() const override { return true; }
  void ReadFieldDefs() override;
  void ReleaseCursorSource() override;
  void InternalRefresh() override;

 private:
  void RebuildParams();
  void Run(TTesDatabase& database);

  std::vector<std::string> FSQL;
  bool FRequestLive = false;
  bool FParamCheck = true;
  bool FLive = false;
  int64_t FRowsAffected = 0;
  framework::TParams FParams;
  framework::TDataLink FMasterLink;
  std::unique_ptr<TTesSQLExecutor> FExecutor;
};

// The parameter names of a text in order of first appearance (see above).
std::vector<std::string> TesParamNames(const std::string& text);

}  // namespace engine
