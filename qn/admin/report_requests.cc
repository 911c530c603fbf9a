// The reports the daemon writes into files the tool names, and the files
// it reads whole for the tool.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "admin_paths.h"
#include "admin_requests.h"
#include "client_server.h"
#include "db_admin.h"
#include "lm_info.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_file.h"
#include "qn_owned.h"
#include "qn_path_confine.h"
#include "quarn_d.h"
#include "quarn_version.h"
#include "table_text.h"

namespace {

const char Module[] = "quarn_d_reports";

using owned_text = qn_owned_text;

int recv_text(int sock, owned_text *text)
{
  char *raw = nullptr;
  int ret = qn_recv_null_string(sock, &raw);
  text->reset(raw);
  return ret;
}

const char *report_name(int code)
{
  const admin_request_t *row = find_admin_request(code);
  return row != nullptr ? row->name : "process_quarn_cmd";
}

void write_report(FILE *fp, int code)
{
  switch (code) {
  case QUARN_VERSION_REQ:
    display_version(fp);
    break;
  case QUARN_LM_INFO_REQ:
    show_quarn_info(fp, lm_clients, lm_num_clients, lm_pwd_mode);
    break;
  case QUARN_DB_WHO:
    show_quarn_who(fp, db_aclients, db_num_aclients, db_dclients, db_num_dclients, db_iclients, db_num_iclients);
    break;
  default:
    break;
  }
}

// The file's whole text as one null string (up to its first zero byte);
// NULL when it may not or cannot be read.
int answer_file(int sock, const std::string *target, const char *what)
{
  std::string text;
  const bool read = target != nullptr && read_whole_file(target->c_str(), text, QN_MODE_LOCAL, false) == WHOLE_FILE_READ;
  QN_CHECK_STEP(qn_send_null_string(sock, read ? text.c_str() : nullptr), what);
  return 0;
}

} // namespace

int process_quarn_cmd(int sock, int code)
{
  const char *what = report_name(code);
  owned_text path;
  QN_CHECK_STEP(recv_text(sock, &path), what);
  int written = 0;
  if (output_file_t fp = open_output_file(path.get())) {
    write_report(fp.get(), code);
    written = fflush(fp.get()) == 0 && ferror(fp.get()) == 0 ? 1 : 0;
  }
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, written), what);
  return 0;
}

int serve_report(int sock)
{
  return process_quarn_cmd(sock, current_admin_request());
}

// What the central server's GET_FILE serves, and the daemon's own output
// files.
int serve_get_file(int sock)
{
  const char *what = "GET_FILE";
  owned_text path;
  QN_CHECK_STEP(recv_text(sock, &path), what);
  std::string target;
  const bool servable = path && (qn_servable_file(path.get(), &target) || daemon_output_file(path.get(), &target));
  if (path && !servable)
    dprintf("%s: not served [%.200s]\n", what, path.get());
  return answer_file(sock, servable ? &target : nullptr, what);
}

// A table file of the current group, by its plain name.
int serve_table_file(int sock)
{
  const char *what = "ADMIN_GET_TABLE_FILE";
  owned_text name;
  QN_CHECK_STEP(recv_text(sock, &name), what);
  std::string target;
  bool servable = false;
  if (plain_file_name(name.get())) {
    const std::string path = std::string(qn_table_dir()) + "/" + name.get();
    servable = qn_servable_file(path.c_str(), &target);
  }
  return answer_file(sock, servable ? &target : nullptr, what);
}
