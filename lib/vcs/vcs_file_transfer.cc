// Files over a version-control daemon connection.
#include "vcs_file_transfer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "client_server.h"
#include "command_log.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_futil.h"

namespace {

const char Module[] = "vcs_file_funcs";

struct free_deleter {
  void operator()(void *p) const { free(p); }
};

std::string message(const char *fmt, const char *a, const char *b = nullptr)
{
  char text[4200];
  if (b == nullptr)
    snprintf(text, sizeof text, fmt, a);
  else
    snprintf(text, sizeof text, fmt, a, b);
  return text;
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
  std::unique_ptr<char, free_deleter> bytes;
  if (size > 0) {
    char *buf = nullptr;
    r = qn_file_read(filename, &buf, is_binary, mode);
    bytes.reset(buf);
    if (r != 0) {
      append_to_log(message("File %s error - %s", r < 0 ? "open" : "read", filename).c_str());
      return r;
    }
  }
  if (send_response && (r = qn_send_num(sock, NUMERIC_RESPONSE, 0)) != 0)
    return r;
  r = qn_send_num(sock, NUMERIC_RESPONSE, size);
  if (r == 0 && size > 0)
    r = qn_send_data(sock, size, bytes.get());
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
  std::unique_ptr<char, free_deleter> bytes;
  if (size > 0) {
    bytes.reset(static_cast<char *>(qn_malloc(static_cast<size_t>(size))));
    r = qn_recv_data(sock, size, bytes.get());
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
