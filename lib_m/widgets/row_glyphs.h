#ifndef ROW_GLYPHS_H
#define ROW_GLYPHS_H

// The small monochrome pictures a toolkit list draws in front of a row's
// text: one glyph column per chosen attribute (a picture per choice of that
// attribute), and the process-wide file-type set, whose first
// Num_dflt_glyphs entries are the default glyphs (0 a file, 1 and 2 a closed
// folder, 3 an open folder, 4 the parent folder, 5 an unknown file, 6 the
// blank attachment mark, 7 the paper clip) and whose later entries are the
// group's file types. A pixmap of 0 means no picture.
//
// The tables are allocated with the qn allocation functions; the list that
// holds glyph columns frees them (QnDestroyScrolledList).

#include <X11/Intrinsic.h>

#include "glyph_tables.h"
#include "qn_attr_types.h"
#include "qn_sum_types.h"

struct _qn_list_widget_;

// The picture of a choice in a glyph column of the list. A column at or
// beyond the list's column count is reported ("Bad glyph id. \n"); any
// column or choice out of range gives pixmap 0 (width and height 0).
void get_glyph(struct _qn_list_widget_ *list, int column, int choice, Pixmap *pixmap, int *width, int *height);
int num_default_glyphs();

// Rebuilds the glyph columns of the list (a toolkit list's drawing area)
// and the file-type set for the group of the attributes: the default
// glyphs from the glyphs directory of the installation (QUARN_HOME), then
// the group's table file Bitmaps, whose lines are a label, a value and the
// path of an XBM file, separated by tabs. Bad lines and pictures that
// cannot be read are reported and skipped. The list filter's glyphs are
// switched on once a Bitmaps file was read, and stay off without one.
void init_glyphs(Display *display, Widget list, attr_desc_t **attr, int num_attr);
// Sets one row's glyph columns from the item it shows (attr: the group's
// NULL-terminated descriptors) and, in an issues group, its attachment
// mark. Folders show no pictures.
void set_glyph(Widget list, file_summary_t *item, int row, attr_desc_t **attr);
// Set: the state column of a group that is not an issues group shows the
// item's current state; clear (the start): the highest state its latest
// version reached.
void init_state_glyph(int flag);

#endif
