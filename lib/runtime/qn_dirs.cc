/*
 * Builds the program's directory paths from three environment variables and keeps them, with the
 * user's identity, in static buffers. Control starts at qn_dir_prep, which also sets the default
 * domain; qn_set_domain then resets the group paths and qn_set_group fills them below the current
 * domain. The path getters end the process when preparation has not succeeded, and they return the
 * buffers themselves, so a later switch of domain or group shows through pointers already handed
 * out. Domain, group and user are also exported with putenv, for programs started from here to
 * inherit.
 */
#include "qn_dirs.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"

namespace {

constexpr size_t PATH_SIZE = 4096;
constexpr size_t GROUP_ENV_SIZE = 1024;
// The longest entry fills this exactly: "QUARN_USER_GROUP=" is 17 characters, QN_USER_GROUP_MAX
// allows 46 more, and the terminator makes 64.
constexpr size_t USER_ENV_SIZE = 64;

int Prepared = 0;

char Home_dir[PATH_SIZE];
char Universe_dir[PATH_SIZE];
char Mapping_file[PATH_SIZE];
char License_dir[PATH_SIZE];
char Passwd_file[PATH_SIZE];
char Domain_dir[PATH_SIZE];

char Group_name[PATH_SIZE];
char Group_dir[PATH_SIZE] = QN_NO_GROUP_TEXT;
char Archive_dir[PATH_SIZE] = QN_NO_GROUP_TEXT;
char History_dir[PATH_SIZE] = QN_NO_GROUP_TEXT;
char Info_dir[PATH_SIZE] = QN_NO_GROUP_TEXT;
char Table_dir[PATH_SIZE] = QN_NO_GROUP_TEXT;
char Latest_dir[PATH_SIZE] = QN_NO_GROUP_TEXT;
char Glyph_dir[PATH_SIZE] = QN_NO_GROUP_TEXT;
char Attach_dir[PATH_SIZE] = QN_NO_GROUP_TEXT;
char Activity_dir[PATH_SIZE] = QN_NO_GROUP_TEXT;
char Objects_dir[PATH_SIZE] = QN_NO_GROUP_TEXT;

// Exported through putenv: these buffers are the environment entries.
char Domain_env[GROUP_ENV_SIZE];
char Group_env[GROUP_ENV_SIZE];
char User_env[USER_ENV_SIZE];
char Quarn_user_env[USER_ENV_SIZE];
char Logname_env[USER_ENV_SIZE];
char User_group_env[USER_ENV_SIZE];

int User_set = 0;
char User_name[QN_USER_NAME_MAX + 1];

const char *const Latest_name = "Latest";

// The group sub-directories, in the order qn_set_group builds them.
struct SubDir {
  char *buf;
  const char *name;
};
const SubDir Group_subdirs[] = {
  {Archive_dir, "Archive"}, {History_dir, "History"}, {Info_dir, "Info"},
  {Table_dir, "Tables"},    {Latest_dir, Latest_name}, {Glyph_dir, "Glyphs"},
};

// An empty value would put the paths built on it at the file-system root.
const char *env_value(const char *name)
{
  const char *v = getenv(name);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

// Formats into text of at most size-1 bytes; false, and nothing written,
// when the result would not fit (a cut path names some other file).
bool fits(char *out, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
bool fits(char *out, size_t size, const char *fmt, ...)
{
  // The scratch buffer keeps out untouched on failure and lets out itself be one of the arguments.
  char tmp[PATH_SIZE];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(tmp, sizeof tmp, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length it needed without the terminator, so with size 1024 a result of
  // 1023 characters passes and 1024 fails.
  if (n < 0 || static_cast<size_t>(n) >= size || static_cast<size_t>(n) >= sizeof tmp)
    return false;
  memcpy(out, tmp, static_cast<size_t>(n) + 1);
  return true;
}

int missing_variable(const char *name)
{
  eprintf("The environment variable '%s' must\n", name);
  eprintf("be set in order for this program to run.  Sorry.\n");
  return QN_ENV_MISSING;
}

int too_long_variable(const char *name)
{
  eprintf("qn_dir_prep: The value of '%s' is too long for a path.\n", name);
  return QN_ENV_MISSING;
}

void require_prep()
{
  if (!Prepared) {
    eprintf("ARE YOU INSANE!?!?   Do a sanity check!\n");
    exit(QN_EXIT_NOT_PREPARED);
  }
}

void reset_group_paths()
{
  for (char *p : {Group_dir, Archive_dir, History_dir, Info_dir, Table_dir, Latest_dir, Glyph_dir,
                  Attach_dir, Activity_dir, Objects_dir})
    snprintf(p, PATH_SIZE, "%s", QN_NO_GROUP_TEXT);
}

// Rebuilds buf from the current domain on each call: "/u/D", group "g" and leaf "Objects" give
// "/u/D/g/Objects". A null group gives the placeholder silently, an overlong one gives it after a
// message.
const char *issues_group_path(const char *func, char *buf, const char *group, const char *leaf)
{
  require_prep();
  if (group == nullptr || !fits(buf, PATH_SIZE, "%s/%s/%s", Domain_dir, group, leaf)) {
    if (group != nullptr)
      eprintf("%s: Path of issues group '%.64s...' is too long.\n", func, group);
    snprintf(buf, PATH_SIZE, "%s", QN_NO_GROUP_TEXT);
  }
  return buf;
}

// The account name of the real user, else the login session's name.
bool get_loginname(std::string &out)
{
  if (get_client_mode() == QN_MODE_REMOTE) {
    eprintf("get_loginname(): Invalid remote usage!\n");
    return false;
  }
  struct passwd *pw = getpwuid(getuid());
  const char *name = (pw != nullptr) ? pw->pw_name : nullptr;
  if (name == nullptr || *name == '\0')
    name = getlogin();
  if (name == nullptr || *name == '\0') {
    eprintf("\nFailed to find pw name entry...\n");
    eprintf("Failed to get login name...\n");
    eprintf("Having difficulty determining who you are!\n\n");
    return false;
  }
  out = name;
  return true;
}

} // namespace

// Takes the variables in turn and stops at the first that is unset, empty or too long; buffers
// filled before that point keep their new values, but Prepared stays as it was.
int qn_dir_prep()
{
  const char *universe = env_value("QUARN_UNIVERSE_DIR");
  if (universe == nullptr)
    return missing_variable("QUARN_UNIVERSE_DIR");
  // The derived paths are longer than the value itself, so each needs its own check: "/u" yields
  // "/u/Mapping" and "/u/DOMAIN_01".
  if (!fits(Universe_dir, PATH_SIZE, "%s", universe) ||
      !fits(Mapping_file, PATH_SIZE, "%s/Mapping", universe) ||
      !fits(Domain_dir, PATH_SIZE, "%s/%s", universe, QN_DOMAIN_NAME))
    return too_long_variable("QUARN_UNIVERSE_DIR");

  const char *home = env_value("QUARN_HOME");
  if (home == nullptr)
    return missing_variable("QUARN_HOME");
  if (!fits(Home_dir, PATH_SIZE, "%s", home))
    return too_long_variable("QUARN_HOME");

  const char *license = env_value("QUARN_LICENSE_DIR");
  if (license == nullptr)
    return missing_variable("QUARN_LICENSE_DIR");
  if (!fits(License_dir, PATH_SIZE, "%s", license) ||
      !fits(Passwd_file, PATH_SIZE, "%s/qn_pwd_file", license))
    return too_long_variable("QUARN_LICENSE_DIR");

  Prepared = 1;
  // Needs the universe path, from which it rebuilds Domain_dir; it also exports QUARN_DOMAIN and
  // resets the group paths, so a second preparation drops them.
  qn_set_domain(QN_DOMAIN_NAME);
  return 0;
}

const char *qn_home_dir()
{
  require_prep();
  return Home_dir;
}

const char *qn_universe_dir()
{
  require_prep();
  return Universe_dir;
}

const char *qn_mapping_file()
{
  require_prep();
  return Mapping_file;
}

const char *qn_license_dir()
{
  require_prep();
  return License_dir;
}

const char *qn_passwd_file()
{
  require_prep();
  return Passwd_file;
}

const char *qn_domain_dir()
{
  require_prep();
  return Domain_dir;
}

const char *qn_group_dir()
{
  require_prep();
  return Group_dir;
}

const char *qn_archive_dir()
{
  require_prep();
  return Archive_dir;
}

const char *qn_history_dir()
{
  require_prep();
  return History_dir;
}

const char *qn_info_dir()
{
  require_prep();
  return Info_dir;
}

const char *qn_table_dir()
{
  require_prep();
  return Table_dir;
}

const char *qn_latest_dir()
{
  require_prep();
  return Latest_dir;
}

const char *qn_glyph_dir()
{
  require_prep();
  return Glyph_dir;
}

const char *qn_attach_dir(const char *issues_group)
{
  return issues_group_path("qn_attach_dir", Attach_dir, issues_group, "Attachments");
}

const char *qn_activity_dir(const char *issues_group)
{
  return issues_group_path("qn_activity_dir", Activity_dir, issues_group, "Activity");
}

const char *qn_objects_dir(const char *issues_group)
{
  return issues_group_path("qn_objects_dir", Objects_dir, issues_group, "Objects");
}

const char *qn_group_name()
{
  require_prep();
  return Group_name;
}

const char *qn_latest_name()
{
  return Latest_name;
}

void qn_set_domain(const char *domain)
{
  char env[GROUP_ENV_SIZE];
  if (domain == nullptr || !fits(Domain_dir, PATH_SIZE, "%s/%s", Universe_dir, domain) ||
      !fits(env, sizeof env, "QUARN_DOMAIN=%s", domain)) {
    eprintf("qn_set_domain: Invalid domain name.\n");
    return;
  }
  // The old group paths lie below the previous domain, so they go back to the placeholder and
  // qn_set_group has to be called again.
  reset_group_paths();
  // From the second call on, Domain_env already is the live environment entry, so this copy
  // changes the environment in place.
  memcpy(Domain_env, env, sizeof env);
  putenv(Domain_env);
}

int qn_set_group(const char *group)
{
  if (group == nullptr) {
    eprintf("qn_set_group: No group name given.\n");
    return -1;
  }
  // Build every path aside first: a name too long for one of them changes
  // nothing rather than leaving a half-switched group.
  char dir[PATH_SIZE], env[GROUP_ENV_SIZE], sub[PATH_SIZE];
  bool ok = fits(dir, sizeof dir, "%s/%s", Domain_dir, group) &&
            fits(env, sizeof env, "QUARN_GROUP=%s", group);
  // Each name is tried because the lengths differ: "Archive" and "History" need one byte more than
  // "Latest" or "Tables". The text in sub is discarded.
  for (const SubDir &s : Group_subdirs)
    ok = ok && fits(sub, sizeof sub, "%s/%s", dir, s.name);
  if (!ok) {
    eprintf("qn_set_group: Group name '%.64s...' is too long.\n", group);
    return -1;
  }
  memcpy(Group_dir, dir, sizeof dir);
  snprintf(Group_name, sizeof Group_name, "%s", group);
  memcpy(Group_env, env, sizeof env);
  putenv(Group_env);
  // Cannot fail, since the same strings passed the trial loop above.
  for (const SubDir &s : Group_subdirs)
    fits(s.buf, PATH_SIZE, "%s/%s", Group_dir, s.name);
  return 0;
}

const char *quarn_local_home()
{
  static const char *home = nullptr;
  // The first answer is kept for the life of the process, the placeholder included, so later
  // changes to HOME are not seen. It is copied because getenv's storage may change under a later
  // setenv.
  if (home == nullptr) {
    const char *h = env_value("HOME");
    home = h ? qn_strdup(h) : "-NO_HOME_DIR-";
  }
  return home;
}

void determine_quarn_user()
{
  if (User_set) {
    eprintf("determine_quarn_user(): Quarn user already set!\n");
    return;
  }
  std::string name;
  const char *user = nullptr;
  if (get_loginname(name)) {
    user = name.c_str();
  } else {
    // Reached when the account database and the login session give no name, and also in remote
    // mode, where get_loginname refuses.
    user = getenv("USER");
    if (user == nullptr)
      user = getenv("LOGNAME");
    if (user == nullptr) {
      eprintf("Sorry, unable to determine user name.\n");
      exit(QN_EXIT_FAILURE);
    }
  }
  const char *group = "NONE";
  gid_t gid = getegid();
  // Group id 0 is not looked up and stays "NONE", as does an id without an entry.
  if (gid != 0) {
    struct group *gr = getgrgid(gid);
    if (gr != nullptr && gr->gr_name != nullptr)
      group = gr->gr_name;
  }
  set_quarn_user_env(user, group);
}

// Skips the User_set test, so it can replace an identity that determine_quarn_user has already
// fixed.
void override_quarn_user(const char *user, const char *group)
{
  set_quarn_user_env(user, group);
}

// A bad user name leaves the former identity and environment as they were, while a bad group only
// falls back to "NONE".
void set_quarn_user_env(const char *user, const char *group)
{
  if (user == nullptr || *user == '\0') {
    eprintf("%s(): Quarn user null or empty!\n", "set_quarn_user_env");
    return;
  }
  if (strlen(user) > QN_USER_NAME_MAX) {
    eprintf("%s(): Quarn user name '%s' is longer than %d characters!\n", "set_quarn_user_env", user,
            QN_USER_NAME_MAX);
    return;
  }
  if (group == nullptr) {
    group = "NONE";
  } else if (strlen(group) > QN_USER_GROUP_MAX) {
    eprintf("%s(): Group name '%s' is longer than %d characters; using NONE.\n", "set_quarn_user_env", group,
            QN_USER_GROUP_MAX);
    group = "NONE";
  }
  User_set = 1;
  snprintf(User_name, sizeof User_name, "%s", user);
  // The checks above make these formats fit: "QUARN_USER=" with 31 characters and the terminator
  // takes 43 of 64 bytes.
  snprintf(User_env, sizeof User_env, "USER=%s", User_name);
  putenv(User_env);
  snprintf(Quarn_user_env, sizeof Quarn_user_env, "QUARN_USER=%s", User_name);
  putenv(Quarn_user_env);
  snprintf(Logname_env, sizeof Logname_env, "LOGNAME=%s", User_name);
  putenv(Logname_env);
  snprintf(User_group_env, sizeof User_group_env, "QUARN_USER_GROUP=%s", group);
  putenv(User_group_env);
}

// Unknown users and unknown group ids both end as a copy of "NONE", so the caller gets newly made
// text on every path and need not tell the cases apart.
char *group_from_user(const char *user)
{
  if (user == nullptr)
    return qn_strdup("NONE");
  struct qn_passwd *pw = qn_getpwnam(user, get_client_mode());
  if (pw == nullptr)
    return qn_strdup("NONE");
  struct group *gr = getgrgid(static_cast<gid_t>(pw->pw_gid));
  return qn_strdup((gr != nullptr && gr->gr_name != nullptr) ? gr->gr_name : "NONE");
}

void platform_test()
{
}
