#ifndef QN_EXEC_ENV_H
#define QN_EXEC_ENV_H

// The environment qn_exec hands the central server. The server runs with the
// rights of the database's owner, so nothing of the caller's environment
// reaches it but the few settings below, each checked where it names a
// place the server will use with those rights:
//   QUARN_HOME          the installation qn_exec belongs to (the directory
//                       above its own bin directory)
//   PATH                "$QUARN_HOME/bin:/usr/bin:/bin"
//   HOME, USER, LOGNAME the owner's
//   QUARN_UNIVERSE_DIR  the caller's, by its real path: a directory of the
//                       owner that others cannot write, and a universe
//                       (its DB_Compatibility file and DOMAIN_01 directory
//                       there), not the licence directory
//   QUARN_LICENSE_DIR   the caller's, by its real path: a directory of the
//                       owner or of root that others cannot write
//   QUARN_TMP           the caller's when it is /tmp or a directory of the
//                       owner (by its real path), else /tmp
//   the server's port, time-out, debug and cipher settings, TZ, LANG and
//   LC_*, as the caller has them.

#include <sys/types.h>

#include <string>
#include <vector>

struct exec_owner_t {
  uid_t uid;
  gid_t gid;
};

// Builds the list ("NAME=value" entries) into *env. 0, or 1 after a message
// on standard error when a setting fails its check. home is QUARN_HOME.
int server_environment(const exec_owner_t &owner, const std::string &home, char **caller_env,
                       std::vector<std::string> *env);

#endif
