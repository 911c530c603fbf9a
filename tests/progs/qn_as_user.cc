// Test program: starts a program as another account, as a user logged in
// as that account would, and with a descriptor left open as a careless
// caller might leave one.
//   qn_as_user [--group <gid>] <uid> <gid> <path> <argument 0> [arguments...]
// Drops every supplementary group (but the one given with --group), sets the real, effective and saved
// user and group ids, keeps descriptor 9 open on /dev/null (not closed on
// exec) and executes path with the given argument 0 and the rest of the
// arguments unchanged, in its own environment. Needs root; 126 when the
// switch fails, 127 when path cannot be executed.
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
  gid_t extra = 0;
  int groups = 0;
  if (argc > 2 && std::string(argv[1]) == "--group") {
    extra = static_cast<gid_t>(strtoul(argv[2], nullptr, 10));
    groups = 1;
    argv += 2;
    argc -= 2;
  }
  if (argc < 5) {
    fprintf(stderr, "usage: qn_as_user [--group <gid>] <uid> <gid> <path> <argument 0> [arguments...]\n");
    return 2;
  }
  const uid_t uid = static_cast<uid_t>(strtoul(argv[1], nullptr, 10));
  const gid_t gid = static_cast<gid_t>(strtoul(argv[2], nullptr, 10));
  if (setgroups(static_cast<size_t>(groups), &extra) != 0 || setresgid(gid, gid, gid) != 0 ||
      setresuid(uid, uid, uid) != 0) {
    perror("qn_as_user");
    return 126;
  }
  const int null = open("/dev/null", O_RDONLY);
  if (null >= 0 && null != 9) {
    dup2(null, 9);
    close(null);
  }
  execv(argv[3], argv + 4);
  perror(argv[3]);
  return 127;
}
