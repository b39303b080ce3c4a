// Parsed INSERT, UPDATE and DELETE.
//
// UPDATE and DELETE work on the rows of an internal live SELECT over their
// table; the parse builds that statement's tokens (SelectTokens) from the table
// name and the WHERE clause's own tokens, so that execution runs exactly the
// rows the user's condition names. The WHERE condition is also kept parsed, and
// its tokens keep their places in the text, so errors point at what was written.
//
// Invariants after Parse: INSERT has either value rows or a query; with a field
// list every value row has its length. UPDATE has either SET pairs or the row
// form (fields and a value list or a query).
//
// Not thread-safe; a command belongs to one processor.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/SQLCommandSelect.h"

namespace engine {

class TTesSQLInsert : public TTesSQLCommand {
 public:
  TTesSQLCommandKind Kind() const override { return TTesSQLCommandKind::Insert; }
  void Parse(TTesSQLParser& parser) override;
  std::unique_ptr<TTesSQLCommand> Clone(const TTesParamValues& values) const override;

  const TTesSQLTableName& Table() const { return FTable; }
  const std::vector<std::string>& Fields() const { return FFields; }
  const std::vector<std::vector<std::unique_ptr<TTesExpression>>>& Rows() const { return FRows; }
  TTesSQLUnion* Query() const { return FQuery.get(); }
  // Where each value row starts (its "("), for errors about the row.
  const std::vector<TTesToken>& RowStarts() const { return FRowStarts; }
  // Per value of Rows: whether it is a parameter alone (whose value must have a
  // type).
  const std::vector<std::vector<bool>>& ParameterValues() const { return FParameterValues; }

 private:
  TTesSQLTableName FTable;
  std::vector<std::string> FFields;
  std::vector<std::vector<std::unique_ptr<TTesExpression>>> FRows;
  std::vector<std::vector<bool>> FParameterValues;
  std::vector<TTesToken> FRowStarts;
  std::unique_ptr<TTesSQLUnion> FQuery;
};

struct TTesSQLSetItem {
  std::string FieldName;
  std::unique_ptr<TTesExpression> Value;
};

class TTesSQLUpdate : public TTesSQLCommand {
 public:
  TTesSQLCommandKind Kind() const override { return TTesSQLCommandKind::Update; }
  void Parse(TTesSQLParser& parser) override;
  std::unique_ptr<TTesSQLCommand> Clone(const TTesParamValues& values) const override;

  const TTesSQLTableName& Table() const { return FTable; }
  // field = value pairs; in the row form one pair per field, each value null
  // when a query gives the row.
  const std::vector<TTesSQLSetItem>& SetItems() const { return FSetItems; }
  bool RowForm() const { return FRowForm; }
  TTesSQLUnion* RowQuery() const { return FRowQuery.get(); }
  TTesExpression* Where() const { return FWhere.get(); }
  const std::vector<TTesToken>& SelectTokens() const { return FSelectTokens; }

 private:
  TTesSQLTableName FTable;
  std::vector<TTesSQLSetItem> FSetItems;
  bool FRowForm = false;
  std::unique_ptr<TTesSQLUnion> FRowQuery;
  std::unique_ptr<TTesExpression> FWhere;
  std::vector<TTesToken> FSelectTokens;
};

class TTesSQLDelete : public TTesSQLCommand {
 public:
  TTesSQLCommandKind Kind() const override { return TTesSQLCommandKind::Delete; }
  void Parse(TTesSQLParser& parser) override;
  std::unique_ptr<TTesSQLCommand> Clone(const TTesParamValues& values) const override;

  const TTesSQLTableName& Table() const { return FTable; }
  TTesExpression* Where() const { return FWhere.get(); }
  const std::vector<TTesToken>& SelectTokens() const { return FSelectTokens; }

 private:
  TTesSQLTableName FTable;
  std::unique_ptr<TTesExpression> FWhere;
  std::vector<TTesToken> FSelectTokens;
};

}  // namespace engine
