// Database file transfer requests of a client.
#include "qn_db_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "client_answers.h"
#include "client_server.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_owned.h"
#include "qn_server_conn.h"
#include "replacement_file.h"
#include "sock_transfer.h"

namespace {

const char Module[] = "qn_db_files";

// Both block transfers use this one buffer: memory does not grow with the
// size of a file.
unsigned char Xfer_buffer[QN_XFER_BUFFER_SIZE];

// Closes the upload's source on the early returns too, including those made inside QN_CHECK_STEP.
// A unique_ptr holding NULL does not call it, so a failed open needs no care.
struct file_closer {
  void operator()(FILE *fp) const { qn_fclose(fp, QN_MODE_LOCAL); }
};
using owned_file = std::unique_ptr<FILE, file_closer>;

// A block number of a download: 0 ends the file, 1 to the buffer's size is
// a block.
bool valid_block(int32_t n)
{
  // The upper bound is inclusive: a block of 1048576 bytes fills Xfer_buffer exactly, while
  // 1048577 would run one byte past its end.
  return n >= 0 && n <= QN_XFER_BUFFER_SIZE;
}

} // namespace

// Two answers are read: the one after the name decides whether the text is sent at all, the one
// after the text is the result of storing it.
int qn_put_db_file(const char *filename, const char *buf)
{
  const char *who = "qn_put_db_file";
  int sock = server_socket();
  QN_CHECK_STEP(qn_send_request_code(sock, PUT_DB_FILE), who);
  QN_CHECK_STEP(qn_send_string(sock, filename), who);
  int32_t answer = 0;
  QN_CHECK_STEP(qn_recv_answer(sock, &answer, who), who);
  if (answer != 0)
    return answer;
  QN_CHECK_STEP(qn_send_string(sock, buf), who);
  QN_CHECK_STEP(qn_recv_answer(sock, &answer, who), who);
  return answer;
}

int qn_get_db_file(const char *filename, char **buf)
{
  const char *who = "qn_get_db_file";
  int sock = server_socket();
  QN_CHECK_STEP(qn_send_request_code(sock, GET_DB_FILE), who);
  QN_CHECK_STEP(qn_send_string(sock, filename), who);
  int32_t status = 0;
  QN_CHECK_STEP(qn_recv_answer(sock, &status, who), who);
  if (status != 0)
    return status;
  *buf = nullptr;
  char *text = nullptr;
  // Received into a local, so that *buf stays NULL on a failure; whatever had been allocated by
  // then is freed here.
  int r = qn_recv_string(sock, &text);
  if (r != 0) {
    free(text);
    qn_check_ret(Module, __LINE__, who, r);
    return r;
  }
  *buf = text;
  return 0;
}

// Two numbers come before the data, first the status and then the size. A non-zero status ends the
// exchange, so no size may be read after it.
int qn_get_file(const char *filename, char **buf, int *size)
{
  const char *who = "qn_get_file";
  *buf = nullptr;
  *size = 0;
  int sock = server_socket();
  QN_CHECK_STEP(qn_send_request_code(sock, GET_FILE), who);
  QN_CHECK_STEP(qn_send_string(sock, filename), who);
  int32_t status = 0;
  QN_CHECK_STEP(qn_recv_answer(sock, &status, who), who);
  if (status != 0)
    return status;
  int32_t n = 0;
  QN_CHECK_STEP(qn_recv_answer(sock, &n, who), who);
  // Checked before the allocation, because the number comes from the stream and would otherwise
  // set the size of the buffer directly.
  if (n < 0 || n > QN_MAX_WIRE_STRING) {
    eprintf("%s: unexpected file size... %d\n", who, n);
    qn_check_ret(Module, __LINE__, who, QN_WRONG_SIZE);
    return QN_WRONG_SIZE;
  }
  // An empty file is a success without a data block: *buf stays NULL and *size 0, so callers must
  // test the size before using the buffer.
  if (n == 0)
    return 0;
  // Owned here until the whole block is in; a failed receive then frees it and leaves the
  // out-arguments at NULL and 0.
  qn_owned_text data(static_cast<char *>(qn_malloc(n)));
  QN_CHECK_STEP(qn_recv_data(sock, n, data.get()), who);
  *buf = data.release();
  *size = n;
  return 0;
}

int qnUploadDbFile(const char *apLocalFile, const char *apRemoteFile, int anBinaryMode)
{
  const char *who = "qnUploadDbFile";
  const char *fn = "qnUploadDbFile():";
  struct qn_stat st;
  // The local file is examined and opened before the first byte is sent, so a local failure
  // returns with the connection untouched.
  if (qn_stat(apLocalFile, &st, QN_MODE_LOCAL) != 0) {
    eprintf("%s: Unable to stat file [%s].\n", fn, apLocalFile ? apLocalFile : "");
    return 1;
  }
  dprintf("%s: File [%s] st_size = [%d].\n", fn, apLocalFile, static_cast<int>(st.st_size));
  dprintf("\tOpening file [%s] mode\n", anBinaryMode ? "binary" : "ascii");
  owned_file fp(qn_fopen(apLocalFile, anBinaryMode ? "rb" : "r", QN_MODE_LOCAL));
  if (fp == nullptr) {
    eprintf("%s Unable to open file [%s] for read.\n", fn, apLocalFile);
    return 1;
  }

  int sock = server_socket();
  QN_CHECK_STEP(qn_send_request_code(sock, UPLOAD_DB_FILE), who);
  QN_CHECK_STEP(qn_send_string(sock, apRemoteFile), who);
  // The mode travels with the name, since the server has to open its file before it can answer
  // with a status.
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, anBinaryMode), who);
  int32_t status = 0;
  QN_CHECK_STEP(qn_recv_answer(sock, &status, who), who);
  if (status != 0) {
    eprintf("%s Failure to open destination file [%s]\n", fn, apRemoteFile ? apRemoteFile : "");
    return 1;
  }

  // A size that did not fit the status record reads in whole blocks.
  int block = st.st_size > 0 && st.st_size < QN_UPLOAD_BLOCK_SIZE ? static_cast<int>(st.st_size)
                                                                  : static_cast<int>(QN_UPLOAD_BLOCK_SIZE);
  // A 500 byte file is read in blocks of 500; a size of 0, or of 131072 and more, gives 131072.
  // The size only sets the block: the loop below reads until nothing comes, so a file that has
  // grown since qn_stat is still read to its end.
  dprintf("\tRead block size set to [%d].\n", block);
  for (;;) {
    size_t n = qn_fread(Xfer_buffer, 1, static_cast<size_t>(block), fp.get(), QN_MODE_LOCAL);
    // Both the end of the file and a read error can give 0 here; ferror() tells them apart after
    // the loop.
    if (n == 0)
      break;
    dprintf("\t...read [%d] bytes.\n", static_cast<int>(n));
    // The length goes ahead of its block. It cannot be 0 at this point, which keeps 0 free as the
    // end number. A file of 300000 bytes goes out as 131072, 131072, 37856 and then 0.
    QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, static_cast<int32_t>(n)), who);
    QN_CHECK_STEP(qn_send_data(sock, static_cast<int32_t>(n), Xfer_buffer), who);
  }
  dprintf("\t...read [%d] bytes.\n\n", 0);
  // The end number goes out even after a read error, so the server closes
  // its file and the connection stays in step.
  bool read_failed = ferror(fp.get()) != 0;
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, 0), who);
  // No answer is read after the end number, so buffered output is pushed out here. A result of 0
  // therefore says that the file was sent, not that the server confirmed storing it.
  QN_CHECK_STEP(flush_send_buffer(), who);
  if (read_failed) {
    eprintf("%s Read error on file [%s]; the server holds only its first part\n", fn, apLocalFile);
    return 1;
  }
  return 0;
}

int qnDownloadDbFile(const char *apLocalFilename, const char *apRemoteFilename, int anBinaryMode)
{
  const char *who = "qnDownloadDbFile";
  const char *fn = "qnDownloadDbFile():";
  if (apLocalFilename == nullptr || *apLocalFilename == '\0') {
    eprintf("%s Unable to open file [%s] for write\n", fn, "");
    return 1;
  }
  ReplacementFile file(apLocalFilename, anBinaryMode);
  // Opened before the request goes out, so that a local failure leaves the connection untouched.
  if (!file.open()) {
    eprintf("%s Unable to open file [%s] for write\n", fn, apLocalFilename);
    return 1;
  }

  int sock = server_socket();
  QN_CHECK_STEP(qn_send_request_code(sock, DOWNLOAD_DB_FILE), who);
  QN_CHECK_STEP(qn_send_string(sock, apRemoteFilename), who);
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, anBinaryMode), who);
  int32_t status = 0;
  QN_CHECK_STEP(qn_recv_answer(sock, &status, who), who);
  if (status != 0) {
    eprintf("%s Failure to open server source file [%s]\n", fn, apRemoteFilename ? apRemoteFilename : "");
    return 1;
  }

  int32_t n = 0;
  // The first block number is read ahead of the loop and the next one at the end of each round; an
  // empty file sends 0 at once and skips the loop.
  QN_CHECK_STEP(qn_recv_answer(sock, &n, who), who);
  while (n != 0) {
    // Must come before the receive, which writes n bytes into the fixed buffer. The return leaves
    // the rest of the stream unread.
    if (!valid_block(n)) {
      eprintf("%s Invalid read size [%d]\n", fn, n);
      qn_check_ret(Module, __LINE__, who, 1);
      return 1;
    }
    QN_CHECK_STEP(qn_recv_data(sock, n, Xfer_buffer), who);
    // After a failed write the blocks are still read to the end number, so
    // the connection stays in step.
    for (int done = 0; done < n && file.ok();) {
      // A block of 300000 bytes is written in slices of 131072, 131072 and 37856. A failed write
      // ends the slicing through file.ok().
      int slice = std::min(n - done, static_cast<int>(QN_UPLOAD_BLOCK_SIZE));
      dprintf("\t ... xfer [%d] bytes\n", slice);
      file.write(Xfer_buffer + done, static_cast<size_t>(slice));
      done += slice;
    }
    QN_CHECK_STEP(qn_recv_answer(sock, &n, who), who);
  }
  // Tested only after the end number has been read, so this failure, unlike a broken transfer,
  // leaves the connection in step.
  if (!file.ok()) {
    eprintf("%s Unable to write file [%s]\n", fn, apLocalFilename);
    return 1;
  }
  // The one place where the new file takes over the local name; the returns above leave without
  // reaching it.
  if (!file.commit()) {
    eprintf("%s Unable to write file [%s]\n", fn, apLocalFilename);
    return 1;
  }
  return 0;
}
