// Previews of saved report definitions from the main window's report
// menus, the display of a finished report, and the engine's binding to the
// main window's items.
#include "report_preview.h"

#include <X11/Intrinsic.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "browse_window.h"
#include "gui_client.h"
#include "gui_hooks.h"
#include "notices.h"
#include "qn_browser.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_owned.h"
#include "qn_shell_quote.h"
#include "report_definitions.h"
#include "report_engine.h"
#include "report_filter.h"
#include "report_host.h"
#include "report_run.h"
#include "report_sorter.h"
#include "win_toolbox.h"

namespace {

const char *locale_word(int locale)
{
  return locales[locale == RPT_LOCALE_DATABASE ? RPT_LOCALE_DATABASE : RPT_LOCALE_USER];
}

// Loads one entry by a copy of its name (the reader cuts decorations off
// the name in place).
bool load(const std::string &name, int kind, int locale)
{
  std::vector<char> id(name.begin(), name.end());
  id.push_back('\0');
  return get_rpt_setup(App_name, id.data(), kind, locale) == 0;
}

std::string text_of(const char *text)
{
  return text != nullptr ? text : "";
}

void tell(const std::string &text)
{
  notice_continue(QnMainWin(), text.c_str());
}

// The program's busy state for as long as this lives: every way out of a
// preview ends it.
class Busy {
 public:
  Busy() { gui_hooks().busy(1); }
  ~Busy() { end(); }
  Busy(const Busy &) = delete;
  Busy &operator=(const Busy &) = delete;
  void end()
  {
    if (on_)
      gui_hooks().busy(0);
    on_ = false;
  }

 private:
  bool on_ = true;
};

// A missing entry: the notice, then the busy state ends.
void missing(Busy &b, const char *what, int locale, const std::string &name)
{
  char msg[RPT_ERROR_MSG_SIZE + 200];
  snprintf(msg, sizeof msg, "Could not find %s report %sdefinition for '%s'.", locale_word(locale), what,
           name.c_str());
  tell(msg);
  b.end();
}

} // namespace

void rpt_preview_pushbutton_cb(Widget w, XtPointer client_data, XtPointer)
{
  const int *locale = static_cast<const int *>(client_data);
  preview_report(w, locale != nullptr ? *locale : RPT_LOCALE_USER);
}

void preview_report(Widget entry, int locale)
{
  Busy b;
  qn_owned_text label(QnGetLabelString(entry));
  const std::string name = text_of(label.get());

  if (!load(name, RPT_DEFINITION, locale)) {
    missing(b, "", locale, name);
    return;
  }
  // The definition's texts outlive the loads of the other kinds.
  const std::string format = text_of(rpt_definition_settings.format_label);
  const std::string filter = text_of(rpt_definition_settings.filter_label);
  const int format_locale = rpt_definition_settings.format_locale;
  const int filter_locale = rpt_definition_settings.filter_locale;
  if (!load(format, RPT_FORMAT, format_locale)) {
    missing(b, "format ", format_locale, format);
    return;
  }
  if (!load(filter, RPT_FILTER, filter_locale)) {
    missing(b, "filter ", filter_locale, filter);
    return;
  }

  set_rpt_filter_sort_func(rpt_issue_sorter);
  get_rpt_filter_selections();
  char *file = new_report_file_name();
  int result = rpt_filter(0, file);
  b.end();

  tell(result == 1 ? std::string("Report generated, attempting to browse.") : std::string(Rpt_error_msg));
  Rpt_error_msg[0] = '\0';
  // The kind outlives the notices, whose loops may run other callbacks.
  const std::string kind = rpt_format_settings.report_format;
  show_report_results(file, kind.c_str());
  if (Rpt_error_msg[0] != '\0')
    tell(Rpt_error_msg);
}

void show_report_results(const char *file, const char *kind)
{
  const std::string path = text_of(file);
  const std::string format = text_of(kind);
  if (format == "File") {
    const char *editor = getenv("QUARN_EDITOR");
    if (editor != nullptr) {
      // The editor command as given; the path and its base name each one
      // argument, whatever they hold.
      qn_owned_text base(basename(path.c_str()));
      std::string cmd = std::string(editor) + " " + shell_quote(path.c_str()) + " " + shell_quote(base.get()) + "  &";
      dprintf("show_report_results(): %s\n", cmd.c_str());
      qn_system(cmd.c_str(), QN_MODE_LOCAL);
      return;
    }
    browse_w1_objects *b = browse_w1_objects_initialize(5);
    QnShowItem(b->w1);
    XtVaSetValues(b->w1, XtNiconName, path.c_str(), nullptr);
    QnSetTitle(b->w1, ("Browse:  " + path).c_str());
    load_file(b->tp_browse, path.c_str(), QN_MODE_LOCAL);
    return;
  }
  if (format == "HTML" || format == "Pie Chart" || format == "Bar Chart") {
    if (browse_file(path.c_str()) != 0)
      snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "Error browsing %s report!", format.c_str());
    return;
  }
  snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "Report format '%s' is not supported!", format.c_str());
}

void init_report_locales()
{
  const report_host_t &host = report_host();
  prime_rpt_filter(rpt_filter_state_matcher, host.items, host.item_count, host.attrs, host.attr_count);
  Report_locale = -1;
  host.refresh(1);
}
