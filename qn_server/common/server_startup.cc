#include "server_startup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_futil.h"

char *My_name = nullptr;
char *This_hostname = nullptr;
int gnUsingAltHostname = 0;
char *gpAltHostname = nullptr;
int gnUsingAltLmServerIpAddrs = 0;
char *gpAltLmServerIpAddrs = nullptr;
int gnUsingAltDbServerIpAddrs = 0;
char *gpAltDbServerIpAddrs = nullptr;
int Max_files_open = 0;
int Acceptor_socket = -1;
int More_acceptors[QN_MAX_LISTEN_ADDRS - 1] = {-1, -1, -1};
int Server_port = 0;
int Server_kid_port = 0;
int LM_port = 0;
int Vcs_daemon_port = 0;

namespace {

// An optional setting: the flag and a copy of the value when it is set.
void take_setting(const char *name, int *flag, char **copy)
{
  free(*copy);
  *copy = nullptr;
  *flag = 0;
  const char *value = getenv(name);
  if (value != nullptr) {
    *copy = qn_strdup(value);
    *flag = 1;
    dprintf("init_params(): %s [%s]\n", name, value);
  }
}

} // namespace

int init_params(int argc, char **argv)
{
  free(My_name);
  My_name = basename(argc > 0 && argv[0] != nullptr ? argv[0] : "");

  free(This_hostname);
  take_setting("QUARN_ALTERNATE_HOSTNAME", &gnUsingAltHostname, &gpAltHostname);
  if (gnUsingAltHostname) {
    This_hostname = qn_strdup(gpAltHostname);
  } else {
    char host[64 + 1];
    if (gethostname(host, sizeof host - 1) != 0)
      host[0] = '\0';
    host[sizeof host - 1] = '\0';
    This_hostname = qn_strdup(host);
  }
  take_setting("QUARN_ALT_LM_SERVER_IP_ADDRS", &gnUsingAltLmServerIpAddrs, &gpAltLmServerIpAddrs);
  take_setting("QUARN_ALT_DB_SERVER_IP_ADDRS", &gnUsingAltDbServerIpAddrs, &gpAltDbServerIpAddrs);

  // The word after "-log" is looked at as an option too and matches nothing.
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-debug") == 0)
      set_debug(1);
    else if (strcmp(argv[i], "-log") == 0)
      logging_on(My_name, i + 1 < argc ? argv[i + 1] : nullptr);
  }

  int ret = qn_dir_prep();
  if (ret != 0)
    return ret;
  Max_files_open = qn_max_open_files();
  return 0;
}

namespace {

// The program name of a process (the name its executable was started by, as
// the kernel keeps it) and whether it still runs; false when it is gone.
bool process_program(const char *pid, std::string *program)
{
  char path[64];
  snprintf(path, sizeof path, "/proc/%s/stat", pid);
  FILE *fp = fopen(path, "r");
  if (fp == nullptr)
    return false;
  char line[512];
  const bool read = fgets(line, sizeof line, fp) != nullptr;
  fclose(fp);
  // "pid (name) state ...": the name may itself hold blanks and parentheses.
  const char *open = read ? strchr(line, '(') : nullptr;
  const char *close = read ? strrchr(line, ')') : nullptr;
  if (open == nullptr || close == nullptr || close < open || close[1] != ' ')
    return false;
  const char state = close[2];
  if (state == 'Z' || state == 'X')
    return false;
  program->assign(open + 1, static_cast<size_t>(close - open - 1));
  return true;
}

} // namespace

// Only processes whose program is the login manager count: a command line
// that merely names it (an editor, a shell running something else) does not.
int num_lm(const char *prog_name)
{
  std::string wanted = prog_name != nullptr && *prog_name != '\0' ? prog_name : "quarn_lm";
  // The kernel keeps 15 bytes of the name.
  wanted.resize(std::min<size_t>(wanted.size(), 15));
  const std::string self = std::to_string(getpid());
  int count = 1;
  if (DIR *d = opendir("/proc")) {
    while (struct dirent *e = readdir(d)) {
      if (e->d_name[0] < '1' || e->d_name[0] > '9' || self == e->d_name)
        continue;
      std::string program;
      if (process_program(e->d_name, &program) && program == wanted) {
        dprintf("num_lm: process %s is %s\n", e->d_name, program.c_str());
        count++;
      }
    }
    closedir(d);
  }
  dprintf("num_lm = %d\n", count);
  return count;
}
