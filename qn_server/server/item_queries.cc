// Item queries: the items of a connection's group changed since a stamp, and
// one item by name, answered from the loaded arrays in one cache block.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "qn_diag.h"
#include "qn_server.h"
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

// The bits of the filter of listed addresses, and an address's bit.
constexpr size_t Listed_bits = 1 << 14;

size_t address_hash(const file_summary_t *item)
{
  const auto a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(item));
  return static_cast<size_t>(((a >> 4) * 0x9e3779b97f4a7c15ULL) >> 50);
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
    grp.stamped.emplace_back(s, item);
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
  if (older(asked, grp.loaded)) {
    for (file_summary_t **p = grp.items; *p != nullptr; p++)
      if (newer(*p, asked))
        out.push_back(*p);
    return out;
  }
  // Only items listed may be newer; those still in the group are found by
  // their place in it, which also gives the group's order.
  std::vector<const file_summary_t *> listed;
  for (const auto &entry : grp.stamped)
    if (older(asked, entry.first))
      listed.push_back(entry.second);
  if (listed.empty())
    return out;
  const std::less<const file_summary_t *> before;
  std::sort(listed.begin(), listed.end(), before);
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  // A bit per hash of each listed address: nearly every held item is passed
  // over on one bit, without the search.
  std::vector<uint64_t> bits(Listed_bits / 64, 0);
  for (const file_summary_t *item : listed) {
    const size_t h = address_hash(item);
    bits[h / 64] |= uint64_t{1} << (h % 64);
  }
  for (file_summary_t **p = grp.items; *p != nullptr; p++) {
    const size_t h = address_hash(*p);
    if ((bits[h / 64] >> (h % 64) & 1) != 0 && std::binary_search(listed.begin(), listed.end(), *p, before) &&
        newer(*p, asked))
      out.push_back(*p);
  }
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
