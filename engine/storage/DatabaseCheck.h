// The soundness check of a database file behind tessql's .check.
//
// CheckDatabase walks the free-space map pages, the system directory at page 2,
// the sessions file, the table list and every internal file the table list names
// (metadata, state and locks files): every chain must stay inside the file, carry
// its file's page type, end with -1, hold the pages its stored size needs and
// share no page with another file. Every page so reached must be marked used in
// the maps. Pages marked used that nothing reaches are listed apart as leaked;
// the tables' own pages are among them here.
//
// CheckWholeDatabase is what tessql's .check runs: CheckDatabase, then, in a file
// whose system files are sound, every table (TableDataCheck.h: record pages,
// record page index, every index against the records), each page a table owns
// marked used and owned by nobody else; and a table named "<table>$restructure"
// (with or without a number after it) is a stray copy an interrupted ALTER TABLE
// of an older engine left. What is then marked used and reached by nothing is
// leaked: the file is sound, but not clean (Clean), since space that should be
// free is lost until the pages go back to free space.
//
// Reads only; the system session's cached pages are dropped afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class TTesDiskPageManager;

struct TTesCheckReport {
  std::vector<std::string> Problems;
  std::vector<int32_t> Leaked;
  int32_t PagesReached = 0;
  bool Sound() const { return Problems.empty(); }
  // Sound, and no page leaked: what .check calls ok.
  bool Clean() const { return Problems.empty() && Leaked.empty(); }
};

TTesCheckReport CheckDatabase(TTesDiskPageManager& pages);
TTesCheckReport CheckWholeDatabase(TTesDiskPageManager& pages);

// Whether a table name is that of the temporary copy ALTER TABLE once made.
bool IsRestructureCopyName(const std::string& name);

}  // namespace engine
