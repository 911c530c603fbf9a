// Files over a version-control daemon connection.
#include "vcs_file_transfer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client_server.h"
#include "command_log.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_owned.h"

namespace {

const char Module[] = "vcs_file_funcs";

std::string message(const char *fmt, const char *a, const char *b = nullptr)
{
  char text[4200];
  if (b == nullptr)
    snprintf(text, sizeof text, fmt, a);
  else
    snprintf(text, sizeof text, fmt, a, b);
  return text;
}

struct file_closer {
  int mode;
  void operator()(FILE *fp) const { qn_fclose(fp, mode); }
};

// A file received whole into memory and written in one go.
int recv_whole(int sock, const char *filename, int is_binary, int32_t size, char **log_err_msg)
{
  qn_owned_text bytes;
  if (size > 0) {
    bytes.reset(static_cast<char *>(qn_malloc(static_cast<size_t>(size))));
    int r = qn_recv_data(sock, size, bytes.get());
    if (r != 0) {
      qn_check_ret(Module, __LINE__, "qn_recv_data, error receiving file", r);
      return r;
    }
  }
  if (qn_file_write(filename, bytes.get(), static_cast<size_t>(size), is_binary, get_client_mode()) != 0) {
    *log_err_msg = qn_strdup(message("File open/write error - %s", filename).c_str());
    return 1;
  }
  return 0;
}

} // namespace

int send_vcs_file(int sock, const char *filename, int is_binary, int send_response)
{
  const int mode = get_client_mode();
  struct qn_stat st;
  int r = qn_stat(filename, &st, mode);
  if (r != 0) {
    append_to_log(message("File stat error - %s", filename).c_str());
    return r;
  }
  if (st.st_size > INT32_MAX) {
    append_to_log(message("File %s error - %s", "size", filename).c_str());
    return 1;
  }
  const int32_t size = static_cast<int32_t>(st.st_size);
  // The file goes out a piece at a time through one buffer. Its first piece
  // is read before anything is sent, so that a file that cannot be read
  // sends nothing; a file that shrinks meanwhile is made up with zero bytes.
  std::unique_ptr<FILE, file_closer> fp;
  std::vector<char> piece;
  size_t first = 0;
  if (size > 0) {
    fp = std::unique_ptr<FILE, file_closer>(qn_fopen(filename, is_binary ? "rb" : "r", mode), file_closer{mode});
    if (fp == nullptr) {
      append_to_log(message("File %s error - %s", "open", filename).c_str());
      return -1;
    }
    piece.resize(static_cast<size_t>(std::min<int32_t>(size, QN_DATA_PIECE)));
    first = qn_fread(piece.data(), 1, piece.size(), fp.get(), mode);
    if (first == 0) {
      eprintf("Unable to read from [%s]\n", filename);
      append_to_log(message("File %s error - %s", "read", filename).c_str());
      return 1;
    }
  }
  if (send_response && (r = qn_send_num(sock, NUMERIC_RESPONSE, 0)) != 0)
    return r;
  r = qn_send_num(sock, NUMERIC_RESPONSE, size);
  if (r == 0 && size > 0) {
    bool first_piece = true;
    r = qn_send_data_pieces(sock, size, [&](int32_t len) -> const char * {
      size_t got = first;
      if (!first_piece)
        got = qn_fread(piece.data(), 1, static_cast<size_t>(len), fp.get(), mode);
      first_piece = false;
      if (got < static_cast<size_t>(len))
        memset(piece.data() + got, 0, static_cast<size_t>(len) - got);
      return piece.data();
    });
  }
  return r;
}

int recv_vcs_file(int sock, const char *filename, int is_binary, char **log_err_msg)
{
  *log_err_msg = nullptr;
  info_type_t nature;
  int32_t size = 0;
  int r = qn_recv_num(sock, &nature, &size);
  if (r != 0) {
    qn_check_ret(Module, __LINE__, "qn_recv_num, error receiving file size", r);
    return r;
  }
  // A peer may not make us reserve more than the largest wire item.
  if (size < 0 || size > QN_MAX_WIRE_STRING) {
    qn_check_ret(Module, __LINE__, "qn_recv_num, file size refused", QN_WRONG_SIZE);
    return QN_WRONG_SIZE;
  }
  const int mode = get_client_mode();
  struct qn_stat st;
  if (size == 0 || qn_stat(filename, &st, mode) == 0)
    return recv_whole(sock, filename, is_binary, size, log_err_msg);
  // A new file is written as its pieces arrive and removed again when the
  // transfer breaks off, so that it is there only when it came whole. The
  // bytes are taken to the end even when the file cannot be written.
  FILE *fp = nullptr;
  bool opened = false, failed = false;
  r = qn_recv_data_pieces(sock, size, [&](const char *bytes, int32_t len) {
    if (!opened) {
      opened = true;
      fp = qn_fopen(filename, is_binary ? "wb" : "w", mode);
      failed = fp == nullptr;
      if (failed)
        eprintf("Unable to open [%s]\n", filename);
    }
    if (!failed && qn_fwrite(bytes, 1, static_cast<size_t>(len), fp, mode) != static_cast<size_t>(len))
      failed = true;
  });
  if (fp != nullptr && qn_fclose(fp, mode) != 0)
    failed = true;
  if (r != 0) {
    if (fp != nullptr)
      qn_remove(filename, mode);
    qn_check_ret(Module, __LINE__, "qn_recv_data, error receiving file", r);
    return r;
  }
  if (failed) {
    if (fp != nullptr)
      eprintf("Unable to write to [%s]\n", filename);
    *log_err_msg = qn_strdup(message("File open/write error - %s", filename).c_str());
    return 1;
  }
  return 0;
}
