// Client notices: one-byte wake-ups that server_kid delivers on the
// clients' second connections, and the issue pop-up requests that find a
// user's Issues GUI.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <string>

#include "client_notices.h"
#include "connection_table.h"
#include "groups.h"
#include "identity_text.h"
#include "peer_identity.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_group_kinds.h"
#include "qn_host.h"
#include "server_helper_pipe.h"
#include "server_startup.h"
#include "sock_transfer.h"

namespace {

const int Notice_order = 26;

char Current_issue[16] = "";
char Current_issue_group[256] = "";
int Current_group_num = -1;

enum {
  POP_OK = 0,
  POP_BAD_ID = 1,
  POP_NOT_IDENTIFIED = 2,
  POP_NO_GUI = 3,
  POP_NO_ISSUE = 4,
  POP_NOT_SUBSCRIBED = 5,
  POP_NO_GROUP = 6,
};

// The order that has server_kid wake the client of the connection: its
// identity, the notice byte, and who the client is on this connection, so
// that the helper wakes only a second connection of the same peer (the
// address it comes from, and for a peer of this host the account the
// kernel names for it), never one that took the identity in its words.
qn_request_t notice_record(int sock, int byte)
{
  const connection_t &c = Connection[sock];
  qn_request_t r;
  memset(&r, 0, sizeof r);
  r.action = Notice_order;
  snprintf(r.filename, sizeof r.filename, "%s", c.id_string != nullptr ? c.id_string : "Unknown");
  r.rev[0] = static_cast<char>(byte);
  r.mode = static_cast<uint32_t>(c.peer_addr);
  r.auto_flag = c.local_peer ? 1 : 0;
  const long uid = c.local_peer ? peer_account_of(sock) : -1;
  r.option = uid >= 0 && uid <= INT32_MAX ? static_cast<int32_t>(uid) : -1;
  return r;
}

int valid_issue_name(const char *name, int group)
{
  if (group < 0 || group >= num_groups() || Groups[group].items == nullptr)
    return POP_NO_ISSUE;
  for (file_summary_t **p = Groups[group].items; *p != nullptr; p++)
    if ((*p)->filename != nullptr && strcmp((*p)->filename, name) == 0)
      return 0;
  return POP_NO_ISSUE;
}

// Finds the requester's Issues GUI subscribed to the pop-up group and has
// server_kid wake it.
int ping_issues_popup(int sock, int byte, bool check_name)
{
  const connection_t &me = Connection[sock];
  if (me.identified == QN_ID_NONE || me.id_string == nullptr) {
    eprintf("Sorry, but you don't appear to be properly identified.\n");
    return POP_NOT_IDENTIFIED;
  }
  char host[1024], user[1024], prog[1024];
  int pid;
  id_string_val(me.id_string, host, user, prog, &pid);
  if (host[0] == '\0' || user[0] == '\0') {
    eprintf("ping_issues() - Bad id string.\n");
    return POP_BAD_ID;
  }
  int target = -1;
  bool gui_seen = false;
  for (int i = 0; i < Max_files_open && target < 0; i++) {
    const connection_t &c = Connection[i];
    if (!c.connected || c.id_string == nullptr || c.identified == QN_ID_NONE)
      continue;
    char h[1024], u[1024], p[1024];
    int id;
    id_string_val(c.id_string, h, u, p, &id);
    if (strcmp(u, user) != 0 || strcmp(h, host) != 0 || strcmp(p, "Issues") != 0)
      continue;
    if (c.group == Current_group_num)
      target = i;
    else
      gui_seen = true;
  }
  if (target < 0)
    return gui_seen ? POP_NOT_SUBSCRIBED : POP_NO_GUI;
  if (!is_issues_group(Current_issue_group))
    return POP_NO_GROUP;
  if (check_name && valid_issue_name(Current_issue, Current_group_num) != 0)
    return POP_NO_ISSUE;
  qn_request_t r = notice_record(target, byte);
  int ret = qn_do_this_now(&r);
  if (ret != 0)
    eprintf("ping_issue(): qn_do_this_now returned %d\n", ret);
  return ret;
}

} // namespace

int signal_clients(int group, int byte)
{
  if (Connection == nullptr)
    return 0;
  time_t now = time(nullptr);
  int result = 0;
  for (int sock = 0; sock < Max_files_open; sock++) {
    connection_t &c = Connection[sock];
    if (!c.connected || (group != -1 && c.group != group))
      continue;
    if (c.isWwwServer) {
      char sip[64], cip[64];
      int sp, cp;
      if (getConnectionInfo(sock, 0, sip, cip, &sp, &cp) != 0)
        eprintf("%s INFO getConnectionInfo() FAILED\n", "signal_clients()");
      else
        dprintf("signal_clients(): web agent on [%d] at %s:%d\n", sock, cip, cp);
      if (c.id_string == nullptr || strstr(c.id_string, "QuarnGroupServerKidAgent") == nullptr) {
        dprintf("signal_clients(): skipping web agent [%d]\n", sock);
        continue;
      }
      int ret = qn_send_num(sock, WWW_OOB_RESPONSE, static_cast<int32_t>(now));
      if (ret == 0)
        ret = flush_send_buffer();
      if (ret != 0) {
        // A failing web agent is let go; the others still hear of it.
        qn_check_ret("client_notices", __LINE__, "signal_clients", ret);
        disconnect_socket(sock, "signal_clients");
        result = ret;
      }
      continue;
    }
    qn_request_t r = notice_record(sock, byte);
    int sent = qn_send_notice(&r);
    dprintf("signal_clients(): notice for [%d] handed to server_kid (%d)\n", sock, sent);
  }
  return result;
}

void ping_client(int sock, int byte)
{
  if (!valid_sock(sock) || !Connection[sock].connected)
    return;
  qn_request_t r = notice_record(sock, byte);
  int sent = qn_send_notice(&r);
  dprintf("ping_client(): notice for [%d] handed to server_kid (%d)\n", sock, sent);
}

int popup_issue(int sock)
{
  char *text = nullptr;
  int ret = qn_recv_string(sock, &text);
  if (ret != 0) {
    free(text);
    eprintf("Error in %s, line %d:  popup_issue(), ret=%d\n", "client_notices", __LINE__, ret);
    return ret;
  }
  char buf[512];
  snprintf(buf, sizeof buf, "%s", text);
  free(text);
  char *p = buf;
  while (*p == ':')
    p++;
  char *colon = strchr(p, ':');
  const char *group = Issues_Group_Spec;
  if (colon != nullptr) {
    *colon = '\0';
    if (colon[1] != '\0')
      group = colon + 1;
  }
  dprintf("Popup of %s requested.\n", p);
  // A name that does not fit, or no name at all, names no issue.
  if (*p == '\0' || strlen(p) >= sizeof Current_issue || strlen(group) >= sizeof Current_issue_group) {
    eprintf("popup_issue(): no usable issue or group name in the request\n");
    return POP_NO_ISSUE;
  }
  memcpy(Current_issue, p, strlen(p) + 1);
  memcpy(Current_issue_group, group, strlen(group) + 1);
  int g = group_index(Current_issue_group);
  if (g < 0)
    return POP_NO_GROUP;
  Current_group_num = g;
  return ping_issues_popup(sock, OOB_POPUP_ISSUE, true);
}

int ping_issues(int sock, int byte)
{
  char *group = nullptr;
  int ret = qn_recv_string(sock, &group);
  if (ret != 0) {
    free(group);
    eprintf("Error in %s, line %d:  ping_issues(), ret=%d\n", "client_notices", __LINE__, ret);
    return ret;
  }
  if (strlen(group) >= sizeof Current_issue_group) {
    free(group);
    return POP_NO_GROUP;
  }
  memcpy(Current_issue_group, group, strlen(group) + 1);
  free(group);
  int g = group_index(Current_issue_group);
  if (g < 0)
    return POP_NO_GROUP;
  Current_group_num = g;
  return ping_issues_popup(sock, byte, false);
}

const char *current_issue_name()
{
  return Current_issue;
}
