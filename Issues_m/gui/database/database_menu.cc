// The Database menu: the installation's Databases file, its entries as
// radio choices, and the choice of another database.
#include "database_switch.h"

#include <Xm/Xm.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleB.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui_client.h"
#include "issues_globals.h"
#include "issues_exit.h"
#include "notices.h"
#include "qn_client_mode.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_session.h"
#include "remote_login.h"
#include "table_text.h"

db_list_t Db_list[QN_DB_MAX];
int Db_index = 0;

namespace {

bool Db_file_read = false;

bool is_blank_or_control(unsigned char c)
{
  return c == ' ' || iscntrl(c);
}

// Blanks and control characters off both ends.
std::string trimmed(const std::string &line)
{
  size_t from = 0, to = line.size();
  while (from < to && is_blank_or_control(static_cast<unsigned char>(line[from])))
    from++;
  while (to > from && is_blank_or_control(static_cast<unsigned char>(line[to - 1])))
    to--;
  return line.substr(from, to - from);
}

// One line of the file into the next entry; what cannot be an entry is
// reported and passed over.
void take_line(const std::string &raw, int number, const char *path)
{
  if (raw.size() > QN_DB_LINE_MAX) {
    eprintf("Warning: line %d of %s is longer than %d characters; skipped.\n", number, path,
            static_cast<int>(QN_DB_LINE_MAX));
    return;
  }
  const std::string line = trimmed(raw);
  if (line.empty() || line[0] == '#')
    return;
  // Inside a line only the TAB between fields is a control character: any
  // other would reach the menu's label or the directory's path.
  for (unsigned char c : line)
    if (c != '\t' && iscntrl(c)) {
      eprintf("Warning: line %d of %s holds a control character; skipped.\n", number, path);
      return;
    }
  const size_t tab = line.find('\t');
  std::string label = line.substr(0, tab);
  std::string dir;
  if (tab != std::string::npos) {
    const size_t from = line.find_first_not_of(" \t", tab + 1);
    if (from != std::string::npos)
      dir = line.substr(from, line.find_first_of(" \t", from) - from);
  }
  // A directory cut to fit would name another universe.
  if (dir.empty() || dir.size() > QN_DB_DIR_MAX) {
    eprintf("Warning: No database associated with label '%s'\n", label.c_str());
    eprintf("in file %s\n", path);
    return;
  }
  if (Db_index >= QN_DB_MAX)
    return;
  snprintf(Db_list[Db_index].label, sizeof Db_list[Db_index].label, "%.*s", static_cast<int>(QN_DB_LABEL_MAX),
           label.c_str());
  snprintf(Db_list[Db_index].dir, sizeof Db_list[Db_index].dir, "%s", dir.c_str());
  Db_index++;
}

void read_databases_file()
{
  Db_file_read = true;
  const std::string path = std::string(qn_license_dir()) + "/Databases";
  const int mode = get_client_mode();
  FILE *fp = qn_file_exists(nullptr, path.c_str(), mode) ? qn_fopen(path.c_str(), "r", mode) : nullptr;
  if (fp == nullptr) {
    dprintf("Unable to open database file %s.\n", path.c_str());
    return;
  }
  std::string line;
  int number = 0;
  while (read_whole_line(fp, line, mode))
    take_line(line, ++number, path.c_str());
  qn_fclose(fp, mode);
}

const char *current_universe()
{
  const char *u = qn_universe_dir();
  return u != nullptr ? u : "";
}

// The menu's choices, each carrying its entry's index as user data.
void for_each_choice(void (*fn)(Widget toggle, int index))
{
  Widget menu = main_view_menu(MAIN_MENU_DATABASES);
  if (menu == nullptr)
    return;
  WidgetList kids = nullptr;
  Cardinal count = 0;
  XtVaGetValues(menu, XmNchildren, &kids, XmNnumChildren, &count, nullptr);
  for (Cardinal i = 0; i < count; i++) {
    XtPointer data = nullptr;
    XtVaGetValues(kids[i], XmNuserData, &data, nullptr);
    fn(kids[i], static_cast<int>(reinterpret_cast<long>(data)));
  }
}

} // namespace

void load_db_menu()
{
  Widget menu = main_view_menu(MAIN_MENU_DATABASES);
  if (menu == nullptr)
    return;
  if (!Db_file_read)
    read_databases_file();

  WidgetList old = nullptr;
  Cardinal old_count = 0;
  XtVaGetValues(menu, XmNchildren, &old, XmNnumChildren, &old_count, nullptr);
  for (Cardinal i = old_count; i > 0; i--)
    XtDestroyWidget(old[i - 1]);

  for (int i = 0; i < Db_index; i++) {
    XmString text = XmStringCreateLocalized(Db_list[i].label);
    Arg args[3];
    XtSetArg(args[0], XmNlabelString, text);
    XtSetArg(args[1], XmNindicatorType, XmONE_OF_MANY);
    XtSetArg(args[2], XmNuserData, reinterpret_cast<XtPointer>(static_cast<long>(i)));
    Widget toggle = XmCreateToggleButton(menu, Db_list[i].label, args, 3);
    XmStringFree(text);
    XtAddCallback(toggle, XmNvalueChangedCallback, db_callback, reinterpret_cast<XtPointer>(static_cast<long>(i)));
    XtManageChild(toggle);
  }
  if (Db_index == 0) {
    XtUnmanageChild(main_view_cascade(MAIN_MENU_DATABASES));
    return;
  }
  XtManageChild(main_view_cascade(MAIN_MENU_DATABASES));
  set_db_menu();
}

void set_db_menu()
{
  for_each_choice([](Widget toggle, int index) {
    const bool current = index >= 0 && index < Db_index && strcmp(Db_list[index].dir, current_universe()) == 0;
    XmToggleButtonSetState(toggle, current ? True : False, False);
  });
}

void db_callback(Widget w, XtPointer client_data, XtPointer call_data)
{
  auto *cb = static_cast<XmToggleButtonCallbackStruct *>(call_data);
  if (cb != nullptr && !cb->set)
    return;
  const int index = static_cast<int>(reinterpret_cast<long>(client_data));
  if (index < 0 || index >= Db_index)
    return;
  const std::string dir = Db_list[index].dir;
  if (dir == current_universe())
    return;
  // Refused before anything of the current database is let go: the switch
  // itself starts after the connections are closed.
  if (refuse_while_report_dialog_open()) {
    set_db_menu();
    return;
  }

  // Remote mode: the login manager says where the chosen database is
  // served, into the server globals; they are put back when the switch
  // does not happen.
  const bool remote = get_client_mode() == QN_MODE_REMOTE;
  char *old_name = Server_name, *old_ip = Server_ip;
  const int old_port = Server_port, old_kid_port = Server_kid_port, old_inode = Server_status_inode;
  bool served = false;
  if (remote) {
    char *name = nullptr, *ip = nullptr;
    int port = 0, kid_port = 0, inode = 0;
    if (get_remote_connect_info(nullptr, 0, dir.c_str(), &name, &ip, &port, &kid_port, &inode) == 0) {
      served = true;
      Server_name = name;
      Server_ip = ip;
      Server_port = port;
      Server_kid_port = kid_port;
      Server_status_inode = inode;
    }
  } else {
    served = qn_file_exists(dir.c_str(), "Server_status", QN_MODE_LOCAL) != 0;
  }
  auto restore = [&] {
    if (!remote || !served)
      return;
    free(Server_name);
    free(Server_ip);
    Server_name = old_name;
    Server_ip = old_ip;
    Server_port = old_port;
    Server_kid_port = old_kid_port;
    Server_status_inode = old_inode;
  };
  if (!served) {
    char text[QN_DB_DIR_MAX + 128];
    snprintf(text, sizeof text, "Sorry, the Database Server for [%s]\ndoes not appear to be running.", dir.c_str());
    notice_continue(main_view_shell() != nullptr ? main_view_shell() : w, text);
    set_db_menu();
    return;
  }

  // A server on another host takes the new connection for the user only
  // once it proved the password, which is not kept: it is asked before the
  // current server is left, so that Cancel leaves the program as it was.
  if (remote && ask_remote_password() != 0) {
    restore();
    set_db_menu();
    return;
  }

  time_t instance = 0;
  if (qn_get_server_instance(&instance) != 0)
    qn_error_out(QN_RECV_FAILED, "db_callback: qn_get_server_instance()");
  if (client_disconnect(0) != 0) {
    // Still on the current database: its entry is the one selected.
    forget_remote_password();
    restore();
    set_db_menu();
    return;
  }
  if (remote) {
    free(old_name);
    free(old_ip);
  }
  change_db(dir.c_str(), instance, 0);
}
