// Parsed table and index DDL: CREATE, DROP, TRUNCATE, ALTER and RENAME TABLE,
// CREATE and DROP INDEX.
//
// Column definitions keep what the statement says (type, size, options, the
// auto-increment settings); execution turns them into field, index and
// constraint definitions of the table's metadata. Keys declared in a table get
// generated names, "C_PK_<n>" for primary keys and "C_Unique_<n>" for unique
// ones, numbered from 1 in the order of the statement; execution names an
// unnamed key's index with it, while the key's constraint is named by the table
// metadata ("C_PK$col...", "C_Unique$col...").
//
// Invariants after Parse: every column has a known type; string, byte-string and
// wide types have a size above 0; an index item has at least one column.
//
// Not thread-safe; a command belongs to one processor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/DataTypes.h"
#include "engine/sql/SQLCommand.h"
#include "engine/storage/IndexDef.h"

namespace engine {

struct TTesSQLColumnDef {
  std::string Name;
  TTesAdvancedType Type = atUnknown;
  int32_t Size = 0;
  bool NotNull = false;
  bool HasDefault = false;
  TTesVariant DefaultValue;
  // CURRENT_TIMESTAMP, CURRENT_TIME, CURRENT_DATE, NOW or SYSDATE: a default
  // taken when the record is inserted; kwNone for a constant default.
  uint16_t DefaultFunction = kwNone;
  bool HasMinValue = false;  // MINVALUE value; NOMINVALUE clears it
  TTesVariant MinValue;
  bool HasMaxValue = false;
  TTesVariant MaxValue;
  bool PrimaryKey = false;
  bool Unique = false;
  int32_t BlobBlockSize = -1;  // -1: the table's default
  std::string BlobCompressionAlgorithm;
  int32_t BlobCompressionMode = -1;
  // auto-increment settings; absent ones keep the engine's defaults
  std::optional<int64_t> Increment;
  std::optional<int64_t> InitialValue;
  std::optional<int64_t> AutoIncMinValue;  // NOMINVALUE: no lower bound
  bool NoAutoIncMinValue = false;
  std::optional<int64_t> AutoIncMaxValue;
  bool NoAutoIncMaxValue = false;
  std::optional<bool> Cycled;
  TTesAdvancedType AutoIncWidth = atUnknown;  // the integer type of AUTOINC(SMALLINT)
  int32_t Line = 0;
  int32_t Column = 0;
};

struct TTesSQLIndexItem {
  std::string Name;            // the index's name; empty for an unnamed key
  std::string ConstraintName;  // keys only: the generated name above
  bool Primary = false;
  bool Unique = false;
  std::vector<TTesIndexColumn> Columns;
};

class TTesDDLTableManipulation : public TTesSQLCommand {
 public:
  const TTesSQLTableName& Table() const { return FTable; }
  const std::vector<TTesSQLColumnDef>& Columns() const { return FColumns; }
  const std::vector<TTesSQLIndexItem>& Indexes() const { return FIndexes; }

  // name type [options], the current token on the name.
  static TTesSQLColumnDef ParseColumnDefinition(TTesSQLParser& parser);
  // "(" column [ASC | DESC] [CASE | NOCASE], ... ")"
  static std::vector<TTesIndexColumn> ParseIndexColumns(TTesSQLParser& parser, const TTesNativeError& openError);

 protected:
  void ParseTable(TTesSQLParser& parser, bool withPassword);

  TTesSQLTableName FTable;
  std::vector<TTesSQLColumnDef> FColumns;
  std::vector<TTesSQLIndexItem> FIndexes;
};

class TTesDDLCreateTable : public TTesDDLTableManipulation {
 public:
  TTesSQLCommandKind Kind() const override { return TTesSQLCommandKind::CreateTable; }
  void Parse(TTesSQLParser& parser) override;
  bool IfNotExists() const { return FIfNotExists; }

 private:
  void AddKey(bool primary, std::string name, std::vector<TTesIndexColumn> columns);

  bool FIfNotExists = false;
  int FPrimaryKeys = 0;
  int FUniqueKeys = 0;
};

class TTesDDLDropTable : public TTesDDLTableManipulation {
 public:
  TTesSQLCommandKind Kind() const override { return TTesSQLCommandKind::DropTable; }
  void Parse(TTesSQLParser& parser) override;
  bool IfExists() const { return FIfExists; }

 private:
  bool FIfExists = false;
};

class TTesDDLTruncateTable : public TTesDDLTableManipulation {
 public:
  TTesSQLCommandKind Kind() const override { return TTesSQLCommandKind::TruncateTable; }
  void Parse(TTesSQLParser& parser) override;
};

enum class TTesAlterAction { Add, Drop, Modify, Rename };

struct TTesSQLAlterItem {
  TTesAlterAction Action = TTesAlterAction::Add;
  bool IfNotExists = false;
  TTesSQLColumnDef Definition;  // ADD and MODIFY
  std::string Name;             // DROP, and RENAME's old name
  std::string NewName;          // RENAME
};

class TTesDDLAlterTable : public TTesDDLTableManipulation {
 public:
  TTesSQLCommandKind Kind() const override { return TTesSQLCommandKind::AlterTable; }
  void Parse(TTesSQLParser& parser) override;
  const std::vector<TTesSQLAlterItem>& Items() const { return FItems; }

 protected:
  std::vector<TTesSQLAlterItem> FItems;
};

class TTesDDLRenameTable : public TTesDDLAlterTable {
 public:
  TTesSQLCommandKind Kind() const override { return TTesSQLCommandKind::RenameTable; }
  void Parse(TTesSQLParser& parser) override;
  const std::string& NewName() const { return FNewName; }

 private:
  std::string FNewName;
};

class TTesDDLCreateIndex : public TTesSQLCommand {
 public:
  TTesSQLCommandKind Kind() const override { return TTesSQLCommandKind::CreateIndex; }
  void Parse(TTesSQLParser& parser) override;
  const TTesSQLTableName& Table() const { return FTable; }
  const TTesSQLIndexItem& Index() const { return FIndex; }

 private:
  TTesSQLTableName FTable;
  TTesSQLIndexItem FIndex;
};

class TTesDDLDropIndex : public TTesSQLCommand {
 public:
  TTesSQLCommandKind Kind() const override { return TTesSQLCommandKind::DropIndex; }
  void Parse(TTesSQLParser& parser) override;
  const std::string& TableName() const { return FTableName; }
  const std::string& IndexName() const { return FIndexName; }

 private:
  std::string FTableName;
  std::string FIndexName;
};

}  // namespace engine
