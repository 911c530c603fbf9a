// What a tool checks before it acts: directories, groups, issue prefixes,
// programs, the protocol version, the user's roles and rights, and the
// applications connected to the universe; and the directory it has made.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "admin_paths.h"
#include "admin_requests.h"
#include "admin_rights.h"
#include "client_server.h"
#include "db_admin.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_lm_connect.h"
#include "qn_owned.h"
#include "quarn_d.h"

namespace {

// The serve_ functions answer the tool's requests over its socket. A request that carries an
// argument has it read first; the helpers in the unnamed namespace then turn it into a verdict
// from the file system or the protocol version, and the verdict goes back as a number, in some
// cases with a string behind it. Requests on rights, roles and connected applications take no
// argument and send a fixed run of numbers. The tool gets no labels with these numbers, so their
// order and count are part of the protocol.
const char Module[] = "quarn_d_checks";
const char Universe_mark[] = "QUARN_UNIVERSE";
const char Issues_mark[] = "++ISSUES++";

// Answers of QUARN_CHECK_DIR.
enum {
  DIR_USABLE = 0,
  DIR_NOT_A_DIRECTORY = 1,
  DIR_MISSING = 2,
  DIR_NOT_WRITABLE = 3,
  DIR_A_UNIVERSE = 4,
};

using owned_text = qn_owned_text;

// The buffer gets its owner before the result is looked at, so a caller that leaves on a failed
// receive still releases it.
int recv_text(int sock, owned_text *text)
{
  char *raw = nullptr;
  int ret = qn_recv_null_string(sock, &raw);
  text->reset(raw);
  return ret;
}

int answer(int sock, int value, const char *what)
{
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, value), what);
  return 0;
}

// The order of the tests decides when several answers fit: a universe whose owner write bit is
// clear is reported as DIR_NOT_WRITABLE (3), not as DIR_A_UNIVERSE (4).
int check_dir(const char *path)
{
  struct stat st;
  // Every failure of stat() counts as missing, a path that may not be searched included.
  if (path == nullptr || stat(path, &st) != 0)
    return DIR_MISSING;
  if (!S_ISDIR(st.st_mode))
    return DIR_NOT_A_DIRECTORY;
  if ((st.st_mode & S_IWUSR) == 0)
    return DIR_NOT_WRITABLE;
  struct stat mark;
  const std::string marked = std::string(path) + "/" + Universe_mark;
  // lstat() does not follow links, so a mark that is a dangling symbolic link still makes the
  // directory a universe.
  if (lstat(marked.c_str(), &mark) == 0)
    return DIR_A_UNIVERSE;
  return DIR_USABLE;
}

// The first byte of an issues group's prefix: its Prefix file's, else 'I'.
char prefix_of(const std::string &group)
{
  const std::string path = std::string(qn_domain_dir()) + "/" + group + "/Tables/Prefix";
  FILE *fp = fopen(path.c_str(), "r");
  if (fp == nullptr)
    return 'I';
  // Kept as an int so that EOF stays distinct from a byte 0xFF; an empty file gives EOF and so the
  // default.
  int c = fgetc(fp);
  fclose(fp);
  return c == EOF ? 'I' : static_cast<char>(c);
}

// The issues group whose prefix begins as the one asked, "" when none.
std::string group_with_prefix(const char *prefix)
{
  if (prefix == nullptr || *prefix == '\0')
    return "";
  DIR *d = opendir(qn_domain_dir());
  if (d == nullptr)
    return "";
  std::string found;
  while (const dirent *e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
      continue;
    // Only first bytes are compared: asked for "IX", a group whose Prefix file holds "IY" matches.
    // The first match in readdir() order wins, and that order is not sorted.
    if (strncmp(e->d_name, Issues_mark, strlen(Issues_mark)) == 0 && prefix_of(e->d_name) == prefix[0]) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

// The rights of the operations, as the requests that need them judge them.
int answer_rights(int sock, const char *const *operations, int count, const char *what)
{
  // One number for each operation, in array order and with no count ahead of them.
  for (int i = 0; i < count; i++)
    QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, tool_may(operations[i]) ? 1 : 0), what);
  return 0;
}

} // namespace

int serve_check_dir(int sock)
{
  const char *what = "QUARN_CHECK_DIR";
  owned_text dir;
  QN_CHECK_STEP(recv_text(sock, &dir), what);
  return answer(sock, check_dir(dir.get()), what);
}

int serve_check_group(int sock)
{
  const char *what = "QUARN_CHECK_GROUP";
  owned_text group;
  QN_CHECK_STEP(recv_text(sock, &group), what);
  struct stat st;
  const std::string path = std::string(qn_domain_dir()) + "/" + (group ? group.get() : "");
  // An empty name has to be ruled out by itself: the path would then be the domain directory,
  // which exists and would pass for a group.
  const bool found = group && *group.get() != '\0' && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return answer(sock, found ? 1 : 0, what);
}

int serve_check_prefix(int sock)
{
  const char *what = "QUARN_CHECK_PREFIX";
  owned_text prefix;
  QN_CHECK_STEP(recv_text(sock, &prefix), what);
  const std::string group = group_with_prefix(prefix.get());
  // The group's name follows only after a 1; after a 0 nothing more is sent.
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, group.empty() ? 0 : 1), what);
  if (!group.empty())
    QN_CHECK_STEP(qn_send_null_string(sock, group.c_str()), what);
  return 0;
}

// Made only outside every universe: a directory inside one would pass for
// a group or a table directory of it.
int serve_create_dir(int sock)
{
  const char *what = "QUARN_CREATE_DIR";
  owned_text path;
  char *raw = nullptr;
  int ret = qn_recv_string(sock, &raw);
  path.reset(raw);
  QN_CHECK_STEP(ret, what);
  if (inside_a_universe(path.get())) {
    eprintf("%s: %s refused for %s: [%.200s] lies inside a universe\n", QUARN_D_PROG_ID, what, refused_user(),
            path.get());
    return answer(sock, -1, what);
  }
  // The umask narrows the mode: 0777 under umask 022 gives 0755. An existing path or a missing
  // parent directory gives -1.
  return answer(sock, mkdir(path.get(), 0777) == 0 ? 0 : -1, what);
}

int serve_check_execute(int sock)
{
  const char *what = "ADMIN_CHECK_EXECUTE";
  owned_text path;
  QN_CHECK_STEP(recv_text(sock, &path), what);
  struct stat st;
  const bool runnable = path && stat(path.get(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
  return answer(sock, runnable ? 1 : 0, what);
}

int serve_verify_version(int sock)
{
  const char *what = "VERIFY_VERSION";
  owned_text version;
  QN_CHECK_STEP(recv_text(sock, &version), what);
  const bool same = version && strcmp(version.get(), QN_PROTOCOL_VERSION) == 0;
  // Here 0 means that the versions agree, the reverse of the group and prefix checks. A null
  // version counts as different.
  return answer(sock, same ? 0 : 1, what);
}

int serve_get_version(int sock)
{
  QN_CHECK_STEP(qn_send_null_string(sock, QN_PROTOCOL_VERSION), "GET_VERSION");
  return 0;
}

int serve_admin_role(int sock)
{
  return answer(sock, tool_is_administrator() ? 1 : 0, "GET_ADMIN_ROLE");
}

int serve_down_roles(int sock)
{
  const char *const operations[] = {"Quarn_down", "Quarn_lm_down"};
  return answer_rights(sock, operations, 2, "GET_DOWN_ROLES");
}

int serve_user_roles(int sock)
{
  const char *const operations[] = {"Add_user", "modify_user", "remove_user", "set_passwd_aging", "Lockout_user"};
  // The count is passed by hand and has to change together with the array.
  return answer_rights(sock, operations, 5, "GET_USER_ROLES");
}

int serve_nt_service(int sock)
{
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, 0), "CHECK_NT_SERVICE");
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, 0), "CHECK_NT_SERVICE");
  return 0;
}

int serve_db_counts(int sock)
{
  const char *what = "QUARN_DB_COUNTS";
  int issues = 0, versions = 0, threads = 0;
  get_db_counts(lm_clients, lm_num_clients, &issues, &versions, &threads);
  // The numbers go out in this order: issues, versions, threads.
  for (int n : {issues, versions, threads})
    QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, n), what);
  return 0;
}

int serve_syslog_service(int sock)
{
  info_type_t nature;
  int32_t ignored = 0;
  // The number is not used, but it must be taken off the socket, or the next read would find it
  // there. No answer is sent.
  QN_CHECK_STEP(qn_recv_num(sock, &nature, &ignored), "ADMIN_SYSLOG_SERVICE");
  return 0;
}

int serve_nothing(int)
{
  return 0;
}
