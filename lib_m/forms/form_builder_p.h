#ifndef FORM_BUILDER_P_H
#define FORM_BUILDER_P_H

// What the form builder's units share: the settings and the resources.

#include <X11/Intrinsic.h>

#include <string>
#include <vector>

struct form_settings_t {
  int allow_x_y = 0;
  int allow_hide = 0;
  int left_offset = 5;
  XtCallbackProc time_range_cb = nullptr;
  // The form's own offsets while populate_from_attrs runs, else these.
  int initial_offset = 10;
  int populate_offset = 10;
  // While a form is built its widgets wait here, unmanaged, and are
  // managed together at the end: one layout of the form instead of one per
  // widget and attachment.
  bool deferring = false;
  std::vector<Widget> pending;
};
form_settings_t &form_settings();

// The resources a generated widget may carry.
struct widget_res_t {
  int hide;
  Boolean adjust_to_edge;
  int stack_top_offset;
  int stack_left_offset;
  Position x;
  Position y;
};
widget_res_t read_widget_res(Widget w);

// The widget a form attaches for an input: a list's or a multi-line text's
// scrolled window, else the input itself.
Widget form_child(Widget input);

// Manages a widget of the form now, or with the others at the end of the
// build in progress; unmanage takes it back either way.
void manage(Widget w);
void unmanage(Widget w);

// The name an attribute label gives: a blank for an empty one.
std::string shown_label(const char *label);

#endif
