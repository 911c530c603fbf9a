#ifndef WEB_CLIENT_H
#define WEB_CLIENT_H

// The web program's side of the web session requests, and an
// administration monitor, over raw wire items against the real server.

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <ostream>
#include <cstdlib>
#include <string>
#include <vector>

#include "client_server.h"
#include "server_rig.h"

namespace webtest {

// The identity the web program sends: host, user, program, pid and a comma.
inline std::string web_identity(int pid, const std::string &user = "u")
{
  return "h " + user + " IssueVantik " + std::to_string(pid) + ", v5.4 0";
}

struct login_t {
  int number = -1;
  std::string error;  // after number 0
  int status = -1;
  std::string zid;
  bool whole = false; // every answer arrived
};

inline login_t z_identify(qntest::WireClient &c, const std::string &identity, const std::string &user,
                          int lm_minutes, int active_minutes)
{
  login_t l;
  if (c.request(Z_IDENTIFY) != 0 || c.send_string(identity) != 0 || c.recv_num(&l.number) != 0)
    return l;
  if (l.number == 0) {
    l.whole = c.recv_string(&l.error) == 0;
    return l;
  }
  l.whole = c.send_string(user) == 0 && c.send_num(lm_minutes) == 0 && c.send_num(active_minutes) == 0 &&
            c.recv_num(&l.status) == 0 && c.recv_string(&l.zid) == 0;
  return l;
}

struct verified_t {
  int result = -1;
  std::string user;
  int slot = -1;
  std::string fs_file;
  bool operator==(const verified_t &o) const
  {
    return result == o.result && user == o.user && slot == o.slot && fs_file == o.fs_file;
  }
};

inline std::ostream &operator<<(std::ostream &out, const verified_t &v)
{
  return out << "{" << v.result << ", \"" << v.user << "\", " << v.slot << ", \"" << v.fs_file << "\"}";
}

inline verified_t z_verify(qntest::WireClient &c, const std::string &zid)
{
  verified_t v;
  if (c.request(Z_VERIFY_ZID) != 0 || c.send_string(zid) != 0 || c.recv_num(&v.result) != 0 ||
      c.recv_string(&v.user) != 0 || c.recv_num(&v.slot) != 0 || c.recv_string(&v.fs_file) != 0)
    v.result = -1;
  return v;
}

// One request on a connection of its own, as each page request of the web
// program has.
inline verified_t z_verify_once(int port, const std::string &zid)
{
  qntest::WireClient c;
  if (!c.open(port))
    return {};
  return z_verify(c, zid);
}

inline std::string z_store(qntest::WireClient &c, int slot, const std::string &path, int kind)
{
  std::string name = "<failed>";
  if (c.request(Z_STORE_FILE) != 0 || c.send_num(slot) != 0 || c.send_string(path) != 0 || c.send_num(kind) != 0 ||
      c.recv_string(&name) != 0)
    return "<failed>";
  return name;
}

inline int z_disconnect(qntest::WireClient &c, int slot)
{
  int n = -1;
  if (c.request(Z_DISCONNECT) != 0 || c.send_num(slot) != 0 || c.recv_num(&n) != 0)
    return -1;
  return n;
}

// The login manager's client list.
inline std::vector<std::string> lm_clients(qntest::ServerRig &rig)
{
  qntest::LmConnection lm;
  if (!lm.open(rig.lm().port()) || lm.subscribe(qntest::lm_identity("quarn")) != 0)
    return {"<no answer>"};
  return lm.clients();
}

// How many of the login manager's entries hold the identity.
inline int lm_lists(qntest::ServerRig &rig, const std::string &identity)
{
  std::vector<std::string> all = lm_clients(rig);
  return static_cast<int>(
      std::count_if(all.begin(), all.end(), [&](const std::string &e) { return e.find(identity) != std::string::npos; }));
}

struct client_lists_t {
  std::vector<std::string> lists[3];
};

inline bool listed(const std::vector<std::string> &list, const std::string &text)
{
  return std::find(list.begin(), list.end(), text) != list.end();
}

// GIMME_CLIENTS on a connection of its own (a program admitted without
// registration): the three lists, or three empty ones with "<failed>".
inline client_lists_t gimme_clients(int port)
{
  client_lists_t out;
  qntest::WireClient c;
  if (!c.open(port) || c.identify(qntest::identity("DururUvoz", 9)) != 1 || c.request(GIMME_CLIENTS) != 0 ||
      c.recv_array(&out.lists[0]) != 0 || c.recv_array(&out.lists[1]) != 0 || c.recv_array(&out.lists[2]) != 0)
    out.lists[0] = {"<failed>"};
  return out;
}

// One notice to a monitor: the byte, and for DB_COUNT the three lists. The
// byte is -1 when nothing came within the bound.
struct notice_t {
  int byte = -1;
  client_lists_t lists;
};

inline notice_t next_notice(qntest::WireClient &m, int timeout_ms = 10000)
{
  notice_t n;
  pollfd p{m.sock(), POLLIN, 0};
  unsigned char b = 0;
  if (poll(&p, 1, timeout_ms) != 1 || recv(m.sock(), &b, 1, 0) != 1)
    return n;
  n.byte = b;
  if (b == 68)
    for (auto &l : n.lists.lists)
      if (m.recv_array(&l) != 0)
        n.byte = -2;
  return n;
}

// Whether nothing arrives on the monitor within the time.
inline bool monitor_quiet(qntest::WireClient &m, int timeout_ms = 500)
{
  pollfd p{m.sock(), POLLIN, 0};
  return poll(&p, 1, timeout_ms) == 0;
}

// ADMIN_SUBSCRIBE: the answer; after 1 the user is sent.
inline int admin_subscribe(qntest::WireClient &m, const char *user)
{
  int answer = -1;
  if (m.request(ADMIN_SUBSCRIBE) != 0 || m.recv_num(&answer) != 0)
    return -1;
  if (answer == 1 && qn_send_null_string(m.sock(), user) != 0)
    return -1;
  return answer;
}

} // namespace webtest

#endif
