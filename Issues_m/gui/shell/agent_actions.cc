// Building and sending the program's agent requests.
#include "agent_actions.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "mail_destinations.h"
#include "qn_diag.h"
#include "qn_dirs.h"

namespace {

qn_response_fn On_success = nullptr;
qn_response_fn On_failure = nullptr;

// A text argument into a record field; a longer text is cut to fit.
template <size_t N>
void put(char (&field)[N], const char *text)
{
  snprintf(field, N, "%s", text != nullptr ? text : "");
}

// A list of mail addresses (separated by ", ") into a record field: a list
// longer than the field is cut after its last whole address, so that no
// address reaches the scripts cut short.
template <size_t N>
void put_addresses(char (&field)[N], const char *text)
{
  std::string list = text != nullptr ? text : "";
  if (fit_destinations(list.data(), N))
    dprintf("perform(): the mail list was cut to [%s]\n", list.c_str());
  put(field, list.c_str());
}

const char *text_arg(va_list &ap)
{
  return va_arg(ap, const char *);
}

} // namespace

void perform_procs(qn_response_fn on_success, qn_response_fn on_failure)
{
  On_success = on_success;
  On_failure = on_failure;
}

void perform(int action, ...)
{
  qn_request_t req;
  memset(&req, 0, sizeof req);
  req.response = 1;
  req.vcsd_port = 0;
  va_list ap;
  va_start(ap, action);
  switch (action) {
  case 12:
    put(req.filename, text_arg(ap));
    put(req.dir_name, text_arg(ap));
    put(req.rev, text_arg(ap));
    req.vcsd_port = va_arg(ap, int);
    break;
  case 13:
    put(req.filename, text_arg(ap));
    put(req.dir_name, text_arg(ap));
    put_addresses(req.title, text_arg(ap));
    req.operation = va_arg(ap, int);
    req.origin = static_cast<origin_t>(va_arg(ap, int));
    req.vcsd_port = va_arg(ap, int);
    break;
  case 22:
    put(req.filename, text_arg(ap));
    put(req.dir_name, text_arg(ap));
    req.pid = va_arg(ap, int);
    req.vcsd_port = va_arg(ap, int);
    put(req.title, " ");
    put(req.rev, " ");
    put(req.rev2, " ");
    break;
  case 25:
    put(req.filename, text_arg(ap));
    put_addresses(req.title, text_arg(ap));
    req.operation = va_arg(ap, int);
    req.origin = static_cast<origin_t>(va_arg(ap, int));
    req.vcsd_port = va_arg(ap, int);
    break;
  case 29:
    put(req.dir_name, text_arg(ap));
    put(req.filename, text_arg(ap));
    break;
  case 30:
    put(req.dir_name, text_arg(ap));
    req.response = 0;
    break;
  case 32:
    put(req.filename, text_arg(ap));
    put_addresses(req.title, text_arg(ap));
    req.operation = va_arg(ap, int);
    req.response = 0;
    break;
  case 56:
    put(req.filename, text_arg(ap));
    put(req.dir_name, text_arg(ap));
    put(req.rev, text_arg(ap));
    req.vcsd_port = va_arg(ap, int);
    put(req.rev2, text_arg(ap));
    break;
  default:
    va_end(ap);
    eprintf("Hey, I don't know how to perform Number %d!!\n", action);
    return;
  }
  va_end(ap);
  req.action = action;
  req.issues[0] = '\0';
  req.vcsd_ip[0] = '\0';
  put(req.group, qn_group_name());
  qn_socket_do_this(&req, On_success, On_failure);
}
