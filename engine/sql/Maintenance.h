// The maintenance copy of a database file: repair, compact (and the settings
// or password changes that ride on the same copy).
//
// The file is copied table by table into "<file>.tmp": every table's
// definitions, then every record, in record order. A record that cannot be read
// fails the copy rather than being left out of it unnoticed. Only
// when the whole copy succeeded is the original deleted and the copy moved into
// its place under the original name; a failed or aborted copy deletes the
// ".tmp" file and leaves the original untouched. A journal left beside an
// earlier ".tmp" by a copy that was killed belongs to no file any more and is
// deleted with it, so that it is never played back onto the new copy. Progress is reported per table
// as table index x 100 / table count, then 100; the handler may abort.
//
// The copy opens the file on its own, exclusively and single-user: nothing else
// in the process may have it open (the caller closes its own connection first).
// A BLOB, memo or wide memo value goes over in its stored form (the same
// blocks under the same settings) into the copy's own BLOB pages.
//
// Threads: the caller's; under the caller's session lock.
#pragma once

#include <functional>
#include <string>

#include "engine/storage/DiskDatabaseData.h"

namespace engine {

// percent 0..100; set abort to stop the copy.
using TTesMaintenanceProgress = std::function<void(int percent, bool& abort)>;

struct TTesMaintenanceResult {
  bool Done = false;
  // Why the copy failed ("Unknown error" when the failure had no message).
  std::string Message;
  // The native number of the engine error that failed the copy, 0 for none
  // (30445: the source refused its password).
  int NativeError = 0;
  int Tables = 0;
  int64_t Records = 0;
};

// Copies source into a new file source.FileName + ".tmp" with target's password
// and storage settings and the source file's page size, extent page count and
// maximum connections, then puts the copy in the source's place.
TTesMaintenanceResult TesCopyDatabase(const TTesDatabaseSettings& source, TTesDatabaseSettings target,
                                      const TTesMaintenanceProgress& progress);

}  // namespace engine
