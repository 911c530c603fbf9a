#include "qn_diag.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <sys/types.h>
#include <unistd.h>

#include "qn_result_codes.h"
#include "signal_safe.h"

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

// Text a value brings into a message (%s, %c) may come from a peer: its
// control bytes are written as blanks, so that it can neither end a line nor
// start a forged one. The format's own text is written as it stands.
void put_shown(FILE *f, const char *text, size_t n)
{
  size_t start = 0;
  for (size_t i = 0; i < n; i++) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != 0x7f)
      continue;
    fwrite(text + start, 1, i - start, f);
    putc(' ', f);
    start = i + 1;
  }
  fwrite(text + start, 1, n - start, f);
}

template <typename T>
void put_one(FILE *f, const char *one_fmt, const int *stars, int nstars, T value)
{
  switch (nstars) {
  case 0:
    fprintf(f, one_fmt, value);
    break;
  case 1:
    fprintf(f, one_fmt, stars[0], value);
    break;
  default:
    fprintf(f, one_fmt, stars[0], stars[1], value);
    break;
  }
}

// A text conversion: precision and width as printf applies them, the text
// itself shown with blanks for its control bytes.
void put_text(FILE *f, const char *text, size_t n, bool left, int width)
{
  const size_t pad = width > 0 && static_cast<size_t>(width) > n ? static_cast<size_t>(width) - n : 0;
  for (size_t i = 0; !left && i < pad; i++)
    putc(' ', f);
  put_shown(f, text, n);
  for (size_t i = 0; left && i < pad; i++)
    putc(' ', f);
}

enum length_t { LEN_NONE, LEN_L, LEN_LL, LEN_J, LEN_Z, LEN_T, LEN_BIG_L };

// One conversion of a format as the message writer reads it.
struct conversion_t {
  bool left = false;
  // The values of the '*' width and precision, in order.
  int stars[2] = {0, 0};
  int nstars = 0;
  int width = 0;
  int precision = -1;
  length_t len = LEN_NONE;
};

// Reads the flags, width, precision and length modifier of the conversion
// at q (just after its '%'), taking the arguments of its stars; the
// position of the conversion character.
const char *read_conversion(const char *q, va_list *ap, conversion_t *c)
{
  for (; *q != '\0' && strchr("-+ #0'", *q) != nullptr; q++)
    c->left = c->left || *q == '-';
  if (*q == '*') {
    c->width = c->stars[c->nstars++] = va_arg(*ap, int);
    if (c->width < 0) {
      c->left = true;
      c->width = -c->width;
    }
    q++;
  }
  for (; isdigit(static_cast<unsigned char>(*q)); q++)
    c->width = c->width * 10 + (*q - '0');
  if (*q == '.') {
    q++;
    c->precision = 0;
    if (*q == '*') {
      c->precision = c->stars[c->nstars++] = va_arg(*ap, int);
      q++;
    }
    for (; isdigit(static_cast<unsigned char>(*q)); q++)
      c->precision = c->precision * 10 + (*q - '0');
  }
  if (*q == 'h') {
    q += q[1] == 'h' ? 2 : 1;
  } else if (*q == 'l') {
    c->len = q[1] == 'l' ? LEN_LL : LEN_L;
    q += q[1] == 'l' ? 2 : 1;
  } else if (*q == 'q') {
    c->len = LEN_LL;
    q++;
  } else if (*q == 'j' || *q == 'z' || *q == 't' || *q == 'L') {
    c->len = *q == 'j' ? LEN_J : *q == 'z' ? LEN_Z : *q == 't' ? LEN_T : LEN_BIG_L;
    q++;
  }
  return q;
}

// Writes one argument by its conversion character; one_fmt is the
// conversion alone, as its own format.
void put_argument(FILE *f, char conv, const char *one_fmt, const conversion_t &c, va_list *ap)
{
  switch (conv) {
  case 'd':
  case 'i':
    switch (c.len) {
    case LEN_L:
      put_one(f, one_fmt, c.stars, c.nstars, va_arg(*ap, long));
      break;
    case LEN_LL:
      put_one(f, one_fmt, c.stars, c.nstars, va_arg(*ap, long long));
      break;
    case LEN_J:
      put_one(f, one_fmt, c.stars, c.nstars, va_arg(*ap, intmax_t));
      break;
    case LEN_Z:
      put_one(f, one_fmt, c.stars, c.nstars, va_arg(*ap, ssize_t));
      break;
    case LEN_T:
      put_one(f, one_fmt, c.stars, c.nstars, va_arg(*ap, ptrdiff_t));
      break;
    default:
      put_one(f, one_fmt, c.stars, c.nstars, va_arg(*ap, int));
      break;
    }
    break;
  case 'o':
  case 'u':
  case 'x':
  case 'X':
    switch (c.len) {
    case LEN_L:
      put_one(f, one_fmt, c.stars, c.nstars, va_arg(*ap, unsigned long));
      break;
    case LEN_LL:
      put_one(f, one_fmt, c.stars, c.nstars, va_arg(*ap, unsigned long long));
      break;
    case LEN_J:
      put_one(f, one_fmt, c.stars, c.nstars, va_arg(*ap, uintmax_t));
      break;
    case LEN_Z:
      put_one(f, one_fmt, c.stars, c.nstars, va_arg(*ap, size_t));
      break;
    case LEN_T:
      put_one(f, one_fmt, c.stars, c.nstars, va_arg(*ap, ptrdiff_t));
      break;
    default:
      put_one(f, one_fmt, c.stars, c.nstars, va_arg(*ap, unsigned));
      break;
    }
    break;
  case 'e':
  case 'E':
  case 'f':
  case 'F':
  case 'g':
  case 'G':
  case 'a':
  case 'A':
    if (c.len == LEN_BIG_L)
      put_one(f, one_fmt, c.stars, c.nstars, va_arg(*ap, long double));
    else
      put_one(f, one_fmt, c.stars, c.nstars, va_arg(*ap, double));
    break;
  case 'c': {
    // A wide character is shown as one blank: it is no text of ours.
    const char ch = c.len == LEN_L ? (static_cast<void>(va_arg(*ap, wint_t)), ' ') : static_cast<char>(va_arg(*ap, int));
    put_text(f, &ch, 1, c.left, c.width);
    break;
  }
  case 's':
    if (c.len == LEN_L) {
      // Wide text is not written by this system; its place stays empty.
      static_cast<void>(va_arg(*ap, const wchar_t *));
      put_text(f, "", 0, c.left, c.width);
    } else {
      const char *text = va_arg(*ap, const char *);
      if (text == nullptr)
        text = "(null)";
      put_text(f, text, c.precision >= 0 ? strnlen(text, static_cast<size_t>(c.precision)) : strlen(text), c.left, c.width);
    }
    break;
  case 'p':
    put_one(f, one_fmt, c.stars, c.nstars, va_arg(*ap, void *));
    break;
  case 'n':
    // Nothing is counted: the message is not written where it points.
    static_cast<void>(va_arg(*ap, void *));
    break;
  default:
    // No conversion the format checks know: shown as written.
    fputs(one_fmt, f);
    break;
  }
}

void put_conversions(FILE *f, const char *fmt, va_list *ap)
{
  const char *p = fmt;
  while (*p != '\0') {
    const char *pct = strchr(p, '%');
    if (pct == nullptr) {
      fputs(p, f);
      return;
    }
    fwrite(p, 1, static_cast<size_t>(pct - p), f);
    const char *q = pct + 1;
    if (*q == '%') {
      putc('%', f);
      p = q + 1;
      continue;
    }
    conversion_t c;
    q = read_conversion(q, ap, &c);
    if (*q == '\0') {
      fputs(pct, f);
      return;
    }
    const char conv = *q;
    // The conversion alone, as its own format.
    char one_fmt[64];
    const size_t one_len = static_cast<size_t>(q + 1 - pct);
    if (one_len >= sizeof one_fmt) {
      fwrite(pct, 1, one_len, f);
      p = q + 1;
      continue;
    }
    memcpy(one_fmt, pct, one_len);
    one_fmt[one_len] = '\0';
    p = q + 1;
    put_argument(f, conv, one_fmt, c, ap);
  }
}

// Writes the message as printf would, conversion by conversion, with no
// memory of its own: it also serves the report of a failed allocation.
void put_message(FILE *f, const char *fmt, va_list ap)
{
  va_list args;
  va_copy(args, ap);
  put_conversions(f, fmt, &args);
  va_end(args);
}

// The banner and the message on the terminal stream, flushed, and the same
// again in the log while logging. The log is flushed at once too: a fatal
// signal ends the process with _exit, which would drop a buffered tail.
void emit(FILE *out, const char *fmt, va_list ap)
{
  const int saved = errno;
  make_time_stamp();
  va_list copy;
  va_copy(copy, ap);
  fputs(Time_str, out);
  put_message(out, fmt, ap);
  fflush(out);
  if (logging()) {
    FILE *lf = logging_fp();
    fputs(Time_str, lf);
    put_message(lf, fmt, copy);
    fflush(lf);
  }
  va_end(copy);
  errno = saved;
}

// A set-id program opens a file its user named with that user's rights,
// never with the rights the set-id bit lends it; NULL (errno set) when it
// cannot.
FILE *open_as_real_user(const char *name, const char *mode)
{
  const uid_t ruid = getuid(), euid = geteuid();
  const gid_t rgid = getgid(), egid = getegid();
  if (ruid == euid && rgid == egid)
    return fopen(name, mode);
  if (setegid(rgid) != 0 || seteuid(ruid) != 0) {
    const int e = errno;
    if (seteuid(euid) != 0 || setegid(egid) != 0)
      abort();
    errno = e;
    return nullptr;
  }
  FILE *fp = fopen(name, mode);
  const int e = errno;
  // The saved set-ids make the way back always open; a process that could
  // not take it would go on with rights nobody chose for it.
  if (seteuid(euid) != 0 || setegid(egid) != 0)
    abort();
  errno = e;
  return fp;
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

void qn_vdprintf(const char *fmt, va_list ap)
{
  if (debugging)
    emit(stdout, fmt, ap);
}

void cprintf(const char *fmt, ...)
{
  const int saved = errno;
  va_list ap;
  va_start(ap, fmt);
  put_message(stdout, fmt, ap);
  va_end(ap);
  fflush(stdout);
  errno = saved;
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
  FILE *fp = (n >= 0 && static_cast<size_t>(n) < sizeof Log_filename) ? open_as_real_user(Log_filename, "w") : nullptr;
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
