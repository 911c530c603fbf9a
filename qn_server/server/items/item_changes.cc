// Introductions and modifications of a group's items: reservations, the
// group's introduction baton and pending list, new and changed items merged
// with their History, Activity and Info files, and the release of what a
// connection held when it ends.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client_notices.h"
#include "client_server.h"
#include "connection_table.h"
#include "db_load.h"
#include "file_ids.h"
#include "groups.h"
#include "identity_text.h"
#include "item_changes.h"
#include "item_files.h"
#include "item_path_names.h"
#include "item_queries.h"
#include "item_removal.h"
#include "peer_identity.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_time.h"
#include "sock_transfer.h"
#include "store_session.h"
#include "summary_netform.h"
#include "transfer_cache.h"

namespace {

const char Module[] = "item_changes";

// Most writability failures one refusal lists.
const int Max_complaints = 9;

const char Closing_text[] = "\nThere may be more, but I'm tired of "
                            "complaining!\n"
                            "For some reason the database server "
                            "\ndoes not have the proper write "
                            "permissions"
                            "\nto the Quarn database.";

int answer(int sock, int value)
{
  return qn_send_num(sock, SUCCESS_RESPONSE, value);
}

// The answer sent at once, not left in the send buffer until the request
// ends.
int answer_now(int sock, int value)
{
  int r = answer(sock, value);
  return r != 0 ? r : flush_send_buffer();
}

// A received item array, released with its group's descriptors.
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
  file_summary_t **release()
  {
    file_summary_t **p = items;
    items = nullptr;
    return p;
  }
};

struct string_array {
  char **a = nullptr;
  ~string_array() { qn_free_string_array(a); }
};

// The sort key and level follow from the name; a peer's own would let an
// item replace another of a different name.
void rekey(file_summary_t **items)
{
  for (file_summary_t **p = items; p != nullptr && *p != nullptr; p++) {
    free((*p)->sortname);
    (*p)->sortname = sortname((*p)->filename);
    (*p)->level = dir_level((*p)->filename);
  }
}

// A batch that no group's descriptors can decode: its block is read and
// dropped, so the stream stays in step.
int skip_items(int sock, int32_t count, const char *who)
{
  if (count < 0 || count > QN_MAX_WIRE_ARRAY) {
    eprintf("%s: unexpected item count... %d\n", who, count);
    qn_check_ret(Module, __LINE__, who, QN_WRONG_SIZE);
    return QN_WRONG_SIZE;
  }
  if (count > 0)
    QN_CHECK_STEP(qn_get_cache(sock), who);
  return 0;
}

// count items of group g (none: read and dropped) into *out.
int recv_batch(int sock, int g, int32_t count, item_array *out, const char *who)
{
  if (g < 0)
    return skip_items(sock, count, who);
  if (int r = qn_get_new_summary_array_stuff(sock, Groups[g].attr, &out->items, count))
    return r;
  rekey(out->items);
  return 0;
}

int recv_counted_batch(int sock, int g, item_array *out, const char *who)
{
  info_type_t nature;
  int32_t count = 0;
  QN_CHECK_STEP(qn_recv_num(sock, &nature, &count), who);
  return recv_batch(sock, g, count, out, who);
}

int recv_texts(int sock, string_array *reasons, string_array *issues, const char *who)
{
  int32_t n = 0;
  QN_CHECK_STEP(qn_recv_string_array(sock, &reasons->a, &n), who);
  QN_CHECK_STEP(qn_recv_string_array(sock, &issues->a, &n), who);
  return 0;
}

void refuse_no_group(const char *who)
{
  append_refusal("%s: this connection has not subscribed to a group\n", who);
}

// The Info and History tests of one item; each failure is logged, listed in
// the error text and counted. False once the count passes Max_complaints
// (the closing text is then appended).
bool test_writable(const char *name, const char *group, int *failures)
{
  struct {
    int (*test)(const char *, const char *);
    const char *kind;
  } const files[] = {{info_writeable, "Info"}, {history_writeable, "History"}};
  for (const auto &f : files) {
    if (f.test(name, group))
      continue;
    eprintf("WARNING - Unable to write %s file for %s in group %s\n", f.kind, name, group);
    char text[8192];
    snprintf(text, sizeof text, "   Unable to write %s file for %s\n", f.kind, name);
    append_error_string(text);
    if (++*failures > Max_complaints) {
      append_error_string(Closing_text);
      return false;
    }
  }
  return true;
}

// Sets the merged items back to ORIGINAL: their files are written, and a
// later flush must not write them again.
void settle(const std::vector<file_summary_t *> &items)
{
  for (file_summary_t *item : items)
    item->merge_result = ORIGINAL;
}

// Merges the items (a new NULL-terminated array, taken over) into the group.
void merge_into_group(group_t &grp, file_summary_t **items)
{
  sum_merge(&grp.items, &items, grp.attr);
  int n = 0;
  while (grp.items != nullptr && grp.items[n] != nullptr)
    n++;
  grp.item_num = n;
}

file_summary_t **new_array(const std::vector<file_summary_t *> &items)
{
  auto **a = static_cast<file_summary_t **>(qn_calloc(static_cast<int>(items.size()) + 1, sizeof(file_summary_t *)));
  for (size_t i = 0; i < items.size(); i++)
    a[i] = items[i];
  return a;
}

void free_items(attr_desc_t **attr, const std::vector<file_summary_t *> &items)
{
  for (file_summary_t *item : items)
    qn_free_summary_item(attr, item);
}

// Items of file groups whose archive is known to agree with their record.
// None is known at start (a change may have been cut off before the server
// recorded it); one whose reservation ends without its change recorded is
// not known again: its command may have changed the archive all the same.
std::set<std::pair<int, std::string>> Settled;
// Items whose change was recorded under their current reservation.
std::set<std::pair<int, std::string>> Updated;

bool settles(int g, const file_summary_t *item)
{
  return Groups[g].kind == GROUP_FILES && !item->is_dir && !item->is_terminated && item->filename != nullptr;
}

// A version the archive's lines are counted in: release.level, or the four
// parts of a branch version.
bool line_version(const char *v)
{
  if (v == nullptr || *v == '\0')
    return false;
  int parts = 1;
  for (const char *p = v; *p != '\0'; p++) {
    if (*p == '.') {
      if (p == v || p[1] == '\0' || p[-1] == '.')
        return false;
      parts++;
    } else if (*p < '0' || *p > '9') {
      return false;
    }
  }
  return parts == 2 || parts == 4;
}

// The archive of the named item (record: its item, NULL for none) brought
// back to the record before a command works on it; one line when anything
// changed. False (with the reason in the error text) when it could not be.
bool settle_archive(int g, const char *name, const file_summary_t *record)
{
  group_t &grp = Groups[g];
  std::vector<char> proper(strlen(name) + 1);
  filename_proper(name, proper.data());
  std::string path = proper.data();
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string archive = std::string(qn_domain_dir()) + "/" + grp.name + "/Archive";
  std::string changes;
  int r = store_settle(grp.name.c_str(), archive.c_str(), folder.c_str(), base.c_str(),
                       record != nullptr ? record->latest_version : nullptr,
                       record != nullptr && record->checked_out, &changes);
  if (!changes.empty())
    eprintf("Archive of '%s' in group '%s' brought back to its record (%s): %s\n", name, grp.name.c_str(),
            record != nullptr ? record->latest_version : "no record", changes.c_str());
  if (r == 0)
    return true;
  eprintf("WARNING - Unable to bring the archive of %s in group %s back to its record (%d)\n", name,
          grp.name.c_str(), r);
  char text[8192];
  snprintf(text, sizeof text, "   Unable to bring the archive of %s back to its record\n", name);
  append_error_string(text);
  return false;
}

// Whether a live item of the group keeps its versions in the archive a new
// item of this name would have (a branch item keeps them in its file's).
bool archive_recorded(const group_t &grp, const char *name)
{
  std::vector<char> own(strlen(name) + 1);
  filename_proper(name, own.data());
  if (strcmp(own.data(), name) != 0)
    return true;
  std::vector<char> other;
  for (file_summary_t **p = grp.items; p != nullptr && *p != nullptr; p++) {
    if ((*p)->is_terminated || (*p)->is_dir || (*p)->filename == nullptr)
      continue;
    other.resize(strlen((*p)->filename) + 1);
    filename_proper((*p)->filename, other.data());
    if (strcmp(other.data(), name) == 0)
      return true;
  }
  return false;
}

// Before a reservation: whether the item's archive agrees with its record,
// settled first when that is not known.
bool settled_for_reservation(int g, file_summary_t *held)
{
  if (!settles(g, held))
    return true;
  const auto key = std::make_pair(g, std::string(held->filename));
  if (Settled.count(key) != 0)
    return true;
  if (line_version(held->latest_version) && !settle_archive(g, held->filename, held))
    return false;
  Settled.insert(key);
  return true;
}

// A reservation ends: an item whose change was not recorded under it may
// differ from its record now.
void reservation_ended(int g, const file_summary_t *item)
{
  const auto key = std::make_pair(g, std::string(item->filename != nullptr ? item->filename : ""));
  if (Updated.erase(key) == 0)
    Settled.erase(key);
}

int clear_reservations(int sock, int g)
{
  int n = 0;
  for (file_summary_t **p = Groups[g].items; p != nullptr && *p != nullptr; p++)
    if ((*p)->reserved == sock) {
      (*p)->reserved = 0;
      reservation_ended(g, *p);
      n++;
    }
  return n;
}

// The issues whose reservation or introduction a connection completed
// last, by group and name, with that connection's socket: their text panes
// and attachments are written after the completion (an introduction's
// always are). The right lasts until anyone reserves the issue, or the
// connection reserves or introduces anything else, or ends.
std::map<std::pair<int, std::string>, int> Completed_by;

void completed(int sock, int g, const file_summary_t *item)
{
  if (Groups[g].kind == GROUP_ISSUES && item->filename != nullptr)
    Completed_by[std::make_pair(g, std::string(item->filename))] = sock;
}

// The connection begins other work, or ends.
void forget_completed(int sock)
{
  for (auto at = Completed_by.begin(); at != Completed_by.end();)
    at = at->second == sock ? Completed_by.erase(at) : std::next(at);
}

} // namespace

bool writes_item_files(int sock, int g, const std::string &name)
{
  if (g < 0 || g >= num_groups())
    return false;
  const group_t &grp = Groups[g];
  const int at = qn_summary_index(grp.items, name.c_str());
  if (at >= 0 && grp.items[at]->reserved == sock)
    return true;
  if (grp.baton == sock && qn_summary_index(grp.ghosts, name.c_str()) >= 0)
    return true;
  const auto done = Completed_by.find(std::make_pair(g, name));
  return done != Completed_by.end() && done->second == sock;
}

// ---------------------------------------------------------------- modifications

int mod_request(int sock, const request_t *)
{
  const char *who = "mod_request";
  int g = conn_group(sock);
  item_array got(g >= 0 ? Groups[g].attr : nullptr);
  if (int r = recv_counted_batch(sock, g, &got, who))
    return r;
  clear_error_strings();
  if (g < 0) {
    refuse_no_group(who);
    return qn_send_num(sock, NUMERIC_RESPONSE, -2);
  }
  group_t &grp = Groups[g];
  const char *group = grp.name.c_str();
  int outcome = 0, failures = 0;
  for (file_summary_t **p = got.items; *p != nullptr; p++) {
    const char *name = (*p)->filename;
    int at = qn_item_path_ok(name) ? qn_summary_index(grp.items, name) : -1;
    if (at < 0) {
      dprintf("%s: '%s' doesn't exist!\n", who, name);
      outcome = -2;
      break;
    }
    if (grp.items[at]->reserved != 0) {
      dprintf("%s: '%s' already reserved by %d!\n", who, name, grp.items[at]->reserved);
      outcome = -1;
      break;
    }
    if (!test_writable(name, group, &failures))
      break;
  }
  // The archives agree with the records before any command works on them.
  for (file_summary_t **p = got.items; outcome == 0 && failures == 0 && *p != nullptr; p++)
    if (!settled_for_reservation(g, grp.items[qn_summary_index(grp.items, (*p)->filename)]))
      failures++;
  if (outcome == 0 && failures > 0)
    outcome = -3;
  if (int r = qn_send_num(sock, NUMERIC_RESPONSE, outcome))
    return r;
  if (outcome == 0) {
    forget_completed(sock);
    for (file_summary_t **p = got.items; *p != nullptr; p++) {
      grp.items[qn_summary_index(grp.items, (*p)->filename)]->reserved = sock;
      Updated.erase(std::make_pair(g, std::string((*p)->filename)));
      Completed_by.erase(std::make_pair(g, std::string((*p)->filename)));
    }
  }
  return 0;
}

// Merges one item this connection holds reserved, and answers only once its
// files are written: 1, or 0 with the reason in the error text and the
// group's items as they were.
int mod_update(int sock, const request_t *)
{
  const char *who = "mod_update";
  int g = conn_group(sock);
  item_array got(g >= 0 ? Groups[g].attr : nullptr);
  string_array reasons, issues;
  if (int r = recv_batch(sock, g, 1, &got, who))
    return r;
  if (int r = recv_texts(sock, &reasons, &issues, who))
    return r;
  clear_error_strings();
  if (g < 0) {
    refuse_no_group(who);
    return answer(sock, 0);
  }
  group_t &grp = Groups[g];
  const char *group = grp.name.c_str();
  file_summary_t *item = got.items[0];
  const char *name = item->filename;
  if (!qn_item_path_ok(name)) {
    append_refusal("%s: '%s' is no item name\n", who, name);
    return answer(sock, 0);
  }
  int at = qn_summary_index(grp.items, name);
  if (at < 0 || grp.items[at]->reserved != sock) {
    append_refusal("%s: '%s' is not reserved by this connection in group '%s'\n", who, name, group);
    return answer(sock, 0);
  }
  item->reserved = sock;
  qn_time_t stamp;
  qn_time(&stamp);
  stamp_group_item(grp, item, stamp);
  change_texts_t texts = change_texts(reasons.a, issues.a, stamp, acting_user(sock));
  if (item->is_terminated) {
    // A removed file's History ends with the removal's own entry, written
    // before the History moves to the Delete area and taken back when the
    // removal fails.
    const bool record = !item->is_dir && reasons.a != nullptr && reasons.a[0] != nullptr;
    append_origin before;
    qn_set_group(group);
    if (record && append_item_history(texts, item, group, &before) != 0)
      return answer(sock, 0);
    int r = item->is_dir ? remove_folder_from_db(group, name)
                         : remove_from_db(group, name, item->latest_version, item->id, item->is_a_branch,
                                          item->is_binary);
    if (r != 0) {
      if (record)
        take_back_item_history(item, before);
      return answer(sock, 0);
    }
  }
  std::vector<file_summary_t *> changed{item};
  int written = 0;
  if (item->is_terminated)
    write_activity(g, changed, texts);
  else if (write_item_files(g, changed, texts, &written, true) != 0)
    return answer(sock, 0);
  Updated.insert(std::make_pair(g, std::string(name)));
  merge_into_group(grp, got.release());
  settle(changed);
  return answer(sock, 1);
}

int mod_complete(int sock, const request_t *)
{
  int g = conn_group(sock);
  if (g >= 0) {
    for (file_summary_t **p = Groups[g].items; p != nullptr && *p != nullptr; p++)
      if ((*p)->reserved == sock)
        completed(sock, g, *p);
    clear_reservations(sock, g);
  }
  // The answer leaves before the wake-ups: the client goes on while
  // server_kid tells the group, which hears of the freed items even when
  // this connection has gone. A web agent that cannot be told is let go by
  // signal_clients; this connection did its part.
  int r = answer_now(sock, 1);
  if (g >= 0)
    signal_clients(g, OOB_UPDATE);
  return r;
}

int mod_release_lock(int sock, const request_t *)
{
  int g = conn_group(sock);
  if (g >= 0)
    clear_reservations(sock, g);
  return answer(sock, 1);
}

int drop_reservations(int sock)
{
  char host[1024], user[1024], prog[1024];
  int pid;
  id_string_val(valid_sock(sock) && Connection != nullptr ? Connection[sock].id_string : nullptr, host, user, prog,
                &pid);
  dprintf("Dropping reservations for user %s running %s on %s\n", user, prog, host);
  forget_completed(sock);
  for (group_t &grp : Groups) {
    std::vector<file_summary_t *> held;
    for (file_summary_t **p = grp.items; p != nullptr && *p != nullptr; p++)
      if ((*p)->reserved == sock)
        held.push_back(*p);
    if (held.empty())
      continue;
    eprintf("\nWARNING!\n");
    eprintf("    User '%s' running on '%s' exited while actively\n", user, host);
    eprintf("    performing modifications in group '%s'.\n", grp.name.c_str());
    eprintf("    The following objects were possibly affected...\n");
    eprintf("    They may have been altered in the archival system, but\n");
    eprintf("    have not been properly recorded in the QUARN database.\n");
    const int g = static_cast<int>(&grp - Groups.data());
    for (file_summary_t *item : held) {
      eprintf("\t'%s'\n", item->filename);
      item->reserved = 0;
      reservation_ended(g, item);
    }
  }
  return 0;
}

// ---------------------------------------------------------------- introductions

int intro_request(int sock, const request_t *)
{
  const char *who = "intro_request";
  int g = conn_group(sock);
  if (g < 0) {
    clear_error_strings();
    refuse_no_group(who);
    return answer(sock, 0);
  }
  group_t &grp = Groups[g];
  if (grp.ghosts != nullptr) {
    dprintf("%s: an introduction of group '%s' is pending\n", who, grp.name.c_str());
    return answer(sock, 0);
  }
  QN_CHECK_STEP(answer(sock, 1), who);
  grp.baton = sock;
  item_array got(grp.attr);
  if (int r = recv_counted_batch(sock, g, &got, who))
    return r;
  clear_error_strings();
  const char *group = grp.name.c_str();
  int outcome = 0, failures = 0;
  std::set<std::string> seen;
  for (file_summary_t **p = got.items; *p != nullptr; p++) {
    const char *name = (*p)->filename;
    if (!qn_item_path_shape_ok(name)) {
      append_refusal("   '%s' is no item name\n", name);
      outcome = -1;
      break;
    }
    int at = qn_summary_index(grp.items, name);
    if ((at >= 0 && !grp.items[at]->is_terminated) || !seen.insert(name).second) {
      dprintf("%s: '%s' is not unique\n", who, name);
      outcome = -1;
      break;
    }
    if (!(*p)->is_dir && !test_writable(name, group, &failures))
      break;
  }
  // An archive of a name no record holds is what an introduction that was
  // never completed left: it goes before the name is entered again.
  for (file_summary_t **p = got.items; outcome == 0 && failures == 0 && *p != nullptr; p++)
    if (settles(g, *p) && !archive_recorded(grp, (*p)->filename) && !settle_archive(g, (*p)->filename, nullptr))
      failures++;
  if (outcome == 0 && failures > 0)
    outcome = -3;
  if (outcome != 0) {
    grp.baton = 0;
    return answer(sock, outcome);
  }
  forget_completed(sock);
  grp.ghost_num = got.size();
  grp.ghosts = got.release();
  return answer(sock, 0);
}

// Only the connection that holds the group's pending list completes or
// abandons it; any other has its items read and gets 0, and the baton stays.
int intro_complete(int sock, const request_t *)
{
  const char *who = "intro_complete";
  int g = conn_group(sock);
  info_type_t nature;
  int32_t count = 0;
  QN_CHECK_STEP(qn_recv_num(sock, &nature, &count), who);
  item_array got(g >= 0 ? Groups[g].attr : nullptr);
  string_array reasons, issues;
  if (count != 0) {
    if (int r = recv_batch(sock, g, count, &got, who))
      return r;
    if (int r = recv_texts(sock, &reasons, &issues, who))
      return r;
  }
  clear_error_strings();
  if (g < 0 || Groups[g].ghosts == nullptr || Groups[g].baton != sock) {
    append_refusal("%s: this connection holds no pending introduction in group '%s'\n", who,
                 g >= 0 ? Groups[g].name.c_str() : "");
    return answer(sock, 0);
  }
  group_t &grp = Groups[g];
  const char *group = grp.name.c_str();
  grp.baton = 0;
  file_summary_t **pending = grp.ghosts;
  grp.ghosts = nullptr;
  grp.ghost_num = 0;
  if (count == 0) {
    qn_free_summary_array(grp.attr, pending);
    return answer(sock, 1);
  }

  if (grp.kind == GROUP_ISSUES) {
    int highest = get_highest_issue_number(got.items, got.size());
    if (highest > grp.highest_issue)
      grp.highest_issue = highest;
  }

  // The received items replace their proposals (MODIFIED); the others are
  // not introduced.
  file_summary_t **received = got.release();
  sum_merge(&pending, &received, grp.attr);
  std::vector<file_summary_t *> kept, dropped;
  int num_new = 0, num_orig = 0;
  for (file_summary_t **p = pending; *p != nullptr; p++) {
    if ((*p)->merge_result == MODIFIED) {
      kept.push_back(*p);
      continue;
    }
    ((*p)->merge_result == NEW_GUY ? num_new : num_orig)++;
    dropped.push_back(*p);
  }
  free(pending);
  dprintf("%s: %3d completed!\n", who, count);
  dprintf("                %3d num_now\n", static_cast<int>(kept.size() + dropped.size()));
  dprintf("                %3d num_new\n", num_new);
  dprintf("                %3d num_mod\n", static_cast<int>(kept.size()));
  dprintf("                %3d num_orig\n", num_orig);
  free_items(grp.attr, dropped);

  // Every id is recorded, or none: an id recorded for another item refuses
  // the whole completion, and nothing is introduced.
  if (grp.kind == GROUP_FILES) {
    std::vector<id_claim> claims;
    for (file_summary_t *item : kept)
      if (!item->is_dir)
        claims.push_back({item, group});
    if (!claims.empty() && append_ids(claims) != 0) {
      free_items(grp.attr, kept);
      return answer(sock, 0);
    }
  }

  qn_time_t stamp;
  qn_time(&stamp);
  for (file_summary_t *item : kept) {
    item->reserved = 0;
    stamp_group_item(grp, item, stamp);
  }
  change_texts_t texts = change_texts(reasons.a, issues.a, stamp, acting_user(sock));
  int written = 0;
  int failed = write_item_files(g, kept, texts, &written, true);
  std::vector<file_summary_t *> introduced(kept.begin(), kept.begin() + written);
  free_items(grp.attr, std::vector<file_summary_t *>(kept.begin() + written, kept.end()));
  if (!introduced.empty()) {
    // What the client entered is what the records now hold.
    for (file_summary_t *item : introduced)
      if (settles(g, item))
        Settled.insert(std::make_pair(g, std::string(item->filename)));
    merge_into_group(grp, new_array(introduced));
    settle(introduced);
    for (file_summary_t *item : introduced)
      completed(sock, g, item);
  }

  int outcome = 1;
  if (failed != 0) {
    outcome = 0;
  } else if (num_new > 0) {
    eprintf("%s: HEY! Somebody cheated! %d\n", who, num_new);
    outcome = 0;
  }
  int r = answer_now(sock, outcome);
  signal_clients(g, OOB_UPDATE);
  return r;
}

int drop_baton(int g)
{
  group_t &grp = Groups[g];
  int sock = grp.baton;
  char host[1024], user[1024], prog[1024];
  int pid;
  id_string_val(valid_sock(sock) && Connection != nullptr ? Connection[sock].id_string : nullptr, host, user, prog,
                &pid);
  grp.baton = 0;
  eprintf("WARNING!\n");
  eprintf("    User '%s' running '%s' on '%s' exited while actively\n", user, prog, host);
  eprintf("   doing file introductions in group '%s'.\n", grp.name.c_str());
  eprintf("   The following files were possibly affected...  They may\n");
  eprintf("   have been entered into the archival system, but not\n");
  eprintf("   properly recorded in the QUARN database.\n");
  for (file_summary_t **p = grp.ghosts; p != nullptr && *p != nullptr; p++)
    eprintf("      '%s'\n", (*p)->filename);
  qn_free_summary_array(grp.attr, grp.ghosts);
  grp.ghosts = nullptr;
  grp.ghost_num = 0;
  return 0;
}

void release_item_holds(int sock)
{
  drop_reservations(sock);
  for (int g = 0; g < num_groups(); g++)
    if (Groups[g].baton == sock) {
      drop_baton(g);
      dprintf("disconnect_socket(): %d dropped the baton.\n", sock);
    }
}
