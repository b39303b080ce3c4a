// tessql's command loop: options, the open database and a table of commands.
//
// A command is a line whose first word names an entry of the table; the rest of
// the line are its arguments. Each layer of the engine registers its commands
// (StorageCommands.h registers .info and .pages), so later ones (.schema, .check,
// SQL, .export) plug in without touching the loop. A failing command prints its
// message on the error stream; the shell never lets an exception escape.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/DiskPageManager.h"

namespace tools {

struct TShellOptions {
  bool Create = false;
  uint16_t PageSize = 4096;
  uint16_t ExtentPages = 8;
  int32_t MaxConnections = 500;
  std::string FileName;
  std::vector<std::string> Commands;
};

// Fills options from the command line; false with error set on a misuse.
bool ParseShellOptions(const std::vector<std::string>& arguments, TShellOptions& options, std::string& error);
std::string ShellUsage();

class TShell {
 public:
  using THandler = std::function<void(TShell& shell, const std::vector<std::string>& arguments)>;

  TShell(std::ostream& out, std::ostream& err);
  ~TShell();

  void AddCommand(const std::string& name, const std::string& help, THandler handler);

  // Creates or opens options.FileName; false (message printed) on failure.
  bool OpenDatabase(const TShellOptions& options);
  // Runs one line; false (message printed) when it failed.
  bool Execute(const std::string& line);
  // Runs the commands given, or else the lines of in; the process exit status.
  int Run(const TShellOptions& options, std::istream& in, bool interactive);

  engine::TTesDiskPageManager& Database() { return *FDatabase; }
  std::ostream& Out() { return FOut; }
  bool QuitRequested() const { return FQuit; }
  void RequestQuit() { FQuit = true; }

 private:
  struct TCommand {
    std::string Help;
    THandler Handler;
  };

  bool Guarded(const std::function<void()>& action);

  std::ostream& FOut;
  std::ostream& FErr;
  std::map<std::string, TCommand> FCommands;
  std::unique_ptr<engine::TTesDiskPageManager> FDatabase;
  bool FQuit = false;
};

}  // namespace tools
