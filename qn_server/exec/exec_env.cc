// The central server's environment when qn_exec starts it.
#include "exec_env.h"

#include <pwd.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "qn_diag.h"

namespace {

// Settings taken over from the caller as they are: the server's port, its
// time-outs, debugging, the credential cipher and socket scrambling, and
// the time zone and language.
const char *const Passed_settings[] = {
    "QUARN_PORT",
    "QUARN_SOCK_CONN_TIMEOUT",
    "QUARN_PASSWD_REQ_TO",
    "QUARN_VCSD_IDLE_TO",
    "QUARN_VCSD_REQ_TO",
    "QUARN_DEBUG_ALL",
    "QUARN_SHOW_HEARTBEAT",
    "QUARN_CIPHER_KEY",
    "QUARN_SCRAMBLE_BITS",
    "TZ",
    "LANG",
};
const char Locale_prefix[] = "LC_";
const char Default_tmp[] = "/tmp";

// The caller's value of the entry "NAME=value", or NULL.
const char *caller_value(char **caller_env, const char *name)
{
  const size_t len = strlen(name);
  for (char **e = caller_env; e != nullptr && *e != nullptr; e++)
    if (strncmp(*e, name, len) == 0 && (*e)[len] == '=')
      return *e + len + 1;
  return nullptr;
}

// The real path of a directory and its status; false when it is none.
bool real_dir(const char *path, std::string *real, struct stat *st)
{
  char buf[PATH_MAX];
  if (path == nullptr || *path == '\0' || realpath(path, buf) == nullptr)
    return false;
  if (stat(buf, st) != 0 || !S_ISDIR(st->st_mode))
    return false;
  *real = buf;
  return true;
}

// A directory of one of the given accounts that others cannot write: its
// real path, or "" after a message.
std::string owned_dir(const char *name, const char *value, uid_t owner, bool root_too, const char *whose)
{
  std::string real;
  struct stat st;
  if (value == nullptr || *value == '\0') {
    eprintf("qn_exec: %s is not set\n", name);
    return "";
  }
  if (!real_dir(value, &real, &st) || (st.st_uid != owner && !(root_too && st.st_uid == 0)) ||
      (st.st_mode & S_IWOTH) != 0) {
    eprintf("qn_exec: %s (%s) must be a directory of %s that others cannot write\n", name, value, whose);
    return "";
  }
  return real;
}

// A universe directory holds its capability file and its group domain; the
// server is started on nothing else, and never on the licence directory,
// where its status file would sit beside the installation key. "" or the
// reason.
std::string universe_refusal(const std::string &universe, const std::string &license)
{
  struct stat st;
  if (universe == license)
    return "is the licence directory";
  if (stat((universe + "/DB_Compatibility").c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      stat((universe + "/DOMAIN_01").c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return "is no universe directory: it holds no DB_Compatibility file and DOMAIN_01 directory";
  return "";
}

std::string entry(const char *name, const std::string &value)
{
  return std::string(name) + "=" + value;
}

} // namespace

int server_environment(const exec_owner_t &owner, const std::string &home, char **caller_env,
                       std::vector<std::string> *env)
{
  env->clear();
  struct passwd *pw = getpwuid(owner.uid);
  if (pw == nullptr) {
    eprintf("qn_exec: the owner (%d) of the database has no account\n", static_cast<int>(owner.uid));
    return 1;
  }
  const std::string universe = owned_dir("QUARN_UNIVERSE_DIR", caller_value(caller_env, "QUARN_UNIVERSE_DIR"),
                                         owner.uid, false, "the owner of the database");
  if (universe.empty())
    return 1;
  const std::string license = owned_dir("QUARN_LICENSE_DIR", caller_value(caller_env, "QUARN_LICENSE_DIR"),
                                        owner.uid, true, "the owner of the database or root");
  if (license.empty())
    return 1;
  if (const std::string why = universe_refusal(universe, license); !why.empty()) {
    eprintf("qn_exec: QUARN_UNIVERSE_DIR (%s) %s\n", caller_value(caller_env, "QUARN_UNIVERSE_DIR"), why.c_str());
    return 1;
  }

  // The caller's temporary base only when it is the owner's own.
  std::string tmp = Default_tmp;
  std::string real;
  struct stat st;
  if (real_dir(caller_value(caller_env, "QUARN_TMP"), &real, &st) && st.st_uid == owner.uid)
    tmp = real;

  env->push_back(entry("QUARN_HOME", home));
  env->push_back(entry("PATH", home + "/bin:/usr/bin:/bin"));
  env->push_back(entry("HOME", pw->pw_dir));
  env->push_back(entry("USER", pw->pw_name));
  env->push_back(entry("LOGNAME", pw->pw_name));
  env->push_back(entry("QUARN_UNIVERSE_DIR", universe));
  env->push_back(entry("QUARN_LICENSE_DIR", license));
  env->push_back(entry("QUARN_TMP", tmp));
  for (const char *name : Passed_settings)
    if (const char *v = caller_value(caller_env, name))
      env->push_back(entry(name, v));
  for (char **e = caller_env; e != nullptr && *e != nullptr; e++)
    if (strncmp(*e, Locale_prefix, sizeof Locale_prefix - 1) == 0 && strchr(*e, '=') != nullptr)
      env->push_back(*e);
  return 0;
}
