#include "tools/tessql/Shell.h"

#include "engine/storage/DiskDatabaseData.h"

#include <charconv>
#include <iostream>
#include <sstream>

#include "engine/sql/Exception.h"

namespace tools {

namespace {

bool ParseNumber(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

std::vector<std::string> SplitWords(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

std::string ShellUsage() {
  return "usage: tessql [options] FILE [COMMAND ...]\n"
         "Without commands, reads them from standard input, one per line.\n"
         "Options for a new file:\n"
         "  --create              create FILE (it must not exist yet)\n"
         "  --page-size N         bytes per page, 256 to 65535 (default 4096)\n"
         "  --extent-pages N      pages per extent, 1 to 65535 (default 8)\n"
         "  --max-connections N   sessions the file allows, 1 to 65535 (default 500)\n";
}

bool ParseShellOptions(const std::vector<std::string>& arguments, TShellOptions& options, std::string& error) {
  size_t i = 0;
  auto numberOption = [&](const std::string& name, int64_t low, int64_t high, int64_t& value) {
    if (i + 1 >= arguments.size() || !ParseNumber(arguments[i + 1], low, high, value)) {
      error = name + " needs a number from " + std::to_string(low) + " to " + std::to_string(high);
      return false;
    }
    ++i;
    return true;
  };
  for (; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) break;
    int64_t value = 0;
    if (arg == "--create") {
      options.Create = true;
    } else if (arg == "--page-size") {
      if (!numberOption(arg, engine::TTesDiskPageManager::kMinPageSize, 65535, value)) return false;
      options.PageSize = static_cast<uint16_t>(value);
    } else if (arg == "--extent-pages") {
      if (!numberOption(arg, 1, 65535, value)) return false;
      options.ExtentPages = static_cast<uint16_t>(value);
    } else if (arg == "--max-connections") {
      if (!numberOption(arg, 1, 65535, value)) return false;
      options.MaxConnections = static_cast<int32_t>(value);
    } else if (arg == "--") {
      ++i;
      break;
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  if (i >= arguments.size()) {
    error = "no database file given";
    return false;
  }
  options.FileName = arguments[i++];
  options.Commands.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
  return true;
}

TShell::TShell(std::ostream& out, std::ostream& err) : FOut(out), FErr(err) {
  AddCommand(".help", "list the commands", [](TShell& shell, const std::vector<std::string>&) {
    for (const auto& [name, command] : shell.FCommands) shell.Out() << name << "  " << command.Help << "\n";
  });
  AddCommand(".quit", "leave tessql", [](TShell& shell, const std::vector<std::string>&) { shell.RequestQuit(); });
  AddCommand(".exit", "leave tessql", [](TShell& shell, const std::vector<std::string>&) { shell.RequestQuit(); });
}

TShell::~TShell() = default;

void TShell::AddCommand(const std::string& name, const std::string& help, THandler handler) {
  FCommands[name] = TCommand{help, std::move(handler)};
}

bool TShell::Guarded(const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const engine::ETesException& e) {
    FErr << e.what() << "\n";
  } catch (const std::exception& e) {
    FErr << "tessql: " << e.what() << "\n";
  }
  return false;
}

bool TShell::OpenDatabase(const TShellOptions& options) {
  return Guarded([&] {
    auto database = std::make_unique<engine::TTesDiskPageManager>();
    if (options.Create) {
      // The shell never replaces a file: a database holds years of contacts.
      if (platform::TFileSystem::Native().Exists(options.FileName)) {
        throw std::runtime_error(options.FileName + " exists already; --create makes only new files");
      }
      engine::TTesDatabaseSettings settings;
      settings.FileName = options.FileName;
      settings.PageSize = options.PageSize;
      settings.ExtentPageCount = options.ExtentPages;
      settings.MaxConnections = options.MaxConnections;
      engine::TTesDiskDatabaseData(settings).CreateDatabase();
    }
    {
      bool multiUser = false;
      bool readOnly = false;
      if (database->OpenDatabaseFile(options.FileName, engine::TTesPassword{}, multiUser, false, readOnly)) {
        FErr << "tessql: " << options.FileName << " needs repair (a commit was cut short or the format is old)\n";
      }
    }
    FDatabase = std::move(database);
  });
}

bool TShell::Execute(const std::string& line) {
  std::vector<std::string> words = SplitWords(line);
  if (words.empty()) return true;
  auto it = FCommands.find(words[0]);
  if (it == FCommands.end()) {
    FErr << "tessql: unknown command " << words[0] << " (.help lists them)\n";
    return false;
  }
  std::vector<std::string> arguments(words.begin() + 1, words.end());
  return Guarded([&] { it->second.Handler(*this, arguments); FOut.flush(); });
}

int TShell::Run(const TShellOptions& options, std::istream& in, bool interactive) {
  if (!OpenDatabase(options)) return 1;
  bool ok = true;
  if (!options.Commands.empty()) {
    for (const std::string& command : options.Commands) {
      if (!Execute(command)) return 1;
      if (FQuit) break;
    }
  } else {
    std::string line;
    while (!FQuit) {
      if (interactive) FOut << "tessql> " << std::flush;
      if (!std::getline(in, line)) break;
      if (!Execute(line)) ok = false;
    }
    if (interactive) FOut << "\n";
  }
  bool closed = Guarded([&] { FDatabase->CloseDatabaseFile(); });
  return ok && closed ? 0 : 1;
}

}  // namespace tools
