// The page entry: start-up, connection and dispatch of one request.
#include "vk_startup.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cgi_output.h"
#include "cgi_request.h"
#include "client_server.h"
#include "dispatch.h"
#include "issue_actions.h"
#include "page.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_passwd.h"
#include "qn_release.h"
#include "qn_server_status.h"
#include "qn_session.h"
#include "qn_z_funcs.h"
#include "report_chart.h"
#include "rules.h"
#include "web_session.h"

namespace {

// Files the run creates are shared with the universe's account through
// their group; others get nothing.
const mode_t Run_umask = 007;

void fatal_title()
{
  page_printf("<H2>***%s %s%s%s Error***</H2>\n", VK_PROGRAM_NAME, QN_RELEASE, ".", VK_SUBLEVEL);
}

void check_docs_dir()
{
  // Tested before vk_docs_dir, which takes a missing root as empty text and would then name
  // /Quarn_vk_lib at the top of the file system.
  const char *root = getenv("DOCUMENT_ROOT");
  if (root == nullptr) {
    fatal_title();
    page_puts("DOCUMENT_ROOT is not defined.\n");
    page_puts("<B>This is a fatal error.</B>");
    page_puts("Please check your installation and try again.");
    // The status is -1, of which a waiting parent sees the low eight bits, 255.
    exit(VK_EXIT_FATAL);
  }
  if (!isExistingDirectory(vk_docs_dir())) {
    fatal_title();
    // Named below the document root: a page never shows where the site
    // keeps its files.
    page_printf("Unable to find the documents directory \"%s\".\n\n", VK_DOCS_NAME);
    page_puts("<B>This is a fatal error.</B>");
    page_puts("Please check your installation and try again.");
    page_puts("Note: the path was set up during IssueVantik installation based on user input.");
    exit(VK_EXIT_FATAL);
  }
}

[[noreturn]] void end_with_error_page(const std::string &message, int status)
{
  error_page(message.c_str());
  exit(status);
}

// Points the state names at the first STATE attribute that has list information, passing over one
// without it. Nothing is copied, so the names last only as long as the descriptors.
void find_states()
{
  State_choices = nullptr;
  State_count = 0;
  for (int i = 0; i < Attr_count; i++)
    if (Attr_descs[i]->type == STATE && Attr_descs[i]->l_info != nullptr) {
      State_choices = Attr_descs[i]->l_info->choice_string;
      State_count = Attr_descs[i]->l_info->num_choices;
      return;
    }
}

} // namespace

// Must run before the login gate, which reads these rules and No_password_file to choose what the
// login form asks. If either query fails, No_password_file stays 0 and the rules stay as read.
void settle_password_mode()
{
  Password_mode = 0;
  No_password_file = 0;
  if (qn_pwd_mode(&Password_mode) == 0 && Password_mode == USE_QN_PASSWD) {
    int exists = 0;
    No_password_file = qn_passwd_file_exists(&exists) == 0 && exists == 0 ? 1 : 0;
  }
  if (No_password_file && R_verify_password != nullptr &&
      (R_verify_password[0] == 'Y' || R_verify_password[0] == 'y')) {
    // The login code takes a password asked for to mean a name asked for, which stops working once
    // VERIFY_PASSWORD is "NO"; so the name is switched on here first. With VERIFY_PASSWORD "yes"
    // and VERIFY_USER unset, the pair ends as "NO" and "YES".
    if (R_verify_user == nullptr || (R_verify_user[0] != 'Y' && R_verify_user[0] != 'y')) {
      free(R_verify_user);
      R_verify_user = strdup("YES");
    }
    free(R_verify_password);
    R_verify_password = strdup("NO");
  }
}

int vk_startup(int *argc, char **argv)
{
  for (sort_option_t &o : Sort_options)
    o.value = 0;
  init_exceptions(*argc > 0 ? argv[0] : VK_PROGRAM_NAME);
  set_debug(0);
  // The fields come before the rules because Zrules can name the rules file. get_rules ends the
  // run without a UNIVERSE, so R_universe is set from here on.
  read_z_fields();
  get_rules();
  set_vk_chart_dir();

  const std::string status_file = std::string(R_universe) + "/Server_status";
  struct qn_stat st;
  if (qn_stat(status_file.c_str(), &st, QN_MODE_LOCAL) != 0) {
    const std::string message =
        std::string(R_universe) + ": Server_status file is missing.  POSSIBLY the database server is not running.";
    put_held_blocks();
    page_printf("%s \n", html_escape(message.c_str()).c_str());
    exit(VK_EXIT_OK);
  }

  free(Quarn_universe_dir);
  Quarn_universe_dir = strdup(R_universe);
  // The rc and universe texts are received only to be freed; the run keeps the universe the rules
  // name.
  char *rc = nullptr, *universe = nullptr;
  int r = get_psyched(argc, argv, &My_prog_name, &Server_hostname, &Server_ip, &rc, &universe, &Server_port,
                      &Server_kid_port, &Server_inode);
  free(rc);
  free(universe);
  if (r != 0) {
    server_handle_errcode(r);
    exit(VK_EXIT_OK);
  }
  settle_up();
  return 0;
}

void init_data()
{
  const char *address = Server_ip != nullptr ? Server_ip : Server_hostname;
  if (connect_server(address != nullptr ? address : "", Server_port, Server_kid_port, Server_inode) != 0)
    end_with_error_page("Database server is not running for " + std::string(R_universe) + "\n", VK_EXIT_OK);
  int r = qn_z_connection();
  if (r != 0)
    qn_error_out(r, "init_data: qn_z_connection()");
  if ((r = qn_dir_prep()) != 0)
    qn_error_out(r, "init_data: qn_dir_prep()");

  char **groups = nullptr;
  int num_groups = 0;
  if ((r = qn_read_groups(&groups, &num_groups)) != 0)
    qn_error_out(r, "init_data: qn_read_groups()");
  // The subscription takes a position in the list, not a name. For groups "a", "b", "c" and
  // R_group "b" the loop stops with 1; -1 means the group is absent.
  int index = -1;
  for (int i = 0; i < num_groups && index < 0; i++)
    if (strcmp(groups[i], R_group) == 0)
      index = i;
  qn_free_string_array(groups);
  if (index < 0)
    end_with_error_page("init_data: issues group " + std::string(R_group) + " not found!\n", VK_EXIT_FAILURE);

  if ((r = qn_subscribe(index)) != 0)
    qn_error_out(r, "init_data: qn_subscribe()");
  vk_debug("init_data: Just connected and subscribed with qn_server.\n");
  qn_set_group(R_group);
  if ((r = qn_get_attr_desc_array(&Attr_descs, &Attr_count)) != 0)
    qn_error_out(r, "init_data: qn_get_attr_desc_array()");
  vk_debug("init_data: Got %d attr descs\n", Attr_count);
  find_states();
}

int vk_main(int argc, char **argv)
{
  // Set before anything can create a file: one asked for with mode 0666 gets 0660.
  umask(Run_umask);
  vk_pause_hook();
  setenv("QUARN_TMP", "/tmp", 1);
  // The headers go out first because check_docs_dir may already print into the page.
  put_page_headers();
  check_docs_dir();
  vk_startup(&argc, argv);
  init_data();
  settle_password_mode();
  if (site_is_slave()) {
    error_page("IssueVantik can only connect to a Master site!");
    return VK_EXIT_OK;
  }
  // Returns only with a session settled; a login or error page ends the run inside it. It can
  // change Zcmd: a login form leaves it empty, which becomes "list" below, and an automatic login
  // turns a data-changing command into "list".
  vk_login_gate(argc, argv);
  if (Zcmd[0] == '\0')
    snprintf(Zcmd, sizeof Zcmd, "%s", "list");
  return vk_dispatch(Zcmd, argc, argv);
}
