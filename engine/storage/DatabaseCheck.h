// The soundness check of a database file behind tessql's .check.
//
// Walks the free-space map pages, the system directory at page 2, the sessions
// file, the table list and every internal file the table list names (metadata,
// state and locks files): every chain must stay inside the file, carry its file's
// page type, end with -1, hold the pages its stored size needs and share no page
// with another file. Every page so reached must be marked used in the maps.
// Pages marked used that nothing reaches are not damage: a process that died
// between allocating a page and committing leaves them, and compacting reclaims
// them; they are listed apart as leaked.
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
};

TTesCheckReport CheckDatabase(TTesDiskPageManager& pages);

}  // namespace engine
