// Acts as a GUI program towards its agent through the toolkit's agent link:
// connects to the universe's central server (Server_status of
// QUARN_UNIVERSE_DIR) from the address in QUARN_ALT_CLIENT_IP_ADDR,
// identifies as Issues, starts the agent on this host or through the server,
// switches the socket watch on and runs the commands given, with the answers
// delivered by an event loop (an application context without a display).
// Each result is one line starting with "= ".
//
//   qn_agent_link_driver [--remote] [--kid PROGRAM] [--debug] -- COMMAND [+ COMMAND]...
//
// The first lines are "= gui PID" (its own), "= tmp DIR" (its temporary
// directory) and "= start PID" (the agent's; 0 when a remote start failed,
// and the driver then ends with status 0). Commands and their words:
//   system CMD        qn_socket_system: "= system FLAG"
//   do ACTION F=V...  qn_socket_do_this with the callbacks of set A; fields
//                     response, vcsd_port, filename, dir_name, group, rev,
//                     title and fill=NAME (every byte of that text field
//                     'x', no terminating zero): "= sent"
//   funcs SET         qn_set_funcs with the callbacks of that set
//   stat PATH         qn_stat through the agent: "= stat RESULT SIZE"
//   expand TEXT       qn_expand_path through the agent: "= expand RESULT TEXT"
//   loop MS           runs the event loop for MS milliseconds
//   answer MS         runs it until an answer is delivered, for at most MS
//                     milliseconds ("= no answer" when none was)
//   heartbeat         send_heartbeat(0)
//   flush             flush_send_buffer
//   wait FILE         until FILE exists (at most 60 s): "= exists" or "= missing"
//   hold FILE         "= holding", then the same wait; what is buffered to
//                     send stays buffered meanwhile
// A delivered answer prints "= answer SET ok|fail flag=N rid=R log=L".
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Intrinsic.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent_link.h"
#include "app_context.h"
#include "client_server.h"
#include "gui_client.h"
#include "heartbeat.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_file.h"
#include "qn_host.h"
#include "qn_server_conn.h"
#include "qn_server_status.h"
#include "qn_session.h"
#include "qn_tmpdir.h"
#include "sock_transfer.h"

namespace {

XtAppContext App = nullptr;
int Delivered = 0;

void result(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void result(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  fputs("= ", stdout);
  vfprintf(stdout, fmt, ap);
  fputc('\n', stdout);
  fflush(stdout);
  va_end(ap);
}

void show(const char *set, qn_response_t *r)
{
  Delivered++;
  result("answer %s %s flag=%d rid=%s log=%s", set, r->flag == 0 ? "ok" : "fail", r->flag, r->sccs_rid,
         r->log_file_name);
}

void a_ok(qn_response_t *r) { show("A", r); }
void a_fail(qn_response_t *r) { show("A", r); }
void b_ok(qn_response_t *r) { show("B", r); }
void b_fail(qn_response_t *r) { show("B", r); }

void set_text(char *field, size_t size, const std::string &value)
{
  snprintf(field, size, "%s", value.c_str());
}

bool fill(qn_request_t &r, const std::string &name)
{
  struct field_t {
    const char *name;
    char *at;
    size_t size;
  };
  const field_t fields[] = {
      {"dir_name", r.dir_name, sizeof r.dir_name}, {"folder", r.folder, sizeof r.folder},
      {"filename2", r.filename2, sizeof r.filename2}, {"filename", r.filename, sizeof r.filename},
      {"group", r.group, sizeof r.group},          {"issues", r.issues, sizeof r.issues},
      {"rev2", r.rev2, sizeof r.rev2},             {"rev", r.rev, sizeof r.rev},
      {"title", r.title, sizeof r.title},          {"vcsd_ip", r.vcsd_ip, sizeof r.vcsd_ip},
  };
  for (const field_t &f : fields)
    if (name == f.name) {
      memset(f.at, 'x', f.size);
      return true;
    }
  return false;
}

bool build_request(const std::string &action, const std::vector<std::string> &words, qn_request_t *r)
{
  memset(r, 0, sizeof *r);
  r->action = atoi(action.c_str());
  for (const std::string &w : words) {
    size_t eq = w.find('=');
    if (eq == std::string::npos)
      return false;
    const std::string key = w.substr(0, eq), value = w.substr(eq + 1);
    if (key == "response")
      r->response = atoi(value.c_str());
    else if (key == "vcsd_port")
      r->vcsd_port = atoi(value.c_str());
    else if (key == "filename")
      set_text(r->filename, sizeof r->filename, value);
    else if (key == "dir_name")
      set_text(r->dir_name, sizeof r->dir_name, value);
    else if (key == "group")
      set_text(r->group, sizeof r->group, value);
    else if (key == "rev")
      set_text(r->rev, sizeof r->rev, value);
    else if (key == "title")
      set_text(r->title, sizeof r->title, value);
    else if (key != "fill" || !fill(*r, value))
      return false;
  }
  return true;
}

bool Loop_done = false;

void stop_loop(XtPointer, XtIntervalId *)
{
  Loop_done = true;
}

// Runs the event loop for ms milliseconds, or until an answer arrived
// when until_answer is set.
bool run_loop(int ms, bool until_answer)
{
  const int before = Delivered;
  Loop_done = false;
  XtIntervalId id = XtAppAddTimeOut(App, static_cast<unsigned long>(ms), stop_loop, nullptr);
  while (!Loop_done && !(until_answer && Delivered > before))
    XtAppProcessEvent(App, XtIMAll);
  if (!Loop_done)
    XtRemoveTimeOut(id);
  return Delivered > before;
}

int run(const std::vector<std::string> &cmd)
{
  if (cmd.empty())
    return 1;
  const std::string &op = cmd[0];
  if (op == "system" && cmd.size() == 2) {
    result("system %d", qn_socket_system(cmd[1].c_str()));
  } else if (op == "do" && cmd.size() >= 2) {
    qn_request_t r;
    if (!build_request(cmd[1], std::vector<std::string>(cmd.begin() + 2, cmd.end()), &r))
      return 1;
    qn_socket_do_this(&r, a_ok, a_fail);
    result("sent");
  } else if (op == "funcs" && cmd.size() == 2) {
    if (cmd[1] == "A")
      qn_set_funcs(a_ok, a_fail);
    else
      qn_set_funcs(b_ok, b_fail);
  } else if (op == "stat" && cmd.size() == 2) {
    struct qn_stat st;
    memset(&st, 0, sizeof st);
    int r = qn_stat(cmd[1].c_str(), &st, QN_MODE_REMOTE);
    result("stat %d %d", r, static_cast<int>(st.st_size));
  } else if (op == "expand" && cmd.size() == 2) {
    char out[4096] = "";
    int r = qn_expand_path(cmd[1].c_str(), out, sizeof out);
    result("expand %d %s", r, out);
  } else if (op == "loop" && cmd.size() == 2) {
    run_loop(atoi(cmd[1].c_str()), false);
  } else if (op == "answer" && cmd.size() == 2) {
    if (!run_loop(atoi(cmd[1].c_str()), true))
      result("no answer");
  } else if (op == "heartbeat") {
    send_heartbeat(0);
  } else if (op == "flush") {
    flush_send_buffer();
  } else if ((op == "wait" || op == "hold") && cmd.size() == 2) {
    if (op == "hold")
      result("holding");
    bool there = false;
    for (int i = 0; i < 6000 && !(there = access(cmd[1].c_str(), F_OK) == 0); i++)
      usleep(10000);
    result(there ? "exists" : "missing");
  } else {
    return 1;
  }
  return 0;
}

// The commands after "--", one after another, separated by the word "+".
std::vector<std::vector<std::string>> commands(int argc, char **argv, int first)
{
  std::vector<std::vector<std::string>> out(1);
  for (int i = first; i < argc; i++) {
    if (strcmp(argv[i], "+") == 0)
      out.emplace_back();
    else
      out.back().push_back(argv[i]);
  }
  if (out.back().empty())
    out.pop_back();
  return out;
}

} // namespace

int main(int argc, char **argv)
{
  bool remote = false;
  std::string kid = "issues_kid";
  int i = 1;
  for (; i < argc && strcmp(argv[i], "--") != 0; i++) {
    if (strcmp(argv[i], "--remote") == 0)
      remote = true;
    else if (strcmp(argv[i], "--debug") == 0)
      set_debug(1);
    else if (strcmp(argv[i], "--kid") == 0 && i + 1 < argc)
      kid = argv[++i];
    else
      return 2;
  }
  const char *alt = getenv("QUARN_ALT_CLIENT_IP_ADDR");
  const char *universe = getenv("QUARN_UNIVERSE_DIR");
  if (alt == nullptr || universe == nullptr)
    return 2;
  useAltClientIpAddr(1);
  setAltClientIpAddr(alt);
  get_ip_addresses(alt);

  char *name = nullptr, *ip = nullptr;
  int port = 0, kid_port = 0, inode = 0;
  if (process_server_file("qn_agent_link_driver", &name, &ip, universe, &port, &kid_port, &inode) != 0)
    return 3;
  determine_quarn_user();
  if (qn_dir_prep() != 0)
    return 3;
  result("gui %d", static_cast<int>(getpid()));
  result("tmp %s", set_quarn_tmp(getpid(), 0));
  const int connected = connect_server(ip != nullptr ? ip : name, port, kid_port, inode);
  free(name);
  free(ip);
  if (connected != 0) {
    result("connect %d", connected);
    return 3;
  }
  char *err = nullptr;
  const int identified = qn_identify("Issues", &err);
  if (identified != 0)
    result("identify refused %s", err != nullptr ? err : "");
  free(err);
  if (identified != 0)
    return 3;

  XtToolkitInitialize();
  App = XtCreateApplicationContext();
  set_app_context(App);
  qn_install_remote_layer();
  qn_install_agent_monitor();

  int pid = 0;
  if (remote) {
    char server_ip[64] = "", client_ip[64] = "";
    int sp = 0, cp = 0;
    getConnectionInfo(server_socket(), 1, server_ip, client_ip, &sp, &cp);
    pid = qn_fork_remote_socket_daemon(kid.c_str(), universe, ISSUES, kid_port + 3, debug(), server_ip);
  } else {
    pid = qn_fork_socket_daemon(kid.c_str(), universe, ISSUES, kid_port + 3, debug());
  }
  result("start %d", pid);
  if (pid == 0)
    return 0;
  enable_socket_monitor();
  qn_add_socket_monitor();

  for (const std::vector<std::string> &cmd : commands(argc, argv, i + 1)) {
    if (run(cmd) != 0) {
      result("bad command %s", cmd[0].c_str());
      return 2;
    }
  }
  result("done");
  return 0;
}
