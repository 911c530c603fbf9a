#ifndef GROUP_SESSION_H
#define GROUP_SESSION_H

// This process's own library connection to a rig's server, subscribed to
// one group, with the group's attribute descriptors: what a test uses to
// hold reservations, batons and history records while quarn runs, or to
// read the items as the server holds them.

#include <string>

#include "qn_attr_types.h"
#include "qn_sum_types.h"
#include "server_rig.h"

namespace qntest {

class GroupSession {
 public:
  // Joins the server (the rig's universe in this process's environment),
  // subscribes to the group and reads its attribute descriptors.
  GroupSession(ServerRig &rig, const std::string &group);
  // Frees what it read and leaves the server.
  ~GroupSession();
  GroupSession(const GroupSession &) = delete;
  GroupSession &operator=(const GroupSession &) = delete;

  // "" or the step that failed.
  const std::string &error() const { return error_; }
  bool ok() const { return error_.empty(); }

  attr_desc_t **attr() const { return attr_; }
  int num() const { return num_; }
  // The group's items as the server holds them now, fetched again on each
  // call (the earlier array is freed); NULL when the fetch failed.
  file_summary_t **items();
  // The named item of a fresh fetch; NULL: none.
  file_summary_t *item(const std::string &name);

 private:
  std::string error_;
  bool joined_ = false;
  attr_desc_t **attr_ = nullptr;
  int num_ = 0;
  file_summary_t **items_ = nullptr;
};

}  // namespace qntest

#endif
