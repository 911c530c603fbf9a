#ifndef QN_LIST_H
#define QN_LIST_H

// The toolkit's own scrolled list, for rows that carry more than text: glyph
// columns, an attachment mark, a file-type glyph indented by tree depth, and
// an integer and a pointer of row data.
//
// A list is a drawing area named "XmList" inside a scrolled window with the
// bars "Vsb" and "Hsb"; the record below is the scrolled window's user data,
// and callers pass the drawing area (list_da) as the list to every call.
// Rows are drawn into an off-screen pixmap that is copied to the window in
// one request; a refresh draws only the visible rows. Rows count from 1; 0
// means none. Inserting does not redraw: callers refresh when done.
//
// A widget that is not such a list is reported with the operation's
// "... - NULL qn_list" message and the call does nothing (0, null or "" as
// its result); qn_list_insert alone ends the process then ("Bad qn_list
// widget.\n", status 255). Invalid rows are reported and change nothing.
//
// Resources read from the main window: listFont (String, default
// "-*-courier-bold-r-normal--12-*") and listDoubleClickTime (Int, default
// 500 ms between the two presses of a double click).

#include <X11/Intrinsic.h>

#include "glyph_tables.h"

// Called with the list (the drawing area), the row and the callback data.
typedef void (*CB_FUNC)(Widget list, int row, XtPointer cb_data);

typedef struct _l_info_ {
  char *str;                // the row's text, owned by the list
  int index;                // the caller's integer data
  int y;                    // bottom pixel line as last drawn; 0 until drawn after a scroll
  int selected;
  int *glyph;               // one choice index per glyph column (-1 none), or null
  int filetype;             // index into Filetype; QN_NO_FILETYPE for none
  int level;                // tree depth: the file-type glyph's indentation in columns
  int fileAttachGlyphIndex; // -1, QN_GLYPH_NO_ATTACHMENT or QN_GLYPH_ATTACHMENT
  void *ptr;                // the caller's pointer data, never freed here
  struct _l_info_ *next, *prev;
  int glyph_entries;        // length of glyph: the column count when it was made
  int str_room;             // bytes allocated for str
} list_info_t;

// One entry of the skip table: entry k refers to the row at position
// 50k+1; the chain ends with an entry whose info is null.
typedef struct _lookup_table_t_ {
  list_info_t *info;
  struct _lookup_table_t_ *next;
} lookup_table_t;

enum { QN_LIST_SKIP = 50 };

typedef struct _qn_list_widget_ {
  list_info_t *info; // first row, null when empty
  list_info_t *tail;
  lookup_table_t *lookup_table;
  int max_glyph_width;
  int max_glyph_height;
  int num_glyphs;
  glyph_info_t *glyph;
  int selected_row;      // the row last toggled while a button is down, else 0
  int last_selected_row; // the anchor
  int num_selected;
  int rows;
  Display *display;
  unsigned int pix_w, pix_h;
  GC gc;     // on the root window in the list's colours; no drawing uses it
  GC pix_gc; // all drawing into the pixmap and its copy to the window
  int extend_selection;
  int row_h;
  int char_height;
  int char_width;
  int sb_h_pos; // pixels
  int sb_v_pos; // rows: the first visible row is sb_v_pos + 1
  Widget sw;
  Widget list_da;
  Widget hsb, vsb;
  Pixmap pix;
  CB_FUNC select_cb;
  CB_FUNC double_click_cb;
  XtPointer cb_data;
  // This list's own double-click clock: the server time of the last press
  // that could start a double click, while press_recorded is 1.
  Time last_press_time;
  int press_recorded;
  // Rows a clear gave back: the inserts that refill the list reuse them and
  // their text buffers; the next refresh_list frees what is left.
  list_info_t *spare;
  // The last entry of the skip table and its number, for appends (null:
  // not known, the table is walked).
  lookup_table_t *lookup_last;
  int lookup_last_k;
  // The row found last and its position, where the next search in the
  // neighbourhood starts (a walk over the rows in order finds each in a
  // step); null once rows move or go.
  list_info_t *near_row;
  int near_pos;
  // Counts every change of what the rows hold (texts, data, glyphs, order,
  // count): one who filled the list can tell whether it still holds that.
  unsigned long changes;
  // The rows the last clear took, at the head of the spare chain, while
  // they can be put back as they were (no insert has taken a spare row
  // since, none was selected): their last row, count, skip table and the
  // change count they had.
  list_info_t *cleared_tail;
  int cleared_rows;
  lookup_table_t *cleared_lookup;
  unsigned long cleared_changes;
  // What a caller keeps about the rows it put in, freed with the list.
  void *kept;
  void (*free_kept)(void *kept);
  // What the last redraw of the visible rows put into the pixmap and the
  // window, so that a refresh that would draw the same again need not;
  // null while that is not known.
  struct qn_list_drawn_ *drawn;
} qn_list_widget;

// Makes the scrolled window (the caller's name and arguments) with its
// drawing area and bars, registers the list's actions, reads the list
// resources from main_window, and returns the record. extend: 1 extended
// selection, 0 single.
qn_list_widget *QnCreateScrolledList(Widget parent, const char *name, Widget main_window, ArgList args,
                                     Cardinal num_args, int extend, CB_FUNC select_cb, CB_FUNC double_click_cb,
                                     XtPointer cb_data);
// Reads the list resources from main_window again, as making a list there
// does (a window kept instead of made again reads them this way).
void QnReadListResources(Widget main_window);
// Clears the rows, frees the glyph columns, the pixmap and the record; the
// widgets stay the caller's to destroy.
void QnDestroyScrolledList(Widget list);
// The record of a toolkit list, or null (without a message) for any other
// widget.
qn_list_widget *qn_list_record(Widget list);

// Row operations. Row 0, or a row past the end, appends.
void qn_list_insert(Widget list, int row, int data, const char *text);
void qn_list_set_str(Widget list, int row, const char *text, int data);
// The list's own copy (not to be freed); "" for an empty list or a bad row.
const char *qn_list_get_str(Widget list, int row);
void qn_list_delete_row(Widget list, int row);
// From to to inclusive; a to past the end stops at the last row.
void qn_list_delete_rows(Widget list, int from, int to);
void qn_list_clear(Widget list);
// The rows the last clear took back in the list as they were, with the
// change count they had; 1 when done, 0 when they are gone (an insert, a
// refresh or another clear came since, a row was selected, the list is not
// empty).
int qn_list_restore_cleared(Widget list);
// The list's change count (0 for no list).
unsigned long qn_list_changes(Widget list);
// What a caller keeps with the list (null: nothing), and keeping another
// (the one before freed by its function).
void *qn_list_kept(Widget list);
void qn_list_keep(Widget list, void *kept, void (*free_kept)(void *kept));
int qn_list_size(Widget list);
int qn_list_get_data(Widget list, int row);
void *qn_list_get_ptr(Widget list, int row);
void qn_list_set_ptr(Widget list, int row, void *ptr);
// Selects the row and makes it the anchor; redraws when refresh is set.
void qn_list_select(Widget list, int row, int refresh);
void qn_list_deselect(Widget list, int row);
void qn_list_select_all(Widget list);
void qn_list_deselect_all(Widget list);
int qn_list_num_selected(Widget list);
int qn_list_first_selected(Widget list);
int qn_list_next_selected(Widget list, int row);
// 1 with a new array (free() it) of the selected rows in ascending order and
// its length; 0, leaving both alone, for an empty list.
int qn_list_get_selected_pos(Widget list, int **positions, int *count);
// Stores a choice index (-1 none) in a glyph column of the row.
void qn_list_add_glyph(Widget list, int row, int glyph, int column);
// QN_GLYPH_NO_ATTACHMENT or QN_GLYPH_ATTACHMENT.
void qn_list_specify_attach_glyph(Widget list, int row, int glyph);

// The file-type glyph and tree depth of the next inserted or updated row:
// type 98 picks the group's file type val (after the default glyphs), any
// other type that default glyph.
void set_current_filetype(int type, int val);
void set_level(int val);
// Scroll positions that refreshes apply until cleared (0: none); the
// horizontal one is kept but not applied.
void set_refresh_sb_pos(int hsb_pos, int vsb_pos);
void clear_refresh_sb_pos();
// Draws the visible rows and shows them; when they, the scroll position
// and the colours would come out as the last redraw left them, the window
// already shows them and nothing is drawn.
void refresh_list(Widget list);
// Drops the rows' glyph arrays, the graphics contexts and the pixmap; the
// next refresh makes the latter again.
void cleanup_list_resources(Widget list);
const char *qn_list_get_font();

// The actions and callbacks the list binds (exposed for its translations).
void list_button_select(Widget w, XEvent *event, String *params, Cardinal *num_params);
void list_button_extend(Widget w, XEvent *event, String *params, Cardinal *num_params);
void list_button_up(Widget w, XEvent *event, String *params, Cardinal *num_params);
void list_expose(Widget w, XtPointer client_data, XtPointer call_data);
void list_scrolled(Widget w, XtPointer client_data, XtPointer call_data);

#endif
