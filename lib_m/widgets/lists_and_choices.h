#ifndef LISTS_AND_CHOICES_H
#define LISTS_AND_CHOICES_H

// One set of row-numbered list operations for both kinds of list the
// windows show: a Motif list (XmList or a subclass) and the toolkit's own
// list (qn_list.h), whose drawing area any other widget is taken for. Rows
// count from 1; a row result of 0 means none. Beside every row of a Motif
// list these keep an integer and a pointer of row data, in a table held as
// the list's user data (such a list keeps nothing else there).
//
// Also the texts shown under lists, and the value of choice inputs:
// one-of-many (an index from 0: option menus, radio row-columns, pulldowns
// of toggles, single toggles, lists) and x-of-many (32 words of 32 bits,
// choice n being bit n % 32 of word n / 32: check-box row-columns, lists;
// choices beyond the 1024th are neither read nor set).
//
// Misuse is reported on the error output and answered with 0, null, an
// empty copy or no change. Every string result is a new copy the caller
// frees with free(), also on error.

#include <X11/Intrinsic.h>

#include <string>
#include <vector>

#include "qn_list.h"
#include "qn_sum_types.h"

// The row data of a Motif list: entry n is row n's; entry 0's data is the
// table's capacity in entries, entry 0 included.
typedef struct {
  int data;
  void *ptr;
} list_data_t;

enum { QN_LIST_DATA_BLOCK = 1024, QN_CHOICE_WORDS = 32 };

// ---- list operations

int QnSizeOfList(Widget list);
char *QnGetPanelListStr(Widget list, int row);
// Row 0, or a row past the end, appends. The row's pointer starts null.
void QnListInsert(Widget list, int row, const char *text, int data);
// For a loop of inserts into one list: the toolkit list's record, looked up
// once, or null when the list is not one (QnListInsert then does the rest).
// Appends the rows after the last one, each with its integer (0 past the
// end of data), in one addition.
void QnListAppendRows(Widget list, const std::vector<std::string> &texts, const std::vector<int> &data);
// The same for texts the caller keeps.
void QnListAppendTexts(Widget list, const std::vector<const char *> &texts, const std::vector<int> &data);
// These rows in place of all the list's rows, none selected, the first at
// the top; a Motif list draws them when it is next exposed, not at once (a
// list whose window is down draws nothing).
void QnListSetTexts(Widget list, const std::vector<const char *> &texts, const std::vector<int> &data);
qn_list_widget *QnListInsertRecord(Widget list);
// QnListInsert at row 1 or later into the toolkit list of that record.
void QnListInsertInto(qn_list_widget *record, int row, const char *text, int data);
// The same for a text of len characters (no NUL among them).
void QnListInsertInto(qn_list_widget *record, int row, const char *text, size_t len, int data);
void QnListUpdate(Widget list, int row, const char *text, int data);
// As QnListUpdate, and a toolkit list is redrawn at once.
void QnListUpdateNow(Widget list, int row, const char *text, int data);
void QnListDeletePos(Widget list, int row);
void QnListDeleteRows(Widget list, int from, int to);
// All rows and their row data.
void QnClearList(Widget list);
// Selected without callbacks; a Motif list shows the row at its top.
void QnSelect(Widget list, int row);
void QnSelectNoRefresh(Widget list, int row);
void QnDeselect(Widget list, int row);
void QnDeselectAll(Widget list);
// Every row, also in an extended-select Motif list (whose policy stays).
void QnSelectAll(Widget list);
int QnListFirstSelected(Widget list);
int QnListNextSelected(Widget list, int row);
int QnNumSelected(Widget list);
int QnGetListData(Widget list, int row);
void *QnGetListPtr(Widget list, int row);
void QnSetListPtr(Widget list, int row, void *ptr);

// ---- counters and copies

// "<selected> of <rows> selected" in the label.
void QnListCount(Widget list, Widget label);
// The count text of the main list in the window's left footer (window: the
// widget whose user data is its window_t); total: the items the program
// knows.
void QnMainListCount(Widget window, Widget list, int total);
// Fills the target with the file names of the items that the selected rows
// of the source stand for (their row data indexes the summary array), shows
// "<n> files in list" in the label, and returns the rows copied; 0, leaving
// the label alone, when nothing is selected.
int QnCopyListSelections(Widget source, Widget target, Widget label, file_summary_t *summaries);

// ---- choices

// A managed toggle named after the name in the row-column; with a callback,
// that callback on its changes with the client data.
void QnAddChoice(Widget rc, const char *name, XtCallbackProc callback, int client_data);
// A copy of the label of the row-column's child at the index (from 0).
char *QnGetChoiceString(Widget rc, int index);
// The option menu's pulldown.
Widget QnGetPanelItemMenu(Widget option_menu);
int QnGetOneOfMany(Widget w);
void QnSetOneOfMany(Widget w, int value);
void QnGetXOfMany(Widget w, int words[QN_CHOICE_WORDS]);
void QnSetXOfMany(Widget w, int words[QN_CHOICE_WORDS]);

#endif
