#ifndef SHELF_FILE_H
#define SHELF_FILE_H

// The shelf file: the issues last copied or dragged out of the main list,
// one "name\tgroup\tuniverse" line each, for another tool to take over. Its
// name is fixed ("/tmp/.QUARN.SHELF.<user>"), so it is never written
// through a link or into a file that is not the user's own: on this host it
// is opened without following links, made 0600 and refused unless it is the
// user's own regular file; through the agent it is written beside and
// renamed into place.

#include <string>
#include <vector>

// The path, for USER or, when that is unset, the login name of the
// process's user in the password database.
std::string shelf_file_path();
// Replaces the file with these lines (each already ended). 0, or -1 when it
// could not be written (nothing is said).
int write_shelf_file(const std::vector<std::string> &lines);
// Removes the file when it is the user's own regular file.
void remove_shelf_file();

#endif
