#include "qn_remote_files.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include "client_server.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_info_file.h"
#include "qn_layer_wire.h"
#include "qn_tmpdir.h"
#include "sock_transfer.h"

namespace {

// Every block of the copies passes through this one buffer.
char Xfer_buffer[QN_DOWNLOAD_BLOCK];

char *Remote_workdir = nullptr;

struct LocalClose {
  void operator()(FILE *fp) const { qn_fclose(fp, QN_MODE_LOCAL); }
};

// The request, the remote path and the binary flag; then the agent's status.
int open_exchange(int sock, request_type_t code, const char *fn, const char *remote_file, int binary_mode,
                  int32_t *status)
{
  const char *step = "send_request";
  int ret = qnlayer::send_header(sock, code);
  if (ret == 0) {
    step = "qn_send_string remote path";
    ret = qn_send_string(sock, remote_file);
  }
  if (ret == 0) {
    step = "qn_send_num binary flag";
    ret = qnlayer::send_number(sock, binary_mode);
  }
  if (ret == 0) {
    step = "qn_recv_num status";
    ret = qnlayer::recv_number(sock, status);
  }
  if (ret != 0)
    qn_check_ret(fn, __LINE__, step, ret);
  return ret;
}

int send_blocks(int sock, FILE *fp, int block, const char *fn)
{
  size_t n = 0;
  while ((n = qn_fread(Xfer_buffer, 1, static_cast<size_t>(block), fp, QN_MODE_LOCAL)) > 0) {
    dprintf("\t...read [%d] bytes.\n", static_cast<int>(n));
    int ret = qnlayer::send_number(sock, static_cast<int32_t>(n));
    if (ret == 0)
      ret = qn_send_data(sock, static_cast<int32_t>(n), Xfer_buffer);
    if (ret != 0) {
      qn_check_ret(fn, __LINE__, "send block", ret);
      return ret;
    }
  }
  dprintf("\t...read [%d] bytes.\n\n", static_cast<int>(n));
  int ret = qnlayer::send_number(sock, 0);
  if (ret == 0)
    ret = flush_send_buffer();
  if (ret != 0)
    qn_check_ret(fn, __LINE__, "send end", ret);
  return ret;
}

// The local copy being received: a new file beside the destination, which
// takes the destination's place only when it is whole, and is removed
// otherwise.
class IncomingCopy {
 public:
  IncomingCopy(const char *dest, int binary_mode) : dest_(dest)
  {
    std::string d = dest_;
    size_t slash = d.rfind('/');
    std::string dir = slash == std::string::npos ? "." : d.substr(0, slash);
    std::string base = slash == std::string::npos ? d : d.substr(slash + 1);
    const char *mode = binary_mode ? "wbx" : "wx";
    for (int attempt = 0; attempt < 100 && fp_ == nullptr; attempt++) {
      tmp_ = dir + "/." + base + ".qnr" + std::to_string(getpid()) + "_" + std::to_string(attempt);
      fp_ = qn_fopen(tmp_.c_str(), mode, QN_MODE_LOCAL);
      if (fp_ == nullptr && access(tmp_.c_str(), F_OK) != 0)
        break; // not a name clash: the directory refuses it
    }
  }
  ~IncomingCopy()
  {
    if (fp_ != nullptr)
      qn_fclose(fp_, QN_MODE_LOCAL);
    if (!committed_)
      qn_remove(tmp_.c_str(), QN_MODE_LOCAL);
  }
  IncomingCopy(const IncomingCopy &) = delete;
  IncomingCopy &operator=(const IncomingCopy &) = delete;

  bool ok() const { return fp_ != nullptr; }

  // Writes a block in slices of at most one upload block; a failed write
  // spoils the copy.
  void write(const char *bytes, int32_t n)
  {
    for (int32_t at = 0; at < n && !failed_;) {
      size_t slice = static_cast<size_t>(n - at < QN_UPLOAD_BLOCK ? n - at : QN_UPLOAD_BLOCK);
      if (qn_fwrite(bytes + at, 1, slice, fp_, QN_MODE_LOCAL) != slice)
        failed_ = true;
      at += static_cast<int32_t>(slice);
    }
  }

  // Closes the copy and puts it in place: true when the destination now
  // holds it.
  bool commit()
  {
    bool whole = !failed_ && fflush(fp_) == 0;
    whole = qn_fclose(fp_, QN_MODE_LOCAL) == 0 && whole;
    fp_ = nullptr;
    if (!whole)
      return false;
    // A file already there keeps its permission bits, as when it is
    // overwritten in place.
    struct qn_stat st;
    if (qn_stat(dest_, &st, QN_MODE_LOCAL) == 0)
      qn_chmod(tmp_.c_str(), st.st_mode & 07777, QN_MODE_LOCAL);
    if (qn_rename(tmp_.c_str(), dest_, QN_MODE_LOCAL) != 0) {
      eperror(dest_);
      return false;
    }
    committed_ = true;
    return true;
  }

 private:
  const char *dest_;
  std::string tmp_;
  FILE *fp_ = nullptr;
  bool failed_ = false;
  bool committed_ = false;
};

int recv_blocks(int sock, IncomingCopy *copy, const char *fn)
{
  for (;;) {
    int32_t n = 0;
    int ret = qnlayer::recv_number(sock, &n);
    if (ret != 0) {
      qn_check_ret(fn, __LINE__, "qn_recv_num block size", ret);
      return ret;
    }
    if (n == 0)
      return 0;
    if (n < 1 || n > QN_DOWNLOAD_BLOCK) {
      eprintf("%s: ERROR - block of %d bytes refused; at most %d\n", fn, n, QN_DOWNLOAD_BLOCK);
      qn_check_ret(fn, __LINE__, "block size", QN_WRONG_SIZE);
      return QN_WRONG_SIZE;
    }
    ret = qn_recv_data(sock, n, Xfer_buffer);
    if (ret != 0) {
      qn_check_ret(fn, __LINE__, "qn_recv_data block", ret);
      return ret;
    }
    copy->write(Xfer_buffer, n);
  }
}

} // namespace

char *get_remote_workdir()
{
  if (Remote_workdir != nullptr)
    return Remote_workdir;
  // An empty value would name a directory at the top of the file system.
  const char *tmp = getenv("QUARN_TMP");
  if (tmp == nullptr || *tmp == '\0') {
    eprintf("%s: Unable to determine tmp directory.\n", "set_remote_workdir");
    return nullptr;
  }
  std::string dir = std::string(tmp) + "/" + QN_REMOTE_AREA;
  Remote_workdir = qn_strdup(dir.c_str());
  return Remote_workdir;
}

int put_file_remote(const char *local_file, const char *remote_file, int binary_mode)
{
  const char *fn = "put_file_remote";
  struct qn_stat st;
  if (local_file == nullptr || qn_stat(local_file, &st, QN_MODE_LOCAL) != 0) {
    eprintf("%s: Unable to stat file [%s].\n", fn, local_file != nullptr ? local_file : "");
    return 1;
  }
  dprintf("%s: File [%s] st_size = [%d].\n", fn, local_file, st.st_size);
  dprintf("\tOpening file in [%s] mode.\n", binary_mode ? "binary" : "ascii");
  std::unique_ptr<FILE, LocalClose> fp(qn_fopen(local_file, binary_mode ? "rb" : "r", QN_MODE_LOCAL));
  if (fp == nullptr) {
    eprintf("%s: Unable to open file [%s] for read.\n", fn, local_file);
    return 1;
  }

  qnlayer::MonitorHold hold;
  if (!hold.held())
    return 1;
  const int sock = kid_sock();
  int32_t status = 1;
  if (int ret = open_exchange(sock, PUT_FILE_REMOTE, fn, remote_file, binary_mode, &status))
    return ret;
  if (status != 0) {
    eprintf("%s: Failure to open destination file [%s].\n", fn, remote_file != nullptr ? remote_file : "");
    return 1;
  }
  // The size may have changed since; the blocks follow the file to its end.
  int block = st.st_size > 0 && st.st_size < QN_UPLOAD_BLOCK ? st.st_size : QN_UPLOAD_BLOCK;
  dprintf("\tRead block size set to [%d].\n", block);
  if (int ret = send_blocks(sock, fp.get(), block, fn))
    return ret;
  // The agent's copy ends where the reading stopped: a read error must not
  // pass for the whole file.
  if (ferror(fp.get())) {
    eprintf("%s: Unable to read file [%s].\n", fn, local_file);
    return 1;
  }
  return 0;
}

int get_file_remote(const char *local_file, const char *remote_file, int binary_mode)
{
  const char *fn = "get_file_remote";
  if (local_file == nullptr) {
    eprintf("%s: Unable to open file [%s] for write.\n", fn, "");
    return 1;
  }
  IncomingCopy copy(local_file, binary_mode);
  if (!copy.ok()) {
    eprintf("%s: Unable to open file [%s] for write.\n", fn, local_file);
    return 1;
  }
  qnlayer::MonitorHold hold;
  if (!hold.held())
    return 1;
  const int sock = kid_sock();
  int32_t status = 1;
  if (int ret = open_exchange(sock, GET_FILE_REMOTE, fn, remote_file, binary_mode, &status))
    return ret;
  if (status != 0) {
    eprintf("%s: Failure to open source file [%s].\n", fn, remote_file != nullptr ? remote_file : "");
    return 1;
  }
  if (int ret = recv_blocks(sock, &copy, fn))
    return ret;
  if (!copy.commit()) {
    eprintf("%s: Unable to write file [%s].\n", fn, local_file);
    return 1;
  }
  return 0;
}

void set_get_perms(const char *local_file, mode_t remote_mode, const char *func_desc, int readonly)
{
  const int L = QN_MODE_LOCAL;
  const mode_t exec_mask = static_cast<mode_t>(qn_S_IXUSR(L) | qn_S_IXGRP(L) | qn_S_IXOTH(L));
  const mode_t write_mask = static_cast<mode_t>(qn_S_IWUSR(L) | qn_S_IWGRP(L) | qn_S_IWOTH(L));
  const char *who = func_desc != nullptr ? func_desc : "set_get_perms";
  const char *path = local_file != nullptr ? local_file : "";
  auto report = [&](const char *call) {
    eprintf("%s(): %s failure on file [%s]...\n", who, call, path);
    eprintf("\tUnable to apply proper file permissions.\n");
  };
  mode_t exec = qn_convert_mode_all(qn_make_mode_all(remote_mode, QN_MODE_REMOTE), L) & exec_mask;
  struct qn_stat st;
  if (local_file == nullptr || qn_stat(local_file, &st, L) != 0) {
    report("qn_stat");
    return;
  }
  mode_t mode = (st.st_mode & 07777) | exec;
  if (readonly != 0)
    mode &= ~write_mask;
  if (qn_chmod(local_file, mode, L) != 0)
    report("qn_chmod");
}
