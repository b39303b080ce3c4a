// tessql's line editing at a terminal, through libedit: the arrow keys, a
// history kept between runs in "$XDG_STATE_HOME/tessql_history" (or
// ~/.local/state/tessql_history when XDG_STATE_HOME is unset or not an absolute
// path; the file readable by its owner alone), and Tab completion of
// dot-commands, table names and column names. Lines read from a pipe or a file
// never come here.
//
// One editor at a time per process: libedit's readline interface is global.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tools {

class TShell;

class TLineEditor {
 public:
  // words gives the completion words when Tab is first pressed on a line.
  explicit TLineEditor(std::function<std::vector<std::string>()> words);
  ~TLineEditor();
  TLineEditor(const TLineEditor&) = delete;
  TLineEditor& operator=(const TLineEditor&) = delete;

  // Reads a line after the prompt; false at the end of the input (Ctrl-D).
  // A line with more than blanks joins the history.
  bool ReadLine(const std::string& prompt, std::string& line);

  // Where the history is kept (the folder is made when the history is saved).
  static std::string HistoryFile();
  // The words of the open file: the shell's dot-commands, its tables and their
  // columns (none when the file cannot be read).
  static std::vector<std::string> ShellWords(TShell& shell);

 private:
  std::string FHistoryFile;
  bool FChanged = false;
};

}  // namespace tools
