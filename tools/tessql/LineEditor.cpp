/*
 * Connects libedit's global, C-style interface to one TLineEditor object. The constructor installs
 * the completion callback and loads the history, ReadLine adds to that history, and the destructor
 * saves it and detaches the callback. Completion words are fetched lazily: the first Tab on a line
 * calls the words function, later ones reuse the list, and ReadLine marks it stale once a line has
 * been read.
 */
#include "tools/tessql/LineEditor.h"

// clang-format off
#include <cstdio>
#include <editline/readline.h>
// clang-format on
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "engine/storage/SystemFiles.h"
#include "engine/storage/TableDataCheck.h"
#include "tools/tessql/Shell.h"
#include "tools/tessql/TerminalText.h"

namespace tools {

namespace {

constexpr int kHistoryLines = 2000;

// the editor whose words complete the line (libedit calls plain functions)
std::function<std::vector<std::string>()>* GWords = nullptr;
std::vector<std::string> GWordList;
bool GWordsRead = false;

bool SameStartIgnoringCase(const std::string& word, const char* start, size_t length) {
  if (word.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    const auto a = static_cast<unsigned char>(word[i]);
    const auto b = static_cast<unsigned char>(start[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

// A generator in readline's sense: it is called with state 0 for the first match and with other
// values for the following ones, until it returns null. The static index remembers where the
// search stopped between these calls.
char* NextWord(const char* text, int state) {
  static size_t index = 0;
  if (state == 0) {
    index = 0;
    if (!GWordsRead && GWords != nullptr) {
      GWordList = (*GWords)();
      GWordsRead = true;
    }
  }
  const size_t length = std::strlen(text);
  while (index < GWordList.size()) {
    const std::string& word = GWordList[index++];
    // The caller releases each match with free, so it has to be a malloc copy and not a pointer
    // into the list.
    if (SameStartIgnoringCase(word, text, length)) return strdup(word.c_str());
  }
  return nullptr;
}

// The start and end positions of the word go unused, so the same words are offered anywhere on the
// line.
char** Complete(const char* text, int, int) {
  rl_attempted_completion_over = 1;  // no file names in their place
  return rl_completion_matches(text, NextWord);
}

}  // namespace

std::string TLineEditor::HistoryFile() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/tessql_history";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/state/tessql_history";
}

TLineEditor::TLineEditor(std::function<std::vector<std::string>()> words) : FHistoryFile(HistoryFile()) {
  // Static, because the callback reaches the function through a plain global pointer; constructing
  // another editor replaces it.
  static std::function<std::vector<std::string>()> held;
  held = std::move(words);
  GWords = &held;
  GWordsRead = false;
  rl_readline_name = const_cast<char*>("tessql");
  rl_attempted_completion_function = Complete;
  // a word of SQL ends at blanks, brackets, commas and operators; a dot stays in
  // it, so that ".sch" and "contacts.pla" complete
  rl_basic_word_break_characters = const_cast<char*>(" \t\n\"'`(),;=<>+-*/|");
  using_history();
  stifle_history(kHistoryLines);
  // The result is not checked: without a history file, as on a first run, the history starts
  // empty.
  read_history(FHistoryFile.c_str());
}

TLineEditor::~TLineEditor() {
  // A run that added no line leaves the history file untouched.
  if (FChanged) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(FHistoryFile).parent_path(), ignored);
    // the history may hold anything typed: the owner alone reads it
    const mode_t old = ::umask(077);
    // The umask covers a file created by this call, and the chmod after it narrows the mode of one
    // that existed already.
    write_history(FHistoryFile.c_str());
    ::umask(old);
    ::chmod(FHistoryFile.c_str(), 0600);
  }
  rl_attempted_completion_function = nullptr;
  GWords = nullptr;
  GWordList.clear();
}

bool TLineEditor::ReadLine(const std::string& prompt, std::string& line) {
  char* read = readline(prompt.c_str());
  if (read == nullptr) return false;
  line = read;
  // readline returns a malloc buffer that belongs to the caller.
  std::free(read);
  if (line.find_first_not_of(" \t\r") != std::string::npos) {
    add_history(line.c_str());
    FChanged = true;
  }
  // a new line: the tables may have changed since the last completion
  GWordsRead = false;
  return true;
}

std::vector<std::string> TLineEditor::ShellWords(TShell& shell) {
  // A set, so that a column name shared by several tables is offered once, and the result comes
  // out sorted.
  std::set<std::string> words;
  // Added before the file is touched, so the commands remain when reading the tables throws.
  for (const std::string& name : shell.CommandNames()) words.insert(name);
  try {
    engine::TTesDiskPageManager& db = shell.Database();
    engine::TTesSystemDirectory directory(db);
    directory.Open();
    engine::TTesTableList list(db);
    list.Open(directory.StartPage(engine::sfTableList));
    for (const engine::TTesTableEntry& entry : list.Entries()) {
      words.insert(TerminalFromAnsi(entry.Name));
      std::unique_ptr<engine::TTesTableMetadata> metadata = engine::ReadStoredMetadata(db, entry);
      const engine::TTesFieldDefs& fields = metadata->FieldDefs();
      for (int i = 0; i < fields.Count(); ++i) words.insert(TerminalFromAnsi(fields[i].Name()));
    }
    db.RollbackSession(engine::kTesSystemSession);
  } catch (const std::exception&) {
    // an unreadable file completes the commands alone
  }
  return {words.begin(), words.end()};
}

}  // namespace tools
