#ifndef REPORT_FORMAT_CONTROLS_H
#define REPORT_FORMAT_CONTROLS_H

// The Report Format window's controls (Rpt_format, report_current.h): the
// window as one state and that state put into it, a saved format read into
// it, the output kinds' presets, the snapshot and the change test, the
// footers and the marks of its Open menus, the date format, and its
// contents for the engine and for the writer. Each does nothing before the
// window exists.

#include <X11/Intrinsic.h>

#include <string>

#include "report_format_form.h"
#include "report_format_rules.h"
#include "report_save.h"

// Set while the window itself puts values into its controls, so that the
// footers and presets do not react to its own changes: a scope that sets it
// and puts back what it was.
class RptFormatFilling {
 public:
  RptFormatFilling();
  ~RptFormatFilling();
  RptFormatFilling(const RptFormatFilling &) = delete;
  RptFormatFilling &operator=(const RptFormatFilling &) = delete;
  static bool on();

 private:
  bool kept_;
};

// The window's left footer; the Open pulldown of the other locale.
void rpt_format_left_footer(const std::string &text);
Widget rpt_format_other_locale_menu(int locale);

// A saved format read into the window (load_rpt_setup): begin clears it to
// the entry's defaults, each line sets the controls of its setting key.
// load_rpt_format_entry reads the entry id of the file Report_locale
// chooses so.
void rpt_format_load_begin();
void rpt_format_load_line(const char *id, const char *key, const char *value, int number, const char *extra);
void rpt_format_load_end();
int load_rpt_format_entry(const char *id);
// Options > "Clear all": every control empty, the footers too.
void rpt_format_clear(Widget w, XtPointer client_data, XtPointer call_data);

// The presets of the output kinds (the date format stays).
void set_file_format_form_items();
void set_html_format_form_items();
void set_chart_format_form_items();

// The snapshot and the change test against it.
void SaveFormatForm();
int FormatFormChanged();

// Sets the marks of both "Open" pulldowns to the current format.
void reset_rpt_format_menu();
// Rewrites the right footer's option summary and clears the left footer.
void set_rpt_format_footer(rpt_format_form_t *form);
// The Open and Delete cascades while the window is open: sensitive when
// either locale has saved formats.
void rpt_format_cascade_menus();

// Copies the window into the engine's rpt_format_settings: the kind word,
// the chart size as integers, the toggles and the ten texts as they stand.
void get_form_rpt_format_selections();

// The date format: "%c" with the menu on "Default"; the menu on the row of
// a format text ("Custom" when none matches); a menu entry's activation
// (client data: the row index) writing its format into the text.
void set_default_date_format();
void set_date_format_menu(const char *format);
void set_date_format(Widget w, XtPointer client_data, XtPointer call_data);

// The word of the set output kind toggle (File, Pie Chart, Bar Chart, HTML
// tested in this order); "" when none.
const char *GetReportFormatString();

// The window's controls as one state, and the state put into them.
rpt_format_state_t rpt_format_window_state();
void set_rpt_format_window_state(const rpt_format_state_t &state);

// The window's controls for the writer, and that entry stored under id in
// the file Report_locale chooses (save_rpt_setup).
void get_rpt_format_values(rpt_format_values_t *values);
int save_rpt_format_entry(char *id);

#endif
