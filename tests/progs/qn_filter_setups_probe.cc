// A filter panel of a real group with its saved setups, for the tests of
// the setups: joins the central server of QUARN_UNIVERSE_DIR, subscribes to
// the group, builds the group's attribute panel as a filter panel from the
// descriptors the server sends, binds the list filter to it (unless told
// not to) and runs the commands written to a FIFO, one a line, answering
// each with one line "= <seq> <result...>" on standard output.
//
//   qn_filter_setups_probe [-name APP] --group G --commands FIFO
//                          [--unbound] [--mod-since] [--sort LABEL]... [--debug]
//
// The filter window "FilterForm" holds the menu bar "Bar" with the cascade
// "Setups" and its pulldown "SetupsMenu", the push button "SaveButton", the
// list "SetupList", the field "ModSince" (with --mod-since; bound as the
// filter's modified-since field), the panel "Panel" and, for each --sort
// label, the option menu "<label>Sort" (entries s0..s4) as that item's sort
// menu. Every panel input counts the matches again on a change.
//
// Commands: "<seq> <word>..." where a word "@null" is NULL, "@empty" is ""
// and "\t", "\n", "\r", "\s", "\\" stand for TAB, LF, CR, blank, '\':
//   prime                       binds the filter and reads the list
//   save ID DEFAULT             save_filter_setup
//   modify OLD NEW DEFAULT      modify_filter
//   delete NAME                 delete_filter
//   load ID                     load_filter_setup
//   menu ID                     populate_filter_menu; "= seq R <copied id>"
//   list                        load_filter_list; "= seq R id:data,..."
//   set LABEL VALUE             a panel input (or ModSince): a text, the check box's bit
//                               set, or a choice input's words "w0:w1:..."
//   sort LABEL N                the item's sort menu to entry N
//   footer TEXT                 the filter window's left footer
//   paths                       "= seq <file> <backup>"
//   quit
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app_context.h"
#include "client_server.h"
#include "filter_setups.h"
#include "form_builder.h"
#include "gui_client.h"
#include "list_filter.h"
#include "lists_and_choices.h"
#include "panel_items.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_list.h"
#include "qn_server_status.h"
#include "qn_session.h"
#include "widget_probe.h"
#include "win_toolbox.h"

namespace {

XtAppContext Ctx;
Widget Main_form, Popup, Panel, Setups_menu, Save_button, Setup_list, Mod_since;
qn_list_widget *Main_list;
window_t Main_footers, Filter_footers;
file_summary_t **Summary;
int Summary_num;
attr_desc_t **Attr;
int Attr_num;
std::string App;
std::string Pending;
int Fifo = -1;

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

std::string taken(char *text)
{
  std::string s = text != nullptr ? text : "";
  free(text);
  return s;
}

void row_text(file_summary_t *item, char *line)
{
  const char *title = item->attr_val != nullptr && item->attr_val[0].text_string != nullptr
                          ? item->attr_val[0].text_string
                          : "";
  snprintf(line, QN_FILTER_LINE_SIZE, "%s|%s", item->filename != nullptr ? item->filename : "", title);
}

int any_since(Widget, time_t)
{
  return 1;
}

void prime()
{
  prime_filter(Main_form, Main_list->list_da, Popup, Panel, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
               row_text, &Summary, &Summary_num, &Attr, &Attr_num);
  if (Mod_since != nullptr)
    set_mod_since_func(Mod_since, any_since);
  do_filter();
}

panel_item_t *item_labelled(const std::string &label)
{
  for (auto *p = static_cast<panel_item_t *>(QnGetUserData(Panel)); p != nullptr; p = p->next)
    if (p->attr_desc != nullptr && p->attr_desc->label != nullptr && label == p->attr_desc->label)
      return p;
  return nullptr;
}

void set_input(const std::string &label, const std::string &value)
{
  if (label == "ModSince" && Mod_since != nullptr) {
    QnSetString(Mod_since, value.c_str());
    return;
  }
  panel_item_t *p = item_labelled(label);
  if (p == nullptr || p->widget_id == nullptr)
    return;
  const int type = p->attr_desc->type;
  if (type == TEXT_FIELD || type == TIME_STAMP || type == TEXT) {
    QnSetString(p->widget_id, value.c_str());
    return;
  }
  int words[QN_CHOICE_WORDS] = {};
  const char *s = value.c_str();
  for (int i = 0; i < QN_CHOICE_WORDS && *s != '\0'; i++) {
    char *end = nullptr;
    words[i] = static_cast<int>(strtol(s, &end, 10));
    s = *end == ':' ? end + 1 : end;
    if (end == s && *s != '\0')
      break;
  }
  QnSetXOfMany(p->widget_id, words);
}

std::string unescaped(const std::string &w)
{
  std::string out;
  for (size_t i = 0; i < w.size(); i++) {
    if (w[i] != '\\' || i + 1 == w.size()) {
      out += w[i];
      continue;
    }
    const char c = w[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c == 's' ? ' ' : c;
  }
  return out;
}

struct Word {
  bool null = false;
  std::string text;
  const char *c() const { return null ? nullptr : text.c_str(); }
};

void run(const std::string &line)
{
  std::vector<Word> w;
  size_t at = 0;
  while (at < line.size()) {
    size_t sp = line.find(' ', at);
    std::string word = line.substr(at, sp == std::string::npos ? std::string::npos : sp - at);
    at = sp == std::string::npos ? line.size() : sp + 1;
    if (word.empty())
      continue;
    Word a;
    if (word == "@null")
      a.null = true;
    else if (word != "@empty")
      a.text = unescaped(word);
    w.push_back(a);
  }
  if (w.size() < 2)
    return;
  const std::string seq = w[0].text, cmd = w[1].text;
  auto arg = [&](size_t i) { return i < w.size() ? w[i] : Word{true, ""}; };
  if (cmd == "prime") {
    prime();
    result("%s prime %d", seq.c_str(), Summary_num);
  } else if (cmd == "save") {
    result("%s %d", seq.c_str(), save_filter_setup(App.c_str(), arg(2).c(), atoi(arg(3).text.c_str())));
  } else if (cmd == "modify") {
    result("%s %d", seq.c_str(),
           modify_filter(App.c_str(), arg(2).c(), arg(3).c(), atoi(arg(4).text.c_str())));
  } else if (cmd == "delete") {
    result("%s %d", seq.c_str(), delete_filter(App.c_str(), arg(2).c()));
  } else if (cmd == "load") {
    result("%s %d", seq.c_str(), load_filter_setup(App.c_str(), arg(2).c()));
  } else if (cmd == "menu") {
    char copied[QN_FILTER_SETUP_ID_SIZE] = "untouched";
    const int r = populate_filter_menu(App.c_str(), arg(2).c(), Setups_menu, Save_button, copied);
    result("%s %d %s", seq.c_str(), r, copied);
  } else if (cmd == "list") {
    const int r = load_filter_list(App.c_str(), Setup_list);
    std::string rows;
    for (int row = 1; row <= QnSizeOfList(Setup_list); row++)
      rows += (row > 1 ? "," : "") + taken(QnGetPanelListStr(Setup_list, row)) + ":" +
              std::to_string(QnGetListData(Setup_list, row));
    result("%s %d %s", seq.c_str(), r, rows.c_str());
  } else if (cmd == "set") {
    set_input(arg(2).text, arg(3).text);
    result("%s set", seq.c_str());
  } else if (cmd == "sort") {
    panel_item_t *p = item_labelled(arg(2).text);
    if (p != nullptr && p->sort_menu != nullptr)
      QnSetOneOfMany(p->sort_menu, atoi(arg(3).text.c_str()));
    result("%s sort", seq.c_str());
  } else if (cmd == "footer") {
    QnSetLabelString(Filter_footers.left_footer, arg(2).text.c_str());
    result("%s footer", seq.c_str());
  } else if (cmd == "paths") {
    const std::string file = getUserFilterFile();
    result("%s %s %s", seq.c_str(), file.c_str(), getUserFilterFileBackup());
  } else if (cmd == "quit") {
    result("%s quit", seq.c_str());
    exit(0);
  } else {
    result("%s unknown %s", seq.c_str(), cmd.c_str());
  }
}

void commands_in(XtPointer, int *, XtInputId *)
{
  char buf[8192];
  const ssize_t n = read(Fifo, buf, sizeof buf);
  if (n <= 0)
    return;
  Pending.append(buf, static_cast<size_t>(n));
  size_t nl;
  while ((nl = Pending.find('\n')) != std::string::npos) {
    const std::string line = Pending.substr(0, nl);
    Pending.erase(0, nl + 1);
    run(line);
  }
}

Widget labelled_footer(Widget form, window_t *footers, const char *name)
{
  Widget f = XtVaCreateManagedWidget(name, xmLabelWidgetClass, form, XmNbottomAttachment, XmATTACH_FORM,
                                     XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                                     XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
  footers->left_footer = f;
  QnSetUserData(form, footers);
  return f;
}

// Joins the server and reads the group's descriptors; a message and false
// when a step fails.
bool join(const char *group)
{
  const char *universe = getenv("QUARN_UNIVERSE_DIR");
  char *name = nullptr, *ip = nullptr;
  int port = 0, kid_port = 0, inode = 0;
  if (universe == nullptr || qn_dir_prep() != 0 ||
      process_server_file("qn_filter_setups_probe", &name, &ip, universe, &port, &kid_port, &inode) != 0) {
    fprintf(stderr, "no universe or server status\n");
    return false;
  }
  // The start-up fixes QUARN_USER to the login name; the tests choose the
  // setups file through the variable as they set it.
  const char *given = getenv("QUARN_USER");
  const std::string user = given != nullptr ? given : "";
  determine_quarn_user();
  if (given != nullptr)
    setenv("QUARN_USER", user.c_str(), 1);
  else
    unsetenv("QUARN_USER");
  const int connected = connect_server(ip != nullptr ? ip : name, port, kid_port, inode);
  free(name);
  free(ip);
  char *err = nullptr;
  if (connected != 0 || qn_identify("Issues", &err) != 0) {
    fprintf(stderr, "could not join the server: %d %s\n", connected, err != nullptr ? err : "");
    return false;
  }
  char **groups = nullptr;
  int num_groups = 0;
  if (qn_read_groups(&groups, &num_groups) != 0)
    return false;
  int index = -1;
  for (int i = 0; i < num_groups; i++)
    if (strcmp(groups[i], group) == 0)
      index = i;
  qn_free_string_array(groups);
  if (index < 0 || qn_subscribe(index) != 0 || qn_set_group(group) != 0 ||
      qn_get_attr_desc_array(&Attr, &Attr_num) != 0) {
    fprintf(stderr, "could not subscribe to %s\n", group);
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char **argv)
{
  XtToolkitInitialize();
  Ctx = XtCreateApplicationContext();
  set_app_context(Ctx);
  display = XtOpenDisplay(Ctx, nullptr, nullptr, "QnFilterSetups", nullptr, 0, &argc, argv);
  if (display == nullptr) {
    fprintf(stderr, "no display\n");
    return 2;
  }
  screen = DefaultScreen(display);
  colormap = DefaultColormap(display, screen);
  depth = DefaultDepth(display, screen);
  String app_name = nullptr, app_class = nullptr;
  XtGetApplicationNameAndClass(display, &app_name, &app_class);
  App = app_name;

  const char *group = nullptr, *fifo = nullptr;
  bool unbound = false, with_mod_since = false;
  std::vector<std::string> sorts;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--group") == 0 && i + 1 < argc)
      group = argv[++i];
    else if (strcmp(argv[i], "--commands") == 0 && i + 1 < argc)
      fifo = argv[++i];
    else if (strcmp(argv[i], "--sort") == 0 && i + 1 < argc)
      sorts.emplace_back(argv[++i]);
    else if (strcmp(argv[i], "--unbound") == 0)
      unbound = true;
    else if (strcmp(argv[i], "--mod-since") == 0)
      with_mod_since = true;
    else if (strcmp(argv[i], "--debug") == 0)
      set_debug(1);
    else
      return 2;
  }
  if (group == nullptr || fifo == nullptr || !join(group))
    return 3;

  Widget main_shell = XtAppCreateShell(nullptr, "QnFilterSetups", applicationShellWidgetClass, display, nullptr, 0);
  XtVaSetValues(main_shell, XmNx, 0, XmNy, 0, XmNwidth, 300, XmNheight, 200, nullptr);
  Main_form = XmCreateForm(main_shell, const_cast<char *>("MainWindow"), nullptr, 0);
  Widget main_footer = labelled_footer(Main_form, &Main_footers, "mainFooter");
  Arg args[5];
  XtSetArg(args[0], XmNtopAttachment, XmATTACH_FORM);
  XtSetArg(args[1], XmNleftAttachment, XmATTACH_FORM);
  XtSetArg(args[2], XmNrightAttachment, XmATTACH_FORM);
  XtSetArg(args[3], XmNbottomAttachment, XmATTACH_WIDGET);
  XtSetArg(args[4], XmNbottomWidget, main_footer);
  Main_list = QnCreateScrolledList(Main_form, "MainList", main_shell, args, 5, 1, nullptr, nullptr, nullptr);
  XtManageChild(Main_form);

  Widget filter_shell = XtVaCreatePopupShell("filterShell", topLevelShellWidgetClass, main_shell, XmNx, 310, XmNy, 0,
                                             XmNtitle, "Filter Setups", nullptr);
  Popup = XmCreateForm(filter_shell, const_cast<char *>("FilterForm"), nullptr, 0);
  Widget footer = labelled_footer(Popup, &Filter_footers, "filterFooter");
  Widget column = XtVaCreateManagedWidget("column", xmRowColumnWidgetClass, Popup, XmNorientation, XmVERTICAL,
                                          XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                                          XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_WIDGET,
                                          XmNbottomWidget, footer, nullptr);
  Widget bar = XmCreateMenuBar(column, const_cast<char *>("Bar"), nullptr, 0);
  Setups_menu = XmCreatePulldownMenu(bar, const_cast<char *>("SetupsMenu"), nullptr, 0);
  XtVaSetValues(Setups_menu, XmNradioBehavior, True, nullptr);
  XtVaCreateManagedWidget("Setups", xmCascadeButtonWidgetClass, bar, XmNsubMenuId, Setups_menu, nullptr);
  XtManageChild(bar);
  Save_button = XtVaCreateManagedWidget("SaveButton", xmPushButtonWidgetClass, column, nullptr);
  Setup_list = XmCreateScrolledList(column, const_cast<char *>("SetupList"), nullptr, 0);
  XtVaSetValues(Setup_list, XmNvisibleItemCount, 4, nullptr);
  XtManageChild(Setup_list);
  if (with_mod_since)
    Mod_since = XtVaCreateManagedWidget("ModSince", xmTextFieldWidgetClass, column, XmNcolumns, 20, nullptr);
  Panel = XtVaCreateManagedWidget("Panel", xmFormWidgetClass, column, nullptr);
  populate_from_attrs(Panel, Attr, Attr_num, POPULATE_FILTER_PANEL);
  for (auto *p = static_cast<panel_item_t *>(QnGetUserData(Panel)); p != nullptr; p = p->next)
    if (p->widget_id != nullptr && p->attr_desc != nullptr && p->attr_desc->type != LABEL)
      QnAttachCounter(p->widget_id, count_em);
  if (!sorts.empty()) {
    Widget sort_row = XtVaCreateManagedWidget("Sorts", xmRowColumnWidgetClass, column, XmNorientation,
                                              XmHORIZONTAL, nullptr);
    for (const std::string &label : sorts) {
      panel_item_t *p = item_labelled(label);
      if (p == nullptr)
        continue;
      const std::string name = label + "Sort";
      Widget pulldown = XmCreatePulldownMenu(sort_row, const_cast<char *>((name + "Entries").c_str()), nullptr, 0);
      for (int i = 0; i < 5; i++)
        XtVaCreateManagedWidget(("s" + std::to_string(i)).c_str(), xmPushButtonWidgetClass, pulldown, nullptr);
      Arg oa[1];
      XtSetArg(oa[0], XmNsubMenuId, pulldown);
      p->sort_menu = XmCreateOptionMenu(sort_row, const_cast<char *>(name.c_str()), oa, 1);
      XtManageChild(p->sort_menu);
    }
  }
  XtManageChild(Popup);

  Fifo = open(fifo, O_RDWR | O_NONBLOCK);
  if (Fifo < 0) {
    perror(fifo);
    return 3;
  }
  XtAppAddInput(Ctx, Fifo, reinterpret_cast<XtPointer>(XtInputReadMask), commands_in, nullptr);
  qn_widget_probe_init(Ctx);
  XtRealizeWidget(main_shell);
  XtPopup(filter_shell, XtGrabNone);
  if (!unbound)
    prime();
  result("ready %s %d", App.c_str(), Attr_num);
  XtAppMainLoop(Ctx);
  return 0;
}
