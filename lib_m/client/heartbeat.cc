// The heartbeat timer.
#include "heartbeat.h"

#include "app_context.h"
#include "client_server.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_server_conn.h"
#include "sock_transfer.h"

XtIntervalId Timer_id = 0;

namespace {

void heartbeat_timer(XtPointer, XtIntervalId *)
{
  // The timer that called is spent.
  Timer_id = 0;
  send_heartbeat(1);
}

void arm()
{
  disable_heartbeat();
  Timer_id = XtAppAddTimeOut(get_app_context(), QN_HEARTBEAT_MS, heartbeat_timer, nullptr);
}

// The request and a flush; 0 or the transfer code. Descriptor 0 stands for
// "no connection" and is never written.
int beat(int sock)
{
  if (sock <= 0)
    return QN_SEND_FAILED;
  request_t request{};
  request.nature = HEARTBEAT;
  if (int r = send_request(sock, request))
    return r;
  return flush_send_buffer();
}

} // namespace

void enable_heartbeat()
{
  arm();
}

void disable_heartbeat()
{
  if (Timer_id != 0)
    XtRemoveTimeOut(Timer_id);
  Timer_id = 0;
}

void send_heartbeat(int rearm)
{
  int server_ret = beat(server_socket());
  if (server_ret != 0)
    eprintf("send_heartbeat() - send_request(server_sock) - %d\n", server_ret);
  if (kid_sock() > 0) {
    if (int r = beat(kid_sock()))
      eprintf("send_heartbeat() - send_request(kid_sock) - %d\n", r);
  }
  if (rearm && server_ret == 0)
    arm();
}
