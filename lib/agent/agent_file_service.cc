/*
 * Carries out file and command requests that a GUI sends over a socket, on the host where this
 * code runs. handle_qn_layer finds the handler for a request code; the handler reads its
 * arguments, puts any path or command to the policy through allowed(), acts in local mode and
 * sends back the result. An opened file stays in a table between requests, and the GUI knows it by
 * its slot index. Contents travel in both directions as length-prefixed chunks through one shared
 * buffer, ended by a length of 0. Both sides must send and read the same sequence of values, so
 * arguments are read in full even for a request that is then refused.
 */
#include "agent_file_service.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "client_server.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_time.h"

namespace {

// Slot 0 is never handed out, because do_open_file sends index 0 to say that the open failed. The
// usable slots are 1 to QN_MAX_OPEN_FILES - 1, and a null pointer marks a free one.
FILE *Open_files[QN_MAX_OPEN_FILES];
// The connection that opened each slot.
int Slot_owner[QN_MAX_OPEN_FILES];
// Used for sending and receiving alike and exposed by qn_xfer_buffer, so its contents last only
// until the next chunk and two transfers must not overlap.
char Xfer_buffer[QN_XFER_CHUNK];

// The slot of an index received from the GUI, or nullptr when the index is
// outside the table or its slot is empty.
FILE **slot_of(int32_t index)
{
  // The range has to be tested before the array is read, since the index comes from the other side
  // of the connection.
  if (index < 1 || index >= QN_MAX_OPEN_FILES || Open_files[index] == nullptr)
    return nullptr;
  return &Open_files[index];
}

// Does nothing for an index out of range or an empty slot, so releasing twice is harmless.
void release_slot(int32_t index)
{
  if (index >= 1 && index < QN_MAX_OPEN_FILES && Open_files[index] != nullptr) {
    qn_fclose(Open_files[index], QN_MODE_LOCAL);
    Open_files[index] = nullptr;
  }
}

int send_number(int sock, int32_t value)
{
  return qn_send_num(sock, NUMERIC_RESPONSE, value);
}

int recv_number(int sock, int32_t *value)
{
  info_type_t nature;
  return qn_recv_num(sock, &nature, value);
}

// Owned texts received from the GUI.
struct texts_t {
  char *a = nullptr;
  char *b = nullptr;
  // Frees the texts on every way out of a handler, including the returns hidden in STEP. A text
  // that was never received is still null, which free accepts.
  ~texts_t()
  {
    free(a);
    free(b);
  }
};

// Evaluates expr once and, when it is not 0, logs it and returns it from the enclosing function.
// Anything that must be released has to be released before a STEP or belong to an object with a
// destructor. __LINE__ expands where the macro is used, so the log points at the failing step, and
// the do/while makes it one statement that can stand under a for without braces.
#define STEP(where, step, expr)                   \
  do {                                            \
    int ret_ = (expr);                            \
    if (ret_ != 0) {                              \
      qn_check_ret(where, __LINE__, step, ret_); \
      return ret_;                                \
    }                                             \
  } while (0)

const char Pipe_fn[] = "do_open_pipe_file():";

// While this is null, requests are not confined and act on the text exactly as received.
qn_layer_policy_t Policy = nullptr;

// Whether the request may act, and on what: *use is the text to act on
// (text itself when no policy confines the layer).
bool allowed(int sock, int code, const char *text, bool writes, int mode, std::string *kept, const char **use)
{
  *use = text;
  if (Policy == nullptr)
    return true;
  *kept = text != nullptr ? text : "";
  // The policy gets the request's text in *kept and may change it there; the changed text is what
  // the caller acts on. *use then points into *kept, so the caller's string must outlive the
  // operation and stay untouched until it is done.
  if (!Policy(sock, qn_layer_ask_t{code, text, writes, mode}, kept))
    return false;
  *use = kept->c_str();
  return true;
}

// Whether an fopen mode writes or makes the file.
bool mode_writes(const char *mode)
{
  // A missing mode counts as writing, the stricter answer. "r+" also counts because of its plus
  // sign, while "r" and "rb" do not.
  return mode == nullptr || strpbrk(mode, "wa+") != nullptr;
}

} // namespace

void set_qn_layer_policy(qn_layer_policy_t policy)
{
  Policy = policy;
}

char *qn_xfer_buffer()
{
  return Xfer_buffer;
}

void initialize_io_funcs()
{
  dprintf("initialize_io_funcs():  INFO - Setting MAX_OPEN_FILES to [%d]\n", QN_MAX_OPEN_FILES);
  // The array starts out all null, so a first call closes nothing; a later call closes whatever is
  // still open, whichever connection owns it.
  for (FILE *&fp : Open_files) {
    if (fp != nullptr)
      qn_fclose(fp, QN_MODE_LOCAL);
    fp = nullptr;
  }
}

void close_files_of(int sock)
{
  // release_slot leaves Slot_owner as it was, so an owner means something only while the slot is
  // in use; hence both tests. The system reuses descriptor numbers, so a slot left behind would
  // count as belonging to a later connection with the same number.
  for (int i = 1; i < QN_MAX_OPEN_FILES; i++)
    if (Open_files[i] != nullptr && Slot_owner[i] == sock)
      release_slot(i);
}

int send_file_chunks(int sock, FILE *fp)
{
  // Each round sends a length and then that many bytes. If QN_XFER_CHUNK were 4096, a file of
  // 10000 bytes would go as 4096, 4096 and 1808, followed by the closing 0. A null fp sends just
  // the 0, an empty transfer.
  for (;;) {
    size_t n = fp != nullptr ? qn_fread(Xfer_buffer, 1, sizeof Xfer_buffer, fp, QN_MODE_LOCAL) : 0;
    if (n == 0)
      break;
    int ret = send_number(sock, static_cast<int32_t>(n));
    if (ret == 0)
      ret = qn_send_data(sock, static_cast<int32_t>(n), Xfer_buffer);
    if (ret != 0)
      return ret;
  }
  return send_number(sock, 0);
}

int recv_file_chunks(int sock, FILE *fp, const char *who)
{
  for (;;) {
    int32_t n = 0;
    int ret = recv_number(sock, &n);
    if (ret != 0)
      return ret;
    if (n == 0)
      return 0;
    // The length is the sender's claim and Xfer_buffer holds QN_XFER_CHUNK bytes, so this check
    // must come before the receive. After a refusal the chunk's bytes are still unread, so the
    // exchange cannot go on and the error is returned.
    if (n < 0 || n > QN_XFER_CHUNK) {
      eprintf("%s: ERROR - chunk of %d bytes refused; at most %d\n", who, n, QN_XFER_CHUNK);
      return QN_WRONG_SIZE;
    }
    ret = qn_recv_data(sock, n, Xfer_buffer);
    if (ret != 0)
      return ret;
    // The protocol has no later status: a write error is logged once and
    // the transfer is read to its end, so that the connection stays in step.
    if (fp != nullptr && qn_fwrite(Xfer_buffer, 1, static_cast<size_t>(n), fp, QN_MODE_LOCAL) != static_cast<size_t>(n)) {
      eprintf("%s: ERROR - writing a received block of %d bytes failed: %s\n", who, n, strerror(errno));
      // From here on the loop only drains the connection: later chunks are received and dropped,
      // and the function still returns 0.
      fp = nullptr;
    }
  }
}

int do_open_file(int sock)
{
  const char *fn = "do_open_file";
  texts_t t;
  int32_t open_mode = 0;
  STEP(fn, "qn_recv_null_string path", qn_recv_null_string(sock, &t.a));
  STEP(fn, "qn_recv_null_string mode", qn_recv_null_string(sock, &t.b));
  STEP(fn, "qn_recv_num open mode", recv_number(sock, &open_mode));
  dprintf("%s(): [%s] mode [%s]\n", fn, t.a != nullptr ? t.a : "", t.b != nullptr ? t.b : "");

  std::string kept;
  const char *path = nullptr;
  FILE *fp = nullptr;
  // The open uses path, which the policy may have changed, and not t.a.
  if (t.a != nullptr && t.b != nullptr && allowed(sock, FOPEN_FILE, t.a, mode_writes(t.b), 0, &kept, &path))
    fp = qn_fopen(path, t.b, QN_MODE_LOCAL);
  // This number is also the reply: 0 when the open failed or was refused, -1 when no slot was
  // free, otherwise the slot that names the file in later requests.
  int32_t index = 0;
  if (fp != nullptr) {
    for (int i = 1; i < QN_MAX_OPEN_FILES && index == 0; i++)
      if (Open_files[i] == nullptr)
        index = i;
    if (index == 0) {
      eprintf("do_open_file(): ERROR insufficient storage for [%s] file ptr\n", t.a);
      qn_fclose(fp, QN_MODE_LOCAL);
      index = -1;
    } else {
      Open_files[index] = fp;
      Slot_owner[index] = sock;
    }
  }
  STEP(fn, "qn_send_num index", send_number(sock, index));
  // Without a slot the exchange ends with the index; no go number is read. The handler still
  // returns 0, because the failure was reported and the connection is in step.
  if (index <= 0)
    return 0;

  int32_t go = 0;
  STEP(fn, "qn_recv_num go", recv_number(sock, &go));
  // A go of 0 means the file is not wanted after all, so its slot is given back at once.
  if (go == 0) {
    release_slot(index);
    return 0;
  }
  // Open mode 1 is a download: the whole file is sent now. In other modes nothing is sent here and
  // the file waits in its slot for do_close_file to bring the contents.
  if (open_mode == 1) {
    int ret = send_file_chunks(sock, fp);
    // A read copy holds its slot only for the download.
    release_slot(index);
    if (ret != 0) {
      qn_check_ret(fn, __LINE__, "send_file_chunks", ret);
      return ret;
    }
  }
  int32_t ready = 0;
  STEP(fn, "qn_recv_num ready", recv_number(sock, &ready));
  // In mode 1 the slot is already free and ready is read only to stay in step. Otherwise 0 gives
  // the slot back, and any other value keeps the file open after this request.
  if (open_mode != 1 && ready == 0)
    release_slot(index);
  return 0;
}

int do_close_file(int sock)
{
  const char *fn = "do_close_file";
  int32_t index = 0;
  int32_t open_mode = 0;
  STEP(fn, "qn_recv_num index", recv_number(sock, &index));
  FILE **slot = slot_of(index);
  // A bad index does not end the request. The open mode and the chunks that follow it are still
  // read, with no file to write them to, and only then is the status of -1 sent.
  if (slot == nullptr)
    eprintf("do_close_file(): ERROR Invalid index (%d); valid rannge [1..%d]\n", index, QN_MAX_OPEN_FILES - 1);
  dprintf("do_close_file():  Releasing file array index: [%d]\n", index);
  STEP(fn, "qn_recv_num open mode", recv_number(sock, &open_mode));
  STEP(fn, "recv_file_chunks", recv_file_chunks(sock, slot != nullptr ? *slot : nullptr, fn));

  int32_t status = -1;
  if (slot != nullptr) {
    // The slot is emptied whatever qn_fclose returns, since the stream must not be used or closed
    // again; the GUI learns the outcome from the status.
    status = qn_fclose(*slot, QN_MODE_LOCAL);
    *slot = nullptr;
    dprintf("do_close_file():  Releasing file array index: [%d] - DONE\n", index);
  }
  STEP(fn, "qn_send_num status", send_number(sock, status));
  return 0;
}

// Runs the command to its end and collects its output in a new temporary file, which the caller
// must remove. An empty path on return means there is no file. If only the command fails to start,
// path still names an empty file, so do_open_pipe_file sends an empty transfer and not an error.
void pipe_cmd_file(const char *cmd, char *path, size_t size)
{
  const char *fn = "pipe_cmd_file";
  path[0] = '\0';
  char *name = qn_tempnam(getenv("QUARN_TMP"), "PIPE", QN_MODE_LOCAL);
  if (name == nullptr) {
    eprintf("%s(): ERROR - Failure creating temp file.\n", fn);
    return;
  }
  FILE *out = qn_fopen(name, "w", QN_MODE_LOCAL);
  if (out == nullptr) {
    eprintf("%s(): ERROR - Failure opening tmp pipe file [%s] for write.\n", fn, name);
    free(name);
    return;
  }
  // Set only after the file was opened for writing, so that a non-empty path stands for a file
  // that was really made.
  snprintf(path, size, "%s", name);
  free(name);
  FILE *in = cmd != nullptr ? qn_popen(cmd, "r", QN_MODE_LOCAL) : nullptr;
  if (in == nullptr) {
    eprintf("%s():  ERROR - popen() for pipe cmd (%s) FAILED\n", fn, cmd != nullptr ? cmd : "(null)");
  } else {
    // A line longer than 2047 characters arrives in several pieces. fputs adds no newline, so the
    // pieces join up again in the file.
    char line[2048];
    while (qn_fgets(line, sizeof line, in, QN_MODE_LOCAL) != nullptr)
      fputs(line, out);
    qn_pclose(in, QN_MODE_LOCAL);
  }
  qn_fclose(out, QN_MODE_LOCAL);
}

int do_open_pipe_file(int sock)
{
  texts_t t;
  int32_t open_mode = 0;
  STEP(Pipe_fn, "qn_recv_null_string command", qn_recv_null_string(sock, &t.a));
  STEP(Pipe_fn, "qn_recv_null_string mode", qn_recv_null_string(sock, &t.b));
  STEP(Pipe_fn, "qn_recv_num open mode", recv_number(sock, &open_mode));

  std::string kept;
  const char *cmd = nullptr;
  // The first reply is 1 when the output is ready, -1 when the request was refused or no temporary
  // file could be made, and -2 when the file could not be opened again for reading.
  if (!allowed(sock, POPEN_FILE, t.a, false, 0, &kept, &cmd)) {
    STEP(Pipe_fn, "qn_send_num status", send_number(sock, -1));
    return 0;
  }
  char path[4096];
  pipe_cmd_file(cmd, path, sizeof path);
  if (path[0] == '\0') {
    eprintf("%s ERROR - zero length pipe file name\n", Pipe_fn);
    STEP(Pipe_fn, "qn_send_num status", send_number(sock, -1));
    return 0;
  }
  FILE *fp = qn_fopen(path, "r", QN_MODE_LOCAL);
  if (fp == nullptr) {
    eprintf("%s ERROR - fopen() for pipe file (%s) FAILED\n", Pipe_fn, path);
    // Gathered only for the log; the reply is -2 whether or not the stat succeeds.
    struct qn_stat st;
    if (qn_stat(path, &st, QN_MODE_LOCAL) != 0) {
      eprintf("%s ERROR qn_stat failed for pipe file [%s]\n", Pipe_fn, path);
    } else {
      eprintf("%s ERROR for (%s) file: %s mode: %s stat info inode: %x uid: %x gid: %x size: %d\n", Pipe_fn,
              "QN_MODE_LOCAL", path, "r", static_cast<unsigned>(st.st_ino), static_cast<unsigned>(st.st_uid),
              static_cast<unsigned>(st.st_gid), st.st_size);
      char a[64], m[64], c[64];
      // Each text is copied before the next qn_timestring call, so the message is right even if
      // the calls share one buffer.
      snprintf(a, sizeof a, "%s", qn_timestring(st.qn_st_atime));
      snprintf(m, sizeof m, "%s", qn_timestring(st.qn_st_mtime));
      snprintf(c, sizeof c, "%s", qn_timestring(st.qn_st_ctime));
      eprintf("\t access: %s modified: %s chng: %s\n", a, m, c);
    }
    qn_remove(path, QN_MODE_LOCAL);
    STEP(Pipe_fn, "qn_send_num status", send_number(sock, -2));
    return 0;
  }

  // The output file goes whatever happens to the exchange.
  int32_t go = 0;
  // STEP is not used from here on, because its return would skip closing and removing the output
  // file. ret and step carry the first failure and its name past the cleanup to the log below.
  int ret = send_number(sock, 1);
  const char *step = "qn_send_num status";
  if (ret == 0) {
    ret = recv_number(sock, &go);
    step = "qn_recv_num go";
  }
  // A go of 0 is logged but leaves ret at 0: no contents are sent, and the connection remains
  // usable for the next request.
  if (ret == 0 && go == 0) {
    eprintf("%s ERROR bad do_open_pipe_file() intermediate status; file [%s]\n", Pipe_fn, path);
  } else if (ret == 0) {
    ret = send_file_chunks(sock, fp);
    step = "send_file_chunks";
  }
  qn_fclose(fp, QN_MODE_LOCAL);
  qn_remove(path, QN_MODE_LOCAL);
  if (ret != 0) {
    qn_check_ret(Pipe_fn, __LINE__, step, ret);
    return ret;
  }
  return 0;
}

int do_tempnam_req(int sock)
{
  const char *fn = "do_tempnam_req";
  texts_t t;
  STEP(fn, "qn_recv_null_string directory", qn_recv_null_string(sock, &t.a));
  STEP(fn, "qn_recv_null_string prefix", qn_recv_null_string(sock, &t.b));
  std::string kept;
  const char *dir = nullptr;
  char *name = allowed(sock, TEMPNAM_REQ, t.a, false, 0, &kept, &dir) ? qn_tempnam(dir, t.b, QN_MODE_LOCAL) : nullptr;
  int ret = qn_send_null_string(sock, name);
  // Freed before STEP looks at ret, since a failed send returns from there. When no name was made,
  // a null string is what the GUI receives.
  free(name);
  STEP(fn, "qn_send_null_string name", ret);
  return 0;
}

int do_remove_req(int sock)
{
  const char *fn = "do_remove_req";
  texts_t t;
  STEP(fn, "qn_recv_null_string path", qn_recv_null_string(sock, &t.a));
  std::string kept;
  const char *path = nullptr;
  const int result = allowed(sock, REMOVE_REQ, t.a, true, 0, &kept, &path) ? qn_remove(path, QN_MODE_LOCAL) : -1;
  STEP(fn, "qn_send_num result", send_number(sock, result));
  return 0;
}

int do_chmod_req(int sock)
{
  const char *fn = "do_chmod_req";
  texts_t t;
  int32_t mode = 0;
  STEP(fn, "qn_recv_null_string path", qn_recv_null_string(sock, &t.a));
  STEP(fn, "qn_recv_num mode", recv_number(sock, &mode));
  std::string kept;
  const char *path = nullptr;
  // The only request that passes a mode to the policy, so that it can judge the permission bits as
  // well as the path.
  int result = t.a != nullptr && allowed(sock, CHMOD_REQ, t.a, true, mode, &kept, &path)
                   ? qn_chmod(path, static_cast<mode_t>(mode), QN_MODE_LOCAL)
                   : -1;
  STEP(fn, "qn_send_num result", send_number(sock, result));
  return 0;
}

int do_system_req(int sock)
{
  const char *fn = "do_system_req";
  texts_t t;
  STEP(fn, "qn_recv_null_string command", qn_recv_null_string(sock, &t.a));
  std::string kept;
  const char *cmd = nullptr;
  // The raw wait status travels; the caller decodes it.
  const int status = allowed(sock, SYSTEM_REQ, t.a, false, 0, &kept, &cmd) ? qn_system(cmd, QN_MODE_LOCAL) : -1;
  // A refused command is answered with -1. With the usual Unix encoding, a command that exits with
  // 3 sends 768, which is 3 shifted left by 8 bits.
  STEP(fn, "qn_send_num status", send_number(sock, status));
  return 0;
}

int do_stat_req(int sock)
{
  const char *fn = "do_stat_req";
  texts_t t;
  STEP(fn, "qn_recv_null_string path", qn_recv_null_string(sock, &t.a));
  dprintf("%s(): [%s]\n", fn, t.a != nullptr ? t.a : "");
  struct qn_stat st;
  // Cleared first, so that a refused request sends zeros and not whatever was on the stack.
  memset(&st, 0, sizeof st);
  std::string kept;
  const char *path = nullptr;
  int result = t.a != nullptr && allowed(sock, STAT_REQ, t.a, false, 0, &kept, &path) ? qn_stat(path, &st, QN_MODE_LOCAL)
                                                                                       : -1;
  // Any failure is sent as -1, and the fields are cleared again in case the failed call had filled
  // some of them.
  if (result != 0) {
    result = -1;
    memset(&st, 0, sizeof st);
  }
  // The order of these twelve numbers is the protocol. All of them are sent even after a failure,
  // so the reply has the same length either way.
  const int32_t fields[] = {
    result,
    st.st_dev,
    st.st_ino,
    static_cast<int32_t>(st.st_mode),
    st.st_nlink,
    st.st_uid,
    st.st_gid,
    st.st_rdev,
    st.st_size,
    static_cast<int32_t>(st.qn_st_atime),
    static_cast<int32_t>(st.qn_st_mtime),
    static_cast<int32_t>(st.qn_st_ctime),
  };
  for (int32_t v : fields)
    STEP(fn, "qn_send_num field", send_number(sock, v));
  return 0;
}

int do_init_remote_stat_fields(int sock)
{
  const char *fn = "do_init_remote_stat_fields";
  // The values of the mode bits belong to the host's system, so it sends its own for reading the
  // st_mode that do_stat_req returns. They go without names, so their order must not change.
  static const int32_t constants[] = {
    S_ISUID, S_ISGID, S_IRWXU, S_IRUSR, S_IWUSR, S_IXUSR, S_IRWXG, S_IRGRP, S_IWGRP, S_IXGRP, S_IRWXO,
    S_IROTH, S_IWOTH, S_IXOTH, S_IFMT,  S_IFIFO, S_IFCHR, S_IFDIR, S_IFBLK, S_IFREG, S_IFLNK,
  };
  // Catches an added or dropped constant at compile time, but not two that changed places.
  static_assert(sizeof constants / sizeof constants[0] == 21, "the GUI reads exactly 21 numbers");
  for (int32_t v : constants)
    STEP(fn, "qn_send_num constant", send_number(sock, v));
  return 0;
}

namespace {

struct layer_handler_t {
  int code;
  const char *name;  // logged on debug output
  // Returns 0 when the exchange ran to its end, even if the operation itself failed, and an error
  // code when sending or receiving broke off.
  int (*handler)(int sock);
};

// Every request of the remote file layer, on one screen.
const layer_handler_t Layer_handlers[] = {
  {FOPEN_FILE, "FOPEN_FILE", do_open_file},
  {FCLOSE_FILE, "FCLOSE_FILE", do_close_file},
  {TEMPNAM_REQ, "TEMPNAM_REQ", do_tempnam_req},
  {REMOVE_REQ, "REMOVE_REQ", do_remove_req},
  {STAT_REQ, "STAT_REQ", do_stat_req},
  {SYSTEM_REQ, "SYSTEM_REQ", do_system_req},
  {POPEN_FILE, "POPEN_FILE", do_open_pipe_file},
  {INIT_STAT_REQ, "INIT_STAT_REQ", do_init_remote_stat_fields},
  {CHMOD_REQ, "CHMOD_REQ", do_chmod_req},
};

} // namespace

// Returns 0 for a code that is not in the table, with nothing read from the socket, 1 when the
// exchange was completed and 2 when it broke off. A remove that fails sends -1 to the GUI and
// still gives 1 here; after a 2 the two sides may no longer be in step.
int handle_qn_layer(int sock, int code)
{
  // Each file request shows in the debug file, so that what a GUI asks of
  // its host can be told from what it does on its own.
  for (const layer_handler_t &h : Layer_handlers)
    if (h.code == code) {
      dprintf("(Kid) handle_request():  %s\n", h.name);
      return h.handler(sock) == 0 ? 1 : 2;
    }
  return 0;
}
