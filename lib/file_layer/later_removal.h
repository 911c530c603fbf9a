#ifndef LATER_REMOVAL_H
#define LATER_REMOVAL_H

// Files to be removed off the path of whoever asks: freeing a file's blocks
// right after other files were made durable can wait for the file system's
// journal, and costs a request more than writing a new file. A process that
// defers its removals hands them to a small child process of its own, which
// removes them in the order given while the process goes on; any other
// process removes each file at once. A removal never touches what a reader
// holds open: the reader keeps the file whole. A directory handed over goes
// with everything below it (links removed, never followed).

#include <cstddef>
#include <string>

// From now on this process hands its removals to its remover (not those of
// a child it forks). Without a remover to be had, removals are done at once.
void defer_removals();
// Removes the file now, or hands it to the remover.
void remove_later(const std::string &path);
// How many files handed to the remover are not yet removed.
size_t removals_waiting();
// Returns once every file handed over is removed; what the remover cannot
// remove any more (it ended) is removed here.
void finish_removals();

#endif
