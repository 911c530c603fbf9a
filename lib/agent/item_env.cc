/*
 * Turns an item's summary and attribute values into environment variables, and takes such
 * variables back from a peer. Both directions go through set_var, which updates the list at Head
 * and Tail, and then flush_env, which hands the list to the environment and, given a socket, sends
 * the same texts on. The list owns the memory the environment points to, so an entry may be freed
 * only after its variable has been replaced or unset. Texts from a peer must first pass
 * name_taken, which accepts the names that item_to_env builds.
 */
#include "item_env.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client_server.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_time.h"
#include "sock_transfer.h"

namespace {

// One variable of the list.
struct env_t {
  char *name;
  char *val;
  char *env; // the text last given to the environment, owned here
  env_t *next;
};

// New entries join at Tail, so the texts are sent in the order their names were first set. Both
// pointers are null when the list is empty.
env_t *Head = nullptr;
env_t *Tail = nullptr;

// The summary's variables: what recv_kid_env takes besides the attribute
// and state variables.
const char *const Summary_names[] = {
  "QUARN_NAME",          "QUARN_LATEST_VERSION", "QUARN_LAST_MODIFIED", "QUARN_LAST_MODIFIED_INT",
  "QUARN_TIME_CHECKED_IN", "QUARN_TIME_CHECKED_IN_INT", "QUARN_FILE_ID", "QUARN_IS_A_BRANCH",
  "QUARN_IS_TERMINATED", "QUARN_CHECKED_OUT",    "QUARN_OWNER",         "QUARN_BINARY",
  "QUARN_NUM_BRANCHES",  "QUARN_NUM_FILEATTACH", "QUARN_NUM_STATES",
};
// Must change together with set_summary: a name set there but absent here would be refused by
// name_taken on the receiving side.
static_assert(sizeof Summary_names / sizeof Summary_names[0] == 15);

const char Attr_prefix[] = "QUARN_ATTR_";
const char State_prefix[] = "QUARN_STATE_";

// Looks the name up and replaces its value in place, so a name occurs once in the list. Null is
// stored as the empty text. The old value is freed before the new one is copied, so value must not
// point into the list. The environment sees nothing until flush_env runs.
void set_var(const std::string &name, const char *value)
{
  const char *v = value != nullptr ? value : "";
  for (env_t *e = Head; e != nullptr; e = e->next) {
    if (name == e->name) {
      free(e->val);
      e->val = qn_strdup(v);
      return;
    }
  }
  auto *e = static_cast<env_t *>(qn_calloc(1, sizeof(env_t)));
  e->name = qn_strdup(name.c_str());
  e->val = qn_strdup(v);
  if (Tail != nullptr)
    Tail->next = e;
  else
    Head = e;
  Tail = e;
}

void set_var(const std::string &name, const std::string &value)
{
  set_var(name, value.c_str());
}

void set_number(const char *name, long value)
{
  set_var(name, std::to_string(value));
}

// A time as the standard time text, empty when there is none.
void set_time(const char *name, time_t t)
{
  set_var(name, t > 0 ? qn_timestring(t) : "");
}

// A label or state name as part of a variable name. '=' goes too: it would
// end the name.
std::string env_label(const char *label)
{
  // Different labels can end in one variable: "Due-date" and "Due date" both give "Due_date", and
  // the later attribute then wins.
  std::string out = label != nullptr ? label : "";
  for (char &c : out)
    if (strchr(" $'?%\"-=", c) != nullptr)
      c = '_';
  return out;
}

const char *choice_text(const list_attr_desc_t *l, int index)
{
  if (l == nullptr || l->choice_string == nullptr || index < 0 || index >= l->num_choices)
    return "";
  return l->choice_string[index] != nullptr ? l->choice_string[index] : "";
}

// The selected choices joined with ", " while the variable fits its room.
std::string selected_choices(const std::string &name, const list_attr_desc_t *l, const qn_boolean_t *selected)
{
  std::string value;
  if (l == nullptr || selected == nullptr)
    return value;
  int added = 0;
  for (int i = 0; i < l->num_choices; i++) {
    if (!selected[i])
      continue;
    // The separator depends on the count, not on value being empty, so a selected choice with
    // empty text still gets its place.
    std::string longer = value + (added > 0 ? ", " : "") + choice_text(l, i);
    // The two ones stand for '=' and the end byte. A name of 16 characters leaves 1024 - 16 - 2 =
    // 1006 for the value. The first choice that doesn't fit ends the list, even if a shorter one
    // follows.
    if (name.size() + 1 + longer.size() + 1 > QN_ENV_XOM_ROOM)
      break;
    value = longer;
    added++;
  }
  return value;
}

void set_summary(const file_summary_t *item)
{
  set_var("QUARN_NAME", item->filename);
  set_var("QUARN_LATEST_VERSION", item->latest_version);
  set_time("QUARN_LAST_MODIFIED", item->last_modified_sec);
  set_number("QUARN_LAST_MODIFIED_INT", static_cast<long>(item->last_modified_sec));
  set_time("QUARN_TIME_CHECKED_IN", item->time_checked_in);
  set_number("QUARN_TIME_CHECKED_IN_INT", static_cast<long>(item->time_checked_in));
  set_number("QUARN_FILE_ID", item->id);
  set_number("QUARN_IS_A_BRANCH", item->is_a_branch ? 1 : 0);
  set_number("QUARN_IS_TERMINATED", item->is_terminated ? 1 : 0);
  set_number("QUARN_CHECKED_OUT", item->checked_out ? 1 : 0);
  // An item not checked out leaves what an earlier one set.
  if (item->checked_out)
    set_var("QUARN_OWNER", item->owner);
  set_number("QUARN_BINARY", item->is_binary ? 1 : 0);
  set_number("QUARN_NUM_BRANCHES", item->num_branches);
  set_number("QUARN_NUM_FILEATTACH", item->numFileAttach);
  set_number("QUARN_NUM_STATES", item->num_states);
}

void set_states(const std::string &name, const file_summary_t *item, const list_attr_desc_t *l)
{
  if (l == nullptr)
    return;
  // A count beyond the group's states names no state.
  const int reached = std::min<int>(item->num_states, l->num_choices);
  // With no state reached, the variables keep what an earlier item set.
  if (reached <= 0)
    return;
  // The attribute itself shows the last state reached. With num_states 2 and choices Open, Tested,
  // Closed it becomes "Tested"; QUARN_STATE_Open and QUARN_STATE_Tested get the first two blessed
  // versions, and QUARN_STATE_Closed is not touched.
  set_var(name, choice_text(l, reached - 1));
  for (int i = 0; i < reached; i++) {
    const char *text = item->blessed_version != nullptr ? item->blessed_version[i] : nullptr;
    set_var(State_prefix + env_label(choice_text(l, i)), text);
  }
}

void set_attribute(const attr_desc_t *d, const attr_val_t &v, const file_summary_t *item)
{
  const std::string name = Attr_prefix + env_label(d->label);
  switch (d->type) {
  case ONE_OF_MANY:
  case ONE_OF_MANY_STACK:
  case ONE_OF_MANY_LIST:
    set_var(name, choice_text(d->l_info, v.oom_index));
    break;
  case X_OF_MANY:
  case X_OF_MANY_LIST:
    set_var(name, selected_choices(name, d->l_info, v.xom_selected));
    break;
  case TEXT_FIELD:
    set_var(name, v.text_string);
    break;
  case CHECK_BOX:
    set_number(name.c_str(), v.checked ? 1 : 0);
    break;
  case STATE:
    set_states(name, item, d->l_info);
    break;
  case TIME_STAMP: {
    // The number is set even without a time, while the text variable is then empty, because
    // set_var turns the null text into "".
    set_number((name + "_INT").c_str(), static_cast<long>(v.time_stamp));
    const char *fmt = d->time_info != nullptr && d->time_info->fmt != nullptr ? d->time_info->fmt : "";
    char *text = v.time_stamp > 0 ? qn_fmt_time(v.time_stamp, fmt) : nullptr;
    set_var(name, text);
    free(text);
    break;
  }
  default:
    break;
  }
}

[[noreturn]] void send_failed()
{
  eprintf("send_env_to_kid(), error sending\n");
  exit(QN_EXIT_FAILURE);
}

void send_env_to_kid(int sock, const std::vector<const char *> &texts)
{
  request_t req{};
  req.nature = KID_PUTENV;
  // The array carries no separate count, so texts must end with a null pointer. The flush pushes
  // out what the two sends may have left buffered.
  if (send_request(sock, req) != 0 || qn_send_string_array(sock, texts.data()) != 0 || flush_send_buffer() != 0)
    send_failed();
}

// Gives every variable to the environment; the text given before for a
// variable is freed only once the environment holds the new one.
void flush_env(int sock)
{
  std::vector<const char *> texts;
  for (env_t *e = Head; e != nullptr; e = e->next) {
    std::string text = std::string(e->name) + "=" + e->val;
    if (text.size() > QN_ENV_TEXT_MAX)
      text.resize(QN_ENV_TEXT_MAX);
    char *given = qn_strdup(text.c_str());
    // putenv keeps the pointer instead of copying the text, so given has to stay allocated until a
    // later flush or forget_env replaces or removes it.
    putenv(given);
    free(e->env);
    e->env = given;
    texts.push_back(given);
  }
  texts.push_back(nullptr);
  // Socket 0 means this process only.
  if (sock != 0 && Head != nullptr)
    send_env_to_kid(sock, texts);
}

// The names item_to_env makes: nothing a peer sends may change how this
// process or the commands it runs behave otherwise.
bool name_taken(const std::string &name)
{
  if (name.find('\n') != std::string::npos)
    return false;
  // The sizes less one leave out the end byte, so only the prefix itself is compared.
  if (name.compare(0, sizeof Attr_prefix - 1, Attr_prefix) == 0 ||
      name.compare(0, sizeof State_prefix - 1, State_prefix) == 0)
    return true;
  for (const char *s : Summary_names)
    if (name == s)
      return true;
  return false;
}

} // namespace

void item_to_env(int sock, const file_summary_t *item, attr_desc_t *const *attr_desc)
{
  if (item != nullptr) {
    set_summary(item);
    // attr_val is read in step with attr_desc and needs an entry for each descriptor before the
    // null.
    for (int i = 0; attr_desc != nullptr && attr_desc[i] != nullptr && item->attr_val != nullptr; i++)
      set_attribute(attr_desc[i], item->attr_val[i], item);
  }
  flush_env(sock);
}

void clear_env(int sock)
{
  for (env_t *e = Head; e != nullptr; e = e->next) {
    // The names stay listed, so the flush also overwrites the receiver's old values with empty
    // ones.
    free(e->val);
    e->val = qn_strdup("");
  }
  flush_env(sock);
}

int take_kid_env(int sock)
{
  char **texts = nullptr;
  int32_t count = 0;
  int ret = qn_recv_string_array(sock, &texts, &count);
  if (ret != 0) {
    eprintf("recv_kid_env(), error receiving\n");
    qn_free_string_array(texts);
    return ret;
  }
  put_peer_env(texts, count);
  qn_free_string_array(texts);
  return 0;
}

void put_peer_env(char *const *texts, int32_t count)
{
  for (int32_t i = 0; texts != nullptr && i < count; i++) {
    if (texts[i] == nullptr)
      continue;
    const std::string text = texts[i];
    const size_t eq = text.find('=');
    // The first '=' splits the text: "QUARN_NAME=a=b" gives the value "a=b". Without one, the
    // whole text is the name and the value is empty.
    const std::string name = text.substr(0, eq);
    if (!name_taken(name)) {
      eprintf("recv_kid_env(): variable [%.128s] refused\n", name.c_str());
      continue;
    }
    std::string value = eq == std::string::npos ? "" : text.substr(eq + 1);
    value = value.substr(0, value.find('\n'));
    set_var(name, value);
  }
  // One flush after the loop covers all accepted texts; with 0 they are not sent on.
  flush_env(0);
}

int recv_kid_env(int sock)
{
  if (take_kid_env(sock) != 0)
    exit(QN_EXIT_FAILURE);
  return 0;
}

void forget_env()
{
  while (Head != nullptr) {
    env_t *e = Head;
    Head = e->next;
    // Out of the environment before the text it points to is freed.
    unsetenv(e->name);
    free(e->name);
    free(e->val);
    free(e->env);
    free(e);
  }
  // Otherwise the next set_var would link its entry to freed memory.
  Tail = nullptr;
}
