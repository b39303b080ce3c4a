// One running instance per program file.
//
// FindPreviousInstance counts this process in the program's instance block
// (platform/desktop/InstanceBlock.h) and tells whether it must stop because
// enough instances already run; the running one is then brought forward over
// its instance server. A count that no running instance answers for (one that
// crashed and never uncounted itself) is taken over, since a shared memory
// object outlives its processes here.
//
// CreateInstanceMutexes makes the two instance marks other software can test.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class TInstanceBlock;
class TInstanceServer;
}  // namespace platform

namespace app {

class TInstanceGuard {
 public:
  TInstanceGuard();
  ~TInstanceGuard();
  TInstanceGuard(const TInstanceGuard&) = delete;
  TInstanceGuard& operator=(const TInstanceGuard&) = delete;

  // True when this process must end at once (the running instance has been
  // asked to come forward). Raises std::system_error when the block cannot be
  // made.
  bool FindPreviousInstance(uint32_t windowHandle, int maximumInstances);
  // Records the main window once it exists.
  void Register(uint32_t windowHandle);
  platform::TInstanceServer* Server() const { return FServer.get(); }
  bool Counted() const { return FCounted; }
  const std::string& BlockName() const;

 private:
  std::unique_ptr<platform::TInstanceBlock> FBlock;
  std::unique_ptr<platform::TInstanceServer> FServer;
  bool FCounted = true;
};

void CreateInstanceMutexes(const std::string& name);

// The path of the running program file.
std::string ProgramPath();

}  // namespace app
