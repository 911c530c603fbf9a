#ifndef QN_LIST_P_H
#define QN_LIST_P_H

// What the units of the toolkit list share among themselves.

#include <cstddef>

#include "qn_list.h"

// The list resources, one program-wide record.
typedef struct {
  String font;
  int double_click_time;
} list_resource_t;

extern list_resource_t List_resource;
// Reads the list resources as application resources of the widget (none:
// the defaults stay).
void read_list_resources(Widget from);

// Taken by the next inserted or updated row, then reset.
extern int Current_filetype;
extern int Current_level;
// Saved scroll positions for refreshes (0: none).
extern int Refresh_hsb_pos;
extern int Refresh_vsb_pos;

// The records of the lists that exist (qn_list_record knows no other).
void register_list_record(qn_list_widget *list);
void forget_list_record(qn_list_widget *list);

// The record of the list whose scrolled window holds the bar, or null.
qn_list_widget *qn_list_record_of_bar(Widget bar);

// The record of the list, or null after the message "<what> - NULL
// qn_list\n".
qn_list_widget *list_record_or_report(Widget list, const char *what);

// qn_list_insert into the list of a record already found.
void insert_list_row(qn_list_widget *list, int row, int data, const char *text);
// The same for a text whose length (len characters, no NUL among them) the
// caller knows.
void insert_list_row(qn_list_widget *list, int row, int data, const char *text, size_t len);

// The row at the position (1 to rows) through the skip table; the first row
// when it cannot be found, null only for an empty list.
list_info_t *get_info_row(qn_list_widget *list, int row);
void rebuild_lookup_table(qn_list_widget *list);
void free_lookup_table(qn_list_widget *list);
// Takes the row's text, glyph array and the row itself.
void free_row(list_info_t *row);
// Frees the rows a clear left for reuse.
void free_spare_rows(qn_list_widget *list);
// The rows of the last clear can no longer be put back.
void drop_cleared(qn_list_widget *list);
// A row position of the list (1 to rows).
bool valid_list_row(const qn_list_widget *list, int row);

// Drawing (qn_list_draw.cc).
void setup_pixmaps(qn_list_widget *list);
void free_pixmaps(qn_list_widget *list);
// The size the pixmap should have for the drawing area now.
void wanted_pixmap_size(qn_list_widget *list, unsigned int *w, unsigned int *h);
// Draws one row into the pixmap at its stored y.
void qn_list_draw_string(qn_list_widget *list, list_info_t *row);
void copy_pixmap_to_window(qn_list_widget *list);
void refresh_record(qn_list_widget *list);

#endif
