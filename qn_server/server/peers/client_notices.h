#ifndef QN_SERVER_CLIENT_NOTICES_H
#define QN_SERVER_CLIENT_NOTICES_H

// Client notices: one-byte wake-ups that server_kid delivers on the
// clients' second connections, and the issue pop-up requests.

enum {
  OOB_EXIT = 65,
  OOB_PING = 66,
  OOB_NEW_ISSUE = 67,
  OOB_POPUP_ISSUE = 68,
  OOB_UPDATE = 69,
};
// The notice byte to every client subscribed to the group (-1: every
// client).
int signal_clients(int group, int byte);
void ping_client(int sock, int byte);
int popup_issue(int sock);
int ping_issues(int sock, int byte);
const char *current_issue_name();

#endif
