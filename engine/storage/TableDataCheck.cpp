/*
 * Checks one table's stored structures against each other and returns the problems found as lines
 * of text. CheckStoredTable rebuilds the working objects (layout, record page index, record
 * manager, index trees) from the pages a table list entry names, then runs CheckTableParts, the
 * record page index's own check and CheckTableBlobs over them. CheckTableParts walks the records
 * once and keeps their values in memory, so page counts and index entries are compared with the
 * same rows. Pages met on the way are appended to the optional reached vector, which the steps
 * share.
 */
#include "engine/storage/TableDataCheck.h"

#include <algorithm>
#include <exception>
#include <map>
#include <unordered_map>

#include "engine/storage/BTreePageIndex.h"
#include "engine/storage/BTreeRecordIndex.h"
#include "engine/storage/Compression.h"
#include "engine/storage/DiskPageManager.h"
#include "engine/storage/InternalFile.h"
#include "engine/storage/PageHeader.h"
#include "engine/storage/RecordLayout.h"
#include "engine/storage/RecordPage.h"
#include "engine/storage/TableLatch.h"
#include "engine/storage/blobs/BlobPages.h"
#include "platform/core/Format.h"

namespace engine {

// Both callbacks capture nothing, so the returned compressor can be copied and kept for any length
// of time. The level arrives as an int and is narrowed to one byte for CompressBuffer.
TTesContentCompressor MetadataFileCompressor() {
  TTesContentCompressor compressor;
  compressor.Compress = [](uint8_t algorithm, int level, const uint8_t* data, size_t count, std::vector<uint8_t>& out) {
    return CompressBuffer(algorithm, static_cast<uint8_t>(level), data, count, out);
  };
  compressor.Decompress = [](uint8_t algorithm, const uint8_t* data, size_t count, size_t uncompressed,
                             std::vector<uint8_t>& out) {
    return DecompressBuffer(algorithm, data, count, uncompressed, out);
  };
  return compressor;
}

namespace {

// At most this many problems of one kind are listed per index; the rest are counted.
constexpr size_t kMostListed = 10;

std::string RowText(const TTesRecordID& id) {
  return platform::Format("row (page %d, slot %d)", {static_cast<int64_t>(id.PageNo), static_cast<int64_t>(id.Slot)});
}

// A record as the index checks see it: where it is and its field values.
struct TCheckedRow {
  TTesRecordID Id;
  // Indexed by field number, with a slot for BLOB fields too, so a key column's FieldNo can be
  // used directly. BLOB slots keep a default-constructed variant.
  TTesRecordValues Values;
};

// The index's fields of a row, as "name=value, ...".
std::string KeyText(TTesBTreeRecordIndex& index, const TTesRecordValues& values) {
  std::string text;
  // Field numbers come from the resolved key, names from the definition; the two lists are paired
  // by position. A key column beyond the end of the definition is shown as "?".
  const auto& columns = index.RecordKeyRef().Columns();
  const auto& definition = index.Definition().Columns;
  for (size_t c = 0; c < columns.size(); ++c) {
    const TTesVariant& value = values[static_cast<size_t>(columns[c].FieldNo)];
    if (!text.empty()) text += ", ";
    text += (c < definition.size() ? definition[c].FieldName : std::string("?")) + "=" +
            (value.IsNull() ? std::string("NULL") : value.AsString());
  }
  return text;
}

// Collects the problems of one index and limits how many of a kind are written out. It holds a
// reference to the caller's vector, which must outlive it, and writes the leftover counts when it
// is destroyed.
class TProblemList {
 public:
  TProblemList(std::vector<std::string>& problems, std::string prefix)
      : FProblems(problems), FPrefix(std::move(prefix)) {}
  // kind: a short tag that counts the problems of one kind apart.
  void Add(const std::string& kind, const std::string& text) {
    // A new kind starts at zero through operator[]. The count goes on past the limit: after 13
    // calls of one kind, ten lines are listed and the destructor adds "3 more of the same".
    size_t& count = FCounts[kind];
    if (++count <= kMostListed) FProblems.push_back(FPrefix + text);
  }
  // Runs at whichever return ends the check, so an early exit still reports its leftovers. The
  // summary lines follow the listed ones, in the alphabetical order of the kinds.
  ~TProblemList() {
    for (const auto& [kind, count] : FCounts) {
      if (count > kMostListed) {
        FProblems.push_back(
            FPrefix + platform::Format("%d more of the same (%s)", {static_cast<int64_t>(count - kMostListed), kind}));
      }
    }
  }

 private:
  std::vector<std::string>& FProblems;
  std::string FPrefix;
  std::map<std::string, size_t> FCounts;
};

// Every entry of the index against the records, both ways: each record has
// exactly one entry, and that entry carries the record's key (found again by
// the record's own values); each entry names a record; no two records share
// the key of a unique index, and no record of a primary key has a NULL in it.
// The lookups need a sound tree: one out of order would fail them for the wrong
// reason.
void CheckIndexAgainstRecords(int32_t session, const std::string& tableName, TTesTableIndexes& indexes, size_t i,
                              const std::vector<TCheckedRow>& rows, bool treeSound,
                              std::vector<std::string>& problems) {
  // The index is found by name here but its entries are read by position below; both mean the same
  // index as long as the names are distinct.
  TTesBTreeRecordIndex* index = indexes.Find(indexes.Name(i));
  if (index == nullptr) return;
  TProblemList list(problems, platform::Format("table %s, index %s: ", {tableName, indexes.Name(i)}));
  // The pointers lead into rows, which must not grow or move while this map is in use.
  std::map<TTesRecordID, const TCheckedRow*> byId;
  for (const TCheckedRow& row : rows) byId[row.Id] = &row;
  std::map<TTesRecordID, int> entries;
  for (const TTesRowRef& ref : indexes.Rows(session, i)) {
    const TTesRecordID id{ref.PageNo, ref.Slot};
    // Testing for exactly 2 reports a row once however often it is named: with three entries the
    // count goes 1, 2, 3 and one problem is added. The counts also tell the next loop which rows
    // have an entry.
    if (++entries[id] == 2) list.Add("rows named twice", "two entries name " + RowText(id));
    if (byId.count(id) == 0)
      list.Add("entries naming no record", "an entry names " + RowText(id) + ", which holds no record");
  }
  for (const TCheckedRow& row : rows) {
    // A row without an entry is reported once; looking up its key as well would fail for the same
    // reason and name it a second time.
    if (entries.count(row.Id) == 0) {
      list.Add("records without an entry", RowText(row.Id) + " (" + KeyText(*index, row.Values) + ") has no entry");
      continue;
    }
    if (!treeSound) continue;
    TTesKeyPath path;
    // The walk above has already seen an entry for this row, so a failed lookup by the row's
    // values and ID means that the entry sits under a different key.
    if (index->FindEntry(session, row.Values, row.Id, path) != TTesSearchResult::Found) {
      list.Add("entries with another key",
               "the entry of " + RowText(row.Id) + " does not carry its key (" + KeyText(*index, row.Values) + ")");
    }
  }
  const TTesIndexDefinition& definition = index->Definition();
  // What follows compares rows with rows, not with the tree. An ordinary index allows equal keys
  // and NULLs, so it has nothing more to check.
  if (!treeSound || (!definition.Unique && !definition.Primary)) return;
  const TTesRecordKeyRef& key = index->RecordKeyRef();
  std::vector<const TCheckedRow*> keyed;
  for (const TCheckedRow& row : rows) {
    bool anyNull = false;
    for (const auto& column : key.Columns())
      anyNull = anyNull || row.Values[static_cast<size_t>(column.FieldNo)].IsNull();
    if (anyNull && definition.Primary) {
      list.Add("NULL in a primary key",
               RowText(row.Id) + " has NULL in the primary key (" + KeyText(*index, row.Values) + ")");
    }
    // A unique index lets any number of rows leave a field of it NULL.
    if (!anyNull) keyed.push_back(&row);
  }
  // Sorting by the index's own key comparison brings rows with equal keys next to each other,
  // which saves comparing each pair of rows. The stable sort keeps such rows in the order of the
  // record walk, so the messages come out the same on each run.
  std::stable_sort(keyed.begin(), keyed.end(), [&](const TCheckedRow* a, const TCheckedRow* b) {
    return key.CompareRecords(a->Values, b->Values) < 0;
  });
  // Neighbours are compared, so three rows A, B and C with one key give two problems, A with B and
  // B with C. Starting at 1 leaves lists of no rows or one row alone.
  for (size_t k = 1; k < keyed.size(); ++k) {
    if (key.CompareRecords(keyed[k - 1]->Values, keyed[k]->Values) != 0) continue;
    list.Add("shared keys", RowText(keyed[k - 1]->Id) + " and " + RowText(keyed[k]->Id) + " share the key (" +
                                KeyText(*index, keyed[k]->Values) + ") of a unique index");
  }
}

}  // namespace

// The order matters: the rows are loaded first, since both the page counts and the index checks
// compare against them, and each index has its tree checked before its entries.
std::vector<std::string> CheckTableParts(int32_t session, const std::string& tableName, TTesDiskRecordManager& records,
                                         TTesRecordPageIndex& pageIndex, TTesTableIndexes& indexes,
                                         std::vector<int32_t>* reached) {
  std::vector<std::string> problems;
  std::vector<TCheckedRow> rows;
  const TTesRecordLayout& layout = records.Layout();
  // One record's memory form, overwritten by each NavigateRecord call; the field values are
  // therefore taken out before the next step.
  std::vector<uint8_t> buffer(static_cast<size_t>(layout.MemoryRecordSize()));
  TTesNavigateRequest request;
  request.Direction = TTesNavigateDirection::First;
  request.Buffer = buffer.data();
  // The same request is passed again each time, so it carries the position from one record to the
  // next. Any result other than nrFound ends the walk, and an empty table leaves rows empty.
  while (records.NavigateRecord(session, request) == nrFound) {
    TCheckedRow row{request.RecordID, TTesRecordValues(static_cast<size_t>(layout.FieldCount()))};
    for (int32_t f = 0; f < layout.FieldCount(); ++f) {
      // BLOB fields are skipped here; CheckTableBlobs looks at their references instead.
      if (!layout.Field(f).IsBlob()) row.Values[static_cast<size_t>(f)] = layout.FieldValue(buffer.data(), f);
    }
    rows.push_back(std::move(row));
    request.Direction = TTesNavigateDirection::Next;
  }
  int64_t indexSum = 0;
  // Counted once: a count per record page over all rows is quadratic in a
  // large table.
  std::unordered_map<int32_t, int64_t> rowsOnPage;
  for (const TCheckedRow& row : rows) ++rowsOnPage[row.Id.PageNo];
  // A page number of -1 ends the list.
  for (int32_t pageNo = pageIndex.FirstPage(session); pageNo != -1; pageNo = pageIndex.NextPage(session, pageNo)) {
    const int32_t listed = pageIndex.PageCount(session, pageNo);
    indexSum += listed;
    if (reached) reached->push_back(pageNo);
    const auto found = rowsOnPage.find(pageNo);
    // A listed page on which the walk met no row is missing from the map and counts as 0, so an
    // index entry of 0 for it is no problem.
    const int64_t onPage = found == rowsOnPage.end() ? 0 : found->second;
    if (onPage != listed) {
      problems.push_back(platform::Format("table %s: record page %d holds %d records, its index entry says %d",
                                          {tableName, pageNo, static_cast<int64_t>(onPage), listed}));
    }
  }
  const int64_t walked = static_cast<int64_t>(rows.size());
  // This is needed besides the page comparison, which cannot see the state file's count. The page
  // comparison is needed too, because errors can cancel out: one page listed with one record too
  // many and another with one too few still give the right sum.
  if (walked != indexSum || walked != records.RecordCount()) {
    problems.push_back(platform::Format("table %s: %d records found, record page index counts %d, state file %d",
                                        {tableName, walked, indexSum, records.RecordCount()}));
  }
  for (size_t i = 0; i < indexes.Count(); ++i) {
    // This runs first because its outcome decides whether lookups by key can be relied on: an
    // empty result is passed on below as a sound tree. It also adds the tree's pages to reached.
    std::vector<std::string> integrity = indexes.CheckIntegrity(session, i, reached);
    for (const std::string& problem : integrity) {
      problems.push_back(platform::Format("table %s, index %s: %s", {tableName, indexes.Name(i), problem}));
    }
    CheckIndexAgainstRecords(session, tableName, indexes, i, rows, integrity.empty(), problems);
  }
  return problems;
}

// Gathers the references held in the records' non-NULL BLOB fields, then leaves the comparison
// with the BLOB pages and their index to TTesBlobPages::Check.
std::vector<std::string> CheckTableBlobs(int32_t session, const std::string& tableName, TTesDiskRecordManager& records,
                                         TTesPageManager& pages, int32_t blobIndexRoot, std::vector<int32_t>* reached) {
  const TTesRecordLayout& layout = records.Layout();
  if (!layout.HasBlobs()) return {};
  // Reported even when the table has no records, since the test looks at the layout and the root
  // alone.
  if (blobIndexRoot == -1) return {"table " + tableName + ": BLOB fields but no BLOB page index"};
  std::vector<TTesBlobReference> references;
  std::vector<uint8_t> buffer(static_cast<size_t>(layout.MemoryRecordSize()));
  TTesNavigateRequest request;
  request.Direction = TTesNavigateDirection::First;
  request.Buffer = buffer.data();
  while (records.NavigateRecord(session, request) == nrFound) {
    for (int32_t f = 0; f < layout.FieldCount(); ++f) {
      // A NULL field has no reference to follow, so it must not reach Decode.
      if (!layout.Field(f).IsBlob() || TTesRecordLayout::IsNull(buffer.data(), f)) continue;
      uint8_t bytes[TTesBlobReference::Size];
      layout.BlobReference(buffer.data(), f, bytes);
      references.push_back(TTesBlobReference::Decode(bytes));
    }
    request.Direction = TTesNavigateDirection::Next;
  }
  // blobs works through both pages and index, so index has to be built before it and stay alive
  // until Check returns.
  TTesBTreeBlobPageIndex index(pages, blobIndexRoot);
  TTesBlobPages blobs(pages, index);
  return blobs.Check(session, tableName, references, reached);
}

// The compressor is needed to unpack the file's content. ReadAll gives the plain stream, from
// which the metadata object, already carrying the entry's name and ID, fills itself.
std::unique_ptr<TTesTableMetadata> ReadStoredMetadata(TTesPageManager& pages, const TTesTableEntry& entry) {
  TTesInternalDBTransactedAccessFile file(pages, ptTableMetaData, MetadataFileCompressor());
  file.OpenInternalFile(entry.MetadataPage);
  const std::vector<uint8_t> stream = file.ReadAll(kTesSystemSession, false);
  auto metadata = std::make_unique<TTesTableMetadata>(entry.Name, entry.TableId);
  metadata->ReadMetadata(stream.data(), stream.size());
  return metadata;
}

// Decoding needs the number of fields, so the metadata must be read first. Unlike the metadata
// file, this one is opened without a compressor.
TTesTableState ReadStoredState(TTesPageManager& pages, const TTesTableEntry& entry, const TTesTableMetadata& metadata) {
  TTesInternalDBTransactedAccessFile file(pages, ptTableMostUpdated);
  file.OpenInternalFile(entry.StatePage);
  const std::vector<uint8_t> bytes = file.ReadAll(kTesSystemSession, false);
  return TTesTableState::Decode(bytes.data(), bytes.size(), metadata.FieldDefs().Count());
}

std::vector<std::string> CheckStoredTable(TTesPageManager& pages, const TTesTableEntry& entry,
                                          std::vector<int32_t>* reached) {
  try {
    // The table's own files are listed before their content is parsed, so reached has their pages
    // even if reading the metadata throws afterwards.
    if (reached) {
      for (auto [pageNo, type] :
           {std::pair{entry.MetadataPage, ptTableMetaData}, {entry.StatePage, ptTableMostUpdated}}) {
        TTesInternalDBTransactedAccessFile file(pages, type);
        file.OpenInternalFile(pageNo);
        for (int32_t chained : file.ChainPages(kTesSystemSession, 1u << 20)) reached->push_back(chained);
      }
      // The locks file is opened through direct access, which takes a disk page manager. Over any
      // other kind of page manager its pages are not added to reached.
      if (auto* disk = dynamic_cast<TTesDiskPageManager*>(&pages)) {
        TTesInternalDBDirectAccessFile locks(*disk, ptTableLocks);
        locks.OpenInternalFile(entry.LocksPage);
        for (int32_t chained : locks.Chain()) reached->push_back(chained);
      }
    }
    std::unique_ptr<TTesTableMetadata> metadata = ReadStoredMetadata(pages, entry);
    const TTesTableState state = ReadStoredState(pages, entry, *metadata);
    // The shapes keep the order of the metadata's fields, so a field number means the same field
    // in the layout, the state and the index keys.
    std::vector<TTesFieldShape> shapes;
    for (int i = 0; i < metadata->FieldDefs().Count(); ++i) {
      shapes.push_back({metadata->FieldDefs()[i].BaseType(), metadata->FieldDefs()[i].DeclaredSize()});
    }
    const TTesRecordLayout layout(shapes);
    // The space left for records once the page header is taken off; together with the record's
    // size on disk it gives how many records a page holds.
    const int32_t dataSize = static_cast<int32_t>(pages.PageSize()) - TTesPageHeader::kSize;
    TTesBTreeRecordPageIndex tree(pages, TTesRecordPage::RecordsPerPage(dataSize, layout.DiskRecordSize()),
                                  metadata->RecordPageIndexRoot());
    // These objects refer to one another: pageIndex to tree, records to pageIndex and latch. Their
    // order of declaration keeps each alive until those built on it are gone.
    TTesRecordPageTree pageIndex(tree);
    TTesTableLatch latch;
    TTesDiskRecordManager records(pages, pageIndex, latch, entry.TableId);
    records.SetLayout(layout);
    // Hands over the state file's record count, the third number in the count comparison of
    // CheckTableParts.
    records.SetState(state.RecordCount, state.ChangeStamp);
    // Lets the index code fetch a row's values by its position, decoded as in the record walk with
    // BLOB fields left at their default. The lambda captures records and layout by reference, so
    // indexes must not outlive them.
    TTesTableIndexes indexes(pages, *metadata, [&](int32_t session, TTesRowRef row, std::vector<TTesVariant>& values) {
      std::vector<uint8_t> buffer(static_cast<size_t>(layout.MemoryRecordSize()));
      records.ReadRecord(session, TTesRecordID{row.PageNo, row.Slot}, buffer.data());
      values.assign(static_cast<size_t>(layout.FieldCount()), TTesVariant());
      for (int32_t f = 0; f < layout.FieldCount(); ++f) {
        if (!layout.Field(f).IsBlob()) values[static_cast<size_t>(f)] = layout.FieldValue(buffer.data(), f);
      }
    });
    std::vector<std::string> problems =
        CheckTableParts(kTesSystemSession, entry.Name, records, pageIndex, indexes, reached);
    // Adds the pages of the record page index itself to reached; CheckTableParts adds the record
    // pages it lists, not the tree's own.
    for (const std::string& problem : tree.CheckIntegrity(kTesSystemSession, reached)) {
      problems.push_back(platform::Format("table %s, record page index: %s", {entry.Name, problem}));
    }
    for (const std::string& problem :
         CheckTableBlobs(kTesSystemSession, entry.Name, records, pages, metadata->BlobPageIndexRoot(), reached)) {
      // Added without a prefix, as CheckTableBlobs was given the table name for its messages.
      problems.push_back(problem);
    }
    return problems;
  } catch (const std::exception& e) {
    // Problems gathered before the exception are dropped and this line is returned alone. Pages
    // already appended to reached stay there, so the list may then be incomplete.
    return {platform::Format("table %s cannot be read: %s", {entry.Name, std::string(e.what())})};
  }
}

}  // namespace engine
