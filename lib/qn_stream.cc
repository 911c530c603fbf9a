// Streams and commands of the qn file layer. This build serves local mode
// and refuses remote mode; the GUI's build carries remote calls to its agent.
#include "qn_file.h"

#include <cstdarg>
#include <cstring>

#include "qn_diag.h"
#include <ctime>

namespace {

// The stream calls below don't read this; it is only kept for kid_sock() and is 0 until set.
int Kid_sock = 0;

const char *mode_word(int flag)
{
  // Any flag other than QN_MODE_REMOTE counts as local, as in the calls below.
  return flag == QN_MODE_REMOTE ? "QN_MODE_REMOTE" : "QN_MODE_LOCAL";
}

// Local time in the layer's usual "%Y/%m/%d,%H:%M:%S" form.
void time_text(time_t t, char *buf, size_t size)
{
  struct tm tmv;
  localtime_r(&t, &tmv);
  strftime(buf, size, "%Y/%m/%d,%H:%M:%S", &tmv);
}

// Debug diagnostics after a failed open: what the file system says of the path.
void stat_diagnostics(const char *who, const char *what, const char *path, const char *mode, int flag)
{
  // Without debugging, a failed open costs no extra stat.
  if (!debug())
    return;
  struct qn_stat st;
  if (qn_stat(path, &st, flag) != 0) {
    // A failed stat is reported only for modes starting with 'a' or 'r'; a 'w' mode or a NULL one
    // ends silently.
    if (mode != nullptr && (mode[0] == 'a' || mode[0] == 'r')) {
      // The message is picked by the text of who, so a caller has to pass exactly "qn_popen" to
      // get that wording.
      if (strcmp(who, "qn_popen") == 0)
        dprintf("qn_popen(): ERROR qn_stat failed for [%s]; mode: QN_MODE_LOCAL\n", path);
      else
        dprintf("qn_fopen(): ERROR qn_stat failed for %s (%s)\n", path, mode_word(flag));
    }
    return;
  }
  // The casts give each argument the int width that %x and %d read from a variable argument list.
  dprintf("%s: ERROR for (%s) %s: %s mode: %s stat info inode: %x uid: %x gid: %x size: %d\n", who,
          mode_word(flag), what, path, mode ? mode : "", static_cast<unsigned>(st.st_ino),
          static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid), static_cast<int>(st.st_size));
  // Three buffers, because one dprintf() prints all three times; a text such as
  // "2031/04/09,08:05:07" takes 19 characters and its NUL.
  char a[64], m[64], c[64];
  time_text(st.qn_st_atime, a, sizeof a);
  time_text(st.qn_st_mtime, m, sizeof m);
  time_text(st.qn_st_ctime, c, sizeof c);
  dprintf("\t access: %s modified: %s chng: %s\n", a, m, c);
}

void refuse(const char *fn)
{
  dprintf("%s: Invalid remote call\n", fn);
}

} // namespace

void set_kid_socket(int sock)
{
  Kid_sock = sock;
}

int kid_sock()
{
  return Kid_sock;
}

FILE *qn_fopen(const char *filename, const char *type, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_fopen");
    // Only the name is checked here, since stat_diagnostics() accepts a NULL mode.
    if (filename != nullptr)
      stat_diagnostics("qn_fopen", "file", filename, type, QN_MODE_REMOTE);
    return nullptr;
  }
  if (filename == nullptr || type == nullptr)
    return nullptr;
  FILE *fp = fopen(filename, type);
  if (fp == nullptr) {
    dprintf("%s: ERROR Failure opening local file [%s], mode [%s]\n", "qn_fopen", filename, type);
    stat_diagnostics("qn_fopen", "file", filename, type, QN_MODE_LOCAL);
  }
  return fp;
}

int qn_fclose(FILE *fp, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_fclose");
    return -1;
  }
  if (fp == nullptr)
    return -1;
  // The stream is gone even when fclose() fails, typically on flushing the last data, so the
  // caller must neither use nor close it again.
  int r = fclose(fp);
  if (r != 0)
    dprintf("qn_fclose():  ERROR in QN_MODE_LOCAL fclose()\n");
  return r;
}

FILE *qn_popen(const char *command, const char *type, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_popen");
    return nullptr;
  }
  if (command == nullptr || type == nullptr)
    return nullptr;
  // NULL means that no pipe or process could be made. A command the shell can't find still gives a
  // stream, and shows only as exit status 127 from qn_pclose().
  FILE *fp = popen(command, type);
  if (fp == nullptr) {
    dprintf("qn_popen(): ERROR in popen() for file: %s, type: %s mode: QN_MODE_LOCAL\n", command, type);
    stat_diagnostics("qn_popen", "local file", command, type, QN_MODE_LOCAL);
  }
  return fp;
}

int qn_pclose(FILE *fp, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_pclose");
    return -1;
  }
  if (fp == nullptr)
    return -1;
  // Waits for the command to end and returns its wait status, not its exit code: on Linux exit
  // code 3 comes back as 768. Only -1 is a failure of pclose() itself.
  int r = pclose(fp);
  if (r == -1)
    dprintf("qn_pclose(): ERROR - QN_MODE_LOCAL, pclose() failed\n");
  return r;
}

char *qn_fgets(char *line, int maxline, FILE *fp, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_fgets");
    return nullptr;
  }
  // NULL stands for end of file, a read error or a refused remote call alike.
  return fgets(line, maxline, fp);
}

int qn_fprintf(int remote_mode_flag, FILE *fp, const char *fmt, ...)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_fprintf");
    // 0, not a negative number, so a test for r < 0 doesn't notice the refusal.
    return 0;
  }
  va_list ap;
  // Started only after the refusal, so that every va_start() meets its va_end().
  va_start(ap, fmt);
  int r = vfprintf(fp, fmt, ap);
  va_end(ap);
  return r;
}

size_t qn_fread(void *ptr, size_t size, size_t nobj, FILE *fp, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_fread");
    // Looks the same to the caller as end of file.
    return 0;
  }
  return fread(ptr, size, nobj, fp);
}

size_t qn_fwrite(const void *ptr, size_t size, size_t nobj, FILE *fp, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_fwrite");
    return 0;
  }
  return fwrite(ptr, size, nobj, fp);
}

void qn_rewind(FILE *fp, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    refuse("qn_rewind");
    return;
  }
  // Also clears the stream's error and end-of-file marks.
  rewind(fp);
}
