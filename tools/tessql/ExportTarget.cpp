/*
 * Decides whether an export may replace a file, and throws when it may not. CheckExportTarget
 * first compares the target with the open database and its journal, by device and inode where both
 * files exist and by folder and last name where neither does. It then searches other regular files
 * for a database signature, and force skips that last search alone.
 */
#include "tools/tessql/ExportTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/storage/FileHeader.h"
#include "engine/storage/RollbackJournal.h"
#include "platform/core/ByteOrder.h"

namespace tools {

namespace {

namespace fs = std::filesystem;

// An inode number is unique only within its device, so both have to agree.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The folder a name lives in and its last part, through symbolic links; false
// when the folder cannot be found.
bool FolderAndLeaf(const std::string& name, struct stat& folder, std::string& leaf) {
  std::error_code error;
  // weakly_canonical accepts a path whose last parts do not exist, which is needed here because
  // the file itself is not there yet.
  const fs::path resolved = fs::weakly_canonical(fs::absolute(name, error), error);
  if (error) return false;
  leaf = resolved.filename().string();
  const fs::path parent = resolved.parent_path();
  return ::stat(parent.empty() ? "." : parent.c_str(), &folder) == 0;
}

}  // namespace

bool HoldsDatabaseSignature(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  constexpr size_t kSignature = engine::kTesSignatureSize;
  constexpr size_t kMatch = engine::TTesFileHeader::kHeaderSize + 2;  // the signature and the header's size
  // Each piece starts with the last bytes of the one before, so that a signature
  // across the border between two reads is seen.
  std::vector<uint8_t> buffer(size_t{1} << 20);
  // Bytes carried over from the read before; new data is placed behind them.
  size_t kept = 0;
  bool found = false;
  while (!found) {
    const ssize_t got = ::read(fd, buffer.data() + kept, buffer.size() - kept);
    // A signal interrupted the read before it delivered anything, so it is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const size_t length = kept + static_cast<size_t>(got);
    for (size_t at = 0; at + kMatch <= length && !found; ++at) {
      found =
          buffer[at] == static_cast<uint8_t>(engine::kTesSignature[0]) &&
          std::memcmp(buffer.data() + at, engine::kTesSignature, kSignature) == 0 &&
          platform::ReadU16(buffer.data() + at + engine::TTesFileHeader::kHeaderSize) == engine::TTesFileHeader::kSize;
    }
    // One byte less than a full match: a match cut by the border is completed by the next read,
    // while one that fitted whole has already been found. If a match took 10 bytes, 9 would be
    // carried over. A shorter piece is kept entire, so short reads lose nothing.
    kept = std::min(length, kMatch - 1);
    std::memmove(buffer.data(), buffer.data() + length - kept, kept);
  }
  ::close(fd);
  return found;
}

void CheckExportTarget(const std::string& target, const std::string& databaseFileName, bool force) {
  struct stat targetInfo {};
  const bool exists = ::stat(target.c_str(), &targetInfo) == 0;
  if (!databaseFileName.empty()) {
    const std::string journal = engine::TTesRollbackJournal::JournalName(databaseFileName);
    struct stat info {};
    if (exists && ::stat(databaseFileName.c_str(), &info) == 0 && SameFile(info, targetInfo)) {
      throw ERefusedTarget(".export will not write over " + target + ": it is the open database file");
    }
    bool isJournal = false;
    // With a journal on disk, inodes settle the question, and a target that does not exist cannot
    // be that file. Names are compared only when both are missing, since a journal could still
    // come into being under the target's name.
    if (::stat(journal.c_str(), &info) == 0) {
      isJournal = exists && SameFile(info, targetInfo);
    } else if (!exists) {
      struct stat journalFolder {
      }, targetFolder{};
      std::string journalLeaf, targetLeaf;
      isJournal = FolderAndLeaf(journal, journalFolder, journalLeaf) &&
                  FolderAndLeaf(target, targetFolder, targetLeaf) && SameFile(journalFolder, targetFolder) &&
                  journalLeaf == targetLeaf;
    }
    if (isJournal) {
      throw ERefusedTarget(".export will not write over " + target + ": it is the journal of the open database");
    }
  }
  // Only regular files are searched: opening a pipe could block, and a device may never reach an
  // end.
  if (!force && exists && S_ISREG(targetInfo.st_mode) && HoldsDatabaseSignature(target)) {
    throw ERefusedTarget(".export will not write over " + target +
                         ": it holds a Tessaral database (--force writes over it all the same)");
  }
}

}  // namespace tools
