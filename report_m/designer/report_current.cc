// The report designer's shared state: its windows, the entries they have
// open, and what the windows lend each other.
#include "report_current.h"

#include <cstdio>
#include <initializer_list>

#include "busy_cursor.h"
#include "report_engine.h"
#include "win_toolbox.h"

// Keeps the designer's shared state in plain variables, so that its windows can work together
// without reaching into each other. The name getters return pointers into fixed buffers: a pointer
// stays valid, but its text changes with the next set call. The view and the cascade functions
// start empty or harmless and are filled in as each window is made.
rpt_define_form_t *Rpt_define = nullptr;
rpt_filter_form_t *Rpt_filter = nullptr;
rpt_format_form_t *Rpt_format = nullptr;
int Define_form_locale = -1;
int Filter_form_locale = -1;

namespace {

// Room for 63 characters and the terminating null; snprintf cuts a longer name there.
enum { NAME_ROOM = 64 };

// A window's entry: the name is kept in place, so that what the getters
// hand out stays where it is.
struct entry_t {
  char name[NAME_ROOM] = "";
  int locale = RPT_LOCALE_USER;

  void set(const char *to, int in)
  {
    snprintf(name, NAME_ROOM, "%s", to != nullptr ? to : "");
    locale = in;
  }
};

entry_t Define;
entry_t Filter;
entry_t Format;
char Define_name[NAME_ROOM] = "";

// The default for the view's buttons member, so callers can call it without testing for null.
void no_buttons() {}

rpt_define_view_t Define_view = {nullptr, nullptr, nullptr, nullptr, no_buttons};

void (*Cascades[RPT_NUM_KINDS])() = {nullptr, nullptr, nullptr};

} // namespace

void set_current_define(const char *name, int locale)
{
  Define.set(name, locale);
}

const char *get_current_define()
{
  return Define.name;
}

int get_current_define_locale()
{
  return Define.locale;
}

void set_rpt_define_name(const char *name)
{
  snprintf(Define_name, NAME_ROOM, "%s", name != nullptr ? name : "");
}

const char *current_rpt_define_name()
{
  return Define_name;
}

void set_current_filter(const char *name, int locale)
{
  Filter.set(name, locale);
}

const char *get_current_filter()
{
  return Filter.name;
}

int get_current_filter_locale()
{
  return Filter.locale;
}

void set_current_format(const char *name, int locale)
{
  Format.set(name, locale);
}

const char *get_current_format()
{
  return Format.name;
}

int get_current_format_locale()
{
  return Format.locale;
}

void set_rpt_define_view(const rpt_define_view_t &view)
{
  Define_view = view;
  // A view without a buttons function gets the empty one, which keeps that promise.
  if (Define_view.buttons == nullptr)
    Define_view.buttons = no_buttons;
}

const rpt_define_view_t &rpt_define_view()
{
  return Define_view;
}

void rpt_define_footer(const char *text)
{
  if (Define_view.footer_form != nullptr)
    QnSetLeftFooter(Define_view.footer_form, text);
}

bool rpt_define_busy()
{
  return Define_view.shell != nullptr && is_busy(Define_view.shell);
}

void set_rpt_cascades(int report_type, void (*cascades)())
{
  // A type out of range is ignored.
  if (report_type >= 0 && report_type < RPT_NUM_KINDS)
    Cascades[report_type] = cascades;
}

void set_rpt_cascade_menus()
{
  // Windows not made yet have a null entry and are skipped.
  for (int type : {RPT_DEFINITION, RPT_FILTER, RPT_FORMAT})
    if (Cascades[type] != nullptr)
      Cascades[type]();
}
