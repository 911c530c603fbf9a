// Login-manager sub-commands of the command-line client: the info report.
#include "lm_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client_server.h"
#include "client_timeout.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_lm_connect.h"

namespace {

const char Unit[] = "lm_funcs";

std::vector<std::string> fields(const char *entry)
{
  std::vector<std::string> out;
  const char *p = entry;
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t')
      p++;
    if (*p == '\0')
      break;
    const char *start = p;
    while (*p != '\0' && *p != ' ' && *p != '\t')
      p++;
    out.emplace_back(start, static_cast<size_t>(p - start));
  }
  return out;
}

std::string base_of(const std::string &path)
{
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int get_lm_clients(char ***list, int *count)
{
  int sock = lm_socket();
  request_t req{};
  req.nature = GIMME_CLIENTS;
  int ret = send_request(sock, req);
  int32_t n = 0;
  if (ret == 0)
    ret = qn_recv_string_array(sock, list, &n);
  if (ret != 0) {
    qn_check_ret(Unit, __LINE__, "get_lm_clients", ret);
    return ret;
  }
  *count = n;
  return 0;
}

void show_quarn_info(FILE *out, char **list, int count, int)
{
  if (list == nullptr || count < 1 || list[0] == nullptr)
    return;
  std::vector<std::string> lm = fields(list[0]);
  if (lm.size() < 2)
    return;
  fprintf(out, "The Quarn login manager is running on %s, pid = %s\n\n\n", lm[0].c_str(), lm[1].c_str());

  int timeout = get_client_timeout();
  if (timeout == -1)
    fprintf(out, "There is no Client time out set. Clients will not automatically disconnect from the server for "
                 "inactivity.\n\n");
  else if (timeout >= 0 && timeout <= 300)
    fprintf(out, "The Client time out is set to 300 Seconds.\n\n");
  else if (timeout > 300)
    fprintf(out, "The Client time out is set to: %d Seconds.\n\n", timeout);

  fprintf(out, "These are the Client Connections(may still show automatically disconnected clients): \n------------\n");

  char host[65] = "";
  gethostname(host, sizeof host - 1);
  std::string my_pid = std::to_string(getpid());
  std::string my_prog = base_of(get_prog_name());

  int total = 0, in_section = 0, sections = 0;
  for (int i = 1; i < count && list[i] != nullptr; i++) {
    std::vector<std::string> f = fields(list[i]);
    if (f.size() < 4 || f[0] == "NADA")
      continue;
    const std::string &h = f[0], &user = f[1], &prog = f[2], &pid = f[3];
    if (pid == my_pid && h == host && base_of(prog) == my_prog)
      continue;
    std::string kind = base_of(prog);
    if (kind == "qn_server") {
      if (sections++ > 0)
        fprintf(out, "\n----\n");
      fprintf(out, "\nDatabase '%s',\n", user.c_str());
      fprintf(out, "is active on %s, qn_server pid = %s\n", h.c_str(), pid.c_str());
      in_section = 0;
    } else if (kind == "DururUvoz") {
      fprintf(out, "\n%8s is running %-8s on machine %s, ", user.c_str(), prog.c_str(), h.c_str());
      fprintf(out, "pid = %s\n", pid.c_str());
    } else {
      total++;
      fprintf(out, "\t%3d - %8s is running %-8s on machine %s, ", ++in_section, user.c_str(), prog.c_str(),
              h.c_str());
      fprintf(out, "pid = %s\n", pid.c_str());
    }
  }
  if (total == 1)
    fprintf(out, "\nThere is only 1 application connected.\n\n");
  else if (total > 1)
    fprintf(out, "\nThere are %d applications connected.\n\n", total);
  else
    fprintf(out, "\nThere are no applications connected to the login manager.\n\n");
}

int display_info(FILE *out)
{
  char **list = nullptr;
  int count = 0;
  int ret = get_lm_clients(&list, &count);
  if (ret != 0)
    return ret;
  show_quarn_info(out, list, count, 0);
  fflush(out);
  qn_free_string_array(list);
  return 0;
}

int do_lm_cmd(int argc, char **argv, int *result)
{
  *result = 0;
  const char *prog = get_prog_name();
  char *host = nullptr;
  int port = 0;
  int ret = get_lm_info(&host, &port);
  if (ret != 0 || host == nullptr) {
    lm_handle_errcode(ret != 0 ? ret : QN_LM_STATUS_MALFORMED);
    exit(-1);
  }
  char *reason = nullptr;
  ret = connect_lm(prog, host, port, &reason);
  if (ret != 0) {
    if (reason != nullptr)
      fprintf(stderr, "***** - %s\n%s\n\n", prog, reason);
    else
      fprintf(stderr, "***** - %s\n\nThe login manager (quarn_lm) must be running for this operation.\n", prog);
    free(reason);
    return ret;
  }
  int status = 0;
  const char *cmd = argc > 1 ? argv[1] : "";
  if (strcasecmp(cmd, "info") == 0)
    status = display_info(stdout);
  disconnect_lm();
  return status;
}

// The report is not built yet; the sub-command says so instead of printing
// an empty list.
int display_who(FILE *)
{
  fprintf(stderr, "quarn: the connections report is not available in this version.\n");
  return 1;
}
