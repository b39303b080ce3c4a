// The shell's passwords: read from a file, never from the command line (where
// every user of the machine sees it in the process list), and .rekey, which
// changes the password and cipher of the open file through the maintenance copy.
//
// A password lives in the shell's options while the file is open and is wiped
// when the shell ends; it is never printed, not even in an error message.
#pragma once

#include <string>

namespace tools {

class TShell;

// The first line of file (without its line end; empty: no password). False
// with error set, naming the file only, when it cannot be read.
bool ReadPasswordFile(const std::string& file, std::string& password, std::string& error);

void RegisterPasswordCommands(TShell& shell);

}  // namespace tools
