#ifndef QN_SERVER_GROUPS_H
#define QN_SERVER_GROUPS_H

// The groups of the universe as the load left them: one record per group,
// indexed by the group number a subscribed connection holds, and the
// look-ups of a group by name and of a connection's group.

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "qn_attr_types.h"
#include "qn_sum_types.h"

// How a group's name classes it; the server treats issues groups and
// version (file) groups apart.
enum group_kind_t {
  GROUP_FILES,
  GROUP_ISSUES,
  GROUP_THREADS,
  GROUP_PROJECTS,
};

// A change stamp as an item holds it.
struct item_stamp_t {
  time_t sec = 0;
  time_t inc = 0;
};

// One group of the universe as the load left it; new per-group state
// becomes a field here. A subscribed connection's group number indexes
// Groups.
struct group_t {
  std::string name;
  group_kind_t kind = GROUP_FILES;
  attr_desc_t **attr = nullptr;        // NULL-terminated
  int attr_num = 0;
  list_attr_desc_t *states = nullptr;  // the first STATE attribute's choices, inside attr
  file_summary_t **items = nullptr;    // NULL-terminated, in summary order
  int item_num = 0;
  int highest_issue = 0;               // issues groups only
  // The pending introduction's proposals, NULL-terminated (empty when none
  // were proposed); NULL when no introduction is pending.
  file_summary_t **ghosts = nullptr;
  int ghost_num = 0;
  int baton = 0;                       // the socket holding the introduction baton, 0 none
  // What the items' stamps may be, so that a question for the items
  // changed since a stamp need not read every item: no item's stamp is
  // newer than `newest`; an item's stamp newer than `loaded` is one given
  // since, listed in `stamped` with the sort key of the item it was given
  // to (an item keeps its key in the group; a renamed one is a new item).
  // Kept by note_loaded_stamps and stamp_group_item alone.
  item_stamp_t newest;
  item_stamp_t loaded;
  std::vector<std::pair<item_stamp_t, std::string>> stamped;
};

extern std::vector<group_t> &Groups;
// The groups' names, NULL-terminated, as GIMME_GROUPS sends them; built with
// the records at load and pointing into them.
extern std::vector<const char *> &Group_names;

inline int num_groups()
{
  return static_cast<int>(Groups.size());
}

// The connection's group when it is a loaded group's index, else -1.
int conn_group(int sock);
int group_index(const char *name);

#endif
