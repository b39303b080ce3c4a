// Instance marks: files held under an flock for the life of the process, so
// that other software can tell that the program runs (a non-blocking lock
// attempt on them fails while it does). For the name N:
//   $XDG_RUNTIME_DIR/N      per user (the runtime folder, else /tmp/N-<uid>)
//   /tmp/Global.N           system-wide, made readable and writable for all
// The results are not tested: a mark that cannot be made or locked (another
// process holds it) is left out. The files are opened without following links
// and kept open close-on-exec, so a program this one starts does not inherit
// the lock and hold it past this process's end. The files stay behind at exit;
// only the lock says that the program runs.
#pragma once

#include <string>

namespace platform {

// Creates and locks both marks; the descriptors stay open until exit.
void CreateInstanceMarks(const std::string& name);
// The two paths for name, per user first (for tests).
std::string UserInstanceMarkPath(const std::string& name);
std::string GlobalInstanceMarkPath(const std::string& name);

}  // namespace platform
