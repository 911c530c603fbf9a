#ifndef FILTER_HOOKS_H
#define FILTER_HOOKS_H

// Calls of this test program's busy hook: [0] unlock, [1] lock.
extern int Busy_calls[2];

#endif
