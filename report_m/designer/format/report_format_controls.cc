// The Report Format window's controls: the window as one state, a saved
// format read into it, the output kinds' presets, the snapshot and the
// change test, the footers and Open menu marks, the date format, and the
// window's contents for the engine and for the writer.
#include "report_format_controls.h"

#include <Xm/Xm.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "lists_and_choices.h"
#include "qn_errors.h"
#include "qn_owned.h"
#include "qn_time.h"
#include "report_current.h"
#include "report_engine.h"
#include "report_entries.h"
#include "report_format_form.h"
#include "report_format_rules.h"
#include "report_menus.h"
#include "report_save.h"
#include "win_toolbox.h"

namespace {

// The state as SaveFormatForm last took it and the base FormatFormChanged compares with; a
// default-constructed state until the first call.
rpt_format_state_t Snapshot;
// One flag for the whole window, read through RptFormatFilling::on() and changed only for the
// lifetime of a scope.
bool Filling = false;

// The string from QnGetString is handed to an owner that lives until the return, so the caller
// gets its own copy. A null result becomes an empty text, as a std::string must not be built from
// a null pointer.
std::string text_of(Widget w)
{
  qn_owned_text s(QnGetString(w));
  return s != nullptr ? s.get() : "";
}

int toggle_of(Widget w)
{
  return XmToggleButtonGetState(w) ? 1 : 0;
}

// Any nonzero value counts as set. The last False keeps Motif from calling the toggle's
// value-changed callbacks, so a toggle set here does not start the preset that a user's click
// would.
void set_toggle(Widget w, int on)
{
  XmToggleButtonSetState(w, on ? True : False, False);
}

// XmTextFieldSetString has no notify argument and does run the field's value-changed callbacks,
// which is why code that fills the window holds an RptFormatFilling. The cast only satisfies
// Motif's prototype; the widget copies the text.
void set_text(Widget w, const std::string &text)
{
  XmTextFieldSetString(w, const_cast<char *>(text.c_str()));
}

} // namespace

// Keeping the former value lets scopes nest: an inner scope opened while the flag is true puts
// back true, so the outer one still holds after the inner one ends.
RptFormatFilling::RptFormatFilling() : kept_(Filling)
{
  Filling = true;
}

RptFormatFilling::~RptFormatFilling()
{
  Filling = kept_;
}

bool RptFormatFilling::on()
{
  return Filling;
}

void rpt_format_left_footer(const std::string &text)
{
  QnSetLeftFooter(Rpt_format->p1, text.c_str());
}

// Any value other than RPT_LOCALE_DATABASE counts as personal and so gives the database pulldown.
Widget rpt_format_other_locale_menu(int locale)
{
  return locale == RPT_LOCALE_DATABASE ? Rpt_format->rpt_personal_format_menu
                                       : Rpt_format->rpt_database_format_menu;
}

// ---- loading

void rpt_format_load_begin()
{
  if (Rpt_format == nullptr)
    return;
  // The window shows only what the entry holds, as the engine's own load
  // of it does: nothing is left over from the format shown before.
  set_rpt_format_window_state(rpt_format_state_t{});
  set_date_format_menu("");
  // The empty state has just blanked both size fields, so the defaults have to come after it. An
  // entry with its own Report.ChartWidth: or Report.ChartHeight: line overwrites them later; one
  // without keeps 600 by 500.
  set_text(Rpt_format->chart_width, "600");
  set_text(Rpt_format->chart_height, "500");
}

// Each line has already set its controls when it was read, so nothing is left to finish here.
void rpt_format_load_end() {}

// The controls of one setting key of a saved format.
void rpt_format_load_line(const char *, const char *key_text, const char *value_text, int number, const char *)
{
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr || key_text == nullptr)
    return;
  std::string key = key_text;
  // A key without a value is read as an empty text, which clears its field or, for the kind,
  // matches no output kind.
  std::string value = value_text != nullptr ? value_text : "";
  if (key == "Report.Format:") {
    // A word of no kind leaves no kind set, rather than the one of the
    // format shown before.
    Widget kinds[] = {f->b_file_format, f->b_html_format, f->b_pie_chart_format, f->b_bar_chart_format};
    // The index k serves both arrays, so kinds must stay in the order of sformats. With the word
    // of sformats[2], for instance, only the pie chart toggle ends up set and the other three are
    // cleared.
    for (int k = 0; k < RPT_NUM_FORMATS; k++)
      set_toggle(kinds[k], value == sformats[k]);
    return;
  }
  const struct {
    const char *key;
    Widget w;
  } toggles[] = {{"Report.Numeric_values:", f->b_numeric_values},
                 {"Report.Attr_names:", f->b_attr_names},
                 {"Report.Sequence:", f->b_seq},
                 {"Report.Summary.Count:", f->b_count},
                 {"Report.Summary.Sum:", f->b_sum},
                 {"Report.Summary.Min:", f->b_min},
                 {"Report.Summary.Max:", f->b_max},
                 {"Report.Summary.Avg:", f->b_avg},
                 {"Report.Summary.StateAvg:", f->b_state_avg},
                 {"Report.Summary.Total:", f->b_total}};
  // Toggles take the parsed number and ignore the text. Keys are compared whole, with their final
  // colon.
  for (const auto &t : toggles)
    if (key == t.key) {
      set_toggle(t.w, number);
      return;
    }
  const struct {
    const char *key;
    Widget w;
  } texts[] = {{"Report.Record_delim:", f->record_delim}, {"Report.Field_delim:", f->field_delim},
               {"Report.Item_delim:", f->item_delim},     {"Report.Value_delim:", f->value_delim},
               {"Report.Title:", f->title},               {"Report.Header:", f->header},
               {"Report.Footer:", f->footer},             {"Report.ChartWidth:", f->chart_width},
               {"Report.ChartHeight:", f->chart_height}};
  // These fields take the value as it stands; no escape sequence is interpreted on the way into
  // the window.
  for (const auto &t : texts)
    if (key == t.key) {
      set_text(t.w, value);
      return;
    }
  // The date format needs a branch of its own because two controls show it: the text field and the
  // menu beside it. A key that matched nothing up to here is ignored.
  if (key == "Report.Date_format:") {
    set_text(f->date_format, value);
    set_date_format_menu(value.c_str());
  }
}

// Neither sets the filling flag nor takes a snapshot: a caller that wants the handlers quiet, or
// the loaded format to count as unchanged, has to see to that itself. The result is that of
// load_rpt_setup.
int load_rpt_format_entry(const char *id)
{
  return load_rpt_setup(id, RPT_FORMAT, {rpt_format_load_begin, rpt_format_load_line, rpt_format_load_end});
}

// Unlike the start of a load, this leaves the chart size fields blank too. The snapshot is not
// touched, so clearing a window that held settings counts as an unsaved change.
void rpt_format_clear(Widget, XtPointer, XtPointer)
{
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr)
    return;
  {
    // The inner block ends the filling scope before the footers are emptied, so that any summary a
    // handler wrote meanwhile is cleared as well.
    RptFormatFilling filling;
    set_rpt_format_window_state(rpt_format_state_t{});
    set_date_format_menu("");
  }
  QnSetLeftFooter(f->p1, "");
  QnSetRightFooter(f->p1, "");
}

// ---- presets

namespace {

// Reads the window, alters the state and writes all of it back. What the preset leaves alone,
// namely the kind toggles and the date format, returns with the values it had.
void apply_preset(int kind)
{
  if (Rpt_format == nullptr)
    return;
  rpt_format_state_t s = rpt_format_window_state();
  apply_rpt_format_preset(kind, &s);
  set_rpt_format_window_state(s);
}

} // namespace

void set_file_format_form_items()
{
  apply_preset(RPT_KIND_FILE);
}

void set_html_format_form_items()
{
  apply_preset(RPT_KIND_HTML);
}

// Serves both chart kinds: the pie and bar rows of the preset table hold the same values, so the
// bar row suits either. Should the rows ever differ, this needs the kind as an argument.
void set_chart_format_form_items()
{
  apply_preset(RPT_KIND_BAR);
}

// ---- snapshot, footers, marks

void SaveFormatForm()
{
  if (Rpt_format != nullptr)
    Snapshot = rpt_format_window_state();
}

// Compares values, not edits: a text changed and then typed back to what it was counts as
// unchanged.
int FormatFormChanged()
{
  if (Rpt_format == nullptr)
    return 0;
  return rpt_format_changed(Snapshot, rpt_format_window_state());
}

void reset_rpt_format_menu()
{
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr)
    return;
  const std::string current_name = get_current_format();
  const int current_locale = get_current_format_locale();
  Widget own = current_locale == RPT_LOCALE_DATABASE ? f->rpt_database_format_menu : f->rpt_personal_format_menu;
  // Both pulldowns are cleared first, since the mark may have stood in the other locale. Only the
  // current locale's menu is searched below, so an equal name in the other one stays unmarked.
  clear_menu_toggles(own);
  clear_menu_toggles(rpt_format_other_locale_menu(current_locale));
  // A new format has no name yet, and both menus then stay without a mark.
  if (current_name.empty())
    return;
  WidgetList kids = nullptr;
  int n = QnGetKids(own, &kids);
  for (int i = 0; i < n; i++) {
    // Unmanaged children are entries not shown at present, and children that are not toggles
    // cannot carry a mark.
    if (!XtIsManaged(kids[i]) || !XmIsToggleButton(kids[i]))
      continue;
    qn_owned_text label(QnGetLabelString(kids[i]));
    if (label != nullptr && current_name == label.get()) {
      // Set without notification, because a notified toggle would act like the user's choice and
      // load the format again.
      XmToggleButtonSetState(kids[i], True, False);
      break;
    }
  }
}

// The options are read from the window in Rpt_format, while form only supplies the footer widget,
// so form is expected to be that same window.
void set_rpt_format_footer(rpt_format_form_t *form)
{
  if (form == nullptr)
    return;
  QnSetRightFooter(form->p1, rpt_format_option_summary(rpt_format_window_state()).c_str());
  QnSetLeftFooter(form->p1, "");
}

void rpt_format_cascade_menus()
{
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr || !Format_form_active)
    return;
  // Both cascades follow one test: a single saved format in either locale is enough to enable Open
  // and Delete alike.
  bool any = GetMenuCount(f->rpt_database_format_menu) > 0 || GetMenuCount(f->rpt_personal_format_menu) > 0;
  XtSetSensitive(f->cb_rpt_format, any ? True : False);
  XtSetSensitive(f->cb_delete, any ? True : False);
}

// ---- the engine's copy

void get_form_rpt_format_selections()
{
  if (Rpt_format == nullptr)
    return;
  rpt_format_state_t s = rpt_format_window_state();
  rpt_format_t &e = rpt_format_settings;
  // The kind word is cut to the engine's fixed buffer if it is too long, and is empty when no kind
  // is set.
  snprintf(e.report_format, sizeof e.report_format, "%s", rpt_format_kind_word(s));
  // A size that is no plain positive number leaves the engine its default
  // rather than a negative or overflowed one.
  e.chart_width = rpt_chart_size(s.chart_width);
  e.chart_height = rpt_chart_size(s.chart_height);
  e.numeric_values = s.numeric_values;
  e.attr_names = s.attr_names;
  e.seq = s.sequence;
  e.count = s.count;
  e.sum = s.sum;
  e.min = s.min;
  e.max = s.max;
  e.avg = s.avg;
  e.total = s.total;
  e.state_avg = s.state_avg;
  const struct {
    char **field;
    const std::string *text;
  } texts[] = {{&e.rs, &s.record_delim}, {&e.fs, &s.field_delim}, {&e.is, &s.item_delim},
               {&e.vs, &s.value_delim},  {&e.title, &s.title},     {&e.header, &s.header},
               {&e.footer, &s.footer},   {&e.date_format, &s.date_format}};
  for (const auto &t : texts) {
    // The engine's record owns these strings. The old one is freed before its replacement is
    // stored, so each field must hold null or a heap string, and a pointer taken from it earlier
    // is no longer valid after this call.
    free(*t.field);
    *t.field = qn_strdup(t.text->c_str());
  }
}

// ---- date format

void set_default_date_format()
{
  if (Rpt_format == nullptr)
    return;
  set_text(Rpt_format->date_format, get_rpt_default_format()->fmt);
  set_date_format_menu(get_rpt_default_format()->fmt);
}

void set_date_format_menu(const char *format)
{
  if (Rpt_format == nullptr)
    return;
  // Moves only the menu; the text field is left as it is. A null or unlisted format selects row 0.
  QnSetOneOfMany(Rpt_format->date_format_menu, rpt_date_format_row(format));
}

void set_date_format(Widget, XtPointer client_data, XtPointer)
{
  if (Rpt_format == nullptr)
    return;
  // The row number travels in the pointer value itself, so it is converted and not dereferenced.
  auto row = static_cast<int>(reinterpret_cast<intptr_t>(client_data));
  const date_format_t *table = get_date_format();
  if (row < 0 || row >= 14)
    return;
  set_text(Rpt_format->date_format, table[row].fmt);
}

// ---- the window as one state

const char *GetReportFormatString()
{
  // Static storage keeps the returned pointer usable after the return, but the next call
  // overwrites the word, so a caller that needs it longer must copy it.
  static std::string word;
  word = Rpt_format != nullptr ? rpt_format_kind_word(rpt_format_window_state()) : "";
  return word.c_str();
}

// The one place where the controls are read. A new setting has to be added here, in
// set_rpt_format_window_state, in get_rpt_format_values and in rpt_format_changed, or it is lost
// on a preset, a save or the change test.
rpt_format_state_t rpt_format_window_state()
{
  rpt_format_state_t s;
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr)
    return s;
  s.file = toggle_of(f->b_file_format);
  s.html = toggle_of(f->b_html_format);
  s.pie_chart = toggle_of(f->b_pie_chart_format);
  s.bar_chart = toggle_of(f->b_bar_chart_format);
  s.numeric_values = toggle_of(f->b_numeric_values);
  s.attr_names = toggle_of(f->b_attr_names);
  s.sequence = toggle_of(f->b_seq);
  s.count = toggle_of(f->b_count);
  s.sum = toggle_of(f->b_sum);
  s.min = toggle_of(f->b_min);
  s.max = toggle_of(f->b_max);
  s.avg = toggle_of(f->b_avg);
  s.total = toggle_of(f->b_total);
  s.state_avg = toggle_of(f->b_state_avg);
  s.record_delim = text_of(f->record_delim);
  s.field_delim = text_of(f->field_delim);
  s.item_delim = text_of(f->item_delim);
  s.value_delim = text_of(f->value_delim);
  s.title = text_of(f->title);
  s.header = text_of(f->header);
  s.footer = text_of(f->footer);
  s.date_format = text_of(f->date_format);
  s.chart_width = text_of(f->chart_width);
  s.chart_height = text_of(f->chart_height);
  return s;
}

// Does not move the date format menu or set the filling flag. Callers that change the date format
// therefore call set_date_format_menu as well.
void set_rpt_format_window_state(const rpt_format_state_t &s)
{
  rpt_format_form_t *f = Rpt_format;
  if (f == nullptr)
    return;
  set_toggle(f->b_file_format, s.file);
  set_toggle(f->b_html_format, s.html);
  set_toggle(f->b_pie_chart_format, s.pie_chart);
  set_toggle(f->b_bar_chart_format, s.bar_chart);
  set_toggle(f->b_numeric_values, s.numeric_values);
  set_toggle(f->b_attr_names, s.attr_names);
  set_toggle(f->b_seq, s.sequence);
  set_toggle(f->b_count, s.count);
  set_toggle(f->b_sum, s.sum);
  set_toggle(f->b_min, s.min);
  set_toggle(f->b_max, s.max);
  set_toggle(f->b_avg, s.avg);
  set_toggle(f->b_total, s.total);
  set_toggle(f->b_state_avg, s.state_avg);
  set_text(f->record_delim, s.record_delim);
  set_text(f->field_delim, s.field_delim);
  set_text(f->item_delim, s.item_delim);
  set_text(f->value_delim, s.value_delim);
  set_text(f->title, s.title);
  set_text(f->header, s.header);
  set_text(f->footer, s.footer);
  set_text(f->date_format, s.date_format);
  set_text(f->chart_width, s.chart_width);
  set_text(f->chart_height, s.chart_height);
}

// The target is reset before the window is tested, so without a window the caller gets default
// values and not leftovers.
void get_rpt_format_values(rpt_format_values_t *v)
{
  *v = rpt_format_values_t();
  if (Rpt_format == nullptr)
    return;
  rpt_format_state_t s = rpt_format_window_state();
  v->file = s.file;
  v->html = s.html;
  v->pie_chart = s.pie_chart;
  v->bar_chart = s.bar_chart;
  v->numeric_values = s.numeric_values;
  v->attr_names = s.attr_names;
  v->sequence = s.sequence;
  v->count = s.count;
  v->sum = s.sum;
  v->min = s.min;
  v->max = s.max;
  v->avg = s.avg;
  v->total = s.total;
  v->state_avg = s.state_avg;
  v->record_delim = s.record_delim;
  v->field_delim = s.field_delim;
  v->item_delim = s.item_delim;
  v->value_delim = s.value_delim;
  v->title = s.title;
  v->header = s.header;
  v->footer = s.footer;
  v->date_format = s.date_format;
  v->chart_width = s.chart_width;
  v->chart_height = s.chart_height;
}

// Fills only the format part of the entry, which lives just for this call. The result of
// save_rpt_setup is passed on unchanged.
int save_rpt_format_entry(char *id)
{
  rpt_entry_t entry;
  get_rpt_format_values(&entry.format);
  return save_rpt_setup(id, RPT_FORMAT, &entry);
}
