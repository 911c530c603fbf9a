// The toolkit half of a GUI program's start-up and its server connection.
#include "gui_client.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent_link.h"
#include "app_context.h"
#include "gui_hooks.h"
#include "notices.h"
#include "qn_client_mode.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_host.h"
#include "qn_release.h"
#include "qn_file.h"
#include "qn_remote_env.h"
#include "qn_server_status.h"
#include "qn_session.h"
#include "qn_startup_opts.h"
#include "qn_tmpdir.h"
#include "report_chart.h"
#include "toolkit_later.h"
#include "widget_probe.h"

namespace {

const char Patch_level[] = "01";

// Names by application type.
struct app_names_t {
  const char *name;       // application name and class
  const char *lower_name; // a program name that is corrected to name
  const char *kid;        // its agent program
};

// Rows stand in the order of app_type_t, because names_of uses the type as the index: VERSIONS,
// which is 1, finds "versions_kid". A new type needs its row at the matching place.
const app_names_t App_names[] = {
    {"Issues", "issues", "issues_kid"},
    {"Versions", "versions", "versions_kid"},
    {"Threads", "threads", "threads_kid"},
};

const app_names_t *names_of(int type)
{
  // Both ends are tested, so a type outside the table gives null. init_client then falls back to
  // the class "Issues", while client_connect_server refuses to go on.
  if (type < ISSUES || type > THREADS)
    return nullptr;
  return &App_names[type];
}

} // namespace

const char *version_string()
{
  return QN_RELEASE;
}

XtAppContext init_client(int type, int *argc, char **argv, String *fallback)
{
  dprintf("init_client():\n");
  set_debug(0);
  set_chart_dir(argv[0]);
  tmpdir_control();

  process_cmdline(argc, argv, &Prog_name, &Rc_filename, &Universe_dir);

  const app_names_t *names = names_of(type);
  const char *app_class = names != nullptr ? names->name : "Issues";

  XtToolkitInitialize();
  XtAppContext ctx = XtCreateApplicationContext();
  if (ctx == nullptr) {
    printf("Unable to create context.\n");
    exit(QN_EXIT_FATAL);
  }
  // The toolkit reads the fallback list while it opens a display, so the list has to be installed
  // before XtOpenDisplay.
  QnSetFallbackResources(ctx, fallback, *argc, argv);

  // The null display string leaves the choice to the -display option or the DISPLAY variable. The
  // toolkit takes the options it knows out of argv and lowers argc to match.
  display = XtOpenDisplay(ctx, nullptr, nullptr, app_class, nullptr, 0, argc, argv);
  if (display == nullptr) {
    printf("Unable to open the display.\n");
    exit(QN_EXIT_FATAL);
  }

  // Both strings belong to the toolkit, so the globals below get copies of their own.
  String name = nullptr, cls = nullptr;
  XtGetApplicationNameAndClass(display, &name, &cls);
  if (name == nullptr || *name == '\0' || (names != nullptr && strcmp(name, names->lower_name) == 0))
    App_name = qn_strdup(app_class);
  else
    App_name = qn_strdup(name);
  App_class = qn_strdup(cls != nullptr && *cls != '\0' ? cls : App_name);

  screen = DefaultScreen(display);
  colormap = DefaultColormap(display, screen);
  depth = DefaultDepth(display, screen);
  // Recorded before the return, because timers such as the heartbeat fetch the context from there.
  set_app_context(ctx);
  qn_widget_probe_init(ctx);
  return ctx;
}

void start_client(const char *prog_name)
{
  dprintf("start_client():\n");
  dprintf("Version %s, patch level %s\n", version_string(), Patch_level);

  const char *alt = getenv("QUARN_ALT_CLIENT_IP_ADDR");
  if (alt != nullptr) {
    useAltClientIpAddr(1);
    setAltClientIpAddr(alt);
    get_ip_addresses(alt);
  } else {
    useAltClientIpAddr(0);
    get_ip_addresses(nullptr);
  }
  init_exceptions(prog_name);

  // Remote mode only puts up the dialog and returns. The server's address is not known yet, so the
  // start hook must not run here.
  if (get_client_mode() == QN_MODE_REMOTE) {
    show_lm_login_info();
    return;
  }
  // This fills in the server's address and ports, which the hook needs for its connection, so it
  // has to come first.
  client_local_mode();
  gui_hooks().start_client_init();
}

void client_local_mode()
{
  int ret = process_server_file(Prog_name, &Server_name, &Server_ip, Universe_dir, &Server_port, &Server_kid_port,
                                &Server_status_inode);
  if (ret != QN_SERVER_FILE_OK) {
    server_handle_errcode(ret);
    exit(0);
  }
  determine_quarn_user();
  // A client killed before its end left its work directory behind.
  remove_dead_work_dirs(0);
  set_quarn_tmp(getpid(), 0);
}

int client_connect_server(int type)
{
  const char *fn = "client_connect_server():";
  const app_names_t *names = names_of(type);
  if (names == nullptr) {
    eprintf("%s(): Invalid application identified.\n", "client_connect_server");
    return 0;
  }

  set_startup_status(Startup_w1, "Connecting to server...");
  // No event loop runs during the connection attempt, so without the flush the new status text
  // could stay in Xlib's output buffer.
  XFlush(display);

  // The numeric address is preferred, and the name serves only when there is none.
  const char *address = Server_ip != nullptr ? Server_ip : Server_name;
  int ret = connect_server(address != nullptr ? address : "", Server_port, Server_kid_port, Server_status_inode);
  if (ret != 0)
    qn_error_out(ret, "client_connect_server(): connect_server()");

  // Another host's client is taken for its user only once it proved the
  // password on this connection.
  if (get_client_mode() == QN_MODE_REMOTE && prove_remote_user() != 0) {
    disconnect_server();
    // The widget goes before the record that holds it, and the pointer is cleared because later
    // code tests it for null before use.
    if (Startup_w1 != nullptr) {
      XtDestroyWidget(Startup_w1->w1);
      free(Startup_w1);
      Startup_w1 = nullptr;
    }
    return 0;
  }

  char *err = nullptr;
  ret = qn_identify(names->name, &err);
  if (ret != 0) {
    // The notice hangs under the start-up window while there is one. The message is released here,
    // and a refused identification ends the program with status 1.
    notice_continue(Startup_w1 != nullptr ? Startup_w1->w1 : nullptr, err != nullptr ? err : "");
    free(err);
    exit(1);
  }

  set_startup_status(Startup_w1, "Starting kid process...");
  // The agent's ports are counted from the kid port: a Server_kid_port of 5000 gives a base of
  // 5003.
  const int base_port = Server_kid_port + 3;

  if (get_client_mode() == QN_MODE_LOCAL)
    return qn_fork_socket_daemon(names->kid, Universe_dir, type, base_port, debug());

  // The agent, on the server's host, binds to the server's address as this
  // program reaches it: the peer of the server connection.
  char server_ip[64] = "", client_ip[64] = "";
  int server_port = 0, client_port = 0;
  if (getConnectionInfo(server_socket(), 1, server_ip, client_ip, &server_port, &client_port) != 0)
    eprintf("connect_server(): getConnectionInfo() FAILED\n");
  int pid = qn_fork_remote_socket_daemon(names->kid, Universe_dir, type, base_port, debug(), server_ip);
  // A process id of 0 means the agent did not start. The server connection and the start-up window
  // are both given up before 0 is returned to the caller.
  if (pid == 0) {
    char *reason = nullptr;
    qn_get_error_strings("", &reason);
    const char *why = reason != nullptr ? reason : "";
    // A reason of a single character, such as a lone newline, tells the user nothing, so the
    // time-out text takes its place.
    if (strlen(why) == 1)
      why = "\nConnection Timeout.\n";
    eprintf("Could not spawn kid. %s", why);
    std::string text = std::string("\"") + names->kid + "\" startup failure due to the following:\n " + why +
                       "\nPlease contact your QUARN Administrator.";
    disconnect_server();
    notice_continue(Startup_w1 != nullptr ? Startup_w1->w1 : nullptr, text.c_str());
    if (Startup_w1 != nullptr) {
      XtDestroyWidget(Startup_w1->w1);
      free(Startup_w1);
      Startup_w1 = nullptr;
    }
    // Released only now, because why may point into it until text has been built.
    free(reason);
    return 0;
  }
  // Reached only once the agent runs; a failed start returns earlier and leaves the login
  // information in place.
  destroy_usr_login_info();
  if (int r = qn_sync_remote_env())
    qn_error_out(r, (std::string(fn) + ": qn_sync_remote_env()").c_str());
  init_remote_stat_fields();
  return pid;
}
