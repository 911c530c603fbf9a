// Item queries: the items of a connection's group changed since a stamp, and
// one item by name, answered from the loaded arrays in one cache block; and
// the thread names of a group, read from its threads directory.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "client_server.h"
#include "groups.h"
#include "item_queries.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "sock_transfer.h"
#include "summary_netform.h"
#include "transfer_cache.h"

namespace {

int check(const char *what, int line, int ret)
{
  if (ret != 0) {
    qn_check_ret("item_queries", line, what, ret);
  }
  return ret;
}

// The stamp asked for as the wire carries it: two 32-bit fields.
item_stamp_t asked_stamp(time_t sec, time_t inc)
{
  return {static_cast<int32_t>(sec), static_cast<int32_t>(inc)};
}

bool older(const item_stamp_t &a, const item_stamp_t &than)
{
  return a.sec < than.sec || (a.sec == than.sec && a.inc < than.inc);
}

bool newer(const file_summary_t *item, const item_stamp_t &asked)
{
  return older(asked, item_stamp_t{item->last_modified_sec, item->last_modified_inc});
}

// The stamps given since the load are listed up to a quarter of the
// group's items, and at least this many; past that the load's bound becomes
// the newest stamp and the list starts again (a question older than the
// bound then reads every item, as one older than the load does).
constexpr size_t Stamped_floor = 1024;

size_t stamped_limit(const group_t &grp)
{
  const size_t quarter = grp.item_num > 0 ? static_cast<size_t>(grp.item_num) / 4 : 0;
  return quarter > Stamped_floor ? quarter : Stamped_floor;
}

// An item's sort key. A group's items are in the order of their keys: the
// load sorts them so and every merge keeps them so.
const char *key_of(const file_summary_t *item)
{
  return item->sortname != nullptr ? item->sortname : "";
}

bool key_below(const file_summary_t *item, const std::string &key)
{
  return strcmp(key_of(item), key.c_str()) < 0;
}

// Whether finding that many listed keys by search costs more than one
// pass over the group's n items: a search reads about log2(n) items
// scattered in memory where the pass reads each item once, in order.
bool many_listed(size_t listed, int n)
{
  const auto items = static_cast<size_t>(n > 0 ? n : 0);
  return listed * static_cast<size_t>(std::bit_width(items)) * 4 >= items;
}

} // namespace

void note_loaded_stamps(group_t &grp)
{
  item_stamp_t top;
  for (file_summary_t **p = grp.items; p != nullptr && *p != nullptr; p++) {
    const item_stamp_t s{(*p)->last_modified_sec, (*p)->last_modified_inc};
    if (older(top, s))
      top = s;
  }
  grp.newest = top;
  grp.loaded = top;
  grp.stamped.clear();
}

void stamp_group_item(group_t &grp, file_summary_t *item, const qn_time_t &stamp)
{
  item->last_modified_sec = stamp.sec;
  item->last_modified_inc = stamp.inc;
  if (item->time_checked_in == -1)
    item->time_checked_in = stamp.sec;
  const item_stamp_t s{item->last_modified_sec, item->last_modified_inc};
  if (older(grp.newest, s))
    grp.newest = s;
  if (!older(grp.loaded, s))
    return;
  if (grp.stamped.size() < stamped_limit(grp)) {
    grp.stamped.emplace_back(s, key_of(item));
    return;
  }
  // Every item's stamp is within the newest: the list starts again.
  grp.loaded = grp.newest;
  grp.stamped.clear();
}

namespace {

// The group's items whose stamp is newer than (sec, inc), in group order.
std::vector<file_summary_t *> items_changed_since(const group_t &grp, time_t sec, time_t inc)
{
  const item_stamp_t asked = asked_stamp(sec, inc);
  std::vector<file_summary_t *> out;
  if (grp.items == nullptr || !older(asked, grp.newest))
    return out;
  // Only items stamped since the load may be newer: those listed after the
  // stamp asked, under the key each had.
  std::vector<const std::string *> keys;
  const bool all = older(asked, grp.loaded);
  if (!all)
    for (const auto &entry : grp.stamped)
      if (older(asked, entry.first))
        keys.push_back(&entry.second);
  if (all || many_listed(keys.size(), grp.item_num)) {
    for (file_summary_t **p = grp.items; *p != nullptr; p++)
      if (newer(*p, asked))
        out.push_back(*p);
    return out;
  }
  // The items now under those keys, by their places in the group, which
  // give the group's order.
  file_summary_t **const end = grp.items + grp.item_num;
  std::vector<size_t> places;
  for (const std::string *key : keys)
    for (file_summary_t **p = std::lower_bound(grp.items, end, *key, key_below); p != end && *key == key_of(*p); p++)
      places.push_back(static_cast<size_t>(p - grp.items));
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  for (size_t at : places)
    if (newer(grp.items[at], asked))
      out.push_back(grp.items[at]);
  return out;
}

} // namespace

// A connection that has not subscribed to a group is answered 0 items.
int give_since(int sock, time_t sec, time_t inc)
{
  int g = conn_group(sock);
  std::vector<file_summary_t *> changed;
  if (g >= 0)
    changed = items_changed_since(Groups[g], sec, inc);
  int ret = qn_send_num(sock, NUMERIC_RESPONSE, static_cast<int>(changed.size()));
  if (ret != 0 || changed.empty())
    return check("give_since", __LINE__, ret);
  const group_t &grp = Groups[g];
  qn_init_cache();
  for (file_summary_t *item : changed)
    qn_put_file_summary_item(sock, grp.attr, grp.attr_num, item);
  return check("give_since", __LINE__, qn_put_cache(sock));
}

int give_item(int sock)
{
  char *name = nullptr;
  int ret = qn_recv_string(sock, &name);
  if (ret != 0) {
    free(name);
    return check("give_item", __LINE__, ret);
  }
  int g = conn_group(sock);
  file_summary_t *found = nullptr;
  for (file_summary_t **p = g >= 0 ? Groups[g].items : nullptr; p != nullptr && *p != nullptr; p++) {
    if ((*p)->filename != nullptr && strcmp((*p)->filename, name) == 0) {
      found = *p;
      break;
    }
  }
  free(name);
  if (found == nullptr)
    return check("give_item", __LINE__, qn_send_num(sock, NUMERIC_RESPONSE, 0));
  ret = qn_send_num(sock, NUMERIC_RESPONSE, 1);
  if (ret != 0)
    return check("give_item", __LINE__, ret);
  qn_init_cache();
  qn_put_file_summary_item(sock, Groups[g].attr, Groups[g].attr_num, found);
  return check("give_item", __LINE__, qn_put_cache(sock));
}

namespace {

int no_dots(const struct qn_direct *entry)
{
  return entry->d_name[0] != '.' ? 1 : 0;
}

} // namespace

int give_threads(int sock)
{
  char *group = nullptr, *thread = nullptr;
  int ret = qn_recv_string(sock, &group);
  if (ret == 0)
    ret = qn_recv_string(sock, &thread);
  if (ret != 0) {
    free(group);
    free(thread);
    return ret;
  }
  std::vector<std::string> names;
  // Only a group of this universe names a directory to list.
  if (group_index(group) >= 0) {
    std::string dir = std::string(qn_domain_dir()) + "/" + group + "##Threads/Info";
    struct qn_direct **list = nullptr;
    int n = qn_scandir(dir.c_str(), &list, no_dots, qn_alphasort, QN_MODE_LOCAL);
    for (int i = 0; i < n; i++) {
      std::string path = dir + "/" + list[i]->d_name;
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        continue;
      if (thread != nullptr && thread[0] != '\0' && strcmp(thread, list[i]->d_name) != 0)
        continue;
      names.push_back(list[i]->d_name);
      if (thread != nullptr && thread[0] != '\0')
        break;
    }
    if (n > 0)
      free_qn_scandir(n, list);
  } else {
    dprintf("give_threads(): '%s' is no group of this universe\n", group ? group : "");
  }
  free(group);
  free(thread);
  std::vector<const char *> array;
  for (const std::string &s : names)
    array.push_back(s.c_str());
  array.push_back(nullptr);
  return qn_send_string_array(sock, array.data());
}
