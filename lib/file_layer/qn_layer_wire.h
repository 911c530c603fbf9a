#ifndef QN_LAYER_WIRE_H
#define QN_LAYER_WIRE_H

// What the remote branches of the qn file layer share: the hold on the agent
// socket for one exchange, the items every exchange is made of, and the
// report of a failed step. The remote layer includes it, and so do the
// whole-file copies to and from the agent (qn_remote_files.cc).

#include <cstdint>

#include "client_server.h"
#include "qn_diag.h"
#include "qn_socket_monitor.h"

namespace qnlayer {

// Takes the agent socket out of the GUI's event loop for one exchange and
// gives it back when the exchange ends, whichever way it ends. When the
// removal fails nothing was taken out, the call fails before anything is
// sent, and nothing is given back.
class MonitorHold {
 public:
  MonitorHold() : held_(qn_remove_socket_monitor() == 0) {}
  ~MonitorHold()
  {
    if (held_)
      qn_add_socket_monitor();
  }
  MonitorHold(const MonitorHold &) = delete;
  MonitorHold &operator=(const MonitorHold &) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

inline int send_header(int sock, request_type_t code)
{
  request_t r{};
  r.nature = code;
  return send_request(sock, r);
}

inline int send_number(int sock, int32_t value)
{
  return qn_send_num(sock, NUMERIC_RESPONSE, value);
}

inline int recv_number(int sock, int32_t *value)
{
  info_type_t nature;
  return qn_recv_num(sock, &nature, value);
}

inline void check_file_ret(const char *unit, int line, const char *fn, int ret)
{
  eprintf("CHECK_FILE_RET in %s, line %d: %s, ret=%d\n", unit, line, fn, ret);
}

// The step's code, reported when it is not 0.
inline int checked(int ret, const char *unit, int line, const char *fn)
{
  if (ret != 0)
    check_file_ret(unit, line, fn, ret);
  return ret;
}

} // namespace qnlayer

// One step whose failure the caller handles itself: reported, and its code
// given back.
#define QN_LAYER_CHECK(fn, expr) qnlayer::checked((expr), Unit_name, __LINE__, fn)

// Runs one step of an exchange inside a function that returns the transfer
// code: a failure is reported with the unit's name and the step's line and
// returned at once.
#define QN_LAYER_STEP(fn, expr)                                 \
  do {                                                          \
    int step_ret_ = (expr);                                     \
    if (step_ret_ != 0) {                                       \
      qnlayer::check_file_ret(Unit_name, __LINE__, fn, step_ret_); \
      return step_ret_;                                         \
    }                                                           \
  } while (0)

#endif
