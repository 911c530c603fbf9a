// Bringing a file of the store back to what the records hold of it, after
// a command that changed the store was cut off before the change was
// recorded (a killed client, daemon, tool or server). The caller tells what
// the records hold: the version last recorded and whether the file is
// recorded as checked out, or that there is no record of the file at all.
// Only what no record holds is taken out: deltas above the recorded version
// on its line, edit records of that line that no recorded check-out made,
// and the archive of a file nobody recorded; an edit record a recorded
// check-out needs is made again when its check-in was cut off after the
// delta. Each change is one line on standard output.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "qn_write_whole.h"
#include "vcs_store.h"

namespace {

std::vector<long> sid_parts(const std::string &sid)
{
  std::vector<long> parts;
  std::istringstream in(sid);
  for (std::string piece; std::getline(in, piece, '.');) {
    if (piece.empty() || piece.find_first_not_of("0123456789") != std::string::npos)
      return {};
    parts.push_back(atol(piece.c_str()));
  }
  return parts;
}

// The line a version is on: the trunk for release.level, the branch
// release.level.branch for the four parts of a branch version.
struct line_of {
  std::vector<long> recorded;
  explicit line_of(const std::string &sid) : recorded(sid_parts(sid)) {}
  bool valid() const { return recorded.size() == 2 || recorded.size() == 4; }
  bool on(const std::vector<long> &p) const
  {
    if (p.size() != recorded.size())
      return false;
    return p.size() == 2 || (p[0] == recorded[0] && p[1] == recorded[1] && p[2] == recorded[2]);
  }
  // A version of the line that comes after the recorded one.
  bool above(const std::vector<long> &p) const { return on(p) && p > recorded; }
};

// The versions of the s-file's delta table that are not removed.
std::vector<std::string> live_deltas(const store_file &f)
{
  std::vector<std::string> out;
  std::ifstream in(f.s_file(), std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (line.size() >= 2 && line[0] == '\001' && line[1] == 'T')
      break;
    if (line.compare(0, 5, "\001d D ") != 0)
      continue;
    const size_t end = line.find(' ', 5);
    out.push_back(line.substr(5, end == std::string::npos ? std::string::npos : end - 5));
  }
  return out;
}

// The edit records of the p-file as they stand, one line each.
std::vector<std::string> edit_lines(const store_file &f)
{
  std::vector<std::string> out;
  std::ifstream in(f.p_file());
  for (std::string line; std::getline(in, line);)
    if (!line.empty())
      out.push_back(line);
  return out;
}

// Rewrites the p-file with the lines kept (none: the p-file goes), through
// a copy beside it, under CSSC's lock.
int write_edits(const store_args &a, const store_file &f, const std::vector<std::string> &kept)
{
  store_lock lock(f.dir, f.base);
  if (lock.take(a) != 0)
    return STORE_FAILED;
  if (kept.empty()) {
    if (unlink(f.p_file().c_str()) != 0 && errno != ENOENT)
      return store_fail_errno(a, f.p_file());
    return STORE_OK;
  }
  std::string text;
  for (const std::string &line : kept)
    text += line + "\n";
  const std::string tmp = f.dir + "/q." + f.base;
  unique_fd fd(open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  bool ok = fd.fd >= 0 && qn_write_whole(fd.fd, text.data(), text.size()) && fsync(fd.fd) == 0;
  if (fd.fd >= 0)
    ok = fd.release_close() == 0 && ok;
  if (!ok || rename(tmp.c_str(), f.p_file().c_str()) != 0) {
    int ret = store_fail_errno(a, tmp);
    unlink(tmp.c_str());
    return ret;
  }
  return STORE_OK;
}

// The binary copies of the file, <archive>/BINARY/<folder>/<base>@<version>.Z.
std::vector<std::string> binary_copies(const store_args &a, const store_file &f)
{
  const std::string store_root = std::string(a.archive) + "/" STORE_DIR_NAME;
  std::string folder = f.dir.size() > store_root.size() ? f.dir.substr(store_root.size()) : "";
  const std::string dir = std::string(a.archive) + "/BINARY" + folder;
  std::vector<std::string> out;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr)
    return out;
  const std::string head = f.base + "@";
  while (const dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() <= head.size() + 2 || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - 2, 2, ".Z") != 0)
      continue;
    const std::string sid = name.substr(head.size(), name.size() - head.size() - 2);
    if (sid.find('@') == std::string::npos && !sid_parts(sid).empty())
      out.push_back(dir + "/" + name);
  }
  closedir(d);
  return out;
}

// No record holds the file: its archive came from an introduction that was
// never completed, and goes with its edit records and binary copies.
int settle_unrecorded(const store_args &a, const store_file &f)
{
  struct stat st;
  if (lstat(f.s_file().c_str(), &st) != 0)
    return errno == ENOENT ? STORE_OK : store_fail_errno(a, f.s_file());
  if (!S_ISREG(st.st_mode))
    return store_fail(a, f.s_file(), "not a regular file");
  {
    store_lock lock(f.dir, f.base);
    if (lock.take(a) != 0)
      return STORE_FAILED;
    if (unlink(f.s_file().c_str()) != 0)
      return store_fail_errno(a, f.s_file());
    if (unlink(f.p_file().c_str()) != 0 && errno != ENOENT)
      return store_fail_errno(a, f.p_file());
    sync_dir(f.dir);
  }
  for (const std::string &copy : binary_copies(a, f))
    if (unlink(copy.c_str()) != 0 && errno != ENOENT)
      return store_fail_errno(a, copy);
  printf("%s: %s: removed the archive that no record holds\n", a.sub, f.s_file().c_str());
  return STORE_OK;
}

} // namespace

std::string newer_on_line(const store_file &f, const std::string &sid)
{
  const line_of line(sid);
  if (!line.valid())
    return "";
  std::vector<long> newest;
  for (const std::string &d : live_deltas(f)) {
    std::vector<long> p = sid_parts(d);
    if (line.above(p) && p > newest)
      newest = p;
  }
  std::string out;
  for (long part : newest)
    out += (out.empty() ? "" : ".") + std::to_string(part);
  return out;
}

int store_settle(const store_args &a, const store_file &f)
{
  if (a.rev == nullptr || *a.rev == '\0')
    return settle_unrecorded(a, f);
  const line_of line(a.rev);
  if (!line.valid())
    return store_fail(a, a.rev, "not a version of a trunk or a branch");
  struct stat st;
  if (stat(f.s_file().c_str(), &st) != 0)
    return errno == ENOENT ? STORE_OK : store_fail_errno(a, f.s_file());
  if (wait_for_cssc_lock(a, f.dir, f.base) != 0)
    return STORE_FAILED;

  // Edit records of the line: one of the recorded version is the recorded
  // check-out's (kept once); every other one a command left that was cut
  // off.
  const std::vector<std::string> lines = edit_lines(f);
  std::vector<std::string> kept;
  bool have_edit = false;
  std::vector<std::string> dropped;
  for (const std::string &text : lines) {
    std::istringstream fields(text);
    std::string got, made;
    fields >> got >> made;
    const std::vector<long> g = sid_parts(got), m = sid_parts(made);
    if (!line.on(m) || (!line.on(g) && g != line.recorded)) {
      kept.push_back(text);
      continue;
    }
    if (a.checked_out && !have_edit && got == a.rev) {
      have_edit = true;
      kept.push_back(text);
      continue;
    }
    dropped.push_back(got + " " + made);
  }
  if (!dropped.empty()) {
    if (write_edits(a, f, kept) != 0)
      return STORE_FAILED;
    for (const std::string &d : dropped)
      printf("%s: %s: cleared the edit %s that no recorded check-out holds\n", a.sub, f.p_file().c_str(),
             d.c_str());
  }

  // Deltas above the recorded version, the newest first: none was recorded.
  std::vector<std::vector<long>> above;
  for (const std::string &sid : live_deltas(f)) {
    std::vector<long> p = sid_parts(sid);
    if (line.above(p))
      above.push_back(p);
  }
  std::sort(above.rbegin(), above.rend());
  for (const std::vector<long> &p : above) {
    std::string sid;
    for (long part : p)
      sid += (sid.empty() ? "" : ".") + std::to_string(part);
    cssc_result r;
    if (run_cssc(a, "rmdel", {"-r" + sid, f.s_file()}, &r) != 0)
      return STORE_FAILED;
    printf("%s: %s: removed the delta %s that no record holds\n", a.sub, f.s_file().c_str(), sid.c_str());
  }

  // A recorded check-out whose check-in was cut off after the delta: its
  // edit record is made again, so that the owner can check in.
  if (a.checked_out && !have_edit) {
    cssc_result r;
    if (run_cssc(a, "get", {"-e", "-g", std::string("-r") + a.rev, f.s_file()}, &r) != 0)
      return STORE_FAILED;
    printf("%s: %s: made the edit of %s again for its recorded check-out\n", a.sub, f.p_file().c_str(), a.rev);
  }
  return STORE_OK;
}
