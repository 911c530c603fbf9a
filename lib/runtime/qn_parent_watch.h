#ifndef QN_PARENT_WATCH_H
#define QN_PARENT_WATCH_H

// A process started by another program ends when that program is gone. The
// parent is recorded at start and compared by pid (a parent's death does not
// always hand the child to process 1); the kernel's parent-death signal makes
// a descriptor readable, so a loop waiting in select wakes and looks at once,
// whenever the signal came.

// Records the current parent; call first thing in main, before any wait.
void qn_watch_parent();
// 1 when the recorded parent is no longer this process's parent.
int qn_parent_gone();
// The descriptor a select loop adds to its read set (-1 when not watching).
int qn_parent_watch_fd();

// A pipe into which a signal handler writes a byte to wake a loop waiting in
// select: both ends non-blocking and close-on-exec. 0, or -1 with both -1.
int qn_wake_pipe(int fds[2]);
// Empties a wake-up descriptor (nothing happens for -1).
void qn_drain_wake(int fd);

#endif
