/*
 * Reads passwords from files and carries out the change of the open database's password and
 * cipher. The command checks its arguments first, then has the shell close the file, lets the
 * maintenance copy rewrite it, and opens it again with whichever password now holds. The shell's
 * options are the shared state: the old password comes from them, and reopening stores the new one
 * there for later sessions. Password buffers held here are overwritten after use.
 */
#include "tools/tessql/PasswordCommands.h"

#include <fstream>
#include <ostream>
#include <stdexcept>

#include "engine/sql/Maintenance.h"
#include "engine/storage/Ciphers.h"
#include "tools/tessql/Shell.h"

namespace tools {

namespace {

// Wipes a password however the command ends.
struct TWiped {
  std::string Text;
  // The body runs before Text is destroyed, so the bytes are overwritten while the string still
  // owns them.
  ~TWiped() { engine::TesWipe(Text.data(), Text.size()); }
};

// .rekey PASSWORDFILE [CIPHER]: a copy of the file under the new password (an
// empty first line: none) and cipher (default: the file's own) takes the
// file's place once it is complete. Until then the file keeps its old
// password: a copy cut short leaves only a ".tmp" file behind.
void Rekey(TShell& shell, const std::vector<std::string>& arguments) {
  // Everything that can be refused is checked before CloseDatabase below, so a wrong argument or
  // an unreadable password file leaves the database open as it was.
  if (arguments.empty() || arguments.size() > 2) throw std::runtime_error("usage: .rekey PASSWORDFILE [CIPHER]");
  if (shell.Options().Shared) throw std::runtime_error(".rekey needs the file alone; open it without --shared");
  TWiped next;
  std::string error;
  if (!ReadPasswordFile(arguments[0], next.Text, error)) throw std::runtime_error(error);
  int cipher;
  if (arguments.size() == 2) {
    cipher = engine::TesCipherByName(arguments[1]);
    // A negative number means no such cipher; it must stop here, since the cast to uint8_t below
    // would turn -1 into 255.
    if (cipher < 0) throw std::runtime_error("unknown cipher " + arguments[1] + " (0 to 7 or a cipher name)");
  } else {
    engine::TTesDiskPageManager& pages = shell.Database();
    // The header is read while the file is still open, and only if it is encrypted; a plain file
    // starts from cipher 0.
    cipher = pages.IsEncrypted() ? pages.CryptoHeader().CipherNo : 0;
  }
  TShellOptions reopen = shell.Options();
  // The shell may have been started with --create; kept on, it would make OpenDatabase refuse the
  // file because it exists.
  reopen.Create = false;
  engine::TTesDatabaseSettings source;
  source.FileName = reopen.FileName;
  source.Password = reopen.Password;
  engine::TTesDatabaseSettings target;
  target.Password = engine::TTesPassword{next.Text, static_cast<uint8_t>(cipher)};
  // The copy opens the file by name and finally replaces it, so the shell has to let go of it
  // first.
  shell.CloseDatabase();
  const engine::TTesMaintenanceResult result = engine::TesCopyDatabase(source, target, {});
  // A copy that was not completed leaves the old password in reopen, which is the one the file
  // still has.
  if (result.Done) reopen.Password = target.Password;
  engine::TesWipe(source.Password.Password.data(), source.Password.Password.size());
  engine::TesWipe(target.Password.Password.data(), target.Password.Password.size());
  // The file is reopened after a failed copy too, before the error is thrown, so the shell can go
  // on working with it.
  const bool reopened = shell.OpenDatabase(reopen);
  engine::TesWipe(reopen.Password.Password.data(), reopen.Password.Password.size());
  if (!result.Done) throw std::runtime_error("the password was not changed: " + result.Message);
  shell.Out() << "rekeyed: " << result.Tables << " tables, " << result.Records << " records, "
              << (next.Text.empty() ? std::string("not encrypted")
                                    : std::string("cipher ") + engine::TesCipherInfo(cipher)->Name)
              << "\n";
  // The change itself succeeded and is printed above; OpenDatabase has already reported why the
  // reopening failed, so nothing more is printed.
  if (!reopened) throw EReported();
}

}  // namespace

// On failure password keeps its former content, as it is assigned only after the reading has
// succeeded.
bool ReadPasswordFile(const std::string& file, std::string& password, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot read the password file " + file;
    return false;
  }
  TWiped line;
  std::getline(in, line.Text);
  // Only bad() counts as an error: getline on an empty file sets the fail bit, and that case gives
  // an empty password.
  if (in.bad()) {
    error = "cannot read the password file " + file;
    return false;
  }
  // Binary mode leaves the carriage return of a CR LF line end in place. Just that one is removed;
  // blanks belong to the password, so "abc \r\n" gives "abc " with its blank.
  if (!line.Text.empty() && line.Text.back() == '\r') line.Text.pop_back();
  engine::TesWipe(password.data(), password.size());
  password = line.Text;
  return true;
}

void RegisterPasswordCommands(TShell& shell) {
  shell.AddCommand(".rekey", "PASSWORDFILE [CIPHER]: change the password (first line; empty: none) and cipher", Rekey);
}

}  // namespace tools
