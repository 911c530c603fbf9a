#ifndef QN_ERRORS_H
#define QN_ERRORS_H

// The user messages of the result codes (qn_result_codes.h), the
// fatal-signal report, checked allocation and blank trimming.

#include <csignal>
#include <cstddef>

#include "qn_result_codes.h"
#include "signal_safe.h"

struct err_pair_t {
  int code;
  const char *string;
};

extern const err_pair_t err_pair[];

const char **qn_error_strings(int code);
[[noreturn]] void qn_error_out(int code, const char *text);
// qn_error_out whose last line is why, when given: after the code's own
// lines, or in place of the unknown-code line of a code that has none.
[[noreturn]] void qn_error_out_why(int code, const char *text, const char *why);

void init_exceptions(const char *prog_id);
const char *get_prog_name();

// The one child that must not outlive this process (0: none).
extern volatile int Child_pid;

// Run by the fatal-signal report after the child is gone; must be
// async-signal-safe. The per-process work directory registers its removal here.
void qn_set_fatal_cleanup(void (*fn)());

void *qn_malloc(int size);
void *qn_calloc(int count, int size);
void *qn_realloc(void *block, int size);
char *qn_strdup(const char *text);
char *qn_strdup2(const char *text);
int qn_strlen2(char *text);
int left_justify(char *text);

int qn_max_open_files();

#endif
