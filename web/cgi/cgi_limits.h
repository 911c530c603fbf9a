#ifndef CGI_LIMITS_H
#define CGI_LIMITS_H

// The limits of one run of the program, set first thing in its entry.

#include <sys/resource.h>

// Processor seconds a run may use: no page needs more, and a regular
// expression of a user's filter must not hold the host. At the soft limit the
// kernel ends the run with SIGXCPU; a second later (the hard limit) with
// SIGKILL.
enum { CGI_CPU_SECONDS = 20 };

// Lowers the run's processor-time limit to CGI_CPU_SECONDS (the hard limit
// one second above it); a lower limit the run was started with stays.
void cgiLimitCpu();

#endif
