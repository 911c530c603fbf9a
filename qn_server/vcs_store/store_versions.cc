// The version sub-commands the version-control daemon runs in its work
// directory: the working copy of a file is <base> there, as CSSC's get and
// delta expect. Each guards a hazard of CSSC: names it would mangle, text a
// plain s-file cannot hold, locks and edit records left by killed commands.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "vcs_store.h"

namespace {

// Digits of one part of a version: SCCS numbers stop at 9999.
constexpr long Max_part_digits = 5;

// digits, then up to three times a dot and digits
bool is_sid(const char *text)
{
  int parts = 0;
  const char *p = text;
  for (;;) {
    const char *start = p;
    if (*p < '0' || *p > '9')
      return false;
    while (*p >= '0' && *p <= '9')
      p++;
    if (p - start > Max_part_digits)
      return false;
    parts++;
    if (*p == '\0')
      return parts <= 4;
    if (*p != '.')
      return false;
    p++;
  }
}

bool is_release(const char *text)
{
  if (*text == '\0' || static_cast<long>(strlen(text)) > Max_part_digits)
    return false;
  for (const char *p = text; *p != '\0'; p++)
    if (*p < '0' || *p > '9')
      return false;
  return true;
}

bool given(const char *value)
{
  return value != nullptr && *value != '\0';
}

// The file a version sub-command works on: -V, then -p, then the name.
int version_file(const store_args &a, store_file *f)
{
  std::vector<std::string> parts;
  for (const char *piece : {a.store_base, a.base}) {
    if (piece == nullptr)
      continue;
    std::vector<std::string> more;
    std::string why = store_components(piece, true, more);
    if (why.empty())
      why = new_name_refusal(piece);
    if (!why.empty())
      return store_fail(a, piece, why);
    parts.insert(parts.end(), more.begin(), more.end());
  }
  std::vector<std::string> name;
  std::string why = store_components(a.name, false, name);
  if (why.empty())
    why = new_name_refusal(a.name);
  if (!why.empty())
    return store_fail(a, a.name != nullptr ? a.name : "", why);
  parts.insert(parts.end(), name.begin(), name.end() - 1);
  f->base = name.back();
  f->dir = store_path(a, parts);
  if (given(a.rev) && !is_sid(a.rev))
    return store_fail(a, a.rev, "not a version");
  if (given(a.rev2) && !is_release(a.rev2))
    return store_fail(a, a.rev2, "not a release number");
  return 0;
}

int require_sfile(const store_args &a, const store_file &f)
{
  struct stat st;
  if (stat(f.s_file().c_str(), &st) != 0)
    return store_fail_errno(a, f.s_file());
  if (!S_ISREG(st.st_mode))
    return store_fail(a, f.s_file(), "not a regular file");
  return wait_for_cssc_lock(a, f.dir, f.base);
}

// get and get -e refuse to overwrite a writable file; the destination is
// always made new.
int clear_target(const store_args &a, const std::string &path)
{
  if (unlink(path.c_str()) != 0 && errno != ENOENT)
    return store_fail_errno(a, path);
  return 0;
}

// The comment as it came, the escaping backslashes taken off.
std::string title_text(const char *title)
{
  std::string out;
  for (const char *p = title != nullptr ? title : ""; *p != '\0'; p++) {
    if (*p == '\\' && (p[1] == '$' || p[1] == '`' || p[1] == '"' || p[1] == '\\'))
      p++;
    out += *p;
  }
  return out;
}

bool read_all(const std::string &path, std::string *text)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return !in.bad();
}

// A NUL byte or a line beginning with byte 001: plain SCCS text cannot
// hold either.
bool needs_encoding(const std::string &text)
{
  if (text.find('\0') != std::string::npos)
    return true;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    if (text[at] == '\001')
      return true;
    if (text.find('\n', at) == std::string::npos)
      break;
  }
  return false;
}

bool corrupt_output(const std::string &output)
{
  return output.find("bad checksum") != std::string::npos || output.find("Corrupted SCCS file") != std::string::npos;
}

const pending_edit *find_edit(const std::vector<pending_edit> &edits, const std::string &sid)
{
  for (const pending_edit &e : edits)
    if (e.got == sid || e.made == sid)
      return &e;
  return nullptr;
}

int unget(const store_args &a, const store_file &f, const std::string &made)
{
  cssc_result r;
  return run_cssc(a, "unget", {"-n", "-r" + made, f.s_file()}, &r);
}

// Takes one edit out of the p-file as CSSC would, under its lock, whoever
// made it: unget accepts only its maker's own.
int drop_edit(const store_args &a, const store_file &f, const std::string &made)
{
  store_lock lock(f.dir, f.base);
  if (lock.take(a) != 0)
    return STORE_FAILED;
  std::ifstream in(f.p_file());
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string got, next;
    fields >> got >> next;
    if (next != made)
      kept += line + "\n";
  }
  in.close();
  if (kept.empty()) {
    if (unlink(f.p_file().c_str()) != 0 && errno != ENOENT)
      return store_fail_errno(a, f.p_file());
    return 0;
  }
  const std::string tmp = f.dir + "/q." + f.base;
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && write(fd, kept.data(), kept.size()) == static_cast<ssize_t>(kept.size());
  if (fd >= 0)
    ok = fsync(fd) == 0 && close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), f.p_file().c_str()) != 0) {
    int ret = store_fail_errno(a, tmp);
    unlink(tmp.c_str());
    return ret;
  }
  return 0;
}

// The version a get without -r takes.
std::string default_version(const store_args &a, const store_file &f)
{
  cssc_result r;
  if (run_cssc(a, "get", {"-g", f.s_file()}, &r, true) != 0)
    return "";
  return r.captured.substr(0, r.captured.find('\n'));
}

// Clears a pending edit of the version asked for: 1 when there was one, 0
// when there was none, -1 when it could not be cleared.
int clear_stale_edit(const store_args &a, const store_file &f)
{
  const std::vector<pending_edit> edits = pending_edits(f);
  if (edits.empty())
    return 0;
  const std::string asked = given(a.rev) ? a.rev : default_version(a, f);
  const pending_edit *stale = nullptr;
  for (const pending_edit &e : edits)
    if (!asked.empty() && e.got == asked)
      stale = &e;
  if (stale == nullptr)
    return 0;
  fprintf(stderr, "%s: %s: cleared the stale edit of %s (new delta %s) left by an earlier request\n", a.sub,
          f.p_file().c_str(), stale->got.c_str(), stale->made.c_str());
  return drop_edit(a, f, stale->made) != 0 ? -1 : 1;
}

// The one edit record of version sid, or null.
const pending_edit *only_edit_of(const std::vector<pending_edit> &edits, const std::string &sid)
{
  const pending_edit *found = nullptr;
  for (const pending_edit &e : edits) {
    if (e.got != sid)
      continue;
    if (found != nullptr)
      return nullptr;
    found = &e;
  }
  return found;
}

// get -e, into dest or the working copy. An edit record for the version
// asked for can only be stale: the server lets one request at a time
// reserve an item, so one a killed request left is cleared. It is cleared
// before the get where CSSC would refuse the get for it (no joint edits),
// and otherwise after a get that failed, which is then tried once more.
// A record that a get -e of the s-file as it still is left (a check-out's,
// met again by its check-in) already is what get -e would make: it is kept,
// and the text comes from what that get -e wrote.
int edit_get(const store_args &a, const store_file &f, const char *dest, bool branch)
{
  const std::string target = dest != nullptr ? dest : f.base;
  if (require_sfile(a, f) != 0)
    return STORE_FAILED;
  // An edit of a version that has a successor on its line would start a
  // branch; a check-out or check-in edits the newest version of its line,
  // so the successor is a delta the records do not hold (a cut-off
  // command's, still landing) and the edit is refused, changing nothing.
  if (given(a.rev) && !branch) {
    const std::string newer = newer_on_line(f, a.rev);
    if (!newer.empty())
      return store_fail(a, f.s_file(),
                        std::string("the edit of ") + a.rev + " would start a branch: " + newer + " follows it");
  }
  if (clear_target(a, target) != 0)
    return STORE_FAILED;
  std::vector<std::string> args{"-e"};
  if (branch)
    args.push_back("-b");
  if (given(a.rev))
    args.push_back(std::string("-r") + a.rev);
  if (dest != nullptr)
    args.push_back(std::string("-G") + dest);
  args.push_back(f.s_file());
  const bool joint = sfile_flag(f, 'j');
  const bool keep = given(a.rev) && !branch && !joint;
  if (keep) {
    const std::vector<pending_edit> edits = pending_edits(f);
    const pending_edit *e = only_edit_of(edits, a.rev);
    if (e != nullptr && text_cache_serve(f, a.rev, target, text_from_edit(*e)))
      return STORE_OK;
  }
  if (!joint && clear_stale_edit(a, f) < 0)
    return STORE_FAILED;
  struct stat before;
  const bool known = keep && stat(f.s_file().c_str(), &before) == 0;
  for (int attempt = 0;; attempt++) {
    cssc_result r;
    int ret = run_cssc(a, "get", args, &r);
    if (ret == 0 && corrupt_output(r.output))
      return store_fail(a, f.s_file(), "damaged s-file");
    if (ret == 0 && known) {
      const std::vector<pending_edit> edits = pending_edits(f);
      if (const pending_edit *e = only_edit_of(edits, a.rev))
        text_cache_keep(f, before, a.rev, target, r.output, text_from_edit(*e));
    }
    if (ret == 0 || attempt > 0 || r.status <= 0)
      return ret;
    int cleared = clear_stale_edit(a, f);
    if (cleared != 1)
      return cleared < 0 ? STORE_FAILED : ret;
  }
}

// delta of the working copy. Text a plain s-file cannot hold is refused
// (CSSC would lose it or crash); a missing last newline is added.
int check_in(const store_args &a, const store_file &f, const std::string &sid)
{
  if (require_sfile(a, f) != 0)
    return STORE_FAILED;
  std::string text;
  if (!read_all(f.base, &text))
    return store_fail_errno(a, f.base);
  if (!sfile_flag(f, 'e')) {
    if (needs_encoding(text)) {
      fprintf(stderr, "%s: text holds a NUL byte or a line starting with byte 001 and cannot be checked in\n",
              a.name);
      return STORE_FAILED;
    }
    if (!text.empty() && text.back() != '\n') {
      int fd = open(f.base.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      bool ok = fd >= 0 && write(fd, "\n", 1) == 1;
      if (fd >= 0)
        ok = close(fd) == 0 && ok;
      if (!ok)
        return store_fail_errno(a, f.base);
      fprintf(stderr, "%s: %s: warning: the text did not end with a newline; one was added\n", a.sub, a.name);
    }
  }
  std::vector<std::string> args{"-y" + title_text(a.title)};
  if (!sid.empty())
    args.push_back("-r" + sid);
  args.push_back(f.s_file());
  cssc_result r;
  return run_cssc(a, "delta", args, &r);
}

int highest_release(const store_file &f)
{
  std::ifstream in(f.s_file(), std::ios::binary);
  int best = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.size() >= 2 && line[0] == '\001' && line[1] == 'T')
      break;
    if (line.compare(0, 5, "\001d D ") == 0 || line.compare(0, 5, "\001d R ") == 0)
      best = std::max(best, atoi(line.c_str() + 5));
  }
  return best;
}

int set_branch_flag(const store_args &a, const store_file &f)
{
  if (sfile_flag(f, 'b'))
    return 0;
  fprintf(stderr, "%s: %s: setting the branch flag\n", a.sub, f.s_file().c_str());
  cssc_result r;
  return run_cssc(a, "admin", {"-fb", f.s_file()}, &r);
}

int make_store_dirs(const store_args &a, const std::string &dir)
{
  const std::string root = std::string(a.archive);
  struct stat st;
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return store_fail(a, root, "archive directory missing");
  for (size_t at = root.size() + 1; at <= dir.size(); at++) {
    if (at != dir.size() && dir[at] != '/')
      continue;
    const std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
      return store_fail_errno(a, part);
  }
  return 0;
}

} // namespace

int store_get(const store_args &a)
{
  store_file f;
  if (version_file(a, &f) != 0 || require_sfile(a, f) != 0)
    return STORE_FAILED;
  const std::string dest = a.new_name != nullptr ? a.new_name : f.base;
  if (clear_target(a, dest) != 0)
    return STORE_FAILED;
  // A version without keywords has the same text on every get: it is
  // served from the text kept at the last get when the s-file is unchanged.
  const bool keep = a.no_keywords && given(a.rev);
  if (keep && text_cache_serve(f, a.rev, dest, TEXT_FROM_GET))
    return STORE_OK;
  struct stat before;
  const bool known = keep && stat(f.s_file().c_str(), &before) == 0;
  std::vector<std::string> args;
  if (a.no_keywords)
    args.push_back("-k");
  if (given(a.rev))
    args.push_back(std::string("-r") + a.rev);
  args.push_back("-G" + dest);
  args.push_back(f.s_file());
  cssc_result r;
  int ret = run_cssc(a, "get", args, &r);
  if (ret == 0 && corrupt_output(r.output)) {
    unlink(dest.c_str());
    return store_fail(a, f.s_file(), "damaged s-file");
  }
  if (ret == 0 && known)
    text_cache_keep(f, before, a.rev, dest, r.output, TEXT_FROM_GET);
  return ret;
}

int store_get_edit(const store_args &a)
{
  store_file f;
  if (version_file(a, &f) != 0)
    return STORE_FAILED;
  return edit_get(a, f, a.new_name, false);
}

int store_co(const store_args &a)
{
  return store_get_edit(a);
}

int store_ci(const store_args &a)
{
  store_file f;
  if (version_file(a, &f) != 0)
    return STORE_FAILED;
  return check_in(a, f, given(a.rev) ? a.rev : "");
}

int store_branch_ci(const store_args &a)
{
  store_file f;
  if (version_file(a, &f) != 0)
    return STORE_FAILED;
  int ret = check_in(a, f, given(a.rev) ? a.rev : "");
  if (ret != 0 && given(a.rev)) {
    const std::vector<pending_edit> edits = pending_edits(f);
    if (const pending_edit *e = find_edit(edits, a.rev))
      unget(a, f, e->made);
  }
  return ret;
}

// The pending edit becomes one of a new release: the working copy is kept
// aside while the edit is taken again under that release.
int store_ci_bump(const store_args &a)
{
  store_file f;
  if (version_file(a, &f) != 0 || require_sfile(a, f) != 0)
    return STORE_FAILED;
  std::vector<pending_edit> edits = pending_edits(f);
  const pending_edit *e = given(a.rev) ? find_edit(edits, a.rev) : edits.size() == 1 ? &edits[0] : nullptr;
  if (e == nullptr)
    return store_fail(a, f.s_file(), given(a.rev) ? std::string("no edit of ") + a.rev + " pending" : "no single edit pending");
  const std::string release = given(a.rev2) ? a.rev2 : std::to_string(highest_release(f) + 1);
  const std::string kept = f.base + ".bump";
  if (rename(f.base.c_str(), kept.c_str()) != 0)
    return store_fail_errno(a, f.base);
  auto restore = [&] { rename(kept.c_str(), f.base.c_str()); };
  if (unget(a, f, e->made) != 0) {
    restore();
    return STORE_FAILED;
  }
  cssc_result r;
  if (run_cssc(a, "get", {"-e", "-r" + release, f.s_file()}, &r) != 0) {
    restore();
    return STORE_FAILED;
  }
  std::string made;
  for (const pending_edit &p : pending_edits(f))
    if (p.made.compare(0, release.size() + 1, release + ".") == 0)
      made = p.made;
  if (made.empty()) {
    restore();
    return store_fail(a, f.p_file(), "no edit of release " + release + " recorded");
  }
  if (rename(kept.c_str(), f.base.c_str()) != 0) {
    int ret = store_fail_errno(a, kept);
    unget(a, f, made);
    return ret;
  }
  int ret = check_in(a, f, made);
  if (ret != 0)
    unget(a, f, made);
  return ret;
}

int store_un_co(const store_args &a)
{
  store_file f;
  if (version_file(a, &f) != 0 || require_sfile(a, f) != 0)
    return STORE_FAILED;
  const std::vector<pending_edit> edits = pending_edits(f);
  std::string made;
  if (given(a.rev)) {
    const pending_edit *e = find_edit(edits, a.rev);
    if (e != nullptr)
      made = e->made;
  } else if (edits.size() == 1) {
    made = edits[0].made;
  } else if (edits.size() > 1) {
    return store_fail(a, f.s_file(), "several edits pending; name one");
  }
  if (made.empty()) {
    printf("%s: %s: nothing checked out%s%s\n", a.sub, f.s_file().c_str(), given(a.rev) ? " as " : "",
           given(a.rev) ? a.rev : "");
    return STORE_OK;
  }
  return unget(a, f, made);
}

int store_branch(const store_args &a)
{
  store_file f;
  if (version_file(a, &f) != 0 || require_sfile(a, f) != 0 || set_branch_flag(a, f) != 0)
    return STORE_FAILED;
  return edit_get(a, f, nullptr, true);
}

// The working copy becomes the first version; it is left as ,<base>.
int store_enter(const store_args &a)
{
  store_file f;
  if (version_file(a, &f) != 0)
    return STORE_FAILED;
  int there = path_exists(f.s_file());
  if (there != 0) {
    if (there == 1)
      errno = EEXIST;
    return store_fail_errno(a, f.s_file());
  }
  std::string text;
  if (!read_all(f.base, &text))
    return store_fail_errno(a, f.base);
  if (make_store_dirs(a, f.dir) != 0 || wait_for_cssc_lock(a, f.dir, f.base) != 0)
    return STORE_FAILED;
  std::vector<std::string> args{"-i" + f.base, "-fb"};
  // Encoded, so that every byte comes back as it went in.
  if (needs_encoding(text) || (!text.empty() && text.back() != '\n'))
    args.push_back("-b");
  args.push_back(f.s_file());
  cssc_result r;
  if (run_cssc(a, "admin", args, &r) != 0)
    return STORE_FAILED;
  const std::string left = "," + f.base;
  if (rename(f.base.c_str(), left.c_str()) != 0)
    return store_fail_errno(a, f.base);
  return STORE_OK;
}

// One line per version: version, date and time, user, comment.
int store_dump_ver(const store_args &a)
{
  store_file f;
  if (version_file(a, &f) != 0 || require_sfile(a, f) != 0)
    return STORE_FAILED;
  cssc_result r;
  if (run_cssc(a, "prs", {"-e", "-d:I:\t:D: :T:\t:P:\t:C:", f.s_file()}, &r, true) != 0)
    return STORE_FAILED;
  std::string list;
  std::istringstream in(r.captured);
  for (std::string line; std::getline(in, line);)
    if (!line.empty())
      list += line + "\n";
  const std::string dest = a.new_name != nullptr ? a.new_name : f.base;
  if (clear_target(a, dest) != 0)
    return STORE_FAILED;
  int fd = open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && write(fd, list.data(), list.size()) == static_cast<ssize_t>(list.size());
  if (fd >= 0)
    ok = close(fd) == 0 && ok;
  return ok ? STORE_OK : store_fail_errno(a, dest);
}

int store_rm(const store_args &a)
{
  store_file f;
  if (version_file(a, &f) != 0)
    return STORE_FAILED;
  struct stat st;
  if (lstat(f.s_file().c_str(), &st) != 0)
    return store_fail_errno(a, f.s_file());
  store_lock lock(f.dir, f.base);
  if (lock.take(a) != 0)
    return STORE_FAILED;
  if (unlink(f.s_file().c_str()) != 0)
    return store_fail_errno(a, f.s_file());
  if (unlink(f.p_file().c_str()) != 0 && errno != ENOENT)
    return store_fail_errno(a, f.p_file());
  sync_dir(f.dir);
  return STORE_OK;
}

int store_settle_version(const store_args &a)
{
  // A name the store takes no file under has no archive to settle.
  std::vector<std::string> parts;
  if (!store_components(a.name, false, parts).empty() || !new_name_refusal(a.name).empty())
    return STORE_OK;
  store_file f;
  if (version_file(a, &f) != 0)
    return STORE_FAILED;
  return store_settle(a, f);
}
