// Helpers of the workbook tests: temporary folders and the peer programs (xlrd and
// olefile under Debian's python3, LibreOffice) that read what the writer wrote.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace xlstest {

class TTempDir {
 public:
  TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zindo-xls-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  std::string operator/(const std::string& name) const { return (FPath / name).string(); }
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

struct TRunResult {
  int Status;
  std::string Output;
};

inline TRunResult Run(const std::string& command) {
  TRunResult r{-1, {}};
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.Output.append(buf.data(), n);
  r.Status = ::pclose(p);
  return r;
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs a script under Debian's python3, which has xlrd and olefile.
inline TRunResult Python(const TTempDir& dir, const std::string& script) {
  const std::string path = dir / "peer.py";
  WriteFile(path, script);
  return Run("/usr/bin/python3 " + path);
}

// Converts the files with LibreOffice in one start-up, with a private profile.
inline TRunResult LibreOffice(const TTempDir& dir, const std::string& filter, const std::vector<std::string>& files,
                              const std::string& outDir) {
  std::string cmd = "timeout 180 soffice -env:UserInstallation=file://" + (dir / "profile") +
                    " --headless --norestore --convert-to '" + filter + "' --outdir " + outDir;
  for (const auto& f : files) cmd += " " + f;
  return Run(cmd);
}

}  // namespace xlstest
