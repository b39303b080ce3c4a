#include "app/CheckPrevious.h"

#include <filesystem>

#include "platform/desktop/InstanceBlock.h"
#include "platform/desktop/InstanceMarks.h"
#include "platform/desktop/InstanceServer.h"

namespace app {
namespace {

std::string ServerName(const std::string& blockName) {
  return blockName.empty() || blockName[0] != '/' ? blockName : blockName.substr(1);
}

}  // namespace

std::string ProgramPath() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.string();
}

TInstanceGuard::TInstanceGuard() : FBlock(std::make_unique<platform::TInstanceBlock>()) {}

TInstanceGuard::~TInstanceGuard() {
  if (FCounted && FBlock->IsOpen()) {
    try {
      FBlock->Update([this](platform::TInstanceFields& fields) {
        FServer.reset();
        if (fields.InstanceCount > 0) --fields.InstanceCount;
      });
    } catch (...) {
      // the count is left as it is; the next start takes a dead count over
    }
  }
  FServer.reset();
  FBlock->Close();
}

const std::string& TInstanceGuard::BlockName() const { return FBlock->Name(); }

bool TInstanceGuard::FindPreviousInstance(uint32_t windowHandle, int maximumInstances) {
  const std::string name = platform::TInstanceBlock::BlockName(ProgramPath());
  const bool existed = FBlock->Create(name);
  FServer = std::make_unique<platform::TInstanceServer>();
  bool surplus = false;
  // The whole decision runs under the block's lock, so that no start slips
  // between the count and the server that answers for it.
  FBlock->Update([&](platform::TInstanceFields& fields) {
    bool counted = !existed || fields.InstanceCount < maximumInstances;
    bool takenOver = !existed;
    if (!counted) {
      if (platform::TInstanceServer::RequestActivation(ServerName(name))) {
        surplus = true;
        return;
      }
      // Nobody answers for the count: the instances it counted are gone.
      counted = takenOver = true;
    }
    FServer->Listen(ServerName(name));
    fields.WindowHandle = windowHandle;
    fields.InstanceCount = takenOver ? 1 : fields.InstanceCount + 1;
  });
  if (surplus) {
    FCounted = false;
    FServer.reset();
  }
  return surplus;
}

void TInstanceGuard::Register(uint32_t windowHandle) {
  FBlock->Update([&](platform::TInstanceFields& fields) { fields.WindowHandle = windowHandle; });
}

void CreateInstanceMutexes(const std::string& name) { platform::CreateInstanceMarks(name); }

}  // namespace app
