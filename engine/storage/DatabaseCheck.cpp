/*
 * Checks a database file by giving each page an owner and comparing the result with the used bits
 * of the free-space maps. TChecker claims the map pages first, then walks the chains of the system
 * files and table files, and last, on request, the pages of the tables themselves. A page reached
 * twice, linked wrongly or marked free while owned becomes a problem text; a used page without an
 * owner goes to the Leaked list. Many read errors are caught and reported, so one damaged file
 * need not end the check. The order matters, because whoever claims a page first is named as its
 * owner.
 */
#include "engine/storage/DatabaseCheck.h"

#include <cctype>
#include <exception>
#include <map>
#include <set>

#include "engine/storage/DatabaseFreeSpaceManager.h"
#include "engine/storage/DiskPageManager.h"
#include "engine/storage/InternalFile.h"
#include "engine/storage/PageHeader.h"
#include "engine/storage/SystemFiles.h"
#include "engine/storage/TableDataCheck.h"
#include "platform/core/CaseMapping.h"

namespace engine {

namespace {

// Holds the state of one check; the constructor fixes the page range and Run fills the report, so
// an object serves for one Run.
class TChecker {
 public:
  explicit TChecker(TTesDiskPageManager& pages) : FPages(pages) {
    // The check reads the maps and page headers from the file: pages taken in
    // memory only go there first.
    if (FPages.FreeSpace().HasDeferredWrites() && FPages.File().CanWrite()) {
      TTesFileAccess write(FPages, TTesAccessKind::FileWrite);
      FPages.FreeSpace().WriteDeferred();
    }
    // Set in the body and not in an initializer, because PagesToCheck may add a problem to
    // FReport, which is declared last and so constructed last. A negative count becomes an empty
    // owner table below.
    FTotal = PagesToCheck();
    FOwner.resize(static_cast<size_t>(std::max(FTotal, 0)));
  }

  TTesCheckReport Run(bool tables) {
    // Map pages are claimed before any chain is walked, so a chain that runs into one is reported
    // as a clash. A map page of the wrong type is claimed as well.
    for (int32_t pageNo = 0; pageNo < FTotal; ++pageNo) {
      if (!FPages.FreeSpace().IsMapPage(pageNo)) continue;
      uint16_t type = HeaderType(pageNo);
      if (type != ptPFS && type != ptEAM) {
        Problem("page " + std::to_string(pageNo) + " should be a free-space map page but is " + TypeText(type));
      }
      FOwner[static_cast<size_t>(pageNo)] = "free-space maps";
    }
    CheckSystemFiles();
    // Tables are only walked in a file whose system files are sound.
    if (tables && FReport.Problems.empty()) CheckTables();
    for (int32_t pageNo = 0; pageNo < FTotal; ++pageNo) {
      bool used = false;
      try {
        used = FPages.FreeSpace().IsPageUsed(pageNo);
      } catch (const std::exception& e) {
        Problem(std::string("free-space map of page ") + std::to_string(pageNo) + ": " + e.what());
        // Its state is unknown, so the page counts neither as reached nor as leaked.
        continue;
      }
      const std::string& owner = FOwner[static_cast<size_t>(pageNo)];
      if (!owner.empty()) ++FReport.PagesReached;
      // Map pages are left out because their own used bit is not required to be set.
      if (!owner.empty() && !used && owner != "free-space maps") {
        Problem("page " + std::to_string(pageNo) + " of the " + owner + " is marked free");
      } else if (owner.empty() && used) {
        FReport.Leaked.push_back(pageNo);
      }
    }
    // A bit set past the header's page count (a process stopped between a map
    // write and its header write) is a page nobody can have.
    const int64_t span = FPages.FreeSpace().PfsSpan();
    if (FTotal > 0) {
      // Finds the map page of the last span, which is the first page of that span. With a span of
      // 1000 and 2500 pages, first is 2499 / 1000 * 1000 = 2000, and bits 500 to 999 are looked
      // at. The - 1 matters at a full span: 2000 pages give first = 1000 and an empty loop, not a
      // map page past the end.
      const int64_t first = (FTotal - 1) / span * span;
      std::vector<uint8_t> map(FPages.PageSize());
      FPages.ReadMapPage(static_cast<int32_t>(first), map.data());
      for (int64_t pageNo = FTotal; pageNo < first + span; ++pageNo) {
        const int64_t bit = pageNo - first;
        // Bits follow the page header, lowest bit first: bit 500 is bit 4 of byte 62 after the
        // header.
        const bool used = (map[static_cast<size_t>(TTesPageHeader::kSize + bit / 8)] >> (bit % 8)) & 1;
        if (used && !FPages.FreeSpace().IsMapPage(pageNo)) FReport.Leaked.push_back(static_cast<int32_t>(pageNo));
      }
    }
    FPages.RollbackSession(kTesSystemSession);
    return FReport;
  }

 private:
  void Problem(const std::string& text) { FReport.Problems.push_back(text); }

  // The header's page count, but no more pages than the file holds: a damaged
  // count must not have the check make room for billions of pages.
  int32_t PagesToCheck() {
    const int32_t total = FPages.GetTotalPageCount();
    // Whole pages that fit behind the offset of page zero: 41472 bytes with an offset of 512 and
    // pages of 4096 give 10, so a count of 12 is reported and cut to 10. The max keeps a zero page
    // size from dividing by zero.
    const int64_t room = (FPages.File().GetSize() - FPages.PageZeroOffset()) / std::max<int64_t>(FPages.PageSize(), 1);
    if (total > room) {
      Problem("the file header counts " + std::to_string(total) + " pages but the file holds " +
              std::to_string(std::max<int64_t>(room, 0)));
      return static_cast<int32_t>(std::max<int64_t>(room, 0));
    }
    return total;
  }

  // Types past ptTableIndex, as a damaged header can hold, are shown by number.
  static std::string TypeText(int type) {
    if (type <= ptTableIndex) return std::string(PageTypeName(type));
    return "page type " + std::to_string(type);
  }

  // Reads just the header. Without the magic the type bytes mean nothing, so the page counts as
  // ptUnknown and fails a comparison with the expected type.
  uint16_t HeaderType(int32_t pageNo) {
    uint8_t header[TTesPageHeader::kSize];
    FPages.ReadPagePart(header, pageNo, sizeof header, 0);
    return TTesPageHeader::HasMagic(header) ? TTesPageHeader::Type(header) : static_cast<uint16_t>(ptUnknown);
  }

  // Follows a chain from start; false when it is broken.
  bool WalkChain(int32_t start, uint16_t type, const std::string& name, int64_t storedSize) {
    int32_t pageNo = start;
    int32_t length = 0;
    while (pageNo != -1) {
      if (pageNo < 0 || pageNo >= FTotal) {
        Problem("the " + name + " links to page " + std::to_string(pageNo) + " outside the file");
        return false;
      }
      std::string& owner = FOwner[static_cast<size_t>(pageNo)];
      // Also stops loops: in a chain 5, 9, 5 the second visit finds page 5 owned by the same name.
      // The walk therefore never takes more steps than there are pages.
      if (!owner.empty()) {
        Problem("page " + std::to_string(pageNo) + " of the " + name + " already belongs to the " + owner);
        return false;
      }
      uint8_t header[TTesPageHeader::kSize];
      FPages.ReadPagePart(header, pageNo, sizeof header, 0);
      uint16_t found =
          TTesPageHeader::HasMagic(header) ? TTesPageHeader::Type(header) : static_cast<uint16_t>(ptUnknown);
      if (found != type) {
        // Claimed despite the wrong type, so the same page is not listed as leaked as well.
        owner = name;
        Problem("page " + std::to_string(pageNo) + " of the " + name + " is a " + TypeText(found) + ", not a " +
                TypeText(type));
        return false;
      }
      owner = name;
      ++length;
      pageNo = TTesPageHeader::NextPage(header);
    }
    int32_t needed = InternalFilePageCount(storedSize, static_cast<int32_t>(FPages.PageSize()) - 40);
    // Only too few pages are a problem; a chain longer than its size needs is accepted.
    if (storedSize >= 0 && length < needed) {
      Problem("the " + name + " holds " + std::to_string(storedSize) + " bytes in " + std::to_string(length) +
              " pages; it needs " + std::to_string(needed));
      return false;
    }
    return true;
  }

  int64_t TransactedSize(TTesInternalDBTransactedAccessFile& file) {
    TTesInternalFileHeader header = file.GetSize(kTesSystemSession, true);
    return header.StoredSize;
  }

  // Opens the file only when its first page has the right type, since the size to compare with has
  // to come from the file itself.
  void CheckTransacted(int32_t start, uint16_t type, const std::string& name) {
    if (start < 0 || start >= FTotal) {
      Problem("the " + name + " starts at page " + std::to_string(start) + " outside the file");
      return;
    }
    if (HeaderType(start) != type) {
      // The walk stops at this first page and serves to report the clash or wrong type in its
      // usual words.
      WalkChain(start, type, name, -1);
      return;
    }
    try {
      TTesInternalDBTransactedAccessFile file(FPages, type);
      file.OpenInternalFile(start);
      // The size is read before the walk starts, so if that throws, the chain stays unclaimed and
      // its used pages show up in Leaked.
      WalkChain(start, type, name, TransactedSize(file));
    } catch (const std::exception& e) {
      Problem("the " + name + ": " + e.what());
    }
  }

  // Every table's own pages (record pages, record page index, index trees) are
  // the table's alone; its files were claimed by the system-file walk.
  void CheckTables() {
    for (const TTesTableEntry& entry : FEntries) {
      const std::string table = "table '" + entry.Name + "'";
      if (IsRestructureCopyName(entry.Name)) {
        Problem(table +
                " is a stray copy left by an interrupted ALTER TABLE; drop it once its rows are known to "
                "be in the table it was made from");
      }
      std::vector<int32_t> reached;
      for (const std::string& problem : CheckStoredTable(FPages, entry, &reached)) Problem(problem);
      // A set, so a page that the table check reached more than once is handled once.
      const std::set<int32_t> own(reached.begin(), reached.end());
      for (int32_t pageNo : own) {
        if (pageNo < 0 || pageNo >= FTotal) {
          Problem("page " + std::to_string(pageNo) + " of " + table + " lies outside the file");
          continue;
        }
        std::string& owner = FOwner[static_cast<size_t>(pageNo)];
        if (owner.empty()) {
          owner = table;
        } else if (owner.find(table) == std::string::npos) {
          Problem("page " + std::to_string(pageNo) + " of " + table + " already belongs to the " + owner);
        }
      }
    }
  }

  // Goes from the directory to the sessions file and the table list, and from there to the files
  // of each table. Each early return follows a reported problem, so Run does not go on to
  // CheckTables with FEntries unfilled.
  void CheckSystemFiles() {
    if (FTotal <= kTesSystemDirectoryPageNo || HeaderType(kTesSystemDirectoryPageNo) != ptFileSystemDirectory) {
      Problem("page 2 is not the system directory");
      return;
    }
    TTesSystemDirectory directory(FPages);
    try {
      directory.Open();
    } catch (const std::exception& e) {
      Problem(std::string("the system directory cannot be read: ") + e.what());
      return;
    }
    CheckTransacted(kTesSystemDirectoryPageNo, ptFileSystemDirectory, "system directory");
    std::map<int, int> seen;
    for (const auto& entry : directory.Entries()) {
      // Reports from the second entry on, so a file named three times gives two problems.
      if (++seen[entry.FileId] > 1)
        Problem("the system directory names file " + std::to_string(entry.FileId) + " twice");
      if (entry.FileId != sfSessions && entry.FileId != sfTableList) {
        Problem("the system directory names an unknown file " + std::to_string(entry.FileId));
      }
    }
    int32_t sessions = directory.StartPage(sfSessions);
    if (sessions < 0) {
      Problem("the system directory has no sessions file");
    } else if (sessions >= FTotal || HeaderType(sessions) != ptActiveSessionList) {
      // The page cannot be opened as a sessions file, so the walk is used only to say whether it
      // lies outside the file or has the wrong type.
      WalkChain(sessions, ptActiveSessionList, "sessions file", -1);
    } else {
      TTesInternalDBDirectAccessFile file(FPages, ptActiveSessionList);
      try {
        file.OpenInternalFile(sessions);
        WalkChain(sessions, ptActiveSessionList, "sessions file", file.GetSize());
      } catch (const std::exception& e) {
        Problem(std::string("the sessions file: ") + e.what());
      }
    }
    int32_t tables = directory.StartPage(sfTableList);
    if (tables < 0) {
      Problem("the system directory has no table list");
      return;
    }
    CheckTransacted(tables, ptTableList, "table list");
    TTesTableList list(FPages);
    try {
      list.Open(tables);
    } catch (const std::exception& e) {
      Problem(std::string("the table list cannot be read: ") + e.what());
      return;
    }
    // Copied because list ends with this method, while CheckTables needs the entries later.
    FEntries = list.Entries();
    for (const TTesTableEntry& entry : list.Entries()) {
      const std::string table = "table '" + entry.Name + "'";
      // A negative page means the table has no such file, which is not a problem.
      if (entry.MetadataPage >= 0) CheckTransacted(entry.MetadataPage, ptTableMetaData, "metadata file of " + table);
      if (entry.StatePage >= 0) CheckTransacted(entry.StatePage, ptTableMostUpdated, "state file of " + table);
      if (entry.LocksPage >= 0) {
        TTesInternalDBDirectAccessFile file(FPages, ptTableLocks);
        try {
          file.OpenInternalFile(entry.LocksPage);
          WalkChain(entry.LocksPage, ptTableLocks, "locks file of " + table, file.GetSize());
        } catch (const std::exception& e) {
          Problem("the locks file of " + table + ": " + e.what());
        }
      }
    }
  }

  TTesDiskPageManager& FPages;
  int32_t FTotal = 0;
  // Indexed by page number; an empty text means not reached yet. It is sized once in the
  // constructor, so the references taken into it during the walks stay valid.
  std::vector<std::string> FOwner;
  std::vector<TTesTableEntry> FEntries;
  TTesCheckReport FReport;
};

}  // namespace

// The tables' own record and index pages are not claimed in this mode, so those marked used appear
// in Leaked.
TTesCheckReport CheckDatabase(TTesDiskPageManager& pages) { return TChecker(pages).Run(false); }

TTesCheckReport CheckWholeDatabase(TTesDiskPageManager& pages) { return TChecker(pages).Run(true); }

// True for a name that ends in the mark plus optional digits, in either case:
// "Orders$Restructure12" and "Orders$Restructure" match, "Orders$RestructureX" does not. A name
// that starts with its last mark is refused, as no table name stands before it.
bool IsRestructureCopyName(const std::string& name) {
  static const std::string kMark = "$RESTRUCTURE";
  const std::string upper = platform::AnsiUpperCase(name);
  const size_t at = upper.rfind(kMark);
  if (at == std::string::npos || at == 0) return false;
  for (size_t i = at + kMark.size(); i < upper.size(); ++i) {
    // The cast is needed because isdigit is undefined for negative char values, which letters
    // outside ASCII can have.
    if (!std::isdigit(static_cast<unsigned char>(upper[i]))) return false;
  }
  return true;
}

}  // namespace engine
