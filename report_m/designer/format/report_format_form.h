/*
 * Gathers the widget handles of one window in a plain struct, so that the code that fills, reads
 * and reacts to the window reaches the same controls. It holds no settings: these live in the
 * widgets and are copied out as an rpt_format_state_t when needed.
 */
#ifndef REPORT_FORMAT_FORM_H
#define REPORT_FORMAT_FORM_H

// The Report Format window's widgets, which its units share (the window
// itself: Rpt_format, report_current.h).

#include <X11/Intrinsic.h>

struct rpt_format_form_t {
  Widget shell;
  Widget p1;
  Widget c1;
  Widget record_delim, field_delim, item_delim, value_delim;
  Widget b_attr_names, b_numeric_values, b_count, b_min, b_max, b_sum, b_total, b_avg, b_state_avg, b_seq;
  Widget b_file_format, b_pie_chart_format, b_bar_chart_format, b_html_format;
  Widget title, header, footer;
  Widget date_format_menu;
  Widget date_format;
  Widget rpt_format_menu;
  Widget cb_rpt_format;
  Widget cb_rpt_database_format, cb_rpt_personal_format;
  Widget cb_delete;
  Widget rpt_database_format_menu, rpt_personal_format_menu;
  Widget es_row;
  Widget b_save, mb_save;
  Widget b_saveas;
  Widget b_modify_database, b_modify_personal;
  Widget b_apply, b_cancel, b_reset, b_help;
  Widget s_format;
  Widget message_text;
  Widget chart_width, chart_height;
};

#endif
