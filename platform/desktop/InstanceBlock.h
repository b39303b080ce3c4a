// TInstanceBlock: the 8 bytes that every running copy of one program file shares.
//
// Bytes (a POSIX shared memory object of exactly 8 bytes, little-endian):
//   0  uint32  WindowHandle   the X11 window id of the instance that registered
//                             last (0 without X11)
//   4  int32   InstanceCount  counted instances now running
//
// The object's name is "/" followed by the program's absolute path with every
// "/" removed, then "." and the user id (/opt/zindo/bin/zindo run by user 1000
// gives "/optzindobinzindo.1000"), so copies of the program in other folders
// never meet, and neither do two users of one machine: shared memory objects are
// system-wide and outlive their processes, so a name without the user would let
// one user's block (mode 0600) lock every other user out until the next boot.
// A path whose name would be longer than 64 bytes keeps its first 55 bytes and
// a CRC-32 of the whole path in hex, so that the socket named after the block
// (InstanceServer.h) stays within the 108 bytes of a socket address.
//
// Create reports whether the object existed before; Update runs a
// read-modify-write of the two fields under an flock on the object (exclusive;
// Read takes it shared), so two instances starting or ending at the same moment
// count correctly. The lock is held while the change function runs: code that
// must happen atomically with the count (listening for the next start, asking
// the running instance to come forward) runs inside it.
//
// The object is never unlinked: a process that still has it open would go on
// counting in an object the next start no longer finds. A crashed instance
// therefore leaves its count behind (a shared memory object outlives its
// processes); the caller tells a stale count by the running instance's server
// not answering (InstanceServer.h) and takes the count over.
//
// Errors: Create raises std::system_error with the system's text when the
// object can be neither made nor opened, or belongs to another user; Update and
// Read raise it when the block is not open or cannot be locked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

struct TInstanceFields {
  uint32_t WindowHandle = 0;
  int32_t InstanceCount = 0;
};

class TInstanceBlock {
 public:
  TInstanceBlock() = default;
  ~TInstanceBlock();
  TInstanceBlock(const TInstanceBlock&) = delete;
  TInstanceBlock& operator=(const TInstanceBlock&) = delete;

  // The object name for a program path, for this process's user.
  static std::string BlockName(const std::string& programPath);
  static std::string BlockName(const std::string& programPath, unsigned userId);
  // Creates or opens the block; returns true when it existed before.
  bool Create(const std::string& name);
  bool IsOpen() const { return FFd >= 0; }
  const std::string& Name() const { return FName; }
  // Reads the fields, lets change alter them and writes them back, all under
  // the lock; returns the fields as written.
  TInstanceFields Update(const std::function<void(TInstanceFields&)>& change);
  TInstanceFields Read();
  void Close();

 private:
  std::string FName;
  int FFd = -1;
  void* FView = nullptr;
};

}  // namespace platform
