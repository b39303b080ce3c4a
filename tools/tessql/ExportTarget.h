// The files .export refuses to write over.
//
// An export replaces its target whole, so one typo in a file name could put a
// CSV list where the address book was. Before anything runs, the target is
// checked against:
//  - the open database file and its journal ("<file>-journal"), never written
//    whatever is asked: an existing target is the same file when device and inode
//    agree (so another name, a hard or a symbolic link, is caught as well); a
//    target that does not exist yet is the journal when its folder is the
//    database's folder (again by device and inode) and its last name is the
//    journal's;
//  - any other file holding a database signature ("TESSARALDATABASE" followed by
//    the file header's size, searched through the whole file as the engine
//    searches for it when it opens a file): refused unless forced.
// Each refusal is an ERefusedTarget naming the file and why.
#pragma once

#include <stdexcept>
#include <string>

namespace tools {

class ERefusedTarget : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// databaseFileName may be empty (no database open): only the signature counts.
void CheckExportTarget(const std::string& target, const std::string& databaseFileName, bool force);

// Whether the file holds a database signature anywhere; false when it cannot be read.
bool HoldsDatabaseSignature(const std::string& path);

}  // namespace tools
