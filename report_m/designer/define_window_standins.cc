// Stands in for the Definition window and the designer's shared list and
// loading helpers until they are built: no window, empty lists, nothing
// loaded.
#include "report_designer.h"

#include <string>

// Remembers a current definition, as a name with its locale, and a separately set definition name;
// the setters store them and the getters read them back. The list, load and save calls ignore
// their arguments and return fixed results.
rpt_define_form_t *Rpt_define = nullptr;
int Define_form_locale = -1;

namespace {
std::string Current_define;
int Current_define_locale = 0;
std::string Define_name;
} // namespace

void init_report_ui() {}
rpt_define_form_t *CreateReportDefine(Widget)
{
  return nullptr;
}
void set_define_buttons() {}
void reset_rpt_define_menu() {}
// A null name is stored as empty and a longer one is cut to 63 characters, so 70 characters lose
// their last 7.
void set_current_define(const char *name, int locale)
{
  Current_define = std::string(name != nullptr ? name : "").substr(0, 63);
  Current_define_locale = locale;
}
const char *get_current_define()
{
  // Points into the static string, so a later set_current_define can invalidate it.
  return Current_define.c_str();
}
int get_current_define_locale()
{
  return Current_define_locale;
}
const char *current_rpt_define_name()
{
  return Define_name.c_str();
}
void set_rpt_define_name(const char *name)
{
  // The temporary is built before the assignment, so name may point into Define_name itself.
  Define_name = std::string(name != nullptr ? name : "").substr(0, 63);
}
// Overwrites the whole struct, so nothing the caller had put there survives; values must not be
// null.
void get_rpt_define_values(rpt_definition_values_t *values)
{
  *values = rpt_definition_values_t();
}
void rpt_define_load_line(const char *, const char *, const char *, int, const char *) {}

int save_rpt_window_setup(char *, int)
{
  return -1;
}
int load_rpt_setup(const char *, int)
{
  return -1;
}
int populate_rpt_list_options(Widget, Widget)
{
  return -1;
}
int repopulate_rpt_list_options(Widget, Widget)
{
  return -1;
}
int load_rpt_list(Widget, int)
{
  return -1;
}
int SetListItem(Widget, const char *)
{
  return 0;
}
int RemoveListItem(Widget, const char *, int)
{
  return 0;
}
void set_rpt_cascade_menus() {}
int do_rpt_filter(int, int)
{
  return 1;
}
