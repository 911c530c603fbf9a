// Stand-ins for the windows and operations start-up calls before their own
// units exist: each keeps start-up going with the least it can do.
#include "later_standins.h"

#include <Xm/Xm.h>

#include <cstdio>
#include <cstdlib>

#include "qn_diag.h"
#include "toolkit_later.h"

// ---- the toolkit (toolkit_later.h)

startup_w1_objects *Startup_w1 = nullptr;

startup_w1_objects *startup_w1_objects_initialize(Display *, const char *, const char *)
{
  return nullptr;
}

void set_startup_status(startup_w1_objects *, const char *message)
{
  dprintf("%s\n", message);
}

void show_lm_login_info()
{
  eprintf("Remote mode is not available.\n");
  exit(1);
}

void destroy_usr_login_info() {}

// ---- the Issues program (later_standins.h)

void IssuesExit(Widget, XtPointer, XtPointer)
{
  exit(0);
}

void change_group_callback(Widget, XtPointer, XtPointer) {}
void load_db_menu() {}

void attach_hidden_issues_menu(Widget, Boolean) {}
void set_hide_toolbar(Boolean) {}
void init_width(issues_main_w1_objects *) {}
void check_user_access(issues_main_w1_objects *) {}
void set_reports_menu() {}

void set_ignore_oob(int) {}
void connect_oob() {}
void oob_refresh() {}

void IssuesCreateFilterAndSort(Widget) {}
void ActivityInitialize(Widget, const char *) {}
void ObjectsInitialize(Widget) {}
void file_attachment_ui_create(Widget) {}
void fileAttachHist_ui_create(Widget) {}
void FileAttachViewer_ui_create(Widget) {}
void match_p1_objects_initialize(Widget) {}
void findtext_p1_objects_initialize(Widget) {}
void init_chooser(Widget, const char *, const char *) {}

int sync_chooser_dir()
{
  return 0;
}

void populate_filter_form(int) {}
void my_do_filter() {}
void load_report_menu() {}
void load_command_menu(Widget, Widget, Widget) {}

int populate_rpt_menu(const char *, Widget, Widget, char **, const char *)
{
  return 0;
}

void init_report_locales() {}

int loadAssocViewerList()
{
  return 0;
}
