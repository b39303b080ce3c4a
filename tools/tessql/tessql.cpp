// tessql, the engine's shell: tessql [options] FILE [COMMAND ...].
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/tessql/BlobCommands.h"
#include "tools/tessql/CheckCommands.h"
#include "tools/tessql/ExportCommands.h"
#include "tools/tessql/LineEditor.h"
#include "tools/tessql/PasswordCommands.h"
#include "tools/tessql/PlanCommands.h"
#include "tools/tessql/Shell.h"
#include "tools/tessql/SqlCommands.h"
#include "tools/tessql/StorageCommands.h"
#include "tools/tessql/TableCommands.h"

int main(int argc, char** argv) {
  // the shell writes through its own streams only: they need no sync with stdio
  std::ios::sync_with_stdio(false);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
    std::cout << tools::ShellUsage();
    return 0;
  }
  tools::TShellOptions options;
  std::string error;
  if (!tools::ParseShellOptions(arguments, options, error)) {
    std::cerr << "tessql: " << error << "\n" << tools::ShellUsage();
    return 2;
  }
  try {
    tools::TShell shell(std::cout, std::cerr);
    tools::RegisterStorageCommands(shell);
    tools::RegisterCheckCommands(shell);
    tools::RegisterTableCommands(shell);
    tools::RegisterSqlCommands(shell);
    tools::RegisterExportCommands(shell);
    tools::RegisterPasswordCommands(shell);
    tools::RegisterBlobCommands(shell);
    tools::RegisterPlanCommands(shell);
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    // lines typed at a terminal are edited, kept in the history and completed
    std::unique_ptr<tools::TLineEditor> editor;
    if (terminal && ::isatty(STDOUT_FILENO) == 1 && options.Commands.empty()) {
      editor = std::make_unique<tools::TLineEditor>([&shell] { return tools::TLineEditor::ShellWords(shell); });
      shell.SetLineReader(
          [&editor](const std::string& prompt, std::string& line) { return editor->ReadLine(prompt, line); });
    }
    return shell.Run(options, std::cin, terminal);
  } catch (const std::exception& e) {
    std::cerr << "tessql: " << e.what() << "\n";
    return 1;
  }
}
