// The server's notice bytes and what the program does on each.
#include "server_notices.h"

#include <sys/ioctl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access_lists.h"
#include "app_context.h"
#include "busy_cursor.h"
#include "client_server.h"
#include "heartbeat.h"
#include "issue_form.h"
#include "issues_filter.h"
#include "issues_globals.h"
#include "later_standins.h"
#include "main_window.h"
#include "notices.h"
#include "qn_diag.h"
#include "qn_server_conn.h"
#include "report_engine.h"
#include "report_filter_selections.h"
#include "report_items.h"
#include "sock_transfer.h"
#include "unsent_work.h"

namespace {

// The bytes as the server sends them.
constexpr unsigned char Oob_exit = 'A';
constexpr unsigned char Oob_ping = 'B';
constexpr unsigned char Oob_new_issue = 'C';
constexpr unsigned char Oob_popup_issue = 'D';

constexpr int Max_notice_bytes = 200;

XtInputId Input_id = 0;
int Oob_pending = 0;
int Ignore_oob = 0;
// The issue of the last pop-up request.
char *Popup_name = nullptr;

void after_min_timeout(XtTimerCallbackProc proc, XtPointer client_data)
{
  XtAppAddTimeOut(get_app_context(), static_cast<unsigned long>(Min_timeout > 0 ? Min_timeout : 0), proc,
                  client_data);
}

// Set once the server is gone: nothing more is asked of it.
bool Server_gone = false;

[[noreturn]] void end_program(const char *why)
{
  // The notice below waits in a loop of its own: neither this socket nor
  // the heartbeat may come back meanwhile.
  Server_gone = true;
  disconnect_oob();
  disable_heartbeat();
  fprintf(stderr, "%s", why);
  fprintf(stderr, "Not much I can do now.  Exiting...\n\n");
  // What the issue windows hold and never reached the server is kept
  // before they go, and the user told where.
  std::string error;
  const std::string kept = keep_unsent_work(unsent_work_dir(), &error);
  std::string text;
  if (!kept.empty()) {
    fprintf(stderr, "The unsent work of the open issue windows is kept in %s\n", kept.c_str());
    text = "The Quarn server has gone away: the program ends.\n\nThe unsent work of the open issue windows is "
           "kept in\n" +
           kept;
  } else if (!error.empty()) {
    fprintf(stderr, "The unsent work of the open issue windows could not be kept: %s\n", error.c_str());
    text = "The Quarn server has gone away: the program ends.\n\nThe unsent work of the open issue windows "
           "could not be kept:\n" +
           error;
  }
  fflush(stderr);
  if (!text.empty())
    notice_continue(Issues_main_w1 != nullptr ? Issues_main_w1->w1 : nullptr, text.c_str());
  IssuesQuitOk(0);
}

void heartbeat_timer(XtPointer, XtIntervalId *)
{
  send_heartbeat(0);
}

// Asks the server for the issue of the last pop-up request and opens it
// when the user may view issues.
void fetch_popup_issue()
{
  const int sock = server_socket();
  int r = send_request(sock, request_t{GIMME_ISSUE_NUM, 0, 0, 0});
  if (r != 0) {
    eprintf("get_oob() - send_request - GIMME_ISSUE_NUM - %d\n", r);
    return;
  }
  char *name = nullptr;
  r = qn_recv_string(sock, &name);
  if (r != 0) {
    eprintf("get_oob() - recv_string - GIMME_ISSUE_NUM - %d\n", r);
    free(name);
    return;
  }
  free(Popup_name);
  Popup_name = name;
  dprintf("get_oob() - pop-up for [%s]\n", Popup_name != nullptr ? Popup_name : "");
  // The name comes without its group: it is looked up in the current one.
  if (Popup_name == nullptr)
    return;
  if (user_on_access_list("Issue_view"))
    after_min_timeout(popup_issue, strdup(Popup_name));
  else
    dprintf("get_oob() - no Issue_view: nothing opens\n");
}

void list_changed()
{
  dprintf("get_oob() - the list changed\n");
  const bool main_busy = Issues_main_w1 != nullptr && is_busy(Issues_main_w1->w1);
  if ((Constipated && Ignore_oob) || main_busy) {
    Oob_pending = 1;
    return;
  }
  after_min_timeout(refresh_main_list, nullptr);
  Oob_pending = 0;
}

} // namespace

void set_ignore_oob(int flag)
{
  Ignore_oob = flag;
}

void connect_oob()
{
  const int sock = server_kid_socket();
  if (Input_id != 0 || sock <= 0)
    return;
  Input_id = XtAppAddInput(get_app_context(), sock, reinterpret_cast<XtPointer>(XtInputReadMask), get_oob,
                           reinterpret_cast<XtPointer>(static_cast<intptr_t>(sock)));
}

void disconnect_oob()
{
  if (Input_id != 0)
    XtRemoveInput(Input_id);
  Input_id = 0;
}

void get_oob(XtPointer client_data, int *, XtInputId *)
{
  const int sock = static_cast<int>(reinterpret_cast<intptr_t>(client_data));
  int waiting = 0;
  if (ioctl(sock, FIONREAD, &waiting) != 0 || waiting <= 0)
    end_program("\nIt appears that the Quarn server has exited.\n");
  // Everything waiting is read at once, so that a burst makes one refresh
  // and one heartbeat however long it is.
  std::vector<unsigned char> bytes(static_cast<size_t>(waiting));
  for (int got = 0; got < waiting;) {
    const int part = waiting - got < Max_notice_bytes ? waiting - got : Max_notice_bytes;
    if (recv_all(sock, bytes.data() + got, part, 0) != 0)
      end_program("\nIt appears that the Quarn server has exited.\n");
    got += part;
  }
  const int want = waiting;
  // Every byte counts: several update bytes make one refresh and several
  // pings one heartbeat; each window request opens its window; an exit
  // ends the program after what came before it.
  bool ping = false, update = false;
  for (int i = 0; i < want; i++) {
    switch (bytes[i]) {
    case Oob_exit:
      end_program("\nThe Quarn server has terminated your connection.\n");
    case Oob_ping:
      if (!ping)
        after_min_timeout(heartbeat_timer, nullptr);
      ping = true;
      break;
    case Oob_popup_issue:
      fetch_popup_issue();
      break;
    case Oob_new_issue:
      if (user_on_access_list("Issue_create"))
        after_min_timeout(popup_new_issue, nullptr);
      else
        dprintf("get_oob() - no Issue_create: no new issue\n");
      break;
    default:
      if (!update)
        list_changed();
      update = true;
      break;
    }
  }
}

void refresh_main_list(XtPointer, XtIntervalId *)
{
  // A refresh still due when the server went has nothing to ask.
  if (Server_gone)
    return;
  my_do_filter();
  // The report engine takes the new items; no report is written.
  my_do_rpt_filter(1);
  if (Filter_form_active)
    rpt_filter_count_em();
}

void oob_refresh()
{
  if (!Oob_pending)
    return;
  after_min_timeout(refresh_main_list, nullptr);
  Oob_pending = 0;
}
