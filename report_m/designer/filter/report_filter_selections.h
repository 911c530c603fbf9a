#ifndef REPORT_FILTER_SELECTIONS_H
#define REPORT_FILTER_SELECTIONS_H

// The report engine's side of the Report Filter window: the window's
// contents copied into the engine's filter settings (so that a preview
// reports what the window shows, saved or not), the snapshot that tells
// whether the user changed anything since the last opening, save or reset,
// and the live count of the main list's items that pass, in the window's
// left footer.

#include <X11/Intrinsic.h>

#include <string>

// The chosen states of the STATE attribute (its first 32 choices), as the
// last copy found them.
extern int State_val;

// Copies the window into the engine: output columns, sort ranks, options,
// the attributes' values and which attributes restrict. 0.
int get_form_rpt_filter_selections();
// The choices of a choice input as one flag per choice of attribute index.
void make_rpt_xom(Widget w, int num_choices, int index);

// The snapshot of the window, and whether it differs from it (0 also
// without one). forget_filter_form drops it.
void SaveFilterForm();
int FilterFormChanged();
void forget_filter_form();

// The live count, and its footer text ("No matching issues", "One matching
// issue", "2 matching issues"; the word by the group kind).
void rpt_filter_count_em();
void rpt_filter_count_em_txt(int count);
std::string rpt_filter_count_text(int kind, int count);
void disable_rpt_filter_count_em();
void enable_rpt_filter_count_em();
// The counter every input of the panel calls.
void rpt_filter_count_cb(Widget w, XtPointer client_data, XtPointer call_data);

#endif
