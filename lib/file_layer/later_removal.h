#ifndef LATER_REMOVAL_H
#define LATER_REMOVAL_H

// Files to be removed off the path of whoever asks: freeing a large file's
// blocks can cost a file system more than writing a new one. One worker
// thread of the process removes them in the order given; what is still
// waiting when the process exits is removed then.

#include <string>

// Hands the path to the worker. In a child of the process that started the
// worker, the file is removed at once.
void remove_later(const std::string &path);
// Removes what still waits, in the calling thread; returns once nothing is
// left, the removal under way included.
void finish_removals();

#endif
