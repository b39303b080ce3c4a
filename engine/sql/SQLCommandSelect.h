// Parsed queries: SELECT blocks, query expressions joined by set operators, and
// the table references of FROM.
//
// TTesSQLUnion is what a query statement, a derived table, a subquery and the
// source of INSERT ... SELECT parse into: a tree of query nodes whose leaves are
// SELECT blocks. An ORDER BY and an INTO belong to the whole expression
// (TTesSQLCursorCommand); the ORDER BY of a right-most block is moved up when
// the expression has none of its own.
//
// Invariants after Parse: a set-operation node has both sides; a join has both
// sides and at most one of ON and USING; a select item is either "all fields"
// (of every table, or of its qualifier) or holds an expression; TOP count and
// first row are -1 when absent; sort specifications carry a name or a
// column number from 1, never both.
//
// Not thread-safe; the tree belongs to its command.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/SQLCommand.h"

namespace engine {

class TTesSQLUnion;

enum class TTesSetQuantifier { None, All, Distinct };

struct TTesSQLSelectItem {
  std::unique_ptr<TTesExpression> Expression;  // null for "all fields"
  std::string TableName;                       // qualifier of a plain field or of table.*
  std::string FieldName;                       // a plain field's name
  bool AllFields = false;
  bool IsExpression = false;  // anything but a plain field, or a repeated one
  std::string Alias;          // as written, or generated for a repeated field
  int32_t Line = 0;
  int32_t Column = 0;
};

struct TTesSQLIntoTarget {
  bool Present = false;
  bool InMemory = false;
  bool Immediate = false;
  std::string DatabaseFile;
  std::string TableName;
};

struct TTesSQLSortSpec {
  std::string TableName;
  std::string Name;
  int32_t ColumnNumber = -1;  // 1-based position in the select list, or -1 for a name
  bool Descending = false;
  int32_t Line = 0;
  int32_t Column = 0;
};

struct TTesSQLFieldRef {
  std::string TableName;
  std::string FieldName;
};

enum class TTesJoinKind : int { Cross = 0, Inner = 1, Left = 2, Right = 3, Full = 4 };

struct TTesSQLTableRef {
  enum class TRefKind { Table, Derived, Join };
  TRefKind RefKind = TRefKind::Table;
  TTesSQLTableName Table;               // Table; its Alias also names a Derived ref
  std::unique_ptr<TTesSQLUnion> Query;  // Derived
  TTesJoinKind JoinKind = TTesJoinKind::Cross;
  bool Natural = false;
  std::unique_ptr<TTesSQLTableRef> Left;
  std::unique_ptr<TTesSQLTableRef> Right;
  std::unique_ptr<TTesExpression> On;
  std::vector<std::string> Using;
};

class TTesSQLCursorCommand : public TTesSQLCommand {
 public:
  TTesSQLCommandKind Kind() const override { return TTesSQLCommandKind::Select; }
  std::vector<TTesSQLSortSpec>& OrderBy() { return FOrderBy; }
  const std::vector<TTesSQLSortSpec>& OrderBy() const { return FOrderBy; }
  TTesSQLIntoTarget& Into() { return FInto; }
  const TTesSQLIntoTarget& Into() const { return FInto; }

  // ORDER BY's own clause (the keyword already current).
  static std::vector<TTesSQLSortSpec> ParseOrderBy(TTesSQLParser& parser);

 protected:
  void CopyCursorPart(TTesSQLCursorCommand& copy) const;

  std::vector<TTesSQLSortSpec> FOrderBy;
  TTesSQLIntoTarget FInto;
};

class TTesSQLSelect : public TTesSQLCursorCommand {
 public:
  // From SELECT up to, not including, ORDER BY or a set operator.
  void Parse(TTesSQLParser& parser) override;
  std::unique_ptr<TTesSQLCommand> Clone(const TTesParamValues& values) const override { return CloneSelect(values); }
  std::unique_ptr<TTesSQLSelect> CloneSelect(const TTesParamValues& values) const;

  TTesSetQuantifier Quantifier() const { return FQuantifier; }
  int64_t TopCount() const { return FTopCount; }
  int64_t FirstRow() const { return FFirstRow; }
  // "SELECT *": every field of every table.
  bool SelectAll() const { return FSelectAll; }
  const std::vector<TTesSQLSelectItem>& Items() const { return FItems; }
  const std::vector<std::unique_ptr<TTesSQLTableRef>>& Tables() const { return FTables; }
  TTesExpression* Where() const { return FWhere.get(); }
  const std::vector<TTesSQLFieldRef>& GroupBy() const { return FGroupBy; }
  TTesExpression* Having() const { return FHaving.get(); }

 private:
  void ParseSelectList(TTesSQLParser& parser);
  void NameRepeatedFields();
  void ParseInto(TTesSQLParser& parser);

  TTesSetQuantifier FQuantifier = TTesSetQuantifier::None;
  int64_t FTopCount = -1;
  int64_t FFirstRow = -1;
  bool FSelectAll = false;
  std::vector<TTesSQLSelectItem> FItems;
  std::vector<std::unique_ptr<TTesSQLTableRef>> FTables;
  std::unique_ptr<TTesExpression> FWhere;
  std::vector<TTesSQLFieldRef> FGroupBy;
  std::unique_ptr<TTesExpression> FHaving;
};

enum class TTesSetOperation : int { None = 0, Union = 1, Except = 2, Intersect = 3 };

struct TTesSQLQueryNode {
  std::unique_ptr<TTesSQLSelect> Select;  // a leaf
  TTesSetOperation Operation = TTesSetOperation::None;
  bool All = false;
  bool Corresponding = false;
  std::vector<std::string> CorrespondingBy;
  std::unique_ptr<TTesSQLQueryNode> Left;
  std::unique_ptr<TTesSQLQueryNode> Right;
};

class TTesSQLUnion : public TTesSQLCursorCommand {
 public:
  // A whole query expression with its ORDER BY; stops at the first token that
  // cannot continue it (the processor or the enclosing parse checks what is left).
  void Parse(TTesSQLParser& parser) override;
  std::unique_ptr<TTesSQLCommand> Clone(const TTesParamValues& values) const override { return CloneQuery(values); }
  std::unique_ptr<TTesSQLUnion> CloneQuery(const TTesParamValues& values) const;

  const TTesSQLQueryNode& Root() const { return *FRoot; }
  // The single SELECT block, or null when set operators join several.
  TTesSQLSelect* SingleSelect() const { return FRoot->Select.get(); }

 private:
  std::unique_ptr<TTesSQLQueryNode> FRoot;
};

// A table reference as parsed, for another run (TTesSQLCommand::Clone).
std::unique_ptr<TTesSQLTableRef> TesCloneTableReference(const TTesSQLTableRef& ref, const TTesParamValues& values);

// FROM's table references, exposed for the statements that share the syntax.
std::unique_ptr<TTesSQLTableRef> TesParseTableReference(TTesSQLParser& parser, const TTesNativeError& nameError);

}  // namespace engine
