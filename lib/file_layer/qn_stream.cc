// Streams and commands of the qn file layer. Local mode is served here;
// remote mode is refused unless the program installed the remote layer,
// which carries the calls to the GUI's agent and hands the caller a stream
// on a local copy of the agent's file.
#include "qn_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_layer_wire.h"
#include "qn_time.h"
#include "sock_transfer.h"

namespace {

const char *mode_word(int flag)
{
  return flag == QN_MODE_REMOTE ? "QN_MODE_REMOTE" : "QN_MODE_LOCAL";
}

// Debug diagnostics after a failed open: what the file system says of the
// path. The status is asked for in every case, so that a refused status call
// shows on the error output even while debugging is off. fail_line is shown
// when there is no status and the mode reads or appends; ok_fmt takes the
// mode word, path, mode, inode, owner, group and size.
void stat_diagnostics(const char *path, const char *mode, int flag, const std::string &fail_line, const char *ok_fmt)
{
  struct qn_stat st;
  if (qn_stat(path, &st, flag) != 0) {
    if (mode != nullptr && (mode[0] == 'a' || mode[0] == 'r')) {
      // The line's end comes from the format: a value's would show as a blank.
      const size_t n = fail_line.size() - (!fail_line.empty() && fail_line.back() == '\n' ? 1 : 0);
      dprintf("%.*s\n", static_cast<int>(n), fail_line.c_str());
    }
    return;
  }
  dprintf(ok_fmt, mode_word(flag), path, mode != nullptr ? mode : "", static_cast<unsigned>(st.st_ino),
          static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid), static_cast<int>(st.st_size));
  // qn_timestring answers in one static buffer.
  std::string a = qn_timestring(st.qn_st_atime);
  std::string m = qn_timestring(st.qn_st_mtime);
  std::string c = qn_timestring(st.qn_st_ctime);
  dprintf("\t access: %s modified: %s chng: %s\n", a.c_str(), m.c_str(), c.c_str());
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
  char buf[8192];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

void fopen_diagnostics(const char *path, const char *mode, int flag)
{
  stat_diagnostics(path, mode, flag, format("qn_fopen(): ERROR qn_stat failed for %s (%s)\n", path, mode_word(flag)),
                   "qn_fopen: ERROR for (%s) file: %s mode: %s stat info inode: %x uid: %x gid: %x size: %d\n");
}

void popen_diagnostics(const char *command, const char *mode)
{
  stat_diagnostics(command, mode, QN_MODE_LOCAL,
                   format("qn_popen(): ERROR qn_stat failed for [%s]; mode: QN_MODE_LOCAL\n", command),
                   "qn_popen: ERROR for (%s) local file: %s mode: %s stat info inode: %x uid: %x gid: %x size: %d\n");
}

// The stream calls refuse on the debug output only.
void refuse(const char *fn)
{
  dprintf("%s: Invalid remote call\n", fn);
}

const char Unit_name[] = "qn_stream.cc";
const int32_t Chunk_size = 1048576;

// Every chunk the stream calls move passes through this one buffer.
char Xfer_buffer[Chunk_size];

// One stream opened in remote mode: the agent's index of its open file and
// the local copy the caller reads or writes.
struct qnlayer_file_t {
  int fp;
  FILE *fp_temp;
  char *filename;
  int openmode;
  int binary_mode;
  qnlayer_file_t *next;
  qnlayer_file_t *prev;
};

// Newest entry first.
qnlayer_file_t *File_table = nullptr;

qnlayer_file_t *add_file_entry(int index, int binary_mode)
{
  auto *e = static_cast<qnlayer_file_t *>(qn_calloc(1, sizeof(qnlayer_file_t)));
  e->fp = index;
  e->binary_mode = binary_mode;
  e->next = File_table;
  if (File_table != nullptr)
    File_table->prev = e;
  File_table = e;
  return e;
}

void drop_file_entry(qnlayer_file_t *e)
{
  if (e->prev != nullptr)
    e->prev->next = e->next;
  else
    File_table = e->next;
  if (e->next != nullptr)
    e->next->prev = e->prev;
  free(e->filename);
  free(e);
}

qnlayer_file_t *lookup_file_entry(FILE *fp)
{
  for (qnlayer_file_t *e = File_table; e != nullptr; e = e->next)
    if (e->fp_temp == fp)
      return e;
  return nullptr;
}

qnlayer_file_t *find_file_entry(FILE *fp)
{
  const char *fn = "find_file_entry()";
  if (File_table == nullptr) {
    dprintf("%s: ERROR - File table unexpectedly empty.\n", fn);
    return nullptr;
  }
  qnlayer_file_t *e = lookup_file_entry(fp);
  if (e == nullptr)
    dprintf("%s: ERROR - File table entry not found.\n", fn);
  return e;
}

// A new local copy: made by this process alone and readable by its owner
// only, since it holds a file of the agent's host. NULL when the name is
// taken or cannot be made.
FILE *create_copy(const char *path, const char *mode)
{
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return nullptr;
  FILE *fp = fdopen(fd, mode);
  if (fp == nullptr) {
    close(fd);
    unlink(path);
  }
  return fp;
}

// Receives chunks into out until the end number. A failed write is noted and
// the rest is still read, so that the exchange ends in step with the agent.
int recv_chunks(int sock, FILE *out, const char *fn, bool *write_failed)
{
  for (;;) {
    int32_t n = 0;
    QN_LAYER_STEP(fn, qnlayer::recv_number(sock, &n));
    if (n == 0)
      return 0;
    if (n < 0 || n > Chunk_size) {
      eprintf("%s: ERROR - chunk of %d bytes refused; at most %d\n", fn, n, Chunk_size);
      QN_LAYER_STEP(fn, QN_WRONG_SIZE);
    }
    QN_LAYER_STEP(fn, qn_recv_data(sock, n, Xfer_buffer));
    if (fwrite(Xfer_buffer, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n))
      *write_failed = true;
  }
}

// Sends the rest of in (nothing when in is NULL) in chunks, then the end number.
int send_chunks(int sock, FILE *in, const char *fn)
{
  for (;;) {
    size_t n = in != nullptr ? fread(Xfer_buffer, 1, sizeof Xfer_buffer, in) : 0;
    if (n == 0)
      break;
    QN_LAYER_STEP(fn, qnlayer::send_number(sock, static_cast<int32_t>(n)));
    QN_LAYER_STEP(fn, qn_send_data(sock, static_cast<int32_t>(n), Xfer_buffer));
  }
  QN_LAYER_STEP(fn, qnlayer::send_number(sock, 0));
  return 0;
}

// The request and the agent's index of the opened file.
int open_request(int sock, const char *filename, const char *type, int32_t open_mode, int32_t *index)
{
  const char *fn = "qn_fopen";
  QN_LAYER_STEP(fn, qnlayer::send_header(sock, FOPEN_FILE));
  QN_LAYER_STEP(fn, qn_send_null_string(sock, filename));
  QN_LAYER_STEP(fn, qn_send_null_string(sock, type));
  QN_LAYER_STEP(fn, qnlayer::send_number(sock, open_mode));
  QN_LAYER_STEP(fn, qnlayer::recv_number(sock, index));
  return 0;
}

// Tells the agent that this side could not go on, which frees its file.
void give_up(int sock, const char *fn)
{
  if (QN_LAYER_CHECK(fn, qnlayer::send_number(sock, 0)) == 0)
    QN_LAYER_CHECK(fn, flush_send_buffer());
}

FILE *remote_fopen(const char *filename, const char *type)
{
  const char *fn = "qn_fopen()";
  if (type == nullptr || type[0] == '\0') {
    dprintf("%s: ERROR - Unspecified mode.\n", fn);
    return nullptr;
  }
  if (strcmp(type, "r+") == 0) {
    dprintf("%s: ERROR - Don't know how to handle mode [%s].\n", fn, type);
    return nullptr;
  }
  int binary = type[1] == 'b' ? 1 : 0;
  int32_t open_mode;
  if (type[0] == 'a' || type[0] == 'w') {
    open_mode = 2;
  } else if (type[0] == 'r') {
    open_mode = 1;
  } else {
    eprintf("%s: ERROR - Unrecognized open mode.\n", fn);
    return nullptr;
  }
  const char *shown = filename != nullptr ? filename : "(null)";

  qnlayer::MonitorHold hold;
  if (!hold.held())
    return nullptr;
  const int sock = kid_sock();
  int32_t index = 0;
  if (open_request(sock, filename, type, open_mode, &index) != 0)
    return nullptr;
  if (index == -1) {
    dprintf("%s: ERROR - remote fopen() successful for %s; Remote file ptr tbl is FULL\n", fn, shown);
    return nullptr;
  }
  if (index <= 0) {
    dprintf("%s: ERROR - remote fopen() failed for %s\n", fn, shown);
    return nullptr;
  }
  dprintf("%s: DBG - remote open success for %s; Index #%d\n", fn, shown, index);

  qnlayer_file_t *e = add_file_entry(index, binary);
  e->filename = qn_tempnam(nullptr, "QNL_", QN_MODE_LOCAL);
  if (e->filename == nullptr) {
    cprintf("%s: ERROR qn_tempname() failed for local filename generation.\n", fn);
    drop_file_entry(e);
    give_up(sock, fn);
    return nullptr;
  }

  if (open_mode == 1) {
    FILE *out = create_copy(e->filename, binary ? "wb" : "w");
    if (out == nullptr) {
      cprintf("%s: ERROR making local copy of remote file (%s)\n", fn, shown);
      cprintf("%s: ERROR - Unable to open local tmp file [%s] for write.\n", fn, e->filename);
      drop_file_entry(e);
      give_up(sock, fn);
      return nullptr;
    }
    bool write_failed = false;
    int ret = QN_LAYER_CHECK("qn_fopen", qnlayer::send_number(sock, 1));
    if (ret == 0)
      ret = recv_chunks(sock, out, "qn_fopen", &write_failed);
    if (fclose(out) != 0)
      write_failed = true;
    if (ret != 0) {
      qn_remove(e->filename, QN_MODE_LOCAL);
      drop_file_entry(e);
      return nullptr;
    }
    if (write_failed) {
      // A short copy would pass for the whole file.
      eprintf("%s: ERROR - Unable to write local tmp file [%s] for remote file [%s]\n", fn, e->filename, shown);
      qn_remove(e->filename, QN_MODE_LOCAL);
      drop_file_entry(e);
      give_up(sock, fn);
      return nullptr;
    }
  } else if (QN_LAYER_CHECK("qn_fopen", qnlayer::send_number(sock, 1)) != 0) {
    drop_file_entry(e);
    return nullptr;
  }

  // A read copy exists by now; a write copy starts empty, so that only what
  // the caller writes travels at close.
  FILE *fp = open_mode == 1 ? fopen(e->filename, type) : create_copy(e->filename, type);
  if (fp == nullptr) {
    dprintf("%s: ERROR Failure opening local file [%s], mode [%s]; remote file [%s].\n", fn, e->filename, type, shown);
    stat_diagnostics(e->filename, type, QN_MODE_LOCAL,
                     format("qn_fopen(): ERROR qn_stat failed for local tmp [%s]; remote file [%s]\n", e->filename,
                            shown),
                     "qn_fopen: ERROR for (%s) file: %s mode: %s stat info inode: %x uid: %x gid: %x size: %d\n");
    if (open_mode == 1)
      qn_remove(e->filename, QN_MODE_LOCAL);
    drop_file_entry(e);
    give_up(sock, fn);
    return nullptr;
  }
  e->fp_temp = fp;
  e->openmode = open_mode;
  int ret = QN_LAYER_CHECK("qn_fopen", qnlayer::send_number(sock, 1));
  if (ret == 0)
    ret = QN_LAYER_CHECK("qn_fopen", flush_send_buffer());
  if (ret != 0) {
    fclose(fp);
    qn_remove(e->filename, QN_MODE_LOCAL);
    drop_file_entry(e);
    return nullptr;
  }
  return fp;
}

// FCLOSE_FILE for a write copy: the copy's bytes (none when it is not
// usable), then the agent's close status.
int upload(int sock, const qnlayer_file_t *e, bool usable, bool *complete, int32_t *status)
{
  const char *fn = "qn_fclose";
  QN_LAYER_STEP(fn, qnlayer::send_header(sock, FCLOSE_FILE));
  QN_LAYER_STEP(fn, qnlayer::send_number(sock, e->fp));
  QN_LAYER_STEP(fn, qnlayer::send_number(sock, e->openmode));
  FILE *in = usable ? fopen(e->filename, e->binary_mode ? "rb" : "r") : nullptr;
  if (usable && in == nullptr)
    dprintf("qn_fclose(): ERROR - Unable to reopen local tmp file [%s] for the upload\n", e->filename);
  int ret = send_chunks(sock, in, fn);
  *complete = in != nullptr && !ferror(in);
  if (in != nullptr)
    fclose(in);
  if (ret != 0)
    return ret;
  QN_LAYER_STEP(fn, qnlayer::recv_number(sock, status));
  return 0;
}

int remote_fclose(FILE *fp)
{
  const char *fn = "qn_fclose():";
  if (fp == nullptr) {
    dprintf("%s ERROR - file ptr is NULL\n", fn);
    return -1;
  }
  qnlayer_file_t *e = find_file_entry(fp);
  if (e == nullptr) {
    dprintf("%s ERROR - Cannot locate associated file table entry\n", fn);
    return -1;
  }
  if (e->openmode == 1) {
    int r = fclose(fp);
    if (r != 0)
      dprintf("%s ERROR in fclose() for [%s]\n", fn, e->filename != nullptr ? e->filename : "NULL");
    qn_remove(e->filename, QN_MODE_LOCAL);
    drop_file_entry(e);
    return r != 0 ? -1 : 0;
  }

  // Nothing is closed while the socket cannot be had: the caller keeps a
  // stream it can close again.
  qnlayer::MonitorHold hold;
  if (!hold.held())
    return -1;
  bool usable = fclose(fp) == 0;
  if (!usable)
    dprintf("%s ERROR in fclose() for [%s]\n", fn, e->filename != nullptr ? e->filename : "NULL");
  bool complete = false;
  int32_t status = -1;
  // A copy that could not be written whole is not sent: the agent gets the
  // end number alone, which still closes its file.
  int ret = upload(kid_sock(), e, usable, &complete, &status);
  qn_remove(e->filename, QN_MODE_LOCAL);
  drop_file_entry(e);
  if (ret != 0 || !complete || status != 0)
    return -1;
  return 0;
}

int popen_request(int sock, const char *command, int32_t *answer)
{
  const char *fn = "qn_popen";
  QN_LAYER_STEP(fn, qnlayer::send_header(sock, POPEN_FILE));
  QN_LAYER_STEP(fn, qn_send_null_string(sock, command));
  QN_LAYER_STEP(fn, qn_send_null_string(sock, "r"));
  QN_LAYER_STEP(fn, qnlayer::send_number(sock, 1));
  QN_LAYER_STEP(fn, qnlayer::recv_number(sock, answer));
  return 0;
}

FILE *remote_popen(const char *command, const char *type)
{
  const char *fn = "qn_popen()";
  if (type == nullptr || type[0] == '\0') {
    eprintf("qn_popen(): ERROR - Unspecified mode\n");
    return nullptr;
  }
  if (strcmp(type, "r") != 0) {
    eprintf("qn_popen(): ERROR - do not know how to handle mode: %s\n", type);
    return nullptr;
  }
  qnlayer::MonitorHold hold;
  if (!hold.held())
    return nullptr;
  const int sock = kid_sock();
  int32_t answer = 0;
  if (popen_request(sock, command, &answer) != 0)
    return nullptr;
  if (answer == -1) {
    dprintf("qn_popen(): ERROR - filename of zero char on other side\n");
    return nullptr;
  }
  if (answer == -2) {
    dprintf("qn_popen(): ERROR - could not open tmp file with pipe output on other side\n");
    return nullptr;
  }

  qnlayer_file_t *e = add_file_entry(0, 0);
  e->filename = qn_tempnam(nullptr, "QNL_", QN_MODE_LOCAL);
  FILE *out = nullptr;
  if (e->filename == nullptr)
    eprintf("%s: Unable to create temporary local filename.\n", fn);
  else if ((out = create_copy(e->filename, "w")) == nullptr)
    eprintf("%s: Unable to open new, local tmp file [%s] for write.\n", fn, e->filename);
  if (out == nullptr) {
    drop_file_entry(e);
    give_up(sock, fn);
    return nullptr;
  }
  bool write_failed = false;
  int ret = QN_LAYER_CHECK("qn_popen", qnlayer::send_number(sock, 1));
  if (ret == 0)
    ret = recv_chunks(sock, out, "qn_popen", &write_failed);
  if (fclose(out) != 0)
    write_failed = true;
  // The agent's part has ended: whatever fails now stays on this side.
  FILE *fp = ret == 0 && !write_failed ? fopen(e->filename, "r") : nullptr;
  if (fp == nullptr) {
    if (ret == 0) {
      dprintf("%s: ERROR - Failure opening local file [%s], mode [r].\n", fn, e->filename);
      stat_diagnostics(e->filename, "r", QN_MODE_LOCAL,
                       format("qn_popen(): ERROR qn_stat failed for local tmp [%s]\n", e->filename),
                       "qn_popen: ERROR for (%s) file: %s mode: %s stat info inode: %x uid: %x gid: %x size: %d\n");
    }
    qn_remove(e->filename, QN_MODE_LOCAL);
    drop_file_entry(e);
    return nullptr;
  }
  e->fp_temp = fp;
  e->openmode = 1;
  return fp;
}

int remote_pclose(FILE *fp)
{
  if (fp == nullptr) {
    dprintf("qn_pclose(): ERROR - QN_MODE_REMOTE file ptr is NULL\n");
    return -1;
  }
  qnlayer_file_t *e = find_file_entry(fp);
  if (e == nullptr) {
    dprintf("qn_pclose(): ERROR - QN_MODE_REMOTE unable to locate fp in file ptr table\n");
    return -1;
  }
  if (fclose(fp) != 0)
    dprintf("qn_pclose(): ERROR - QN_MODE_REMOTE fclose() FAILED for file [%s]\n", e->filename);
  qn_remove(e->filename, QN_MODE_LOCAL);
  drop_file_entry(e);
  return 0;
}

} // namespace

FILE *qn_fopen(const char *filename, const char *type, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    if (qn_remote_layer_installed())
      return remote_fopen(filename, type);
    refuse("qn_fopen");
    if (filename != nullptr)
      fopen_diagnostics(filename, type, QN_MODE_REMOTE);
    return nullptr;
  }
  if (filename == nullptr || type == nullptr)
    return nullptr;
  FILE *fp = fopen(filename, type);
  if (fp == nullptr) {
    // The caller may report why: the diagnostics must not change it.
    const int why = errno;
    dprintf("%s: ERROR Failure opening local file [%s], mode [%s]\n", "qn_fopen()", filename, type);
    fopen_diagnostics(filename, type, QN_MODE_LOCAL);
    errno = why;
  }
  return fp;
}

int qn_fclose(FILE *fp, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    if (qn_remote_layer_installed())
      return remote_fclose(fp);
    refuse("qn_fclose");
    return -1;
  }
  if (fp == nullptr)
    return -1;
  int r = fclose(fp);
  if (r != 0)
    dprintf("qn_fclose():  ERROR in QN_MODE_LOCAL fclose()\n");
  return r;
}

FILE *qn_popen(const char *command, const char *type, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    if (qn_remote_layer_installed())
      return remote_popen(command, type);
    refuse("qn_popen");
    return nullptr;
  }
  if (command == nullptr || type == nullptr)
    return nullptr;
  FILE *fp = popen(command, type);
  if (fp == nullptr) {
    dprintf("qn_popen(): ERROR in popen() for file: %s, type: %s mode: QN_MODE_LOCAL\n", command, type);
    popen_diagnostics(command, type);
  }
  return fp;
}

int qn_pclose(FILE *fp, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    if (qn_remote_layer_installed())
      return remote_pclose(fp);
    refuse("qn_pclose");
    return -1;
  }
  if (fp == nullptr)
    return -1;
  int r = pclose(fp);
  if (r == -1)
    dprintf("qn_pclose(): ERROR - QN_MODE_LOCAL, pclose() failed\n");
  return r;
}

// The remaining stream calls work on the caller's stream in both modes: in
// remote mode it is the local copy. Without the remote layer there is none.

char *qn_fgets(char *line, int maxline, FILE *fp, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE && !qn_remote_layer_installed()) {
    refuse("qn_fgets");
    return nullptr;
  }
  return fgets(line, maxline, fp);
}

int qn_fprintf(int remote_mode_flag, FILE *fp, const char *fmt, ...)
{
  if (remote_mode_flag == QN_MODE_REMOTE && !qn_remote_layer_installed()) {
    refuse("qn_fprintf");
    return 0;
  }
  va_list ap;
  va_start(ap, fmt);
  int r = vfprintf(fp, fmt, ap);
  va_end(ap);
  return r;
}

size_t qn_fread(void *ptr, size_t size, size_t nobj, FILE *fp, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE && !qn_remote_layer_installed()) {
    refuse("qn_fread");
    return 0;
  }
  return fread(ptr, size, nobj, fp);
}

size_t qn_fwrite(const void *ptr, size_t size, size_t nobj, FILE *fp, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE && !qn_remote_layer_installed()) {
    refuse("qn_fwrite");
    return 0;
  }
  return fwrite(ptr, size, nobj, fp);
}

void qn_rewind(FILE *fp, int remote_mode_flag)
{
  if (remote_mode_flag == QN_MODE_REMOTE) {
    if (!qn_remote_layer_installed()) {
      refuse("qn_rewind");
      return;
    }
    // The upload at close sends the copy from its start; a rewound write
    // copy may not be what the caller means to send.
    const qnlayer_file_t *e = lookup_file_entry(fp);
    if (e != nullptr && e->openmode == 2)
      dprintf("qn_rewind(): ERROR - Do not know how to rewind for write.\n");
  }
  rewind(fp);
}
