/*
 * Gets a raw descriptor for a file that is nameless or only briefly named, opens the same file
 * again through its /proc path, and hands the caller that second handle.
 */
#include "platform/core/TempFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

std::string TempFolder(const std::string& folder) {
  if (!folder.empty()) return folder;
  const char* env = std::getenv("TMPDIR");
  return env && *env ? env : "/tmp";
}

}  // namespace

int CreateTempFile(std::unique_ptr<TFile>& file, const std::string& folder) {
  std::string where = TempFolder(folder);
  int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  std::string name;
  if (fd < 0) {
    std::string pattern = where + "/tessaral-XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    name = path.data();
  }
  // Reopen through /proc so that the file goes through the one TFile implementation.
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  // The /proc path resolves only while fd is open, so the close has to follow this call.
  int code = TFileSystem::Native().Open(self, TFileAccess::ReadWrite, TFileDisposition::OpenExisting, file);
  // Runs even when Open failed, so a failed reopen leaves no named file behind.
  if (!name.empty()) ::unlink(name.c_str());
  ::close(fd);
  return code;
}

}  // namespace platform
