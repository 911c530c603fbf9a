#ifndef VCS_STORE_H
#define VCS_STORE_H

// qn_sccs, the version-store tool: it keeps a group's archive as SCCS files
// under <archive>/SCCS/<folder>/s.<name>, beside the edit records (p.<name>)
// and lock files (z.<name>) of GNU CSSC, whose commands work on the same
// files. Every sub-command is one entry of the table in qn_sccs_main.cc; a
// failure is one line "<sub-command>: <path>: <reason>" on standard error.

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

// Exit statuses.
enum {
  STORE_OK = 0,
  STORE_FAILED = 1,
};

// The store directory below the archive directory.
#define STORE_DIR_NAME "SCCS"

// What the command line gave: the options before the sub-command, the
// sub-command and the name after it.
struct store_args {
  const char *sub = nullptr;      // sub-command, the first word of every message
  const char *archive = nullptr;  // -d: the group's archive directory
  const char *new_name = nullptr; // -n: new name or destination
  const char *base = nullptr;     // -p: base directory inside the store
  const char *name = nullptr;     // the operand
  const char *store_base = nullptr; // -V: version-store base folder
  const char *title = nullptr;    // -t: check-in comment, $ ` " \ each after a backslash
  const char *rev = nullptr;      // -r: version
  const char *rev2 = nullptr;     // -R: new release
  bool no_keywords = false;       // -k: keywords left unexpanded
  bool checked_out = false;       // -o: the records hold the file checked out
  int lock_wait = 10;             // seconds a live CSSC lock is waited for
  int time_limit = 300;           // seconds a CSSC program may run
};

// ---- messages (store_paths.cc)

// "<sub>: <path>: <reason>" on standard error; returns STORE_FAILED.
int store_fail(const store_args &a, const std::string &path, const std::string &reason);
// The same line for the last system error.
int store_fail_errno(const store_args &a, const std::string &path);

// ---- names and paths (store_paths.cc)

// A name inside the store split into its components: not absolute, no ".."
// and no empty component; "." components are dropped. With may_be_top the
// name may name the store itself (no component left). Empty text when the
// name is good, else the reason.
std::string store_components(const char *name, bool may_be_top, std::vector<std::string> &parts);
// Empty text when a name may be given to a new file, else the reason: CSSC
// loses changes on names with a single quote, a newline or another control
// character.
std::string new_name_refusal(const char *name);
// "<archive>/SCCS" followed by "/<component>" for each given component.
std::string store_path(const store_args &a, const std::vector<std::string> &parts);
// One file of the store: its directory and its name without "s.".
struct store_file {
  std::string dir;
  std::string base;
  std::string s_file() const { return dir + "/s." + base; }
  std::string p_file() const { return dir + "/p." + base; }
};
// The destination of mv and cp: a path whose directory exists and lies
// inside the group directory (the archive directory's parent). 0 with *out
// filled, else STORE_FAILED after the message.
int confined_destination(const store_args &a, store_file *out);

// ---- files (store_files.cc)

// A descriptor closed when it goes.
struct unique_fd {
  int fd = -1;
  explicit unique_fd(int f) : fd(f) {}
  ~unique_fd()
  {
    if (fd >= 0)
      close(fd);
  }
  unique_fd(const unique_fd &) = delete;
  unique_fd &operator=(const unique_fd &) = delete;
  // Closes it now: close's result.
  int release_close()
  {
    int r = close(fd);
    fd = -1;
    return r;
  }
};
// Renames without replacing: an existing target fails with EEXIST. 0 or -1.
int rename_noreplace(const std::string &from, const std::string &to);
// Flushes a directory's entries to disk.
void sync_dir(const std::string &dir);
// 1 when the path exists (without following a last link), 0 when it does
// not, -1 when it cannot be told (errno set).
int path_exists(const std::string &path);

// ---- CSSC's lock (sccs_lock.cc)

// Holds z.<base> in a store directory, as CSSC does while it works on
// s.<base>: made exclusively and holding this process's id. A lock whose
// process is gone is removed with a line on standard error; a live one is
// waited for up to lock_wait seconds.
class store_lock {
 public:
  store_lock(std::string dir, std::string base) : dir_(std::move(dir)), base_(std::move(base)) {}
  ~store_lock() { release(); }
  store_lock(const store_lock &) = delete;
  store_lock &operator=(const store_lock &) = delete;
  // 0 taken, else STORE_FAILED after the message.
  int take(const store_args &a);
  // The lock file moved with its directory from one path prefix to another.
  void moved(const std::string &from_prefix, const std::string &to_prefix);
  void release();
  std::string path() const { return dir_ + "/z." + base_; }
 private:
  std::string dir_;
  std::string base_;
  bool held_ = false;
};
using store_locks = std::vector<std::unique_ptr<store_lock>>;

// Waits while a live CSSC command holds z.<base>; a lock whose process is
// gone is removed with a line on standard error. 0, else STORE_FAILED after
// the message.
int wait_for_cssc_lock(const store_args &a, const std::string &dir, const std::string &base);

// ---- running CSSC (store_cssc.cc)

// The path of a CSSC program (QUARN_CSSC_DIR, else where the distribution
// installs them); empty after a message when none is found.
std::string cssc_program(const store_args &a, const char *name);
// What a CSSC program did.
struct cssc_result {
  int status = -1;      // its exit status; -1 when it did not end normally
  std::string output;   // what it printed (standard output unless captured)
  std::string captured; // its standard output when asked for
};
// Runs a CSSC program without a shell, standard input from /dev/null, its
// output passed on to ours (and kept in result->output). With capture its
// standard output goes to result->captured instead. One that runs past the
// time limit is killed with its process group; its lock is cleared. 0 when
// it ended with status 0, else STORE_FAILED after a message.
int run_cssc(const store_args &a, const char *prog, const std::vector<std::string> &args, cssc_result *result,
             bool capture = false);

// One line of a p-file.
struct pending_edit {
  std::string got;     // the version checked out
  std::string made;    // the version a check-in makes
  std::string user;
};
std::vector<pending_edit> pending_edits(const store_file &f);
// Whether the s-file's header holds the flag ("b", or "e" with value 1 for
// an encoded file).
bool sfile_flag(const store_file &f, char flag);

// ---- kept texts (store_text_cache.cc)

// What a kept text came from: a get without keywords, or a get -e that left
// the edit record "<got> <made> <user>".
#define TEXT_FROM_GET "get"
std::string text_from_edit(const pending_edit &e);
// Writes dest new with the text of version sid kept from an earlier get of
// the given kind, and prints what that get printed, when the text was kept
// from the s-file as it is now: true then. False, leaving no dest, when
// there is no such text.
bool text_cache_serve(const store_file &f, const std::string &sid, const std::string &dest, const std::string &kind);
// Keeps dest, just got with the given output by a get of the given kind, as
// the text of version sid, when the s-file is still as stat told before the
// get. Failing to keep it changes nothing.
void text_cache_keep(const store_file &f, const struct stat &before, const std::string &sid, const std::string &dest,
                     const std::string &output, const std::string &kind);

// ---- version sub-commands (store_versions.cc)

int store_get(const store_args &a);
int store_get_edit(const store_args &a);
int store_co(const store_args &a);
int store_ci(const store_args &a);
int store_ci_bump(const store_args &a);
int store_branch_ci(const store_args &a);
int store_un_co(const store_args &a);
int store_branch(const store_args &a);
int store_enter(const store_args &a);
int store_dump_ver(const store_args &a);
int store_rm(const store_args &a);
// Brings the file back to its records (store_settle.cc): -r the version
// last recorded, -o when it is recorded checked out; without -r no record
// holds the file.
int store_settle_version(const store_args &a);
int store_settle(const store_args &a, const store_file &f);
// The newest live delta above sid on sid's line (the trunk, or sid's
// branch); "" when there is none or sid names no line version.
std::string newer_on_line(const store_file &f, const std::string &sid);

// ---- sub-commands (store_layout.cc)

int store_vcs_dir(const store_args &a);
int store_ren(const store_args &a);
int store_ren_folder(const store_args &a);
int store_rmdir(const store_args &a);
int store_mv(const store_args &a);
int store_cp(const store_args &a);

// ---- one command line, and the serving mode (qn_sccs_main.cc, store_serve.cc)

// Runs one command line as main does (argv[0] is the program); the exit status.
int run_sub_command(int argc, char **argv);
// Serves the layout sub-commands (ren, ren_folder, rmdir, mv, cp) and settle one after
// another on standard input and output, so that a caller that runs many of
// them starts the tool once. The tool first writes "qn_sccs serve 1\n".
// Each request is NUL-ended texts: the path of the file that receives the
// command's output (opened for appending, never created), the number of
// arguments in decimal, then the command's arguments as on the command line. The answer is the exit status the
// command would have had, as decimal digits and a newline. A request of
// another sub-command is answered STORE_FAILED with a usage message in the
// output file. The end of input ends the tool with STORE_OK.
int store_serve();

#endif
