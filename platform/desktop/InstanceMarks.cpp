// The instance marks (see InstanceMarks.h): two files, each held under an
// exclusive flock by one descriptor that stays open for the process's life.
// The system-wide mark lives in /tmp, where anybody may make files: it is
// opened with O_NOFOLLOW, must be a regular file, and only its owner widens its
// mode to 0666, so that the next user's start can open it too.
#include "platform/desktop/InstanceMarks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// The descriptors of the marks; never closed, the process's end drops the locks.
std::vector<int>& HeldMarks() {
  static std::vector<int> held;
  return held;
}

bool IsFolder(const char* path) {
  struct stat status {};
  return path != nullptr && *path != '\0' && stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

void HoldMark(const std::string& path, bool forEveryone) {
  const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(path.c_str(), flags | O_CREAT, forEveryone ? 0666 : 0600);
  // A sticky folder may refuse O_CREAT on another user's existing file.
  if (fd < 0 && errno == EACCES) fd = open(path.c_str(), flags);
  if (fd < 0) return;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return;
  }
  if (forEveryone && status.st_uid == geteuid() && (status.st_mode & 0777) != 0666) fchmod(fd, 0666);
  HeldMarks().push_back(fd);
}

}  // namespace

std::string UserInstanceMarkPath(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (IsFolder(runtime)) return std::string(runtime) + "/" + name;
  return "/tmp/" + name + "-" + std::to_string(geteuid());
}

std::string GlobalInstanceMarkPath(const std::string& name) { return "/tmp/Global." + name; }

void CreateInstanceMarks(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return;
  HoldMark(UserInstanceMarkPath(name), false);
  HoldMark(GlobalInstanceMarkPath(name), true);
}

}  // namespace platform
