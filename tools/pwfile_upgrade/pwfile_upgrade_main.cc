// pwfile_upgrade: carries the users of a password file of the 32-bit layout
// over into the current one. An administrator runs it once at a terminal;
// it asks where the login manager's directory and the command-line client
// are, moves the old file aside to qn_pwd_file.old and re-adds every user
// of it through `quarn upgrade_password_file`, which has the login manager
// write the current file. The old file stays under its new name.
//
// The client runs from an argument vector; a user's password reaches it
// only as a line on its standard input. Every path ends with status 0 but a
// conversion that left a record out (one that does not decipher, or a cut
// last one), which ends with 1.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "passwd_upgrade.h"
#include "qn_cipher.h"
#include "term_input.h"

namespace {

// An answer holds at most this many characters.
const size_t Answer_max = 99;

const char *const Caution_box[] = {
    "***************************************************************************",
    "*                                                                         *",
    "*                        CAUTION!!                                        *",
    "*                                                                         *",
    "*                                                                         *",
    "* This program will convert the old 32 bit qn_pwd_file to the new 64 bit  *",
    "* format. It will NOT update the passwords. Your old passwords will still *",
    "* work. But unless you have made a backup there is no way to go back to   *",
    "* a 32 bit version once complete.                                         *",
    "*                                                                         *",
    "*                                                                         *",
    "***************************************************************************",
};

const char Yes_or_no[] = "Enter Y or N: ";

enum line_t { LINE_OK, LINE_END, LINE_TOO_LONG };

// One whole answer line.
line_t answer_line(std::string *line)
{
  if (!read_answer(line))
    return LINE_END;
  if (!line->empty() && line->back() == '\r')
    line->pop_back();
  if (line->size() > Answer_max) {
    line->clear();
    printf("\nThat answer is too long (at most %zu characters).\n", Answer_max);
    return LINE_TOO_LONG;
  }
  return LINE_OK;
}

bool blank(char c)
{
  return c == ' ' || c == '\t';
}

// Asks "Enter Y or N: "; only an answer whose first non-blank character is
// an upper-case Y says yes.
bool yes()
{
  ask(Yes_or_no);
  std::string line;
  if (answer_line(&line) != LINE_OK)
    return false;
  size_t i = 0;
  while (i < line.size() && blank(line[i]))
    i++;
  return i < line.size() && line[i] == 'Y';
}

// A directory as one word without blanks; false after a message.
bool directory_answer(std::string *dir)
{
  std::string line;
  if (answer_line(&line) != LINE_OK)
    return false;
  size_t from = 0, to = line.size();
  while (from < to && blank(line[from]))
    from++;
  while (to > from && blank(line[to - 1]))
    to--;
  *dir = line.substr(from, to - from);
  if (dir->empty() || dir->find_first_of(" \t") != std::string::npos) {
    printf("\nPlease give the path as one word without blanks.\n\n");
    return false;
  }
  return true;
}

struct files_t {
  std::string current; // <directory>/qn_pwd_file
  std::string old;     // the same with ".old"
};

// The old file back under its own name, with no permission for anyone, as
// the login manager keeps it.
void restore(const files_t &f)
{
  if (rename(f.old.c_str(), f.current.c_str()) != 0 || chmod(f.current.c_str(), 0) != 0)
    printf("Unable to move %s back to %s: %s\n", f.old.c_str(), f.current.c_str(), strerror(errno));
}

void cant_find(const files_t &f)
{
  printf("\nCan't find the file at %s\n", f.current.c_str());
  printf("Please check the path and try again\n\n");
}

// Moves the file to its old name, readable by its owner alone, and opens it
// there. The descriptor, or -1 after the message.
int take_old_file(const files_t &f)
{
  if (chmod(f.current.c_str(), 0400) != 0) {
    cant_find(f);
    return -1;
  }
  // An old file of an earlier run is never overwritten.
  int moved = renameat2(AT_FDCWD, f.current.c_str(), AT_FDCWD, f.old.c_str(), RENAME_NOREPLACE);
  if (moved != 0 && errno == EINVAL) {
    // A file system without that flag.
    struct stat st;
    if (lstat(f.old.c_str(), &st) == 0)
      errno = EEXIST;
    else
      moved = rename(f.current.c_str(), f.old.c_str());
  }
  if (moved != 0) {
    const int e = errno;
    chmod(f.current.c_str(), 0);
    if (e == EEXIST)
      printf("\n%s is there already. Move it away and try again.\n\n", f.old.c_str());
    else
      cant_find(f);
    return -1;
  }
  const int fd = open(f.old.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    cant_find(f);
  return fd;
}

bool executable_file(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Runs `quarn upgrade_password_file` for one user and waits for it; its
// result is not looked at.
void run_client(const std::string &client, const old_pwd_entry_t &e)
{
  // The old aging days, lock and must-change flags, then the expiration,
  // which the command ignores.
  const std::string aging = std::to_string(e.aging), lock = std::to_string(e.lock),
                    must_change = std::to_string(e.must_change), expiration = std::to_string(e.expiration);
  const char *argv[] = {client.c_str(), "upgrade_password_file", e.user,           e.group,
                        aging.c_str(),  lock.c_str(),            must_change.c_str(), expiration.c_str(),
                        nullptr};
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) {
    printf("%s: no pipe for the password: %s\n", e.user, strerror(errno));
    return;
  }
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    printf("%s: unable to run %s: %s\n", e.user, client.c_str(), strerror(errno));
    close(p[0]);
    close(p[1]);
    return;
  }
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    if (dup2(p[0], STDIN_FILENO) < 0)
      _exit(127);
    execv(client.c_str(), const_cast<char *const *>(argv));
    fprintf(stderr, "%s: %s\n", client.c_str(), strerror(errno));
    _exit(127);
  }
  close(p[0]);
  // A password and its newline fit into the pipe at once.
  char line[sizeof e.password + 1];
  const size_t n = strlen(e.password);
  memcpy(line, e.password, n);
  line[n] = '\n';
  if (write(p[1], line, n + 1) != static_cast<ssize_t>(n + 1))
    printf("%s: the password did not reach %s\n", e.user, client.c_str());
  explicit_bzero(line, sizeof line);
  close(p[1]);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Converts every record; false when one was left out (or the file could not
// be read whole), so that the run does not end as if all were carried over.
bool convert(int fd, const files_t &f, const std::string &client)
{
  FILE *fp = fdopen(fd, "rb");
  if (fp == nullptr) {
    close(fd);
    printf("Unable to read %s: %s\n", f.old.c_str(), strerror(errno));
    return false;
  }
  BLOWFISH_KEY key;
  if (credential_key(&key) != 0) {
    fclose(fp);
    restore(f);
    return false;
  }
  // Nothing is buffered in the stream but records on their way through.
  setvbuf(fp, nullptr, _IONBF, 0);
  old_pwd_entry_t e;
  size_t partial = 0;
  int number = 0;
  bool whole = true;
  for (;;) {
    const old_pwd_read_t got = read_old_pwd_entry(fp, &key, &e, &partial);
    if (got == OLD_PWD_END)
      break;
    if (got == OLD_PWD_PARTIAL) {
      printf("%s ends in %zu bytes that are no whole record; they are left out.\n", f.old.c_str(), partial);
      whole = false;
      break;
    }
    if (got == OLD_PWD_ERROR) {
      printf("Unable to read %s: %s\n", f.old.c_str(), strerror(errno));
      whole = false;
      break;
    }
    number++;
    // Nothing of a record that does not decipher is shown or added: its
    // bytes are no user.
    if (got == OLD_PWD_GARBLED) {
      printf("Record %d does not decipher (was the file written under another QUARN_CIPHER_KEY, or is it "
             "damaged?); it is left out.\n",
             number);
      whole = false;
    } else {
      run_client(client, e);
    }
    wipe_old_pwd_entry(&e);
  }
  wipe_old_pwd_entry(&e);
  explicit_bzero(&key, sizeof key);
  fclose(fp);
  return whole;
}

} // namespace

int main()
{
  // A client that ends before it reads its password must not end this run.
  signal(SIGPIPE, SIG_IGN);
  clear_terminal();
  for (const char *line : Caution_box)
    printf("%s\n", line);
  printf("\nLet's begin.\n\n");

  printf("Have you made an emergency backup [i.e. not in Quarn_lm]?\n");
  if (!yes()) {
    printf("\nPlease return after you have made the backup copy. It's very important!\n\n");
    return 0;
  }

  printf("Okay cool! Enter the full path of your Quarn_lm directory [i.e. /home/qnadmin/Quarn_lm]\n");
  fflush(stdout);
  std::string dir;
  if (!directory_answer(&dir))
    return 0;
  files_t f;
  f.current = dir + "/qn_pwd_file";
  f.old = f.current + ".old";
  const int fd = take_old_file(f);
  if (fd < 0)
    return 0;

  printf("Got the file! We're just about ready to go.\n");
  printf("Now I need to know the full path to the 'quarn' executable [i.e. /home/qnadmin/Quarn/bin]\n");
  fflush(stdout);
  std::string client_dir;
  const bool answered = directory_answer(&client_dir);
  const std::string client = client_dir + "/quarn";
  if (!answered || !executable_file(client)) {
    if (answered)
      printf("\nI can't seem to locate the Quarn executable. Please try again.\n");
    close(fd);
    restore(f);
    return 0;
  }

  printf("**** Just a few things first before I execute the conversion. Make sure that:\n\n");
  printf("     1. You made a backup of the qn_pwd_file\n");
  printf("     2. The 64 bit login manager (quarn_lm) and the 64 bit database server (qn_server) are running\n\n");
  if (!yes()) {
    printf("\nOkay, it's best to be sure.\n");
    close(fd);
    restore(f);
    return 0;
  }
  const bool whole = convert(fd, f, client);
  fflush(stdout);
  return whole ? 0 : 1;
}
