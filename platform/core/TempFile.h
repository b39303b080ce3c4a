// Temporary files that vanish with their handle.
//
// CreateTempFile makes a read-write file in the given folder ($TMPDIR or /tmp when
// empty) and unlinks its name at once, so that nothing is left behind however the
// process ends. It uses O_TMPFILE where the file system has it and mkstemp +
// unlink elsewhere.
#pragma once

#include <memory>
#include <string>

#include "platform/core/File.h"

namespace platform {

// 0 and file set on success, else the errno value.
int CreateTempFile(std::unique_ptr<TFile>& file, const std::string& folder = {});

}  // namespace platform
