// Database file transfer requests of a client.
#include "qn_db_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "client_answers.h"
#include "client_server.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_server_conn.h"
#include "sock_transfer.h"

namespace {

const char Module[] = "qn_db_files";

// Both block transfers use this one buffer: memory does not grow with the
// size of a file.
unsigned char Xfer_buffer[QN_XFER_BUFFER_SIZE];

struct free_deleter {
  void operator()(void *p) const { free(p); }
};

struct file_closer {
  void operator()(FILE *fp) const { qn_fclose(fp, QN_MODE_LOCAL); }
};
using owned_file = std::unique_ptr<FILE, file_closer>;

// The file a download is received into: new, beside its destination, and
// removed unless it was renamed over the destination.
class Incoming {
 public:
  explicit Incoming(const char *destination, int binary)
  {
    // A link at the destination keeps pointing where it did: its target
    // is replaced.
    char *real = realpath(destination, nullptr);
    dest_ = real != nullptr ? real : destination;
    free(real);
    size_t slash = dest_.rfind('/');
    std::string dir = slash == std::string::npos ? "" : dest_.substr(0, slash + 1);
    // Cut so that the temporary name stays within a file name's limit.
    std::string base = (slash == std::string::npos ? dest_ : dest_.substr(slash + 1)).substr(0, 200);
    for (int attempt = 0; attempt < 100 && fp_ == nullptr; attempt++) {
      tmp_ = dir + "." + base + ".qnd" + std::to_string(getpid()) + "_" + std::to_string(attempt);
      fp_.reset(qn_fopen(tmp_.c_str(), binary ? "wbx" : "wx", QN_MODE_LOCAL));
      struct stat taken;
      if (fp_ == nullptr && lstat(tmp_.c_str(), &taken) != 0)
        break; // not a name clash: the directory refuses it
    }
  }
  ~Incoming()
  {
    if (fp_ != nullptr) {
      fp_.reset();
      unlink(tmp_.c_str());
    }
  }
  Incoming(const Incoming &) = delete;
  Incoming &operator=(const Incoming &) = delete;

  bool open() const { return fp_ != nullptr; }
  // Writes a received block in slices; false once any write has failed.
  bool write(const unsigned char *bytes, int n)
  {
    for (int done = 0; done < n && ok_;) {
      int slice = std::min(n - done, static_cast<int>(QN_UPLOAD_BLOCK_SIZE));
      dprintf("\t ... xfer [%d] bytes\n", slice);
      ok_ = qn_fwrite(bytes + done, 1, static_cast<size_t>(slice), fp_.get(), QN_MODE_LOCAL) ==
            static_cast<size_t>(slice);
      done += slice;
    }
    return ok_;
  }
  bool ok() const { return ok_; }
  // Puts the whole file in the destination's place, with the permission
  // bits the destination had.
  bool commit()
  {
    FILE *fp = fp_.release();
    bool ok = ok_ && fflush(fp) == 0;
    ok = fsync(fileno(fp)) == 0 && ok;
    ok = qn_fclose(fp, QN_MODE_LOCAL) == 0 && ok;
    struct stat old;
    if (ok && stat(dest_.c_str(), &old) == 0)
      chmod(tmp_.c_str(), old.st_mode & 07777);
    if (ok && rename(tmp_.c_str(), dest_.c_str()) == 0)
      return true;
    eperror(dest_.c_str());
    unlink(tmp_.c_str());
    return false;
  }

 private:
  std::string dest_;
  std::string tmp_;
  owned_file fp_;
  bool ok_ = true;
};

// A block number of a download: 0 ends the file, 1 to the buffer's size is
// a block.
bool valid_block(int32_t n)
{
  return n >= 0 && n <= QN_XFER_BUFFER_SIZE;
}

} // namespace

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
  int r = qn_recv_string(sock, &text);
  if (r != 0) {
    free(text);
    qn_check_ret(Module, __LINE__, who, r);
    return r;
  }
  *buf = text;
  return 0;
}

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
  if (n < 0 || n > QN_MAX_WIRE_STRING) {
    eprintf("%s: unexpected file size... %d\n", who, n);
    qn_check_ret(Module, __LINE__, who, QN_WRONG_SIZE);
    return QN_WRONG_SIZE;
  }
  if (n == 0)
    return 0;
  std::unique_ptr<char, free_deleter> data(static_cast<char *>(qn_malloc(n)));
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
  dprintf("\tRead block size set to [%d].\n", block);
  for (;;) {
    size_t n = qn_fread(Xfer_buffer, 1, static_cast<size_t>(block), fp.get(), QN_MODE_LOCAL);
    if (n == 0)
      break;
    dprintf("\t...read [%d] bytes.\n", static_cast<int>(n));
    QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, static_cast<int32_t>(n)), who);
    QN_CHECK_STEP(qn_send_data(sock, static_cast<int32_t>(n), Xfer_buffer), who);
  }
  dprintf("\t...read [%d] bytes.\n\n", 0);
  // The end number goes out even after a read error, so the server closes
  // its file and the connection stays in step.
  bool read_failed = ferror(fp.get()) != 0;
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, 0), who);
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
  Incoming file(apLocalFilename, anBinaryMode);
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
  QN_CHECK_STEP(qn_recv_answer(sock, &n, who), who);
  while (n != 0) {
    if (!valid_block(n)) {
      eprintf("%s Invalid read size [%d]\n", fn, n);
      qn_check_ret(Module, __LINE__, who, 1);
      return 1;
    }
    QN_CHECK_STEP(qn_recv_data(sock, n, Xfer_buffer), who);
    // After a failed write the blocks are still read to the end number, so
    // the connection stays in step.
    file.write(Xfer_buffer, n);
    QN_CHECK_STEP(qn_recv_answer(sock, &n, who), who);
  }
  if (!file.ok()) {
    eprintf("%s Unable to write file [%s]\n", fn, apLocalFilename);
    return 1;
  }
  if (!file.commit()) {
    eprintf("%s Unable to write file [%s]\n", fn, apLocalFilename);
    return 1;
  }
  return 0;
}
