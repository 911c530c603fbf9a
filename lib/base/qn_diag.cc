#include "qn_diag.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "qn_errors.h"

volatile int debugging = 0;

namespace {

int Logging_flag = 0;
FILE *Log_fp = nullptr;
char Log_filename[4096];
char Time_str[256];
time_t Last_time = 0;

// The banner that goes in front of output after a pause of 5 s or more.
void make_time_stamp()
{
  Time_str[0] = '\0';
  time_t now = time(nullptr);
  if (now - Last_time > 4) {
    struct tm tmv;
    char when[64];
    localtime_r(&now, &tmv);
    strftime(when, sizeof when, "%Y/%m/%d,%H:%M:%S", &tmv);
    snprintf(Time_str, sizeof Time_str, "\n*****  %s *****\n", when);
    Last_time = now;
  }
}

// The banner and the message on the terminal stream, flushed, and the same
// again in the log while logging. The log is flushed at once too: a fatal
// signal ends the process with _exit, which would drop a buffered tail.
void emit(FILE *out, const char *fmt, va_list ap)
{
  make_time_stamp();
  va_list copy;
  va_copy(copy, ap);
  fputs(Time_str, out);
  vfprintf(out, fmt, ap);
  fflush(out);
  if (logging()) {
    FILE *lf = logging_fp();
    fputs(Time_str, lf);
    vfprintf(lf, fmt, copy);
    fflush(lf);
  }
  va_end(copy);
}

} // namespace

void eprintf(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  emit(stderr, fmt, ap);
  va_end(ap);
}

void qn_dprintf(const char *fmt, ...)
{
  if (!debugging)
    return;
  va_list ap;
  va_start(ap, fmt);
  emit(stdout, fmt, ap);
  va_end(ap);
}

void cprintf(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stdout, fmt, ap);
  va_end(ap);
  fflush(stdout);
}

void eperror(const char *text)
{
  int e = errno;
  dprintf("GOT INTO EPERROR... %d '%s'\n", e, text ? text : "(null)");
  const char *msg = strerror(e);
  if (msg == nullptr || strncmp(msg, "Unknown error", 13) == 0)
    msg = "UNKNOWN ERROR!";
  if (text != nullptr && *text != '\0')
    eprintf("%s: (%d) %s\n", text, e, msg);
  else
    eprintf("EPERROR: (%d) %s\n", e, msg);
}

void qn_check_ret(const char *unit, int line, const char *what, int ret)
{
  // A spent wait limit is reported once, by whoever set the limit.
  if (ret == QN_WAIT_LIMIT_PASSED)
    return;
  eprintf("%s\n", strerror(errno));
  eprintf("CHECK_RET in %s, line %d: %s, ret=%d\n", unit, line, what, ret);
}

void set_debug(int flag)
{
  debugging = flag;
  if (getenv("QUARN_DEBUG_ALL") != nullptr)
    debugging = 1;
}

void toggle_debug()
{
  debugging = debugging ? 0 : -1;
}

int debug()
{
  return debugging;
}

void debug_signal_catcher(int)
{
  int saved = errno;
  toggle_debug();
  const char *state = debugging ? "ON" : "OFF";
  char line[128];
  // Only async-signal-safe calls here: build the lines by hand.
  strcpy(line, "W H A C K !   Okay boss... debugging is now ");
  strcat(line, state);
  strcat(line, ".\n");
  qn_write_text(STDOUT_FILENO, line);
  strcpy(line, "DEBUGGING SIGNALED ");
  strcat(line, state);
  strcat(line, "\n");
  qn_write_text(STDERR_FILENO, line);
  errno = saved;
}

void catch_debug_signals()
{
  qn_signal(SIGUSR1, debug_signal_catcher);
}

void logging_on(const char *, const char *filename)
{
  if (Logging_flag || filename == nullptr)
    return;
  // A name cut to the buffer would open some other file.
  int n = snprintf(Log_filename, sizeof Log_filename, "%s", filename);
  FILE *fp = (n >= 0 && static_cast<size_t>(n) < sizeof Log_filename) ? fopen(Log_filename, "w") : nullptr;
  if (fp != nullptr) {
    Log_fp = fp;
    dprintf("logging_on: Into file '%s'\n", Log_filename);
  } else {
    eprintf("logging_on: Unable to open '%s'\n", filename);
    eprintf("   Using stderr instead.\n");
    Log_fp = stderr;
  }
  Logging_flag = 1;
}

int logging()
{
  return Logging_flag;
}

FILE *logging_fp()
{
  return Log_fp ? Log_fp : stderr;
}

void close_log()
{
  if (!Logging_flag)
    return;
  if (Log_fp != nullptr && Log_fp != stderr)
    fclose(Log_fp);
  Log_fp = nullptr;
  Logging_flag = 0;
}
