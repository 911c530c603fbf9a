#ifndef FOLDER_TREE_H
#define FOLDER_TREE_H

// The folder tree of an item list. The summary array is flat and in
// depth-first order, each entry with its level (0 at the top) and is_dir;
// an entry's open field holds its tree state: 0 hidden, 1 open (for a file
// simply shown), 2 closed (shown, children hidden). The list filter shows an
// entry whose open is not 0 or whose level is 0.
//
// A folder's subtree is the run of entries after it that lie deeper than
// the folder. Each operation takes an index into the array of count entries
// and ignores one that is out of range or not a folder (open_all_folders
// with a negative index opens every entry). None needs a display.

#include "qn_sum_types.h"

// Closes an open folder (its subtree hidden), or opens any other one: its
// direct children shown closed, deeper entries hidden.
void toggle_folder_state(int index, file_summary_t **array, int count);
// Opens the folder and everything below it; a negative index opens every
// entry of the array.
void open_all_folders(int index, file_summary_t **array, int count);
// For a shown folder: opens it and shows its hidden direct children
// (closed); deeper entries keep their state.
void re_open_folder(int index, file_summary_t **array, int count);
// Collapses the whole tree: top-level folders closed, top-level files
// shown, everything deeper hidden.
void close_all_folders(file_summary_t **array, int count);

#endif
