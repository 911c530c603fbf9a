/*
 * Joins a server from the test process and reads one group's items. The constructor stops at the
 * first step that fails and leaves its reason in error_, which makes items() and item() return
 * null.
 */
#include "group_session.h"

#include <cstdlib>

#include "client_server.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_session.h"
#include "summary_netform.h"

namespace qntest {

GroupSession::GroupSession(ServerRig &rig, const std::string &group)
{
  rig.u.use_here(rig.universe);
  if (qn_dir_prep() != 0) {
    error_ = "qn_dir_prep failed";
    return;
  }
  error_ = join_server(rig);
  if (!error_.empty())
    return;
  // Set before the later steps, so the destructor leaves the server even when one of them fails.
  joined_ = true;
  char **groups = nullptr;
  int num_groups = 0;
  if (qn_read_groups(&groups, &num_groups) != 0) {
    error_ = "qn_read_groups failed";
    return;
  }
  int index = -1;
  for (int i = 0; i < num_groups; i++)
    if (group == groups[i])
      index = i;
  qn_free_string_array(groups);
  if (index < 0)
    error_ = "no group " + group;
  else if (qn_subscribe(index) != 0)
    error_ = "qn_subscribe failed for " + group;
  else if (qn_set_group(group.c_str()) != 0)
    error_ = "qn_set_group failed for " + group;
  else if (qn_get_attr_desc_array(&attr_, &num_) != 0)
    error_ = "qn_get_attr_desc_array failed for " + group;
}

GroupSession::~GroupSession()
{
  // Needs attr_, so it must come before the descriptors are freed.
  qn_free_summary_array(attr_, items_);
  qn_free_attr_desc_array(attr_);
  if (joined_)
    leave_server();
}

file_summary_t **GroupSession::items()
{
  qn_free_summary_array(attr_, items_);
  // Cleared so that a failed fetch leaves no freed pointer to be freed again.
  items_ = nullptr;
  int count = 0;
  if (!ok() || qn_get_summary_array_since(attr_, &items_, &count, 0, 0) != 0)
    return nullptr;
  return items_;
}

file_summary_t *GroupSession::item(const std::string &name)
{
  file_summary_t **all = items();
  if (all == nullptr)
    return nullptr;
  int at = qn_summary_index(all, name.c_str());
  // Points into items_: the next items() or item() call ends its life.
  return at >= 0 ? all[at] : nullptr;
}

}  // namespace qntest
