#ifndef ACTIVITY_DATA_H
#define ACTIVITY_DATA_H

// An issue's Activity file as a table: one entry per accepted line (action,
// user, version, state, time, group, item name and, optionally, the item's
// file id), the widest text of each of the first six columns, sorting by
// each column and the padded rows the Activity panel lists and prints. No
// widget is touched here.

#include <string>

typedef enum {
  ACTIVITY_SORT_BY_OP = 0,
  ACTIVITY_SORT_BY_USR = 1,
  ACTIVITY_SORT_BY_VER = 2,
  ACTIVITY_SORT_BY_STATE = 3,
  ACTIVITY_SORT_BY_TIME = 4,
  ACTIVITY_SORT_BY_FILE = 5,
  ACTIVITY_SORT_MAX_SORT = 6
} ACTIVITY_SORT_TYPE;

typedef struct activity_item_t {
  std::string op;
  std::string usr;
  std::string ver;
  std::string state;
  std::string date;
  std::string grp;
  std::string file;
  int id = -1;          // -1: a thread or project line (no file id)
  int list_index = 0;   // position among the accepted entries, 0-based
  struct activity_item_t *nextptr = nullptr;
} activity_item_t;

typedef struct {
  int maxOpSize = -1;
  int maxUsrSize = -1;
  int maxVerSize = -1;
  int maxStateSize = -1;
  int maxDateSize = -1;
  int maxGrpSize = -1;
  activity_item_t *data = nullptr;
} activity_list_t;

// Reads the Activity file at path (in the program's client mode). 0 on
// success with *out the new list; 1 when the file cannot be opened or holds
// nothing (*out is null then).
int InitActivityStructure(activity_list_t **out, const char *path);
// Parses one line (fields apart by runs of tabs) and appends its entry with
// list_index position; null when the line lacks one of the first seven
// fields.
activity_item_t *AddActivityEntry(activity_list_t *list, const char *line, int position);
// Sorts ascending by the column, with the column's tie-breaks; entries equal
// on every key keep their order. An unknown type leaves the list alone.
void SortActivity(activity_list_t *list, int sort_type);
// The row of an entry: the first six columns padded to their widths, two
// blanks apart, the item name last. Rows are never cut.
std::string activity_row_text(const activity_list_t *list, const activity_item_t *entry);
// Writes the print file (a new local "QNPRT" temporary file): the header
// with title (default "Activity Report") and one row per entry. 0 with
// *out_name the file's name (free() it), 1 on failure.
int WriteTempActivityFile(const activity_list_t *list, char **out_name, const char *title);
// Frees every entry and the list; *list becomes null.
void FreeActivityEntries(activity_list_t **list);

#endif
