// New folders and directories of a group, and file copies inside the
// universe.
#include "group_dirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "groups.h"
#include "item_path_names.h"
#include "make_dir.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_owned.h"
#include "qn_path_confine.h"
#include "replacement_file.h"
#include "sock_transfer.h"
#include "vcs_tool.h"
#include "write_rights.h"

namespace {

const char Module[] = "group_dirs";
const size_t Path_max = 4095;

using owned_text = qn_owned_text;

// The received pointer goes to its owner before the status is looked at, so a receive that fails
// part way leaves nothing for the caller to free.
int recv_owned(int sock, owned_text *text)
{
  char *raw = nullptr;
  int r = qn_recv_string(sock, &raw);
  text->reset(raw);
  return r;
}

// A text that was never set reads as "", so callers can pass the result straight to strlen and %s.
const char *shown(const owned_text &t)
{
  return t ? t.get() : "";
}

// The group's directory when the group is loaded and the name may be used
// below it; "" after the reason otherwise.
std::string group_dir(const char *who, const owned_text &group, const owned_text &name)
{
  // The group's name becomes a path component without a check of its own spelling; matching a
  // loaded group is what limits it.
  if (group_index(shown(group)) < 0) {
    eprintf("%s: '%s' is no group of this universe\n", who, shown(group));
    return "";
  }
  if (!qn_item_path_ok(shown(name))) {
    eprintf("%s: '%s' is no name below the group\n", who, shown(name));
    return "";
  }
  // The 40 covers the area parts that callers put between the two names. With a directory of 4000
  // characters, a name of 55 just fits (4000 + 55 + 40 = 4095) and one of 56 is refused.
  std::string dir = std::string(qn_domain_dir()) + "/" + shown(group);
  // Room for the longest area a folder is made in.
  if (dir.size() + strlen(shown(name)) + 40 > Path_max) {
    eprintf("%s: the path of '%s' would be too long\n", who, shown(name));
    return "";
  }
  return dir;
}

// The path a subdirectory of the group is made at, by the group's real path.
std::string real_group_path(const std::string &group_dir, const char *sub)
{
  // Only the group's directory is resolved, since realpath fails on a path that does not exist and
  // sub is still to be made. If the group cannot be resolved either, its path is used as given.
  char *real = realpath(group_dir.c_str(), nullptr);
  std::string out = std::string(real != nullptr ? real : group_dir.c_str()) + "/" + sub;
  free(real);
  return out;
}

// Returns the status of the send, not the value sent: a handler that answers 1 for a refusal still
// returns 0 when the send succeeds.
int answer(int sock, int value, const char *who)
{
  int r = qn_send_num(sock, NUMERIC_RESPONSE, value);
  if (r != 0)
    qn_check_ret(Module, __LINE__, who, r);
  return r;
}

// Makes area/name with the bits of area; false after the log line.
bool make_in(const std::string &area, const std::string &name, const char *who, std::vector<std::string> *made,
             bool missing_parents = false)
{
  struct qn_stat st;
  if (qn_stat(area.c_str(), &st, QN_MODE_LOCAL) != 0) {
    eprintf("Error accessing %s\n", area.c_str());
    return false;
  }
  // Drops the file type and keeps the permission, set-id and sticky bits.
  const mode_t bits = st.st_mode & 07777;
  const std::string path = area + "/" + name;
  // mkdir filters the mode through the umask, so the chmod restores the area's exact bits: 0775
  // under umask 022 would otherwise end as 0755.
  int r = missing_parents ? make_dir(path.c_str(), bits)
                          : (mkdir(path.c_str(), bits) == 0 ? qn_chmod(path.c_str(), bits, QN_MODE_LOCAL) : -1);
  if (r != 0) {
    eperror(who);
    eprintf("Error creating %s\n", path.c_str());
    return false;
  }
  // Recorded only once made here. A directory that already existed fails in mkdir and stays off
  // the list, so the caller's undo cannot remove it.
  made->push_back(path);
  return true;
}

// The copy replaces the destination whole: a copy that fails, or a file
// copied onto itself, leaves the destination as it was.
int copy_whole(const char *from, const char *to)
{
  FILE *in = fopen(from, "r");
  if (in == nullptr) {
    eprintf("Error opening %s for read.\n", from);
    return -1;
  }
  ReplacementFile out(to, 0);
  if (!out.open()) {
    eprintf("Error opening %s for write.\n", to);
    fclose(in);
    return -1;
  }
  char chunk[8192];
  size_t n;
  // Ends at end of file, on a read error or on a failed write. ferror below picks out the read
  // error; a failed write is left for commit() to report.
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0 && out.write(chunk, n)) {
  }
  bool read_ok = !ferror(in);
  fclose(in);
  // Must come before commit(), or a source read only in part would replace the destination.
  if (!read_ok) {
    eprintf("Unable to read from [%s]\n", from);
    return -1;
  }
  return out.commit() ? 0 : -1;
}

} // namespace

// Both names are read before either is checked, so a refusal leaves no unread text on the
// connection. The folder is then made in each area in turn, and the first failure undoes the
// earlier ones.
int new_folder(int sock, const request_t *)
{
  const char *who = "new_folder";
  owned_text group, folder;
  QN_CHECK_STEP(recv_owned(sock, &group), who);
  QN_CHECK_STEP(recv_owned(sock, &folder), who);
  const std::string G = group_dir(who, group, folder);
  if (G.empty())
    return answer(sock, 1, who);
  const char *store = nullptr;
  if (vcs_archive_str(shown(group), &store, who) != 0)
    return answer(sock, 1, who);
  const std::string store_dir = G + "/Archive/" + store;
  std::vector<std::string> made;
  // The && chain stops at the first area that fails, so made holds just the directories to take
  // back.
  bool ok = make_in(G + "/Info", shown(folder), who, &made) && make_in(G + "/History", shown(folder), who, &made) &&
            make_in(store_dir, shown(folder), who, &made);
  if (ok) {
    // The binary copies' directory takes the store directory's bits.
    struct qn_stat st;
    const std::string binary = G + "/Archive/BINARY/" + shown(folder);
    // Made last and not added to made: once it succeeds, no later step can fail and require its
    // removal.
    ok = qn_stat(store_dir.c_str(), &st, QN_MODE_LOCAL) == 0 && make_dir(binary.c_str(), st.st_mode & 07777) == 0;
    if (!ok)
      eprintf("Error creating %s\n", binary.c_str());
  }
  if (!ok) {
    // Newest first. rmdir removes only empty directories, so one that has gained content in the
    // meantime stays.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
      rmdir(it->c_str());
    return answer(sock, 1, who);
  }
  return answer(sock, 0, who);
}

int new_dir(int sock, const request_t *)
{
  const char *who = "new_dir";
  owned_text group, sub;
  QN_CHECK_STEP(recv_owned(sock, &group), who);
  QN_CHECK_STEP(recv_owned(sock, &sub), who);
  const std::string G = group_dir(who, group, sub);
  if (G.empty())
    return answer(sock, 1, who);
  const std::string info = G + "/Info";
  struct qn_stat st;
  if (qn_stat(info.c_str(), &st, QN_MODE_LOCAL) != 0) {
    eprintf("%s Error accessing [%s]\n", who, info.c_str());
    return answer(sock, 1, who);
  }
  // The new directory sits beside Info and takes its bits from there.
  const mode_t bits = st.st_mode & 07777;
  const std::string path = G + "/" + shown(sub);
  // The right to write is judged on the resolved group path, while the directory is made through
  // the configured one. A null reason means it is allowed.
  if (const char *why = write_refusal(sock, WRITE_GROUP_DIR, real_group_path(G, shown(sub)))) {
    eprintf("%s: refused on socket [%d] for [%s]: %s\n", who, sock, path.c_str(), why);
    return answer(sock, 1, who);
  }
  // A directory that already exists makes mkdir fail and is answered 1, with its mode untouched.
  if (mkdir(path.c_str(), bits) != 0 || qn_chmod(path.c_str(), bits, QN_MODE_LOCAL) != 0) {
    eperror(who);
    eprintf("%s Error creating [%s]\n", who, path.c_str());
    return answer(sock, 1, who);
  }
  return answer(sock, 0, who);
}

int do_copy_file(int sock, const request_t *)
{
  const char *who = "do_copy_file";
  owned_text from, to;
  QN_CHECK_STEP(recv_owned(sock, &from), who);
  QN_CHECK_STEP(recv_owned(sock, &to), who);
  std::string src, dst;
  // Stays -1 through every refusal below; only copy_whole can change it to 0.
  int result = -1;
  if (strlen(shown(from)) > Path_max || strlen(shown(to)) > Path_max)
    eprintf("%s: a path over %zu characters is refused\n", who, Path_max);
  else if (!qn_file_inside(shown(from), qn_universe_dir(), &src))
    eprintf("%s: [%s] is not inside the universe; refused\n", who, shown(from));
  else if (!qn_file_inside(shown(to), qn_universe_dir(), &dst))
    eprintf("%s: [%s] is not inside the universe; refused\n", who, shown(to));
  else if (const char *why = write_refusal(sock, WRITE_ADMIN_ONLY, dst))
    eprintf("%s: refused on socket [%d] for [%s]: %s\n", who, sock, dst.c_str(), why);
  else
    result = copy_whole(src.c_str(), dst.c_str());
  dprintf("%s: [%s] [%s] %d\n", who, shown(from), shown(to), result);
  return answer(sock, result, who);
}
