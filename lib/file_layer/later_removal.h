#ifndef LATER_REMOVAL_H
#define LATER_REMOVAL_H

// Files to be removed off the path of whoever asks: freeing a large file's
// blocks can cost a file system more than writing a new one. A process with
// a serving loop lets them wait and removes them, in the order given, when
// its loop finds nothing to serve; what still waits when the process exits
// is removed then. Any other process removes each file at once. A removal
// never touches a file a reader holds open: the reader keeps it whole.

#include <string>

// From now on this process's removals wait for its loop (not those of a
// child it forks).
void defer_removals();
// Removes the file now, or lets it wait when this process defers.
void remove_later(const std::string &path);
// Whether files wait to be removed.
bool removals_waiting();
// Removes the file that has waited longest, if any.
void remove_one_waiting();
// Removes whatever still waits.
void finish_removals();

#endif
