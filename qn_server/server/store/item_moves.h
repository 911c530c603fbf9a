#ifndef ITEM_MOVES_H
#define ITEM_MOVES_H

// Moving an item's database files: its Info and History files (or a
// folder's directories), its archive through the version-store tool, and
// the compressed copies of its binary versions under Archive/BINARY.

#include <ctime>
#include <string>
#include <utility>
#include <vector>

// Renames one entry without replacing an existing one. 0 or -1 (errno set).
int rename_entry(const char *from, const char *to);

// The binary copies of an item in a directory: "<base>@<version>.Z" with a
// version of digits and dots, or for a branch item "<base>.<number>.Z".
std::vector<std::string> binary_copies(const char *dir, const char *base, int branch);
// Moves the item's binary copies from old_dir to new_dir, each renamed to
// its name followed by "." and T. Failures are logged, not returned: 0. The
// renames made are added to *moved (from, to) when given.
int move_binary_files(const char *base, const char *old_dir, const char *new_dir, time_t when, int branch,
                      std::vector<std::pair<std::string, std::string>> *moved = nullptr);
// Puts back what a list of renames moved, last first.
void undo_renames(const std::vector<std::pair<std::string, std::string>> &moved);

// Moves an item (or with folder set, a folder and all below it) of old_group
// to the new group and name: Info, History, the binary copies, then the
// archive by the tool's "ren" or "ren_folder". 0; otherwise the failing
// step's result after the earlier steps are undone, with the reason in the
// error text (the tool's output stays in the command log named there).
int move_db_files(const char *old_group, const char *old_name, const char *new_group, const char *new_name,
                  int folder);

#endif
