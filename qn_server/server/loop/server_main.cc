// qn_server: the one process that serves a universe. Start-up checks, the
// helper process, the listening socket, Server_status, the registration
// with the login manager, the load, then the request loop; the exit handlers
// undo what start-up made.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "client_registry.h"
#include "client_timeout.h"
#include "connection_table.h"
#include "db_load.h"
#include "heartbeats.h"
#include "installation_key.h"
#include "lm_link.h"
#include "peer_identity.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_host.h"
#include "qn_lm_connect.h"
#include "qn_path_expand.h"
#include "qn_server_conn.h"
#include "qn_shell_quote.h"
#include "qn_time.h"
#include "qn_tmpdir.h"
#include "request_dispatch.h"
#include "server_exit_signals.h"
#include "server_exits.h"
#include "server_helper_pipe.h"
#include "server_loop.h"
#include "server_main.h"
#include "server_startup.h"
#include "sock_transfer.h"
#include "vcsd_pool.h"
#include "web_sessions.h"

namespace {

// The Server_status file this server wrote.
char Tag_filename[1024] = "";

const char Server_kind[] = "Database";

struct compat_t {
  const char *val;
  int found;
};

// Capability words DB_Compatibility must name.
compat_t Compat[] = {
  {"VCSD", 0},
};

// Start-up when the universe belongs to another user: a root start becomes
// that user; anybody else may not serve it. 0, or the exit status.
int check_ownership(const char *prog)
{
  const char *univ = getenv("QUARN_UNIVERSE_DIR");
  struct stat st;
  if (univ == nullptr || stat(univ, &st) != 0)
    return 0;
  uid_t me = geteuid();
  if (me != 0 && me != st.st_uid) {
    cprintf("\n\nAttempt to run %s as [%d]\nyet the", prog, static_cast<int>(me));
    cprintf(" %s is owned by [%d]\n\n", "$QUARN_UNIVERSE_DIR", static_cast<int>(st.st_uid));
    cprintf("Database server aborting due to ownership problem.  Please\n");
    cprintf("consult your Quarn administrator.\n");
    return SERVER_EXIT_FAILURE;
  }
  if (me == 0 && st.st_uid != 0) {
    cprintf("\n\n%s Running as root attempting to setuid to [%d]", prog, static_cast<int>(st.st_uid));
    // The owner's own group when the account is known, else the directory's.
    gid_t gid = st.st_gid;
    struct passwd *pw = getpwuid(st.st_uid);
    if (pw != nullptr)
      gid = pw->pw_gid;
    // Group first: once the user is switched the group can no longer change.
    if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(st.st_uid) != 0 || geteuid() != st.st_uid) {
      int e = errno;
      eprintf("\nUnable to run %s as the owner [%d] of the database: %s\n", prog, static_cast<int>(st.st_uid),
              strerror(e));
      eprintf("Database server aborting rather than serving as root.\n");
      return SERVER_EXIT_FAILURE;
    }
    return 0;
  }
  if (me == 0 && st.st_uid == 0) {
    eprintf("WARNING you are running %s as root.\nThis is not advised and can cause a security breach.\n\n", prog);
    eprintf("WARNING the %s directory structure\nappears to in part be owned by root.\n", "$QUARN_UNIVERSE_DIR");
    eprintf("The %s directory\nand all subsquent files should be owned by a user other than root\n",
            "$QUARN_UNIVERSE_DIR");
  }
  return 0;
}

// 0, or the exit status.
int prepare_tmp()
{
  if (getenv("QUARN_SERVER_NO_UMASK") == nullptr)
    umask(022);
  if (getenv("QUARN_TMP") == nullptr)
    setenv("QUARN_TMP", "/tmp", 1);
  const char *tmp = getenv("QUARN_TMP");
  if (!dir_writeable(tmp)) {
    cprintf("\nSorry, the tmp directory %s is not writeable.\n\n", tmp);
    return SERVER_EXIT_FAILURE;
  }
  if (chdir(tmp) != 0) {
    eprintf("Unable to change directory to %s\n", tmp);
    return SERVER_EXIT_FATAL;
  }
  return 0;
}

void raise_descriptor_limit()
{
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) {
    cprintf("Error getting the current file descriptor limits.\n");
    cprintf("I'll use 64 to be safe, but you better notify\n");
    cprintf("your System Administrator.\n");
    cprintf("This is not a fatal error, just a limit on the\n");
    cprintf("number of clients which can be connected.\n\n");
    return;
  }
  rl.rlim_cur = rl.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &rl) != 0) {
    cprintf("Error setting the current file descriptor limits.\n");
    cprintf("I'll use whatever the system allows to be safe,\n");
    cprintf("but you better notify your System Administrator.\n");
    cprintf("This is not a fatal error, just a limit on the\n");
    cprintf("number of clients which can be connected.\n\n");
  }
}

void report_served()
{
  const char *univ = getenv("QUARN_UNIVERSE_DIR");
  eprintf("It appears that the database:\n");
  cprintf("\t'%s'\n", univ ? univ : "");
  cprintf("is already being served.  ");
  cprintf("If you don't believe that this is true,\n");
  cprintf("please contact your Quarn administrator.\n");
  cprintf("\nHit return to exit.  ");
}

bool resolve_own_host()
{
  // server_kid and the daemons listen on this address only.
  char *addr = serving_address();
  if (addr == nullptr) {
    eprintf("qn_server main(): Error - getNetworkHostInfo() failed for: [%s]\n", This_hostname);
    return false;
  }
  free(This_host_ipaddr);
  This_host_ipaddr = addr;
  if (gnUsingAltDbServerIpAddrs)
    set_alt_host_ip_addrs(gpAltDbServerIpAddrs);
  return true;
}

// 0, or the exit status: the login manager's code when it refused us.
int connect_to_lm()
{
  char *lm_host = nullptr;
  int lm_port = 0;
  int ret = get_lm_info(&lm_host, &lm_port);
  if (ret != 0 || lm_host == nullptr) {
    lm_handle_errcode(ret != 0 ? ret : 102);
    return SERVER_EXIT_FATAL;
  }
  char *reason = nullptr;
  ret = connect_lm(My_name, lm_host, lm_port, &reason);
  if (ret != 0 && reason != nullptr) {
    eprintf("%s\n", reason);
    free(reason);
    return ret;
  }
  free(reason);
  if (ret != 0)
    eprintf("%s: Unable to subscribe to the login manager [%d]; going on\n", My_name, ret);
  return 0;
}

// The address list of this server as written to SERVER_HOST_IP.
char *address_list()
{
  if (ip_address_list() == nullptr)
    get_ip_addresses(gnUsingAltHostname ? gpAltHostname : This_hostname);
  char *list = nullptr;
  for (ip_list_t *p = ip_address_list(); p != nullptr; p = p->next) {
    if (list != nullptr)
      qn_cat_str(&list, ",");
    qn_cat_str(&list, p->ip);
  }
  return list != nullptr ? list : qn_strdup("");
}

// The file could not be made: the lines, with the system's reason between.
void status_file_failed(int error)
{
  eprintf("%s: Unable to open '%s'\n", My_name, Tag_filename);
  errno = error;
  eperror(Tag_filename);
  eprintf("Sorry... nobody is getting served this time.\n\n");
}

// The process that wrote Server_status. A start that fails after the file
// was written (a universe that is none, a load that fails) must not leave
// it: it names a server that never served, and the next start would take
// it for one. The file goes whenever this process ends; a child of it
// (a command it runs) that exits leaves it alone.
pid_t Status_writer = 0;

void remove_status_at_exit()
{
  if (Status_writer == getpid() && Tag_filename[0] != '\0')
    qn_remove(Tag_filename, QN_MODE_LOCAL);
}

// The address list written, or NULL when the file could not be written.
char *write_server_status()
{
  snprintf(Tag_filename, sizeof Tag_filename, "%s/Server_status", qn_universe_dir());
  qn_remove(Tag_filename, QN_MODE_LOCAL);
  FILE *fp = qn_fopen(Tag_filename, "w", QN_MODE_LOCAL);
  if (fp == nullptr) {
    status_file_failed(errno);
    return nullptr;
  }
  char *addrs = address_list();
  qn_fprintf(QN_MODE_LOCAL, fp, "SERVER_HOST_IP:\t%s\n", addrs);
  qn_fprintf(QN_MODE_LOCAL, fp, "SERVER_HOSTNAME:\t%s\n", This_hostname);
  qn_fprintf(QN_MODE_LOCAL, fp, "QUARN_PORT_NUMBER:\t%d\n", Server_port);
  qn_fprintf(QN_MODE_LOCAL, fp, "#\n# Invoked %s\n#\n", qn_timestring(time(nullptr)));
  int written = fflush(fp) == 0 ? 0 : errno;
  if (qn_fclose(fp, QN_MODE_LOCAL) != 0 && written == 0)
    written = errno != 0 ? errno : EIO;
  if (written != 0) {
    status_file_failed(written);
    free(addrs);
    return nullptr;
  }
  Server_instance = time(nullptr);
  if (Status_writer == 0)
    atexit(remove_status_at_exit);
  Status_writer = getpid();
  return addrs;
}

void start_load_heartbeats()
{
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = send_heartbeat_isr;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  struct itimerval it;
  getitimer(ITIMER_REAL, &it);
  it.it_interval.tv_sec = 1200;
  it.it_interval.tv_usec = 0;
  it.it_value.tv_sec += 1200;
  setitimer(ITIMER_REAL, &it, nullptr);
}

void stop_load_heartbeats()
{
  struct itimerval it;
  memset(&it, 0, sizeof it);
  setitimer(ITIMER_REAL, &it, nullptr);
  signal(SIGALRM, SIG_IGN);
}

// Reads one line of any length; the text without its newline, or the line
// less its last character when it has none. NULL at the end.
char *read_whole_line(FILE *fp)
{
  char *line = nullptr;
  size_t cap = 0;
  ssize_t n = getline(&line, &cap, fp);
  if (n < 0) {
    free(line);
    return nullptr;
  }
  if (n > 0)
    line[n - 1] = '\0';
  return line;
}

} // namespace

int check_universe(bool *served)
{
  *served = false;
  const char *home = getenv("QUARN_HOME");
  std::string prog = std::string(home ? home : "") + "/bin/quarn";
  std::string cmd = shell_quote(prog.c_str()) + " info";
  FILE *fp = qn_popen(cmd.c_str(), "r", QN_MODE_LOCAL);
  if (fp == nullptr) {
    eprintf("check_universe(): Unable to ask the login manager which databases are served.\n");
    eprintf("The login manager (quarn_lm) must be running before the database server is started.\n");
    return SERVER_EXIT_FAILURE;
  }
  int num = 0;
  char line[1024];
  while (qn_fgets(line, sizeof line, fp, QN_MODE_LOCAL) != nullptr) {
    size_t len = strlen(line);
    if (len == 0)
      continue;
    line[len - 1] = '\0';
    char *rest = nullptr;
    char *first = qn_strtok_r(line, " '", &rest);
    if (first == nullptr || *first == '\0')
      continue;
    num++;
    if (num == 1 && strcmp(first, "***") == 0) {
      cprintf("The login manager (quarn_lm) is not running.\n");
      cprintf("It must be started before the database server.\n");
      cprintf("Please contact your Quarn administrator.\n");
      qn_pclose(fp, QN_MODE_LOCAL);
      return SERVER_EXIT_FAILURE;
    }
    if (strcmp(first, "Database") == 0 && rest != nullptr) {
      char *second = qn_strtok_r(rest, " '", &rest);
      const char *univ = getenv("QUARN_UNIVERSE_DIR");
      if (second != nullptr && univ != nullptr && strcmp(second, univ) == 0) {
        *served = true;
        break;
      }
    }
  }
  qn_pclose(fp, QN_MODE_LOCAL);
  dprintf("check_universe() num=%d\n", num);
  return num == 0 ? SERVER_EXIT_FAILURE : 0;
}

char *remove_spaces(char *line)
{
  char *colon = strchr(line, ':');
  if (colon == nullptr)
    return line + strlen(line);
  char *p = colon + 1;
  while (*p == ' ' || *p == '\t')
    p++;
  return p;
}

int check_server_file(const char *universe_dir)
{
  if (universe_dir == nullptr || *universe_dir == '\0') {
    cprintf(" QUARN_UNIVERSE_DIR not set please set it and try again\n");
    return 0;
  }
  std::string path = std::string(universe_dir) + "/Server_status";
  FILE *fp = fopen(path.c_str(), "r");
  if (fp == nullptr) {
    cprintf("\n There is no Server_status file\n");
    cprintf("\n Allowing normal startup.....\n");
    return 1;
  }
  // Seven lines of at most 99 characters each; the rest of a longer line is
  // passed over, missing lines stay empty.
  char lines[7][100];
  memset(lines, 0, sizeof lines);
  for (int i = 0; i < 7; i++) {
    char *whole = read_whole_line(fp);
    if (whole == nullptr)
      break;
    snprintf(lines[i], sizeof lines[i], "%s", whole);
    free(whole);
  }
  fclose(fp);
  // The helper's port line takes the place of the first comment line.
  memcpy(lines[3], lines[6], sizeof lines[3]);
  char host[100], port[100];
  snprintf(host, sizeof host, "%s", remove_spaces(lines[1]));
  snprintf(port, sizeof port, "%s", remove_spaces(lines[2]));
  char *dot = strchr(host, '.');
  if (dot != nullptr)
    *dot = '\0';
  cprintf("server name is now %s", host);
  return make_conn(host, port);
}

namespace {

// The old server's answer to GET_ENVIRONMENT: its universe up to the NUL.
bool read_universe_answer(int sock, char *buf, size_t size)
{
  size_t got = 0;
  while (got + 1 < size) {
    ssize_t n = recv(sock, buf + got, 1, 0);
    if (n <= 0)
      return false;
    if (buf[got] == '\0')
      return true;
    got++;
  }
  buf[got] = '\0';
  return false;
}

void no_server_there(int sock)
{
  cprintf("\nThere is a Server_status file but I could not connect to the associated server\nallowing normal "
          "startup!!!");
  if (sock >= 0)
    close(sock);
}

// How long the check waits for an old address to connect and answer.
const int Old_server_wait_s = 5;

} // namespace

int make_conn(const char *host_text, const char *port_text)
{
  int port = atoi(port_text);
  char host[100];
  snprintf(host, sizeof host, "%s", host_text);
  host[strcspn(host, "\n.")] = '\0';
  // A file that names no host or port names no server to ask.
  if (host[0] == '\0' || port <= 0 || port > 65535) {
    no_server_there(-1);
    return 1;
  }
  struct hostent *he = getNetworkHostInfo(host);
  if (he == nullptr || he->h_addr_list == nullptr || he->h_addr_list[0] == nullptr) {
    std::string text = std::string(host) + " cannot get host information";
    eperror(text.c_str());
    return 0;
  }
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) {
    eperror("why?");
    return 0;
  }
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  memcpy(&addr.sin_addr, he->h_addr_list[0], sizeof addr.sin_addr);
  struct timeval tv = {Old_server_wait_s, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (connect(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    no_server_there(sock);
    return 1;
  }
  info_type_t nature;
  int32_t num;
  if (qn_recv_num(sock, &nature, &num) != 0 || qn_recv_num(sock, &nature, &num) != 0) {
    no_server_there(sock);
    return 1;
  }
  request_t req{};
  req.nature = GET_ENVIRONMENT;
  if (send_request(sock, req) != 0 || flush_send_buffer() != 0) {
    no_server_there(sock);
    return 1;
  }
  char answer[4097];
  bool whole = read_universe_answer(sock, answer, sizeof answer);
  close(sock);
  const char *univ = getenv("QUARN_UNIVERSE_DIR");
  if (whole && univ != nullptr && strcmp(answer, univ) == 0)
    return 0;
  return 1;
}

// Signal context: the fixed header goes out with one direct write, never
// through the send buffer the main flow may be filling.
void send_heartbeat_isr(int)
{
  int saved = errno;
  int sock = lm_socket();
  if (sock > 0) {
    const request_t beat{HEARTBEAT, 0, 0, 0};
    unsigned char hdr[REQUEST_WIRE_SIZE];
    encode_request(&beat, hdr);
    size_t off = 0;
    while (off < sizeof hdr) {
      ssize_t n = send(sock, hdr + off, sizeof hdr - off, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        static const char msg[] = "send_heartbeat_isr() - send_request - failed\n";
        if (write(STDERR_FILENO, msg, sizeof msg - 1) < 0) {
        }
        break;
      }
      off += static_cast<size_t>(n);
    }
  }
  errno = saved;
}

int check_db_compatibility()
{
  std::string path = std::string(qn_universe_dir()) + "/DB_Compatibility";
  if (!qn_file_exists(nullptr, path.c_str(), QN_MODE_LOCAL)) {
    eprintf("\nThe following file does not exist:\n\t%s\n", path.c_str());
    eprintf("\nThis generally means that the database has not been\n");
    eprintf("properly upgraded.  Please review the RELEASE_NOTES for\n");
    eprintf("additional information.\n\n");
    return 1;
  }
  FILE *fp = qn_fopen(path.c_str(), "r", QN_MODE_LOCAL);
  if (fp == nullptr) {
    eprintf("\nUnable to read the file:\n\t%s\n", path.c_str());
    eprintf("Please contact your Quarn administrator.\n\n");
    return 1;
  }
  for (compat_t &c : Compat)
    c.found = 0;
  int result = 0;
  int line_num = 0;
  while (char *line = read_whole_line(fp)) {
    line_num++;
    if (line[0] == '\0' || line[0] == '#') {
      free(line);
      continue;
    }
    char *rest = nullptr;
    char *word = qn_strtok_r(line, " \t\n", &rest);
    if (word == nullptr || *word == '\0') {
      free(line);
      continue;
    }
    bool known = false;
    for (compat_t &c : Compat) {
      if (strcasecmp(word, c.val) == 0) {
        c.found = 1;
        known = true;
      }
    }
    if (!known) {
      eprintf("\nThe value '%s' on line %d of the file\n\t%s\n", word, line_num, path.c_str());
      eprintf("is not a valid value.\n");
      eprintf("\nThis generally means that you are running an old version\n");
      eprintf("of the database server with a newly configured/updated database\n");
      eprintf("OR you have incorrectly made modifications to the file.\n");
      result = 1;
      free(line);
      break;
    }
    free(line);
  }
  if (result == 0) {
    for (const compat_t &c : Compat) {
      if (c.found)
        continue;
      eprintf("\nThe value %s was not found in:\n\t%s\n", c.val, path.c_str());
      eprintf("\nThis generally indicates that you have not properly upgraded\n");
      eprintf("your database OR you have incorrectly made modifications to the file.\n");
      result = 1;
      break;
    }
  }
  qn_fclose(fp, QN_MODE_LOCAL);
  if (result != 0)
    eprintf("\nPlease contact your Quarn administrator for assistance.\n\n");
  return result;
}

void cleanup()
{
  eprintf("Doing cleanup...\n");
  disconnect_lm();
  remove_tmp();
  if (Tag_filename[0] != '\0')
    qn_remove(Tag_filename, QN_MODE_LOCAL);
  eprintf("\ncleanup complete\n");
}

void remove_tmp()
{
  if (getenv("QUARN_USE_TMP_CLEANUP_SCRIPT") == nullptr) {
    dprintf("remove_tmp(): Skipping cleanup of Quarn tmp areas...\n");
    return;
  }
  if (getenv("QUARN_HOME") == nullptr) {
    eprintf("### QUARN_HOME is NOT defined\n");
    return;
  }
  char text[] = "$QUARN_HOME/scripts/qn_cleanup_tmp";
  char expanded[QN_EXPAND_BUF_SIZE];
  expand_path(text, expanded, QN_MODE_LOCAL);
  int status = do_sys_cmd(shell_quote(expanded).c_str());
  dprintf("remove_tmp(): %s returned %d\n", expanded, status);
}

int do_sys_cmd(const char *cmd_line)
{
  std::string cmd = std::string("(") + cmd_line + ") 2>&1";
  int status = qn_system(cmd.c_str(), get_client_mode());
  char text[64];
  if (status != -1 && WIFEXITED(status)) {
    dprintf("EXITED - %d\n", WEXITSTATUS(status));
    return WEXITSTATUS(status);
  }
  if (status != -1 && WIFSTOPPED(status)) {
    snprintf(text, sizeof text, "STOPPED - %d", WSTOPSIG(status));
    eperror(text);
    eprintf("%s\n", text);
    return 2;
  }
  if (status != -1 && WIFSIGNALED(status)) {
    snprintf(text, sizeof text, "SIGNALED - %d", WTERMSIG(status));
    eperror(text);
    return 3;
  }
  snprintf(text, sizeof text, "UNKNOWN - %d", status);
  eperror(text);
  eprintf("%s\n", text);
  return 4;
}

int main(int argc, char **argv)
{
  const char *prog = argc > 0 && argv[0] != nullptr ? argv[0] : "qn_server";
  set_debug(0);
  // Each client asks for compression of its own blocks.
  set_compress_switch(&Connection_compress_switch);
  int status = check_ownership(prog);
  if (status != 0)
    return status;

  platform_test();
  tmpdir_control();
  set_server_status_flag();
  status = prepare_tmp();
  if (status != 0)
    return status;
  raise_descriptor_limit();

  bool served = false;
  status = check_universe(&served);
  if (status != 0)
    return status;
  int file_ok = check_server_file(getenv("QUARN_UNIVERSE_DIR"));
  if (served || file_ok == 0) {
    report_served();
    return served ? SERVER_EXIT_FATAL : SERVER_EXIT_FAILURE;
  }

  char *base = basename(prog);
  cprintf("\n%s startup in progress.  One moment please...\n", base);
  init_exceptions(base);
  free(base);
  // A helper that is gone shows as a failed pipe transfer, not as a signal.
  signal(SIGPIPE, SIG_IGN);
  int kid_pid = qn_fork_daemon("server_kid", 0, "NADA", 0);
  if (kid_pid < 0)
    return SERVER_EXIT_FAILURE;
  Child_pid = kid_pid;
  set_debug(0);
  catch_debug_signals();

  int ret = init_params(argc, argv);
  if (ret != 0)
    qn_error_out(ret, My_name);

  clientTimeout = get_client_timeout();

  const char *port_text = getenv("QUARN_PORT");
  if (port_text != nullptr) {
    char *end = nullptr;
    long port = strtol(port_text, &end, 10);
    if (end == port_text || *end != '\0' || port < 1 || port > 65535) {
      eprintf("%s: QUARN_PORT '%s' is not a port number\n", My_name, port_text);
      return SERVER_EXIT_FAILURE;
    }
  }

  if (!resolve_own_host())
    return SERVER_EXIT_FAILURE;
  // Clients reach the server on the addresses it announces, nowhere else.
  char *listened = address_list();
  ret = init_sockets(QN_WHO_SERVER, 0, listened);
  free(listened);
  if (ret != 0)
    qn_error_out(ret, My_name);
  status = connect_to_lm();
  if (status != 0)
    return status;
  status = read_server_key();
  if (status != 0)
    return status;

  char *addrs = write_server_status();
  if (addrs == nullptr)
    return SERVER_EXIT_FAILURE;
  int kid_port = kid_port_exchange(Server_port + 1);
  if (kid_port < 0) {
    // The file names a server that never served: it goes with us.
    eprintf("%s: server_kid did not answer with its port; start-up stops.\n", My_name);
    qn_remove(Tag_filename, QN_MODE_LOCAL);
    free(addrs);
    return SERVER_EXIT_FAILURE;
  }
  remember_db_server_info(addrs, Server_port, kid_port, Tag_filename);
  const std::string announced = addrs;
  free(addrs);

  start_load_heartbeats();
  if (check_db_compatibility() != 0)
    return SERVER_EXIT_FAILURE;

  read_peer_settings();
  do_z_init();
  cprintf("Loading the database...\n");
  ret = read_universe();
  if (ret != 0) {
    eprintf("qn_server main: Problem accessing the QUARN UNIVERSE, exiting ... \n");
    qn_error_out_why(ret, My_name, load_failure());
  }

  stop_load_heartbeats();
  install_server_signals();
  atexit(cleanup);

  // The login manager takes the announcement only once this server proved
  // itself and the login manager has connected back and been greeted
  // (within 2 s): it goes out when the loop that greets is about to run,
  // not before the load. A login manager that does not take the proof will
  // never list this server.
  ret = send_db_server_info(announced.c_str(), Server_port, kid_port, Tag_filename);
  if (ret == QN_PROOF_NOT_ACCEPTED)
    return SERVER_EXIT_FAILURE;
  // A failed exchange leaves the connection out of step: the loop opens it
  // again and announces the server anew.
  if (ret != 0 && ret != QN_PROOF_CLAIM_REFUSED)
    Pipe_error = 1;
  cprintf("\n\nQuarn %s Server %s\n", Server_kind, QN_PROTOCOL_VERSION);
  cprintf("%s ready to serve!\n", My_name);

  start_vcs_daemons(initial_vcsd_count(), kid_port + 1);

  ret = serve_clients();
  eprintf("%s: Apparently we've tired of serving clients.\n", My_name);
  eprintf("    serve clients returned a %d\n", ret);
  qn_error_out(ret, My_name);
}
