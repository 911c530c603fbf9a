#ifndef ITEM_CLIENT_H
#define ITEM_CLIENT_H

// Clients of the real central server for the tests of introductions and
// modifications. Each has its own connections to qn_server and server_kid,
// identified and subscribed to one group, and that group's descriptors; the
// library's request functions act on the client last chosen with use().

#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "client_answers.h"
#include "qn_attr_desc.h"
#include "qn_errors.h"
#include "qn_group_kinds.h"
#include "qn_futil.h"
#include "qn_reservations.h"
#include "qn_server_conn.h"
#include "qn_session.h"
#include "server_rig.h"
#include "summary_netform.h"
#include "transfer_cache.h"

namespace itemtest {

using namespace qntest;

// The Info file of a loaded item.
inline std::string info_text(long modified, int id = 0, bool terminated = false, const std::string &version = "1.2")
{
  char fid[32];
  snprintf(fid, sizeof fid, "%09d", id);
  return "LATEST_VERSION\t" + version + "\nLAST_MODIFIED\t" + std::to_string(modified) +
         "\tx\nTIME_CHECKED_IN\t" + std::to_string(modified - 10) + "\tx\nCHECKSUM\t0\nFILE_ID\t\t" + fid +
         "\nIS_A_BRANCH\t0\nIS_TERMINATED\t" + (terminated ? "1" : "0") +
         "\nCHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t0\nEXPAND_KEYWORDS\t1\n";
}

// An owned NULL-terminated item array.
struct Items {
  attr_desc_t **attr = nullptr;
  file_summary_t **a = nullptr;
  explicit Items(attr_desc_t **descs = nullptr) : attr(descs) {}
  ~Items() { qn_free_summary_array(attr, a); }
  Items(Items &&o) noexcept : attr(o.attr), a(o.a) { o.a = nullptr; }
  Items(const Items &) = delete;
  Items &operator=(const Items &) = delete;
  int size() const
  {
    int n = 0;
    while (a != nullptr && a[n] != nullptr)
      n++;
    return n;
  }
  const file_summary_t *find(const std::string &name) const
  {
    for (int i = 0; a != nullptr && a[i] != nullptr; i++)
      if (name == a[i]->filename)
        return a[i];
    return nullptr;
  }
};

class ItemClient {
 public:
  // Connects, identifies as the program, opens the server_kid connection
  // and subscribes to the group; ok() tells whether all of it worked.
  ItemClient(ServerRig &rig, const std::string &group, int pid, const std::string &program = "Issues")
  {
    id_ = identity(program, pid);
    if (!wire.open(rig.server_port()) || wire.identify(id_) <= 0 || !wire.open_kid(rig.kid_port(), id_))
      return;
    subscribe(group);
  }
  // The same over a connection that joins the server its own way (a peer
  // of another host proving its user, say), without the server_kid
  // connection.
  template <typename Join> ItemClient(const std::string &group, Join join)
  {
    if (join(wire))
      subscribe(group);
  }
  ~ItemClient()
  {
    if (server_socket() == wire.sock())
      set_server_sockets(0, 0);
    qn_free_attr_desc_array(attr);
  }
  ItemClient(const ItemClient &) = delete;
  ItemClient &operator=(const ItemClient &) = delete;

  bool ok() const { return ok_; }
  const std::string &id() const { return id_; }
  // The library's requests go over this client's connections.
  void use()
  {
    set_server_sockets(wire.sock(), wire.kid_sock());
    set_server_conn_number(wire.welcome());
    set_server_connected(1);
  }

  // A new item of this client's group, named.
  file_summary_t *new_item(const std::string &name, bool dir = false)
  {
    use();
    file_summary_t *it = nullptr;
    make_new_item(&it, attr, num_attr);
    free(it->filename);
    it->filename = qn_strdup(name.c_str());
    it->sortname = sortname(name.c_str());
    it->level = dir_level(name.c_str());
    it->is_dir = dir;
    return it;
  }
  Items named(const std::vector<std::string> &names)
  {
    Items out(attr);
    out.a = static_cast<file_summary_t **>(qn_calloc(static_cast<int>(names.size()) + 1, sizeof(file_summary_t *)));
    for (size_t i = 0; i < names.size(); i++)
      out.a[i] = new_item(names[i]);
    return out;
  }
  // Owns the items given (NULL-terminated by this call).
  Items hold(std::vector<file_summary_t *> items)
  {
    Items out(attr);
    out.a = static_cast<file_summary_t **>(qn_calloc(static_cast<int>(items.size()) + 1, sizeof(file_summary_t *)));
    for (size_t i = 0; i < items.size(); i++)
      out.a[i] = items[i];
    return out;
  }
  // The group's items changed after the stamp (all of them for 0, 0).
  Items since(long sec = 0, long inc = 0)
  {
    use();
    Items out(attr);
    int n = 0;
    if (qn_get_summary_array_since(attr, &out.a, &n, sec, inc) != 0) {
      qn_free_summary_array(attr, out.a);
      out.a = nullptr;
    }
    return out;
  }
  // A copy of one of the group's items as the server holds it (NULL: none).
  file_summary_t *copy_of(const std::string &name)
  {
    Items all = since();
    const file_summary_t *found = all.find(name);
    if (found == nullptr)
      return nullptr;
    file_summary_t *copy = static_cast<file_summary_t *>(qn_calloc(1, sizeof(file_summary_t)));
    copy_item(const_cast<file_summary_t *>(found), copy, attr, num_attr);
    return copy;
  }

  int mod_request(const std::vector<std::string> &names)
  {
    Items items = named(names);
    use();
    int result = 99;
    return qn_mod_request(items.a, attr, num_attr, &result) == 0 ? result : 99;
  }
  // The server's answer to MOD_UPDATE (1 merged, 0 refused), -1 on a
  // transfer failure.
  int mod_update(file_summary_t *item, std::vector<const char *> reasons, std::vector<const char *> issues)
  {
    use();
    reasons.push_back(nullptr);
    issues.push_back(nullptr);
    int r = qn_mod_update(item, attr, num_attr, const_cast<char **>(reasons.data()),
                          const_cast<char **>(issues.data()));
    return r == 0 ? 1 : r == 1 ? 0 : -1;
  }
  int mod_complete()
  {
    use();
    return qn_mod_complete();
  }
  int release_lock()
  {
    use();
    return qn_release_lock();
  }
  // The outcome of INTRODUCTION_REQUEST (QN_INTRO_*), 99 on a failure.
  int intro_request(const std::vector<std::string> &names)
  {
    Items items = named(names);
    use();
    int result = 99;
    return qn_intro_request(items.a, attr, num_attr, &result) == 0 ? result : 99;
  }
  // INTRODUCTION_COMPLETE as the library sends it; the server's answer
  // (which the library leaves unread by its callers), -1 on a failure.
  int intro_complete(const std::vector<std::string> &names, std::vector<const char *> reasons = {"INTRODUCE\tann\t1.1\t"},
                     std::vector<const char *> issues = {})
  {
    Items items = named(names);
    return intro_complete_items(items.a, reasons, issues);
  }
  int intro_complete_items(file_summary_t **items, std::vector<const char *> reasons,
                           std::vector<const char *> issues)
  {
    use();
    reasons.push_back(nullptr);
    issues.push_back(nullptr);
    int count = 0;
    while (items != nullptr && items[count] != nullptr)
      count++;
    int sock = wire.sock();
    if (qn_send_request_code(sock, INTRODUCTION_COMPLETE) != 0 || qn_send_num(sock, NUMERIC_RESPONSE, count) != 0)
      return -1;
    if (count > 0) {
      qn_init_cache();
      for (int i = 0; i < count; i++)
        qn_put_file_summary_item(sock, attr, num_attr, items[i]);
      if (qn_put_cache(sock) != 0 || qn_send_string_array(sock, reasons.data()) != 0 ||
          qn_send_string_array(sock, issues.data()) != 0)
        return -1;
    }
    int32_t answer = -1;
    return qn_recv_answer(sock, &answer, "intro_complete") == 0 ? answer : -1;
  }
  int highest_issue()
  {
    use();
    int n = -1;
    return qn_highest_issue_request(&n) == 0 ? n : -1;
  }
  // The connection's error text, fetched (and so forgotten by the server).
  std::string errors()
  {
    std::string text;
    if (wire.request(GET_ERROR_STRINGS) != 0 || wire.recv_string(&text) != 0)
      return "<no answer>";
    return text;
  }
  // Whether the server still answers this connection.
  bool answers()
  {
    int t = 0;
    return wire.request(SERVER_TIME) == 0 && wire.recv_num(&t) == 0 && t > 0;
  }

  WireClient wire;
  int index = -1;
  attr_desc_t **attr = nullptr;
  int num_attr = 0;

 private:
  // Subscribes the joined connection to the group and takes its
  // descriptors.
  void subscribe(const std::string &group)
  {
    timeval tv{60, 0};
    setsockopt(wire.sock(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char **groups = nullptr;
    int n = 0;
    use();
    if (qn_read_groups(&groups, &n) != 0)
      return;
    for (int i = 0; i < n; i++)
      if (group == groups[i])
        index = i;
    qn_free_string_array(groups);
    ok_ = index >= 0 && qn_subscribe(index) == 0 && qn_get_attr_desc_array(&attr, &num_attr) == 0;
  }

  std::string id_;
  bool ok_ = false;
};

} // namespace itemtest

#endif
