/*
 * Compares three views of a table's rows, the records a walk finds, the counts in the record page
 * index and the entries of the index trees, and returns disagreements as text. CheckStoredTable
 * builds the objects for this from a table list entry: metadata first, since decoding the state
 * file and building the layout depend on it, then page index, record manager and indexes. It hands
 * them to CheckTableParts, which also works on objects a caller already has. Page numbers from the
 * steps are appended to one shared list when the caller passes it.
 */
#include "engine/storage/TableDataCheck.h"

#include <algorithm>
#include <exception>

#include "engine/storage/BTreePageIndex.h"
#include "engine/storage/Compression.h"
#include "engine/storage/DiskPageManager.h"
#include "engine/storage/InternalFile.h"
#include "engine/storage/PageHeader.h"
#include "engine/storage/RecordLayout.h"
#include "engine/storage/RecordPage.h"
#include "engine/storage/TableLatch.h"
#include "platform/core/Format.h"

namespace engine {

// Neither lambda captures anything, so the returned compressor stays usable after this call. The
// cast is there because level arrives as an int and CompressBuffer is given a byte.
TTesContentCompressor MetadataFileCompressor() {
  TTesContentCompressor compressor;
  compressor.Compress = [](uint8_t algorithm, int level, const uint8_t* data, size_t count,
                           std::vector<uint8_t>& out) {
    return CompressBuffer(algorithm, static_cast<uint8_t>(level), data, count, out);
  };
  compressor.Decompress = [](uint8_t algorithm, const uint8_t* data, size_t count, size_t uncompressed,
                             std::vector<uint8_t>& out) {
    return DecompressBuffer(algorithm, data, count, uncompressed, out);
  };
  return compressor;
}

std::vector<std::string> CheckTableParts(int32_t session, const std::string& tableName, TTesDiskRecordManager& records,
                                         TTesRecordPageIndex& pageIndex, TTesTableIndexes& indexes,
                                         std::vector<int32_t>* reached) {
  std::vector<std::string> problems;
  std::vector<TTesRecordID> found;
  TTesNavigateRequest request;
  request.Direction = TTesNavigateDirection::First;
  // One request object serves the whole walk, so the RecordID left by one call is still in it when
  // Next is asked. Any result but nrFound ends the walk; a walk that stops early shows up as a
  // count mismatch below.
  while (records.NavigateRecord(session, request) == nrFound) {
    found.push_back(request.RecordID);
    request.Direction = TTesNavigateDirection::Next;
  }
  int64_t indexSum = 0;
  for (int32_t pageNo = pageIndex.FirstPage(session); pageNo != -1; pageNo = pageIndex.NextPage(session, pageNo)) {
    const int32_t listed = pageIndex.PageCount(session, pageNo);
    indexSum += listed;
    if (reached) reached->push_back(pageNo);
    // Counts by scanning the full walk again for each listed page. With records found on pages 7,
    // 7 and 9 and an entry of 3 for page 7, onPage is 2 and the page is reported.
    const auto onPage =
        std::count_if(found.begin(), found.end(), [&](const TTesRecordID& id) { return id.PageNo == pageNo; });
    if (onPage != listed) {
      problems.push_back(platform::Format("table %s: record page %d holds %d records, its index entry says %d",
                                          {tableName, pageNo, static_cast<int64_t>(onPage), listed}));
    }
  }
  const int64_t walked = static_cast<int64_t>(found.size());
  // Records on a page the index does not list are missed by the loop above but still count in
  // walked. Two comparisons cover three figures: 5 walked, 5 in the index and 6 in the state file
  // fails the second.
  if (walked != indexSum || walked != records.RecordCount()) {
    problems.push_back(platform::Format("table %s: %d records found, record page index counts %d, state file %d",
                                        {tableName, walked, indexSum, records.RecordCount()}));
  }
  // Index order differs from walk order, so both lists are sorted by record id before they are
  // compared. Comparing contents and not just sizes matters: entries for slots 0 and 0 against
  // records in slots 0 and 1 have equal counts but still differ.
  std::sort(found.begin(), found.end());
  for (size_t i = 0; i < indexes.Count(); ++i) {
    for (const std::string& problem : indexes.CheckIntegrity(session, i, reached)) {
      problems.push_back(platform::Format("table %s, index %s: %s", {tableName, indexes.Name(i), problem}));
    }
    std::vector<TTesRecordID> indexed;
    for (const TTesRowRef& row : indexes.Rows(session, i)) indexed.push_back(TTesRecordID{row.PageNo, row.Slot});
    std::sort(indexed.begin(), indexed.end());
    if (indexed != found) {
      problems.push_back(platform::Format("table %s, index %s: %d entries for %d records, or entries naming no record",
                                          {tableName, indexes.Name(i), static_cast<int64_t>(indexed.size()), walked}));
    }
  }
  return problems;
}

// Name and id come from the table list entry, the rest from the stream. The file needs the
// compressor to unpack its content; the state file is opened without one.
std::unique_ptr<TTesTableMetadata> ReadStoredMetadata(TTesPageManager& pages, const TTesTableEntry& entry) {
  TTesInternalDBTransactedAccessFile file(pages, ptTableMetaData, MetadataFileCompressor());
  file.OpenInternalFile(entry.MetadataPage);
  const std::vector<uint8_t> stream = file.ReadAll(kTesSystemSession, false);
  auto metadata = std::make_unique<TTesTableMetadata>(entry.Name, entry.TableId);
  metadata->ReadMetadata(stream.data(), stream.size());
  return metadata;
}

// The metadata must be that of the same entry, because its field count tells Decode how to read
// the bytes.
TTesTableState ReadStoredState(TTesPageManager& pages, const TTesTableEntry& entry, const TTesTableMetadata& metadata) {
  TTesInternalDBTransactedAccessFile file(pages, ptTableMostUpdated);
  file.OpenInternalFile(entry.StatePage);
  const std::vector<uint8_t> bytes = file.ReadAll(kTesSystemSession, false);
  return TTesTableState::Decode(bytes.data(), bytes.size(), metadata.FieldDefs().Count());
}

// An exception from any step replaces the problems gathered so far with one message, while page
// numbers already appended to reached stay there.
std::vector<std::string> CheckStoredTable(TTesPageManager& pages, const TTesTableEntry& entry,
                                          std::vector<int32_t>* reached) {
  try {
    if (reached) {
      for (auto [pageNo, type] : {std::pair{entry.MetadataPage, ptTableMetaData}, {entry.StatePage, ptTableMostUpdated}}) {
        TTesInternalDBTransactedAccessFile file(pages, type);
        file.OpenInternalFile(pageNo);
        for (int32_t chained : file.ChainPages(kTesSystemSession, 1u << 20)) reached->push_back(chained);
      }
      // The locks file is opened through the disk page manager. Over another kind of manager the
      // cast gives null and its pages are left out of reached.
      if (auto* disk = dynamic_cast<TTesDiskPageManager*>(&pages)) {
        TTesInternalDBDirectAccessFile locks(*disk, ptTableLocks);
        locks.OpenInternalFile(entry.LocksPage);
        for (int32_t chained : locks.Chain()) reached->push_back(chained);
      }
    }
    std::unique_ptr<TTesTableMetadata> metadata = ReadStoredMetadata(pages, entry);
    const TTesTableState state = ReadStoredState(pages, entry, *metadata);
    std::vector<TTesFieldShape> shapes;
    for (int i = 0; i < metadata->FieldDefs().Count(); ++i) {
      shapes.push_back({metadata->FieldDefs()[i].BaseType(), metadata->FieldDefs()[i].DeclaredSize()});
    }
    const TTesRecordLayout layout(shapes);
    const int32_t dataSize = static_cast<int32_t>(pages.PageSize()) - TTesPageHeader::kSize;
    TTesBTreeRecordPageIndex tree(pages, TTesRecordPage::RecordsPerPage(dataSize, layout.DiskRecordSize()),
                                  metadata->RecordPageIndexRoot());
    TTesRecordPageTree pageIndex(tree);
    // Declared before records, which is constructed with it. Locals are destroyed in reverse
    // order, so the tree, page index and latch outlive the record manager and the indexes.
    TTesTableLatch latch;
    TTesDiskRecordManager records(pages, pageIndex, latch, entry.TableId);
    records.SetLayout(layout);
    records.SetState(state.RecordCount, state.ChangeStamp);
    // The reader captures layout and records by reference, so indexes must not outlive them. BLOB
    // fields keep a default value, which leaves every other value at the position of its field.
    TTesTableIndexes indexes(pages, *metadata, [&](int32_t session, TTesRowRef row, std::vector<TTesVariant>& values) {
      std::vector<uint8_t> buffer(static_cast<size_t>(layout.MemoryRecordSize()));
      records.ReadRecord(session, TTesRecordID{row.PageNo, row.Slot}, buffer.data());
      values.assign(static_cast<size_t>(layout.FieldCount()), TTesVariant());
      for (int32_t f = 0; f < layout.FieldCount(); ++f) {
        if (!layout.Field(f).IsBlob()) values[static_cast<size_t>(f)] = layout.FieldValue(buffer.data(), f);
      }
    });
    std::vector<std::string> problems = CheckTableParts(kTesSystemSession, entry.Name, records, pageIndex, indexes, reached);
    // Checked here because CheckTableParts sees the page index through its interface, without the
    // tree beneath it.
    for (const std::string& problem : tree.CheckIntegrity(kTesSystemSession, reached)) {
      problems.push_back(platform::Format("table %s, record page index: %s", {entry.Name, problem}));
    }
    return problems;
  } catch (const std::exception& e) {
    return {platform::Format("table %s cannot be read: %s", {entry.Name, std::string(e.what())})};
  }
}

}  // namespace engine
