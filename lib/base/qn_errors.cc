/*
 * Turns result codes into user messages, reports fatal signals, and wraps the C allocator and
 * blank trimming. The error path runs from qn_error_out through qn_error_out_why to
 * qn_error_strings, which gathers rows of err_pair, and then ends the process. The signal path is
 * separate: init_exceptions installs exception_handler, which takes the program name, child pid
 * and cleanup hook from globals, so these must be set before a crash to have any effect. The
 * allocation wrappers exit with QN_EXIT_NO_MEMORY when memory runs out, so callers need no check
 * for that.
 */
#include "qn_errors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

#include "qn_diag.h"
#include "qn_release.h"

// A message is a row with its code, then rows of code 0 that continue it, so row order matters.
// The loops over the table have no length to go by and rely on the -11111 row being last.
const err_pair_t err_pair[] = {
  {800, "A system level error has occurred sending information over a socket."},
  {0, "Please copy some/most/all/any of the above messages and contact your"},
  {0, "local QUARN support team."},
  {801, "A system level error has occurred receiving information over a socket."},
  {0, "Please copy some/most/all/any of the above messages and contact your"},
  {0, "local QUARN support team."},
  {804, "There appears to be nothing on the the socket I'm trying to read,"},
  {0, "despite my best efforts.  This typically indicates that the program"},
  {0, "on the other end has died."},
  {805, "Try as I may, I can't seem to send any data over a socket.  I have"},
  {0, "no idea why this is happening."},
  {807, "I've been asked to RECEIVE zero bytes from a socket?!"},
  {0, "That seems rather silly, don't you think."},
  {806, "I've been asked to SEND zero bytes out on a socket?!"},
  {0, "That seems rather silly, don't you think."},
  {802, "Communications between this program and QUARN server are confused."},
  {0, "The data is not coming across the socket in the order expected!"},
  {803, "Communications between this program and QUARN server are confused."},
  {0, "I did not receive the data size I was anticipating."},
  {900, "The necessary UNIX environment variables do not appear to be set."},
  {0, "Perhaps you are not sourcing the proper startup files.  Contact your QUARN"},
  {0, "administrator for assistance."},
  {1000, "I'm unable to find anything about the hostname you suggested for me to"},
  {0, "find a QUARN server running on.  Are you sure you're set up properly?!"},
  {1001, "The host you are trying to connect to does not appear to be running the"},
  {0, "QUARN server program.  Your connection attempt has been refused."},
  {0, "Check with your local QUARN administrator."},
  {1006, "The host you are trying to connect to does not appear to be running the"},
  {0, "QUARN login manager program.  Your connection attempt has been refused."},
  {0, "Check with your local QUARN administrator."},
  {1003, "Your connection attempt to the database server has been refused."},
  {1002, "There seems to be some internal error with the program as it tries to"},
  {0, "establish a socket connection."},
  {1004, "There seems to be a problem using the defined ports to connect"},
  {0, "to the database server."},
  {0, "Please contact your Quarn administrator."},
  {0, " "},
  {1005, "There seems to be a problem using the defined port to connect"},
  {0, "to the login manager."},
  {0, "Please contact your Quarn administrator."},
  {0, " "},
  {-11111, nullptr},
};

volatile int Child_pid = 0;

namespace {

char Prog_id[64] = "Program not registered!";
const char **Last_strings = nullptr;
// Its address also marks, for qn_error_out_why, a code that has no rows.
char Unknown_line[100];
void (*Fatal_cleanup)() = nullptr;

// Decimal text of a number without stdio (signal context).
const char *num_text(long v, char *buf, size_t size)
{
  // Digits are written backwards from the end of buf, so the result points inside buf and lives
  // only as long as it does.
  char *p = buf + size - 1;
  *p = '\0';
  bool neg = v < 0;
  // Unsigned negation gives the magnitude even of the lowest long, which a signed negation would
  // overflow.
  unsigned long u = neg ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  // The body runs once even for 0, giving "0"; the bound keeps one byte free for the sign.
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0 && p > buf + 1);
  if (neg)
    *--p = '-';
  return p;
}

// The report of a fatal signal. Everything here is async-signal-safe: the
// interrupted code may hold the stdio or malloc locks.
void exception_handler(int sig, siginfo_t *info, void *)
{
  auto put = [](const char *text) { qn_write_text(STDERR_FILENO, text); };
  char nb[32];
  put("\n\nA fatal exception has occurred in ");
  put(Prog_id);
  put("!\n");
  // One read of the volatile, so the test and the kill use the same pid. The getpid() test keeps
  // the process from killing itself before the report is done.
  pid_t child = Child_pid;
  if (child != 0 && child != getpid()) {
    put("Terminating the child process...\n");
    kill(child, SIGKILL);
  }
  put("Quarn " QN_RELEASE "\n\n");
  put("Signal: ");
  put(num_text(sig, nb, sizeof nb));
  put("\tCode: ");
  put(num_text(info ? info->si_code : 0, nb, sizeof nb));
  put("\n\n");
  put("Please contact your Quarn admin with this information\n");
  put("along with a detailed description of what you were doing\n");
  put("when this exception occurred................Thanks.\n\n");
  if (Fatal_cleanup != nullptr)
    Fatal_cleanup();
  // Unlike exit(), _exit() runs no atexit handlers and flushes no stdio buffers, which could wait
  // on a lock the interrupted code holds.
  _exit(QN_EXIT_FATAL);
}

} // namespace

// The returned array ends with a null pointer and stays owned here: the next call frees it, so
// callers must neither free it nor keep it.
const char **qn_error_strings(int code)
{
  free(Last_strings);
  Last_strings = nullptr;
  int first = -1;
  for (int i = 0; err_pair[i].code != -11111; i++) {
    // Code 0 is refused because it would match the first continuation row.
    if (err_pair[i].code == code && code != 0) {
      first = i;
      break;
    }
  }
  if (first < 0) {
    snprintf(Unknown_line, sizeof Unknown_line, "QN_ERROR_STRINGS: Unknown error code: %d\n", code);
    Last_strings = static_cast<const char **>(qn_calloc(2, sizeof(char *)));
    Last_strings[0] = Unknown_line;
    return Last_strings;
  }
  // Counts the row found and its continuations. For 805 the next row has code 0 and the one after
  // has 807, so n ends at 2.
  int n = 1;
  while (err_pair[first + n].code == 0 || err_pair[first + n].code == code)
    n++;
  // The extra zeroed slot is the terminating null pointer.
  Last_strings = static_cast<const char **>(qn_calloc(n + 1, sizeof(char *)));
  for (int i = 0; i < n; i++)
    Last_strings[i] = err_pair[first + i].string;
  return Last_strings;
}

void qn_error_out(int code, const char *text)
{
  qn_error_out_why(code, text, nullptr);
}

void qn_error_out_why(int code, const char *text, const char *why)
{
  eprintf("\n\n--------------------------\a\n%s\n\n", text ? text : "");
  const bool told = why != nullptr && *why != '\0';
  const char **lines = qn_error_strings(code);
  for (int i = 0; lines[i] != nullptr; i++) {
    // Compares addresses, not texts: only the unknown-code line lives in that buffer.
    if (told && lines[i] == Unknown_line)
      continue;
    // A line's own end is written by the format, as a value's shows as a blank.
    const size_t n = strlen(lines[i]);
    const bool ended = n > 0 && lines[i][n - 1] == '\n';
    eprintf(ended ? "%.*s\n\n" : "%.*s\n", static_cast<int>(ended ? n - 1 : n), lines[i]);
  }
  if (told)
    eprintf("%s\n", why);
  // A parent process sees only the low 8 bits of the status: 800 arrives as 32.
  exit(code);
}

void init_exceptions(const char *prog_id)
{
  // Setting the variable, even to an empty value, keeps the default signal actions, which can
  // leave a core dump.
  if (getenv("QUARN_CORE") == nullptr) {
    static const int sigs[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSEGV};
    for (int s : sigs) {
      struct sigaction sa;
      memset(&sa, 0, sizeof sa);
      sa.sa_sigaction = exception_handler;
      sa.sa_flags = SA_SIGINFO;
      sigemptyset(&sa.sa_mask);
      sigaction(s, &sa, nullptr);
    }
  }
  // Names longer than 63 characters are cut.
  snprintf(Prog_id, sizeof Prog_id, "%s", prog_id ? prog_id : "Program not registered!");
}

const char *get_prog_name()
{
  return Prog_id;
}

// There is one slot: a later call replaces the earlier function, and null clears it.
void qn_set_fatal_cleanup(void (*fn)())
{
  Fatal_cleanup = fn;
}

void *qn_malloc(int size)
{
  // Size 0 asks for 1 byte, so a null result can only mean failure; a negative size takes the
  // failure path too.
  void *p = size >= 0 ? malloc(static_cast<size_t>(size) ? static_cast<size_t>(size) : 1) : nullptr;
  if (p == nullptr) {
    eprintf("qn_malloc: Died trying to get %d bytes.\n", size);
    exit(QN_EXIT_NO_MEMORY);
  }
  return p;
}

void *qn_calloc(int count, int size)
{
  void *p = nullptr;
  if (count >= 0 && size >= 0)
    p = calloc(count ? static_cast<size_t>(count) : 1, size ? static_cast<size_t>(size) : 1);
  if (p == nullptr) {
    eprintf("qn_calloc: Died trying to get %d chunks\n", count);
    eprintf("    of %d bytes each.\n", size);
    exit(QN_EXIT_NO_MEMORY);
  }
  return p;
}

void *qn_realloc(void *block, int size)
{
  // A block started here is zeroed, but bytes added when an existing block grows are not.
  if (block == nullptr)
    return qn_calloc(1, size);
  // Asking for at least 1 byte avoids realloc with size 0, which may free the block and return
  // null.
  void *p = size >= 0 ? realloc(block, static_cast<size_t>(size) ? static_cast<size_t>(size) : 1) : nullptr;
  if (p == nullptr) {
    eprintf("qn_realloc: Died trying to get %d bytes.\n", size);
    exit(QN_EXIT_NO_MEMORY);
  }
  return p;
}

// Null gives null back, whereas qn_strdup copies a marker text instead and so never returns null.
char *qn_strdup2(const char *text)
{
  if (text == nullptr)
    return nullptr;
  char *p = strdup(text);
  if (p == nullptr) {
    eprintf("qn_strdup: Unable to get the %d bytes necessary\n", static_cast<int>(strlen(text)));
    eprintf("    for the string '%s'\n", text);
    exit(QN_EXIT_NO_MEMORY);
  }
  return p;
}

char *qn_strdup(const char *text)
{
  return qn_strdup2(text ? text : "QN_STRDUP_WAS_PASSED_A_NULL_STRING!-----?!");
}

// Blanks are the control characters and the space. Bytes above 0x7F are
// letters of other alphabets and stay.
static inline bool is_blank_byte(char c)
{
  return static_cast<unsigned char>(c) <= 0x20;
}

// Cuts trailing blanks in the caller's own buffer, which must be writable, and returns the new
// length: "ab \n" becomes "ab" and gives 2.
int qn_strlen2(char *text)
{
  if (text == nullptr)
    return 0;
  size_t len = strlen(text);
  while (len > 0 && is_blank_byte(text[len - 1]))
    text[--len] = '\0';
  return static_cast<int>(len);
}

int left_justify(char *text)
{
  if (text == nullptr)
    return 0;
  int len = qn_strlen2(text);
  if (len == 0)
    return 0;
  int skip = 0;
  while (skip < len && is_blank_byte(text[skip]))
    skip++;
  // The regions overlap, hence memmove; the + 1 carries the terminator. "  ab " is first cut to
  // length 4, then 3 bytes move down 2 places and 2 is returned. The text still starts at the same
  // address, so the caller's pointer stays good for free().
  if (skip > 0)
    memmove(text, text + skip, static_cast<size_t>(len - skip + 1));
  return len - skip;
}

// A fixed figure; the process's actual descriptor limit is not consulted.
int qn_max_open_files()
{
  return 1024;
}
