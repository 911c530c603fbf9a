// Item and folder renames: checked, moved with their files, archive and
// ids, merged into the group as a terminated old and a live new item, and
// recorded in History, Info and Activity before the client is told.
#include "item_renames.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_notices.h"
#include "connection_table.h"
#include "file_ids.h"
#include "groups.h"
#include "item_files.h"
#include "item_moves.h"
#include "item_path_names.h"
#include "item_queries.h"
#include "peer_identity.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_summary_array.h"
#include "qn_time.h"
#include "sock_transfer.h"
#include "summary_netform.h"
#include "transfer_cache.h"

namespace {

const char Module[] = "item_renames";
const size_t Name_max = 4000;

// A name inside the group (item_path_names.h), short enough for every path
// built from it.
bool good_name(const char *name)
{
  return qn_item_path_ok(name) && strlen(name) <= Name_max;
}

struct item_array {
  attr_desc_t **attr = nullptr;
  file_summary_t **items = nullptr;
  explicit item_array(attr_desc_t **a) : attr(a) {}
  ~item_array() { qn_free_summary_array(attr, items); }
  item_array(const item_array &) = delete;
  item_array &operator=(const item_array &) = delete;
  int size() const
  {
    int n = 0;
    while (items != nullptr && items[n] != nullptr)
      n++;
    return n;
  }
};

struct string_array {
  char **a = nullptr;
  ~string_array() { qn_free_string_array(a); }
};

int recv_items(int sock, int g, int32_t count, item_array *out, const char *who)
{
  if (count < 0 || count > QN_MAX_WIRE_ARRAY) {
    eprintf("%s: unexpected item count... %d\n", who, count);
    qn_check_ret(Module, __LINE__, who, QN_WRONG_SIZE);
    return QN_WRONG_SIZE;
  }
  if (count == 0)
    return 0;
  if (g < 0) {
    QN_CHECK_STEP(qn_get_cache(sock), who);
    return 0;
  }
  return qn_get_new_summary_array_stuff(sock, Groups[g].attr, &out->items, count);
}

// A copy of a group's item: under a new name, live and new to the group;
// without one, terminated under its own name.
file_summary_t *copy_of(const group_t &grp, file_summary_t *held, const char *new_name)
{
  auto *c = static_cast<file_summary_t *>(qn_calloc(1, sizeof(file_summary_t)));
  copy_item(held, c, grp.attr, grp.attr_num);
  c->reserved = 0;
  if (new_name != nullptr) {
    free(c->filename);
    c->filename = qn_strdup(new_name);
    free(c->sortname);
    c->sortname = sortname(new_name);
    c->level = dir_level(new_name);
    c->merge_result = NEW_GUY;
  } else {
    c->is_terminated = 1;
  }
  return c;
}

// One of the two items the client sent for a file rename, made fit for the
// group: the server keeps its own value of the fields whose false value
// would break the group or another connection. The sort key and level
// follow from the name (a peer's own would misplace the item in the
// array), the id and kind are the held item's (the moves went by them),
// and a reservation other than the sender's own is not taken.
file_summary_t *taken(file_summary_t *sent, const file_summary_t *held, int sock, bool old_name)
{
  free(sent->sortname);
  sent->sortname = sortname(sent->filename);
  sent->level = dir_level(sent->filename);
  sent->id = held->id;
  sent->is_dir = held->is_dir;
  if (sent->reserved != sock)
    sent->reserved = 0;
  if (old_name)
    sent->is_terminated = 1;
  else
    sent->merge_result = NEW_GUY;
  return sent;
}

struct folder_move {
  const char *old_group, *old_folder, *new_group, *new_folder;
};

int move_folder(void *data)
{
  auto *m = static_cast<folder_move *>(data);
  return move_db_files(m->old_group, m->old_folder, m->new_group, m->new_folder, 1);
}

void unmove_folder(void *data)
{
  auto *m = static_cast<folder_move *>(data);
  if (move_db_files(m->new_group, m->new_folder, m->old_group, m->old_folder, 1) != 0)
    eprintf("rename_folder(): ERROR the files of %s stay under %s\n", m->old_folder, m->new_folder);
}

// Merges the renamed set, records the change and answers; wakes the group.
// The files have moved already: a connection lost on the way still leaves
// the group as the disk is (failed: the transfer code so far).
int rename_update(int sock, int g, std::vector<file_summary_t *> &set, int failed)
{
  const char *who = "rename_update";
  group_t &grp = Groups[g];
  string_array reasons, issues;
  int32_t n = 0;
  int r = failed;
  if (r == 0)
    r = qn_recv_string_array(sock, &reasons.a, &n);
  if (r == 0)
    r = qn_recv_string_array(sock, &issues.a, &n);
  const int lost = r;
  if (lost != 0)
    qn_check_ret(Module, __LINE__, who, lost);
  auto **arr = static_cast<file_summary_t **>(qn_calloc(static_cast<int>(set.size()) + 1, sizeof(file_summary_t *)));
  for (size_t i = 0; i < set.size(); i++)
    arr[i] = set[i];
  set.clear();
  sum_merge(&grp.items, &arr, grp.attr);
  int count = 0;
  while (grp.items != nullptr && grp.items[count] != nullptr)
    count++;
  grp.item_num = count;

  qn_time_t stamp;
  qn_time(&stamp);
  for (int i = 0; i < count; i++) {
    file_summary_t *item = grp.items[i];
    if (item->merge_result == ORIGINAL)
      continue;
    stamp_group_item(grp, item, stamp);
    // The old names are recorded by the moves alone.
    if (item->is_terminated)
      item->merge_result = ORIGINAL;
  }
  change_texts_t texts = change_texts(reasons.a, issues.a, stamp, acting_user(sock));
  flush_activity(g, texts);
  int written = flush_info(g, texts);
  for (int i = 0; i < count; i++) {
    grp.items[i]->merge_result = ORIGINAL;
    if (grp.items[i]->reserved == sock)
      grp.items[i]->reserved = 0;
  }
  r = lost != 0 ? lost : qn_send_num(sock, SUCCESS_RESPONSE, written == 0 ? 1 : 0);
  signal_clients(g, OOB_UPDATE);
  if (r != 0 && lost == 0)
    qn_check_ret(Module, __LINE__, who, r);
  return r;
}

} // namespace

int verify_file_mod_state(file_summary_t **items, const file_summary_t *item, int g, const char *asker)
{
  const char *name = item->filename;
  const char *group = Groups[g].name.c_str();
  int at = qn_summary_index(items, name);
  if (at < 0) {
    append_refusal("%s: '%s' doesn't exist!\n", asker, name);
    return -1;
  }
  const file_summary_t *held = items[at];
  if (held->reserved != 0) {
    append_refusal("%s: '%s' already reserved by %d!\n", asker, name, held->reserved);
    return -2;
  }
  int result = 0;
  if (!held->is_dir) {
    if (!info_writeable(name, group)) {
      eprintf("WARNING - Unable to write Info file for %s in group %s\n", name, group);
      append_refusal("   Unable to write Info file for %s\n", name);
      result = -3;
    }
    if (!history_writeable(name, group)) {
      eprintf("WARNING - Unable to write History file for %s in group %s\n", name, group);
      append_refusal("   Unable to write History file for %s\n", name);
      result = -4;
    }
  }
  if (held->checked_out) {
    append_refusal("%s: '%s' is checked-out by %s!\n", asker, name, held->owner != nullptr ? held->owner : "");
    return -5;
  }
  return result;
}

int verify_file_intro_state(file_summary_t **items, const file_summary_t *item, int g, const char *)
{
  const char *name = item->filename;
  const char *group = Groups[g].name.c_str();
  int at = qn_summary_index(items, name);
  if (at >= 0 && !items[at]->is_terminated) {
    append_refusal("File exists %s\n", name);
    return -1;
  }
  int result = 0;
  if (!item->is_dir) {
    if (!info_writeable(name, group)) {
      eprintf("WARNING - Unable to write Info file for %s in group %s\n", name, group);
      append_refusal("   Unable to write Info file for %s\n", name);
      result = -2;
    }
    if (!history_writeable(name, group)) {
      eprintf("WARNING - Unable to write History file for %s in group %s\n", name, group);
      append_refusal("   Unable to write History file for %s\n", name);
      result = -3;
    }
  }
  return result;
}

int rename_folder(int g, const char *new_group, const char *new_folder, const char *old_group,
                  const char *old_folder, std::vector<file_summary_t *> *set)
{
  group_t &grp = Groups[g];
  int at = qn_summary_index(grp.items, old_folder);
  if (at < 0 || !grp.items[at]->is_dir) {
    eprintf("rename_folder(): ERROR [%s] doesn't exist!\n", old_folder);
    append_refusal("rename_folder(): ERROR [%s] doesn't exist!\n", old_folder);
    return -1;
  }
  const size_t len = strlen(old_folder);
  // The members follow the folder: "/" sorts before every other character.
  std::vector<int> members{at};
  for (int i = at + 1; i < grp.item_num && grp.items[i] != nullptr; i++) {
    file_summary_t *m = grp.items[i];
    if (m->level <= grp.items[at]->level || strncmp(m->filename, old_folder, len) != 0 || m->filename[len] != '/')
      break;
    if (m->is_terminated)
      continue;
    if (!m->is_dir && verify_file_mod_state(grp.items, m, g, "rename_folder") != 0) {
      eprintf("rename_folder(): failed: Unable to update [%s]", m->filename);
      append_refusal("rename_folder(): failed: Unable to update [%s]", m->filename);
      return -3;
    }
    members.push_back(i);
  }

  folder_move m{old_group, old_folder, new_group, new_folder};
  int r = rename_folder_ids(old_group, old_folder, new_group, new_folder, move_folder, unmove_folder, &m);
  if (r != 0) {
    eprintf("rename_folder(): ERROR during rename of %s.%s\n", old_group, old_folder);
    append_refusal("rename_folder(): ERROR during rename of %s.%s\n", old_group, old_folder);
    return r;
  }
  for (int i : members) {
    file_summary_t *old_item = grp.items[i];
    std::string name = std::string(new_folder) + (old_item->filename + len);
    set->push_back(copy_of(grp, old_item, name.c_str()));
    set->push_back(copy_of(grp, old_item, nullptr));
  }
  return 0;
}

int rename_id_info(int sock, const request_t *)
{
  const char *who = "rename_id_info";
  int g = conn_group(sock);
  info_type_t nature;
  int32_t id = 0, count = 0;
  QN_CHECK_STEP(qn_recv_num(sock, &nature, &id), who);
  QN_CHECK_STEP(qn_recv_num(sock, &nature, &count), who);
  item_array got(g >= 0 ? Groups[g].attr : nullptr);
  if (int r = recv_items(sock, g, count, &got, who))
    return r;
  clear_error_strings();
  auto answer = [&](int value) {
    int r = qn_send_num(sock, NUMERIC_RESPONSE, value);
    if (r != 0)
      qn_check_ret(Module, __LINE__, who, r);
    return r;
  };
  if (g < 0) {
    append_refusal("%s: this connection has not subscribed to a group\n", who);
    return answer(-1);
  }
  if (got.size() != 2) {
    append_refusal("%s: two items expected, %d came\n", who, got.size());
    return answer(-1);
  }
  group_t &grp = Groups[g];
  const char *group = grp.name.c_str();
  file_summary_t *first = got.items[0], *second = got.items[1];
  const char *old_name = first->filename, *new_name = second->filename;
  if (verify_file_mod_state(grp.items, first, g, who) != 0)
    return answer(-1);
  file_summary_t *held = grp.items[qn_summary_index(grp.items, old_name)];
  if (!held->is_dir) {
    // The id must be this item's: another would move another item.
    char *id_group = nullptr, *id_name = nullptr;
    bool ours = held->id == id && get_file_id_info(id, &id_group, &id_name) == 0 && strcmp(id_group, group) == 0 &&
                strcmp(id_name, old_name) == 0;
    free(id_group);
    free(id_name);
    if (!ours) {
      append_refusal("%s: the id %d is not that of '%s' in group '%s'\n", who, id, old_name, group);
      return answer(-1);
    }
  }
  if (!good_name(new_name)) {
    append_refusal("%s: '%s' is no item name\n", who, new_name);
    return answer(-2);
  }
  second->is_dir = held->is_dir;
  if (verify_file_intro_state(grp.items, second, g, who) != 0)
    return answer(-2);
  dprintf("Clear to perform rename\n");

  std::vector<file_summary_t *> set;
  int r;
  if (held->is_dir) {
    r = rename_folder(g, group, new_name, group, old_name, &set);
  } else {
    r = rename_id(id, group, new_name, 1);
    if (r == 1)
      append_refusal("File exists %s\n", new_name);
    if (r == 0) {
      // The group holds the client's two items from now on.
      set.push_back(taken(second, held, sock, false));
      set.push_back(taken(first, held, sock, true));
      got.items[0] = got.items[1] = nullptr;
    }
  }
  if (r != 0) {
    eprintf("%s: renaming '%s' to '%s' in group '%s' failed (%d)\n", who, old_name, new_name, group, r);
    return answer(-3);
  }
  return rename_update(sock, g, set, answer(0));
}
