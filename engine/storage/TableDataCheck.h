// Checks of one table's stored structures, for the table data and for the shell.
//
// What is checked: every record page the record page index lists holds as many
// used slots as its entry says, and the sum of the entries is the record count
// of the state file; every index tree is sound and holds exactly one entry per
// record (no record missing, none named twice or naming a slot not in use); the
// entry of each record carries that record's key (the record's own values find
// it); no two records share the key of a unique or primary index (rows with a
// NULL in a unique key excepted), and no primary key holds a NULL. Each problem
// names the table, the index and the row (page and slot, and the key's fields
// with their values); at most ten of one kind are listed per index, the rest
// counted.
//
// The stored form is read without a database data object: from the table list
// entry (metadata, state and locks pages) over any page manager, in the system
// session, which the caller rolls back or commits as it likes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/DiskRecordManager.h"
#include "engine/storage/RecordPageIndex.h"
#include "engine/storage/SystemFiles.h"
#include "engine/storage/TableDataIndexes.h"
#include "engine/storage/TableMetadata.h"
#include "engine/storage/TableState.h"

namespace engine {

// reached, when given, receives the record pages and the index trees' pages.
std::vector<std::string> CheckTableParts(int32_t session, const std::string& tableName, TTesDiskRecordManager& records,
                                         TTesRecordPageIndex& pageIndex, TTesTableIndexes& indexes,
                                         std::vector<int32_t>* reached = nullptr);

// The BLOB values the records name against the BLOB pages and the BLOB page
// index (BlobPages.h); reached, when given, receives their pages.
std::vector<std::string> CheckTableBlobs(int32_t session, const std::string& tableName, TTesDiskRecordManager& records,
                                         TTesPageManager& pages, int32_t blobIndexRoot,
                                         std::vector<int32_t>* reached = nullptr);

// The metadata file of a stored table; its state file for that metadata.
std::unique_ptr<TTesTableMetadata> ReadStoredMetadata(TTesPageManager& pages, const TTesTableEntry& entry);
TTesTableState ReadStoredState(TTesPageManager& pages, const TTesTableEntry& entry, const TTesTableMetadata& metadata);
// The checks above over the stored table; a table whose files cannot be read is
// one problem naming the failure. reached, when given, receives every page the
// table owns: its files, record pages, record page index, index trees and BLOB
// pages.
std::vector<std::string> CheckStoredTable(TTesPageManager& pages, const TTesTableEntry& entry,
                                          std::vector<int32_t>* reached = nullptr);

// The zlib step of metadata files.
TTesContentCompressor MetadataFileCompressor();

}  // namespace engine
