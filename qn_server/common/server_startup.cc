#include "server_startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

int num_lm(const char *)
{
  FILE *fp = qn_popen("/bin/ps auxw | /bin/grep quarn_lm | /bin/grep -v dbX | /bin/grep -v csh | /bin/grep -v grep",
                      "r", QN_MODE_LOCAL);
  int count = 0;
  int last_pid = 0;
  if (fp != nullptr) {
    char line[1024];
    while (qn_fgets(line, sizeof line, fp, QN_MODE_LOCAL) != nullptr) {
      dprintf("num_lm: %s", line);
      char user[256];
      int pid = 0;
      if (sscanf(line, "%255s %d", user, &pid) == 2)
        last_pid = pid;
      if (strstr(line, "quarn_lm") != nullptr)
        count++;
    }
    qn_pclose(fp, QN_MODE_LOCAL);
  }
  // One line that is not this process: another login manager runs.
  if (count == 1 && last_pid != getpid())
    count = 2;
  if (count == 0)
    count = 1;
  dprintf("num_lm = %d\n", count);
  return count;
}
