// Acts as the Issues GUI towards its agent: takes the alternate client
// address (QUARN_ALT_CLIENT_IP_ADDR), opens the agent listener from a base
// port, starts the agent on the address and port the listener gives, does
// the start-up handshake with send buffering on, and runs the commands
// given, printing one result line per step, each starting with "= ".
//
//   qn_issues_gui_probe --kid PROGRAM --base PORT [--kid-env NAME=VALUE]...
//                       [--debug] -- COMMAND...
//
// The first line is "= listen PORT ADDRESS". Commands and their words:
//   sync | workdir          qn_sync_remote_env | get_remote_workdir
//   put LOCAL REMOTE BIN    put_file_remote
//   get LOCAL REMOTE BIN    get_file_remote
//   initstat                init_remote_stat_fields
//   perms LOCAL OCTAL RO    set_get_perms with the remote mode OCTAL, then
//                           the local file's permission bits ("none"
//                           when it has none)
//   monitor_on | monitor_add | monitor_remove
//   vcsd PORT               connects to a version-control daemon on loopback
//   item NAME TARGET        item_to_env of a sample item (below) to the
//                           agent, the daemon or none
//   clear TARGET            clear_env
//   system CMD              qn_system on the agent's host
//   vsystem CMD             SYSTEM_REQ on the daemon connection
//   local CMD               a command of this process
//
// The sample group has the attributes Title (text field), Priority (one of
// low, medium, high), Platforms (x of the 30 choices "choiceNN" followed by
// 32 'x', 40 characters each), Urgent (check box), "Due Date?" (time stamp,
// %Y/%m/%d), Seen (time stamp, %Y-%m-%d %H:%M), State (New, In-Work, Done),
// Banner (label), TEXT1 (text pane), "a=b" (text field) and Notes (text
// field). Items:
//   I1  checked out by alice, version 1.4, modified 1700000000, checked in
//       1690000000, id 42, binary, 2 branches, 3 attachments, two states
//       reached; Title "Crash on start", Priority high, every platform,
//       Urgent, no due date, seen 1700000000, a=b "x=y", Notes "short"
//   I2  not checked out (owner text bob), version 1.1, never modified or
//       checked in, no state reached; empty Title, Priority low, no
//       platform, not urgent, due 1700000000, not seen, Notes 5000 'n'
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "agent_listener.h"
#include "client_server.h"
#include "item_env.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "qn_host.h"
#include "qn_remote_env.h"
#include "qn_remote_files.h"
#include "qn_socket_monitor.h"
#include "sock_transfer.h"

namespace {

int Vcsd_sock = 0;

void result(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void result(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  fputs("= ", stdout);
  vfprintf(stdout, fmt, ap);
  fputc('\n', stdout);
  va_end(ap);
  fflush(stdout);
}

// ---- the sample group

char *text(const std::string &s)
{
  return strdup(s.c_str());
}

attr_desc_t *desc(attr_type_t type, const char *label)
{
  auto *d = static_cast<attr_desc_t *>(calloc(1, sizeof(attr_desc_t)));
  d->type = type;
  d->label = text(label);
  return d;
}

attr_desc_t *choices(attr_type_t type, const char *label, const std::vector<std::string> &list)
{
  attr_desc_t *d = desc(type, label);
  d->l_info = static_cast<list_attr_desc_t *>(calloc(1, sizeof(list_attr_desc_t)));
  d->l_info->num_choices = static_cast<int>(list.size());
  d->l_info->choice_string = static_cast<char **>(calloc(list.size() + 1, sizeof(char *)));
  for (size_t i = 0; i < list.size(); i++)
    d->l_info->choice_string[i] = text(list[i]);
  return d;
}

attr_desc_t *time_stamp(const char *label, const char *fmt)
{
  attr_desc_t *d = desc(TIME_STAMP, label);
  d->time_info = static_cast<time_attr_desc_t *>(calloc(1, sizeof(time_attr_desc_t)));
  d->time_info->fmt = text(fmt);
  return d;
}

const int Num_platforms = 30;

enum { TITLE, PRIORITY, PLATFORMS, URGENT, DUE, SEEN, STATE_ATTR, BANNER, TEXT1, A_EQ_B, NOTES, NUM_ATTRS };

attr_desc_t **sample_descs()
{
  std::vector<std::string> platforms;
  for (int i = 0; i < Num_platforms; i++) {
    char c[16];
    snprintf(c, sizeof c, "choice%02d", i);
    platforms.push_back(c + std::string(32, 'x'));
  }
  auto **a = static_cast<attr_desc_t **>(calloc(NUM_ATTRS + 1, sizeof(attr_desc_t *)));
  a[TITLE] = desc(TEXT_FIELD, "Title");
  a[PRIORITY] = choices(ONE_OF_MANY, "Priority", {"low", "medium", "high"});
  a[PLATFORMS] = choices(X_OF_MANY, "Platforms", platforms);
  a[URGENT] = desc(CHECK_BOX, "Urgent");
  a[DUE] = time_stamp("Due Date?", "%Y/%m/%d");
  a[SEEN] = time_stamp("Seen", "%Y-%m-%d %H:%M");
  a[STATE_ATTR] = choices(STATE, "State", {"New", "In-Work", "Done"});
  a[BANNER] = desc(LABEL, "Banner");
  a[TEXT1] = desc(TEXT_PANE, "TEXT1");
  a[A_EQ_B] = desc(TEXT_FIELD, "a=b");
  a[NOTES] = desc(TEXT_FIELD, "Notes");
  return a;
}

file_summary_t *sample_item(const std::string &name)
{
  auto *it = static_cast<file_summary_t *>(calloc(1, sizeof(file_summary_t)));
  auto *v = static_cast<attr_val_t *>(calloc(NUM_ATTRS, sizeof(attr_val_t)));
  it->attr_val = v;
  it->filename = text(name);
  it->blessed_version = static_cast<char **>(calloc(4, sizeof(char *)));
  v[PLATFORMS].xom_selected = static_cast<qn_boolean_t *>(calloc(Num_platforms, 1));
  v[BANNER].label_string = text("not a variable");
  v[TEXT1].text_string = text("not a variable either");
  if (name == "I1") {
    it->latest_version = text("1.4");
    it->last_modified_sec = 1700000000;
    it->time_checked_in = 1690000000;
    it->id = 42;
    it->checked_out = 1;
    it->owner = text("alice");
    it->is_binary = 1;
    it->num_branches = 2;
    it->numFileAttach = 3;
    it->num_states = 2;
    it->blessed_version[0] = text("2023/11/01,10:00:00 ann");
    it->blessed_version[1] = text("2023/11/02,11:00:00 bob");
    v[TITLE].text_string = text("Crash on start");
    v[PRIORITY].oom_index = 2;
    for (int i = 0; i < Num_platforms; i++)
      v[PLATFORMS].xom_selected[i] = 1;
    v[URGENT].checked = 1;
    v[DUE].time_stamp = 0;
    v[SEEN].time_stamp = 1700000000;
    v[A_EQ_B].text_string = text("x=y");
    v[NOTES].text_string = text("short");
  } else {
    it->latest_version = text("1.1");
    it->last_modified_sec = 0;
    it->time_checked_in = -1;
    it->owner = text("bob");
    v[TITLE].text_string = text("");
    v[DUE].time_stamp = 1700000000;
    v[A_EQ_B].text_string = text("");
    v[NOTES].text_string = text(std::string(5000, 'n'));
  }
  return it;
}

int target_sock(const std::string &target)
{
  if (target == "agent")
    return kid_sock();
  if (target == "vcsd")
    return Vcsd_sock;
  return 0;
}

int vcsd_system(const std::string &cmd)
{
  request_t req{};
  req.nature = SYSTEM_REQ;
  info_type_t nature;
  int32_t status = -1;
  if (send_request(Vcsd_sock, req) != 0 || qn_send_null_string(Vcsd_sock, cmd.c_str()) != 0 ||
      qn_recv_num(Vcsd_sock, &nature, &status) != 0)
    return -1000;
  return status;
}

int local_mode(const std::string &path)
{
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// ---- the agent

void take_alternate_address()
{
  const char *alt = getenv("QUARN_ALT_CLIENT_IP_ADDR");
  if (alt != nullptr) {
    useAltClientIpAddr(1);
    setAltClientIpAddr(alt);
  }
  get_ip_addresses(alt);
}

// The agent's socket past the handshake, or -1.
int start_agent(const std::string &kid, int base, const std::vector<std::string> &kid_env, int debug_flag)
{
  int port = 0, ls = -1;
  char addr[16];
  acceptor_socket_init(QN_APP_ISSUES, base, nullptr, &port, &ls, addr);
  result("listen %d %s", port, addr);
  std::string port_word = std::to_string(port);
  const char *universe = getenv("QUARN_UNIVERSE_DIR");
  std::string debug_word = std::to_string(debug_flag);
  pid_t pid = fork();
  if (pid == 0) {
    for (const std::string &e : kid_env)
      putenv(strdup(e.c_str()));
    execl(kid.c_str(), kid.c_str(), addr, port_word.c_str(), universe != nullptr ? universe : ".",
          debug_word.c_str(), addr, static_cast<char *>(nullptr));
    perror("probe: exec");
    _exit(127);
  }
  // Waits for the connection while the agent lives, at most 30 s.
  bool ready = false;
  for (int waited = 0; pid > 0 && waited < 30000 && !ready; waited += 100) {
    pollfd p{ls, POLLIN, 0};
    ready = poll(&p, 1, 100) == 1;
    if (!ready && waitpid(pid, nullptr, WNOHANG) == pid)
      break;
  }
  if (!ready) {
    fprintf(stderr, "probe: the agent did not connect\n");
    return -1;
  }
  int s = accept(ls, nullptr, nullptr);
  close(ls);
  if (s < 0)
    return -1;
  // A peer that stops answering fails the step instead of hanging the test.
  timeval tv{30, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  info_type_t nature;
  int32_t agent_pid = 0;
  if (qn_recv_num(s, &nature, &agent_pid) != 0 || qn_send_num(s, NUMERIC_RESPONSE, getpid()) != 0) {
    fprintf(stderr, "probe: handshake failed\n");
    return -1;
  }
  request_t req{};
  req.nature = BUFFER_DATA_REQ;
  send_request(s, req);
  buffer_send_data_enable();
  return s;
}

} // namespace

int main(int argc, char **argv)
{
  std::string kid;
  std::vector<std::string> kid_env;
  int debug_flag = 0;
  int base = 0;
  int i = 1;
  for (; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--kid" && i + 1 < argc) {
      kid = argv[++i];
    } else if (a == "--base" && i + 1 < argc) {
      base = atoi(argv[++i]);
    } else if (a == "--kid-env" && i + 1 < argc) {
      kid_env.push_back(argv[++i]);
    } else if (a == "--debug") {
      debug_flag = 1;
    } else if (a == "--") {
      i++;
      break;
    } else {
      fprintf(stderr, "probe: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  set_debug(debug_flag);
  take_alternate_address();
  // This program plays the Issues GUI: its remote calls go to the agent.
  qn_install_remote_layer();
  int sock = start_agent(kid, base, kid_env, debug_flag);
  if (sock < 0)
    return 3;
  set_kid_socket(sock);
  attr_desc_t **descs = sample_descs();
  std::map<std::string, file_summary_t *> items = {{"I1", sample_item("I1")}, {"I2", sample_item("I2")}};

  const std::map<std::string, int> arity = {
    {"sync", 0},       {"workdir", 0},     {"put", 3},        {"get", 3},    {"initstat", 0},
    {"perms", 3},      {"monitor_on", 0},  {"monitor_add", 0}, {"monitor_remove", 0},
    {"vcsd", 1},       {"item", 2},        {"clear", 1},      {"system", 1}, {"vsystem", 1},
    {"local", 1},
  };
  while (i < argc) {
    std::string verb = argv[i++];
    auto it = arity.find(verb);
    if (it == arity.end() || i + it->second > argc) {
      fprintf(stderr, "probe: bad command %s\n", verb.c_str());
      return 2;
    }
    std::vector<std::string> w(argv + i, argv + i + it->second);
    i += it->second;
    if (verb == "sync") {
      result("sync %d", qn_sync_remote_env());
    } else if (verb == "workdir") {
      char *dir = get_remote_workdir();
      result("workdir %s", dir != nullptr ? dir : "NULL");
    } else if (verb == "put") {
      result("put %d", put_file_remote(w[0].c_str(), w[1].c_str(), atoi(w[2].c_str())));
    } else if (verb == "get") {
      result("get %d", get_file_remote(w[0].c_str(), w[1].c_str(), atoi(w[2].c_str())));
    } else if (verb == "initstat") {
      result("initstat %d", init_remote_stat_fields());
    } else if (verb == "perms") {
      set_get_perms(w[0].c_str(), static_cast<mode_t>(strtoul(w[1].c_str(), nullptr, 8)), "probe",
                    atoi(w[2].c_str()));
      int mode = local_mode(w[0]);
      if (mode < 0)
        result("perms none");
      else
        result("perms %o", mode);
    } else if (verb == "monitor_on") {
      enable_socket_monitor();
    } else if (verb == "monitor_add") {
      qn_add_socket_monitor();
    } else if (verb == "monitor_remove") {
      result("monitor_remove %d", qn_remove_socket_monitor());
    } else if (verb == "vcsd") {
      Vcsd_sock = connect_vcs_daemon("127.0.0.1", atoi(w[0].c_str()));
      if (Vcsd_sock > 0) {
        timeval tv{30, 0};
        setsockopt(Vcsd_sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      }
      result("vcsd %s", Vcsd_sock > 0 ? "connected" : "failed");
    } else if (verb == "item") {
      auto found = items.find(w[0]);
      if (found == items.end()) {
        fprintf(stderr, "probe: no item %s\n", w[0].c_str());
        return 2;
      }
      item_to_env(target_sock(w[1]), found->second, descs);
      result("item %s", w[0].c_str());
    } else if (verb == "clear") {
      clear_env(target_sock(w[0]));
      result("clear");
    } else if (verb == "system") {
      result("system %d", qn_system(w[0].c_str(), QN_MODE_REMOTE));
    } else if (verb == "vsystem") {
      result("vsystem %d", vcsd_system(w[0]));
    } else if (verb == "local") {
      result("local %d", system(w[0].c_str()));
    }
  }
  for (auto &entry : items)
    qn_free_summary_item(descs, entry.second);
  qn_free_attr_desc_array(descs);
  flush_send_buffer();
  if (Vcsd_sock > 0)
    close(Vcsd_sock);
  // The agent notices the end of the connection, ends and closes its side
  // first, so the connection does not linger on the listener's port.
  shutdown(sock, SHUT_WR);
  int status;
  while (wait(&status) > 0) {
  }
  close(sock);
  return 0;
}
